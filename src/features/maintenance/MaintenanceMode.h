#pragma once

#include "core/remote_config/UpdateSignals.h"
#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tw {

// Booleans read by `read`: one at once when listened to, then one per update
// signal. A failing read counts as false; errors of the signals are logged
// and skipped; the stream ends with the signals.
class MaintenanceModeStream : public QObject {
    Q_OBJECT
public:
    MaintenanceModeStream(std::function<bool()> read, std::unique_ptr<UpdateSignals> updates, QObject* parent = nullptr);
    // Emits the first value now and follows the update signals from here on.
    void listen();

Q_SIGNALS:
    void value(bool maintenance);
    void ended();

private:
    bool safeRead() const;
    std::function<bool()> read_;
    std::unique_ptr<UpdateSignals> updates_;
    bool listening_ = false;
};

std::unique_ptr<MaintenanceModeStream> maintenanceModeStream(std::function<bool()> read,
                                                             std::unique_ptr<UpdateSignals> updates);

// The live maintenance flag as the gate watches it: nothing until the first
// value, then only values that differ from the one before.
class MaintenanceModeNotifier : public QObject {
    Q_OBJECT
public:
    explicit MaintenanceModeNotifier(std::unique_ptr<MaintenanceModeStream> stream, QObject* parent = nullptr);
    std::optional<bool> value() const { return value_; }
    // What the gate uses while nothing has arrived yet: no maintenance.
    bool isMaintenance() const { return value_.value_or(false); }

Q_SIGNALS:
    void changed(bool maintenance);

private:
    std::unique_ptr<MaintenanceModeStream> stream_;
    std::optional<bool> value_;
};

extern const Provider<std::shared_ptr<MaintenanceModeNotifier>> maintenanceModeProvider;

// Runs RemoteConfigService::refreshNow on the service of the container at the time of the call.
using MaintenanceRefreshAction = std::function<QFuture<void>()>;
extern const Provider<MaintenanceRefreshAction> maintenanceRefreshActionProvider;

} // namespace tw
