/*
 * Checks the BIP-39 code: the word list, the conversion between entropy and phrase in both
 * directions, the seed derived from a phrase, and the text cleaning applied to typed phrases.
 * Decoding is strict and reports a bad phrase as an empty optional, while encoding throws
 * CryptoError on a bad entropy size. Cleaning is a separate step that the decoder does not do
 * itself, so typed text has to go through it first.
 */
#include "core/crypto/CryptoError.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/bip39/Bip39.h"
#include "core/crypto/bip39/PhraseText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace tw;

namespace {

nlohmann::json vectors() {
    std::ifstream in(tw::test::vectorsDir() / "bip39_vectors_english.json");
    return nlohmann::json::parse(in);
}

// Splits on any run of white space, so it serves for counting and looking up words but would hide
// a double blank. Exact spacing is checked by comparing whole phrases.
std::vector<std::string> splitWords(const std::string& phrase) {
    std::istringstream in(phrase);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

} // namespace

TEST(Bip39, ShippedWordListIsTheOfficialOne) {
    const auto& words = bip39::englishWords();
    ASSERT_EQ(words.size(), 2048u);
    EXPECT_EQ(words.front(), "abandon");
    EXPECT_EQ(words.back(), "zoo");
    // Same list as the official vector file, word for word.
    std::ifstream in(tw::test::vectorsDir() / "bip39_english.txt");
    // The counter outlives the loop: the assertion inside stops a longer file from reading past
    // the list, and the check after it catches a shorter or missing file.
    std::size_t i = 0;
    for (std::string line; std::getline(in, line); ++i) {
        ASSERT_LT(i, words.size());
        EXPECT_EQ(words[i], line);
    }
    EXPECT_EQ(i, 2048u);
    // Indexes run from 0 to 2047, so each word stands for 11 bits. Lookup is exact: a capital
    // letter or an empty string finds nothing.
    EXPECT_EQ(bip39::wordIndex("zoo"), 2047u);
    EXPECT_EQ(bip39::wordIndex("Zoo"), std::nullopt);
    EXPECT_EQ(bip39::wordIndex(""), std::nullopt);
}

TEST(Bip39, OfficialEnglishVectorsRoundTrip) {
    const auto j = vectors();
    const std::string passphrase = j.at("passphrase");
    // Counts the vectors by phrase length, so a file that lost a group would fail instead of
    // quietly testing less.
    std::map<std::size_t, int> byLength;
    for (const auto& v : j.at("vectors")) {
        const std::string mnemonic = v.at("mnemonic");
        SCOPED_TRACE(mnemonic);
        const Bytes entropy = hexDecode(v.at("entropy").get<std::string>()).value();
        // Both directions are checked against the file and not only against each other, since a
        // matching error in the two would still round trip.
        EXPECT_EQ(bip39::entropyToMnemonic(entropy), mnemonic);
        const auto decoded = bip39::mnemonicToEntropy(mnemonic);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->bytes(), entropy);
        EXPECT_EQ(hexEncode(bip39::mnemonicToSeed(mnemonic, passphrase).bytes()), v.at("seed").get<std::string>());
        ++byLength[splitWords(mnemonic).size()];
    }
    EXPECT_EQ(byLength[12], 8);
    EXPECT_EQ(byLength[18], 8);
    EXPECT_EQ(byLength[24], 8);
}

