// A client of the installed libraries: an image with two strokes, its
// components, an archive stored and loaded again, and a colour conversion.
//
//   client <archive path>
#include "client_log.h"

#include <cstdio>
#include <memory>
#include <string>

#include "afx.h"
#include "bilevelimage.h"
#include "comp.h"
#include "imagemap.h"
#include "imgload.h"
#include "varnelt.h"

// Each step feeds the next: the strokes become components, the runs of those components are marked
// as Text in the page's map, and page and map travel through the archive so that the reloaded
// object can be asked about the same pixels. Results gather in clientLog() and reach stdout only
// at the end, so a failed load leaves just its message on stderr. The exit status is 2 for a wrong
// argument count, 1 when nothing could be loaded and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: client <archive path>\n");
        return 2;
    }
    CBiLevelImage page;
    page.Create(64, 32, 0xFFFFFF, L"client page");
    for (int x = 4; x < 20; ++x) page.SetRGBColor(x, 5, 0);
    for (int y = 10; y < 30; ++y) page.SetRGBColor(40, y, 0);
    page.CCAnalysis(1);
    CImageMap* regions = page.SafeGetImageMap(PREDEFINED_KORVALE);
    for (int i = 0; i < page.GetMaxComponent(); ++i) {
        CComp* comp = page.GetComponent(i);
        const CRect box = comp->GetBoundingRect();
        clientLog().push_back("component " + std::to_string(i) + ": " + std::to_string(comp->GetSize()) +
                              " pixels in (" + std::to_string(box.left) + ", " + std::to_string(box.top) + ")-(" +
                              std::to_string(box.right) + ", " + std::to_string(box.bottom) + ")");
        for (int r = 0; r < comp->GetMaxRun(); ++r) {
            const CComp::tagCompRun* run = comp->GetRun(r);
            // Both ends of a run belong to it, hence <=; a run with xl equal to xr still marks one
            // pixel.
            for (int x = run->xl; x <= run->xr; ++x) regions->SetMapByte(x, run->y, regions->GetPTByteLabel(L"Text"));
        }
    }

    const std::wstring path = Utf8ToWide(argv[1]);
    {
        // The block ends the lives of archive and file, in that order, before the same path is
        // opened again for reading below.
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive archive(&file, CArchive::store);
        archive << static_cast<const CObject*>(&page);
        archive.Close();
    }
    std::unique_ptr<CImage> again(ImgLoadFromFile(path.c_str()));
    if (!again) {
        std::fprintf(stderr, "client: the archive did not load\n");
        return 1;
    }
    CImageMap* loaded = again->GetImageMap(PREDEFINED_KORVALE);
    // The point (40, 20) lies on the second stroke, column 40 and rows 10 to 29, whose runs were
    // marked above. Without a map the pointer stays null and the log says "no type".
    const wchar_t* type = loaded ? loaded->GetPTName(static_cast<int>(loaded->GetMapByte(40, 20))) : nullptr;
    clientLog().push_back("archive: " + std::string(again->GetRuntimeClass()->m_lpszClassName) + " " +
                          std::to_string(again->GetWidth()) + " x " + std::to_string(again->GetHeight()) + ", " +
                          std::to_string(again->GetMaxComponent()) + " components, " +
                          std::to_string(again->GetImageMapCount()) + " maps, (40, 20) is " +
                          (type ? WideToUtf8(type) : std::string("no type")));

    float h = 0, l = 0, s = 0;
    VT_RGB2HLS(255, 128, 0, &h, &l, &s, CONV_IN_BYTE | CONV_OUT_BYTE);
    char hls[80];
    std::snprintf(hls, sizeof hls, "VT_RGB2HLS(255, 128, 0): %.2f %.2f %.2f", h, l, s);
    clientLog().push_back(hls);

    for (const std::string& line : clientLog()) std::printf("%s\n", line.c_str());
    return 0;
}
