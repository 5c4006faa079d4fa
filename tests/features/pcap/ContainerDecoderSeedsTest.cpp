// Every seed of the container decoder's fuzz corpus through the fuzz entry
// itself, so the target is built and exercised by the ordinary build too.
//
// Seeds: valid_*.pcapc are real containers (written by the export tests with
// TW_PCAP_WRITE_SEEDS=<corpus folder>); truncated_* are cut copies of them.
#include "features/pcap/PcapContainer.h"
#include "features/pcap/format/PcapFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tw {
namespace {

std::filesystem::path corpus() {
    const char* dir = std::getenv("TW_FUZZ_CORPUS_DIR");
    return std::filesystem::path(dir ? dir : "") / "container_decoder";
}

TEST(ContainerDecoderSeeds, EverySeedRunsThroughTheFuzzEntry) {
    int valid = 0, truncated = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus())) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const Bytes seed = test::readFile(entry.path());
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        if (name.starts_with("valid_")) {
            const PcapFileParts parts = readPcapFile(seed);
            EXPECT_TRUE(verifyPcapFile(parts));
            ++valid;
        } else if (name.starts_with("truncated_")) {
            EXPECT_THROW(readPcapFile(seed), CborError);
            ++truncated;
        }
    }
    EXPECT_GE(valid, 2);
    EXPECT_GE(truncated, 3);
}

TEST(ContainerDecoderSeeds, TheEntryTakesAnyBytes) {
    // Empty input, a lone head, and a valid prefix cut at every length.
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
    const Bytes head = test::fromHex("d9d9f7d284581ca20138310376");
    for (std::size_t n = 0; n <= head.size(); ++n) EXPECT_EQ(LLVMFuzzerTestOneInput(head.data(), n), 0);
}

} // namespace
} // namespace tw
