#include "core/firebase/remote_config/FirebaseRemoteConfig.h"
#include "core/log/DiagnosticLogger.h"
#include "core/remote_config/RemoteConfigService.h"
#include "core/remote_config/UpdateSignals.h"

#include "core/remote_config/RemoteConfigTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

using test::logged;

template <typename E, typename T>
void expectFailsWith(QFuture<T> f) {
    ASSERT_TRUE(f.isFinished());
    EXPECT_THROW(test::await(f), E);
}

// Tallies what an update stream emits. The slots capture this, so a Counter must not be copied or
// moved once attached and must stay alive as long as the stream can emit.
struct Counter {
    int signals = 0, errors = 0, ends = 0;
    QStringList errorTexts;
    void attach(UpdateSignals& s) {
        QObject::connect(&s, &UpdateSignals::signalled, [this] { ++signals; });
        QObject::connect(&s, &UpdateSignals::failed, [this](const QString& e) {
            ++errors;
            errorTexts << e;
        });
        QObject::connect(&s, &UpdateSignals::ended, [this] { ++ends; });
    }
};

TEST(RemoteConfigValues, TypedReadsConvertTheParameterText) {
    struct Row {
        std::optional<std::string> text;
        bool asBool;
        std::int64_t asInt;
    };
    // The two conversions differ in strictness. toBool takes "1" or the word true in the upper and
    // lower case forms listed, without trimming, so " true" is false and so is "58". toInt trims
    // blanks and takes one sign, but the whole rest must be a number: " 57 " gives 57 while
    // "12abc", "+-5" and a value too large for 64 bits give 0.
    const Row rows[] = {
        {"true", true, 0},          {"TRUE", true, 0},      {"True", true, 0},     {"1", true, 1},
        {"yes", false, 0},          {"false", false, 0},    {"0", false, 0},       {"", false, 0},
        {std::nullopt, false, 0},   {" true", false, 0},    {"58", false, 58},     {"-3", false, -3},
        {" 57 ", false, 57},        {"+5", false, 5},       {"1.0.0", false, 0},   {"12abc", false, 0},
        {"abc", false, 0},          {"99999999999999999999", false, 0},            {"+-5", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.value_or("<none>"));
        EXPECT_EQ(remote_config_values::toBool(row.text), row.asBool);
        EXPECT_EQ(remote_config_values::toInt(row.text), row.asInt);
    }
}

TEST(RemoteConfigValues, ActiveValuesOverrideDefaultsKeyByKey) {
    test::ConfigStandin standin;
    // One key overrides its default with a usable value, one with text that does not parse, and
    // one has no default at all. The bad minimum still replaces the default "0", since overriding
    // looks at the key and not at whether the text converts.
    standin.setValues({{"maintenance_mode", "TRUE"}, {"min_build_number", "not a number"}, {"extra", "x"}});
    auto config = standin.makeConfig(std::make_shared<ManualClock>());
    // The service is built before the fetch and still sees the fetched values below, as it reads
    // through the config it shares.
    RemoteConfigService service(config);
    ASSERT_TRUE(test::await(RemoteConfigService::configureAndActivate(*config)));

    EXPECT_TRUE(service.isMaintenanceMode());
    EXPECT_EQ(service.minBuildNumber(), 0) << "an unparsable minimum switches the gate off";
    EXPECT_EQ(service.updateUrlFor(), QString()) << "default of the platform's update key";
    EXPECT_EQ(config->getString("min_app_version"), "1.0.0") << "a key the server does not send keeps its default";
    EXPECT_EQ(config->getString("extra"), "x");
    // value() tells an absent key from a false one, which getBool() cannot, because it turns both
    // into false.
    EXPECT_EQ(config->value("never_set"), std::nullopt);
    EXPECT_FALSE(config->getBool("never_set"));
}

