/*
 * Checks the pure helpers of the audit view and the two readers below them, mostly through tables
 * of input and expected output. The helpers turn names, sizes, keys and bytes into display text or
 * file names and touch no disk. The manifest test writes small stored ZIP files into a temporary
 * folder and opens them as archives, while the reply test streams JSON into a reader that decodes
 * the embedded archive to a file. Where a loop runs over cases, the failure message carries the
 * input or the case name.
 */
#include "AuditFixture.h"

#include "features/security/data/archive/ArchiveReply.h"

namespace tw::test {
namespace {

TEST(AuditTables, SizeText) {
    // The unit stays KB at every size, so one MiB reads 1024.0 KB. One decimal is rounded: 52 /
    // 1024 is about 0.051 and gives 0.1, while 1 / 1024 gives 0.0.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0.0 KB"}, {1, "0.0 KB"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048576, "1024.0 KB"}, {52, "0.1 KB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(audit::sizeText(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(AuditTables, PreviewKind) {
    using K = audit::PreviewKind;
    // The letters after the last dot decide, in any case. A name without a dot is text even when
    // it spells "pdf", and "movie.png.txt" is text because its last extension is "txt".
    const std::pair<const char*, K> cases[] = {
        {"image.PNG", K::image}, {"a/b.jpg", K::image}, {"x.JPEG", K::image}, {"w.webp", K::image}, {"g.gif", K::image},
        {"report.pdf", K::pdf},  {"REPORT.PDF", K::pdf}, {"data.json", K::text}, {"notes", K::text}, {"pdf", K::text},
        {"movie.png.txt", K::text}};
    for (const auto& [name, kind] : cases) EXPECT_EQ(audit::previewKindOf(name), kind) << name;
}

TEST(AuditTables, PreviewText) {
    // JSON of any letter case is pretty-printed; invalid JSON stays as it is.
    EXPECT_EQ(audit::previewText("DATA.JSON", bytesOf(R"({"a":1,"b":[true]})")),
              QStringLiteral("{\n  \"a\": 1,\n  \"b\": [\n    true\n  ]\n}"));
    EXPECT_EQ(audit::previewText("bad.json", bytesOf("{not json")), QStringLiteral("{not json"));
    EXPECT_EQ(audit::previewText("note.txt", bytesOf("é è")), QStringLiteral("é è"));
    // Latin-1 text is not UTF-8: the binary notice.
    EXPECT_FALSE(audit::previewText("latin1.txt", Bytes{'c', 'a', 'f', 0xE9}));
    EXPECT_EQ(audit::previewText("empty.txt", Bytes{}), QString());
}

TEST(AuditTables, SafeEntryName) {
    // Separators of both kinds become underscores, and a leading dot becomes one too. "../x" turns
    // into ".._x" and then "_._x"; dots further in stay.
    const std::pair<const char*, const char*> cases[] = {{"photos/page 1.png", "photos_page 1.png"},
                                                         {"../x", "_._x"},
                                                         {"/abs", "_abs"},
                                                         {".hidden", "_hidden"},
                                                         {"a\\b", "a_b"},
                                                         {"constat.json", "constat.json"},
                                                         {"../../etc/passwd", "_._.._etc_passwd"}};
    for (const auto& [name, safe] : cases) {
        const QString got = audit::safeEntryFileName(name);
        EXPECT_EQ(got, QString::fromUtf8(safe)) << name;
        // These two rules hold for every row whatever its expected text: the name cannot step into
        // another folder and does not start with a dot.
        EXPECT_FALSE(got.contains(QLatin1Char('/')));
        EXPECT_FALSE(got.startsWith(QLatin1Char('.')));
    }
}

TEST(AuditTables, ArchiveFileName) {
    // The blanks around the id are trimmed before its first 12 characters are taken, otherwise
    // they would use up part of the 12.
    EXPECT_EQ(audit::archiveFileName(QStringLiteral("  bNbA3TEQVL60xlgQzX5cJzy6wJ3rF1Q2mvbGd0ZgZ8c ")),
              QStringLiteral("tarnwick_bNbA3TEQVL60.bin"));
    EXPECT_EQ(audit::archiveFileName(QStringLiteral("abcd1234")), QStringLiteral("tarnwick_abcd1234.bin"));
    // An id shorter than 12 characters is used whole. Its slashes become underscores, but its dots
    // stay, as the prefix already keeps them from leading the name.
    EXPECT_EQ(audit::archiveFileName(QStringLiteral("../../etc")), QStringLiteral("tarnwick_.._.._etc.bin"));
}

TEST(AuditTables, FingerprintMessage) {
    EXPECT_EQ(audit::fingerprintMessage("0aFF"), (Bytes{0x0a, 0xff}));
    EXPECT_EQ(audit::fingerprintMessage("ABC"), (Bytes{0xab, 0x0c})); // a trailing digit is a byte of its own
    // Two digits make one byte, so 64 digits give the 32 bytes of the message.
    EXPECT_EQ(audit::fingerprintMessage(std::string(64, 'f')).size(), 32u);
    EXPECT_THROW(audit::fingerprintMessage("zz"), std::runtime_error);
}

TEST(AuditTables, KeyAbbreviation) {
    // 40 characters still fit; the 41st is the first that needs the short form.
    EXPECT_FALSE(audit::isAbbreviatedKey(QString(40, QLatin1Char('a'))));
    EXPECT_TRUE(audit::isAbbreviatedKey(QString(41, QLatin1Char('a'))));
}

TEST(AuditTables, ManifestDetection) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        bool found;
    };
    // A manifest must sit at the root under its exact name, be valid UTF-8 and hold a JSON object.
    // The first entry of that name settles the matter, so a bad first one is not replaced by a
    // good second one.
    const Case cases[] = {
        {"root manifest", {{"constat.json", R"({"title":"T"})"}}, true},
        {"nested is not one", {{"notes/constat.json", R"({"title":"T"})"}}, false},
        {"letter case counts", {{"CONSTAT.JSON", R"({"title":"T"})"}}, false},
        {"not an object", {{"constat.json", "[1,2]"}}, false},
        {"not JSON", {{"constat.json", "{oops"}}, false},
        {"not UTF-8", {{"constat.json", std::string("{\"title\":\"caf\xE9\"}")}}, false},
        {"the first one counts", {{"constat.json", "[]"}, {"constat.json", R"({"title":"T"})"}}, false},
        {"first valid, second ignored", {{"constat.json", R"({"title":"A"})"}, {"constat.json", R"({"title":"B"})"}}, true},
    };
    for (const Case& c : cases) {
        const auto archive = archiveOf(dir.path(), storedZip(c.entries));
        EXPECT_EQ(archive->manifest().has_value(), c.found) << c.what;
        if (c.found) {
            // The expected title is read from the first entry's own data: if it contains "A" in
            // quotes the title must be A, otherwise T. This shows that the second of two valid
            // manifests was not used.
            EXPECT_EQ(archive->manifest()->at("title"), c.entries.front().data.find("\"A\"") != std::string::npos ? "A" : "T");
        }
    }
}

} // namespace
} // namespace tw::test

