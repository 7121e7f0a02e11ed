// The example program analyse_page as a user runs it: on its synthetic page,
// and on inputs it cannot read or outputs it cannot write.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "afx.h"
#include "bilevelimage.h"
#include "comp.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "imgload.h"
#include "tiff_util.h"

namespace {

// Runs the built analyse_page program through a shell and checks its exit status, its two output
// streams and the files it writes. Start works in a folder of the test's own, sends both streams
// to files there and reads them back into an Outcome. A test that needs a readable page first runs
// the program without arguments, which leaves page.tif in the folder for the next run. The failure
// cases put one unreadable input there instead, or none, and look for the expected texts on
// standard error.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Read(const std::filesystem::path& path) {
    const std::vector<BYTE> bytes = tiff_test::Bytes(path.string());
    return std::string(bytes.begin(), bytes.end());
}

class AnalysePage : public tiff_test::TiffFolder {
protected:
    // One folder level per test, also for the parameterised ones.
    void SetUp() override {
        // The name of a parameterised test holds a slash, as in
        // "ExitsWithOneNamingTheStepAndWhy/Missing", which would otherwise become a nested folder.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // The test name separates the tests of one process, and the process id separates processes
        // that run at the same time.
        m_folder = std::filesystem::temp_directory_path() / ("pelmora_" + name + "_" + std::to_string(getpid()));
        // Process ids are reused, so an old folder may have the same name. Clearing it ensures
        // that a file found later comes from this test.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    // Runs the program in the test's folder with the arguments (each quoted).
    Outcome Start(const std::vector<std::string>& arguments) const {
        // The shell changes folder, not the test process, so relative names in the arguments and
        // in the expected messages refer to the test's folder. The path in ANALYSE_PAGE is
        // resolved after that change. Single quotes protect spaces, so no argument may itself
        // contain a single quote.
        std::string command = "cd '" + m_folder.string() + "' && '" ANALYSE_PAGE "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        // Each run truncates both files, so a second Start in one test reads only its own output.
        command += " > out.txt 2> err.txt";
        Outcome run;
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code, which has to be unpacked before it
        // can be compared with 0, 1 or 2.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = Read(m_folder / "out.txt");
        run.err = Read(m_folder / "err.txt");
        return run;
    }
    // Gives the full path for calls made by the test process, whose current folder is not the
    // test's.
    std::string File(const std::string& name) const { return (m_folder / name).string(); }
};

TEST_F(AnalysePage, TheSyntheticPageGivesTheStepsTheSummaryAndThreeFiles) {
    const Outcome run = Start({});
    ASSERT_EQ(run.status, 0) << run.err;
    // A line with its time for each step, then the summary.
    const std::regex expected(
        "synthetic page +[0-9.]+ ms\n"
        "load +[0-9.]+ ms\n"
        "grey conversion +[0-9.]+ ms\n"
        "binarisation +[0-9.]+ ms\n"
        "component analysis +[0-9.]+ ms\n"
        "labelling +[0-9.]+ ms\n"
        "writing +[0-9.]+ ms\n"
        "page: \\./page\\.tif, 640 x 400 pixels\n"
        "components: 72, of 616 to 770 pixels\n"
        "written: \\./page\\.tif, \\./components\\.pmr, \\./binary\\.tif, \\./components\\.tif\n");
    // regex_match must cover the whole output, so an extra, missing or reordered line fails, while
    // the times may be any number.
    EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;

    // components.tif: what any viewer reads, three samples of 8 bits.
    {
        // The tags are read directly with libtiff, so this check does not depend on how
        // ImgLoadFromFile represents the picture.
        const tiff_io::File file = tiff_test::OpenRead(File("components.tif"));
        ASSERT_TRUE(file);
        uint16_t samples = 0, bits = 0, photometric = 0;
        // TIFFGetField leaves the variable alone when a tag is absent, so the zeros above make the
        // comparisons fail.
        TIFFGetField(file.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(file.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(file.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(samples, 3);
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    }
    std::unique_ptr<CImage> picture(ImgLoadFromFile(Path(L"components.tif").c_str()));
    std::unique_ptr<CImage> page(ImgLoadFromFile(Path(L"page.tif").c_str()));
    std::unique_ptr<CImage> analysis(ImgLoadFromFile(Path(L"components.pmr").c_str()));
    ASSERT_TRUE(picture && page && analysis);
    ASSERT_TRUE(picture->IsKindOf(RUNTIME_CLASS(CHiColorImage)));
    EXPECT_EQ(picture->GetWidth(), page->GetWidth());
    EXPECT_EQ(picture->GetHeight(), page->GetHeight());
    // An ASSERT, because the components up to 9 are dereferenced below without a check.
    ASSERT_EQ(analysis->GetMaxComponent(), 72);

    // The display's component colours: red 0, 30, ..., 240, then red 100
    // with green 50.
    const struct {
        int component;
        DWORD colour;
    } painted[] = {{0, RGB(0, 0, 0)}, {1, RGB(30, 0, 0)}, {8, RGB(240, 0, 0)}, {9, RGB(100, 50, 0)}};
    // Component 8 is the last of the plain reds, 8 * 30 = 240. For component 9 the product would
    // be 270, more than a byte holds, and the second series starts.
    for (const auto& c : painted) {
        const CComp::tagCompRun* run = analysis->GetComponent(c.component)->GetRun(0);
        // Both ends of the first run are looked at, so xr counts as a pixel of the component and
        // not as the one after it.
        EXPECT_EQ(picture->GetRGBColor(run->xl, run->y), c.colour) << "component " << c.component;
        EXPECT_EQ(picture->GetRGBColor(run->xr, run->y), c.colour) << "component " << c.component;
    }
    // Paper keeps the page's colour; the margin of a component is "Text"
    // in "Korvale" and has that type's colour.
    EXPECT_EQ(picture->GetRGBColor(5, 5), page->GetRGBColor(5, 5));
    // The fixed value is needed as well: the comparison with the page would also pass if both
    // images were wrong in the same way.
    EXPECT_EQ(picture->GetRGBColor(5, 5), RGB(225, 225, 225));
    CImageMap* regions = analysis->GetImageMap(PREDEFINED_KORVALE);
    ASSERT_TRUE(regions);
    const CRect box = analysis->GetComponent(0)->GetBoundingRect();
    // Two pixels left of the box is the last column of the margin; x - 1, three pixels away,
    // already lies outside it. The row is one below the top of the box.
    const int x = box.left - 2, y = box.top + 1;
    EXPECT_EQ(regions->GetMapByte(x, y), regions->GetPTByteLabel(L"Text"));
    EXPECT_EQ(regions->GetMapByte(x - 1, y), regions->GetPTByteLabel(L"Foreground"));
    EXPECT_EQ(picture->GetRGBColor(x, y),
              RGB(regions->GetPTRed(L"Text"), regions->GetPTGreen(L"Text"), regions->GetPTBlue(L"Text")));
    // "Foreground" is a label too, but the picture leaves such pixels in the page's colour.
    EXPECT_EQ(picture->GetRGBColor(x - 1, y), page->GetRGBColor(x - 1, y));
}

TEST_F(AnalysePage, QuietPrintsTheSummaryAlone) {
    // This run only provides page.tif for the quiet one.
    ASSERT_EQ(Start({}).status, 0);
    const Outcome run = Start({"--quiet", "page.tif", "."});
    ASSERT_EQ(run.status, 0) << run.err;
    // The input is named as it was given, without "./", and is missing from the written files
    // because this run did not make it.
    EXPECT_EQ(run.out,
              "page: page.tif, 640 x 400 pixels\n"
              "components: 72, of 616 to 770 pixels\n"
              "written: ./components.pmr, ./binary.tif, ./components.tif\n");
}

// An input the program cannot analyse: the file the case makes (none for a
// missing one) and what standard error must hold.
struct BadInput {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* file;
    std::vector<std::string> errors;  // each on standard error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInput. Without it a failure would print the raw bytes of the struct.
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.file; }

// AnalysePage is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class AnalysePageFailure : public AnalysePage, public ::testing::WithParamInterface<BadInput> {
protected:
    // Names without a branch here make no file. For page.png this shows that the extension is
    // judged before the file is looked for.
    void Make(const std::string& name) const {
        using tiff_test::Tags;
        const std::string path = File(name);
        const std::vector<std::vector<BYTE>> grey(8, std::vector<BYTE>(8, 200));
        // Eight pixels of four samples make rows of 32 bytes.
        const std::vector<std::vector<BYTE>> four(8, std::vector<BYTE>(32, 200));
        if (name == "cmyk.tif") {
            Tags tags{8, 8, 4, 8, PHOTOMETRIC_SEPARATED};
            tiff_test::Write(path, tags, four);
        } else if (name == "planes.tif") {
            Tags tags{8, 8, 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE};
            // With separate planes each sample has its own rows: 3 planes of 8 rows are 24 rows of
            // 8 bytes.
            tiff_test::Write(path, tags, std::vector<std::vector<BYTE>>(24, std::vector<BYTE>(8, 200)));
        } else if (name == "palette.tif") {
            Tags tags{8, 8, 1, 8, PHOTOMETRIC_PALETTE};
            tags.colourMap = true;
            tiff_test::Write(path, tags, grey);
        } else if (name == "tiled.tif") {
            Tags tags{32, 32, 1, 8, PHOTOMETRIC_MINISBLACK};
            tags.tile = 16;
            tiff_test::Write(path, tags, std::vector<std::vector<BYTE>>(32, std::vector<BYTE>(32, 200)));
        } else if (name == "garbage.tif") {
            // A TIFF file starts with "II" or "MM", so these bytes fail at the header.
            tiff_test::Store(path, std::vector<BYTE>(100, 'x'));
        } else if (name == "damaged.pmr") {
            CBiLevelImage image;
            image.Create(16, 8, 0xFFFFFF, L"damaged");
            {
                // The inner block closes the file before its bytes are read back for cutting.
                CFile file(Path(L"damaged.pmr").c_str(), CFile::modeCreate | CFile::modeWrite);
                CArchive archive(&file, CArchive::store);
                archive << static_cast<const CObject*>(&image);
                archive.Close();
            }
            std::vector<BYTE> bytes = tiff_test::Bytes(path);
            // Half the record keeps the beginning that names the class, so reading starts normally
            // and then runs out of data.
            bytes.resize(bytes.size() / 2);
            tiff_test::Store(path, bytes);
        }
    }
};

TEST_P(AnalysePageFailure, ExitsWithOneNamingTheStepAndWhy) {
    Make(GetParam().file);
    const Outcome run = Start({GetParam().file, "."});
    EXPECT_EQ(run.status, 1);
    // When loading fails, not even the times of the steps are printed.
    EXPECT_EQ(run.out, "");
    for (const std::string& error : GetParam().errors)
        EXPECT_NE(run.err.find(error), std::string::npos) << "no \"" << error << "\" in\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AnalysePageFailure,
    ::testing::Values(
        BadInput{"Missing", "missing.tif",
                 {"analyse_page: library: Cannot open missing.tif\n",
                  "analyse_page: load failed: missing.tif: no such file\n"}},
        BadInput{"MissingArchive", "missing.pmr",
                 {"analyse_page: load failed: missing.pmr: No such file or directory\n"}},
        BadInput{"NoTIFF", "garbage.tif",
                 {"analyse_page: library: TIFF error", "load failed: garbage.tif: not a TIFF file"}},
        BadInput{"UnknownExtension", "page.png", {"load failed: page.png: not a .tif, .tiff or .pmr file\n"}},
        BadInput{"Separated", "cmyk.tif", {"load failed: cmyk.tif: unsupported photometric interpretation 5 "}},
        BadInput{"SeparatePlanes", "planes.tif",
                 {"analyse_page: library: Planar cofiguration is not contiguous\n",
                  "load failed: planes.tif: separate planes"}},
        BadInput{"Palette", "palette.tif", {"load failed: palette.tif: a palette file"}},
        BadInput{"TiledGrey", "tiled.tif", {"load failed: tiled.tif: a tiled file"}},
        BadInput{"DamagedArchive", "damaged.pmr",
                 {"load failed: damaged.pmr: archive exception: unexpected end of file\n"}}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST_F(AnalysePage, AnOutputFolderThatIsMissingFailsInTheWriting) {
    ASSERT_EQ(Start({}).status, 0);
    // The page is readable, so loading and analysis succeed and the first file to be written,
    // components.pmr, is the one named.
    const Outcome run = Start({"page.tif", "no/such/folder"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("analyse_page: writing failed: no/such/folder/components.pmr: No such file or directory\n"),
              std::string::npos)
        << run.err;
}

TEST_F(AnalysePage, AWrongCommandLineShowsTheUsage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--loud"}, std::vector<std::string>{"a.tif", "out", "more"}}) {
        // One case has an unknown option, the other a third name. Both give status 2, which keeps
        // a wrong call apart from a failed step with status 1.
        const Outcome run = Start(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("usage: analyse_page ["), std::string::npos) << run.err;
    }
}

}  // namespace
