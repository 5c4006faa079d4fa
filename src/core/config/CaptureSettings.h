#pragma once

#include "core/config/Environment.h"

#include <cstdint>
#include <string>

namespace tw {

// The peers of the web capture's environment audit, read anew on each call
// from the deployment's `.env`. Reads fail with EnvironmentNotInitialized
// before the environment is loaded.
class CaptureSettings {
public:
    static constexpr const char* kIpLookupUrl = "IP_LOOKUP_URL";
    static constexpr const char* kNtpHost = "NTP_SERVER_HOST";
    static constexpr const char* kNtpPort = "NTP_SERVER_PORT";

    static constexpr const char* kDefaultIpLookupUrl = "https://api.ipify.org?format=json";
    static constexpr const char* kDefaultNtpHost = "pool.ntp.org";
    static constexpr std::uint16_t kDefaultNtpPort = 123;

    // IP_LOOKUP_URL when set and not empty, else the public echo service.
    static std::string ipLookupUrl(const Environment& env = Environment::instance());
    // NTP_SERVER_HOST when set and not empty, else the public pool.
    static std::string ntpHost(const Environment& env = Environment::instance());
    // NTP_SERVER_PORT when it is a number from 1 to 65535, else 123.
    static std::uint16_t ntpPort(const Environment& env = Environment::instance());
};

} // namespace tw
