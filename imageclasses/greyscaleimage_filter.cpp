// CGreyScaleImage: the convolution filter over the foreground of the current
// map.
#include "greyscaleimage.h"
#include "internal/window_filters.h"

void CGreyScaleImage::ApplyFilter(tagFilterStruct* filter) {
    window_filters::ImageFilters<CGreyScaleImage>::Convolve<window_filters::GreyPixel>(
        *this, filter, [](const CImageMap& map) -> BYTE* const* { return map.m_ppLines; });
}