namespace tw::test {
namespace {

// The gateway reader keeps the record's texts beside the archive, fed a
// byte at a time as a slow network would.
TEST(AuditTables, ReplyReaderKeepsMembers) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string reply;
        bool archive;
        std::optional<std::string> hash; // none: absent or not a text
        bool fails = false;
    };
    const Case cases[] = {
        {"archive and texts", R"({"fileHash":"ab\/c","fileBytesB64":"aGk=","pqc_algorithm":"ML-DSA-87"})", true, "ab/c"},
        {"no archive", R"({"fileHash":"ab"})", false, "ab"},
        {"null archive", R"({"fileBytesB64": null , "fileHash":"ab"})", false, "ab"},
        {"not a text", R"({"fileHash":12,"fileBytesB64":"aGk="})", true, std::nullopt},
        {"given twice", R"({"fileHash":"a","fileHash":"b"})", false, std::nullopt, true},
        {"archive not a text: none", R"({"fileBytesB64":12,"fileHash":"ab"})", false, "ab"},
        {"two archives", R"({"fileBytesB64":"aGk=","fileBytesB64":"aGk="})", false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        ArchiveReplyReader::Options options;
        // Without this, the cases that carry no archive could not be told from failures: they must
        // finish with a null file.
        options.archiveRequired = false;
        options.keptMembersBytes = audit::kKeptMembersBytes;
        ArchiveReplyReader reader(dir.path(), options);
        // Single bytes cut tokens, the \/ escape and the base64 groups between calls, so the
        // reader has to carry its state from one feed to the next. The feeds stand outside
        // EXPECT_THROW, so a repeated member must surface in finish().
        for (char ch : c.reply) reader.feed(&ch, 1);
        if (c.fails) {
            EXPECT_THROW(reader.finish(), ArchiveReplyError) << c.what;
            continue;
        }
        const ArchiveReplyReader::Result r = reader.finish();
        EXPECT_EQ(r.file != nullptr, c.archive) << c.what;
        if (c.archive) {
            EXPECT_EQ(readAll(r.file->path()), "hi") << c.what;
        }
        const auto it = r.members.find("fileHash");
        // Asserted, because the next line dereferences the iterator. A fileHash of 12 is found
        // here as well and then counts as no text.
        ASSERT_NE(it, r.members.end()) << c.what;
        EXPECT_EQ(it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt, c.hash) << c.what;
    }
}

} // namespace
} // namespace tw::test
