// Reads arbitrary bytes as an archive holding one object of any of the
// library's classes and drives what loads through its operations. Every
// input must end in an object or in one of the framework's exceptions, with
// nothing leaked, and what loads must survive the drive.
#include "drive_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_drive::FuzzOne(fuzz_drive::RunArchiveInput, data, size);
}
