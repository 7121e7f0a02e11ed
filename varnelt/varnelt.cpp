// Entry point of the Varnelt library. Process attach and every thread attach
// rebuild the module state: the matrices, the tables read from the library's
// resources, and the hue table with the built-in ranges (which also resets
// WavelengthDiscriminationFactor to -1); detach does nothing. The white point
// is not reset here, so a thread attach keeps a white point that a client has
// set, and CIE_angle is rebuilt about it.
#include "afx.h"
#include "varnelt.h"
#include "internal/varnelt_module.h"

namespace {
BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) {
        InitialiseMatrices();
        // The hue table needs the locus and the discrimination read before
        // it. A missing table does not fail the attach; its loader's result
        // is not used.
        LoadSpectralLocus(module);
        LoadWavelengthDiscrimination(module);
        ComputeHueDiscrimination(-1.0f, module);
        LoadChromaticityThresholds(module);
        LoadLightnessTolerance(module);
    }
    return TRUE;
}
}  // namespace

PLATFORM_DLL_ENTRY_POINT("Varnelt", DllMain)