TEST(RemoteConfigService, DefaultsAreTheOperatorsKeysAndThisPlatformsUpdateLink) {
    const auto defaults = RemoteConfigService::defaults();
    for (const char* key : {"maintenance_mode", "stripe_live_mode", "min_app_version", "min_build_number", "update_url_ios",
                            "update_url_android", "update_url_macos", "update_url_windows"}) {
        EXPECT_EQ(defaults.count(key), 1u) << key;
    }
    EXPECT_EQ(defaults.count(RemoteConfigService::kPlatformUpdateUrl), 1u);
    EXPECT_EQ(defaults.at("maintenance_mode"), "false");
    EXPECT_EQ(defaults.at("min_build_number"), "0");
    // The first duration is the fetch time-out and the second the minimum interval between
    // fetches: 14400 s is 4 hours.
    EXPECT_EQ(RemoteConfigService::productionSettings(), (RemoteConfigSettings{10s, 14400s}));
}

TEST(FirebaseRemoteConfig, ActivatedValuesAreKeptBetweenRunsAndTheIntervalSparesTheServer) {
    test::TempDir dir;
    const auto stateFile = dir / "support" / FirebaseRemoteConfig::kStateFileName;
    test::ConfigStandin standin;
    standin.setValues({{"maintenance_mode", "1"}, {"min_build_number", "58"}});
    // Clock, state file and server outlive the three blocks below, each of which plays one run of
    // the application. Time therefore adds up across the runs.
    auto clock = std::make_shared<ManualClock>();
    {
        // The block ends this config's life before the next one opens the same state file.
        auto config = standin.makeConfig(clock, stateFile);
        EXPECT_TRUE(test::await(RemoteConfigService::configureAndActivate(*config)));
        EXPECT_EQ(standin.fetches(), 1);

        // Within the 4-hour interval the last values stand and nothing is sent.
        standin.setValues({{"maintenance_mode", "false"}});
        clock->advance(4h - 1s);
        // False means that nothing new was activated. It is not an error, unlike the failed fetch
        // further down, which throws.
        EXPECT_FALSE(test::await(config->fetchAndActivate()));
        EXPECT_EQ(standin.fetches(), 1);
        EXPECT_TRUE(config->getBool("maintenance_mode"));
    }
    {
        // Next run, before any fetch: the values activated earlier.
        FirebaseRemoteConfig::Options offline;
        offline.stateFile = stateFile;
        offline.clock = clock;
        FirebaseRemoteConfig config(offline);
        config.setDefaults(RemoteConfigService::defaults());
        // The refresh settings ignore the interval. Under the production settings the call would
        // still fall within the 4 hours and be answered from the cache, and the missing server
        // would go unnoticed.
        config.setSettings(RemoteConfigService::refreshSettings());
        EXPECT_TRUE(config.getBool("maintenance_mode"));
        EXPECT_EQ(config.getInt("min_build_number"), 58);
        EXPECT_THROW(test::await(config.fetchAndActivate()), RemoteConfigError) << "no server: the fetch fails";
        EXPECT_EQ(config.getInt("min_build_number"), 58) << "a failed fetch changes nothing";
    }
    {
        // The interval is remembered too; once it has passed the server is asked again.
        auto config = standin.makeConfig(clock, stateFile);
        config->setSettings(RemoteConfigService::productionSettings());
        // The clock now stands at exactly 4 h after the first fetch (4 h − 1 s, then 1 s), which
        // is enough to ask again. The failed attempt one second earlier did not restart the
        // interval.
        clock->advance(1s);
        EXPECT_TRUE(test::await(config->fetchAndActivate()));
        EXPECT_EQ(standin.fetches(), 2);
        EXPECT_FALSE(config->getBool("maintenance_mode"));
        // A fetch replaces the whole set of active values instead of merging into it, so the 58
        // kept until now is gone. Defaults are left out in this block on purpose of the check:
        // with them the key would read "0".
        EXPECT_EQ(config->value("min_build_number"), std::nullopt) << "removed on the server, no default installed";
    }
    const auto requests = standin.process.requests();
    // This has to be a fatal check, because front() on an empty list is undefined.
    ASSERT_FALSE(requests.empty());
    const auto& first = requests.front();
    EXPECT_EQ(first.value("method", ""), "POST");
    EXPECT_EQ(first.value("path", ""), "/v1/projects/tarnwick-standin/namespaces/firebase:fetch");
}

