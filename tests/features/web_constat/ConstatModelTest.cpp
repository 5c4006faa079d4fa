/*
 * Pins down the stored form of a constat record and the rules around it: time text, JSON key
 * order, strict reading, draft lifetime and the change from draft to anchored. The record tests
 * start from one sample, alter it in memory or as JSON, and compare what comes back after writing
 * and reading. The last test covers the capture settings, which fall back to public services when
 * the environment text gives no usable value.
 */
#include "features/web_constat/data/records/WebConstatModel.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::chrono;

// A draft with none of the optional fields set. The time has non-zero microseconds, the offset is
// negative and the texts hold accented letters, so a loss in any of these shows up in the round
// trip.
WebConstatModel sampleRecord() {
    WebConstatModel r;
    r.id = r.fileHash = std::string(64, 'a');
    r.title = "Page d'accueil — été";
    r.timestamp = ConstatTime(microseconds(1741356309123456));
    r.status = WebConstatStatus::draft;
    r.auditReport = {"203.0.113.7", -1500, true, "linux Debian 12 6.1.0", "2025-03-07T14:05:09.123Z"};
    r.captures = {{"https://example.org/", "/docs/a.png", "<html>é</html>", "93.184.216.34", "2025-03-07T14:05:10.000Z"}};
    r.signature = "ab";
    r.publicKey = "cd";
    return r;
}

// Works on ordered_json, which keeps the order of insertion; the plain json type would sort the
// keys and hide a wrong order.
std::vector<std::string> keysOf(const nlohmann::ordered_json& json) {
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    return keys;
}

TEST(ConstatModel, TimesKeepMicrosecondsAndWriteThemOnlyWhenPresent) {
    // The fraction has three digits when the time falls on a whole millisecond, even zero, and six
    // otherwise: 123000 microseconds give .123 and 123456 give .123456.
    EXPECT_EQ(formatConstatTime(ConstatTime(microseconds(1741356309123000))), "2025-03-07T14:05:09.123Z");
    EXPECT_EQ(formatConstatTime(ConstatTime(microseconds(1741356309123456))), "2025-03-07T14:05:09.123456Z");
    EXPECT_EQ(formatConstatTime(ConstatTime(microseconds(0))), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(parseConstatTime("2025-03-07T14:05:09.123456Z").time_since_epoch().count(), 1741356309123456);
    // The zone offset is subtracted, so 16:05 at +02:00 is 14:05 UTC. Seconds may be left out and
    // count as zero, but the list below shows that a date alone, month 13, a dot without digits or
    // an unknown zone letter is refused.
    EXPECT_EQ(parseConstatTime("2025-03-07T16:05:09.123+02:00"), parseConstatTime("2025-03-07T14:05:09.123Z"));
    EXPECT_EQ(parseConstatTime("2025-03-07T14:05Z"), parseConstatTime("2025-03-07T14:05:00.000Z"));
    for (const char* bad : {"", "2025-03-07", "2025-13-07T14:05:09Z", "2025-03-07T14:05:09.Z", "yesterday",
                            "2025-03-07T14:05:09.123Q"}) {
        EXPECT_THROW(parseConstatTime(bad), std::invalid_argument) << bad;
    }
}

TEST(ConstatModel, RecordWithoutOptionalFieldsWritesTenKeysInOrder) {
    const auto json = sampleRecord().toJson();
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"id", "title", "timestamp", "status", "auditReport", "captures",
                                                      "fileHash", "txid", "signature", "publicKey"}));
    // An unset txid is written as null instead of being left out, which keeps the ten keys fixed.
    EXPECT_TRUE(json["txid"].is_null());
    EXPECT_EQ(keysOf(json["auditReport"]),
              (std::vector<std::string>{"ipAddress", "ntpOffsetMs", "proxyDetected", "osInfo", "capturedAt"}));
    EXPECT_TRUE(json["auditReport"]["ntpOffsetMs"].is_number_integer());
    EXPECT_EQ(keysOf(json["captures"][0]),
              (std::vector<std::string>{"url", "screenshotPath", "htmlSource", "dnsResult", "capturedAt"}));
}

TEST(ConstatModel, OptionalFieldsFollowInTheirOrderAndRoundTripExactly) {
    WebConstatModel r = sampleRecord();
    // The fields are set in another order than the one expected below, so the order can only come
    // from toJson().
    r.timestampStatus = "ok";
    r.pqcAlgorithm = "ML-DSA-87";
    r.tsSignatureB64 = "AAAA";
    r.anchorError = "Erreur";
    r.tsaProvider = "TSA";
    r.timestampedAt = "2025-03-07T14:05:11Z";
    const auto json = r.toJson();
    const auto keys = keysOf(json);
    // Skips the ten keys that are written for every record and compares the optional ones after
    // them.
    EXPECT_EQ(std::vector<std::string>(keys.begin() + 10, keys.end()),
              (std::vector<std::string>{"pqcAlgorithm", "anchorError", "tsSignatureB64", "timestampedAt", "tsaProvider",
                                        "timestampStatus"}));
    // Goes through dumped text and a new parse, so escaping and UTF-8 are tested along with the
    // fields. Equality then also shows that unset fields come back unset.
    EXPECT_EQ(WebConstatModel::fromJson(nlohmann::ordered_json::parse(json.dump())), r);
    EXPECT_EQ(WebConstatModel::fromJson(sampleRecord().toJson()), sampleRecord());
}

