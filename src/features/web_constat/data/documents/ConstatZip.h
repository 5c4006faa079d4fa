#pragma once

#include "core/crypto/Bytes.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw {

// The capture would not fit a ZIP without ZIP64: an entry or the archive
// past 4 GiB, or more than 65,535 entries. Nothing is written.
class ConstatZipLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The capture archive's own writer: stored entries, no time-stamps, no
// extra fields, no data descriptors, little-endian throughout.
namespace constat_zip {

using Entry = std::pair<std::string, Bytes>; // ASCII name, content

// The ZIP CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, final complement).
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);
inline std::uint32_t crc32(const Bytes& data) { return crc32(data.data(), data.size()); }

// The whole archive, entries in the given order. Throws ConstatZipLimitError.
Bytes buildRawZip(const std::vector<Entry>& entries);

// "constat.json" first, then the screenshot entries as given.
Bytes buildConstatZip(Bytes constatJson, std::vector<Entry> screenshots);

} // namespace constat_zip
} // namespace tw