TEST(FirebaseRemoteConfig, MalformedRepliesAndStateFailClearlyAndKeepTheActiveValues) {
    test::ConfigStandin standin;
    standin.setValues({{"maintenance_mode", "true"}});
    auto clock = std::make_shared<ManualClock>();
    auto config = standin.makeConfig(clock);
    // With an interval of zero each call below goes to the server. With a longer one the bad
    // replies would never be requested.
    config->setSettings({10s, 0s});
    // A good fetch comes first so that there is something to keep. No defaults are installed, so a
    // true read after a failure can only be the value activated here.
    ASSERT_TRUE(test::await(config->fetchAndActivate()));

    const std::string path = "/v1/projects/tarnwick-standin/namespaces/firebase:fetch";
    struct Row {
        const char* what;
        nlohmann::json rule;
    };
    // The replies fail at different depths: the first is not JSON, the second is valid JSON whose
    // entries are a list where an object is needed, and the third is refused for its status. Each
    // rule is scripted for one use, one per fetch.
    const Row rows[] = {
        {"not JSON", {{"path", path}, {"times", 1}, {"status", 200}, {"body", "oops"}, {"contentType", "text/plain"}}},
        {"entries not an object", {{"path", path}, {"times", 1}, {"status", 200}, {"body", {{"entries", {1, 2}}}}}},
        {"server error", {{"path", path}, {"times", 1}, {"status", 500}, {"body", {{"error", "x"}}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        standin.process.script(row.rule);
        EXPECT_THROW(test::await(config->fetchAndActivate()), RemoteConfigError);
        EXPECT_TRUE(config->getBool("maintenance_mode"));
    }

    // A state file that is not JSON is set aside, not overwritten.
    test::TempDir dir;
    const auto stateFile = dir / FirebaseRemoteConfig::kStateFileName;
    // The file must be in place before the config is made, since this is the state it starts from.
    // The temporary stream is closed at the end of the statement, so the text is on disk by then.
    std::ofstream(stateFile) << "{ not json";
    auto fresh = standin.makeConfig(clock, stateFile);
    // Nothing could be read and no defaults are set, so the value falls back to false, although
    // the server would send true.
    EXPECT_FALSE(fresh->getBool("maintenance_mode"));
    EXPECT_TRUE(std::filesystem::exists(dir / (std::string(FirebaseRemoteConfig::kStateFileName) + ".unreadable")));
}

TEST(FirebaseRemoteConfig, IncompleteOrDemonstrationSettingsNeverReachTheNetwork) {
    // Replies with success and an empty object, so a request that slipped through would show up in
    // the count instead of failing for some network reason.
    struct CountingClient final : net::HttpClient {
        int sends = 0;
        net::HttpResponse send(const net::HttpRequest&) override {
            ++sends;
            return {200, {}, "{}"};
        }
    };
    struct Row {
        const char* what;
        RemoteConfigEndpoint endpoint;
    };
    // Each row has a single flaw. The first is complete but pairs a demonstration project with the
    // hosted address, and the others use a local address with one required field left empty.
    const Row rows[] = {
        {"demonstration project on the hosted service",
         {FirebaseRemoteConfig::kDefaultBaseUrl, "demo-tarnwick", "app", "demo-api-key", "", ""}},
        {"no project", {"http://127.0.0.1:9", "", "app", "key", "", ""}},
        {"no API key", {"http://127.0.0.1:9", "tarnwick", "app", "", "", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto client = std::make_shared<CountingClient>();
        FirebaseRemoteConfig::Options options;
        options.http = client;
        // The endpoint is handed over as a function. The capture copies it, so the config does not
        // depend on the lifetime of the row.
        options.endpoint = [ep = row.endpoint] { return ep; };
        options.clock = std::make_shared<ManualClock>();
        FirebaseRemoteConfig config(options);
        // The cache interval is bypassed so that the refusal can only come from the endpoint
        // check.
        config.setSettings(RemoteConfigService::refreshSettings());
        EXPECT_THROW(test::await(config.fetchAndActivate()), RemoteConfigError);
        EXPECT_EQ(client->sends, 0);
    }
}

TEST(FirebaseRemoteConfig, FetchTimesOutAfterTenSecondsOnTheInjectedClock) {
    test::ConfigStandin standin;
    standin.hang(true);
    auto clock = std::make_shared<ManualClock>();
    auto config = standin.makeConfig(clock);
    config->setDefaults(RemoteConfigService::defaults());
    config->setSettings(RemoteConfigService::productionSettings());

    QFuture<bool> f = config->fetchAndActivate();
    // Time may move only once the request is under way. Advancing earlier could pass the deadline
    // before the time-out has been set.
    ASSERT_TRUE(waitUntil([&] { return standin.fetches() == 1; })) << "the request reached the server";
    clock->advance(10s - 1ms);
    // This waits 200 ms of real time for something that must not happen, while the manual clock
    // stands at 9.999 s.
    EXPECT_FALSE(waitUntil([&] { return f.isFinished(); }, std::chrono::milliseconds(200))) << "still waiting just before the time-out";
    clock->advance(1ms);
    // The advance triggers the time-out, but the future may finish a little later, so it is waited
    // for before its error is read.
    ASSERT_TRUE(test::settled(f));
    EXPECT_THROW(test::await(f), RemoteConfigTimeoutError);
    EXPECT_FALSE(config->getBool("maintenance_mode")) << "defaults after a time-out";
    standin.hang(false);
}

TEST(FirebaseRemoteConfig, GoingAwayCancelsTheRequestOnTheWire) {
    // Passes requests to the real client and notes how they ended, then rethrows so that the
    // caller sees the same error. The flags are atomic because the test polls them while send()
    // may still be running elsewhere.
    struct WatchedClient final : net::HttpClient {
        net::CurlHttpClient inner;
        std::atomic<bool> ended{false};
        std::atomic<bool> cancelled{false};
        net::HttpResponse send(const net::HttpRequest& request) override {
            try {
                auto r = inner.send(request);
                ended = true;
                return r;
            } catch (const net::HttpCancelledError&) {
                // Set before ended: the test waits for ended and then reads this flag at once, so
                // the other order could show it a stale false.
                cancelled = true;
                ended = true;
                throw;
            } catch (...) {
                ended = true;
                throw;
            }
        }
    };
    test::ConfigStandin standin;
    standin.hang(true);
    // The test keeps its own reference, so the flags can still be read after the config is gone.
    auto client = std::make_shared<WatchedClient>();
    FirebaseRemoteConfig::Options options;
    options.http = client;
    const RemoteConfigEndpoint ep = standin.endpoint();
    options.endpoint = [ep] { return ep; };
    options.clock = std::make_shared<ManualClock>();
    auto config = std::make_unique<FirebaseRemoteConfig>(options);
    config->setSettings(RemoteConfigService::productionSettings());
    QFuture<bool> f = config->fetchAndActivate();
    ASSERT_TRUE(waitUntil([&] { return standin.fetches() == 1; }));
    // Destroying the config is the action under test. The manual clock never moves here, so the
    // time-out cannot be what ends the request.
    config.reset();
    EXPECT_TRUE(waitUntil([&] { return client->ended.load(); }, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(client->cancelled);
    standin.hang(false);
}

TEST(RemoteConfigService, RefreshNowSignalsAndRestoresTheSettingsWhetherItFailsOrNot) {
    // Clears lines logged by earlier tests, which could otherwise satisfy the log checks below.
    DiagnosticLogger::resetForTesting();
    test::ConfigStandin standin;
    auto clock = std::make_shared<ManualClock>();
    auto config = standin.makeConfig(clock);
    RemoteConfigService service(config);
    ASSERT_TRUE(test::await(RemoteConfigService::configureAndActivate(*config)));
    auto updates = service.configUpdates();
    Counter counter;
    counter.attach(*updates);

    // Success: bypasses the 4-hour cache, then back to production settings.
    standin.setValues({{"maintenance_mode", "true"}});
    // The clock has not moved since the first fetch, so under the production interval this would
    // return the cached values. The new value proves that the cache was bypassed.
    test::await(service.refreshNow());
    EXPECT_TRUE(service.isMaintenanceMode());
    EXPECT_EQ(config->settings(), RemoteConfigService::productionSettings());
    EXPECT_EQ(counter.signals, 1);
    EXPECT_TRUE(logged("[REMOTE CONFIG] Rafraîchissement forcé : true"));

    // Failure: no answer; the settings during the refresh bypass the cache.
    standin.hang(true);
    QFuture<void> failing = service.refreshNow();
    // Checked while the refresh is still pending, since the settings are put back as soon as it
    // ends, even by an error.
    EXPECT_EQ(config->settings(), RemoteConfigService::refreshSettings());
    // The third fetch counts from the start of the test: one to configure, one for the successful
    // refresh and this one. Waiting for it makes sure that the time-out is running before the
    // clock moves.
    ASSERT_TRUE(waitUntil([&] { return standin.fetches() == 3; }));
    clock->advance(10s);
    ASSERT_TRUE(test::settled(failing));
    EXPECT_THROW(test::await(failing), RemoteConfigTimeoutError);
    EXPECT_EQ(config->settings(), RemoteConfigService::productionSettings());
    EXPECT_EQ(counter.signals, 2) << "a failed refresh signals too";
    EXPECT_TRUE(service.isMaintenanceMode()) << "unchanged values";
    standin.hang(false);
}

TEST(RemoteConfigService, LiveUpdatesArePolledActivatedLoggedAndSignalled) {
    DiagnosticLogger::resetForTesting();
    test::ConfigStandin standin;
    auto clock = std::make_shared<ManualClock>();
    auto config = standin.makeConfig(clock);
    RemoteConfigService service(config);
    ASSERT_TRUE(test::await(RemoteConfigService::configureAndActivate(*config)));
    // Timers are compared with this baseline, so the checks do not depend on what the first fetch
    // leaves pending.
    const int timersBefore = clock->pendingTimers();

    auto updates = service.configUpdates();
    Counter counter;
    counter.attach(*updates);
    EXPECT_EQ(clock->pendingTimers(), timersBefore + 1) << "watching starts with the first listener";

    // Nothing changed on the server: a poll signals nothing.
    clock->advance(2min);
    // Waiting for the second fetch proves that the poll took place. Without it, the missing signal
    // below could simply mean that nobody had asked.
    ASSERT_TRUE(waitUntil([&] { return standin.fetches() == 2; }));
    EXPECT_FALSE(waitUntil([&] { return counter.signals > 0; }, std::chrono::milliseconds(200)));

    standin.patchValues({{"maintenance_mode", "true"}, {"min_build_number", "60"}});
    // Polls are 2 minutes apart, far below the 4-hour interval, so watching must reach the server
    // regardless of that cache.
    clock->advance(2min);
    ASSERT_TRUE(waitUntil([&] { return counter.signals == 1; }));
    EXPECT_TRUE(service.isMaintenanceMode()) << "activated before the signal";
    EXPECT_EQ(service.minBuildNumber(), 60);
    EXPECT_TRUE(logged("[REMOTE CONFIG] Mise à jour temps réel reçue : maintenance_mode, min_build_number"));
    EXPECT_TRUE(logged("[REMOTE CONFIG] Activation : true"));

    // The caller owns the stream, and destroying it is how watching is stopped.
    updates.reset();
    EXPECT_EQ(clock->pendingTimers(), timersBefore) << "cancelling the stream stops the watching";
}

TEST(MergeUpdates, ForwardsEverythingAndEndsWhenEveryInputHasEnded) {
    // The raw pointers are kept only to drive the inputs. Ownership goes to the list and then to
    // the merged stream, so they dangle once merged is reset.
    auto* a = new ManualSignals;
    auto* b = new ManualSignals;
    std::vector<std::unique_ptr<UpdateSignals>> inputs;
    inputs.emplace_back(a);
    inputs.emplace_back(b);
    // Declared before the merged stream, because the slots write to it while the inputs are being
    // destroyed.
    std::vector<std::string> destroyed;
    QObject::connect(a, &QObject::destroyed, [&] { destroyed.push_back("a"); });
    QObject::connect(b, &QObject::destroyed, [&] { destroyed.push_back("b"); });
    auto merged = mergeUpdates(std::move(inputs));
    Counter counter;
    counter.attach(*merged);

    a->send();
    // An error is passed on but does not end the stream: the next signal from the same input still
    // counts. That makes three signals in all, one from the first input and two from the second.
    b->sendError(QStringLiteral("boom"));
    b->send();
    a->close();
    EXPECT_EQ(counter.ends, 0) << "one input still open";
    b->send();
    EXPECT_EQ(counter.signals, 3);
    EXPECT_EQ(counter.errorTexts, QStringList{QStringLiteral("boom")});
    b->close();
    EXPECT_EQ(counter.ends, 1);

    merged.reset();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b"})) << "inputs cancelled in list order";
}

} // namespace
} // namespace tw
