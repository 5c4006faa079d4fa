/*
 * Turns a yes/no read of the remote configuration into a live maintenance flag. The stream calls
 * the read once when listening starts and again on each update signal, and the notifier stores the
 * result and announces only real changes. The providers at the end tie both to the configuration
 * service and supply the action that asks it for a fresh configuration.
 */
#include "features/maintenance/MaintenanceMode.h"

#include "core/log/DiagnosticLogger.h"
#include "core/remote_config/RemoteConfigService.h"

namespace tw {

MaintenanceModeStream::MaintenanceModeStream(std::function<bool()> read, std::unique_ptr<UpdateSignals> updates,
                                             QObject* parent)
    : QObject(parent), read_(std::move(read)), updates_(std::move(updates)) {}

bool MaintenanceModeStream::safeRead() const {
    try {
        return read_();
    } catch (const std::exception& e) {
        DiagnosticLogger::log(std::string("[MAINTENANCE] Lecture impossible, pas de maintenance : ") + e.what());
    } catch (...) {
        DiagnosticLogger::log("[MAINTENANCE] Lecture impossible, pas de maintenance : unknown error");
    }
    return false;
}

void MaintenanceModeStream::listen() {
    // A second call would connect the signals twice and emit each value twice.
    if (listening_) {
        return;
    }
    listening_ = true;
    Q_EMIT value(safeRead());
    if (!updates_) {
        Q_EMIT ended();
        return;
    }
    connect(updates_.get(), &UpdateSignals::signalled, this, [this] { Q_EMIT value(safeRead()); });
    connect(updates_.get(), &UpdateSignals::failed, this, [](const QString& error) {
        DiagnosticLogger::log("[MAINTENANCE] Mises à jour Remote Config indisponibles : " + error.toStdString());
    });
    connect(updates_.get(), &UpdateSignals::ended, this, &MaintenanceModeStream::ended);
    // The signals may have ended before the connection above existed, and that end would otherwise
    // go unreported.
    if (updates_->isEnded()) {
        Q_EMIT ended();
    }
}

std::unique_ptr<MaintenanceModeStream> maintenanceModeStream(std::function<bool()> read,
                                                             std::unique_ptr<UpdateSignals> updates) {
    return std::make_unique<MaintenanceModeStream>(std::move(read), std::move(updates));
}

MaintenanceModeNotifier::MaintenanceModeNotifier(std::unique_ptr<MaintenanceModeStream> stream, QObject* parent)
    : QObject(parent), stream_(std::move(stream)) {
    connect(stream_.get(), &MaintenanceModeStream::value, this, [this](bool v) {
        // An empty optional equals neither true nor false, so the first value passes even when it
        // is false: reads of false, false, true announce false, then true.
        if (value_ == v) {
            return;
        }
        value_ = v;
        Q_EMIT changed(v);
    });
    // Must follow the connection, because the first value is emitted inside this call. That first
    // change fires during construction, before an outside listener can connect, so owners read
    // value() for the starting state.
    stream_->listen();
}

const Provider<std::shared_ptr<MaintenanceModeNotifier>> maintenanceModeProvider(
    "maintenanceModeProvider", [](Ref& ref) {
        const std::shared_ptr<RemoteConfigService> service = ref.watch(remoteConfigServiceProvider);
        // The read holds the service weakly so the notifier does not prolong its life; once it is
        // gone, the throw below is logged by safeRead() and counts as no maintenance.
        std::weak_ptr<RemoteConfigService> weak = service;
        auto stream = maintenanceModeStream(
            [weak] {
                auto s = weak.lock();
                if (!s) {
                    throw std::runtime_error("remote configuration service is gone");
                }
                return s->isMaintenanceMode();
            },
            service->configUpdates());
        return std::make_shared<MaintenanceModeNotifier>(std::move(stream));
    });

const Provider<MaintenanceRefreshAction> maintenanceRefreshActionProvider(
    "maintenanceRefreshActionProvider", [](Ref& ref) -> MaintenanceRefreshAction {
        ProviderContainer* container = &ref.container();
        return [container] { return container->read(remoteConfigServiceProvider)->refreshNow(); };
    });

} // namespace tw
