/*
 * Checks a static logger through what it leaves in two places: the log file in the support folder
 * and the list of lines held in memory. Lines logged before init() wait in memory, and init()
 * writes them to the file ahead of its start banner; later lines go straight to the file. The
 * logger's state outlives a test, so the fixture resets it on both sides, and tests that loop over
 * cases reset it again and clear the folder for each case. Helpers read the file back as bytes, as
 * physical lines, or as messages without their time.
 */
#include "core/log/DiagnosticLogger.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tw {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so sizes can be compared. A file that cannot be
// opened gives an empty string rather than an error.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The line feed at the end of the file adds no empty last line: "a\nb\n" gives two entries. A
// missing file gives none, so check the count before indexing where that is possible.
std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> out;
    std::istringstream in(slurp(file));
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The message part of a physical line, without the "[time] " prefix.
std::string messageOf(const std::string& line) {
    // The line must not be empty, since front() is read first. In "[t] x" the bracket closes at 2
    // and the message starts at 4. Only the first "] " counts, so brackets inside a message
    // survive, and a line without a prefix comes back whole.
    const auto close = line.find("] ");
    return line.front() == '[' && close != std::string::npos ? line.substr(close + 2) : line;
}

class DiagnosticLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { DiagnosticLogger::resetForTesting(); }
    void TearDown() override { DiagnosticLogger::resetForTesting(); }
    test::TempDir dir;
    // These functions only name paths; a test that needs the folder beforehand creates it itself.
    fs::path support() const { return dir / "support"; }
    fs::path documents() const { return dir / "documents"; }
    fs::path logFile() const { return support() / DiagnosticLogger::kFileName; }
};

TEST_F(DiagnosticLoggerTest, LinesBeforeInitAreWrittenFirstThenTheBanner) {
    DiagnosticLogger::log("early one");
    DiagnosticLogger::log("early two");
    EXPECT_EQ(DiagnosticLogger::pendingLines().size(), 2u);
    // Logging alone must not touch the disk, because the folder is known only from init().
    EXPECT_FALSE(fs::exists(logFile()));

    DiagnosticLogger::init(support(), documents());
    DiagnosticLogger::log("after");

    const auto l = lines(logFile());
    // Two buffered lines, two banner lines and one logged afterwards.
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(messageOf(l[0]), "early one");
    EXPECT_EQ(messageOf(l[1]), "early two");
    EXPECT_EQ(messageOf(l[2]), "---------------- NOUVEL APPEL DE DÉMARRAGE ----------------");
    EXPECT_EQ(messageOf(l[3]), "Plateforme identifiée comme de production/test.");
    EXPECT_EQ(messageOf(l[4]), "after");
    EXPECT_TRUE(DiagnosticLogger::pendingLines().empty());
    // The first 24 characters are the opening bracket and the time down to the millisecond, which
    // sort as text in time order. Equal is allowed because both calls can fall in the same
    // millisecond.
    EXPECT_LE(l[0].substr(0, 24), l[4].substr(0, 24)) << "buffered lines keep the time of their call";
}

TEST_F(DiagnosticLoggerTest, TheLogIsReadableByItsOwnerOnly) {
    // A fresh log, and one an earlier build left open to all.
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "left open" : "fresh");
        // The fixture resets once per test, not once per turn of this loop.
        DiagnosticLogger::resetForTesting();
        fs::remove_all(support());
        if (existed) {
            fs::create_directories(support());
            std::ofstream(logFile()) << "old line\n";
            fs::permissions(logFile(), fs::perms(0644));
        }
        DiagnosticLogger::init(support(), documents());
        DiagnosticLogger::log("a line");
        EXPECT_EQ(fs::status(logFile()).permissions(), fs::perms(0600));
        // In the other case the test made the folder itself, so its mode says nothing about the
        // logger.
        if (!existed) {
            EXPECT_EQ(fs::status(support()).permissions(), fs::perms(0700)) << "a folder it had to create";
        }
    }
}

TEST_F(DiagnosticLoggerTest, SizeLimitIsCheckedOnlyAtInit) {
    struct Case {
        std::uintmax_t size;
        bool kept;
    };
    // A file of exactly the limit is kept and one byte more discards it; the small file shows the
    // ordinary case.
    for (const Case c : {Case{DiagnosticLogger::kMaxBytesAtStart, true}, Case{DiagnosticLogger::kMaxBytesAtStart + 1, false},
                         Case{10, true}}) {
        SCOPED_TRACE(c.size);
        DiagnosticLogger::resetForTesting();
        fs::remove_all(support());
        fs::create_directories(support());
        {
            std::ofstream out(logFile(), std::ios::binary);
            // The line feed is the last byte, so the file has exactly c.size bytes.
            out << std::string(c.size - 1, 'x') << '\n';
        }
        DiagnosticLogger::log("buffered");
        DiagnosticLogger::init(support(), documents());
        const std::string content = slurp(logFile());
        if (c.kept) {
            // At the limit, the lines added by init() push the file over it, and the old content
            // must still be there: growth after the check does not discard anything.
            EXPECT_GT(content.size(), c.size);
            EXPECT_EQ(content.substr(0, c.size - 1), std::string(c.size - 1, 'x'));
        } else {
            EXPECT_LT(content.size(), 1000u);
            // The buffered line must open the new file, so the old one has to be dropped before
            // the buffer is written.
            EXPECT_EQ(messageOf(lines(logFile()).front()), "buffered");
        }
    }
}

