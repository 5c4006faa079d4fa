#pragma once

#include <memory>
#include <stdexcept>

namespace tw {

class Clock;
namespace net {
class HttpClient;
}
namespace platform {
class Facility;
class LocalNotificationsFacility;
class StandardDirectoriesFacility;
} // namespace platform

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

// Remote configuration over the hosted service's REST endpoint, its values
// kept in the support directory. Installs the process's instance, sets the
// defaults and the production fetch settings, then fetches and activates,
// waiting (events keep flowing) at most the 10 s fetch time-out measured on
// `clock`. Fails, defaults in place, when `facility` is missing or unavailable.
// Null clock or client: the system clock, the libcurl client.
std::unique_ptr<RemoteConfigBootstrap> makeRemoteConfigBootstrap(platform::Facility* facility,
                                                                 platform::StandardDirectoriesFacility* directories,
                                                                 std::shared_ptr<Clock> clock = {},
                                                                 std::shared_ptr<net::HttpClient> http = {});
// NotificationService::init over the platform's notification facility.
std::unique_ptr<NotificationBootstrap> makeNotificationBootstrap(platform::LocalNotificationsFacility* facility);
std::unique_ptr<AppCheckBootstrap> makeDefaultAppCheck();
std::unique_ptr<NotificationBootstrap> makeUnavailableNotifications();

} // namespace tw
