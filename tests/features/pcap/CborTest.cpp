/*
 * Tests the CBOR encoder and decoder against the examples of RFC 8949, against hand-written byte
 * tables and against each other. A small parser builds expected values from the diagnostic
 * notation without using the decoder, so a mistake shared by encoder and decoder would still show.
 * Errors are turned into text and compared word for word, which also pins which rule refuses an
 * input. The rule behind the cases is one encoding per value: shortest heads, sorted unique keys,
 * definite lengths, no floats, and arguments below 2^53.
 */
#include "core/crypto/Encoding.h"
#include "features/pcap/format/Cbor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>

namespace tw {
namespace {

std::string hex(const Bytes& bytes) { return hexEncode(bytes); }

// Turns the outcome into a string so that tables can compare it directly. Only CborError is
// caught; an exception of another type escapes and fails the test instead of passing for a
// refusal.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CborError& e) {
        return e.what();
    }
    return "<no error>";
}

std::string encodeError(const CborValue& value) {
    return errorOf([&] { encodeCbor(value); });
}
std::string decodeError(const std::string& hexText) {
    return errorOf([&] { decodeCbor(test::fromHex(hexText)); });
}

// ---------------------------------------------------------------------------
// Values from the RFC's diagnostic notation, built independently of the
// decoder. What our model cannot hold (integers past 64 bits, undefined,
// simple values) is reported as unbuildable.

struct Unbuildable {};

// A recursive descent parser: item() reads one value and calls itself for the contents of lists,
// maps and tags, while i_ is the one position they share. Malformed text is a runtime_error and
// fails the test, whereas Unbuildable is an expected outcome that the caller catches.
class Diagnostic {
public:
    // The view does not own its text, so the string passed in must live until parse() has
    // returned.
    explicit Diagnostic(std::string_view text) : s_(text) {}

    CborValue parse() {
        CborValue value = item();
        skipSpace();
        // Without this check a text such as "1 2" would be accepted as 1 and the rest ignored.
        if (i_ != s_.size()) throw std::runtime_error("trailing text in " + std::string(s_));
        return value;
    }

private:
    void skipSpace() {
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    }
    // Advances past the word only when it matches, so alternatives can be tried one after another.
    // Leading spaces stay consumed even when the word does not match.
    bool eat(std::string_view word) {
        skipSpace();
        if (s_.substr(i_).starts_with(word)) {
            i_ += word.size();
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!eat(std::string_view(&c, 1))) throw std::runtime_error(std::string("expected ") + c + " in " + std::string(s_));
    }

    // The words are tried before number(), which serves as the fallback. It has to come last
    // because it also accepts a leading minus and would stop short in "-Infinity".
    CborValue item() {
        skipSpace();
        if (eat("true")) return true;
        if (eat("false")) return false;
        if (eat("null")) return nullptr;
        // The throw leaves the whole parse, so a list that contains one such value is unbuildable
        // as a whole.
        if (eat("undefined") || eat("simple(")) throw Unbuildable{};
        if (eat("-Infinity")) return -std::numeric_limits<double>::infinity();
        if (eat("Infinity")) return std::numeric_limits<double>::infinity();
        if (eat("NaN")) return std::numeric_limits<double>::quiet_NaN();
        if (eat("h'")) {
            const auto end = s_.find('\'', i_);
            // After the opening h' the position is on the first digit, and the text up to the
            // closing quote is the content. For h'' that range is empty and yields an empty byte
            // string.
            const Bytes bytes = test::fromHex(std::string(s_.substr(i_, end - i_)));
            i_ = end + 1;
            return bytes;
        }
        if (s_[i_] == '"') {
            // A backslash skips two characters, so an escaped quote does not end the text and an
            // escaped backslash does not hide the real closing quote.
            std::size_t end = i_ + 1;
            while (s_[end] != '"') end += s_[end] == '\\' ? 2 : 1;
            const auto text = nlohmann::json::parse(s_.substr(i_, end + 1 - i_)).get<std::string>();
            i_ = end + 1;
            return text;
        }
        if (eat("[")) {
            CborList list;
            // The closing bracket is looked for before each item, which lets "[]" give an empty
            // list. In "[1, 2]" the comma is demanded only before the 2, because the list is no
            // longer empty by then.
            while (!eat("]")) {
                if (!list.empty()) expect(',');
                list.push_back(item());
            }
            return list;
        }
        if (eat("{")) {
            CborMap map;
            while (!eat("}")) {
                if (!map.empty()) expect(',');
                // Entries are appended in the order of the text and are not sorted here. Sorting
                // is left to the encoder under test.
                CborValue key = item();
                expect(':');
                map.emplace_back(std::move(key), item());
            }
            return map;
        }
        return number();
    }

