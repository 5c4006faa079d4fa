/*
 * Converts between CborValue trees and their single deterministic byte form. Encoding walks the
 * tree recursively, appending a head and then the content, and sorts map entries by their encoded
 * keys; decoding moves one cursor over the input and rebuilds the tree, refusing bytes that break
 * the same head and ordering rules. Both directions share the major type numbers, the argument
 * limit, the depth limit and the error helpers, so a rule changed on one side must be changed on
 * the other.
 */
#include "features/pcap/format/Cbor.h"

#include "core/crypto/Encoding.h"

#include <algorithm>

namespace tw {
namespace {

// Major types sit in the top three bits of a head. Their order matters: argument() tests the range
// kByteString to kMap to find the types that CBOR allows an indefinite length.
constexpr int kUnsigned = 0, kNegative = 1, kByteString = 2, kTextString = 3, kArray = 4, kMap = 5, kTag = 6,
              kSimple = 7;

[[noreturn]] void fail(const std::string& message) { throw CborError("CBOR : " + message); }
[[noreturn]] void outOfRange(std::uint64_t argument) { fail("argument hors limites (" + std::to_string(argument) + ")"); }
[[noreturn]] void unsupported(const char* typeName) { fail(std::string("type non pris en charge (") + typeName + ")"); }
[[noreturn]] void badMapKey() { fail("clé de map entière ou texte attendue"); }
[[noreturn]] void duplicateMapKey() { fail("clé de map dupliquée"); }

// Writes the major type and its argument in the shortest form, most significant byte first. A text
// of 500 bytes gives 0x79 0x01 0xF4: 3 << 5 is 0x60, 25 announces two bytes, and 500 is 0x01F4. An
// argument below 24 fits in the head byte itself.
void writeHead(Bytes& out, int major, std::uint64_t a) {
    if (a > CborValue::kMaxArgument) outOfRange(a);
    const auto first = static_cast<std::uint8_t>(major << 5);
    int size = 0;
    if (a < 24) {
        out.push_back(static_cast<std::uint8_t>(first | a));
        return;
    }
    if (a < 0x100) {
        out.push_back(first | 24);
        size = 1;
    } else if (a < 0x10000) {
        out.push_back(first | 25);
        size = 2;
    } else if (a < 0x100000000ULL) {
        out.push_back(first | 26);
        size = 4;
    } else {
        out.push_back(first | 27);
        size = 8;
    }
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(a >> (8 * i)));
}

// Bytewise lexicographic; a prefix sorts first.
bool bytesLess(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void encodeInto(Bytes& out, const CborValue& value, int depth);

void encodeMap(Bytes& out, const CborMap& map, int depth) {
    // Checked before any key is encoded, so a key of a wrong type gets the key error and not one
    // raised by its own content.
    for (const auto& [key, unused] : map) {
        if (!key.is<std::int64_t>() && !key.is<std::string>()) badMapKey();
    }
    struct Entry {
        Bytes key;
        const CborValue* value;
    };
    std::vector<Entry> entries;
    entries.reserve(map.size());
    // Sorting works on encoded bytes, not on values: 10 (0A), 100 (18 64), -1 (20), "z" (61 7A),
    // "aa" (62 61 61) is the resulting order. The entries point into map, which outlives them.
    for (const auto& [key, value] : map) entries.push_back({encodeCbor(key), &value});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return bytesLess(a.key, b.key); });
    // Equal keys are neighbours once sorted, so comparing each with the one before finds every
    // duplicate.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].key == entries[i - 1].key) duplicateMapKey();
    }
    writeHead(out, kMap, entries.size());
    for (const Entry& entry : entries) {
        out.insert(out.end(), entry.key.begin(), entry.key.end());
        encodeInto(out, *entry.value, depth + 1);
    }
}

