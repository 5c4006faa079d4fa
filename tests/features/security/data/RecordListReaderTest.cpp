// The fast reader of the stored record list against the reference reader:
// the same records, and the same verdict on every text, over the fuzz
// corpus, mutations of it and the cases where JSON readers usually differ.

#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/records/reading/RecordListReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tw {
namespace {

namespace fs = std::filesystem;

// Loads each regular file in the corpus folder as one text.
std::vector<std::string> corpus() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(TW_RECORD_LIST_CORPUS)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting fixes which text meets which random numbers in the
    // mutation test, so that a failure can be repeated.
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts;
    for (const fs::path& file : files) {
        // Binary mode keeps every byte, including "\r\n", which a text mode may translate.
        std::ifstream in(file, std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return texts;
}

// A record without a timestamp reads with the current time, once per read.
bool sameRecord(NotarisationModel a, const NotarisationModel& b) {
    // The parameter a is a copy, so its timestamp can be set to that of b before the full
    // comparison. A gap of 59999 ms is forgiven; one of 60000 ms still counts as a difference.
    if (a.timestamp != b.timestamp && std::llabs(a.timestamp - b.timestamp) < 60000) a.timestamp = b.timestamp;
    return a == b;
}

// Holds decodeList to the result of decodeListReference, so no caller has to state what a text
// should give.
void expectSameReading(const std::string& text) {
    // Adds the input to each failure message, cut at 300 bytes so that the deeply nested case does
    // not flood the log.
    SCOPED_TRACE(text.size() > 300 ? text.substr(0, 300) + "..." : text);
    const auto fast = LocalNotarisationStore::decodeList(text);
    const auto reference = LocalNotarisationStore::decodeListReference(text);
    // Equal records are not enough: the flag must agree too, since it tells a list that was read
    // whole from one with something skipped.
    EXPECT_EQ(fast.complete, reference.complete);
    // Stops before the loop if the counts differ, as the index would run past the shorter list.
    ASSERT_EQ(fast.records.size(), reference.records.size());
    for (std::size_t i = 0; i < fast.records.size(); ++i) {
        EXPECT_TRUE(sameRecord(fast.records[i], reference.records[i])) << "record " << i;
    }
}

const std::string kHash = std::string(64, 'a');

// Pastes the fields in as raw JSON without escaping, so a case can hold broken syntax on purpose.
// Passing "fileSize":12 gives one record with id, fileHash and fileSize; passing nothing leaves
// out the comma as well.
std::string list(const std::string& fields) {
    return R"([{"id":"x","fileHash":")" + kHash + R"(")" + (fields.empty() ? "" : "," + fields) + "}]";
}

TEST(RecordListReader, CorpusReadsAsTheReferenceReadsIt) {
    const auto texts = corpus();
    // An empty folder would let the loop pass without testing anything.
    ASSERT_FALSE(texts.empty());
    for (const std::string& text : texts) expectSameReading(text);
}

// Damages each corpus text in small random ways and compares the two readers on the result,
// whether it is still valid or not.
TEST(RecordListReader, MutatedCorpusReadsAsTheReferenceReadsIt) {
    // Bytes and tokens that sit on the edges of JSON readers.
    const std::vector<std::string> splices = {
        "\"", "\\", ",", "}", "]", "{", "[", ":", "0", "-0", "12.0", "1e2", "18446744073709551616",
        "9223372036854775808", "-9223372036854775809", "null", "true", "\\u0000", "\\uD800", "\\uDC00",
        "\\uD83D\\uDE00", "\xC3\xA9", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xEF\xBB\xBF",
        std::string(1, '\0'), "\x01", "\x7F", " ", "\t", "\n", "\"fileSize\":", "\"fileHash\":", "\"txid\":"};
    // The fixed seed makes the run repeatable, so a failing text turns up again in the next run.
    std::mt19937 random(20240611);
    int fastReads = 0;
    for (const std::string& seed : corpus()) {
        for (int round = 0; round < 1500; ++round) {
            std::string text = seed;
            // One to three edits keep most of the structure, so the damage reaches deep into the
            // readers instead of failing at the first byte.
            const int edits = 1 + static_cast<int>(random() % 3);
            // Edits can shrink the text to nothing, and the modulo below would then divide by
            // zero.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const std::size_t at = random() % text.size();
                switch (random() % 4) {
                case 0: text.insert(at, splices[random() % splices.size()]); break;
                // Removes one to four bytes; erase stops at the end of the text by itself.
                case 1: text.erase(at, 1 + random() % 4); break;
                case 2: text[at] = static_cast<char>(random() % 256); break;
                // Overwrites up to eight bytes with a splice, limited to what is left after the
                // position.
                default: text.replace(at, std::min<std::size_t>(text.size() - at, 1 + random() % 8),
                                      splices[random() % splices.size()]);
                }
            }
            expectSameReading(text);
            // Counts the texts that the fast reader took by itself. decodeList gives the same
            // answer either way, so the comparison alone cannot show which reader did the work.
            if (readCleanRecordList(text)) ++fastReads;
        }
    }
    // Many mutations still read as clean lists: the fast road is the one tested.
    EXPECT_GT(fastReads, 50);
}

TEST(RecordListReader, EdgeCasesReadAsTheReferenceReadsThem) {
    const std::vector<std::string> cases = {
        // duplicate keys: the last one counts, whatever the earlier held
        list(R"("title":"first","title":"second")"),
        list(R"("fileSize":"text","fileSize":5)"),
        list(R"("fileSize":5,"fileSize":"text")"),
        list(R"("txid":null,"status":"anchored","status":"pending")"),
        R"([{"fileHash":"bad","fileHash":")" + kHash + R"("}])",
        // integers: 64 bits and beyond, signs, fractions and exponents
        list(R"("fileSize":12)"), list(R"("fileSize":12.0)"), list(R"("fileSize":1e2)"), list(R"("fileSize":-0)"),
        list(R"("fileSize":-0.0)"), list(R"("fileSize":9223372036854775807)"),
        list(R"("fileSize":9223372036854775808)"), list(R"("fileSize":18446744073709551615)"),
        list(R"("fileSize":18446744073709551616)"), list(R"("fileSize":-9223372036854775808)"),
        list(R"("fileSize":-9223372036854775809)"), list(R"("timestamp":123456789012345678901234567890)"),
        list(R"("other":18446744073709551616)"), list(R"("other":1.7976931348623159e308)"),
        list(R"("other":1e-400)"), list(R"("fileSize":01)"), list(R"("fileSize":1.)"), list(R"("fileSize":+1)"),
        // texts: escapes, surrogates, control characters, UTF-8
        list(R"("title":"a\u0000b\"\\\/\b\f\n\r\t")"), list(R"("title":"\uD83D\uDE00")"),
        list(R"("title":"\uD800")"), list(R"("title":"\uDC00")"), list(R"("title":"\uD800\u0041")"),
        list(R"("other":"\uDC00")"), list("\"title\":\"\xC3\xA9t\xC3\xA9\""), list("\"title\":\"\xC3\""),
        list("\"title\":\"\xED\xA0\x80\""), list("\"title\":\"\xC0\xAF\""), list("\"other\":\"\xFF\""),
        list("\"title\":\"\xF4\x90\x80\x80\""), list("\"title\":\"a\x01\""), list("\"title\":\"a\x7F\""),
        list(R"("title":"\x")"), list(R"("title":12)"), list(R"("title":true)"), list(R"("title":[])"),
        list(R"("title":{})"), list(R"("title":null)"), list(R"("fi\u006ceSize":7)"),
        // the whole text
        "", " ", "[]", " [ ] ", "{}", "null", "\"text\"", "[1]", "[null]", "[[]]", "[{}]",
        "\xEF\xBB\xBF" + list(""), list("") + std::string(1, '\0') + "garbage", list("") + " x",
        list("") + ",", list(R"("other":[)" + std::string(1100, '[') + std::string(1100, ']') + "]"),
        list("") + "\n", "\t" + list("") + "\r\n",
        // identifiers the record reader refuses or repairs
        list(R"("txid":"")"), list(R"("txid":"short")"), list(R"("timestampAddendumTxid":"bad")"),
        R"([{"id":"x"}])",
    };
    for (const std::string& text : cases) expectSameReading(text);
}

TEST(RecordListReader, CleanListsTakeTheFastRoad) {
    NotarisationModel record;
    record.id = record.fileHash = kHash;
    // Quotes, a backslash, non-ASCII letters and a control character make the writer escape and
    // the fast reader undo it.
    record.title = "Constat \"du\" 3 mars \\ été \x01";
    record.txid = std::string(43, 'T');
    // The largest signed 64-bit value and a negative timestamp must both pass without a detour
    // through floating point.
    record.fileSize = 9223372036854775807;
    record.timestamp = -5;
    record.directoryId = "dir";
    // Both records share one hash, and two come back: encoding and reading do not remove
    // duplicates.
    const std::string text = LocalNotarisationStore::encodeList({record, record.copyWith({.title = "b"})});
    const auto fast = readCleanRecordList(text);
    // Calls the fast reader directly, because decodeList would hide a refusal behind the reference
    // reader.
    ASSERT_TRUE(fast);
    ASSERT_EQ(fast->size(), 2u);
    EXPECT_EQ((*fast)[0], record);
    EXPECT_EQ((*fast)[1].title, "b");
    // Writing the records again gives the same bytes, so a save leaves the text of the records it
    // did not touch unchanged.
    EXPECT_EQ(LocalNotarisationStore::encodeList(*fast), text); // stored bytes unchanged
    // Anything the fast road is unsure of goes to the reference reader.
    EXPECT_FALSE(readCleanRecordList(list(R"("fileSize":12.0)")));
    // A byte order mark in front is enough to make the fast reader decline, even though the list
    // behind it is well formed.
    EXPECT_FALSE(readCleanRecordList("\xEF\xBB\xBF" + list("")));
}

} // namespace
} // namespace tw
