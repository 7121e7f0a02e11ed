// CHiColorImage: the window filters (rank order and convolution) over the
// foreground of the current map, channel by channel.
#include "hicolorimage.h"
#include "internal/window_filters.h"

using Filters = window_filters::ImageFilters<CHiColorImage>;
using window_filters::TrueColourPixel;

void CHiColorImage::ApplyRankOrderFilter(BYTE type, int size, BYTE channel) {
    Filters::RankOrderFilter<TrueColourPixel>(*this, type, size, channel,
                                              [](const CImageMap& map) -> BYTE* const* { return map.m_ppLines; });
}

void CHiColorImage::ApplyFilter(tagFilterStruct* filter) {
    Filters::Convolve<TrueColourPixel>(*this, filter,
                                       [](const CImageMap& map) -> BYTE* const* { return map.m_ppLines; });
}
