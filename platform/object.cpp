/*
 * Keeps a process-wide registry of run-time class records, grouped by module, and finds classes in
 * it by name. Static AFX_CLASSINIT objects add the records; AfxInitExtensionModule then marks a
 * module as an extension, and from that point its classes are found only while its chain holds a
 * CDynLinkLibrary. Store writes a class to an archive as schema and name, and Load returns to the
 * record through FromName. One lock guards the registry.
 */
#include "object.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "archive.h"
#include "codepage.h"
#include "exceptions.h"

namespace {
// The classes a module registered, and whether the module is an extension
// library (found only while it has a library-chain object) or not (the
// application and other plain modules, always found).
struct ModuleClasses {
    HMODULE module;
    std::vector<CRuntimeClass*> classes;
    bool extension = false;
    std::vector<CDynLinkLibrary*> chain;
};

struct Registry {
    // Recursive, so a thread that already holds it can enter another registry function without
    // blocking itself.
    std::recursive_mutex lock;
    std::vector<ModuleClasses> modules;

    // Adds an empty entry for a module not seen before, so callers need no check. The reference is
    // good only until an entry is added or erased, because the vector may move its elements; the
    // caller holds the lock throughout.
    ModuleClasses& find(HMODULE module) {
        for (auto& m : modules)
            if (m.module == module) return m;
        modules.push_back(ModuleClasses{module, {}, false, {}});
        return modules.back();
    }
};

Registry& registry() {
    // Built on first use, since class records register during static initialisation, when a
    // namespace-scope object might not be constructed yet.
    static Registry r;
    return r;
}

constexpr size_t kMaxClassName = 64;
}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};

CObject::~CObject() = default;
CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
void CObject::Serialize(CArchive&) {}
void CObject::AssertValid() const {}
void CObject::Dump() const {}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // Compares record addresses, not names. A null base gives FALSE, because the walk ends at null
    // before comparing it.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

void CRuntimeClass::Store(CArchive& ar) const {
    const WORD length = static_cast<WORD>(std::strlen(m_lpszClassName));
    ar << static_cast<WORD>(m_wSchema) << length;
    ar.Write(m_lpszClassName, length);
}

CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* schema) {
    WORD storedSchema = 0;
    WORD length = 0;
    ar >> storedSchema >> length;
    // 63 characters is the longest name accepted: the zero-filled array must keep one byte as the
    // terminator, which is not stored in the archive.
    if (length >= kMaxClassName) return nullptr;
    char name[kMaxClassName] = {};
    ar.Read(name, length);
    // Set before the look-up, so the caller learns the stored schema even when the class is
    // unknown.
    if (schema) *schema = storedSchema;
    return FromName(name);
}

CRuntimeClass* CRuntimeClass::FromName(const char* className) {
    if (!className) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    for (const auto& m : r.modules) {
        if (m.extension && m.chain.empty()) continue;
        // With equal names, the module that registered first wins.
        for (CRuntimeClass* c : m.classes)
            if (std::strcmp(c->m_lpszClassName, className) == 0) return c;
    }
    return nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(const wchar_t* className) {
    return className ? FromName(WideToUtf8(className).c_str()) : nullptr;
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* cls, HMODULE module) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.find(module).classes.push_back(cls);
}

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module) {
    if (!module) return FALSE;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.find(module).extension = true;
    state.hModule = module;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL) {
    if (!state.bInitialized) return;
    Registry& r = registry();
    std::vector<CDynLinkLibrary*> chain;
    {
        std::lock_guard<std::recursive_mutex> guard(r.lock);
        // A copy, because each CDynLinkLibrary destructor removes itself from the registered chain
        // and would upset a loop over it.
        chain = r.find(state.hModule).chain;
    }
    for (CDynLinkLibrary* link : chain) delete link;
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.modules.erase(std::remove_if(r.modules.begin(), r.modules.end(),
                                   [&](const ModuleClasses& m) { return m.module == state.hModule; }),
                    r.modules.end());
    state.bInitialized = FALSE;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL system) : m_hModule(state.hModule), m_bSystem(system) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.find(m_hModule).chain.push_back(this);
}

CDynLinkLibrary::~CDynLinkLibrary() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Searches every chain instead of calling find, which would add a new entry for a module no
    // longer registered.
    for (auto& m : r.modules) std::erase(m.chain, this);
}