TEST(Bip39, BrokenPhrasesAreRejected) {
    // The base for the cases below, and confirmed valid first: otherwise they could be rejected
    // for a reason other than the one they name.
    const std::string valid = "legal winner thank year wave sausage worth useful legal winner thank yellow";
    ASSERT_TRUE(bip39::mnemonicToEntropy(valid).has_value());
    // Every row but the last few changes one thing in the valid phrase. In the first, the final
    // word is still in the list and the count is still twelve, so only the checksum can reject it.
    // The nine- and twenty-seven-word rows use listed words and whole multiples of three, so their
    // length alone rules them out.
    const struct {
        const char* what;
        std::string phrase;
    } cases[] = {
        {"one word changed breaks the checksum",
         "legal winner thank year wave sausage worth useful legal winner thank year"},
        {"eleven words", "legal winner thank year wave sausage worth useful legal winner thank"},
        {"thirteen words", valid + " yellow"},
        {"word outside the list", "legal winner thank year wave sausage worth useful legal winner thank yelow"},
        {"upper case is not cleaned here", "Legal winner thank year wave sausage worth useful legal winner thank yellow"},
        {"double blank", "legal  winner thank year wave sausage worth useful legal winner thank yellow"},
        {"trailing blank", valid + " "},
        {"empty", ""},
        {"nine words (96 bits)", "abandon abandon abandon abandon abandon abandon abandon abandon abandon"},
        {"twenty-seven words (288 bits)",
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(bip39::mnemonicToEntropy(c.phrase).has_value()) << c.what;
    }
}

TEST(Bip39, EveryAllowedLengthDecodes) {
    for (const std::size_t bytes : {16u, 20u, 24u, 28u, 32u}) {
        const Bytes entropy(bytes, static_cast<std::uint8_t>(bytes));
        const std::string phrase = bip39::entropyToMnemonic(entropy);
        // The checksum adds one bit per 32 bits of entropy and a word holds 11 bits, which comes
        // to three words for every four bytes: 16 bytes give 128 + 4 = 132 bits, or 12 words, and
        // 32 bytes give 24.
        EXPECT_EQ(splitWords(phrase).size(), bytes * 3 / 4);
        EXPECT_EQ(bip39::mnemonicToEntropy(phrase).value().bytes(), entropy);
    }
    // 12 and 36 are multiples of four just outside the range of 16 to 32, 15 and 17 lie beside the
    // lower limit but are not multiples of four, and 0 is the empty input.
    for (const std::size_t bytes : {0u, 12u, 15u, 17u, 36u}) {
        EXPECT_THROW(bip39::entropyToMnemonic(Bytes(bytes, 0)), CryptoError) << bytes;
    }
}

TEST(Bip39, GeneratedPhrasesAreFreshValidTwelveWordPhrases) {
    const std::string a = bip39::generateMnemonic();
    const std::string b = bip39::generateMnemonic();
    // Twelve words carry 128 random bits, so two equal phrases would point to a fixed or repeated
    // seed and not to chance.
    EXPECT_NE(a, b);
    for (const auto& phrase : {a, b}) {
        const auto words = splitWords(phrase);
        EXPECT_EQ(words.size(), 12u);
        for (const auto& w : words) {
            EXPECT_TRUE(bip39::wordIndex(w).has_value()) << w;
        }
        EXPECT_TRUE(bip39::mnemonicToEntropy(phrase).has_value());
    }
}

TEST(PhraseText, CleaningCollapsesInnerSpaceWhileTheMetadataFormKeepsIt) {
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // written in one piece, the letters A, B, a and b would become part of the escape before them.
    const struct {
        const char* input;
        const char* cleaned;
        const char* trimmedLower;
    } cases[] = {
        {"  Word  TWO\tthree\n", "word two three", "word  two\tthree"},
        {"\xE2\x80\x83" "A\xC2\xA0" "B\xEF\xBB\xBF", "a b", "a\xC2\xA0" "b"},
        // NEXT LINE is trimmed at the ends but is not inner white space.
        {"\xC2\x85" "a\xC2\x85" "b\xC2\x85", "a\xC2\x85" "b", "a\xC2\x85" "b"},
        {"", "", ""},
        {"\t \r\n", "", ""},
    };
    for (const auto& c : cases) {
        // Both forms trim the ends and lower the case. Only cleanPhrase turns each inner run of
        // white space into a single blank, so "Word  TWO" gives "word two" here and keeps its two
        // blanks in the other form.
        EXPECT_EQ(bip39::cleanPhrase(c.input), c.cleaned) << c.input;
        EXPECT_EQ(bip39::trimLowerPhrase(c.input), c.trimmedLower) << c.input;
    }
}
