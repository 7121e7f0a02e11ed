// CBiLevelImage: the rank-order filter and the salt-and-pepper removal, both
// over square windows of the pixels as they were before the call.
#include "bilevelimage.h"
#include "internal/window_filters.h"

using Filters = window_filters::ImageFilters<CBiLevelImage>;

void CBiLevelImage::ApplyRankOrderFilter(BYTE type, int size, BYTE) {
    Filters::BiLevelRankOrderFilter(*this, type, size);
}

void CBiLevelImage::SaltPepperRemoval(int size) { Filters::SaltPepperRemoval(*this, size); }
