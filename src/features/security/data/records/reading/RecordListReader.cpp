/*
 * Parses a whole JSON list of records in one forward pass and returns either all of them or
 * nothing. Reader moves a single cursor through the text and stores the known keys of the current
 * object in a fixed array of Fields; View shows that array through the nlohmann methods that
 * record_reading::read calls, so the defaults and checks stay in one place. Whatever is malformed
 * or doubtful throws GiveUp, which readCleanRecordList turns into nullopt. The Fields are reused,
 * so one record must be fully read before the next is parsed.
 */
#include "features/security/data/records/reading/RecordListReader.h"

#include "features/security/data/records/reading/NotarisationModelReading.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw {
namespace {

// The keys a record reads; any other key is ignored by the record reader.
constexpr std::array<std::string_view, 23> kRecordKeys = {
    "id", "title", "description", "fileName", "fileSize", "fileHash", "txid", "status",
    "timestamp", "pqcAlgorithm", "publicKey", "signature", "anchoringType", "directoryId",
    "tsSignatureB64", "tsCertificatePdfB64", "timestampedAt", "timestampStatus", "tsaProvider",
    "timestampAddendumTxid", "assuranceLevel", "hardwareSecurityLevel", "hardwareSealPublicJson"};

// The index is also the slot of the key in Fields and FieldViews. Gives -1 for a key no record
// reads.
int keyIndex(std::string_view key) {
    for (std::size_t i = 0; i < kRecordKeys.size(); ++i) {
        if (key == kRecordKeys[i]) return static_cast<int>(i);
    }
    return -1;
}

// The fast road gives up; the reference reader takes the text.
struct GiveUp {};

// Deep enough for any record list; deeper texts go to the reference reader.
constexpr int kMaxDepth = 128;

// One value of a record field, typed as nlohmann types a parsed value: a
// non-negative integer is unsigned, a negative one signed. Numbers with a
// fraction or an exponent, or beyond 64 bits, never get here (GiveUp).
struct Field {
    // Tells which of text, u and i holds the value; the others may keep leftovers from an earlier
    // record.
    enum class Kind { absent, null, string, unsignedInt, signedInt, boolean, array, object };
    Kind kind = Kind::absent;
    mutable std::string text; // handed over once: the record reader reads each key once
    std::uint64_t u = 0;
    std::int64_t i = 0;
};

// A record object, or one of its fields, through the part of nlohmann's
// interface the record reader uses.
class View {
public:
    using Fields = std::array<Field, kRecordKeys.size()>;
    using FieldViews = std::array<View, kRecordKeys.size()>;

    // Lets the array of views exist before Reader's constructor points each one at its field.
    View() = default;
    View(const Fields* fields, const FieldViews* views) : fields_(fields), views_(views) {}
    explicit View(const Field* field) : field_(field) {}

    // A record's field by name; end() (nullptr) when absent.
    const View* find(const char* key) const {
        const int index = keyIndex(key);
        // The index is tested before it is used. A JSON null is not absent: it is found, and
        // is_null() is true for it.
        if (index < 0 || (*fields_)[index].kind == Field::Kind::absent) return nullptr;
        return &(*views_)[index];
    }
    const View* end() const { return nullptr; }

