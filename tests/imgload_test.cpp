// ImgLoadFromFile: the extension rules, the class that each TIFF layout
// gets, client classes, refused and missing files, and the archive road.
#include <gtest/gtest.h>

#include <memory>

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "imgload.h"
#include "locolorimage.h"
#include "tiff_util.h"

using tiff_test::Tags;

// Client classes, as an application derives them: they note the file they
// were asked to read, and the palette class reads palette files itself.
template <class Base>
class ClientImage : public Base {
public:
    // The name is noted before the base class reads, so it is kept even when the base refuses the
    // file.
    int CreateFromTIFF(TIFF* file, const wchar_t* name) override {
        m_read = name;
        return Base::CreateFromTIFF(file, name);
    }
    CString m_read;
};

// The loader is given a CRuntimeClass and creates the object through it, so each client class
// needs the serial macros and a default constructor.
class ClientBiLevel : public ClientImage<CBiLevelImage> {
    DECLARE_SERIAL(ClientBiLevel)
};
class ClientGreyScale : public ClientImage<CGreyScaleImage> {
    DECLARE_SERIAL(ClientGreyScale)
};
class ClientHiColor : public ClientImage<CHiColorImage> {
    DECLARE_SERIAL(ClientHiColor)
};
class ClientLoColor : public ClientImage<CLoColorImage> {
    DECLARE_SERIAL(ClientLoColor)

public:
    // Replaces the reading entirely and does not call the base. It returns 1 without creating an
    // image, so GetWidth() stays 0 and the tests must look at m_width instead.
    int CreateFromTIFF(TIFF* file, const wchar_t* name) override {
        m_read = name;
        // libtiff stores this tag through a variable argument list as 32 bits, so the variable
        // must have exactly this type; the compiler cannot check it.
        uint32_t width = 0;
        TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width);
        m_width = width;
        return 1;
    }
    uint32_t m_width = 0;
};

