/*
 * Keeps a process-wide list of loaded libraries and drives their entry points. Constructing a
 * registration lists the library and then runs its process attach; destroying it runs process
 * detach and then removes the entry. The lookups search the same list under its mutex, which is
 * released before an entry point is called.
 */
#include "dllentry.h"

#include <mutex>
#include <string>
#include <vector>

#include "codepage.h"

namespace {
struct Entry {
    std::string name;
    HMODULE module;
    DLLENTRY entry;
    BOOL attached;
};

struct Entries {
    std::mutex lock;
    std::vector<Entry> list;
};

Entries& entries() {
    // Built on first use, so a registration that runs during static initialisation finds the list
    // ready. It is complete before the first registration's constructor ends and so outlives
    // static registrations.
    static Entries e;
    return e;
}
}  // namespace

DllEntryRegistration::DllEntryRegistration(const char* name, HMODULE module, DLLENTRY entry)
    : m_hModule(module), m_pEntry(entry), m_bAttached(FALSE) {
    {
        // This scope drops the lock before the attach call. The entry point may itself call
        // GetModuleHandleW or CallDllEntry, which would deadlock on the non-recursive mutex.
        Entries& e = entries();
        std::lock_guard<std::mutex> guard(e.lock);
        e.list.push_back(Entry{name, module, entry, FALSE});
    }
    // A failed attach cannot refuse a load that the dynamic loader has already
    // done; it is recorded for DllAttachSucceeded.
    m_bAttached = entry(module, DLL_PROCESS_ATTACH, nullptr);
    Entries& e = entries();
    std::lock_guard<std::mutex> guard(e.lock);
    // The entry is searched for again because the vector may have moved its items while the lock
    // was free.
    for (auto& item : e.list)
        if (item.module == module) item.attached = m_bAttached;
}

DllEntryRegistration::~DllEntryRegistration() {
    m_pEntry(m_hModule, DLL_PROCESS_DETACH, nullptr);
    Entries& e = entries();
    std::lock_guard<std::mutex> guard(e.lock);
    std::erase_if(e.list, [&](const Entry& item) { return item.module == m_hModule; });
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    if (!name) return nullptr;
    const std::string wanted = WideToUtf8(name);
    Entries& e = entries();
    std::lock_guard<std::mutex> guard(e.lock);
    for (const auto& item : e.list)
        if (item.name == wanted || item.name + ".dll" == wanted) return item.module;
    return nullptr;
}

BOOL CallDllEntry(HMODULE module, DWORD reason) {
    DLLENTRY entry = nullptr;
    {
        Entries& e = entries();
        std::lock_guard<std::mutex> guard(e.lock);
        for (const auto& item : e.list)
            if (item.module == module) entry = item.entry;
    }
    return entry ? entry(module, reason, nullptr) : FALSE;
}

BOOL DllAttachSucceeded(HMODULE module) {
    Entries& e = entries();
    std::lock_guard<std::mutex> guard(e.lock);
    for (const auto& item : e.list)
        if (item.module == module) return item.attached;
    return FALSE;
}
