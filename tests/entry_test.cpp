// Loading and unloading the library: entry-point trace lines, class
// registration while loaded, and thread notifications.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx.h"

namespace {
// Global, so that the sink lambda in captureTrace can reach it without capturing anything.
std::vector<std::string> g_lines;

void captureTrace() {
    SetTraceSink([](const char*, int, const char* text) { g_lines.emplace_back(text); });
}
}  // namespace

TEST(LibraryEntry, LoadRegistersClassesAndUnloadWithdrawsThem) {
    // The sink goes in before dlopen because the initializing line is traced during the load
    // itself.
    captureTrace();
    // If the class were registered already, finding it after the load would prove nothing.
    ASSERT_EQ(CRuntimeClass::FromName("CImage"), nullptr);

    // RTLD_NOW resolves every symbol here, so a missing one fails the load instead of a later
    // call.
    void* library = dlopen(PELMORA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(g_lines, std::vector<std::string>{"Pelmora.DLL Initializing!\n"});

    HMODULE module = GetModuleHandleW(L"Pelmora");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(DllAttachSucceeded(module));
    for (const char* name : {"CImage", "CImageMap", "CComp"}) {
        CRuntimeClass* cls = CRuntimeClass::FromName(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(cls->m_wSchema, 0x80000001u) << name;
        EXPECT_EQ(cls->m_pBaseClass, RUNTIME_CLASS(CObject)) << name;
        EXPECT_STREQ(cls->m_lpszClassName, name);
        CObject* object = cls->CreateObject();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRuntimeClass(), cls);
        // Each object goes before dlclose, since the code of its class is unmapped with the
        // library.
        delete object;
    }

    // Thread notifications change nothing and report success.
    EXPECT_EQ(CallDllEntry(module, DLL_THREAD_ATTACH), TRUE);
    EXPECT_EQ(CallDllEntry(module, DLL_THREAD_DETACH), TRUE);
    EXPECT_EQ(g_lines.size(), 1u);
    EXPECT_NE(CRuntimeClass::FromName("CImage"), nullptr);

    // Cleared so that the comparison after dlclose sees the lines of the unload alone.
    g_lines.clear();
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(g_lines, std::vector<std::string>{"Pelmora.DLL Terminating!\n"});
    EXPECT_EQ(CRuntimeClass::FromName("CImage"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"Pelmora"), nullptr);
    // Later tests in the same process no longer append to g_lines.
    SetTraceSink(nullptr);
}
