#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tw::sntp {

// Network time as RFC 4330 asks of a client: the request carries its send
// time in its transmit field; only an answer from the queried address and
// port, in server mode, of stratum 1 to 15, not in alarm (leap indicator 3),
// with a transmit time and echoing our send time as its originate time
// counts. Anything else is ignored, and the one deadline (`wait` from the
// send) is never extended by it. The request goes to the host's first IPv4
// address.
struct Query {
    std::string host;
    std::uint16_t port = 123;
    std::chrono::milliseconds wait{3000};
};

// Network time minus local time in whole milliseconds (truncated toward
// zero), or nothing when no usable answer came. Failures are console lines.
// Blocks; runs on a worker.
std::optional<std::int64_t> queryOffsetMs(const Query& query);

// ((t2 - t1) + (t3 - t4)) / 2 in whole milliseconds, truncated toward zero:
// t1 our send, t2 the server's receipt, t3 its answer, t4 our receipt.
std::int64_t offsetMs(std::chrono::nanoseconds t1, std::chrono::nanoseconds t2, std::chrono::nanoseconds t3,
                      std::chrono::nanoseconds t4);

// NTP time-stamps (seconds since 1900 and a 32-bit fraction) from and to
// nanoseconds since the Unix epoch; stamps with the top bit clear are read
// in the era after 2036.
std::uint64_t toNtp(std::chrono::nanoseconds sinceUnixEpoch);
std::chrono::nanoseconds fromNtp(std::uint64_t stamp);

} // namespace tw::sntp
