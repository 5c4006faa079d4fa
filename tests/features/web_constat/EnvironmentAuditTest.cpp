#include "ConstatTestSupport.h"

#include "features/web_constat/data/audit/SntpClient.h"
#include "support/StandinSuite.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace tw {
namespace {

using namespace std::chrono;
using test::await;

// The options hold lambdas that capture this fixture, so a service must not outlive it. They read
// env, ipForm, ntpPort and nowMs at call time, whereas the gsettings path is copied when options()
// runs and has to be set before service().
class EnvironmentAuditTest : public test::StandinSuite {
protected:
    test::ConstatBench bench;
    std::map<std::string, std::string> env;
    // This path does not exist, so a test that installs no script never asks the desktop settings
    // of the machine.
    std::string gsettings = "/nonexistent/gsettings";
    std::string ipForm = "object";
    // In UTC this is 2025-06-15T15:06:40.123Z, the time expected in the audit report; the raw
    // number appears in the screenshot names.
    std::int64_t nowMs = 1750000000123;

    void SetUp() override {
        StandinSuite::SetUp();
        standin_->control("PUT", "/__standin/ntp", nlohmann::json::object());
        ntpPort = standin_->control("GET", "/__standin/ntp")["port"].get<int>();
    }

    WebConstatService::Options options() {
        WebConstatService::Options o;
        o.ntpHost = [] { return std::string("127.0.0.1"); };
        o.ntpPort = [this] { return static_cast<std::uint16_t>(ntpPort); };
        o.ipLookupUrl = [this] { return standin_->baseUrl() + "/ip-echo?format=json&form=" + ipForm; };
        // A name absent from env gives nullopt, while one set to "" gives an empty string, so the
        // two cases stay distinct for the service.
        o.environmentVariable = [this](const char* name) -> std::optional<std::string> {
            const auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        o.gsettingsProgram = gsettings;
        // Short enough that the three-second script in the proxy test is given up long before it
        // prints.
        o.gsettingsTimeout = milliseconds(700);
        o.now = [this] { return ConstatTime(milliseconds(nowMs)); };
        return o;
    }
    std::unique_ptr<WebConstatService> service() { return bench.service(standin_->baseUrl(), options()); }
    void ntp(const nlohmann::json& settings) { standin_->control("PUT", "/__standin/ntp", settings); }

    // A stand-in for gsettings: prints `output` and exits with `code`, after `sleep` seconds.
    std::string fakeGsettings(const std::string& output, int code = 0, int sleep = 0) {
        // A new name for each script keeps a slow one that may still be running from being
        // overwritten.
        const auto path = bench.dir / ("gsettings" + std::to_string(++fakes));
        // Any arguments other than the expected three end the script with code 9, so a wrong call
        // reads as a failure and not as an answer. The temporary stream closes at the end of the
        // statement, which completes the file before it is run.
        std::ofstream(path) << "#!/bin/sh\n"
                            << (sleep ? "sleep " + std::to_string(sleep) + "\n" : "")
                            << "[ \"$1 $2 $3\" = \"get org.gnome.system.proxy mode\" ] || exit 9\n"
                            << "printf '%s\\n' \"" << output << "\"\nexit " << code << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }

    int ntpPort = 0;
    int fakes = 0;
};

TEST(SntpOffset, UsesTheFourStampsAndTruncatesTowardZero) {
    // The offset is ((t2 - t1) + (t3 - t4)) / 2. With only t3 set to -3,001.8 ms that is -1,500.9
    // ms, and dropping the fraction gives -1500 where rounding down would give -1501.
    EXPECT_EQ(sntp::offsetMs(0ns, 0ns, nanoseconds(-3001800000), 0ns), -1500); // -1,500.9 ms
    EXPECT_EQ(sntp::offsetMs(0ns, 0ns, nanoseconds(3001800000), 0ns), 1500);
    // 40 ms there and back, server exactly on time: no offset.
    EXPECT_EQ(sntp::offsetMs(0ns, 20ms, 21ms, 41ms), 0);
    const nanoseconds t = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    // An NTP fraction counts in steps of about 0.23 ns, so the round trip may differ by one
    // nanosecond but not by two.
    EXPECT_LT(std::abs((sntp::fromNtp(sntp::toNtp(t)) - t).count()), 2);
}

TEST_F(EnvironmentAuditTest, OnTimeClockReadsAFewMillisecondsAndAShiftedOneItsShift) {
    auto s = service();
    const auto onTime = await(s->_getNtpOffset());
    ASSERT_TRUE(onTime);
    EXPECT_LE(std::abs(*onTime), 50); // loopback delays only, never the dropped fraction
    ntp({{"shiftMs", -90000}}); // the local clock 90 s ahead
    const auto ahead = await(s->_getNtpOffset());
    ASSERT_TRUE(ahead);
    // The offset is server time minus local time, hence negative when the local clock is ahead.
    EXPECT_NEAR(static_cast<double>(*ahead), -90000.0, 50.0);
}

TEST_F(EnvironmentAuditTest, ShortAnswerIsIgnoredAndTheAuditFailsAfterThreeSeconds) {
    ntp({{"forgery", "short"}, {"answer", false}});
    auto s = service();
    const auto start = steady_clock::now();
    try {
        await(s->performEnvironmentAudit());
        FAIL() << "no failure";
    } catch (const NtpSyncException& e) {
        EXPECT_EQ(e.message(), "aucune réponse NTP exploitable");
        EXPECT_EQ(std::string(e.what()), "NtpSyncException: aucune réponse NTP exploitable");
    }
    const auto took = steady_clock::now() - start;
    // The lower bound shows that the short datagram did not end the wait early; the 100 ms below
    // three seconds is tolerance.
    EXPECT_GE(took, milliseconds(2900));
    EXPECT_LT(took, milliseconds(5000));
}

TEST_F(EnvironmentAuditTest, ForgedAnswersAreIgnoredAndTheTrueOneCounts) {
    auto s = service();
    for (const char* forgery : {"otherPort", "wrongMode", "wrongOriginate", "leap3", "zeroTransmit", "stratum0"}) {
        // The true answer is held back 300 ms. A client that accepted the forged one would report
        // about 3,600,000 ms, far outside the limit of 50.
        ntp({{"forgery", forgery}, {"delayMs", 300}});
        const auto offset = await(s->_getNtpOffset());
        ASSERT_TRUE(offset) << forgery;
        EXPECT_LE(std::abs(*offset), 50) << forgery; // a forgery tells one hour ahead
    }
}

TEST_F(EnvironmentAuditTest, IgnoredDatagramsNeverExtendTheWaitAndLateAnswersDoNotCount) {
    auto s = service();
    // With a bad datagram every 200 ms, a timeout restarted at each arrival would never run out.
    ntp({{"forgery", "wrongOriginate"}, {"forgeryEveryMs", 200}, {"answer", false}});
    auto start = steady_clock::now();
    EXPECT_FALSE(await(s->_getNtpOffset()));
    EXPECT_LT(steady_clock::now() - start, milliseconds(4500));
    // This answer comes half a second after the three-second wait has ended, so it must count as
    // none.
    ntp({{"delayMs", 3500}});
    start = steady_clock::now();
    EXPECT_THROW(requireNtpOffsetSync([&] { return s->ntpOffsetSync(); }), NtpSyncException);
    EXPECT_LT(steady_clock::now() - start, milliseconds(4500));
}

TEST_F(EnvironmentAuditTest, RequireNtpOffsetTurnsFailuresAndNothingIntoNtpSyncException) {
    EXPECT_EQ(requireNtpOffsetSync([] { return std::optional<std::int64_t>(-4); }), -4);
    try {
        // The text of an ordinary exception is kept as the message of the NtpSyncException that
        // replaces it.
        requireNtpOffsetSync([]() -> std::optional<std::int64_t> { throw std::runtime_error("socket closed"); });
        FAIL();
    } catch (const NtpSyncException& e) {
        EXPECT_EQ(e.message(), "socket closed");
    }
    EXPECT_THROW(await(requireNtpOffset(runInBackground([] { return std::optional<std::int64_t>(); }))),
                 NtpSyncException);
}

TEST_F(EnvironmentAuditTest, AddressServiceAnswerForms) {
    // An object yields its address, while an array comes back as its JSON text. Plain text, a
    // value that is not a string and an error all become "indisponible".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"object", "127.0.0.1"},       {"array", "[\"127.0.0.1\"]"}, {"text", "indisponible"},
        {"nonstring", "indisponible"}, {"error", "indisponible"},
    };
    for (const auto& [form, expected] : cases) {
        ipForm = form;
        // The temporary service lives until the end of this statement, so it outlasts the call
        // being awaited.
        EXPECT_EQ(await(service()->_getPublicIp()), expected) << form;
    }
}

TEST_F(EnvironmentAuditTest, ProxyFromEnvironmentOrDesktopSetting) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        // A function and not a path, so that each script is written only when its case runs.
        std::function<std::string()> program;
        bool expected;
    };
    // The two variable rows name a program that does not exist, so the variable alone must decide.
    // An empty variable counts as unset and leaves the answer to the desktop setting.
    const std::vector<Case> cases = {
        {"lower-case variable", {{"https_proxy", "http://proxy:3128"}}, [] { return std::string("/none"); }, true},
        {"upper-case variable", {{"ALL_PROXY", "socks5://p:1080"}}, [] { return std::string("/none"); }, true},
        {"empty variable", {{"http_proxy", ""}}, [this] { return fakeGsettings("'none'"); }, false},
        {"manual", {}, [this] { return fakeGsettings("'manual'"); }, true},
        {"auto", {}, [this] { return fakeGsettings("'auto'"); }, true},
        {"none", {}, [this] { return fakeGsettings("'none'"); }, false},
        {"no schema", {}, [this] { return fakeGsettings("No such schema", 1); }, false},
        {"no gsettings", {}, [] { return std::string("/nonexistent/gsettings"); }, false},
        {"too slow", {}, [this] { return fakeGsettings("'manual'", 0, 3); }, false},
    };
    for (const auto& c : cases) {
        env = c.env;
        // Set before service() below, which copies the path.
        gsettings = c.program();
        const auto start = steady_clock::now();
        EXPECT_EQ(await(service()->_detectProxy()), c.expected) << c.name;
        EXPECT_LT(steady_clock::now() - start, milliseconds(2500)) << c.name;
    }
}

