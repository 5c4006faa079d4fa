/*
 * Makes a continuation throw and a background future fail, then checks that both errors reach the
 * diagnostic log and that the event loop keeps running. The logger is reset and never initialised,
 * so its lines stay in memory, where the helper searches them. Both handlers are attached before
 * their promise completes.
 */
#include "core/log/DiagnosticLogger.h"
#include "core/log/UncaughtErrors.h"

#include "core/async/Continuation.h"
#include "support/TestSupport.h"

#include <QObject>
#include <QPromise>
#include <QTimer>

#include <gtest/gtest.h>

namespace tw {
namespace {

bool logged(const std::string& part) {
    // Matches inside one stored entry. The texts searched for contain line feeds, so a report must
    // be logged in a single call to be found.
    for (const auto& line : DiagnosticLogger::pendingLines()) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

TEST(UncaughtErrorsTest, ContinuationsAndUnawaitedFuturesReportTheirErrorsAndTheRunGoesOn) {
    DiagnosticLogger::resetForTesting();
    QObject context;

    // A continuation on the UI thread that throws.
    QPromise<int> first;
    first.start();
    bool after = false;
    tw::then(&context, first.future(), reportingUncaught([](int) { throw std::logic_error("continuation broke"); }));
    first.addResult(1);
    first.finish();

    // Work started without waiting that fails.
    QPromise<void> second;
    second.start();
    logUncaught(second.future());
    second.setException(std::make_exception_ptr(std::runtime_error("background broke")));
    second.finish();

    // Waits for both reports in one condition, so their order does not matter.
    EXPECT_TRUE(test::waitUntil([] {
        return logged("CRITICAL PLATFORM ERROR: std::logic_error: continuation broke\nStack trace:\n") &&
               logged("CRITICAL PLATFORM ERROR: std::runtime_error: background broke\nStack trace:\n");
    }));
    // A timer of zero fires only from a running event loop, so the flag proves that the exception
    // did not end it.
    QTimer::singleShot(0, &context, [&after] { after = true; });
    EXPECT_TRUE(test::waitUntil([&after] { return after; })) << "the event loop still runs";
    // Otherwise the two reports would remain pending for whichever test runs next in this process.
    DiagnosticLogger::resetForTesting();
}

} // namespace
} // namespace tw
