#pragma once

#include "core/firebase/remote_config/RemoteConfig.h"
#include "core/remote_config/UpdateSignals.h"
#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace tw {

// Typed reads of the operators' switches, a forced refresh and one stream of
// "the configuration may have changed" signals (live updates and refreshes).
class RemoteConfigService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kMaintenanceMode = "maintenance_mode";
    static constexpr const char* kMinBuildNumber = "min_build_number";
    // The update link's key for the running platform.
#if defined(Q_OS_MACOS)
    static constexpr const char* kPlatformUpdateUrl = "update_url_macos";
#else
    static constexpr const char* kPlatformUpdateUrl = "update_url_linux";
#endif

    // The defaults installed at start-up.
    static RemoteConfig::Values defaults();
    // 10 s fetch time-out, 4 h minimum fetch interval.
    static RemoteConfigSettings productionSettings();
    // 10 s fetch time-out, no minimum interval: the fetch bypasses the cache.
    static RemoteConfigSettings refreshSettings();

    // Start-up's part: defaults, production settings, then fetch and activate.
    static QFuture<bool> configureAndActivate(RemoteConfig& config);

    explicit RemoteConfigService(std::shared_ptr<RemoteConfig> config, QObject* parent = nullptr);

    bool isMaintenanceMode() const;
    std::int64_t minBuildNumber() const;
    QString updateUrlFor() const;

    // Fetches and activates at once, restores the production settings and
    // signals the manual channel, also when the fetch failed (the failure
    // then reaches the caller).
    QFuture<void> refreshNow();

    // A new stream on every call: live updates (each activated before its
    // signal) merged with the manual channel.
    std::unique_ptr<UpdateSignals> configUpdates();

    RemoteConfig& config() const { return *config_; }

Q_SIGNALS:
    // The manual update channel.
    void manualUpdate();

private:
    std::shared_ptr<RemoteConfig> config_;
};

// Live updates of a RemoteConfig as signals: each update is logged, activated
// and then signalled; a failing activation arrives as an error.
class RealtimeConfigSignals final : public UpdateSignals {
    Q_OBJECT
public:
    explicit RealtimeConfigSignals(std::shared_ptr<RemoteConfig> config);
    ~RealtimeConfigSignals() override;

private:
    std::shared_ptr<RemoteConfig> config_;
};

// One service per container, over the default application's RemoteConfig.
extern const Provider<std::shared_ptr<RemoteConfigService>> remoteConfigServiceProvider;

} // namespace tw
