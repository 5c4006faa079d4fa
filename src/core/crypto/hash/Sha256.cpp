/*
 * Computes SHA-256 through OpenSSL in one call, in pieces, or over a file, which is fed block by
 * block to a Sha256Hasher so that memory use stays constant. A hasher takes any number of updates
 * and then one `finish`, which does not reset it for another message.
 */
#include "core/crypto/hash/Sha256.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/Encoding.h"

#include <openssl/evp.h>

#include <fstream>

namespace tw {

Sha256Hasher::Sha256Hasher() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here; a
        // null one is accepted.
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
        throw CryptoError("SHA-256 unavailable");
    }
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Hasher::update(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size) != 1) {
        throw CryptoError("SHA-256 update failed");
    }
}

Sha256Digest Sha256Hasher::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest.data(), &length) != 1 || length != digest.size()) {
        throw CryptoError("SHA-256 final failed");
    }
    return digest;
}

Sha256Digest sha256(const std::uint8_t* data, std::size_t size) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw CryptoError("SHA-256 failed");
    }
    return digest;
}

std::string sha256FileHex(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw CryptoError("cannot read " + file.string());
    }
    Sha256Hasher hasher;
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read is usually short, and gcount tells how much arrived: 2.5 MiB comes as 1, 1
        // and 0.5 MiB.
        hasher.update(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(in.gcount()));
    }
    // The loop also stops on a read error; without this test the digest of a partial file would be
    // returned.
    if (in.bad()) {
        throw CryptoError("cannot read " + file.string());
    }
    const auto digest = hasher.finish();
    return hexEncode(digest.data(), digest.size());
}

} // namespace tw
