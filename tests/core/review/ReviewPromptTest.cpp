/*
 * Checks when the application asks for a store review after a successful anchoring. The policy
 * decides from the count and the time of the last request. The service reads both from storage,
 * writes the new count, and if the policy agrees writes the time and then makes the request.
 * Storage, request and clock are injected, so the tests run in memory and at a fixed time. Errors
 * in any of these steps must not reach the caller.
 */
#include "core/log/DiagnosticLogger.h"
#include "core/review/ReviewPrompt.h"
#include "core/review/StoreReviewFacility.h"

#include "support/TestSupport.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <map>

namespace tw {
namespace {

using namespace std::chrono_literals;
using TimePoint = ReviewPromptPolicy::TimePoint;
constexpr auto kDay = std::chrono::hours(24);

// Gives a future that is already complete, so awaiting it never has to wait. Without an error it
// succeeds, otherwise awaiting it throws the given one.
QFuture<void> finished(std::exception_ptr error = nullptr) {
    QPromise<void> p;
    p.start();
    if (error) p.setException(error);
    p.finish();
    return p.future();
}

// Storage in a map that the tests can read and preset directly. Writes to the key named in
// failWritesOf fail and leave the stored value as it was.
class MemoryStorage final : public ReviewPromptStorage {
public:
    std::map<std::string, std::string> values;
    std::string failWritesOf;
    std::optional<std::string> read(const std::string& key) override {
        // Looks the key up without the index operator, which would insert an empty value and make
        // an absent key seem present.
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    QFuture<void> write(const std::string& key, const std::string& value) override {
        if (key == failWritesOf) return finished(std::make_exception_ptr(std::runtime_error("disk full")));
        values[key] = value;
        return finished();
    }
};

TEST(ReviewPromptPolicy, CountsOneThreeAndTenAtMostOnceIn120Days) {
    // A fixed instant 20000 days after the epoch, which is 4 October 2024, so the results do not
    // depend on the day of the run.
    const TimePoint now = TimePoint(std::chrono::hours(24 * 20000));
    const std::optional<TimePoint> never;
    // One millisecond short of 120 days, to pin the limit from below. The exact distance in the
    // next line is already enough.
    const std::optional<TimePoint> justUnder = now - (120 * kDay - 1ms);
    const std::optional<TimePoint> exactly = now - 120 * kDay;
    struct Row {
        long long count;
        bool withoutLast, justUnder120Days, exactly120Days;
    };
    // The count alone must be 1, 3 or 10, and a long gap does not make up for another number. For
    // these three the last request must be absent or at least 120 days old.
    const Row rows[] = {
        {0, false, false, false}, {1, true, false, true},  {2, false, false, false}, {3, true, false, true},
        {4, false, false, false}, {9, false, false, false}, {10, true, false, true}, {11, false, false, false},
        {-1, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(ReviewPromptPolicy::shouldPrompt(row.count, never, now), row.withoutLast);
        EXPECT_EQ(ReviewPromptPolicy::shouldPrompt(row.count, justUnder, now), row.justUnder120Days);
        EXPECT_EQ(ReviewPromptPolicy::shouldPrompt(row.count, exactly, now), row.exactly120Days);
    }
}

// A service wired to storage, clock and request held in the same object. The lambdas capture this,
// so a Rig must stay where it was built. Changing now or requestFailure affects the next call.
struct Rig {
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    // The odd microseconds make sure that the stored time keeps its full precision, as it is later
    // compared for equality.
    TimePoint now = TimePoint(std::chrono::hours(24 * 20000)) + 123456us;
    int requests = 0;
    std::exception_ptr requestFailure;
    ReviewPromptService service{storage,
                                [this] {
                                    ++requests;
                                    return finished(requestFailure);
                                },
                                [this] { return now; }};
    // Waits for the service to finish, so storage and counters can be read right after it. An
    // error from the service would be thrown here.
    void anchor() { test::await(service.onAnchoringSucceeded()); }
};

TEST(ReviewPromptService, AsksAfterTheFirstThirdAndTenthAnchoringWhenSpacedOut) {
    Rig rig;
    rig.anchor();
    EXPECT_EQ(rig.storage->values[ReviewPromptService::kCountKey], "1");
    EXPECT_EQ(rig.requests, 1);
    const std::string firstAt = rig.storage->values[ReviewPromptService::kLastAtKey];
    EXPECT_EQ(ReviewPromptService::parseLocalTimestamp(firstAt), rig.now) << firstAt;

    rig.now += kDay;
    rig.anchor();
    rig.anchor();
    EXPECT_EQ(rig.storage->values[ReviewPromptService::kCountKey], "3");
    EXPECT_EQ(rig.requests, 1) << "the third came within 120 days of the first";
    EXPECT_EQ(rig.storage->values[ReviewPromptService::kLastAtKey], firstAt);

    // The time since the first request goes from 31 days at the fourth anchoring to 181 at the
    // ninth. From the seventh on, at 121 days, the 120-day rule is met, so only the count still
    // prevents a request.
    for (int i = 4; i <= 9; ++i) {
        rig.now += 30 * kDay;
        rig.anchor();
    }
    EXPECT_EQ(rig.requests, 1) << "the fourth to ninth never ask";

    rig.anchor(); // tenth, long after the first request
    EXPECT_EQ(rig.storage->values[ReviewPromptService::kCountKey], "10");
    EXPECT_EQ(rig.requests, 2);
    rig.now += 400 * kDay;
    // The eleventh, 400 days later: the gap is ample, so it is again the count that decides.
    rig.anchor();
    EXPECT_EQ(rig.requests, 2) << "nothing after the tenth";
}

TEST(ReviewPromptService, UnreadableValuesCountAsAbsent) {
    struct Row {
        const char* what;
        std::optional<std::string> count;
        std::optional<std::string> lastAt;
        const char* newCount;
        int requests;
    };
    // An unreadable count starts again from zero, so "many" becomes "1", while blanks around a
    // number are accepted and " 2 " becomes "3". An unreadable time does not block the request.
    // The last row is the counterpart: its time is valid and recent, so the third anchoring stays
    // silent.
    const Row rows[] = {
        {"count not a number", std::string("many"), std::nullopt, "1", 1},
        {"count with blanks", std::string(" 2 "), std::nullopt, "3", 1},
        {"last request unreadable", std::string("0"), std::string("yesterday"), "1", 1},
        {"last request four days ago", std::string("2"), std::string("2024-09-30T12:00:00.000"), "3", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        // A missing value leaves the key out altogether, which is not the same as storing an empty
        // text.
        if (row.count) rig.storage->values[ReviewPromptService::kCountKey] = *row.count;
        if (row.lastAt) rig.storage->values[ReviewPromptService::kLastAtKey] = *row.lastAt;
        rig.anchor();
        EXPECT_EQ(rig.storage->values[ReviewPromptService::kCountKey], row.newCount);
        EXPECT_EQ(rig.requests, row.requests);
    }
}

TEST(ReviewPromptService, FailuresStayQuietAndStopAtTheRightStep) {
    {
        Rig rig;
        rig.storage->failWritesOf = ReviewPromptService::kCountKey;
        EXPECT_NO_THROW(rig.anchor());
        EXPECT_EQ(rig.requests, 0) << "a failing counter write stops before any request";
        // Asks with count(), since the index operator would create the very key whose absence is
        // checked.
        EXPECT_EQ(rig.storage->values.count(ReviewPromptService::kLastAtKey), 0u);
    }
    {
        Rig rig;
        rig.requestFailure = std::make_exception_ptr(std::runtime_error("store gone"));
        EXPECT_NO_THROW(rig.anchor());
        EXPECT_EQ(rig.requests, 1);
        // As the time is stored first, a failed request still uses up the chance, and the next one
        // has to wait its 120 days.
        EXPECT_EQ(rig.storage->values.count(ReviewPromptService::kLastAtKey), 1u) << "written before the request";
    }
    {
        // Linux: the platform has no in-app review; the policy still runs.
        platform::NoStoreReview linux;
        auto storage = std::make_shared<MemoryStorage>();
        // No clock is passed, so the service uses its default one. The checks therefore look only
        // at whether a time was stored, not at its value.
        ReviewPromptService service(storage, ReviewPromptService::requestThrough(&linux));
        EXPECT_NO_THROW(test::await(service.onAnchoringSucceeded()));
        EXPECT_EQ(storage->values[ReviewPromptService::kCountKey], "1");
        EXPECT_EQ(storage->values.count(ReviewPromptService::kLastAtKey), 1u);
    }
}

TEST(ReviewPromptService, TimestampsReadBackInTheLogsForm) {
    // The stored time has the form of the log's timestamps, so formatter and parser must agree to
    // the microsecond. The second value has whole milliseconds only and must come back just as
    // exactly.
    const TimePoint t = TimePoint(std::chrono::hours(24 * 20000)) + 118504us;
    EXPECT_EQ(ReviewPromptService::parseLocalTimestamp(DiagnosticLogger::formatTimestamp(t)), t);
    const TimePoint whole = TimePoint(std::chrono::hours(24 * 20000)) + 118ms;
    EXPECT_EQ(ReviewPromptService::parseLocalTimestamp(DiagnosticLogger::formatTimestamp(whole)), whole);
    // A month 13 or an hour 25 is refused and not carried over into the next year or day, and a
    // date without a time is not taken as midnight.
    for (const char* bad : {"", "2025-13-01T00:00:00", "2025-03-04", "2025-03-04T25:00:00", "not a date"}) {
        EXPECT_EQ(ReviewPromptService::parseLocalTimestamp(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace tw
