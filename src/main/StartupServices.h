#pragma once

#include <memory>
#include <stdexcept>

namespace tw {

// An optional service that this build does not provide yet.
class ServiceUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The start-up's calls into remote configuration, App Check and local
// notifications. Until those services are built, the defaults below log and
// report them unavailable; start-up goes on without them.
class RemoteConfigBootstrap {
public:
    virtual ~RemoteConfigBootstrap() = default;
    // Sets the defaults and the fetch settings, then fetches and activates.
    // Throws on failure; the defaults stay in use.
    virtual void configureAndActivate() = 0;
};

class AppCheckBootstrap {
public:
    virtual ~AppCheckBootstrap() = default;
    // Never throws in normal use: an unavailable App Check is logged and skipped.
    virtual void activateSafe() = 0;
};

class NotificationBootstrap {
public:
    virtual ~NotificationBootstrap() = default;
    // Throws when notifications cannot be used during this run.
    virtual void init() = 0;
};

std::unique_ptr<RemoteConfigBootstrap> makeUnavailableRemoteConfig();
std::unique_ptr<AppCheckBootstrap> makeDefaultAppCheck();
std::unique_ptr<NotificationBootstrap> makeUnavailableNotifications();

} // namespace tw
