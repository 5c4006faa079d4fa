#pragma once

#include "core/crypto/Bytes.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {

// The ZIP reader or writer refused the data.
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ZipEntry {
    std::string name; // UTF-8, exactly as stored: outside input when decoded
    Bytes data;
    bool isDirectory = false;
};

// A decoded archive, held in memory. Decoding never touches the file
// system; writing an entry out goes through safeExtractionPath.
struct DecodedZip {
    std::vector<ZipEntry> entries;
    const ZipEntry* find(const std::string& name) const;
};

// Collects entries and encodes them with libzip: deflate at the default
// level, UTF-8 names, the packing time as every entry's time. Adding a name
// that is already there replaces that entry in its place.
class ZipWriter {
public:
    explicit ZipWriter(std::chrono::system_clock::time_point packingTime = std::chrono::system_clock::now());

    void add(std::string name, Bytes data);
    const std::vector<ZipEntry>& entries() const { return entries_; }
    Bytes encode() const;

private:
    std::chrono::system_clock::time_point packingTime_;
    std::vector<ZipEntry> entries_;
};

// The most an archive may decode to: half the machine's memory. A small,
// hostile archive can inflate a thousandfold; it gets an error, not the
// whole memory.
std::uint64_t defaultMaxDecodedBytes();

// Reads a ZIP file's entries straight from the file, a piece at a time, for
// archives larger than memory (ZIP64 included). Entry names are outside
// input, as in DecodedZip.
class ZipFileReader {
public:
    struct Entry {
        std::string name;
        std::uint64_t size = 0; // as declared: outside input too
        bool isDirectory = false;
    };
    // Throws ZipError when the file is not a readable ZIP.
    explicit ZipFileReader(const std::filesystem::path& zip);
    ~ZipFileReader();
    ZipFileReader(const ZipFileReader&) = delete;
    ZipFileReader& operator=(const ZipFileReader&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    // Hands the entry's content to `sink` in pieces; the checksum is checked
    // at the end (ZipError when it fails, after the pieces went out).
    void read(std::size_t index, const std::function<void(const std::uint8_t*, std::size_t)>& sink) const;

private:
    void* archive_ = nullptr;
    std::vector<Entry> entries_;
};

// Throws ZipError with the reader's message for data that is not a readable
// ZIP, and when its entries together decode to more than `maxDecodedBytes`.
DecodedZip decodeZip(std::span<const std::uint8_t> zip, std::uint64_t maxDecodedBytes = defaultMaxDecodedBytes());

} // namespace tw
