// CObject and run-time classes: class records with dynamic creation, found by
// name across every module that registered them, and the extension-module
// records through which a library's classes join the process.
#pragma once

#include "platform_api.h"
#include "wintypes.h"

class CArchive;
class CObject;

// Schema bit of a versionable class: objects stored with another version of
// the schema are accepted and their version is reported to Serialize.
constexpr UINT VERSIONABLE_SCHEMA = 0x80000000;

// One record per run-time class. An aggregate, so that records are constant
// initialised before any code of their module runs.
struct PLATFORM_API CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;  // 0xFFFF: not serialisable
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;

    // A new object made by the class's default constructor; none when the
    // class has no creation function.
    CObject* CreateObject() const;
    // True when this class is base or derives from it.
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;

    // Stored class record: WORD schema, WORD name length, 8-bit name.
    void Store(CArchive& ar) const;
    // Reads a stored class record and finds the class by name; none when the
    // name is too long or names no registered class.
    static CRuntimeClass* Load(CArchive& ar, UINT* schema);

    // Looks a class up by name in the application and every library that has
    // joined the process; none when no module has it.
    static CRuntimeClass* FromName(const char* className);
    static CRuntimeClass* FromName(const wchar_t* className);
};

class PLATFORM_API CObject {
public:
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject();
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const;
    virtual void Dump() const;

    BOOL IsKindOf(const CRuntimeClass* cls) const;
    BOOL IsSerializable() const;

    static CRuntimeClass classCObject;
    static CRuntimeClass* GetThisClass() { return &classCObject; }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// Registers a class record with the module that defines it; made by the
// IMPLEMENT_ macros as a static object.
struct PLATFORM_API AFX_CLASSINIT {
    AFX_CLASSINIT(CRuntimeClass* cls, HMODULE module);
};

// The record of a library that joins the process as an extension module.
struct PLATFORM_API AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HMODULE hModule;
};

// Hands the module's registered classes to its record. Fails (FALSE) without
// a module handle.
PLATFORM_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module);
// Withdraws the module's classes from the process and deletes its
// library-chain objects.
PLATFORM_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

// The library-chain object: while it exists, run-time class look-ups by name
// (and so archives) find the classes of its module.
class PLATFORM_API CDynLinkLibrary : public CObject {
public:
    CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL system = FALSE);
    ~CDynLinkLibrary() override;
    HMODULE m_hModule;
    BOOL m_bSystem;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

#define DECLARE_DYNAMIC(cls)                           \
public:                                                \
    static CRuntimeClass class##cls;                   \
    static CRuntimeClass* GetThisClass();              \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(cls) \
    DECLARE_DYNAMIC(cls)       \
    static CObject* CreateObject();

#define DECLARE_SERIAL(cls) DECLARE_DYNCREATE(cls)

// The extraction operator of a serialisable class, declared after the class
// with its library's export macro.
#define DECLARE_EXTRACTION_OPERATOR(api, cls) api CArchive& operator>>(CArchive& ar, cls*& object);

#define PLATFORM_IMPLEMENT_RUNTIMECLASS(cls, base, schema, create)                                \
    CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), schema, create,         \
                                     RUNTIME_CLASS(base)};                                         \
    CRuntimeClass* cls::GetThisClass() { return RUNTIME_CLASS(cls); }                              \
    CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }                     \
    static AFX_CLASSINIT _init_##cls PLATFORM_EARLY_INIT(RUNTIME_CLASS(cls), THIS_MODULE);

#define IMPLEMENT_DYNAMIC(cls, base) PLATFORM_IMPLEMENT_RUNTIMECLASS(cls, base, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(cls, base)                  \
    CObject* cls::CreateObject() { return new cls; }    \
    PLATFORM_IMPLEMENT_RUNTIMECLASS(cls, base, 0xFFFF, cls::CreateObject)

// The extraction operator accepts the class and classes derived from it; the
// cast crosses virtual bases.
#define IMPLEMENT_SERIAL(cls, base, schema)                                  \
    CObject* cls::CreateObject() { return new cls; }                         \
    PLATFORM_IMPLEMENT_RUNTIMECLASS(cls, base, schema, cls::CreateObject)    \
    CArchive& operator>>(CArchive& ar, cls*& object) {                       \
        object = dynamic_cast<cls*>(ar.ReadObject(RUNTIME_CLASS(cls)));      \
        return ar;                                                           \
    }
