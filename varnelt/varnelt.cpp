// Entry point of the Varnelt library. Process attach and every thread attach
// rebuild the module state; detach does nothing. The white point is not reset
// here, so a thread attach keeps a white point that a client has set.
#include "afx.h"
#include "varnelt.h"
#include "varnelt_module.h"

namespace {
BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) {
        InitialiseMatrices();
        // The built-in tables are read here, after the matrices, in this
        // order: spectral locus (101), wavelength discrimination (102), the
        // hue table with the factor -1 (ranges from 105), achromatic
        // thresholds (103), lightness tolerance (104). A missing table does
        // not fail the attach.
    }
    return TRUE;
}
}  // namespace

PLATFORM_DLL_ENTRY_POINT("Varnelt", DllMain)
