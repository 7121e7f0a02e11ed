// analyse_page: the library's main road on one page.
//
//   analyse_page [page.tif | page.pmr] [output folder]
//
// Loads the page (without an argument it draws a synthetic grey page and
// writes it as page.tif first), converts it to grey, binarises it with
// Niblack's local threshold into a bi-level image, finds the connected
// components of the black pixels, labels them "Text" in the "Korvale" map,
// and saves the result as components.pmr (image, components and maps) and
// binary.tif.
#include <cstdio>
#include <memory>
#include <string>

#include "afx.h"
#include "bilevelimage.h"
#include "comp.h"
#include "greyscaleimage.h"
#include "imagemap.h"
#include "imgload.h"

namespace {
// A light page with dark blocks of "words" in lines.
void drawSyntheticPage(CGreyScaleImage& page) {
    page.Create(640, 400, RGB(0, 225, 0), L"synthetic page");
    for (int line = 0; line < 8; ++line)
        for (int word = 0; word < 9; ++word)
            for (int y = 40 + line * 42; y < 40 + line * 42 + 14; ++y)
                for (int x = 30 + word * 66; x < 30 + word * 66 + 44 + (line * 7 + word * 3) % 12; ++x)
                    page.SetRed(x, y, static_cast<BYTE>(40 + (x + y) % 25));
}

int fail(const char* what) {
    std::fprintf(stderr, "analyse_page: %s\n", what);
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    const std::wstring folder = Utf8ToWide(argc > 2 ? argv[2] : ".");
    std::wstring input;
    if (argc > 1) {
        input = Utf8ToWide(argv[1]);
    } else {
        CGreyScaleImage synthetic;
        drawSyntheticPage(synthetic);
        input = folder + L"/page.tif";
        if (!synthetic.ExportTIFF(input.c_str())) return fail("cannot write page.tif");
    }

    std::unique_ptr<CImage> page(ImgLoadFromFile(input.c_str()));
    if (!page || page->GetWidth() <= 0) return fail("cannot load the page (a .tif, .tiff or .pmr file)");

    CGreyScaleImage grey;
    grey.CreateFromImage(page.get(), 0);
    CBiLevelImage binary;
    binary.Create(grey.GetWidth(), grey.GetHeight(), 0xFFFFFF, page->GetName());
    CRect whole(-1, -1, -1, -1);
    grey.Threshold_Niblack(15, whole, &binary, 0x02);
    binary.CCAnalysis(1);

    CImageMap* regions = binary.SafeGetImageMap(PREDEFINED_KORVALE);
    const BYTE text = regions->GetPTByteLabel(L"Text");
    std::printf("%d x %d pixels, %d components\n", binary.GetWidth(), binary.GetHeight(), binary.GetMaxComponent());
    for (int i = 0; i < binary.GetMaxComponent(); ++i) {
        CComp* comp = binary.GetComponent(i);
        for (int r = 0; r < comp->GetMaxRun(); ++r) {
            const CComp::tagCompRun* run = comp->GetRun(r);
            for (int x = run->xl; x <= run->xr; ++x) regions->SetMapByte(x, run->y, text);
        }
        if (i < 5) {
            const CRect box = comp->GetBoundingRect();
            std::printf("  component %d: %d pixels in (%ld, %ld)-(%ld, %ld)\n", i, comp->GetSize(),
                        static_cast<long>(box.left), static_cast<long>(box.top), static_cast<long>(box.right),
                        static_cast<long>(box.bottom));
        }
    }

    const std::wstring archivePath = folder + L"/components.pmr";
    CFile file(archivePath.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive archive(&file, CArchive::store);
    archive << static_cast<const CObject*>(&binary);
    archive.Close();
    file.Close();
    if (!binary.ExportTIFF((folder + L"/binary.tif").c_str())) return fail("cannot write binary.tif");

    std::unique_ptr<CImage> again(ImgLoadFromFile(archivePath.c_str()));
    std::printf("components.pmr holds %d components and %d maps\n", again ? again->GetMaxComponent() : 0,
                again ? again->GetImageMapCount() : 0);
    return 0;
}