// Bounded as the decoder is: a value it could not read back is not written,
// and no input nests deep enough to exhaust the stack.
void encodeInto(Bytes& out, const CborValue& value, int depth) {
    if (depth > kMaxCborDepth) fail("imbrication trop profonde");
    std::visit(
        [&out, depth](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out.push_back(0xF6);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(v ? 0xF5 : 0xF4);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                if (v >= 0) {
                    writeHead(out, kUnsigned, static_cast<std::uint64_t>(v));
                } else {
                    // CBOR stores a negative v as -1 - v, so -500 is written as 499. Adding 1
                    // before negating keeps the lowest int64 from overflowing; writeHead then
                    // refuses it as too large.
                    writeHead(out, kNegative, static_cast<std::uint64_t>(-(v + 1)));
                }
            } else if constexpr (std::is_same_v<T, Bytes>) {
                writeHead(out, kByteString, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, std::string>) {
                writeHead(out, kTextString, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, CborList>) {
                writeHead(out, kArray, v.size());
                for (const CborValue& item : v) encodeInto(out, item, depth + 1);
            } else if constexpr (std::is_same_v<T, CborTag>) {
                writeHead(out, kTag, v.number);
                encodeInto(out, *v.value, depth + 1);
            } else if constexpr (std::is_same_v<T, CborMap>) {
                encodeMap(out, v, depth);
            } else {
                // A type added to Storage without a branch above stops the build here.
                static_assert(std::is_same_v<T, double>);
                unsupported("double");
            }
        },
        value.storage());
}

// ---------------------------------------------------------------------------

class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> data) : data_(data) {}

    CborValue readTop() {
        CborValue value = read(0);
        if (pos_ != data_.size()) fail("octets en trop après la valeur");
        return value;
    }

