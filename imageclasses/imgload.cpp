// ImgLoadFromFile: the extension chooses the TIFF road or the archive road.
#include "imgload.h"

#include <memory>
#include <string>

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "locolorimage.h"
#include "internal/tiff_io.h"

namespace {

// One runtime class for each kind of pixel the loader tells apart. ImgLoadFromFile fills every
// entry, so a null from ClassFor means a refused file, not a class left out.
struct PixelClasses {
    CRuntimeClass* hiColor;
    CRuntimeClass* loColor;
    CRuntimeClass* greyScale;
    CRuntimeClass* biLevel;
};

// The class for the file's photometric interpretation and bits per
// sample; none for an interpretation the loader does not know.
CRuntimeClass* ClassFor(TIFF* file, const PixelClasses& classes) {
    uint16_t photometric = 0;
    if (!TIFFGetField(file, TIFFTAG_PHOTOMETRIC, &photometric)) return nullptr;
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK: {
            // The defaulted read gives 1 when the tag is absent, so such a file becomes bilevel; 8
            // bits gives greyscale.
            uint16_t bits = 1;
            TIFFGetFieldDefaulted(file, TIFFTAG_BITSPERSAMPLE, &bits);
            return bits <= 1 ? classes.biLevel : classes.greyScale;
        }
        case PHOTOMETRIC_PALETTE:
            return classes.loColor;
        case PHOTOMETRIC_RGB:
            return classes.hiColor;
        default:
            return nullptr;
    }
}

CImage* LoadTIFF(const wchar_t* path, const PixelClasses& classes) {
    const std::string name = tiff_io::AnsiPath(path);
    const tiff_io::File file = tiff_io::Open(name, "r");
    if (!file) {
        TRACE("Cannot open %s\n", name.c_str());
        return nullptr;
    }
    CRuntimeClass* cls = ClassFor(file.get(), classes);
    if (!cls) return nullptr;
    // Held as CObject until the cast has shown that the class derives from CImage; otherwise the
    // object is deleted on return. A null from CreateObject also ends in the null return.
    std::unique_ptr<CObject> object(cls->CreateObject());
    auto* image = dynamic_cast<CImage*>(object.get());
    if (!image) return nullptr;
    image->CreateFromTIFF(file.get(), path);  // the object is returned also when it refused the file
    // Released only after CreateFromTIFF, so an exception thrown there still deletes the image.
    object.release();
    return image;
}

// Unlike LoadTIFF, which returns null when the file does not open, the CFile constructor throws,
// and so does the extraction on a bad archive.
CImage* LoadArchive(const wchar_t* path) {
    CFile file(path, CFile::modeRead);
    CArchive archive(&file, CArchive::load, 4096);
    CImage* loaded = nullptr;
    archive >> loaded;
    // Owned before the closing calls, since these can throw.
    std::unique_ptr<CImage> image(loaded);
    if (image) image->SetDirty();
    // The archive works through the file, so it closes first.
    archive.Close();
    file.Close();
    return image.release();
}

}  // namespace

// The caller owns the returned image. A null class argument selects the library's own class.
CImage* ImgLoadFromFile(const wchar_t* path, CRuntimeClass* hiColorClass, CRuntimeClass* loColorClass,
                        CRuntimeClass* greyScaleClass, CRuntimeClass* biLevelClass) {
    if (!path) return nullptr;
    const PixelClasses classes{hiColorClass ? hiColorClass : RUNTIME_CLASS(CHiColorImage),
                               loColorClass ? loColorClass : RUNTIME_CLASS(CLoColorImage),
                               greyScaleClass ? greyScaleClass : RUNTIME_CLASS(CGreyScaleImage),
                               biLevelClass ? biLevelClass : RUNTIME_CLASS(CBiLevelImage)};
    const CString whole(path);
    const int point = whole.ReverseFind(L'.');
    // Without a point the whole path counts as the extension: "scan.v2.TIF" gives "TIF", and plain
    // "tif" also takes the TIFF road.
    const CString extension = point < 0 ? whole : whole.Mid(point + 1);
    if (extension.CompareNoCase(L"tif") == 0 || extension.CompareNoCase(L"tiff") == 0) return LoadTIFF(path, classes);
    if (extension.CompareNoCase(L"pmr") == 0) return LoadArchive(path);
    return nullptr;
}
