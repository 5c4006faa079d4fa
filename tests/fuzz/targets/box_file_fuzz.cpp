// The box file reader: frame parsing, crash recovery of a damaged end and the
// index built at opening, over any file content.
//
// Input: one mode byte, then the file. With the mode's low bit set, every
// frame's checksum is made right first, so that the key and value decoding
// behind the checksum are reached as well.

#include "core/store/BoxFrame.h"
#include "core/store/EncryptedBox.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tw::Bytes;

const Bytes& storeKey() {
    static const Bytes key(32, 0x42);
    return key;
}

// A folder of this process, in memory when the machine has one: opening
// flushes files, and a disk would make every run slow.
const fs::path& folder() {
    static const fs::path dir = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = base / ("tw_box_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder(), ec);
        });
        return p;
    }();
    return dir;
}

void fixChecksums(Bytes& file, std::uint32_t keyCrc) {
    std::size_t offset = 0;
    while (file.size() - offset >= 8) {
        std::uint8_t* frame = file.data() + offset;
        const std::uint32_t length = frame[0] | frame[1] << 8 | frame[2] << 16 | std::uint32_t{frame[3]} << 24;
        if (length < 8 || length > file.size() - offset) return;
        const std::uint32_t crc = tw::box::crc32(keyCrc, frame, length - 4);
        for (int i = 0; i < 4; ++i) frame[length - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        offset += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::uint32_t keyCrc = tw::box::keyChecksum(storeKey());
    Bytes file(data + 1, data + size);
    if (data[0] & 1) fixChecksums(file, keyCrc);

    // What the reader must conclude: frames up to the first bad one, or an
    // error for a frame that passes its checksum but cannot be decoded.
    std::size_t goodEnd = 0;
    bool undecodable = false;
    tw::box::ParsedFrame parsed;
    try {
        while (goodEnd < file.size() &&
               tw::box::parseFrame(file, goodEnd, storeKey(), keyCrc, parsed) == tw::box::ParseOutcome::Frame) {
            TW_FUZZ_CHECK(parsed.length >= 8 && parsed.length <= file.size() - goodEnd);
            goodEnd += parsed.length;
        }
    } catch (const tw::box::FrameDecodeError&) {
        undecodable = true;
    }

    const fs::path boxFile = folder() / (std::string("fuzz") + tw::EncryptedBox::kDataExtension);
    {
        std::ofstream out(boxFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    try {
        auto box = tw::EncryptedBox::open(folder(), "fuzz", storeKey());
        TW_FUZZ_CHECK(!undecodable);
        // The damaged end is cut exactly where the good frames end.
        TW_FUZZ_CHECK(fs::file_size(boxFile) == goodEnd);
        box->close();
    } catch (const tw::BoxError&) {
        TW_FUZZ_CHECK(undecodable);
        TW_FUZZ_CHECK(fs::file_size(boxFile) == file.size()); // nothing cut
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder(), ec)) fs::remove(entry.path(), ec);
    return 0;
}