TEST_F(EnvironmentAuditTest, DnsWithoutHostLooksNothingUp) {
    auto s = service();
    EXPECT_EQ(await(s->lookupDns("about:blank")), "N/A");
    EXPECT_EQ(await(s->lookupDns("not an address")), "N/A");
    const std::string local = await(s->lookupDns("http://localhost:8080/page"));
    // Depending on the machine, localhost resolves to the IPv4 or the IPv6 loopback address, so
    // either passes.
    EXPECT_TRUE(local.find("127.0.0.1") != std::string::npos || local.find("::1") != std::string::npos) << local;
    // The .invalid domain is reserved and never resolves, which makes this a failed lookup and not
    // a missing host.
    EXPECT_EQ(await(s->lookupDns("https://no-such-host.invalid/")), "N/A");
}

TEST_F(EnvironmentAuditTest, AuditReportsEveryCheck) {
    gsettings = fakeGsettings("'manual'");
    ntp({{"shiftMs", 1500}});
    const ConstatAuditReport report = await(service()->performEnvironmentAudit());
    EXPECT_EQ(report.ipAddress, "127.0.0.1");
    EXPECT_NEAR(static_cast<double>(report.ntpOffsetMs), 1500.0, 50.0);
    EXPECT_TRUE(report.proxyDetected);
    EXPECT_EQ(report.osInfo, "linux Test 1.0");
    EXPECT_EQ(report.capturedAt, "2025-06-15T15:06:40.123Z");
}

