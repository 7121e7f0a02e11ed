// The run segmentation hands a region's runs to its component all at once,
// in the order it collected them.
#pragma once

#include "comp.h"

namespace comp_upkeep {

struct Collected {
    // The component as AddRun(y, xl, xr, 1) for each run in turn leaves it.
    static void Add(CComp& comp, const CComp::tagCompRun* runs, int n) { comp.AddRunsKept(runs, n); }
};

}  // namespace comp_upkeep
