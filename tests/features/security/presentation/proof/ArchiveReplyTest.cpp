// The archive reply read as it arrives: the JSON scanned in any shape a
// peer may give it, the archive decoded and hashed on the way to its file.
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "features/security/data/archive/ArchiveReply.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace tw {
namespace {

using Fault = ArchiveReplyError::Fault;

// The archive a reply gave, or its fault; fed `piece` bytes at a time.
struct Read {
    // After readReply one of the two is set: the archive when finish() returned, the fault when it
    // threw.
    std::optional<Bytes> archive;
    std::optional<Fault> fault;
};
// Feeds the reply in order, closes it with finish(), then reads the decoded file back from disk.
// `piece` must be above zero, or the feeding loop would not advance.
Read readReply(const std::string& reply, std::size_t piece, const std::filesystem::path& dir) {
    ArchiveReplyReader reader(dir);
    // The last piece may be shorter: 10 bytes in sevens are fed as 7 and 3. Feeding stands outside
    // the try, so a fault has to wait for finish() to be caught here.
    for (std::size_t at = 0; at < reply.size(); at += piece) reader.feed(reply.data() + at, std::min(piece, reply.size() - at));
    Read read;
    try {
        const ArchiveReplyReader::Result result = reader.finish();
        read.archive = test::readFile(result.file->path());
        const Sha256Digest digest = sha256(*read.archive);
        // Hash and size were worked out while the pieces arrived; both are compared with what the
        // file really holds.
        EXPECT_EQ(result.sha256Hex, hexEncode(digest.data(), digest.size()));
        EXPECT_EQ(result.size, read.archive->size());
    } catch (const ArchiveReplyError& e) {
        read.fault = e.fault();
    }
    return read;
}

TEST(ArchiveReply, ScansAnyShapeOfTheReplyAndDecodesTheArchive) {
    test::TempDir dir;
    Bytes archive;
    // The added i / 256 shifts each round of 256 bytes by one, so the rounds differ: byte 0 is 0
    // and byte 256 is 1. As 3000 divides by three, the base64 is 4000 letters without padding.
    for (int i = 0; i < 3000; ++i) archive.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
    const std::string b64 = base64Encode(archive);
    // Without a slash in the text the escaped case below would test nothing.
    ASSERT_NE(b64.find('/'), std::string::npos);
    std::string escaped;
    for (char c : b64) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    // The escape stands for 'A', so it can replace the first letter only because the text begins
    // with one, which the next check makes sure of.
    const std::string unicode = "\\u0041" + b64.substr(1); // an escaped first letter
    ASSERT_EQ(b64.front(), 'A');

    struct Case {
        const char* name;
        std::string reply;
        std::optional<Fault> fault;
    };
    // An empty fault means the reply must give back the whole archive. The brackets and escaped
    // quote inside "x" would mislead a scanner that counted brackets within strings. "AAAAA" fails
    // because five letters are not whole groups of four.
    const Case cases[] = {
        {"plain", R"({"fileBytesB64":")" + b64 + R"("})", std::nullopt},
        {"other members around, in any order",
         R"({"a":1,"b":[1,{"x":"}],\"{"}],"c":null,"fileBytesB64":")" + b64 + R"(","d":"\"q","e":-1.5e3,"f":true})",
         std::nullopt},
        {"white space and escaped slashes", " \n{ \"fileBytesB64\" :\t\"" + escaped + "\" , \"ok\" : [ ] }\r\n", std::nullopt},
        {"unicode escape", R"({"fileBytesB64":")" + unicode + R"("})", std::nullopt},
        {"no archive", R"({"fileBytes":")" + b64 + R"("})", Fault::noArchive},
        {"archive not a text", R"({"fileBytesB64":12})", Fault::noArchive},
        {"two archives", R"({"fileBytesB64":"AAAA","fileBytesB64":"AAAA"})", Fault::noArchive},
        {"not JSON", "<html>Bad gateway</html>", Fault::notJson},
        {"cut short", R"({"fileBytesB64":")" + b64, Fault::notJson},
        {"after the object", R"({"fileBytesB64":"AAAA"} x)", Fault::notJson},
        {"not base64", R"({"fileBytesB64":"AA!A"})", Fault::notBase64},
        {"base64 cut", R"({"fileBytesB64":"AAAAA"})", Fault::notBase64},
        {"letters after padding", R"({"fileBytesB64":"AA==AAAA"})", Fault::notBase64},
    };
    for (const Case& c : cases) {
        // Single bytes split every escape and every base64 group, sevens cut groups of four at
        // shifting places, and the last size feeds the reply at once.
        for (const std::size_t piece : {std::size_t(1), std::size_t(7), c.reply.size()}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            const Read read = readReply(c.reply, piece, dir.path());
            EXPECT_EQ(read.fault, c.fault);
            if (!c.fault) {
                EXPECT_EQ(read.archive, archive);
            }
        }
    }
    // Padding decodes to the exact length.
    EXPECT_EQ(readReply(R"({"fileBytesB64":"YQ=="})", 1, dir.path()).archive, toBytes("a"));
    // One padding sign leaves two bytes of the group of three, where two signs left one.
    EXPECT_EQ(readReply(R"({"fileBytesB64":"YWI="})", 2, dir.path()).archive, toBytes("ab"));
    EXPECT_EQ(readReply(R"({"fileBytesB64":""})", 2, dir.path()).archive, Bytes());
}

} // namespace
} // namespace tw