    // A view without a field_ stands for the record itself. The type tests below read field_
    // directly, so they are for views of a field only.
    bool is_object() const { return field_ == nullptr || field_->kind == Field::Kind::object; }
    bool is_null() const { return field_->kind == Field::Kind::null; }
    bool is_string() const { return field_->kind == Field::Kind::string; }
    bool is_number_unsigned() const { return field_->kind == Field::Kind::unsignedInt; }
    // As in nlohmann, an unsigned value counts as an integer too, so the unsigned test is the one
    // that tells them apart.
    bool is_number_integer() const {
        return field_->kind == Field::Kind::unsignedInt || field_->kind == Field::Kind::signedInt;
    }
    bool is_number_float() const { return false; }
    const char* type_name() const {
        if (field_ == nullptr) return "object";
        switch (field_->kind) {
        case Field::Kind::null: return "null";
        case Field::Kind::string: return "string";
        case Field::Kind::boolean: return "boolean";
        case Field::Kind::array: return "array";
        case Field::Kind::object: return "object";
        // Both integer kinds; absent cannot be seen here through find(), which gives end() for it.
        default: return "number";
        }
    }
    template <typename T>
    T get() const {
        if constexpr (std::is_same_v<T, std::string>) {
            // Moves although get() is const, because text is mutable. A second get() of the same
            // field would find a moved-from string.
            return std::move(field_->text);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            return field_->u;
        } else {
            static_assert(std::is_same_v<T, std::int64_t>);
            // Above INT64_MAX the value does not fit, and 2^63 comes out negative; only the
            // uint64_t form shows the true size.
            return field_->kind == Field::Kind::unsignedInt ? static_cast<std::int64_t>(field_->u) : field_->i;
        }
    }

private:
    const Fields* fields_ = nullptr;
    const FieldViews* views_ = nullptr;
    const Field* field_ = nullptr;
};

// A strict JSON reader over the whole text: RFC 8259 grammar, UTF-8 checked
// as the reference parser checks it, control characters refused in texts.
// It gives up, rather than decide, on whatever it is not sure to read as the
// reference does: surrogate escapes, fractions, exponents, integers beyond 64
// bits, deep nesting, elements that are not records.
class Reader {
public:
    // The views point into this object's own arrays and p_ into the caller's text, so a Reader is
    // used where it was built and the text must outlive it.
    explicit Reader(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {
        for (std::size_t i = 0; i < fields_.size(); ++i) views_[i] = View(&fields_[i]);
    }

    std::vector<NotarisationModel> list() {
        std::vector<NotarisationModel> records;
        skipSpace();
        expect('[');
        skipSpace();
        // An empty list is a valid result with no records, distinct from giving up.
        if (peek() == ']') {
            ++p_;
        } else {
            for (;;) {
                records.push_back(record());
                skipSpace();
                const char c = next();
                if (c == ']') break;
                if (c != ',') throw GiveUp();
                // After a comma another record must follow: in "[{...},]" record() finds ']' where
                // it expects '{' and gives up.
                skipSpace();
            }
        }
        skipSpace();
        // Only white space may follow the closing bracket.
        if (p_ != end_) throw GiveUp();
        return records;
    }

private:
    char peek() const {
        // The end of the text is an error wherever a character is still needed, so a truncated
        // list gives up instead of being read past its end.
        if (p_ == end_) throw GiveUp();
        return *p_;
    }
    char next() {
        const char c = peek();
        ++p_;
        return c;
    }
    void expect(char c) {
        if (next() != c) throw GiveUp();
    }
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    NotarisationModel record() {
        View::Fields& fields = fields_;
        // Resetting kind is enough: what remains in text, u and i is not reached while a field is
        // absent.
        for (Field& f : fields) f.kind = Field::Kind::absent;
        expect('{');
        skipSpace();
        if (peek() == '}') {
            ++p_;
        } else {
            for (;;) {
                key_.clear();
                expect('"');
                string(&key_);
                skipSpace();
                expect(':');
                skipSpace();
                const int index = keyIndex(key_);
                if (index >= 0) {
                    // A later duplicate replaces the earlier one, as in the reference reader.
                    fieldValue(fields[index]);
                } else {
                    // An ignored value is still checked in full, so a syntax error under an
                    // unknown key gives up as well.
                    value(nullptr, 1);
                }
                skipSpace();
                const char c = next();
                if (c == '}') break;
                if (c != ',') throw GiveUp();
                skipSpace();
            }
        }
        try {
            // Strings are moved out of the fields into the record here, before the next record()
            // call fills them again. One refused record abandons the whole list, including those
            // already read.
            return record_reading::read(View(&fields_, &views_));
        } catch (const std::exception&) {
            throw GiveUp(); // the reference reader skips it and says why
        }
    }

    void fieldValue(Field& field) {
        const char c = peek();
        if (c == '"') {
            ++p_;
            // string() appends, so text left by a duplicate key or an earlier record has to go
            // first.
            field.text.clear();
            string(&field.text);
            field.kind = Field::Kind::string;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            number(field);
        } else {
            // The first character is enough to tell the type. No content is kept for these kinds:
            // the record reader needs only to see null or a wrong type.
            switch (value(nullptr, 1)) {
            case 'n': field.kind = Field::Kind::null; break;
            case 't':
            case 'f': field.kind = Field::Kind::boolean; break;
            case '[': field.kind = Field::Kind::array; break;
            default: field.kind = Field::Kind::object; break;
            }
        }
    }

    // Reads and checks any value; gives its first character.
    char value(Field* numberOut, int depth) {
        // Bounds the recursion, so deeply nested text cannot exhaust the stack. A field's value is
        // at depth 1 and each nesting adds one; a value at 129 gives up.
        if (depth > kMaxDepth) throw GiveUp();
        const char c = peek();
        switch (c) {
        case '"': ++p_; string(nullptr); break;
        case 'n': literal("null"); break;
        case 't': literal("true"); break;
        case 'f': literal("false"); break;
        case '[':
            ++p_;
            skipSpace();
            // Tested before the loop so that "[]" passes while "[1,]" does not: after the comma,
            // value() sends ']' to number(), which refuses it.
            if (peek() == ']') { ++p_; break; }
            for (;;) {
                value(nullptr, depth + 1);
                skipSpace();
                const char d = next();
                if (d == ']') break;
                if (d != ',') throw GiveUp();
                skipSpace();
            }
            break;
        case '{':
            ++p_;
            skipSpace();
            if (peek() == '}') { ++p_; break; }
            for (;;) {
                expect('"');
                // Keys inside nested objects are checked for syntax but not stored or compared.
                string(nullptr);
                skipSpace();
                expect(':');
                skipSpace();
                value(nullptr, depth + 1);
                skipSpace();
                const char d = next();
                if (d == '}') break;
                if (d != ',') throw GiveUp();
                skipSpace();
            }
            break;
        // Any other first character is tried as a number, and number() refuses it unless it is a
        // minus sign or a digit.
        default: {
            Field ignored;
            number(numberOut ? *numberOut : ignored);
        }
        }
        return c;
    }

    void literal(const char* word) {
        const std::size_t n = std::strlen(word);
        // The length is compared first so that memcmp stays inside the text. "nullx" passes here,
        // but the caller then finds 'x' where a comma or bracket is due.
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) throw GiveUp();
        p_ += n;
    }

