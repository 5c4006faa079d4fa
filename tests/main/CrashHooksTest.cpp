/*
 * Checks that a critical Qt message and an exception left in a future both reach the log file with
 * a stack trace while the program carries on, and that an exception pointer is turned into
 * readable text. The logger is shared by the whole process, so the first test resets it before and
 * after use.
 */
#include "core/log/DiagnosticLogger.h"
#include "main/CrashHooks.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QPromise>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tw {
namespace {

// A file that cannot be opened gives an empty string, so it is the searches for expected text that
// fail.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CrashHooksTest, UiAndAsynchronousErrorsReachTheLogAndTheRunGoesOn) {
    test::TempDir dir;
    DiagnosticLogger::resetForTesting();
    DiagnosticLogger::init(dir / "support", dir / "documents");
    CrashHooks::install();
    CrashHooks::install(); // twice must not chain the hook to itself

    qCritical("layout exploded");
    qWarning("only a warning");

    QPromise<int> promise;
    QFuture<int> future = promise.future();
    logUncaught(future);
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error("late failure")));
    promise.finish();
    // Runs queued events, so a report that comes through the event loop is written before the file
    // is read.
    QCoreApplication::processEvents();

    const std::string log = readAll(dir / "support" / DiagnosticLogger::kFileName);
    EXPECT_NE(log.find("] CRITICAL UI ERROR: layout exploded\nStack trace:\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("only a warning"), std::string::npos);
    EXPECT_NE(log.find("] CRITICAL PLATFORM ERROR: std::runtime_error: late failure\nStack trace:\n"),
              std::string::npos)
        << log;
    DiagnosticLogger::resetForTesting();
}

TEST(CrashHooksTest, DescribeNamesTheTypeAndMessage) {
    EXPECT_EQ(CrashHooks::describe(std::make_exception_ptr(std::logic_error("bad"))), "std::logic_error: bad");
    // An int carries no message, so the type name stands alone.
    EXPECT_EQ(CrashHooks::describe(std::make_exception_ptr(42)), "int");
    // A null pointer holds no exception to rethrow and needs an answer of its own.
    EXPECT_EQ(CrashHooks::describe(nullptr), "unknown error");
}

} // namespace
} // namespace tw
