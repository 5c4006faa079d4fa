#pragma once

#include "core/notifications/LocalNotificationsFacility.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <optional>

namespace tw {

// Local notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Unavailable without a
// session bus. Calls are asynchronous: the UI thread never waits for the
// service; a notification sent while the one it replaces is still on its way
// waits for that one's id, so only the latest of an id stays shown.
class FreedesktopNotifications final : public QObject, public platform::LocalNotificationsFacility {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    explicit FreedesktopNotifications(QDBusConnection connection = QDBusConnection::sessionBus(),
                                      QString appName = QStringLiteral("Tarnwick"));

    bool isAvailable() const override;
    std::string unavailableReason() const override;
    void initialize() override;
    void show(int id, const QString& title, const QString& body) override;

    // The service's id of the notification last shown under `id`.
    std::optional<uint> serverId(int id) const;

private:
    struct Pending {
        QString title;
        QString body;
    };
    void send(int id, const QString& title, const QString& body);

    QDBusConnection connection_;
    QString appName_;
    QHash<int, uint> serverIds_;
    QHash<int, bool> inFlight_;
    QHash<int, Pending> queued_;
};

} // namespace tw
