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

// One context per thread, reused: a signature runs a few hundred XOFs, and allocating a
// context for each costs more than the hashing of the short inputs.
struct ThreadContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~ThreadContext() { EVP_MD_CTX_free(ctx); }
};

} // namespace

void shake(ShakeStream::Kind kind, std::initializer_list<std::span<const std::uint8_t>> input, std::uint8_t* out,
           std::size_t outSize) {
    thread_local ThreadContext holder;
    EVP_MD_CTX* ctx = holder.ctx;
    const EVP_MD* md = digest(kind);
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
    for (const auto& part : input) {
        ok = ok && (part.empty() || EVP_DigestUpdate(ctx, part.data(), part.size()) == 1);
    }
    ok = ok && EVP_DigestFinalXOF(ctx, out, outSize) == 1;
    // Re-initialising clears the sponge, which may hold secret state until the next use.
    if (ctx != nullptr) {
        EVP_DigestInit_ex(ctx, md, nullptr);
    }
    if (!ok) {
        throw CryptoError("SHAKE failed");
    }
}

ShakeStream::ShakeStream(Kind kind, std::initializer_list<std::span<const std::uint8_t>> input,
                         std::size_t initialBytes)
    : kind_(kind) {
    for (const auto& part : input) {
        input_.insert(input_.end(), part.begin(), part.end());
    }
    try {
        fill(std::max<std::size_t>(initialBytes, 1));
    } catch (...) {
        secureWipe(input_.data(), input_.size());
        throw;
    }
}

ShakeStream::~ShakeStream() {
    secureWipe(input_.data(), input_.size());
    secureWipe(buffer_.data(), buffer_.size());
}

void ShakeStream::fill(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    shake(kind_, {input_}, out.data(), out.size());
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

} // namespace tw::pqc
