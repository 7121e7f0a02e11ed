// Reads arbitrary bytes as an archive holding one object of any of the
// library's classes. Every input must end in an object or in one of the
// framework's exceptions, with nothing leaked.
#include <cstddef>
#include <cstdint>

#include "afx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile file(data, static_cast<UINT>(size));
    CArchive archive(&file, CArchive::load);
    try {
        CObject* object = archive.ReadObject(nullptr);
        delete object;
    } catch (const CException&) {
    } catch (const std::bad_alloc&) {
        __builtin_trap();  // a bogus count must never reach the allocator
    }
    return 0;
}
