/*
 * Reads configuration values through a shared RemoteConfig and merges two event sources into one
 * stream of change signals. configureAndActivate installs defaults and settings before the first
 * fetch. refreshNow swaps in settings with a zero fetch interval, fetches, then puts the
 * production ones back and emits manualUpdate. configUpdates joins that signal with RemoteConfig's
 * own updateAvailable events, which RealtimeConfigSignals activates before passing them on.
 */
#include "core/remote_config/RemoteConfigService.h"

#include "core/async/Continuation.h"
#include "core/log/DiagnosticLogger.h"

#include <QPromise>

namespace tw {
namespace {

std::string failureText(const std::exception& e) { return e.what(); }

} // namespace

const Provider<std::shared_ptr<RemoteConfigService>> remoteConfigServiceProvider(
    "remoteConfigServiceProvider",
    [](Ref&) { return std::make_shared<RemoteConfigService>(RemoteConfig::defaultInstance()); });

RemoteConfig::Values RemoteConfigService::defaults() {
    RemoteConfig::Values values = {
        {"maintenance_mode", "false"}, {"stripe_live_mode", "false"}, {"min_app_version", "1.0.0"},
        {"min_build_number", "0"},     {"update_url_ios", ""},        {"update_url_android", ""},
        {"update_url_macos", ""},      {"update_url_windows", ""},
    };
    // Outside macOS this adds update_url_linux, which the list above lacks; on macOS the key is
    // already listed.
    values.emplace(kPlatformUpdateUrl, "");
    return values;
}

RemoteConfigSettings RemoteConfigService::productionSettings() {
    return {std::chrono::seconds(10), std::chrono::seconds(14400)};
}

RemoteConfigSettings RemoteConfigService::refreshSettings() { return {std::chrono::seconds(10), std::chrono::seconds(0)}; }

QFuture<bool> RemoteConfigService::configureAndActivate(RemoteConfig& config) {
    config.setDefaults(defaults());
    config.setSettings(productionSettings());
    return config.fetchAndActivate();
}

RemoteConfigService::RemoteConfigService(std::shared_ptr<RemoteConfig> config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

bool RemoteConfigService::isMaintenanceMode() const { return config_->getBool(kMaintenanceMode); }

std::int64_t RemoteConfigService::minBuildNumber() const { return config_->getInt(kMinBuildNumber); }

QString RemoteConfigService::updateUrlFor() const {
    return QString::fromStdString(config_->getString(kPlatformUpdateUrl));
}

QFuture<void> RemoteConfigService::refreshNow() {
    // QPromise is move-only, so it is shared to let finish be copied into the continuation below.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();

    // Runs whatever happened: settings back to production, one signal.
    auto finish = [this, promise](std::exception_ptr error) {
        // Restoring comes before the signal, so listeners run with the production interval back in
        // force. A failure here is reported only if the fetch had none.
        try {
            config_->setSettings(productionSettings());
        } catch (...) {
            if (!error) {
                error = std::current_exception();
            }
        }
        Q_EMIT manualUpdate();
        if (error) {
            promise->setException(error);
        }
        promise->finish();
    };

    QFuture<bool> fetched;
    try {
        config_->setSettings(refreshSettings());
        fetched = config_->fetchAndActivate();
    } catch (...) {
        // A throw before any future exists takes the same path, so the caller gets a failed future
        // instead of an exception.
        finish(std::current_exception());
        return result;
    }
    tw::then(this, fetched, [finish](QFuture<bool> done) {
        try {
            // result() rethrows a failed fetch, which the catch below hands to finish; a false
            // result still counts as success.
            const bool activated = done.result();
            DiagnosticLogger::log(std::string("[REMOTE CONFIG] Rafraîchissement forcé : ") +
                                  (activated ? "true" : "false"));
            finish(nullptr);
        } catch (...) {
            finish(std::current_exception());
        }
    });
    return result;
}

// The manual input ends when this service is destroyed, but the realtime input never ends itself,
// so the merged stream stays open.
std::unique_ptr<UpdateSignals> RemoteConfigService::configUpdates() {
    std::vector<std::unique_ptr<UpdateSignals>> inputs;
    inputs.push_back(std::make_unique<RealtimeConfigSignals>(config_));
    inputs.push_back(std::make_unique<ChannelSignals>(this, &RemoteConfigService::manualUpdate));
    return mergeUpdates(std::move(inputs));
}

RealtimeConfigSignals::RealtimeConfigSignals(std::shared_ptr<RemoteConfig> config) : config_(std::move(config)) {
    connect(config_.get(), &RemoteConfig::updateAvailable, this, [this](const QStringList& keys) {
        DiagnosticLogger::log("[REMOTE CONFIG] Mise à jour temps réel reçue : " +
                              keys.join(QStringLiteral(", ")).toStdString());
        // The signal goes out even when activate() returns false; an exception turns the update
        // into an error.
        try {
            const bool activated = config_->activate();
            DiagnosticLogger::log(std::string("[REMOTE CONFIG] Activation : ") + (activated ? "true" : "false"));
            emitSignal();
        } catch (const std::exception& e) {
            emitError(QString::fromStdString(failureText(e)));
        }
    });
    // Registered after connecting, so an update arriving at once already finds its handler.
    config_->addUpdateListener();
}

RealtimeConfigSignals::~RealtimeConfigSignals() { config_->removeUpdateListener(); }

} // namespace tw