// The base named here is the library class, since the ClientImage template between them has no
// runtime class of its own.
IMPLEMENT_SERIAL(ClientBiLevel, CBiLevelImage, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(ClientGreyScale, CGreyScaleImage, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(ClientHiColor, CHiColorImage, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(ClientLoColor, CLoColorImage, VERSIONABLE_SCHEMA | 1)

namespace {

class ImgLoad : public tiff_test::TiffFolder {
protected:
    // A one-row file of the layout, written under name.
    std::wstring WriteLayout(const std::wstring& name, Tags tags) {
        // tags is a copy, so fixing the width leaves the caller's table unchanged. Tests that read
        // a file back expect this width of 4.
        tags.width = 4;
        const std::wstring path = Path(name);
        tiff_test::Write(Narrow(path), tags, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8}});
        return path;
    }

    // Writes image into an archive file at path.
    static void StoreArchive(const std::wstring& path, const CObject* object) {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive archive(&file, CArchive::store);
        // Stored through a CObject pointer, so the archive records the class of the object along
        // with its data, and a null pointer can be stored as well.
        archive << object;
        // The archive must be closed before the file, because closing it writes out what is still
        // in its buffer.
        archive.Close();
        file.Close();
    }
};

Tags Layout(uint16_t samples, uint16_t bits, int photometric) {
    Tags tags;
    tags.samples = samples;
    tags.bits = bits;
    tags.photometric = photometric;
    // The photometric alone does not make these layouts complete: a palette file also needs its
    // colour map, and a separated one names its ink set.
    tags.colourMap = photometric == PHOTOMETRIC_PALETTE;
    if (photometric == PHOTOMETRIC_SEPARATED) tags.inkSet = INKSET_CMYK;
    return tags;
}

// Whether the image is one that was never created.
bool Uncreated(CImage& image) { return image.GetWidth() == 0 && image.GetImageMapCount() == 0; }

// Reads the flag without needing an accessor. A member pointer formed through a derived class is
// allowed even for a protected member, and it can then be applied to any CImage; no Probe is ever
// created.
int Dirty(CImage& image) {
    struct Probe : CImage {
        static int Of(CImage& i) { return i.*(&Probe::m_bDirty); }
    };
    return Probe::Of(image);
}

}  // namespace

// Which road a path takes, told without a file: the TIFF road writes its
// "Cannot open" line, the archive road raises the file exception, and any
// other extension gives none without opening anything.
TEST_F(ImgLoad, TheExtensionAfterTheLastPointChoosesTheRoadWithoutRegardToCase) {
    enum Road { kNone, kTiff, kArchive };
    struct Case {
        std::wstring path;
        Road road;
    };
    const std::wstring folder = Path(L"");
    // The extension is what follows the last point of the whole path, not of its last part:
    // a.d/tif has the extension d/tif and takes no road. A path without any point counts as a
    // whole, so plain tif takes the TIFF road but folder/file none.
    const Case cases[] = {
        {folder + L"a.tif", kTiff},          {folder + L"a.TIF", kTiff},          {folder + L"a.Tiff", kTiff},
        {folder + L"a.tiff", kTiff},         {folder + L"a.pmr", kArchive},       {folder + L"a.PMR", kArchive},
        {folder + L"a.tif.bak", kNone},      {folder + L"a.tiff2", kNone},        {folder + L"a.", kNone},
        {folder + L"a.d/file", kNone},       {folder + L"a.d/tif", kNone},        {L"tif", kTiff},
        {L"pmr", kArchive},                  {L"folder/file", kNone},             {folder + L"a.pm", kNone},
    };
    for (const Case& c : cases) {
        // A new trace for each case, so that the last line can only come from this load.
        tiff_test::TraceLines trace;
        // The number of open files is taken before each load and compared afterwards, so a handle
        // left open on any road shows up.
        const size_t open = tiff_test::OpenFiles();
        // Stays kNone unless a trace line or an exception gives evidence of another road.
        Road road = kNone;
        try {
            std::unique_ptr<CImage> image(ImgLoadFromFile(c.path.c_str()));
            EXPECT_EQ(image, nullptr);
            if (!trace.lines.empty() && trace.lines.back() == "Cannot open " + Narrow(c.path) + "\n") road = kTiff;
        } catch (const CFileException&) {
            road = kArchive;
        }
        EXPECT_EQ(road, c.road) << Narrow(c.path);
        if (c.road == kNone) {
            EXPECT_TRUE(trace.lines.empty()) << Narrow(c.path);
        }
        EXPECT_EQ(tiff_test::OpenFiles(), open) << Narrow(c.path);
    }
    // A null path gives no image and raises nothing.
    EXPECT_EQ(ImgLoadFromFile(nullptr), nullptr);
}

TEST_F(ImgLoad, PhotometricAndBitsPerSampleChooseTheClass) {
    struct Case {
        const wchar_t* name;
        Tags tags;
        CRuntimeClass* cls;  // none: no image
        bool read;           // the object read the file
    };
    // For the black and white photometrics the bits decide: 1 gives a bi-level image, while 4, 8
    // and 16 give a grey one. RGB and palette files go to their class at either depth listed, and
    // the remaining photometrics get no object.
    const Case cases[] = {
        {L"black1.tif", Layout(1, 1, PHOTOMETRIC_MINISBLACK), RUNTIME_CLASS(CBiLevelImage), true},
        {L"white1.tif", Layout(1, 1, PHOTOMETRIC_MINISWHITE), RUNTIME_CLASS(CBiLevelImage), true},
        {L"black8.tif", Layout(1, 8, PHOTOMETRIC_MINISBLACK), RUNTIME_CLASS(CGreyScaleImage), true},
        {L"white8.tif", Layout(1, 8, PHOTOMETRIC_MINISWHITE), RUNTIME_CLASS(CGreyScaleImage), true},
        {L"black4.tif", Layout(1, 4, PHOTOMETRIC_MINISBLACK), RUNTIME_CLASS(CGreyScaleImage), true},
        {L"black16.tif", Layout(1, 16, PHOTOMETRIC_MINISBLACK), RUNTIME_CLASS(CGreyScaleImage), true},
        {L"rgb8.tif", Layout(3, 8, PHOTOMETRIC_RGB), RUNTIME_CLASS(CHiColorImage), true},
        {L"rgb16.tif", Layout(3, 16, PHOTOMETRIC_RGB), RUNTIME_CLASS(CHiColorImage), true},
        {L"palette8.tif", Layout(1, 8, PHOTOMETRIC_PALETTE), RUNTIME_CLASS(CLoColorImage), false},
        {L"palette4.tif", Layout(1, 4, PHOTOMETRIC_PALETTE), RUNTIME_CLASS(CLoColorImage), false},
        {L"cmyk.tif", Layout(4, 8, PHOTOMETRIC_SEPARATED), nullptr, false},
        {L"ycbcr.tif", Layout(3, 8, PHOTOMETRIC_YCBCR), nullptr, false},
        {L"lab.tif", Layout(3, 8, PHOTOMETRIC_CIELAB), nullptr, false},
    };
    for (const Case& c : cases) {
        const std::wstring path = WriteLayout(c.name, c.tags);
        const size_t open = tiff_test::OpenFiles();
        // The caller owns the returned image and has to delete it, hence the unique_ptr.
        std::unique_ptr<CImage> image(ImgLoadFromFile(path.c_str()));
        EXPECT_EQ(tiff_test::OpenFiles(), open) << Narrow(c.name);
        if (!c.cls) {
            EXPECT_EQ(image, nullptr) << Narrow(c.name);
            continue;
        }
        ASSERT_NE(image, nullptr) << Narrow(c.name);
        EXPECT_EQ(image->GetRuntimeClass(), c.cls) << Narrow(c.name);
        // Palette files get an object of the right class that has not read the file, so a result
        // that is not null does not mean there are pixels.
        if (!c.read) {
            EXPECT_TRUE(Uncreated(*image)) << Narrow(c.name);
            EXPECT_EQ(image->UpdateNormal(), nullptr) << Narrow(c.name);
            continue;
        }
        EXPECT_EQ(image->GetWidth(), 4) << Narrow(c.name);
        // A loaded TIFF takes its full path as its name, starts with one Standard map and counts
        // as dirty although nothing was changed since loading.
        EXPECT_STREQ(image->GetName(), path.c_str()) << Narrow(c.name);
        ASSERT_EQ(image->GetImageMapCount(), 1) << Narrow(c.name);
        EXPECT_EQ(image->GetImageMap(0)->GetName(), CString(L"Standard")) << Narrow(c.name);
        EXPECT_EQ(Dirty(*image), 1) << Narrow(c.name);
    }
}

TEST_F(ImgLoad, ClientClassesReadTheFilesOfTheirPixelFormat) {
    struct Case {
        const wchar_t* name;
        Tags tags;
        CRuntimeClass* cls;
    };
    const Case cases[] = {
        {L"bilevel.tif", Layout(1, 1, PHOTOMETRIC_MINISWHITE), RUNTIME_CLASS(ClientBiLevel)},
        {L"grey.tif", Layout(1, 8, PHOTOMETRIC_MINISBLACK), RUNTIME_CLASS(ClientGreyScale)},
        {L"colour.tif", Layout(3, 8, PHOTOMETRIC_RGB), RUNTIME_CLASS(ClientHiColor)},
        {L"palette.tif", Layout(1, 8, PHOTOMETRIC_PALETTE), RUNTIME_CLASS(ClientLoColor)},
    };
    for (const Case& c : cases) {
        const std::wstring path = WriteLayout(c.name, c.tags);
        // The class arguments come in the order colour, palette, grey, bi-level. The cases run in
        // a different order and each expects its own class, so a swapped argument would be
        // noticed.
        std::unique_ptr<CImage> image(ImgLoadFromFile(path.c_str(), RUNTIME_CLASS(ClientHiColor),
                                                      RUNTIME_CLASS(ClientLoColor), RUNTIME_CLASS(ClientGreyScale),
                                                      RUNTIME_CLASS(ClientBiLevel)));
        ASSERT_NE(image, nullptr) << Narrow(c.name);
        EXPECT_EQ(image->GetRuntimeClass(), c.cls) << Narrow(c.name);
        // The palette client creates no image, so the width it read itself shows that it was
        // handed the open file.
        if (auto* palette = dynamic_cast<ClientLoColor*>(image.get())) {
            EXPECT_EQ(palette->m_read, CString(path.c_str()));
            EXPECT_EQ(palette->m_width, 4u);
            continue;
        }
        EXPECT_EQ(image->GetWidth(), 4) << Narrow(c.name);
    }
    // The library's classes stand in for the arguments left out.
    const std::wstring grey = WriteLayout(L"grey.tif", Layout(1, 8, PHOTOMETRIC_MINISBLACK));
    std::unique_ptr<CImage> image(ImgLoadFromFile(grey.c_str(), RUNTIME_CLASS(ClientHiColor)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetRuntimeClass(), RUNTIME_CLASS(CGreyScaleImage));
    // A null argument counts as left out, so a caller can set only the grey class.
    image.reset(ImgLoadFromFile(grey.c_str(), nullptr, nullptr, RUNTIME_CLASS(ClientGreyScale)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetRuntimeClass(), RUNTIME_CLASS(ClientGreyScale));
}

// A class that creates no object, or creates one that is no image, gives
// none, and the file is closed.
TEST_F(ImgLoad, AClassThatCreatesNoImageGivesNone) {
    // Its base is an image class, so a look at the class hierarchy alone would accept it; it is
    // the missing create function that leaves the loader without an object.
    static CRuntimeClass noCreation = {"NoCreation", 0, 0xFFFF, nullptr, RUNTIME_CLASS(CHiColorImage)};
    // This one does create an object, but a map, which is a CObject and no CImage. The loader must
    // check the object itself before returning it as an image.
    static CRuntimeClass notAnImage = {"NotAnImage", 0, 0xFFFF, [] { return static_cast<CObject*>(new CImageMap); },
                                       RUNTIME_CLASS(CObject)};
    const std::wstring path = WriteLayout(L"colour.tif", Layout(3, 8, PHOTOMETRIC_RGB));
    // The file is an ordinary RGB one, so the first class argument is the one that gets used.
    for (CRuntimeClass* cls : {&noCreation, &notAnImage}) {
        const size_t open = tiff_test::OpenFiles();
        EXPECT_EQ(ImgLoadFromFile(path.c_str(), cls), nullptr) << cls->m_lpszClassName;
        EXPECT_EQ(tiff_test::OpenFiles(), open) << cls->m_lpszClassName;
    }
}

// A refused file still gives its object, uncreated, and is closed.
TEST_F(ImgLoad, ARefusedTIFFGivesAnUncreatedImage) {
    Tags tags = Layout(3, 8, PHOTOMETRIC_RGB);
    // Separate planes hold each sample on its own, so the three short rows below are the red,
    // green and blue planes of a single two-pixel row.
    tags.planar = PLANARCONFIG_SEPARATE;
    tags.width = 2;
    const std::wstring path = Path(L"planes.tif");
    tiff_test::Write(Narrow(path), tags, {{1, 2}, {3, 4}, {5, 6}});
    const size_t open = tiff_test::OpenFiles();
    tiff_test::TraceLines trace;
    std::unique_ptr<CImage> image(ImgLoadFromFile(path.c_str()));
    // Unlike a photometric without a class, a refused layout still returns an object. Callers must
    // check the size as well as the pointer.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetRuntimeClass(), RUNTIME_CLASS(CHiColorImage));
    EXPECT_TRUE(Uncreated(*image));
    EXPECT_TRUE(trace.Has("Planar cofiguration is not contiguous\n"));
    EXPECT_EQ(tiff_test::OpenFiles(), open);
}

// The path goes to libtiff, and into the trace line, in the ANSI code
// page, which is UTF-8 here; the image keeps the wide path as its name.
TEST_F(ImgLoad, PathsTravelInTheAnsiCodePage) {
    // The two special characters take two and three bytes in UTF-8, so the narrow path is longer
    // than the wide one and any mix-up of lengths or code pages would miss the file.
    const std::wstring path = Path(L"Bl\u00e4tter \u20ac.tif");
    CHiColorImage image;
    image.Create(2, 2, 0x102030, L"x");
    ASSERT_EQ(image.ExportTIFF(path.c_str()), 1);
    EXPECT_TRUE(Exists(path));
    std::unique_ptr<CImage> loaded(ImgLoadFromFile(path.c_str()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->GetName(), path.c_str());
    EXPECT_EQ(loaded->GetRGBColor(1, 1), 0x102030u);

    const std::wstring missing = Path(L"fehlt \u00fc.TIFF");
    tiff_test::TraceLines trace;
    // A missing TIFF gives null and a trace line, not an exception as a missing archive does.
    EXPECT_EQ(ImgLoadFromFile(missing.c_str()), nullptr);
    ASSERT_FALSE(trace.lines.empty());
    EXPECT_EQ(trace.lines.back(), "Cannot open " + Narrow(missing) + "\n");
}

// An archive holds one image whose class the archive names, whatever
// class arguments are given; it loads dirty.
TEST_F(ImgLoad, ArchivesLoadTheirOwnClassDirty) {
    CGreyScaleImage grey;
    grey.Create(5, 3, 0x004000, L"grey");
    // Each source differs from its fill colour in its last pixel or has a fill of its own, so a
    // short read would show. The bi-level image is nine pixels wide, one more than a byte holds at
    // one bit each.
    grey.SetRed(4, 2, 200);
    // Adds a map so that the map counts compared below differ between the sources.
    grey.AddImageMap(PREDEFINED_KORVALE);
    CBiLevelImage bilevel;
    bilevel.Create(9, 2, 0xFFFFFF, L"bilevel");
    bilevel.SetRed(8, 1, 0);
    CHiColorImage colour;
    colour.Create(2, 2, 0x123456, L"colour");
    for (CImage* source : {static_cast<CImage*>(&grey), static_cast<CImage*>(&bilevel), static_cast<CImage*>(&colour)}) {
        // Every round reuses this path; modeCreate empties the old file first.
        const std::wstring path = Path(L"image.pmr");
        StoreArchive(path, source);
        const size_t open = tiff_test::OpenFiles();
        // The client classes are passed to show that they have no say here: the grey archive comes
        // back as CGreyScaleImage, not ClientGreyScale.
        std::unique_ptr<CImage> image(ImgLoadFromFile(path.c_str(), RUNTIME_CLASS(ClientHiColor),
                                                      RUNTIME_CLASS(ClientLoColor), RUNTIME_CLASS(ClientGreyScale),
                                                      RUNTIME_CLASS(ClientBiLevel)));
        EXPECT_EQ(tiff_test::OpenFiles(), open);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetRuntimeClass(), source->GetRuntimeClass());
        EXPECT_EQ(Dirty(*image), 1);
        EXPECT_STREQ(image->GetName(), source->GetName());
        EXPECT_EQ(image->GetImageMapCount(), source->GetImageMapCount());
        // Pixels are compared with those of the source, not with the colours passed to Create,
        // since a grey or bi-level image need not keep such a colour as given.
        for (int y = 0; y < source->GetHeight(); ++y)
            for (int x = 0; x < source->GetWidth(); ++x) EXPECT_EQ(image->GetRGBColor(x, y), source->GetRGBColor(x, y));
    }
    // A null root object gives none.
    StoreArchive(Path(L"null.pmr"), nullptr);
    EXPECT_EQ(ImgLoadFromFile(Path(L"null.pmr").c_str()), nullptr);
}

TEST_F(ImgLoad, DamagedArchivesRaiseTheArchiveException) {
    CGreyScaleImage grey;
    grey.Create(8, 8, 0, L"grey");
    const std::wstring path = Path(L"damaged.pmr");
    StoreArchive(path, &grey);
    std::vector<BYTE> bytes = tiff_test::Bytes(Narrow(path));
    // Cutting the last ten bytes makes the data run out before the object is complete. The
    // exception must still leave the file closed.
    bytes.resize(bytes.size() - 10);
    tiff_test::Store(Narrow(path), bytes);
    const size_t open = tiff_test::OpenFiles();
    EXPECT_THROW(ImgLoadFromFile(path.c_str()), CArchiveException);
    EXPECT_EQ(tiff_test::OpenFiles(), open);
    // The root object must be an image.
    CImageMap map;
    // Here the archive is whole and readable, but its root is a map, so the loader must refuse it
    // by class. The cause is checked to tell this from the cut file above.
    map.Create(2, 2, PREDEFINED_STANDARD);
    StoreArchive(path, &map);
    try {
        ImgLoadFromFile(path.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badClass);
    }
    // A missing archive raises the file exception and not the archive one, so callers that handle
    // load errors have to expect both.
    EXPECT_THROW(ImgLoadFromFile(Path(L"missing.pmr").c_str()), CFileException);
}
