// Test access to CImage's protected state, and an image with a settable bit
// depth for exercising the base class alone.
#pragma once

#include "image.h"

// Registered as a run-time class of the test program, so that archives
// create probes when they read one back.
class ProbeImage : public CImage {
    DECLARE_SERIAL(ProbeImage)

public:
    explicit ProbeImage(int bitsPerPixel = 8) { m_nBitsPerPixel = bitsPerPixel; }
    using CImage::FreeMem;
    using CImage::GetBytesPerLine;
    using CImage::GetColorFromBitArray;
    using CImage::GetColorFromByteArray;
    using CImage::GetRedColorFromArray;
    using CImage::GetGreenColorFromArray;
    using CImage::GetBlueColorFromArray;
    using CImage::m_anResolution;
    using CImage::m_bAbort;
    using CImage::m_bDirty;
    using CImage::m_crBack;
    using CImage::m_crFore;
    using CImage::m_nComponentCount;
    using CImage::m_nCurrentMap;
    using CImage::m_ppComponents;
    using CImage::m_nBitsPerPixel;
    using CImage::m_rcLimits;
    using CImage::m_Update;
    using CImage::MapGetByte;
    using CImage::Progress_KeepAlive;
    using CImage::SetBlueColorToArray;
    using CImage::SetColorToBitArray;
    using CImage::SetColorToByteArray;
    using CImage::SetGreenColorToArray;
    using CImage::SetRedColorToArray;
    using CImage::SetupLineArray;
};
