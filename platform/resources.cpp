/*
 * Keeps a process-wide table of embedded resources, found by module, number and type.
 * ResourceRegistration fills it, FindResourceW hands out a pointer to an entry, and LoadResource
 * and SizeofResource read that entry. The bytes are never copied, so the registered data must
 * outlive its use.
 */
#include "resources.h"

#include <mutex>
#include <vector>

struct HRSRC__ {
    HMODULE module;
    WORD id;
    WORD type;
    const void* data;
    DWORD size;
};

namespace {
struct Resources {
    std::mutex lock;
    // Pointers, not values, so that an HRSRC already handed out stays valid when the vector grows.
    std::vector<HRSRC__*> entries;
    ~Resources() {
        for (HRSRC__* e : entries) delete e;
    }
};

Resources& resources() {
    static Resources r;
    return r;
}
}  // namespace

ResourceRegistration::ResourceRegistration(HMODULE module, WORD id, WORD type, const void* data, DWORD size) {
    Resources& r = resources();
    std::lock_guard<std::mutex> guard(r.lock);
    for (HRSRC__* e : r.entries) {
        if (e->module == module && e->id == id && e->type == type) {  // a module loaded again
            // Updated in place: an HRSRC found earlier now leads to the new data.
            e->data = data;
            e->size = size;
            return;
        }
    }
    r.entries.push_back(new HRSRC__{module, id, type, data, size});
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!IS_INTRESOURCE(name) || !IS_INTRESOURCE(type)) return nullptr;
    const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    const auto kind = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type));
    Resources& r = resources();
    std::lock_guard<std::mutex> guard(r.lock);
    for (HRSRC__* e : r.entries)
        if (e->module == module && e->id == id && e->type == kind) return e;
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource ? const_cast<void*>(resource->data) : nullptr; }

void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) { return resource ? resource->size : 0; }
