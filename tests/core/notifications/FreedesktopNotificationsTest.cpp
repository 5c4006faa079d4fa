/*
 * Drives the D-Bus notification facility against a real dbus-daemon started for the test, with a
 * fake server object standing at the other end of the bus. The facility is given one named
 * connection and the fake server another, so a call from show() crosses the daemon before it
 * reaches Notify. Both ends live in the test's own thread, so calls and replies move only while
 * waitUntil lets them. The facility's id and the server's id are different numbers, and the second
 * test follows how one is mapped to the other. The last include pulls in the moc output that a
 * Q_OBJECT class defined in a .cpp needs.
 */
#include "core/notifications/dbus/FreedesktopNotifications.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fstream>

namespace tw {
namespace {

using test::waitUntil;

// A private session bus with no services but those a test registers.
class PrivateBus {
public:
    // Leaves address_ empty when the daemon is not installed, does not start within five seconds
    // or prints nothing in time. A test must check address() before it connects, and skip if it is
    // empty.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        const auto config = dir_ / "bus.conf";
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // daemon started below therefore reads a complete file.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:tmpdir="
                              << dir_.path().string()
                              << "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                                 "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
        process_.start(daemon, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                QStringLiteral("--config-file=") + QString::fromStdString(config.string())});
        if (!process_.waitForStarted(5000)) return;
        // The address can arrive in pieces, so output is gathered until a newline ends it.
        // waitForReadyRead also moves the process's output along without a running event loop.
        QByteArray line;
        waitUntil([&] {
            process_.waitForReadyRead(50);
            line += process_.readAllStandardOutput();
            return line.contains('\n');
        });
        address_ = QString::fromUtf8(line).trimmed();
    }
    // Ends the daemon while its temporary directory still exists: dir_ is declared before process_
    // and so is destroyed after it.
    ~PrivateBus() {
        process_.terminate();
        process_.waitForFinished(3000);
    }
    QString address() const { return address_; }

private:
    test::TempDir dir_;
    QProcess process_;
    QString address_;
};

// The desktop's notification service as the bus sees it.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint replacesId;
        QString summary;
        QString body;
    };
    std::vector<Call> calls;
    // Notify increments before it returns, so the first new notification gets 42 and the second
    // 43.
    uint next = 41;

public Q_SLOTS:
    // Exported as a D-Bus method, so the parameter types and their order form the signature a
    // caller has to match. The unnamed ones are needed for that match although they are not
    // recorded.
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        calls.push_back({replacesId, summary, body});
        // A replacement keeps the id it replaces, and 0 asks for a new one. With replacesId 42 the
        // answer is 42 and next does not move.
        return replacesId != 0 ? replacesId : ++next;
    }
};

TEST(FreedesktopNotifications, WithoutASessionBusTheFacilitySaysWhy) {
    // Nothing listens at this path, so the result is a connection object that is not connected. It
    // still takes up its name until disconnectFromBus.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tw-bus"),
                                                         QStringLiteral("tw-no-bus"));
    FreedesktopNotifications facility(none);
    EXPECT_FALSE(facility.isAvailable());
    EXPECT_NE(facility.unavailableReason().find("no D-Bus session bus"), std::string::npos);
    // Using the facility regardless of isAvailable() gives an exception from both calls, not a
    // silent no-op.
    EXPECT_THROW(facility.initialize(), platform::FacilityError);
    EXPECT_THROW(facility.show(1, QStringLiteral("t"), QStringLiteral("b")), platform::FacilityError);
    QDBusConnection::disconnectFromBus(QStringLiteral("tw-no-bus"));
}

TEST(FreedesktopNotifications, ANewNotificationReplacesTheOneOfTheSameId) {
    PrivateBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tw-client"));
    ASSERT_TRUE(client.isConnected());
    FreedesktopNotifications facility(client);
    EXPECT_TRUE(facility.isAvailable());
    // A connected bus is enough for isAvailable(), while initialize() also needs a service that
    // owns the notification name.
    EXPECT_THROW(facility.initialize(), platform::FacilityError) << "no notification service on this bus yet";

    // Qt keys its connections by name, so a second name gives a second connection to the same
    // daemon, as a separate process would have.
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tw-server"));
    FakeNotificationServer server;
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
    // The object is registered before the name, so whoever sees the name can already call the
    // object.
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_NO_THROW(facility.initialize());

    facility.show(1, QStringLiteral("Ancrage terminé"), QStringLiteral("Contrat"));
    // The server's id comes back in an asynchronous reply. Waiting for it here makes sure that the
    // next show(1) has an id to replace.
    ASSERT_TRUE(waitUntil([&] { return facility.serverId(1).has_value(); }));
    // Two more of id 1 in a row, the first still on its way when the second comes.
    facility.show(1, QStringLiteral("Ancrage échoué"), QStringLiteral("Devis"));
    facility.show(1, QStringLiteral("Ancrage terminé"), QStringLiteral("Facture"));
    facility.show(2, QStringLiteral("Document prêt"), QStringLiteral("Rapport"));
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 4; }));

    // Worked through: the first call gets 42. Devis is sent at once with 42, Facture is held back
    // until Devis is answered, and the Rapport of id 2 goes out in between with 0. Hence Facture
    // is the fourth call although it was the third one asked for.
    const uint first = *facility.serverId(1);
    EXPECT_EQ(server.calls[0].replacesId, 0u);
    EXPECT_EQ(server.calls[1].replacesId, first);
    EXPECT_EQ(server.calls[1].body, QStringLiteral("Devis"));
    EXPECT_EQ(server.calls[2].replacesId, 0u) << "id 2 is a notification of its own";
    EXPECT_EQ(server.calls[3].replacesId, first) << "sent once the previous one's id is known";
    EXPECT_EQ(server.calls[3].body, QStringLiteral("Facture"));
    EXPECT_NE(*facility.serverId(2), first);

    serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tw-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tw-client"));
}

} // namespace
} // namespace tw

#include "FreedesktopNotificationsTest.moc"
