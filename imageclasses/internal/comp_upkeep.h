// The run segmentation hands a region's runs to its component all at once,
// in the order it collected them.
#pragma once

#include "comp.h"

namespace comp_upkeep {

struct Collected {
    // The component as AddRun(y, xl, xr, 1) for each run in turn leaves it.
    // sums, when given, holds for each run in turn its sums of red, green
    // and blue as the image's accessors give them.
    static void Add(CComp& comp, const CComp::tagCompRun* runs, int n, const long long* sums = nullptr) {
        comp.AddRunsKept(runs, n, sums);
    }
};

}  // namespace comp_upkeep
