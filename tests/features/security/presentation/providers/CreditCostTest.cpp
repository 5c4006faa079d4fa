/*
 * Pins how a byte count turns into credits, and how that figure is bounded for the tile label.
 * Each started block of 52,428,800 bytes costs one credit with a floor of 1, while an empty file
 * list costs 0. The file tests use real files, so lengths come from disk.
 */
#include "features/security/presentation/providers/CreditCost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tw {
namespace {

TEST(CreditCostTest, OneCreditPerStarted50MiBAndAtLeastOne) {
    struct Case {
        std::int64_t bytes;
        double credits;
    };
    // 52,428,800 is 50 × 1,048,576, the last count that costs 1; one byte more starts a second
    // block and costs 2. Zero and negative counts land on the floor.
    const Case cases[] = {{0, 1},         {30, 1},         {52428800, 1},   {52428801, 2},
                          {104857600, 2}, {104857601, 3}, {-5, 1}};
    for (const Case& c : cases) EXPECT_EQ(creditCostForBytes(c.bytes), c.credits) << c.bytes;
}

TEST(CreditCostTest, FilesCountTheirCurrentLengthAndNoFileCostsNothing) {
    test::TempDir dir;
    const auto make = [&](const std::string& name, std::size_t size) {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
        return dir / name;
    };
    EXPECT_EQ(creditCostForFiles({}), 0.0);
    // Lengths are summed before rounding: 10 + 20 = 30 bytes cost 1 credit, where rounding per
    // file would give 2.
    EXPECT_EQ(creditCostForFiles({make("a", 10), make("b", 20)}), 1.0);
    const auto big = dir / "big";
    // Resizing sets the length without writing 100 MiB of content.
    std::filesystem::resize_file(make("big", 0), 104857600);
    EXPECT_EQ(creditCostForFiles({big}), 2.0);
    std::filesystem::resize_file(big, 104857601);
    EXPECT_EQ(creditCostForFiles({big}), 3.0) << "the length is read at the time of the call";
    EXPECT_EQ(creditCostForFiles({dir / "gone"}), 1.0) << "an unreadable file counts 0 bytes";
}

TEST(CreditCostTest, TileLabelIsHeldWithin1And999) {
    EXPECT_EQ(creditCostLabelValue(0), 1);
    EXPECT_EQ(creditCostLabelValue(52428800), 1);
    EXPECT_EQ(creditCostLabelValue(52428801), 2);
    // The LL suffix keeps the product in 64 bits; 999 × 52,428,800 exceeds a 32-bit int.
    EXPECT_EQ(creditCostLabelValue(999LL * 52428800), 999);
    EXPECT_EQ(creditCostLabelValue(5000LL * 52428800), 999);
}

} // namespace
} // namespace tw