TEST_F(DiagnosticLoggerTest, StrayCopyInDocumentsIsDeletedSupportCopyStays) {
    fs::create_directories(documents());
    fs::create_directories(support());
    test::writeFile(documents() / DiagnosticLogger::kFileName, {'o', 'l', 'd', '\n'});
    test::writeFile(logFile(), {'k', 'e', 'p', 't', '\n'});
    DiagnosticLogger::init(support(), documents());
    EXPECT_FALSE(fs::exists(documents() / DiagnosticLogger::kFileName));
    // The old line still comes first: the support copy is appended to, not replaced by the one
    // from documents.
    EXPECT_EQ(lines(logFile()).front(), "kept");
}

TEST_F(DiagnosticLoggerTest, UnusableSupportFolderKeepsLinesInMemoryAndNeverThrows) {
    // A file where the folder should be: the folder cannot be created.
    test::writeFile(dir / "blocked", {'x'});
    EXPECT_NO_THROW(DiagnosticLogger::init(dir / "blocked" / "support", documents()));
    EXPECT_TRUE(DiagnosticLogger::filePath().empty());
    EXPECT_NO_THROW(DiagnosticLogger::log("still fine"));
    // Without a usable file the logger goes on buffering, and an empty filePath() is how a caller
    // can tell.
    EXPECT_EQ(messageOf(DiagnosticLogger::pendingLines().back()), "still fine");
}

TEST_F(DiagnosticLoggerTest, FailedSizeCheckStillSendsTheRunsLinesToTheFileNotToMemory) {
    // A folder where the log file should be: its size cannot be read.
    fs::create_directories(logFile() / "inside");
    DiagnosticLogger::log("before init");
    EXPECT_NO_THROW(DiagnosticLogger::init(support(), documents()));
    // Unlike an unusable folder, a failed size check still fixes the path. That choice is what
    // keeps later lines out of memory.
    EXPECT_EQ(DiagnosticLogger::filePath(), logFile());
    for (int i = 0; i < 3; ++i) {
        DiagnosticLogger::log("later line");
    }
    EXPECT_TRUE(DiagnosticLogger::pendingLines().empty()) << "a run's lines must not pile up in memory";

    // Once the file can be written again, lines reach it.
    fs::remove_all(logFile());
    // No second init() is needed: the file is tried again for a new line.
    DiagnosticLogger::log("written");
    EXPECT_EQ(messageOf(lines(logFile()).back()), "written");
}

TEST_F(DiagnosticLoggerTest, MultiLineMessageHasOneTimeStamp) {
    DiagnosticLogger::init(support(), documents());
    DiagnosticLogger::log("CRITICAL STARTUP ERROR: boom\nStack trace:\n#0 frame");
    const auto l = lines(logFile());
    ASSERT_GE(l.size(), 3u);
    // Counted from the end because the banner comes first. The next two lines are compared without
    // messageOf(), which proves that they carry no time prefix.
    EXPECT_EQ(messageOf(l[l.size() - 3]), "CRITICAL STARTUP ERROR: boom");
    EXPECT_EQ(l[l.size() - 2], "Stack trace:");
    EXPECT_EQ(l[l.size() - 1], "#0 frame");
}

TEST(DiagnosticLoggerFormat, TimestampHasMillisecondsAndMicrosecondsOnlyWhenNotZero) {
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 9;
    local.tm_min = 15;
    local.tm_sec = 2;
    // A negative value lets mktime work out daylight saving. As the base is built from local time
    // and printed as local time, the expected texts do not depend on the machine's zone.
    local.tm_isdst = -1;
    const auto base = std::chrono::system_clock::from_time_t(std::mktime(&local));
    struct Case {
        long micros;
        const char* expected;
    };
    // 118000 microseconds are whole milliseconds and print as .118, while 118504 needs all six
    // digits. Zero still prints .000, and 7 is padded to .000007.
    for (const Case c : {Case{118000, "2025-03-04T09:15:02.118"}, Case{118504, "2025-03-04T09:15:02.118504"},
                         Case{0, "2025-03-04T09:15:02.000"}, Case{7, "2025-03-04T09:15:02.000007"}}) {
        EXPECT_EQ(DiagnosticLogger::formatTimestamp(base + std::chrono::microseconds(c.micros)), c.expected);
    }
}

} // namespace
} // namespace tw
