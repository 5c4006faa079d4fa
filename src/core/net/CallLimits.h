#pragma once

#include "core/net/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace tw::net {

// The limits a kind of call puts on its peer: how large a reply it takes and
// how long it waits. docs/ARCHITECTURE.md has them as a table.
struct CallLimits {
    std::uint64_t maxReplyBytes = kDefaultMaxReplyBytes;
    std::optional<std::chrono::milliseconds> timeout;        // the whole request
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> replyTimeout;   // after the request was sent
    std::optional<HttpMinimumRate> minimumRate;               // for streaming transfers
};

namespace limits {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;

// Small JSON answers: tokens, accounts, billing, configuration, nonce.
inline constexpr std::uint64_t kJsonReply = 1 * kMiB;
inline constexpr std::uint64_t kRemoteConfigReply = 4 * kMiB;
// A time-stamp status carries a time-stamp token.
inline constexpr std::uint64_t kTimestampStatusReply = 4 * kMiB;
// An anchoring reply may carry the time-stamp certificate (a PDF in base64).
inline constexpr std::uint64_t kAnchoringReply = 16 * kMiB;
// A database document holds up to 1 MiB (a proof document may carry a
// certificate backup of 900,000 characters); a listing page asks for
// kFirestorePageSize of them, so a page stays well below this.
inline constexpr int kFirestorePageSize = 10;
inline constexpr std::uint64_t kFirestoreReply = 24 * kMiB;
// An archive reply: the archive in base64 and the JSON around it.
inline constexpr std::uint64_t kArchiveReplyHead = 64 * kKiB;
// A record without a known size (fileSize 0: absent in older records).
inline constexpr std::uint64_t kUnknownSizeArchiveReply = 1024 * kMiB;

inline constexpr std::chrono::milliseconds kConnect{30000};
inline constexpr std::chrono::milliseconds kBackendJson{30000};
inline constexpr std::chrono::milliseconds kFirestore{60000};
inline constexpr std::chrono::milliseconds kAppCheck{30000};
// A streamed transfer fails below 1 KiB/s over a minute, so a slow but
// working link still carries a large archive.
inline constexpr HttpMinimumRate kStreamingRate{60 * kKiB, std::chrono::milliseconds(60000)};
// The backend anchors while the client waits: generous, since a time-out
// here leaves the outcome unknown.
inline constexpr std::chrono::milliseconds kAnchoringReplyWait{180000};

// The largest reply for an archive of `fileSize` bytes (0: not known).
constexpr std::uint64_t archiveReplyLimit(std::int64_t fileSize) {
    if (fileSize <= 0) return kUnknownSizeArchiveReply;
    return (static_cast<std::uint64_t>(fileSize) + 2) / 3 * 4 + kArchiveReplyHead;
}

// A streamed download: no whole-request time, a minimum rate instead.
inline CallLimits archiveDownload(std::int64_t fileSize) {
    CallLimits l;
    l.maxReplyBytes = archiveReplyLimit(fileSize);
    l.connectTimeout = kConnect;
    l.minimumRate = kStreamingRate;
    return l;
}

} // namespace limits

inline void applyLimits(HttpRequest& request, const CallLimits& l) {
    request.maxReplyBytes = l.maxReplyBytes;
    request.timeout = l.timeout;
    request.connectTimeout = l.connectTimeout;
    request.replyTimeout = l.replyTimeout;
    request.minimumRate = l.minimumRate;
}

} // namespace tw::net
