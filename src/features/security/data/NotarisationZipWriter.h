#pragma once

#include "core/crypto/Bytes.h"

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tw {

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
// Entry sizes and offsets must stay below 4 GiB (no ZIP64); larger input is
// refused with ZipError.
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
    bool contains(const std::string& name) const;
    Bytes encode() const;

private:
    struct Entry {
        std::string name;
        Bytes data;
    };
    Settings settings_;
    std::chrono::system_clock::time_point packingTime_;
    std::vector<Entry> entries_;
};

} // namespace tw
