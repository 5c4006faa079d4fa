/*
 * Sends notifications to the desktop service over D-Bus without waiting for the replies. show
 * sends at once or, while a call for the same id is unanswered, parks the text in queued_; the
 * reply handler in send stores the service's own id, clears the in-flight mark and sends what was
 * parked. The stored id goes into the next call, which is how the old notification gets replaced.
 */
#include "core/notifications/dbus/FreedesktopNotifications.h"

#include "core/log/Console.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

namespace tw {

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection connection, QString appName)
    : connection_(std::move(connection)), appName_(std::move(appName)) {}

bool FreedesktopNotifications::isAvailable() const { return connection_.isConnected(); }

std::string FreedesktopNotifications::unavailableReason() const {
    if (connection_.isConnected()) {
        return {};
    }
    const QString detail = connection_.lastError().message();
    return "no D-Bus session bus" + (detail.isEmpty() ? std::string() : ": " + detail.toStdString());
}

void FreedesktopNotifications::initialize() {
    if (!connection_.isConnected()) {
        throw platform::FacilityError(unavailableReason());
    }
    // Both questions are answered by the bus itself, never by the service.
    QDBusConnectionInterface* bus = connection_.interface();
    if (bus == nullptr) {
        throw platform::FacilityError("the D-Bus session bus does not answer");
    }
    const QString service = QString::fromLatin1(kService);
    const QDBusReply<bool> registered = bus->isServiceRegistered(service);
    if (registered.isValid() && registered.value()) {
        return;
    }
    // A service that is not running still counts when the bus can start it, as the first Notify
    // call then launches it.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    if (activatable.isValid() && activatable.value().contains(service)) {
        return;
    }
    throw platform::FacilityError("no desktop notification service on the session bus");
}

// Stays empty until the first successful reply for `id`, even if show was called before.
std::optional<uint> FreedesktopNotifications::serverId(int id) const {
    if (auto it = serverIds_.constFind(id); it != serverIds_.constEnd()) {
        return *it;
    }
    return std::nullopt;
}

void FreedesktopNotifications::show(int id, const QString& title, const QString& body) {
    if (!connection_.isConnected()) {
        throw platform::FacilityError(unavailableReason());
    }
    if (inFlight_.value(id, false)) {
        // With A in flight, showing B and then C leaves only C parked; B is never sent.
        queued_.insert(id, Pending{title, body}); // the latest wins
        return;
    }
    send(id, title, body);
}

void FreedesktopNotifications::send(int id, const QString& title, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    // The order and types follow the Notify signature. An id of 0 asks for a new notification, and
    // the cast keeps the timeout an int32, where -1 leaves the duration to the service.
    call << appName_ << serverIds_.value(id, 0u) << QString() << title << body << QStringList() << QVariantMap()
         << static_cast<qint32>(-1);
    inFlight_.insert(id, true);
    // Parent and connection context are both this object, so its destruction also ends the watcher
    // and the handler.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // After an error the earlier id stays stored, and the next call still names it as the one
        // to replace.
        if (reply.isError()) {
            consoleLine("[NOTIFICATION] Notification refusée par le service : " + reply.error().message().toStdString());
        } else {
            serverIds_.insert(id, reply.value());
        }
        // Must come before the parked text goes out: send sets the mark again, and clearing it
        // afterwards would hide the new call.
        inFlight_.insert(id, false);
        if (queued_.contains(id)) {
            const Pending next = queued_.take(id);
            send(id, next.title, next.body);
        }
    });
}

} // namespace tw
