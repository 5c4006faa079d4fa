#include "core/crypto/pqc/Shake.h"

#include "core/crypto/Bytes.h"
#include "core/crypto/CryptoError.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace tw::pqc {

namespace {

// Fetched once: implicit fetching on every digest initialisation is slow in OpenSSL 3.
const EVP_MD* digest(ShakeStream::Kind kind) {
    static EVP_MD* const shake128 = EVP_MD_fetch(nullptr, "SHAKE128", nullptr);
    static EVP_MD* const shake256 = EVP_MD_fetch(nullptr, "SHAKE256", nullptr);
    const EVP_MD* md = kind == ShakeStream::Kind::Shake128 ? shake128 : shake256;
    if (md == nullptr) {
        throw CryptoError("SHAKE unavailable");
    }
    return md;
}

EVP_MD_CTX* absorb(ShakeStream::Kind kind, std::initializer_list<std::span<const std::uint8_t>> input) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, digest(kind), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        throw CryptoError("SHAKE initialisation failed");
    }
    for (const auto& part : input) {
        if (!part.empty() && EVP_DigestUpdate(ctx, part.data(), part.size()) != 1) {
            EVP_MD_CTX_free(ctx);
            throw CryptoError("SHAKE update failed");
        }
    }
    return ctx;
}

} // namespace

ShakeStream::ShakeStream(Kind kind, std::initializer_list<std::span<const std::uint8_t>> input,
                         std::size_t initialBytes)
    : ctx_(absorb(kind, input)) {
    try {
        fill(std::max<std::size_t>(initialBytes, 1));
    } catch (...) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
        throw;
    }
}

ShakeStream::~ShakeStream() {
    secureWipe(buffer_.data(), buffer_.size());
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void ShakeStream::fill(std::size_t size) {
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    std::vector<std::uint8_t> out(size);
    const bool ok = copy != nullptr && EVP_MD_CTX_copy_ex(copy, static_cast<EVP_MD_CTX*>(ctx_)) == 1 &&
                    EVP_DigestFinalXOF(copy, out.data(), out.size()) == 1;
    EVP_MD_CTX_free(copy);
    if (!ok) {
        throw CryptoError("SHAKE output failed");
    }
    secureWipe(buffer_.data(), buffer_.size());
    buffer_ = std::move(out);
}

void ShakeStream::grow() { fill(buffer_.size() * 2); }

void ShakeStream::read(std::uint8_t* out, std::size_t size) {
    while (available() < size) {
        grow();
    }
    std::memcpy(out, buffer_.data() + pos_, size);
    pos_ += size;
}

void shake(ShakeStream::Kind kind, std::initializer_list<std::span<const std::uint8_t>> input, std::uint8_t* out,
           std::size_t outSize) {
    EVP_MD_CTX* ctx = absorb(kind, input);
    const bool ok = EVP_DigestFinalXOF(ctx, out, outSize) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        throw CryptoError("SHAKE output failed");
    }
}

} // namespace tw::pqc
