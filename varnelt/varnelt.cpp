// Entry point of the Varnelt library.
#include "afx.h"
#include "varnelt.h"

namespace {
BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}  // namespace

PLATFORM_DLL_ENTRY_POINT("Varnelt", DllMain)
