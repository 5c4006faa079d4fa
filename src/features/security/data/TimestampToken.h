#pragma once

#include "core/crypto/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// What an RFC 3161 time-stamp token says it stamped: the message imprint
// (digest algorithm and digest) and the authority's time. The token's
// signature is not checked here.
struct TimestampToken {
    std::string digestAlgorithm; // OpenSSL short name, "SHA256"
    Bytes imprint;
    std::string genTime; // as the token states it, e.g. "20250305090407Z"

    // The token of a DER-encoded CMS SignedData; nothing when the bytes are
    // not a time-stamp token.
    static std::optional<TimestampToken> read(const Bytes& der);
    static std::optional<TimestampToken> readBase64(std::string_view tokenB64);

    // The imprint check of a proof: the token stamps the SHA-256 of exactly
    // the archive whose lower-case hex fileHash is given.
    bool stamps(std::string_view fileHash) const;
};

// True only for a readable token whose imprint is the SHA-256 `fileHash`.
bool timestampTokenStamps(std::string_view tokenB64, std::string_view fileHash);

} // namespace tw
