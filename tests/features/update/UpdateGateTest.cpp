/*
 * Checks the decision to block an outdated build, from the bare comparison up to the screen that
 * offers the download. The provider and screen tests build a ProviderContainer whose overrides
 * stand in for the remote configuration and, where needed, the installed build number, then look
 * at the result and at the logged lines. The logger and the installed build source are static
 * state shared by the whole process, so the tests that depend on them reset them first.
 */
#include "core/firebase/remote_config/FirebaseRemoteConfig.h"
#include "core/log/DiagnosticLogger.h"
#include "core/remote_config/RemoteConfigService.h"
#include "core/state/ProviderContainer.h"
#include "features/update/ForceUpdateScreen.h"
#include "features/update/UpdateGate.h"

#include "core/remote_config/RemoteConfigTestSupport.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPromise>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tw {
namespace {

using test::logged;

// A service whose active values are the defaults plus `values`; no server.
std::shared_ptr<RemoteConfigService> serviceWith(const RemoteConfig::Values& values) {
    auto config = std::make_shared<FirebaseRemoteConfig>(FirebaseRemoteConfig::Options{});
    RemoteConfig::Values all = RemoteConfigService::defaults();
    // Assigned over the defaults, so a key in `values` replaces its default while the remaining
    // defaults stay in place.
    for (const auto& [k, v] : values) all[k] = v;
    config->setDefaults(all);
    return std::make_shared<RemoteConfigService>(config);
}

// Returns a future that is already finished, so awaiting it needs no other thread. The finish()
// call matters: a QPromise destroyed while unfinished cancels its future.
QFuture<QString> installed(const QString& build) {
    QPromise<QString> p;
    p.start();
    p.addResult(build);
    p.finish();
    return p.future();
}

TEST(UpdateGate, BuildNumberAgainstMinimum) {
    struct Row {
        const char* installed;
        std::int64_t minimum;
        bool required;
    };
    // Blanks around the number are ignored, so " 57 " is 57 and below 58. Text that is not one
    // whole number, such as "1.0.0", "57a" or "", must not block the user, and neither must twenty
    // nines, which exceed a 64-bit integer. "-1" is a valid number below 58 and does require the
    // update.
    const Row rows[] = {
        {"57", 58, true},    {"58", 58, false},   {"59", 58, false},  {"1", 0, false},     {"1", -5, false},
        {" 57 ", 58, true},  {"\t57\n", 58, true}, {"1.0.0", 58, false}, {"", 58, false},   {"abc", 58, false},
        {"57a", 58, false},  {"-1", 58, true},    {"0", 1, true},     {"99999999999999999999", 58, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("installed '") + row.installed + "', minimum " + std::to_string(row.minimum));
        EXPECT_EQ(isUpdateRequired(QString::fromUtf8(row.installed), row.minimum), row.required);
    }
}

TEST(UpdateGate, ProviderComparesOnceLogsAsReportedAndNeverFails) {
    struct Row {
        const char* what;
        std::optional<QString> installedBuild; // nothing: the version information fails
        const char* minimum;
        bool required;
        const char* line;
    };
    // The log shows the installed build as received, blanks included, although the comparison
    // trims it. A minimum of "soon" counts as 0, and 57 is not below 0, so nothing is required.
    const Row rows[] = {
        {"too old", QStringLiteral("57"), "58", true, "[UPDATE_GATE] Build installé=57, minimum exigé=58 → mise à jour requise"},
        {"dotted version", QStringLiteral("1.0.0"), "58", false, "[UPDATE_GATE] Build installé=1.0.0, minimum exigé=58 → OK"},
        {"blanks kept in the log", QStringLiteral(" 57 "), "58", true, "[UPDATE_GATE] Build installé= 57 , minimum exigé=58"},
        {"minimum not a number", QStringLiteral("57"), "soon", false, "minimum exigé=0 → OK"},
        {"version information fails", std::nullopt, "58", false,
         "[UPDATE_GATE] Vérification impossible, démarrage non bloqué : no package info"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared for each row, otherwise a line logged by an earlier row could satisfy the check
        // below.
        DiagnosticLogger::resetForTesting();
        std::vector<ProviderOverride> overrides;
        overrides.push_back(overrideWithValue(remoteConfigServiceProvider, serviceWith({{"min_build_number", row.minimum}})));
        if (row.installedBuild) {
            overrides.push_back(overrideWithValue(installedBuildNumberProvider, installed(*row.installedBuild)));
        } else {
            // The error travels inside the future instead of being thrown by the override. The
            // provider has to turn it into `false` and append its text to the log line, so that a
            // failed lookup does not stop the start.
            overrides.push_back(overrideWith(installedBuildNumberProvider, [](Ref&) -> QFuture<QString> {
                QPromise<QString> p;
                p.start();
                p.setException(std::make_exception_ptr(std::runtime_error("no package info")));
                p.finish();
                return p.future();
            }));
        }
        ProviderContainer container(std::move(overrides));
        EXPECT_EQ(test::await(container.read(updateRequiredProvider)), row.required);
        EXPECT_TRUE(logged(row.line));
    }
}

TEST(UpdateGate, InstalledBuildNumberComesFromTheInstalledSource) {
    // An empty source makes the provider fail with a runtime_error once its future is awaited.
    setInstalledBuildNumberSource({});
    {
        ProviderContainer container;
        EXPECT_THROW(test::await(container.read(installedBuildNumberProvider)), std::runtime_error);
    }
    setInstalledBuildNumberSource([] { return QStringLiteral("57"); });
    // A second container, so the value cannot come from the read that failed in the first one.
    ProviderContainer container;
    EXPECT_EQ(test::await(container.read(installedBuildNumberProvider)), QStringLiteral("57"));
    // The source outlives this test, so it is emptied again for whatever runs next in the process.
    setInstalledBuildNumberSource({});
}

TEST(ForceUpdateScreen, ButtonOnlyWithALinkAndOpensItTrimmed) {
    DiagnosticLogger::resetForTesting();
    {
        // The defaults alone yield no link, so the screen builds the label in place of the button.
        ProviderContainer container({overrideWithValue(remoteConfigServiceProvider, serviceWith({}))});
        ForceUpdateScreen screen(container, [](const QUrl&) { return true; });
        EXPECT_EQ(screen.findChild<QPushButton*>(QStringLiteral("updateButton")), nullptr);
        ASSERT_NE(screen.findChild<QLabel*>(QStringLiteral("noLink")), nullptr);
        EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("noLink"))->text(), QStringLiteral("update.force.no_link"));
    }
    ProviderContainer container({overrideWithValue(
        remoteConfigServiceProvider,
        serviceWith({{RemoteConfigService::kPlatformUpdateUrl, "  https://downloads.example.org/tarnwick  "}}))});
    QList<QUrl> opened;
    bool accept = true;
    // `accept` is captured by reference, which lets the test make the same screen's opener fail
    // later on.
    ForceUpdateScreen screen(container, [&](const QUrl& url) {
        opened << url;
        return accept;
    });
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("noLink")), nullptr);
    auto* button = screen.findChild<QPushButton*>(QStringLiteral("updateButton"));
    ASSERT_NE(button, nullptr);
    button->click();
    // Stops the test here if nothing was opened, because front() on an empty list is undefined.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://downloads.example.org/tarnwick")));
    EXPECT_FALSE(logged("Impossible d'ouvrir"));

    // When the opener returns false the link counts as not opened and the screen logs it; the
    // click still reaches the opener, which brings the count to 2.
    accept = false;
    button->click();
    EXPECT_TRUE(logged("[UPDATE_GATE] Impossible d'ouvrir le lien de mise à jour."));

    // The bracket of the IPv6 host is not closed, so QUrl finds the address invalid. The count
    // stays at the 2 from the clicks, which shows the opener was not called.
    screen.openUpdateLink(QStringLiteral("http://[::1"));
    EXPECT_EQ(opened.size(), 2) << "an unparsable link does nothing";
}

} // namespace
} // namespace tw
