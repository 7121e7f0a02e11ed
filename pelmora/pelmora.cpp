// Entry point of the Pelmora library: joins the process as an extension
// module, so that archives and the loader find its classes by name.
#include "afx.h"
#include "pelmora_api.h"

namespace {
AFX_EXTENSION_MODULE PelmoraDLL = {FALSE, nullptr};

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        TRACE("Pelmora.DLL Initializing!\n");
        if (!AfxInitExtensionModule(PelmoraDLL, instance)) return 0;
        new CDynLinkLibrary(PelmoraDLL, FALSE);  // owned by the module record
    } else if (reason == DLL_PROCESS_DETACH) {
        TRACE("Pelmora.DLL Terminating!\n");
        AfxTermExtensionModule(PelmoraDLL, FALSE);
    }
    return 1;
}
}  // namespace

PLATFORM_DLL_ENTRY_POINT("Pelmora", DllMain)
