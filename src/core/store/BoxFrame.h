#pragma once

#include "core/crypto/Bytes.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tw::box {

// A frame passed its checksum but holds something this reader cannot decode.
class FrameDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// CRC-32 (zlib polynomial) continued from `seed`, as zlib's crc32 does.
std::uint32_t crc32(std::uint32_t seed, const std::uint8_t* data, std::size_t size);

// The seed every frame checksum starts from: CRC-32 of SHA-256(store key).
std::uint32_t keyChecksum(const Bytes& storeKey);

// Integer keys are never written by us, but frames holding them survive;
// they are indexed under a prefix that no UTF-8 text key can start with.
std::string integerKeyName(std::uint32_t key);

// Encodes one frame; `value` absent gives a deletion frame. The key must be
// valid for a text key (at most 255 bytes).
Bytes encodeFrame(const std::string& key, const std::optional<std::string>& value, const Bytes& storeKey,
                  std::uint32_t keyCrc);

struct ParsedFrame {
    std::string key;
    std::optional<std::string> value; // absent for a deletion frame
    std::uint32_t length = 0;
};

enum class ParseOutcome { Frame, Stop };

// Parses the frame at `offset`. Returns Stop when the bytes there are not a
// complete frame with a good checksum (the crash-recovery cut point); throws
// FrameDecodeError when the checksum holds but the content cannot be decoded.
ParseOutcome parseFrame(const Bytes& file, std::size_t offset, const Bytes& storeKey, std::uint32_t keyCrc,
                        ParsedFrame& out);

} // namespace tw::box
