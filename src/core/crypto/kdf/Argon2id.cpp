/*
 * Fills a libargon2 context from the caller's spans and runs Argon2id directly into the returned
 * SecretBytes. Limits on cost, salt and output size are left to the library, whose error text ends
 * up in the exception.
 */
#include "core/crypto/kdf/Argon2id.h"

#include "core/crypto/CryptoError.h"

#include <argon2.h>

#include <limits>
#include <string>

namespace tw {
namespace {

// A plain cast would turn a length of 2^32 + 8 into 8 and silently hash only the start of the
// input.
std::uint32_t length32(std::size_t size, const char* what) {
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw CryptoError(std::string("Argon2id: ") + what + " too long");
    }
    return static_cast<std::uint32_t>(size);
}

// libargon2 takes non-const pointers but only writes through them when
// asked to clear its inputs, which we never ask for.
std::uint8_t* mut(std::span<const std::uint8_t> bytes) {
    return bytes.empty() ? nullptr : const_cast<std::uint8_t*>(bytes.data());
}

} // namespace

SecretBytes argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                     const Argon2idParams& params, std::size_t outputSize, std::span<const std::uint8_t> secret,
                     std::span<const std::uint8_t> associatedData) {
    SecretBytes out(outputSize);
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = length32(outputSize, "output");
    ctx.pwd = mut(password);
    ctx.pwdlen = length32(password.size(), "password");
    ctx.salt = mut(salt);
    ctx.saltlen = length32(salt.size(), "salt");
    ctx.secret = mut(secret);
    ctx.secretlen = length32(secret.size(), "secret");
    ctx.ad = mut(associatedData);
    ctx.adlen = length32(associatedData.size(), "associated data");
    ctx.t_cost = params.passes;
    ctx.m_cost = params.memoryKiB;
    // The lane count is part of what is hashed, so changing it changes the output; the thread
    // count affects only speed.
    ctx.lanes = params.lanes;
    ctx.threads = params.lanes;
    ctx.version = ARGON2_VERSION_13;
    // Null callbacks select libargon2's own allocation.
    ctx.allocate_cbk = nullptr;
    ctx.free_cbk = nullptr;
    // The default flags leave the password and secret buffers unwritten, which the const_cast in
    // `mut` depends on.
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2id_ctx(&ctx);
    if (rc != ARGON2_OK) {
        throw CryptoError(std::string("Argon2id: ") + argon2_error_message(rc));
    }
    return out;
}

} // namespace tw
