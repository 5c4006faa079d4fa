#pragma once

#include "core/crypto/Bytes.h"

#include <array>
#include <filesystem>

namespace tw {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(const std::uint8_t* data, std::size_t size);
inline Sha256Digest sha256(const Bytes& data) { return sha256(data.data(), data.size()); }
inline Sha256Digest sha256(std::string_view data) {
    return sha256(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

// Incremental SHA-256 (OpenSSL EVP) for data that arrives in pieces.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(const std::uint8_t* data, std::size_t size);
    Sha256Digest finish();

private:
    void* ctx_;
};

// Lower-case hexadecimal SHA-256 of a whole file, streamed.
std::string sha256FileHex(const std::filesystem::path& file);

} // namespace tw
