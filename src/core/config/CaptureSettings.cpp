/*
 * Supplies the IP lookup address and the time server's host and port from the environment,
 * replacing unusable values with built-in defaults instead of reporting them.
 */
#include "core/config/CaptureSettings.h"

#include <charconv>

namespace tw {

std::string CaptureSettings::ipLookupUrl(const Environment& env) {
    const auto value = env.get(kIpLookupUrl);
    return value && !value->empty() ? *value : std::string(kDefaultIpLookupUrl);
}

std::string CaptureSettings::ntpHost(const Environment& env) {
    const auto value = env.get(kNtpHost);
    return value && !value->empty() ? *value : std::string(kDefaultNtpHost);
}

std::uint16_t CaptureSettings::ntpPort(const Environment& env) {
    const auto value = env.get(kNtpPort);
    if (!value) return kDefaultNtpPort;
    // Parsing into the wider unsigned lets 70000 reach the range check; a 16-bit cast would turn
    // it into 4464. The end check rejects trailing text such as "123x", and an empty value fails
    // in from_chars.
    unsigned port = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), port);
    if (error != std::errc() || end != value->data() + value->size() || port == 0 || port > 65535) {
        return kDefaultNtpPort;
    }
    return static_cast<std::uint16_t>(port);
}

} // namespace tw
