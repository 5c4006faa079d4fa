// Replays every kept input of one fuzz target (its seeds and the inputs that
// once made it fail) through its entry function, in the ordinary build: they
// stay covered on machines without clang.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replay(const fs::path& folder) {
    for (const fs::path& file : filesIn(folder)) {
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> input = bytesOf(file);
        EXPECT_NO_THROW(EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0));
    }
}

TEST(FuzzReplay, SeedsRunCleanly) {
    ASSERT_FALSE(filesIn(TW_FUZZ_CORPUS_DIR).empty()) << "no seed in " << TW_FUZZ_CORPUS_DIR;
    replay(TW_FUZZ_CORPUS_DIR);
}

TEST(FuzzReplay, KeptFailuresRunCleanly) { replay(TW_FUZZ_REGRESSIONS_DIR); }

TEST(FuzzReplay, EmptyAndTinyInputsRunCleanly) {
    const std::uint8_t bytes[] = {0, 0xFF, '{', '}'};
    for (std::size_t size = 0; size <= sizeof bytes; ++size) {
        EXPECT_NO_THROW(LLVMFuzzerTestOneInput(bytes, size));
    }
}

} // namespace