TEST(ConstatModel, ReaderRefusesWrongTypesAndUnknownStatus) {
    const std::vector<std::pair<const char*, std::function<void(nlohmann::ordered_json&)>>> cases = {
        {"status pending", [](auto& j) { j["status"] = "pending"; }},
        {"status case", [](auto& j) { j["status"] = "Draft"; }},
        {"fractional offset", [](auto& j) { j["auditReport"]["ntpOffsetMs"] = 1.5; }},
        {"proxy as text", [](auto& j) { j["auditReport"]["proxyDetected"] = "true"; }},
        {"captures object", [](auto& j) { j["captures"] = nlohmann::ordered_json::object(); }},
        {"capture not object", [](auto& j) { j["captures"] = nlohmann::ordered_json::array({1}); }},
        {"missing title", [](auto& j) { j.erase("title"); }},
        {"numeric txid", [](auto& j) { j["txid"] = 5; }},
        {"bad timestamp", [](auto& j) { j["timestamp"] = "soon"; }},
        {"numeric tsaProvider", [](auto& j) { j["tsaProvider"] = 1; }},
    };
    for (const auto& [name, change] : cases) {
        // A fresh copy for each case, so that exactly one change is responsible for the refusal.
        auto json = sampleRecord().toJson();
        change(json);
        // Every refusal surfaces as ConstatFormatError, including the bad timestamp, so a caller
        // has one type to catch.
        EXPECT_THROW(WebConstatModel::fromJson(json), ConstatFormatError) << name;
    }
    auto json = sampleRecord().toJson();
    // A missing txid reads the same as null, whereas a missing title or a txid of the wrong type
    // is refused.
    json.erase("txid");
    EXPECT_FALSE(WebConstatModel::fromJson(json).txid);
}

TEST(ConstatModel, DraftLifetimeIsJudgedToTheMicrosecond) {
    WebConstatModel r = sampleRecord();
    // The last instant at which the draft is still valid; one microsecond later it has expired.
    const ConstatTime limit = r.timestamp + hours(48);
    EXPECT_FALSE(r.isDraftExpired(limit));
    EXPECT_TRUE(r.isDraftExpired(limit + microseconds(1)));
    // An hour past the limit the remaining time is 0 and not minus one hour.
    EXPECT_EQ(r.draftTimeRemaining(limit + hours(1)).count(), 0);
    EXPECT_EQ(r.draftTimeRemaining(limit - seconds(5)), seconds(5));
    r.status = WebConstatStatus::anchored;
    // The age no longer counts once the record is anchored.
    EXPECT_FALSE(r.isDraftExpired(limit + hours(1000)));
}

TEST(ConstatModel, CopyWithAnchorsAndKeepsUngivenTimestampFields) {
    WebConstatModel r = sampleRecord();
    r.anchorError = "échec";
    r.tsaProvider = "old";
    r.pqcAlgorithm = "ML-DSA-87";
    // Passing a txid turns the copy into an anchored record and clears the earlier anchor error.
    // Of the timestamp fields just one is given; the others are empty in the argument, which means
    // keep the old value, so tsaProvider stays "old".
    const WebConstatModel a = r.copyWith(std::string(43, 'T'), {.tsSignatureB64 = "BBBB"});
    EXPECT_EQ(a.status, WebConstatStatus::anchored);
    EXPECT_EQ(a.txid, std::string(43, 'T'));
    EXPECT_FALSE(a.anchorError);
    EXPECT_EQ(a.tsSignatureB64, "BBBB");
    EXPECT_EQ(a.tsaProvider, "old");
    EXPECT_EQ(a.pqcAlgorithm, "ML-DSA-87");
    EXPECT_EQ(a.captures, r.captures);
    EXPECT_EQ(a.timestamp, r.timestamp);
}

} // namespace
} // namespace tw

#include "core/config/CaptureSettings.h"

namespace tw {
namespace {

TEST(CaptureSettingsTest, DefaultsAreThePublicServicesAndAMalformedPortIsIgnored) {
    Environment env;
    // Empty text still counts as loaded, so the defaults apply. The environment at the end of the
    // test was not loaded at all, and there the same kind of lookup throws.
    env.loadFromText("");
    EXPECT_EQ(CaptureSettings::ntpHost(env), "pool.ntp.org");
    EXPECT_EQ(CaptureSettings::ntpPort(env), 123);
    EXPECT_EQ(CaptureSettings::ipLookupUrl(env), "https://api.ipify.org?format=json");
    env.loadFromText("NTP_SERVER_HOST=time.example\nNTP_SERVER_PORT=10123\nIP_LOOKUP_URL=https://ip.example/?format=json\n");
    EXPECT_EQ(CaptureSettings::ntpHost(env), "time.example");
    EXPECT_EQ(CaptureSettings::ntpPort(env), 10123);
    EXPECT_EQ(CaptureSettings::ipLookupUrl(env), "https://ip.example/?format=json");
    // A port must be a whole number from 1 to 65535: 0 and 65536 lie just outside, and "12ab" is
    // not cut down to 12. The result is the default 123 and not the 10123 loaded before.
    for (const char* bad : {"0", "65536", "12ab", "-1", ""}) {
        env.loadFromText(std::string("NTP_SERVER_PORT=") + bad + "\n");
        EXPECT_EQ(CaptureSettings::ntpPort(env), 123) << bad;
    }
    Environment unloaded;
    EXPECT_THROW(CaptureSettings::ntpHost(unloaded), EnvironmentNotInitialized);
}

} // namespace
} // namespace tw
