// Every seed of the fuzz corpus through the fuzz targets' own drive, one test
// per seed, so that the suite runs what the fuzzers run without a fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drive_image.h"

namespace {

namespace fs = std::filesystem;

struct Seed {
    std::string target;  // the corpus folder: archive_fuzz or tiff_fuzz
    fs::path path;
};

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    for (const char* target : {"archive_fuzz", "tiff_fuzz"}) {
        const fs::path folder = fs::path(FUZZ_CORPUS_DIR) / target;
        // directory_iterator would throw on a missing folder, and this runs while tests are being
        // registered, outside any test.
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) seeds.push_back({target, entry.path()});
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same from run to
    // run.
    std::sort(seeds.begin(), seeds.end(), [](const Seed& a, const Seed& b) { return a.path < b.path; });
    return seeds;
}

// Test names may hold only letters, digits and underscores: seed a-1.bin of archive_fuzz becomes
// archive_a_1_bin. Names must also be unique, so two seeds of one target must differ in more than
// punctuation.
std::string SeedName(const ::testing::TestParamInfo<Seed>& info) {
    std::string name = info.param.target.substr(0, info.param.target.find('_')) + "_" + info.param.path.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Found by googletest through the namespace of Seed, so failures show target and file name instead
// of raw bytes.
void PrintTo(const Seed& seed, std::ostream* out) { *out << seed.target << "/" << seed.path.filename().string(); }

class FuzzCorpus : public ::testing::TestWithParam<Seed> {};

}  // namespace

TEST_P(FuzzCorpus, SeedSurvivesTheDrive) {
    const Seed& seed = GetParam();
    std::ifstream in(seed.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty and stops here.
    ASSERT_FALSE(bytes.empty()) << seed.path;
    // Named so that it lives until the end of the test; an unnamed temporary would be gone before
    // the drive starts.
    const fuzz_drive::QuietLibrary quiet;
    try {
        if (seed.target == "archive_fuzz")
            fuzz_drive::RunArchiveInput(bytes.data(), bytes.size());
        else
            fuzz_drive::RunTiffInput(bytes.data(), bytes.size());
    } catch (const fuzz_drive::Broken& broken) {
        FAIL() << broken.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FuzzCorpus, ::testing::ValuesIn(Seeds()), SeedName);

// A missing or empty folder merely yields no tests in Seeds, so this is what makes its absence
// fail.
TEST(FuzzCorpus, HoldsSeedsOfBothTargets) {
    int archives = 0, tiffs = 0;
    for (const Seed& seed : Seeds()) (seed.target == "archive_fuzz" ? archives : tiffs) += 1;
    EXPECT_GT(archives, 0);
    EXPECT_GT(tiffs, 0);
}
