#pragma once

#include "core/crypto/Bytes.h"
#include "features/security/data/archive/ZipArchive.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace tw {

// An input file of the archive could not be opened or read, or changed
// while it was read.
class ZipReadError : public ZipError {
public:
    ZipReadError(std::string name, const std::string& message) : ZipError(message), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

struct FileDescriptor;

// Writes the plain archive of a notarisation: a standard ZIP (deflate,
// method 8; UTF-8 names; the packing time as every entry's time) whose
// entries are compressed on several threads. Large entries are cut into
// chunks compressed side by side, each primed with the 32 KiB before it and
// ended with a sync flush, so their concatenation is one ordinary deflate
// stream that any unzip tool reads.
//
// A chunk that does not shrink on a trial compression of its start (random
// or already compressed data) is written as stored deflate blocks: deflate
// spends most of its time failing to compress such data.
//
// Entries and archives past the 32-bit limits get ZIP64 fields; below them
// the archive is an ordinary ZIP. Written to a file, only a bounded number
// of chunks is in memory whatever the input: file entries are read chunk by
// chunk and each local header is filled in once its entry is done.
class NotarisationZipWriter {
public:
    struct Settings {
        int level = 6;                     // zlib level for compressible data
        std::size_t chunkSize = 1 << 20;   // bytes of input per task
        unsigned threads = 0;              // 0: one per hardware thread
        bool storeIncompressible = true;
    };

    explicit NotarisationZipWriter(Settings settings,
                                   std::chrono::system_clock::time_point packingTime = std::chrono::system_clock::now());
    NotarisationZipWriter() : NotarisationZipWriter(Settings{}) {}

    // Names must be unique; a repeated name throws std::invalid_argument.
    void add(std::string name, Bytes data);
    // The file is opened now (ZipReadError when it cannot be) and read while
    // encoding; it must not change meanwhile.
    void addFile(std::string name, const std::filesystem::path& file);
    bool contains(const std::string& name) const;
    Bytes encode() const;
    // Writes the archive from the start of `fd` (a regular file); returns its size.
    std::uint64_t encodeTo(int fd) const;
    // Hands the archive over in order, a piece at a time. A provisional
    // piece (a local header) is later overwritten in place, same length,
    // by `patch` once its entry is done. Returns the archive's size.
    struct Sink {
        std::function<void(Bytes data, bool provisional)> append;
        std::function<void(std::uint64_t offset, const Bytes& data)> patch;
    };
    std::uint64_t encodeTo(const Sink& sink) const;

private:
    struct Entry {
        std::string name;
        Bytes data;
        std::shared_ptr<FileDescriptor> file;
        std::uint64_t size = 0;
    };
    // Returns the archive's size.
    std::uint64_t encodeInto(const Sink& out) const;
    Settings settings_;
    std::chrono::system_clock::time_point packingTime_;
    std::vector<Entry> entries_;
    std::unordered_set<std::string> names_;
};

} // namespace tw
