/*
 * Tests how PDF texts are picked out of a translation document and looked up. fromTranslations
 * flattens the nested objects below "pdf" into dotted keys, and t() finds a text by its key and
 * fills in named values. The inputs are small JSON literals, so no bundled resource is involved.
 * Much of the attention goes to input of the wrong shape, which gives fewer entries or the key
 * itself and not an error.
 */
#include "core/pdf/PdfStrings.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// The ordered variant keeps members as written. The default nlohmann::json sorts them by key,
// which would put "common" before "proof" and defeat the check on order.
nlohmann::ordered_json parse(const char* text) { return nlohmann::ordered_json::parse(text); }

TEST(PdfStrings, LanguageForKeepsTheSixDocumentLanguagesExactly) {
    // The match is exact: upper case, a region suffix, a leading space and an empty code all end
    // in English. A caller that holds "pt-BR" has to reduce it to "pt" first.
    const std::pair<const char*, const char*> cases[] = {
        {"fr", "fr"}, {"en", "en"}, {"es", "es"}, {"pt", "pt"}, {"ru", "ru"}, {"ar", "ar"},
        {"de", "en"}, {"zh", "en"}, {"FR", "en"}, {"pt-BR", "en"}, {" fr", "en"}, {"", "en"},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(PdfStrings::languageFor(QString::fromLatin1(code)), QString::fromLatin1(expected)) << code;
    }
}

TEST(PdfStrings, FlattensOnlyTheTextsBelowThePdfMemberInDocumentOrder) {
    const auto strings = PdfStrings::fromTranslations(QStringLiteral("fr"), parse(R"({
        "ui": {"screen": {"title": "not a PDF text"}},
        "pdf": {
            "proof": {"title": "Certificat", "count": 3, "list": ["a"], "flag": true, "none": null},
            "common": {"page": "Page {page}"},
            "a": {"b": "first"},
            "a.b": "later"
        }})"));
    // Of the members of "proof" only the string survives; number, list, flag and null are dropped.
    // The nested a.b and the literal "a.b" make the same key, so there is one entry and the later
    // text wins.
    std::vector<std::pair<QString, QString>> expected = {{QStringLiteral("proof.title"), QStringLiteral("Certificat")},
                                                         {QStringLiteral("common.page"), QStringLiteral("Page {page}")},
                                                         {QStringLiteral("a.b"), QStringLiteral("later")}};
    EXPECT_EQ(strings.entries(), expected);
    EXPECT_EQ(strings.language(), QStringLiteral("fr"));
    EXPECT_FALSE(strings.contains(QStringLiteral("ui.screen.title")));
    EXPECT_FALSE(strings.isRtl());
    // The direction comes from the language code alone, since there are no texts here at all.
    EXPECT_TRUE(PdfStrings::fromTranslations(QStringLiteral("ar"), parse("{}")).isRtl());
}

TEST(PdfStrings, APdfMemberOfAnotherShapeGivesATextUnderTheEmptyKeyOrNothing) {
    const auto text = PdfStrings::fromTranslations(QStringLiteral("en"), parse(R"({"pdf": "only text"})"));
    ASSERT_EQ(text.entries().size(), 1U);
    // A key is the path below "pdf", and a text that is the value of "pdf" itself has an empty
    // path.
    EXPECT_EQ(text.t(QString()), QStringLiteral("only text"));
    // The last input is not even an object, and it too has to give an empty set without throwing.
    for (const char* other : {R"({"pdf": 12})", R"({"pdf": ["x"]})", R"({"pdf": null})", R"({"ui": {}})", "[1]"}) {
        const auto strings = PdfStrings::fromTranslations(QStringLiteral("en"), parse(other));
        EXPECT_TRUE(strings.entries().empty()) << other;
        EXPECT_EQ(strings.t(QStringLiteral("proof.title")), QStringLiteral("proof.title")) << other;
    }
}

TEST(PdfStrings, TranslationFillsNamedPlaceholders) {
    const auto strings = PdfStrings::fromTranslations(QStringLiteral("en"), parse(R"({"pdf": {
        "page": "Page {page} of {pages}",
        "twice": "{x} and {x}",
        "open": "{a} {missing}",
        "nested": "File {file}, part {part}"}})"));
    struct Case {
        const char* key;
        PdfArgs args;
        const char* expected;
    };
    // A null value is written as "null", while a name without a value keeps its braces. Surplus
    // values are ignored, and an absent key is returned without looking at the values.
    const Case cases[] = {
        {"page", {{QStringLiteral("page"), 2}, {QStringLiteral("pages"), 5}}, "Page 2 of 5"},
        {"twice", {{QStringLiteral("x"), QStringLiteral("y")}}, "y and y"},
        {"open", {{QStringLiteral("a"), 1}}, "1 {missing}"},
        {"open", {{QStringLiteral("a"), QVariant()}, {QStringLiteral("unused"), 9}}, "null {missing}"},
        {"page", {}, "Page {page} of {pages}"},
        {"absent.key", {{QStringLiteral("page"), 1}}, "absent.key"},
        // A value is never read again for placeholders: a file name that
        // holds "{part}" stays as it is.
        {"nested", {{QStringLiteral("file"), QStringLiteral("a{part}.zip")}, {QStringLiteral("part"), 3}},
         "File a{part}.zip, part 3"},
    };
    // For "nested", filling in one name after the other over the whole text would turn
    // "a{part}.zip" into "a3.zip". The expected "File a{part}.zip, part 3" rules that out.
    for (const Case& c : cases) {
        EXPECT_EQ(strings.t(QString::fromLatin1(c.key), c.args), QString::fromUtf8(c.expected)) << c.key;
    }
}

} // namespace
} // namespace tw
