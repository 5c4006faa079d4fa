/*
 * Checks the static NotificationService with a facility that records what it is asked to show and
 * can be told to fail at each stage. A test first sets the source of the application's active
 * state, then calls init with the facility, then the two show methods, and reads the outcome from
 * the recorded list. The service's state outlives a single test, so the fixture resets it on both
 * sides. The tests settle when a notification is shown, which id and text it carries, and which
 * caller hears of a failure.
 */
#include "core/notifications/LocalNotificationsFacility.h"
#include "core/notifications/NotificationService.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Stands in for the platform. The three flags can be changed between calls, so one object serves
// all rows of a table.
class RecordingFacility final : public platform::LocalNotificationsFacility {
public:
    struct Shown {
        int id;
        QString title;
        QString body;
    };
    bool available = true;
    bool failInit = false;
    bool failShow = false;
    std::vector<Shown> shown;

    bool isAvailable() const override { return available; }
    std::string unavailableReason() const override { return available ? "" : "no D-Bus session bus"; }
    void initialize() override {
        if (failInit) throw platform::FacilityError("permission service gone");
    }
    void show(int id, const QString& title, const QString& body) override {
        // Throws before recording, so shown holds only the notifications that succeeded.
        if (failShow) throw platform::FacilityError("service crashed");
        shown.push_back({id, title, body});
    }
};

class NotificationServiceTest : public ::testing::Test {
protected:
    // Reset before the test as well as after it, so that neither an earlier test's facility nor
    // its state source leaks in. TearDown runs before the fixture's members are destroyed, so the
    // service lets go while facility is still alive.
    void SetUp() override { NotificationService::resetForTesting(); }
    void TearDown() override { NotificationService::resetForTesting(); }
    RecordingFacility facility;
};

TEST_F(NotificationServiceTest, WithoutASuccessfulInitNothingIsShownAndNothingFails) {
    struct Row {
        const char* what;
        bool available, failInit, passNull;
        const char* message;
    };
    // The null row leaves available true, so the null pointer alone has to cause its message. The
    // other two rows pass the facility and expect its own text unchanged in the exception.
    const Row rows[] = {
        {"no facility", true, false, true, "no local notification facility"},
        {"no session bus", false, false, false, "no D-Bus session bus"},
        {"initialisation fails", true, true, false, "permission service gone"},
    };
    // Not active is the state in which a document notification would be shown. The empty list
    // below thus comes from the failed init and not from the rule about the active state.
    NotificationService::setActiveStateSource([] { return std::optional<bool>(false); });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        facility.available = row.available;
        facility.failInit = row.failInit;
        try {
            NotificationService::init(row.passNull ? nullptr : &facility);
            // Reached only if init returns. ADD_FAILURE records the failure without throwing, so
            // the handler below does not catch it and the remaining rows still run.
            ADD_FAILURE() << "init should fail";
        } catch (const platform::FacilityError& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
        EXPECT_FALSE(NotificationService::isInitialized());
        // Makes the facility throw if it is reached after all, which showAnchoringDone would pass
        // on to its caller.
        facility.failShow = true;
        EXPECT_NO_THROW(NotificationService::showAnchoringDone(true, QStringLiteral("Contrat")));
        EXPECT_NO_THROW(NotificationService::showDocumentReady(true, QStringLiteral("Contrat")));
        facility.failShow = false;
        EXPECT_TRUE(facility.shown.empty());
    }
}

TEST_F(NotificationServiceTest, AnchoringInAnyStateDocumentOnlyWhenTheApplicationIsNotActive) {
    // Captured by reference, so each row changes what the service is told without setting a new
    // source or calling init again.
    std::optional<bool> active;
    NotificationService::setActiveStateSource([&] { return active; });
    NotificationService::init(&facility);

    struct Row {
        std::optional<bool> active;
        bool anchoringShown;
        bool documentShown;
    };
    // An unknown state counts as active for documents: only a definite false lets them through.
    // Anchoring is shown in all three rows.
    const Row rows[] = {{std::nullopt, true, false}, {true, true, false}, {false, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.active ? (*row.active ? "active" : "not active") : "state unknown");
        active = row.active;
        facility.shown.clear();
        NotificationService::showAnchoringDone(true, QStringLiteral("Contrat"));
        NotificationService::showDocumentReady(false, QStringLiteral("Rapport"));
        // Comparing the ids in order checks presence and sequence at once: 1 is anchoring, 2 is
        // the document. The last row gives {1, 2}, the first two give {1}.
        std::vector<int> ids;
        for (const auto& s : facility.shown) ids.push_back(s.id);
        std::vector<int> expected;
        if (row.anchoringShown) expected.push_back(1);
        if (row.documentShown) expected.push_back(2);
        EXPECT_EQ(ids, expected);
    }
    // The texts: translation keys of the right row (no translations loaded here).
    ASSERT_EQ(facility.shown.size(), 2u);
    // The list still holds the last row's two notifications, which came from a successful
    // anchoring and a failed document. The calls below swap the two outcomes, so both titles of
    // anchoring are covered.
    EXPECT_EQ(facility.shown[0].title, QStringLiteral("ui.notification_service.ancrage_termine"));
    EXPECT_EQ(facility.shown[1].title, QStringLiteral("ui.notification_service.document_echec"));
    facility.shown.clear();
    NotificationService::showAnchoringDone(false, QStringLiteral("Contrat"));
    NotificationService::showDocumentReady(true, QStringLiteral("Rapport"));
    ASSERT_EQ(facility.shown.size(), 2u);
    EXPECT_EQ(facility.shown[0].title, QStringLiteral("ui.notification_service.ancrage_echoue"));
    EXPECT_EQ(facility.shown[1].body, QStringLiteral("ui.notification_service.document_pret_corps"));
}

TEST_F(NotificationServiceTest, AFailingFacilityReachesOnlyTheAnchoringCaller) {
    NotificationService::setActiveStateSource([] { return std::optional<bool>(false); });
    NotificationService::init(&facility);
    facility.failShow = true;
    // The same failing facility gives two results: the anchoring call lets the exception out, and
    // the document call absorbs it. A caller of showAnchoringDone has to be ready to catch.
    EXPECT_THROW(NotificationService::showAnchoringDone(true, QStringLiteral("Contrat")), platform::FacilityError);
    EXPECT_NO_THROW(NotificationService::showDocumentReady(true, QStringLiteral("Rapport")));
}

} // namespace
} // namespace tw