    // -?(0|[1-9][0-9]*) only, within 64 bits.
    void number(Field& field) {
        const bool negative = peek() == '-';
        if (negative) ++p_;
        const char first = peek();
        if (first < '0' || first > '9') throw GiveUp();
        std::uint64_t magnitude = 0;
        // A leading zero ends the number: "012" leaves "12" behind, which the caller refuses as a
        // separator.
        if (first == '0') {
            ++p_;
        } else {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                const unsigned digit = static_cast<unsigned>(*p_ - '0');
                // Tested before multiplying, as the overflow would wrap unnoticed. With
                // 1844674407370955161 read so far, a digit 5 gives exactly UINT64_MAX and passes,
                // while a 6 gives up.
                if (magnitude > (UINT64_MAX - digit) / 10) throw GiveUp();
                magnitude = magnitude * 10 + digit;
                ++p_;
            }
        }
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) throw GiveUp();
        if (negative) {
            // One more than INT64_MAX is allowed, since -2^63 is a valid int64_t.
            if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) throw GiveUp();
            field.kind = Field::Kind::signedInt;
            // Negated while still unsigned, because negating 2^63 as an int64_t would overflow:
            // for 5, 0 - 5 wraps to 2^64 - 5, which converts to -5.
            field.i = magnitude == 0 ? 0 : static_cast<std::int64_t>(0 - magnitude);
        } else {
            field.kind = Field::Kind::unsignedInt;
            field.u = magnitude;
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw GiveUp();
    }

    // Three bytes are enough: cp comes from four hex digits, so it is at most 0xFFFF, and
    // surrogates were refused before. For 0xE9 the two-byte branch gives 0xC3 0xA9.
    static void appendUtf8(std::string* out, unsigned cp) {
        if (out == nullptr) return;
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Checks one UTF-8 sequence starting at p_ (a byte of 0x80 or more),
    // with the ranges of RFC 3629; moves past it.
    void utf8Sequence() {
        // Checks the distance to the end before each read, so a sequence cut off by the end of the
        // text gives up.
        const auto byte = [this](std::ptrdiff_t at) {
            if (end_ - p_ <= at) throw GiveUp();
            return static_cast<unsigned char>(p_[at]);
        };
        const unsigned char b0 = byte(0);
        const auto in = [](unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
        int length = 0;
        // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms. A lone
        // continuation byte, 0x80 to 0xBF, matches no branch and gives up.
        if (in(b0, 0xC2, 0xDF)) {
            length = 2;
            if (!in(byte(1), 0x80, 0xBF)) throw GiveUp();
        } else if (in(b0, 0xE0, 0xEF)) {
            length = 3;
            // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above
            // 0x9F would encode a surrogate.
            const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
            if (!in(byte(1), lo, hi) || !in(byte(2), 0x80, 0xBF)) throw GiveUp();
        } else if (in(b0, 0xF0, 0xF4)) {
            length = 4;
            // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F
            // would exceed U+10FFFF.
            const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
            if (!in(byte(1), lo, hi) || !in(byte(2), 0x80, 0xBF) || !in(byte(3), 0x80, 0xBF)) throw GiveUp();
        } else {
            throw GiveUp();
        }
        p_ += length;
    }

    // The rest of a text after its opening quote, appended to `out` when given.
    void string(std::string* out) {
        // Everything before run is already in `out`; the bytes from run to p_ are checked but not
        // yet copied.
        const char* run = p_; // bytes taken as they are, copied in one go
        for (;;) {
#if defined(__SSE2__)
            const __m128i quote = _mm_set1_epi8('"');
            const __m128i backslash = _mm_set1_epi8('\\');
            const __m128i space = _mm_set1_epi8(0x20);
            // Loads only while 16 bytes remain, so it never reads past the text. The byte tests
            // below handle the tail, and the whole text when SSE2 is not there.
            while (end_ - p_ >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
                // Signed compare: below 0x20, and 0x80 and above, both count.
                const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                                     _mm_cmplt_epi8(v, space));
                const int mask = _mm_movemask_epi8(special);
                if (mask != 0) {
                    // The lowest set bit is the first special byte: a mask of 0x0020 moves p_ by
                    // 5. The break leaves only this inner loop, and the tests below decide what
                    // the byte means.
                    p_ += __builtin_ctz(static_cast<unsigned>(mask));
                    break;
                }
                p_ += 16;
            }
#endif
            if (p_ == end_) throw GiveUp();
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if (out) out->append(run, p_);
                ++p_;
                return;
            }
            if (c >= 0x80) {
                // The sequence stays in the current run and is copied with it later.
                utf8Sequence();
                continue;
            }
            if (c < 0x20) throw GiveUp();
            if (c != '\\') {
                ++p_;
                continue;
            }
            // Copies what precedes the backslash before the decoded character is added, which
            // keeps the order: for a\nb, first "a", then the line feed, then "b" with the next
            // run.
            if (out) out->append(run, p_);
            ++p_;
            const char e = next();
            switch (e) {
            case '"': case '\\': case '/': if (out) out->push_back(e); break;
            case 'b': if (out) out->push_back('\b'); break;
            case 'f': if (out) out->push_back('\f'); break;
            case 'n': if (out) out->push_back('\n'); break;
            case 'r': if (out) out->push_back('\r'); break;
            case 't': if (out) out->push_back('\t'); break;
            case 'u': {
                if (end_ - p_ < 4) throw GiveUp();
                const unsigned cp = static_cast<unsigned>(hexDigit(p_[0]) << 12 | hexDigit(p_[1]) << 8 |
                                                          hexDigit(p_[2]) << 4 | hexDigit(p_[3]));
                if (cp >= 0xD800 && cp <= 0xDFFF) throw GiveUp();
                p_ += 4;
                appendUtf8(out, cp);
                break;
            }
            default: throw GiveUp();
            }
            // Starts the next run after the escape, or its raw characters would be copied as well.
            run = p_;
        }
    }

    const char* p_;
    const char* end_;
    // Kept as a member so its buffer serves every key.
    std::string key_;
    View::Fields fields_;
    View::FieldViews views_;
};

} // namespace

// nullopt means that this reader would not decide, not that the text is invalid. Exceptions other
// than GiveUp pass through to the caller.
std::optional<std::vector<NotarisationModel>> readCleanRecordList(const std::string& text) {
    try {
        return Reader(text).list();
    } catch (const GiveUp&) {
        return std::nullopt;
    }
}

} // namespace tw
