// The gateway's transaction document read as it arrives: the small members
// kept beside the archive, and a document without an archive.
#include "core/crypto/Encoding.h"
#include "features/security/data/archive/ArchiveReply.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace tw {
namespace {

using Fault = ArchiveReplyError::Fault;

struct Read {
    std::optional<Bytes> archive; // none: no archive in the reply
    nlohmann::json members;
    std::optional<Fault> fault;
};

// Feeds the reply in pieces of `piece` bytes, which must not be 0 or the loop would not advance.
// With 5, the nine bytes of {"t":tru} arrive as 5 and 4. Only finish() sits inside the try, so a
// feed() that threw would fail the test instead of filling `fault`.
Read readReply(const std::string& reply, std::size_t piece, const std::filesystem::path& dir, std::size_t budget = 4096) {
    ArchiveReplyReader::Options options;
    options.archiveRequired = false;
    options.keptMembersBytes = budget;
    ArchiveReplyReader reader(dir, options);
    for (std::size_t at = 0; at < reply.size(); at += piece) reader.feed(reply.data() + at, std::min(piece, reply.size() - at));
    Read read;
    try {
        const ArchiveReplyReader::Result result = reader.finish();
        // The archive's bytes are copied out of the file here, since the result goes out of scope
        // before the caller compares anything.
        if (result.file) read.archive = test::readFile(result.file->path());
        read.members = result.members;
    } catch (const ArchiveReplyError& e) {
        read.fault = e.fault();
    }
    return read;
}

TEST(ArchiveReplyMembers, KeepsTheOtherMembersAndReadsADocumentWithoutArchive) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string reply;
        std::optional<Bytes> archive;
        nlohmann::json members;
        std::optional<Fault> fault;
    };
    // The "}" inside a string and the escaped quote check that the end of a member is found by
    // JSON rules and not by looking for the next bracket or quote.
    const nlohmann::json kept = nlohmann::json::parse(R"({"fileHash":"ab","n":12,"o":{"x":[1,"}"]},"s":"a\"b","t":true,"z":null})");
    // "YQ==" is base64 for "a". As text, fileBytesB64 becomes the archive and is left out of the
    // members; as null or a number it stays among them and there is no archive. A repeated member
    // is refused, whereas a plain nlohmann parse would keep the last value.
    const std::vector<Case> cases = {
        {"members of every kind around the archive",
         R"( {"fileHash" : "ab","n":12,"o":{"x":[1,"}"]},"fileBytesB64":"YQ==","s":"a\"b","t":true,"z":null} )", toBytes("a"),
         kept, std::nullopt},
        {"no archive", R"({"fileHash":"ab","n":12,"o":{"x":[1,"}"]},"s":"a\"b","t":true,"z":null})", std::nullopt, kept,
         std::nullopt},
        {"a null archive is none", R"({"fileBytesB64":null,"fileHash":"ab"})", std::nullopt,
         nlohmann::json{{"fileBytesB64", nullptr}, {"fileHash", "ab"}}, std::nullopt},
        {"an archive that is no text is a member", R"({"fileBytesB64":12})", std::nullopt, nlohmann::json{{"fileBytesB64", 12}},
         std::nullopt},
        {"empty document", "{}", std::nullopt, nlohmann::json::object(), std::nullopt},
        {"a member twice", R"({"fileHash":"ab","fileHash":"cd"})", std::nullopt, {}, Fault::notJson},
        {"a broken scalar", R"({"t":tru})", std::nullopt, {}, Fault::notJson},
        {"not JSON", "<html>Bad gateway</html>", std::nullopt, {}, Fault::notJson},
        {"bad base64 still fails", R"({"fileBytesB64":"AA!A"})", std::nullopt, {}, Fault::notBase64},
    };
    for (const Case& c : cases) {
        // One byte at a time splits the reply at every possible place, including inside escapes
        // and base64 groups; five gives uneven cuts, and the full size delivers it in one call.
        // The outcome must not depend on the cuts.
        for (const std::size_t piece : {std::size_t(1), std::size_t(5), c.reply.size()}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            const Read read = readReply(c.reply, piece, dir.path());
            EXPECT_EQ(read.fault, c.fault);
            // After a fault readReply leaves the archive and members unfilled, so there is nothing
            // to compare.
            if (c.fault) continue;
            EXPECT_EQ(read.archive, c.archive);
            EXPECT_EQ(read.members, c.members);
        }
    }
    // The members are bounded; the archive is not part of that bound.
    const std::string big = R"({"fileBytesB64":")" + base64Encode(Bytes(9000, 1)) + R"(","k":")" + std::string(50, 'x') + R"("})";
    // 9000 bytes become 12000 base64 characters, far above either budget, yet 100 is enough
    // because only "k" with its 50 characters counts. A budget of 40 is too small for it, and the
    // overrun is reported as notJson.
    EXPECT_FALSE(readReply(big, 64, dir.path(), 100).fault);
    EXPECT_EQ(readReply(big, 64, dir.path(), 40).fault, Fault::notJson);

    // Without options nothing is kept and the archive is required, as before.
    ArchiveReplyReader plain(dir.path());
    const std::string reply = R"({"fileHash":"ab","fileBytesB64":"YQ=="})";
    plain.feed(reply.data(), reply.size());
    EXPECT_TRUE(plain.finish().members.empty());
}

} // namespace
} // namespace tw
