/*
 * Converts bytes to and from hex and base64, and checks text for well-formed UTF-8. Both base64
 * alphabets share encode64 and decode64, with encodeGroups handling whole 3-byte groups through
 * precomputed tables and the callers finishing the last one or two bytes. The decoders return
 * nullopt for malformed input, never a partial result.
 */
#include "core/crypto/Encoding.h"

#include <array>
#include <cstring>

namespace tw {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Both characters of every 12-bit value: half the lookups of one per 6 bits,
// which matters for archives of hundreds of MiB.
struct PairTable {
    std::array<char, 2 * 4096> chars{};
    constexpr explicit PairTable(const char* alphabet) {
        for (std::size_t v = 0; v < 4096; ++v) {
            // The upper six bits pick the first character and the lower six the second, so entry v
            // occupies positions 2v and 2v + 1.
            chars[2 * v] = alphabet[v >> 6];
            chars[2 * v + 1] = alphabet[v & 63];
        }
    }
};
constexpr PairTable kStdPairs(kStd);
constexpr PairTable kUrlPairs(kUrl);

// Whole groups of 3 bytes; returns how many bytes it took.
std::size_t encodeGroups(const std::uint8_t* data, std::size_t size, const PairTable& pairs, char* out) {
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3, out += 4) {
        // Bytes 4D 61 6E give v = 0x4D616E; its halves 0x4D6 and 0x16E look up "TW" and "Fu".
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        std::memcpy(out, &pairs.chars[2 * (v >> 12)], 2);
        std::memcpy(out + 2, &pairs.chars[2 * (v & 0xFFF)], 2);
    }
    return i;
}

std::string encode64(const std::uint8_t* data, std::size_t size, const char* alphabet, const PairTable& pairs,
                     bool padded) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    // Only whole groups are sized here because the tail is appended; for 5 bytes, 8 characters are
    // reserved and 4 sized.
    out.resize(size / 3 * 4);
    const std::size_t i = encodeGroups(data, size, pairs, out.data());
    const std::size_t rest = size - i;
    if (rest == 1) {
        // The byte moves to the top of a 24-bit group, so the missing bits read as zero: 4D alone
        // gives "TQ", then "==" if padded.
        const std::uint32_t v = data[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (padded) out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (padded) out += '=';
    }
    return out;
}

std::optional<Bytes> decode64(std::string_view text, const char* alphabet, bool paddingRequired) {
    std::array<int, 256> table{};
    table.fill(-1);
    // The cast matters where char is signed: a byte above 127 would otherwise give a negative
    // index.
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;

    std::size_t padding = 0;
    // At most two signs are stripped; a third stays in the text and fails the table lookup.
    while (!text.empty() && text.back() == '=' && padding < 2) {
        text.remove_suffix(1);
        ++padding;
    }
    const std::size_t total = text.size() + padding;
    // Unpadded text skips this check unless padding is required: "TQ" decodes as URL-safe base64
    // but not as standard base64.
    if (padding > 0 || paddingRequired) {
        if (total % 4 != 0) return std::nullopt;
    }
    // One leftover character carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    if (padding > 0 && (text.size() % 4) + padding != 4) return std::nullopt;

    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = table[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // Old bits shifted out of the 32-bit accumulator are already written; no more than 12 are
        // pending at once.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, so every text has one decoding only.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

} // namespace

bool isValidUtf8(const std::uint8_t* s, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t c = s[i];
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte in lead position, or a lead byte of F8 and above, ends here.
            return false;
        }
        // i + extra is the index of the sequence's last byte, so this stops a truncated sequence
        // before it is read.
        if (i + extra >= size) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string hexEncode(const std::uint8_t* data, std::size_t size) {
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 15];
    }
    return out;
}

std::optional<Bytes> hexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        // The -1 of hexValue must be caught before the digits are combined, or it would become a
        // plausible byte.
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string base64Encode(const std::uint8_t* data, std::size_t size) { return encode64(data, size, kStd, kStdPairs, true); }

void base64EncodeInto(const std::uint8_t* data, std::size_t size, char* out) {
    const std::size_t i = encodeGroups(data, size, kStdPairs, out);
    // i is a multiple of 3, so this skips exactly the characters already written.
    out += i / 3 * 4;
    // Nothing remains, and data[i] below would read past the end.
    if (i == size) return;
    // A missing second byte counts as zero. Bytes 4D 61 give 0x4D6100 and "TWE="; v stays below
    // 2^24, so the first lookup needs no mask.
    const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (i + 1 < size ? std::uint32_t(data[i + 1]) << 8 : 0);
    out[0] = kStd[v >> 18];
    out[1] = kStd[(v >> 12) & 63];
    out[2] = i + 1 < size ? kStd[(v >> 6) & 63] : '=';
    out[3] = '=';
}
std::optional<Bytes> base64Decode(std::string_view text) { return decode64(text, kStd, true); }

std::string base64UrlEncode(const std::uint8_t* data, std::size_t size, bool padded) {
    return encode64(data, size, kUrl, kUrlPairs, padded);
}
std::optional<Bytes> base64UrlDecode(std::string_view text) { return decode64(text, kUrl, false); }

} // namespace tw