private:
    std::uint8_t byte() {
        if (pos_ >= data_.size()) fail("données tronquées");
        return data_[pos_++];
    }

    // The argument of a head whose first byte was `first`, refusing any
    // form longer than needed.
    std::uint64_t argument(std::uint8_t first) {
        const int info = first & 0x1F;
        if (info < 24) return static_cast<std::uint64_t>(info);
        // 31 marks an indefinite length on strings, arrays and maps; on the other types that reach
        // this point it is simply invalid.
        if (info == 31) {
            const int major = first >> 5;
            if (major >= kByteString && major <= kMap) unsupported("longueur indéfinie");
            fail("en-tête invalide");
        }
        if (info > 27) fail("en-tête invalide");
        // info 24 to 27 means 1, 2, 4 or 8 argument bytes.
        const int size = 1 << (info - 24);
        std::uint64_t a = 0;
        for (int i = 0; i < size; ++i) a = (a << 8) | byte();
        static constexpr std::uint64_t kSmallest[] = {24, 0x100, 0x10000, 0x100000000ULL};
        // Each width has a smallest value that needs it: 18 17 carries 23, which fits in the head,
        // and is refused, while 18 18 carries 24 and passes.
        if (a < kSmallest[info - 24]) fail("encodage non minimal");
        if (a > CborValue::kMaxArgument) outOfRange(a);
        return a;
    }

    std::span<const std::uint8_t> take(std::uint64_t length) {
        // Compares with what remains instead of adding to pos_, so a huge length cannot overflow.
        // pos_ never passes the end, so the subtraction cannot wrap.
        if (length > data_.size() - pos_) fail("données tronquées");
        const auto piece = data_.subspan(pos_, static_cast<std::size_t>(length));
        pos_ += static_cast<std::size_t>(length);
        return piece;
    }

    CborValue simple(std::uint8_t first) {
        switch (first & 0x1F) {
        case 20: return false;
        case 21: return true;
        case 22: return nullptr;
        case 23: unsupported("undefined");
        case 25:
        case 26:
        case 27: unsupported("double");
        case 31: unsupported("longueur indéfinie");
        default: unsupported("simple");
        }
    }

    CborValue read(int depth) {
        // The top item has depth 0, so an item inside 32 arrays, maps or tags is read and one
        // inside 33 is refused.
        if (depth > kMaxCborDepth) fail("imbrication trop profonde");
        const std::uint8_t first = byte();
        const int major = first >> 5;
        // Must come before argument(): a half float F9 00 00 would otherwise fail as a non-minimal
        // integer instead of as an unsupported double.
        if (major == kSimple) return simple(first);
        const std::uint64_t a = argument(first);
        switch (major) {
        case kUnsigned: return static_cast<std::int64_t>(a);
        // Undoes the encoder's mapping, 499 giving -500. argument() has capped a at kMaxArgument,
        // so neither the cast nor the subtraction overflows.
        case kNegative: return -1 - static_cast<std::int64_t>(a);
        case kByteString: {
            const auto piece = take(a);
            return Bytes(piece.begin(), piece.end());
        }
        case kTextString: {
            const auto piece = take(a);
            if (!isValidUtf8(piece.data(), piece.size())) fail("texte UTF-8 invalide");
            return std::string(piece.begin(), piece.end());
        }
        case kArray: {
            // Every item takes at least one byte: a count past the input is
            // refused before anything is reserved.
            if (a > data_.size() - pos_) fail("données tronquées");
            CborList list;
            list.reserve(static_cast<std::size_t>(a));
            for (std::uint64_t i = 0; i < a; ++i) list.push_back(read(depth + 1));
            return list;
        }
        case kMap: {
            // An entry takes at least two bytes, one for the key and one for the value, so a
            // larger count is refused before reserve.
            if (a > (data_.size() - pos_) / 2) fail("données tronquées");
            CborMap map;
            map.reserve(static_cast<std::size_t>(a));
            std::span<const std::uint8_t> previousKey;
            for (std::uint64_t i = 0; i < a; ++i) {
                const std::size_t keyStart = pos_;
                CborValue key = read(depth + 1);
                if (!key.is<std::int64_t>() && !key.is<std::string>()) badMapKey();
                // Heads are minimal, so the bytes read are the key's one encoding.
                const auto keyBytes = data_.subspan(keyStart, pos_ - keyStart);
                if (i > 0) {
                    if (std::ranges::equal(keyBytes, previousKey)) duplicateMapKey();
                    if (bytesLess(keyBytes, previousKey)) fail("clés de map non triées");
                }
                // A view of the input, not of key, so it stays valid after key is moved into the
                // map. Strictly rising neighbours are enough to prove all keys unique.
                previousKey = keyBytes;
                CborValue value = read(depth + 1);
                map.emplace_back(std::move(key), std::move(value));
            }
            return map;
        }
        // Three bits give 0 to 7 and kSimple has already returned, so only a tag is left; a is its
        // number.
        default: // kTag
            return CborTag(a, read(depth + 1));
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

} // namespace

CborTag::CborTag(std::uint64_t tagNumber, CborValue tagged)
    : number(tagNumber), value(std::make_shared<const CborValue>(std::move(tagged))) {}

// Compares the tagged values themselves, since equal tags may hold different pointers.
bool CborTag::operator==(const CborTag& other) const { return number == other.number && *value == *other.value; }

// Lets the header's template reach the file-local error helper. Integers from 2^53 up to the int64
// maximum do not come here: they are held, and refused when encoded.
void CborValue::throwOutOfRange(std::uint64_t argument) { outOfRange(argument); }

// Scans in entry order, so the first match wins in a hand-built map with duplicate keys. The
// pointer refers into this value and lasts only as long as its map is unchanged.
const CborValue* CborValue::find(std::string_view key) const {
    if (const auto* map = get<CborMap>()) {
        for (const auto& [k, v] : *map) {
            if (const auto* text = k.get<std::string>(); text && *text == key) return &v;
        }
    }
    return nullptr;
}

// Matches integer keys only: 1 does not find the text key "1".
const CborValue* CborValue::find(std::int64_t key) const {
    if (const auto* map = get<CborMap>()) {
        for (const auto& [k, v] : *map) {
            if (const auto* n = k.get<std::int64_t>(); n && *n == key) return &v;
        }
    }
    return nullptr;
}

Bytes encodeCbor(const CborValue& value) {
    Bytes out;
    encodeInto(out, value, 0);
    return out;
}

// Strings are copied out while decoding, so the result does not depend on data staying alive.
CborValue decodeCbor(std::span<const std::uint8_t> data) { return Decoder(data).readTop(); }

} // namespace tw
