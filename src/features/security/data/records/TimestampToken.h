#pragma once

#include "core/crypto/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

struct NotarisationModel;

// What an RFC 3161 time-stamp token says it stamped: the message imprint
// (digest algorithm and digest) and the authority's time. The token's
// signature is not checked here.
struct TimestampToken {
    std::string digestAlgorithm; // OpenSSL short name, "SHA256"
    Bytes imprint;
    std::string genTime; // as the token states it, e.g. "20250305090407Z"
    // genTime in seconds since the epoch (UTC); none when it does not parse.
    std::optional<std::int64_t> genTimeSeconds;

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

// The proof's signed form: the compact JSON {fileHash, pqcAlgorithm,
// publicKey, signature, v: 1} that a token may stamp instead of the file.
std::string proofSignedForm(const NotarisationModel& record);

// What a record's time-stamp token is worth, from its real message imprint.
enum class TimestampTokenState {
    absent,           // no token text
    unreadable,       // an empty text or no base64
    notAToken,        // base64 that is no time-stamp token
    otherSubject,     // a token over something else than this proof
    stampsFile,       // a token over the archive (fileHash)
    stampsSignedForm, // a token over the proof's signed form
};
struct TimestampCheck {
    TimestampTokenState state = TimestampTokenState::absent;
    std::optional<std::int64_t> genTimeSeconds; // only for a matching token
    std::optional<std::size_t> tokenSize;       // decoded bytes, when base64

    bool matches() const {
        return state == TimestampTokenState::stampsFile || state == TimestampTokenState::stampsSignedForm;
    }
    // A token is there but says nothing about this proof.
    bool mismatch() const {
        return state == TimestampTokenState::notAToken || state == TimestampTokenState::otherSubject;
    }
};
TimestampCheck checkTimestampToken(const NotarisationModel& record);

// "dd/mm/yyyy hh:mm:ss UTC", fixed and not translated.
std::string utcDateTimeText(std::int64_t secondsSinceEpoch);

// The qualified time-stamp rule shared by the certificate and the detail: a
// provider label is qualified when it contains one of the comma-separated
// names (blank names ignored; an empty list qualifies nothing).
inline constexpr const char* kDefaultQualifiedTsaNames = "Lleida,eSign";
bool isQualifiedTsaLabel(std::string_view label, std::string_view qualifiedNames);

} // namespace tw