    // Reads a float, an integer or a tag. The characters of all number forms are collected first
    // and the form is decided afterwards, so "1.0e+300" arrives as one token.
    CborValue number() {
        const std::size_t start = i_;
        while (i_ < s_.size() && std::string_view("-+0123456789.e").find(s_[i_]) != std::string_view::npos) ++i_;
        const std::string token(s_.substr(start, i_ - start));
        // A point or exponent decides for double even if the value is whole: 1.0 must not become
        // the integer 1, since the two are treated differently by the codec.
        if (token.find_first_of(".e") != std::string::npos) return std::stod(token);
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
        // An integer outside 64 bits, such as 18446744073709551615, sets the error code. The end
        // pointer is compared too, because from_chars would otherwise accept the leading digits of
        // a token and ignore the rest.
        if (ec != std::errc() || end != token.data() + token.size()) throw Unbuildable{};
        // A number directly followed by a parenthesis is a tag: in "1(1363896240)" the 1 is the
        // tag number and the content is read as an item of its own.
        if (eat("(")) {
            CborValue tagged = item();
            expect(')');
            return CborTag(static_cast<std::uint64_t>(n), std::move(tagged));
        }
        return n;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Searches the contents at each level, including map keys and tagged values, because one float
// deep inside is enough for the whole value to be refused.
bool holdsDouble(const CborValue& value) {
    if (value.is<double>()) return true;
    if (const auto* list = value.get<CborList>()) {
        for (const auto& item : *list) {
            if (holdsDouble(item)) return true;
        }
    }
    if (const auto* map = value.get<CborMap>()) {
        for (const auto& [k, v] : *map) {
            if (holdsDouble(k) || holdsDouble(v)) return true;
        }
    }
    if (const auto* tag = value.get<CborTag>()) return holdsDouble(*tag->value);
    return false;
}

nlohmann::json appendixA() {
    std::ifstream in(test::vectorsDir() / "cbor_rfc8949_appendix_a.json");
    return nlohmann::json::parse(in);
}

const std::string kDouble = "CBOR : type non pris en charge (double)";
const std::string kIndefinite = "CBOR : type non pris en charge (longueur indéfinie)";

// Sorts the 64 vectors into three groups, each with its own expectation: floats are refused both
// ways, the listed five are refused by the decoder, and the rest must survive decoding and
// encoding unchanged.
TEST(CborAppendixA, DeterministicExamplesDecodeAndEncodeBackByteForByte) {
    const auto vectors = appendixA();
    ASSERT_EQ(vectors["deterministic_valid"].size(), 64u);
    // What the strict decoder refuses among the deterministic examples, and why.
    const std::map<std::string, std::string> refused = {
        {"18446744073709551615", "CBOR : argument hors limites (18446744073709551615)"},
        {"-18446744073709551616", "CBOR : argument hors limites (18446744073709551615)"},
        {"undefined", "CBOR : type non pris en charge (undefined)"},
        {"simple(16)", "CBOR : type non pris en charge (simple)"},
        {"simple(255)", "CBOR : type non pris en charge (simple)"},
    };
    int decoded = 0, encoded = 0, refusedCount = 0, floats = 0;
    for (const auto& v : vectors["deterministic_valid"]) {
        const std::string diag = v["diagnostic"];
        const std::string hexText = v["hex"];
        SCOPED_TRACE(diag + " = " + hexText);
        std::optional<CborValue> built;
        try {
            // When the notation cannot be built, the value stays empty and the decoder is still
            // tested with the vector's bytes.
            built = Diagnostic(diag).parse();
        } catch (const Unbuildable&) {
        }
        const bool isFloat = built && holdsDouble(*built);

        // The float branch leaves the loop early, before values are compared. NaN is among these
        // vectors and would not equal itself.
        if (isFloat) {
            EXPECT_EQ(decodeError(hexText), kDouble);
            EXPECT_EQ(encodeError(*built), kDouble);
            ++floats;
            continue;
        }
        // CBOR stores a negative integer n as the argument -1 - n. That is why
        // -18446744073709551616 is refused with the argument 18446744073709551615, the same number
        // as for the positive case.
        if (const auto it = refused.find(diag); it != refused.end()) {
            EXPECT_EQ(decodeError(hexText), it->second);
            ++refusedCount;
            continue;
        }
        const CborValue value = decodeCbor(test::fromHex(hexText));
        EXPECT_EQ(hex(encodeCbor(value)), hexText);
        ++decoded;
        if (built) {
            EXPECT_TRUE(value == *built) << "decoded value differs from the diagnostic";
            EXPECT_EQ(hex(encodeCbor(*built)), hexText);
            ++encoded;
        }
    }
    // Counted, so that a parsing slip cannot make the test pass on nothing.
    EXPECT_EQ(floats, 17);
    EXPECT_EQ(refusedCount, 5);
    // The groups account for the full set: 17 + 5 + 42 = 64.
    EXPECT_EQ(decoded, 42);
    EXPECT_EQ(encoded, 40); // the two bignums of 2^64 are read but not written from the diagnostic
}

TEST(CborAppendixA, FloatsAndIndefiniteLengthsAreRefused) {
    const auto vectors = appendixA();
    ASSERT_EQ(vectors["excluded_not_deterministic"].size(), 17u);
    int floats = 0, indefinite = 0;
    for (const auto& v : vectors["excluded_not_deterministic"]) {
        const std::string reason = v["reason"];
        SCOPED_TRACE(v["diagnostic"].get<std::string>() + " = " + v["hex"].get<std::string>());
        if (reason.starts_with("float")) {
            EXPECT_EQ(decodeError(v["hex"]), kDouble);
            ++floats;
        } else {
            // Checking the exact reason keeps a vector excluded for some new cause from being
            // counted as an indefinite length.
            EXPECT_EQ(reason, "indefinite-length item");
            EXPECT_EQ(decodeError(v["hex"]), kIndefinite);
            ++indefinite;
        }
    }
    EXPECT_EQ(floats, 6);
    EXPECT_EQ(indefinite, 11);
}

// ---------------------------------------------------------------------------

TEST(CborEncoder, WritesTheBytesOfTheTable) {
    // This is 9007199254740991, the largest argument the form holds. Because -2^53 has the
    // argument 2^53 - 1, it can still be written although its magnitude is one larger.
    const std::int64_t max = (std::int64_t(1) << 53) - 1;
    // The integer rows sit on both sides of each change in head size. Up to 23 the argument fits
    // in the first byte, 24 needs one more, 256 two, 65536 four and 2^32 eight. Negatives follow
    // the same steps through -1 - n: -25 has the argument 24 and becomes 3818.
    const struct {
        const char* name;
        CborValue value;
        const char* hex;
    } cases[] = {
        {"null", nullptr, "f6"},
        {"false", false, "f4"},
        {"true", true, "f5"},
        {"0", 0, "00"},
        {"23", 23, "17"},
        {"24", 24, "1818"},
        {"255", 255, "18ff"},
        {"256", 256, "190100"},
        {"65535", 65535, "19ffff"},
        {"65536", 65536, "1a00010000"},
        {"2^32", std::int64_t(4294967296), "1b0000000100000000"},
        {"2^53 - 1", max, "1b001fffffffffffff"},
        {"-1", -1, "20"},
        {"-24", -24, "37"},
        {"-25", -25, "3818"},
        {"-50", -50, "3831"},
        {"-2^53", -max - 1, "3b001fffffffffffff"},
        {"empty text", "", "60"},
        {"empty bytes", Bytes{}, "40"},
        {"empty list", CborList{}, "80"},
        {"empty map", CborMap{}, "a0"},
        {"a", "a", "6161"},
        {"small ints are not bytes", CborList{1, 2}, "820102"},
        {"map b, a", CborMap{{"b", 1}, {"a", 2}}, "a2616102616201"},
        {"map a, b", CborMap{{"a", 2}, {"b", 1}}, "a2616102616201"},
        {"integer keys", CborMap{{-50, 0}, {3, 0}, {-1, 0}, {1, 0}}, "a4010003002000383100"},
        {"tag 55799 around null", CborTag(55799, nullptr), "d9d9f7f6"},
        {"tag 18", CborTag(18, CborList{}), "d280"},
        {"nested tags", CborTag(55799, CborTag(18, 0)), "d9d9f7d200"},
    };
    // The two maps of a and b are given in opposite orders and must yield the same bytes. Integer
    // keys sort by their encoded form, so 1, 3, -1, -50 follow from 01, 03, 20 and 3831.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(encodeCbor(c.value)), c.hex);
    }
}

TEST(CborEncoder, OrdersTextKeysBytewise) {
    // The head of a text key carries its length, so shorter keys sort first and letters decide
    // only between equal lengths: "pq" comes before "pcap", and "telemetry" before "timestamp".
    const char* expected[] = {"pq", "pcap", "seal", "proof", "created", "exporter", "telemetry", "timestamp", "disclosure"};
    CborMap map;
    for (const char* key : {"disclosure", "timestamp", "seal", "exporter", "pq", "created", "telemetry", "proof", "pcap"}) {
        map.emplace_back(key, nullptr);
    }
    // The decoder refuses unsorted keys, so a successful read already shows that the encoder
    // sorted them. The loop then pins the exact sequence.
    const CborValue decoded = decodeCbor(encodeCbor(map));
    const auto& entries = *decoded.get<CborMap>();
    ASSERT_EQ(entries.size(), 9u);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(*entries[i].first.get<std::string>(), expected[i]);
}

TEST(CborEncoder, RefusesWhatTheFormCannotHold) {
    const std::int64_t limit = std::int64_t(1) << 53;
    // The message names the argument, not the value. For -2^53 - 1 the argument is 2^53, so the
    // positive and the negative case report the same number.
    const std::string outOfRange = "CBOR : argument hors limites (9007199254740992)";
    // Keys have their own check and message: a float used as a key gets this one, not the message
    // for doubles.
    const std::string mapKey = "CBOR : clé de map entière ou texte attendue";
    const struct {
        const char* name;
        CborValue value;
        std::string message;
    } cases[] = {
        {"2^53", limit, outOfRange},
        {"-2^53 - 1", -limit - 1, outOfRange},
        {"tag number 2^53", CborTag(std::uint64_t(limit), nullptr), outOfRange},
        {"deep inside", CborList{CborMap{{"a", CborList{0, limit}}}}, outOfRange},
        {"float", 1.5, kDouble},
        {"float in a list in a map", CborMap{{"x", CborList{1, 0.0}}}, kDouble},
        {"float in a tag", CborTag(1, 1363896240.5), kDouble},
        {"float key", CborMap{{1.0, 1}}, mapKey},
        {"list key", CborMap{{CborList{}, 1}}, mapKey},
        {"bytes key", CborMap{{Bytes{1}, 1}}, mapKey},
        {"duplicate text key", CborMap{{"a", 1}, {"a", 2}}, "CBOR : clé de map dupliquée"},
        {"duplicate integer key", CborMap{{-1, 1}, {-1, 1}}, "CBOR : clé de map dupliquée"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeError(c.value), c.message);
    }
    // Here the constructor of the value refuses, before an encoder is involved, because 2^64 - 1
    // does not fit a signed 64-bit integer.
    EXPECT_EQ(errorOf([] { CborValue(std::numeric_limits<std::uint64_t>::max()); }),
              "CBOR : argument hors limites (18446744073709551615)");
}

TEST(CborDecoder, RefusesEverythingTheEncoderWouldNotWrite) {
    // Each row breaks one rule. In 1817 the head announces an extra byte for 23, which would have
    // fitted in the head itself. The huge lengths have no content behind them and must end as
    // truncated data, so a declared length cannot be taken as a size to reserve up front.
    const struct {
        const char* name;
        std::string hex;
        std::string message;
    } cases[] = {
        {"nothing", "", "CBOR : données tronquées"},
        {"23 in two bytes", "1817", "CBOR : encodage non minimal"},
        {"255 in three bytes", "1900ff", "CBOR : encodage non minimal"},
        {"length 3 in two bytes", "5803010203", "CBOR : encodage non minimal"},
        {"tag 18 in two bytes", "d81200", "CBOR : encodage non minimal"},
        {"2^53", "1b0020000000000000", "CBOR : argument hors limites (9007199254740992)"},
        {"reserved head", "1c", "CBOR : en-tête invalide"},
        {"integer with no length", "1f", "CBOR : en-tête invalide"},
        {"tag with no length", "df00", "CBOR : en-tête invalide"},
        {"two items", "0000", "CBOR : octets en trop après la valeur"},
        {"short text", "62c3", "CBOR : données tronquées"},
        {"short head", "19ff", "CBOR : données tronquées"},
        {"bad UTF-8", "61ff", "CBOR : texte UTF-8 invalide"},
        {"surrogate", "63eda080", "CBOR : texte UTF-8 invalide"},
        {"keys out of order", "a2616201616102", "CBOR : clés de map non triées"},
        {"text key before integer key", "a26161000100", "CBOR : clés de map non triées"},
        {"duplicate keys", "a2616101616102", "CBOR : clé de map dupliquée"},
        {"null key", "a1f600", "CBOR : clé de map entière ou texte attendue"},
        {"list key", "a18000", "CBOR : clé de map entière ou texte attendue"},
        {"huge array", "9b001fffffffffffff", "CBOR : données tronquées"},
        {"huge map", "ba7fffffff", "CBOR : données tronquées"},
        {"huge byte string", "5b001fffffffffffff", "CBOR : données tronquées"},
        {"break", "ff", kIndefinite},
        {"indefinite map", "bfff", kIndefinite},
        {"half float", "f90000", kDouble},
        {"undefined", "f7", "CBOR : type non pris en charge (undefined)"},
        {"simple(24)", "f818", "CBOR : type non pris en charge (simple)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.hex), c.message);
    }
    // The accepted counterpart of the row with the text key first: the key 1 encodes as 01 and "a"
    // as 6161, so the integer has to lead.
    EXPECT_EQ(decodeError("a20100616100"), "<no error>") << "integer keys sort before text keys";
}

TEST(CborEncoder, NestingIsBoundedAsTheDecodersIs) {
    // Wraps the integer 0 in the given number of lists or single-entry maps, so the number of
    // levels equals the number of containers around it.
    auto nested = [](int levels, bool maps) {
        CborValue value = 0;
        for (int i = 0; i < levels; ++i) value = maps ? CborValue(CborMap{{"k", std::move(value)}}) : CborValue(CborList{std::move(value)});
        return value;
    };
    for (const bool maps : {false, true}) {
        const Bytes deepest = encodeCbor(nested(kMaxCborDepth, maps));
        // The deepest value the encoder accepts must also be accepted by the decoder, otherwise a
        // file could be written that cannot be read.
        EXPECT_EQ(decodeCbor(deepest), nested(kMaxCborDepth, maps)) << "what is written reads back";
        try {
            encodeCbor(nested(kMaxCborDepth + 1, maps));
            ADD_FAILURE() << "no error";
        } catch (const CborError& e) {
            EXPECT_STREQ(e.what(), "CBOR : imbrication trop profonde");
        }
    }
    // A tag counts as a level too: the lists alone reach the limit, and the tag around them goes
    // one past it.
    EXPECT_THROW(encodeCbor(CborTag(1, nested(kMaxCborDepth, false))), CborError);
}

TEST(CborDecoder, NestingIsBounded) {
    // Makes the hex text "81" once per allowed level by filling with 8 and setting each second
    // digit to 1. The byte 81 opens a list of one item, and the "00" appended below is the
    // innermost value.
    std::string within(kMaxCborDepth * 2, '8');
    for (std::size_t i = 1; i < within.size(); i += 2) within[i] = '1';
    EXPECT_EQ(decodeError(within + "00"), "<no error>");
    // One more list in front exceeds the limit. The next check does the same with c1, a tag, so
    // both kinds share one depth count.
    EXPECT_EQ(decodeError("81" + within + "00"), "CBOR : imbrication trop profonde");
    EXPECT_EQ(decodeError("c1" + within + "00"), "CBOR : imbrication trop profonde");
}

} // namespace
} // namespace tw
