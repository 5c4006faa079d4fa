/*
 * Runs the whole start-up sequence with remote configuration plugged in and checks that its
 * failure never stops the application from starting. The server address reaches start-up through
 * the environment text of the rig, and the bootstrap is put into the dependencies before the run.
 * Afterwards the tests read the recorded steps, the log messages and the process-wide default
 * config. Step "6a" appears between "6" and "7" only when the fetch succeeded.
 */
#include "core/firebase/remote_config/RemoteConfigFacility.h"
#include "core/remote_config/RemoteConfigService.h"

#include "core/remote_config/RemoteConfigTestSupport.h"
#include "main/StartupFixture.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::chrono_literals;

// Cuts out the steps from one name to the other, both included: "5, 6, 6a, 7, 8" with "6" and "7"
// gives "6, 6a, 7". The result is empty if the end comes before the start, and runs to the last
// step if the end is missing.
std::vector<std::string> around(const std::vector<std::string>& steps, const std::string& from, const std::string& to) {
    std::vector<std::string> out;
    bool in = false;
    for (const auto& s : steps) {
        if (s == from) in = true;
        if (in) out.push_back(s);
        if (s == to) break;
    }
    return out;
}

TEST(StartupRemoteConfig, AServerThatNeverAnswersCostsTheTenSecondTimeOutThenDefaults) {
    test::ConfigStandin standin;
    standin.setValues({{"maintenance_mode", "true"}});
    standin.hang(true);
    test::StartupRig rig;
    rig.envText = "FIREBASE_REMOTE_CONFIG_URL=" + standin.process.baseUrl() + "\n";
    auto clock = std::make_shared<ManualClock>();
    platform::RestRemoteConfigFacility facility;

    // Time moves only once the fetch is on the wire and start-up waits for it.
    bool advanced = false;
    // runStartup() does not return while the fetch is pending, so the clock has to be moved from
    // within. The timer fires on this thread and depends on start-up processing events while it
    // waits.
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        if (!advanced && standin.fetches() == 1) {
            advanced = true;
            // Both steps add up to exactly the 10 s limit.
            clock->advance(10s - 1ms);
            clock->advance(1ms);
        }
    });
    pump.start(20);

    auto deps = rig.deps();
    // The bootstrap receives plain pointers to the facility and the directories, so both must live
    // until start-up has finished.
    deps.remoteConfig = makeRemoteConfigBootstrap(&facility, &rig.directories, clock);
    const StartupResult result = runStartup(deps);
    pump.stop();
    standin.hang(false);

    EXPECT_TRUE(advanced);
    EXPECT_EQ(result.outcome, StartupOutcome::Application);
    EXPECT_EQ(around(rig.startupSteps(), "6", "7"), (std::vector<std::string>{"6", "7"})) << "no 6a";
    bool timeoutLogged = false;
    for (const auto& m : rig.messages()) {
        // The prefix shows that the failure was reported as non-blocking, and the duration shows
        // that it was the time-out and not, for instance, a refused connection.
        if (m.rfind("Échec d'initialisation de Remote Config (Non bloquant): ", 0) == 0 &&
            m.find("within 10000 ms") != std::string::npos) {
            timeoutLogged = true;
        }
    }
    EXPECT_TRUE(timeoutLogged);
    const auto config = RemoteConfig::defaultInstance();
    EXPECT_FALSE(config->getBool("maintenance_mode")) << "defaults";
    // A false maintenance flag would also be read from an empty config. The text "0" can only be a
    // default, so it proves that the defaults were installed although the fetch failed.
    EXPECT_EQ(config->value("min_build_number"), std::optional<std::string>("0"));
    EXPECT_EQ(config->settings(), RemoteConfigService::productionSettings());
}

TEST(StartupRemoteConfig, FetchedValuesAreActiveAfterStartUpAndKeptInTheSupportFolder) {
    test::ConfigStandin standin;
    standin.setValues({{"maintenance_mode", "true"}, {"min_build_number", "58"}});
    test::StartupRig rig;
    rig.envText = "FIREBASE_REMOTE_CONFIG_URL=" + standin.process.baseUrl() + "\n";
    platform::RestRemoteConfigFacility facility;
    auto deps = rig.deps();
    deps.remoteConfig = makeRemoteConfigBootstrap(&facility, &rig.directories, std::make_shared<ManualClock>());
    EXPECT_EQ(runStartup(deps).outcome, StartupOutcome::Application);
    EXPECT_EQ(around(rig.startupSteps(), "6", "7"), (std::vector<std::string>{"6", "6a", "7"}));
    // Uses the default instance that start-up has configured, as the application itself would, and
    // not a config made by the test.
    RemoteConfigService service(RemoteConfig::defaultInstance());
    EXPECT_TRUE(service.isMaintenanceMode());
    EXPECT_EQ(service.minBuildNumber(), 58);
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "support" / FirebaseRemoteConfig::kStateFileName));
}

TEST(StartupRemoteConfig, UnavailableFacilityLeavesTheDefaultsAndStartUpGoesOn) {
    test::StartupRig rig;
    // Stands for a build or setup without the service. No server is started, so the value read at
    // the end must be a default.
    platform::UnavailableFacility off("remote configuration is switched off");
    auto deps = rig.deps();
    deps.remoteConfig = makeRemoteConfigBootstrap(&off, &rig.directories, std::make_shared<ManualClock>());
    EXPECT_EQ(runStartup(deps).outcome, StartupOutcome::Application);
    EXPECT_TRUE(rig.logged("Échec d'initialisation de Remote Config (Non bloquant): "));
    EXPECT_EQ(RemoteConfig::defaultInstance()->value("min_app_version"), std::optional<std::string>("1.0.0"));
}

} // namespace
} // namespace tw
