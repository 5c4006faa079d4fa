/*
 * Builds the start-up steps for remote configuration, App Check and local notifications behind
 * small interfaces, so the caller depends on a single virtual call for each. The factories at the
 * end hand out either a working step or one that logs a line and throws ServiceUnavailableError.
 * The working remote configuration step carries most of the logic: it installs a process-wide
 * instance with its defaults first, and only then decides whether it can fetch.
 */
#include "main/StartupServices.h"

#include "core/async/Background.h"

#include "core/firebase/remote_config/FirebaseRemoteConfig.h"
#include "core/log/Console.h"
#include "core/net/AppCheckHelper.h"
#include "core/net/CurlHttpClient.h"
#include "core/notifications/NotificationService.h"
#include "core/platform/Facilities.h"
#include "core/remote_config/RemoteConfigService.h"

#include <QEventLoop>
#include <QFutureWatcher>

namespace tw {
namespace {

class UnavailableRemoteConfig : public RemoteConfigBootstrap {
public:
    void configureAndActivate() override {
        consoleLine("[REMOTE CONFIG] Remote configuration is not available in this build; defaults apply.");
        // Throwing, rather than returning after the log line, lets the caller tell a skipped
        // service from a working one.
        throw ServiceUnavailableError("remote configuration is not available in this build");
    }
};

class DefaultAppCheck : public AppCheckBootstrap {
public:
    void activateSafe() override { net::AppCheckHelper::activateSafe(); }
};

class UnavailableNotifications : public NotificationBootstrap {
public:
    void init() override {
        consoleLine("[NOTIFICATION] Local notifications are not available in this build.");
        throw ServiceUnavailableError("local notifications are not available in this build");
    }
};

// Both facility pointers are borrowed and used only when configureAndActivate runs, so they must
// live until then. Either may be null.
class FirebaseRemoteConfigBootstrap : public RemoteConfigBootstrap {
public:
    FirebaseRemoteConfigBootstrap(platform::Facility* facility, platform::StandardDirectoriesFacility* directories,
                                  std::shared_ptr<Clock> clock, std::shared_ptr<net::HttpClient> http)
        : facility_(facility), directories_(directories), clock_(std::move(clock)), http_(std::move(http)) {}

    void configureAndActivate() override {
        FirebaseRemoteConfig::Options options;
        options.clock = clock_;
        options.endpoint = &FirebaseRemoteConfig::endpointFromEnvironment;
        // The null test comes first, so isAvailable is called only on a facility that exists.
        const bool usable = facility_ != nullptr && facility_->isAvailable();
        if (usable) {
            // An injected client wins. A libcurl client is made only when a fetch can follow, so
            // an unusable facility leaves the option unset.
            options.http = http_ ? http_ : std::make_shared<net::CurlHttpClient>();
        }
        if (directories_ != nullptr) {
            try {
                // Failing to find the directory must not stop the step: the path stays unset and
                // the set-up continues.
                options.stateFile = directories_->supportDirectory() / FirebaseRemoteConfig::kStateFileName;
            } catch (const std::exception& e) {
                // Values then live for this run only.
                consoleLine(std::string("[REMOTE CONFIG] Dossier de support indisponible : ") + e.what());
            }
        }
        auto config = std::make_shared<FirebaseRemoteConfig>(std::move(options));
        // Installing the instance and its defaults before the availability test means that code
        // reading the default instance finds the defaults even when this method throws below.
        RemoteConfig::setDefaultInstance(config);
        config->setDefaults(RemoteConfigService::defaults());
        config->setSettings(RemoteConfigService::productionSettings());
        if (!usable) {
            // Two failures share one exception type: a null facility gets a fixed text, an
            // existing one gives its own reason.
            throw ServiceUnavailableError(facility_ == nullptr ? "remote configuration is not registered"
                                                                 : facility_->unavailableReason());
        }
        // Events are still handled during this wait, so other code on this thread can run before
        // the method returns.
        awaitWithEvents(RemoteConfigService::configureAndActivate(*config)); // rethrows the fetch's failure
    }

private:
    platform::Facility* facility_;
    platform::StandardDirectoriesFacility* directories_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<net::HttpClient> http_;
};

class PlatformNotifications : public NotificationBootstrap {
public:
    // The facility is not owned and is passed on as it is, null included, when init runs.
    explicit PlatformNotifications(platform::LocalNotificationsFacility* facility) : facility_(facility) {}
    void init() override { NotificationService::init(facility_); }

private:
    platform::LocalNotificationsFacility* facility_;
};

} // namespace

// Nothing is fetched or installed here; the work waits for configureAndActivate.
std::unique_ptr<RemoteConfigBootstrap> makeRemoteConfigBootstrap(platform::Facility* facility,
                                                                 platform::StandardDirectoriesFacility* directories,
                                                                 std::shared_ptr<Clock> clock,
                                                                 std::shared_ptr<net::HttpClient> http) {
    return std::make_unique<FirebaseRemoteConfigBootstrap>(facility, directories, std::move(clock), std::move(http));
}

std::unique_ptr<NotificationBootstrap> makeNotificationBootstrap(platform::LocalNotificationsFacility* facility) {
    return std::make_unique<PlatformNotifications>(facility);
}

std::unique_ptr<RemoteConfigBootstrap> makeUnavailableRemoteConfig() {
    return std::make_unique<UnavailableRemoteConfig>();
}
std::unique_ptr<AppCheckBootstrap> makeDefaultAppCheck() { return std::make_unique<DefaultAppCheck>(); }
std::unique_ptr<NotificationBootstrap> makeUnavailableNotifications() {
    return std::make_unique<UnavailableNotifications>();
}

} // namespace tw
