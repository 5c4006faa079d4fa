/*
 * Drives LocationService with a scripted provider and checks both its outcome and the calls it
 * made on the way. The service looks at the location switch, then at the permission, asks for
 * permission if it is merely denied, and requests a position last; the first step that fails ends
 * the chain with an error carried by the future. The provider's counters prove that later steps
 * were not reached. The last test pins the JSON text of a LocationData, including how its
 * timestamp is written.
 */
#include "features/file_management/data/LocationService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tw {
namespace {

using test::await;

// Replies from fields that the test sets before the call, with futures that are already finished,
// and counts the calls per method.
class FakeProvider : public PositionProvider {
public:
    bool enabled = true;
    LocationPermission permission = LocationPermission::whileInUse;
    // The reply to the permission prompt, kept apart from `permission` so that a check can say
    // denied and the prompt that follows can still grant access.
    LocationPermission answer = LocationPermission::whileInUse;
    std::exception_ptr positionFailure;
    int permissionChecks = 0, permissionRequests = 0, positionRequests = 0;
    std::chrono::milliseconds lastTimeLimit{0};

    bool isLocationServiceEnabled() override { return enabled; }
    LocationPermission checkPermission() override {
        ++permissionChecks;
        return permission;
    }
    QFuture<LocationPermission> requestPermission() override {
        ++permissionRequests;
        return QtFuture::makeReadyFuture(answer);
    }
    QFuture<LocationData> currentPosition(std::chrono::milliseconds timeLimit) override {
        ++positionRequests;
        lastTimeLimit = timeLimit;
        // The failure travels inside the future instead of being thrown by the call itself.
        if (positionFailure) return QtFuture::makeExceptionalFuture<LocationData>(positionFailure);
        return QtFuture::makeReadyFuture(LocationData{48.85, 2.35, 35.0, 12.5, false});
    }
};

// Turns the outcome into text that can be compared. A future that succeeds gives "(no error)", so
// a missing failure shows up as a readable mismatch.
std::string failureOf(QFuture<LocationData> future) {
    try {
        await(future);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(LocationService, ChecksServiceThenPermissionThenAsksForAPosition) {
    struct Case {
        const char* name;
        bool enabled;
        LocationPermission permission, answer;
        std::string failure;
        int checks, requests, positions;
    };
    using P = LocationPermission;
    // An empty failure marks a case that must yield a position. The last three numbers show how
    // far the chain got: "service off" leaves 0, 0, 0 because the permission is not even checked,
    // while "denied, asked, granted" passes through all three steps and ends on 1, 1, 1.
    const Case cases[] = {
        {"service off", false, P::whileInUse, P::whileInUse, "LOCATION_SERVICES_DISABLED", 0, 0, 0},
        {"denied for good", true, P::deniedForever, P::whileInUse, "LOCATION_PERMISSION_DENIED_FOREVER", 1, 0, 0},
        {"denied, asked, denied", true, P::denied, P::denied, "LOCATION_PERMISSION_DENIED", 1, 1, 0},
        {"denied, asked, denied for good", true, P::denied, P::deniedForever, "LOCATION_PERMISSION_DENIED_FOREVER", 1,
         1, 0},
        {"denied, asked, granted", true, P::denied, P::whileInUse, "", 1, 1, 1},
        {"granted", true, P::always, P::whileInUse, "", 1, 0, 1},
    };
    for (const auto& c : cases) {
        auto provider = std::make_shared<FakeProvider>();
        provider->enabled = c.enabled;
        provider->permission = c.permission;
        provider->answer = c.answer;
        auto future = LocationService::getCurrentLocation(provider);
        if (c.failure.empty()) {
            const LocationData data = await(future);
            EXPECT_DOUBLE_EQ(data.latitude, 48.85) << c.name;
            EXPECT_DOUBLE_EQ(data.accuracy, 12.5) << c.name;
            EXPECT_EQ(provider->lastTimeLimit, std::chrono::milliseconds(8000)) << c.name;
        } else {
            EXPECT_EQ(failureOf(future), c.failure) << c.name;
        }
        // Read after the future has been awaited, so the counters are final.
        EXPECT_EQ(provider->permissionChecks, c.checks) << c.name;
        EXPECT_EQ(provider->permissionRequests, c.requests) << c.name;
        EXPECT_EQ(provider->positionRequests, c.positions) << c.name;
    }
}

TEST(LocationService, PositionFailuresArePassedOnUnchanged) {
    auto provider = std::make_shared<FakeProvider>();
    // The expected type below is the provider's own error type, so wrapping it in another error
    // would fail the test.
    provider->positionFailure = std::make_exception_ptr(LocationTimeoutError("No position within 8000 ms"));
    EXPECT_THROW(await(LocationService::getCurrentLocation(provider)), LocationTimeoutError);
}

// This machine has no working position source: the real facility must say so
// at once rather than wait for a fix that never comes.
TEST(LocationService, WithoutAPositionSourceTheServiceReportsItselfOff) {
    if (LocationService::qtPositionProvider()->isLocationServiceEnabled()) {
        GTEST_SKIP() << "a position source is available here";
    }
    EXPECT_EQ(failureOf(LocationService::getCurrentLocation()), "LOCATION_SERVICES_DISABLED");
}

TEST(LocationData, JsonFormWithTheTimeItIsMade) {
    // The timestamp text carries no zone, so the zone is fixed first; in UTC, 1700000000 seconds
    // is 2023-11-14T22:13:20 on whatever machine runs the test.
    setenv("TZ", "UTC", 1);
    tzset();
    const LocationData data{1.5, -2.25, 10, 3, true};
    const auto at = std::chrono::system_clock::from_time_t(1700000000);
    const auto json = data.toJson(at + std::chrono::milliseconds(7));
    EXPECT_EQ(json.dump(), "{\"latitude\":1.5,\"longitude\":-2.25,\"altitude\":10.0,\"accuracy\":3.0,"
                           "\"isMocked\":true,\"timestamp\":\"2023-11-14T22:13:20.007\"}");
    // 7042 microseconds are 7 ms and 42 µs, written with six digits. When no microseconds remain
    // beyond whole milliseconds, three digits are written, as in ".007" and ".000".
    EXPECT_EQ(data.toJson(at + std::chrono::microseconds(7042))["timestamp"], "2023-11-14T22:13:20.007042");
    EXPECT_EQ(data.toJson(at)["timestamp"], "2023-11-14T22:13:20.000");
    EXPECT_NE(data.toJson(at)["timestamp"], data.toJson(at + std::chrono::microseconds(1))["timestamp"]);
}

} // namespace
} // namespace tw
