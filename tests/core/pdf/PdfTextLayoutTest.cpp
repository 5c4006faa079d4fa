/*
 * Table-driven checks of the text steps behind PDF lines that may mix Arabic with left-to-right
 * script. One step strips characters that are not to be drawn, one cuts a string into directed
 * runs, one repairs stretches whose brackets do not pair, and one flips brackets for right-to-left
 * drawing. Runs come back in reading order with their text untouched, so joining them gives the
 * input again, and mirroring is a separate step on a run's text. Each step is a static call on
 * strings, so the tests share no state.
 */
#include "core/pdf/PdfDocumentLocale.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using TextRun = PdfDocumentLocale::Run;

QString u(const char* text) { return QString::fromUtf8(text); }

TEST(PdfSafeText, KeepsWhatTheFontsRenderAndDropsTheRest) {
    // Dropping a character never closes the gap around it: "№ 6" loses only the sign, so the two
    // spaces on either side of it stay, and text made up wholly of dropped characters becomes an
    // empty string.
    const std::pair<QString, QString> cases[] = {
        {u("Prix – 12 €, élève, Ŵ, ẞ"), u("Prix – 12 €, élève, Ŵ, ẞ")},
        {u("Ελληνικά и русский"), u("Ελληνικά и русский")},
        {u("N° 5 · № 6"), u("N° 5 ·  6")},                  // U+2116 is dropped
        {u("ligne 1\r\nligne 2\tfin"), u("ligne 1\nligne 2\tfin")}, // CR dropped, LF and tab kept
        {u("ok 😀 fin 👍🏽"), u("ok  fin ")},                  // supplementary code points go whole
        {u("مُحَمَّد"), u("محمد")},                                 // vowel marks U+064B–U+065F
        {u("رحمٰن"), u("رحمن")},                                  // U+0670
        {u("ﷺ ﻻ"), u("ﷺ ﻻ")},                                     // presentation forms
        {u("文件 doc"), u(" doc")},
        {u("नमस्ते x"), u(" x")},
        {u("ܫܠܡ"), QString()},
        {QString(QChar(0x07)) + u("a") + QChar(0x7F) + QChar(0x85) + u("b") + QChar(0xA0), u("ab") + QChar(0xA0)},
        {u("x") + QChar(0xD800) + u("y"), u("xy")}, // a lone surrogate
        {QString(), QString()},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(PdfDocumentLocale::safeText(input), expected) << input.toStdString();
    }
}

// One input with its expected runs in reading order. The flag is true for a left-to-right run, and
// the texts are UTF-8 literals that u() converts before comparing.
struct SplitCase {
    const char* name;
    const char* text;
    std::vector<std::pair<bool, const char*>> runs; // ltr, text
};

TEST(PdfRunSplitting, MixedArabicAndLatinTexts) {
    // Spaces and punctuation between two left-to-right words stay in their run, as in "report
    // final.pdf", while those at its edge go to the Arabic side: "ABC. ع" gives "ABC" and then ".
    // ع". A percent sign after digits is the exception and stays with them.
    const SplitCase cases[] = {
        {"Arabic only", "مرحبا بكم", {{false, "مرحبا بكم"}}},
        {"Latin word after Arabic", "مرحبا Hello", {{false, "مرحبا "}, {true, "Hello"}}},
        {"term with digits and hyphens",
         "الخوارزمية ML-DSA-87 معتمدة",
         {{false, "الخوارزمية "}, {true, "ML-DSA-87"}, {false, " معتمدة"}}},
        {"balanced brackets stay with the term",
         "البصمة (SHA-256) للأرشيف",
         {{false, "البصمة "}, {true, "(SHA-256)"}, {false, " للأرشيف"}}},
        {"brackets around Arabic stay right to left",
         "الخوارزمية (ML-DSA-87) والمفتاح (العام)",
         {{false, "الخوارزمية "}, {true, "(ML-DSA-87)"}, {false, " والمفتاح (العام)"}}},
        {"unmatched opening bracket joins the Arabic",
         "النص (ABC فقط",
         {{false, "النص ("}, {true, "ABC"}, {false, " فقط"}}},
        {"unmatched closing bracket inside a Latin stretch",
         "ع x ]y ع",
         {{false, "ع "}, {true, "x"}, {false, " ]"}, {true, "y"}, {false, " ع"}}},
        {"percent ends a run", "المبلغ 100% مدفوع", {{false, "المبلغ "}, {true, "100%"}, {false, " مدفوع"}}},
        {"Latin words and dots", "الملف report final.pdf هنا", {{false, "الملف "}, {true, "report final.pdf"}, {false, " هنا"}}},
        {"Cyrillic counts as left to right", "ع Привет ع", {{false, "ع "}, {true, "Привет"}, {false, " ع"}}},
        {"digits alone", "رقم 42", {{false, "رقم "}, {true, "42"}}},
        {"trailing punctuation stays right to left", "ع ABC. ع", {{false, "ع "}, {true, "ABC"}, {false, ". ع"}}},
        {"Latin first", "TXID: معرف", {{true, "TXID"}, {false, ": معرف"}}},
    };
    for (const SplitCase& c : cases) {
        std::vector<TextRun> expected;
        for (const auto& [ltr, text] : c.runs) expected.push_back({ltr, u(text)});
        const auto runs = PdfDocumentLocale::splitRuns(u(c.text));
        EXPECT_EQ(runs, expected) << c.name;
        // The joined text is compared as well because a lost or doubled character would shift all
        // that follows it. It also shows that brackets are not yet mirrored at this stage.
        QString joined;
        for (const TextRun& run : runs) joined += run.text;
        EXPECT_EQ(joined, u(c.text)) << c.name << ": no character lost";
    }
}

TEST(PdfRunSplitting, BalancedPiecesCutAtTheFirstUnbalancedBracket) {
    // Only a bracket without a partner of its own kind is cut out, as a right-to-left piece. In
    // "(a] b" the round and square brackets do not match, so both are cut and "a" and " b" remain.
    // Spaces are not trimmed here: "x (y" keeps "x " with its blank.
    const std::pair<const char*, std::vector<std::pair<bool, const char*>>> cases[] = {
        {"(a [b] c)", {{true, "(a [b] c)"}}},
        {"a) b", {{true, "a"}, {false, ")"}, {true, " b"}}},
        {"(a] b", {{false, "("}, {true, "a"}, {false, "]"}, {true, " b"}}},
        {"x (y", {{true, "x "}, {false, "("}, {true, "y"}}},
        {"(", {{false, "("}}},
        {"a)", {{true, "a"}, {false, ")"}}},
    };
    for (const auto& [text, pieces] : cases) {
        std::vector<TextRun> expected;
        for (const auto& [ltr, piece] : pieces) expected.push_back({ltr, u(piece)});
        EXPECT_EQ(PdfDocumentLocale::balancedPieces(u(text)), expected) << text;
    }
}

TEST(PdfRunSplitting, BracketsMirrorInRightToLeftRuns) {
    // Round and square brackets are swapped one for one, so the length stays the same. Braces pass
    // through unchanged.
    EXPECT_EQ(PdfDocumentLocale::mirrorBrackets(u("(a) [b] {c}")), u(")a( ]b[ {c}"));
}

} // namespace
} // namespace tw