TEST_F(EnvironmentAuditTest, ScreenshotsAreOwnerOnlyExclusiveAndSafelyNamed) {
    auto s = service();
    const Bytes png{0x89, 'P', 'N', 'G'};
    const std::string first = await(s->saveScreenshot(png, "example_org"));
    // The fixed clock gives both files the same time and name, so the second must take the suffix
    // _2 and leave the first untouched.
    const std::string second = await(s->saveScreenshot(png, "example_org"));
    const std::string odd = await(s->saveScreenshot(png, "../.hidden/évil host"));
    const auto folder = bench.docs / "web_constat_screenshots";
    EXPECT_EQ(std::filesystem::path(first), folder / "web_constat_screenshot_1750000000123_example_org.png");
    EXPECT_EQ(std::filesystem::path(second), folder / "web_constat_screenshot_1750000000123_example_org_2.png");
    EXPECT_EQ(std::filesystem::path(odd).parent_path(), folder);
    // Each byte outside the allowed set becomes one underscore: "../." gives four after the
    // separator, and "/é" gives three because é is two bytes in UTF-8.
    EXPECT_EQ(std::filesystem::path(odd).filename(), "web_constat_screenshot_1750000000123_____hidden___vil_host.png");
    EXPECT_EQ(test::readFile(first), png);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace tw
