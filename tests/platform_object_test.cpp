// CObject and CRuntimeClass: records registered by this program, found by
// name and created dynamically; derivation tests; the per-module registry
// that extension modules join through their library-chain objects.
#include <gtest/gtest.h>

#include "afx.h"

// Base of a three-level chain whose levels use different macros, so the tests can tell a
// serializable class from one that can only be created. CObjectTestAbstract stands beside the
// chain as a class with a record but no way to create it.
class CObjectTestBase : public CObject {
    DECLARE_SERIAL(CObjectTestBase)
public:
    // The initializer runs only when a constructor does, so reading 11 from an object made through
    // its record shows real construction, not just allocated storage.
    int tag = 11;
};

class CObjectTestChild : public CObjectTestBase {
    DECLARE_SERIAL(CObjectTestChild)
public:
    double extra = 0;
};

// DYNCREATE gives this class a creation function but no schema of its own. Its record therefore
// carries 0xFFFF and IsSerializable is false, although both of its test bases are serializable.
class CObjectTestGrandChild : public CObjectTestChild {
    DECLARE_DYNCREATE(CObjectTestGrandChild)
};

class CObjectTestAbstract : public CObject {
    DECLARE_DYNAMIC(CObjectTestAbstract)
};

IMPLEMENT_SERIAL(CObjectTestBase, CObject, 1)
IMPLEMENT_SERIAL(CObjectTestChild, CObjectTestBase, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_DYNCREATE(CObjectTestGrandChild, CObjectTestChild)
IMPLEMENT_DYNAMIC(CObjectTestAbstract, CObject)

TEST(PlatformObject, RecordsFoundByNameAndCreated) {
    const struct {
        const char* name;
        const wchar_t* wideName;
        CRuntimeClass* record;
        size_t size;
        // The schema is compared with its flag still in it: the child's record must hold
        // VERSIONABLE_SCHEMA | 1, not a bare 1.
        UINT schema;
        CRuntimeClass* base;
    } cases[] = {
        {"CObjectTestBase", L"CObjectTestBase", RUNTIME_CLASS(CObjectTestBase), sizeof(CObjectTestBase), 1,
         RUNTIME_CLASS(CObject)},
        {"CObjectTestChild", L"CObjectTestChild", RUNTIME_CLASS(CObjectTestChild), sizeof(CObjectTestChild),
         VERSIONABLE_SCHEMA | 1, RUNTIME_CLASS(CObjectTestBase)},
        {"CObjectTestGrandChild", L"CObjectTestGrandChild", RUNTIME_CLASS(CObjectTestGrandChild),
         sizeof(CObjectTestGrandChild), 0xFFFF, RUNTIME_CLASS(CObjectTestChild)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CRuntimeClass::FromName(c.name), c.record);
        EXPECT_EQ(CRuntimeClass::FromName(c.wideName), c.record);
        EXPECT_STREQ(c.record->m_lpszClassName, c.name);
        EXPECT_EQ(static_cast<size_t>(c.record->m_nObjectSize), c.size);
        EXPECT_EQ(c.record->m_wSchema, c.schema);
        EXPECT_EQ(c.record->m_pBaseClass, c.base);
        CObject* object = c.record->CreateObject();
        ASSERT_NE(object, nullptr);
        // The object is held as a plain CObject pointer, so only the virtual GetRuntimeClass can
        // lead back to the record that made it.
        EXPECT_EQ(object->GetRuntimeClass(), c.record);
        EXPECT_EQ(object->IsSerializable() != 0, c.schema != 0xFFFF);
        EXPECT_EQ(dynamic_cast<CObjectTestBase*>(object)->tag, 11);
        delete object;
    }
    EXPECT_EQ(CObjectTestChild::GetThisClass(), RUNTIME_CLASS(CObjectTestChild));
    EXPECT_EQ(RUNTIME_CLASS(CObjectTestAbstract)->CreateObject(), nullptr);
    // Names must match exactly: neither a change of case nor a trailing space is forgiven, and the
    // empty name finds nothing.
    for (const char* unknown : {"CObjectTestNone", "", "cobjecttestbase", "CObjectTestBase "})
        EXPECT_EQ(CRuntimeClass::FromName(unknown), nullptr) << '"' << unknown << '"';
    // The casts choose the overload; a bare nullptr would be ambiguous between the narrow and the
    // wide form.
    EXPECT_EQ(CRuntimeClass::FromName(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName(static_cast<const wchar_t*>(nullptr)), nullptr);
}

TEST(PlatformObject, IsKindOfAndIsDerivedFrom) {
    CRuntimeClass* const base = RUNTIME_CLASS(CObjectTestBase);
    CRuntimeClass* const child = RUNTIME_CLASS(CObjectTestChild);
    CRuntimeClass* const grandChild = RUNTIME_CLASS(CObjectTestGrandChild);
    CRuntimeClass* const abstract = RUNTIME_CLASS(CObjectTestAbstract);
    CRuntimeClass* const object = RUNTIME_CLASS(CObject);
    // A class counts as derived from itself, the relation runs only from derived to base, and a
    // null base gives FALSE instead of a crash.
    const struct {
        CRuntimeClass* cls;
        CRuntimeClass* base;
        BOOL derived;
    } cases[] = {
        {base, base, TRUE},         {child, base, TRUE},      {grandChild, base, TRUE}, {grandChild, object, TRUE},
        {base, object, TRUE},       {object, object, TRUE},   {base, child, FALSE},     {child, grandChild, FALSE},
        {abstract, base, FALSE},    {base, abstract, FALSE},  {object, base, FALSE},    {base, nullptr, FALSE},
    };
    CObjectTestGrandChild grandChildObject;
    CObjectTestBase baseObject;
    for (const auto& c : cases) {
        EXPECT_EQ(c.cls->IsDerivedFrom(c.base), c.derived)
            << c.cls->m_lpszClassName << " from " << (c.base ? c.base->m_lpszClassName : "none");
        // Only grandChild and base have an instance here. Rows for the other classes leave this
        // null and test the record alone.
        const CObject* instance = c.cls == grandChild ? &grandChildObject : c.cls == base ? &baseObject : nullptr;
        if (instance) {
            EXPECT_EQ(instance->IsKindOf(c.base), c.derived);
        }
    }
}

// An extension module's classes are found only while it has a library-chain
// object; a plain module's (the application's) always are.
TEST(PlatformObject, ExtensionModuleJoinsThroughItsChain) {
    // A module is known by an address alone, so the address of a static variable serves as a
    // handle that no other module shares.
    static int moduleIdentity = 0;
    const HMODULE module = &moduleIdentity;
    // Static storage keeps the record's address valid after the test returns. The record is filled
    // by hand because the macros would register it for this program instead of the made-up module.
    static CRuntimeClass record = {"CObjectTestExtensionClass", static_cast<int>(sizeof(CObjectTestBase)), 1,
                                   &CObjectTestBase::CreateObject, RUNTIME_CLASS(CObjectTestBase)};
    const AFX_CLASSINIT registration(&record, module);
    (void)registration;
    EXPECT_EQ(CRuntimeClass::FromName("CObjectTestExtensionClass"), &record);

    AFX_EXTENSION_MODULE state = {FALSE, nullptr};
    // A null module is refused, and the same state must still be usable for the real call that
    // follows.
    EXPECT_FALSE(AfxInitExtensionModule(state, nullptr));
    ASSERT_TRUE(AfxInitExtensionModule(state, module));
    EXPECT_TRUE(state.bInitialized);
    EXPECT_EQ(state.hModule, module);
    // Initializing has turned the plain module into an extension module, so the class found a
    // moment ago is hidden until a library object joins the chain.
    EXPECT_EQ(CRuntimeClass::FromName("CObjectTestExtensionClass"), nullptr);

    new CDynLinkLibrary(state, FALSE);  // deleted by the termination below
    EXPECT_EQ(CRuntimeClass::FromName("CObjectTestExtensionClass"), &record);
    EXPECT_EQ(CRuntimeClass::FromName("CObjectTestBase"), RUNTIME_CLASS(CObjectTestBase));

    AfxTermExtensionModule(state, FALSE);
    EXPECT_FALSE(state.bInitialized);
    // Termination does not make the module plain again: its class stays hidden, while the
    // program's own classes are untouched.
    EXPECT_EQ(CRuntimeClass::FromName("CObjectTestExtensionClass"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("CObjectTestBase"), RUNTIME_CLASS(CObjectTestBase));
}
