/*
 * Turns one key and optional value into a self-contained binary frame and back. A frame is a
 * 4-byte length, the key kind and key, then for a value a 16-byte IV and AES-256-CBC ciphertext,
 * and last a 4-byte CRC. Numbers are little-endian. The CRC is seeded from the store key, so
 * reading under another key normally ends at the checksum, before any decryption.
 */
#include "core/store/BoxFrame.h"

#include "core/crypto/cipher/AesCbc.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"

#include <zlib.h>

#include <climits>

namespace tw::box {
namespace {

constexpr std::uint8_t kKeyKindInteger = 0;
constexpr std::uint8_t kKeyKindText = 1;
constexpr std::uint8_t kValueKindText = 4;
constexpr std::size_t kIvSize = 16;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void appendU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void writeU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string decodeValue(const std::uint8_t* encrypted, std::size_t size, const Bytes& storeKey) {
    // The least possible size is 32 bytes: the IV and one AES block.
    if (size < kIvSize + 16) {
        throw FrameDecodeError("value too short for an encrypted block");
    }
    Bytes plain;
    try {
        plain = aes256CbcDecrypt(storeKey.data(), encrypted, encrypted + kIvSize, size - kIvSize);
    } catch (const CryptoError& e) {
        throw FrameDecodeError(std::string("value cannot be decrypted: ") + e.what());
    }
    // Clears the decrypted bytes on each way out, by return or by throw. It is declared after
    // plain, so it runs while plain still exists.
    struct Wipe {
        Bytes& b;
        ~Wipe() { secureWipe(b); }
    } wipe{plain};

    if (plain.empty() || plain[0] != kValueKindText) {
        throw FrameDecodeError("unsupported value kind " + std::to_string(plain.empty() ? -1 : plain[0]));
    }
    if (plain.size() < 5) {
        throw FrameDecodeError("text value without its length");
    }
    const std::uint32_t textSize = readU32(plain.data() + 1);
    // The plain form is one kind byte, four length bytes and the text: "ab" takes 7 bytes, and 7 -
    // 5 gives the 2 that the length must state.
    if (static_cast<std::size_t>(textSize) != plain.size() - 5) {
        throw FrameDecodeError("text value length does not match its frame");
    }
    if (!isValidUtf8(plain.data() + 5, textSize)) {
        throw FrameDecodeError("text value is not valid UTF-8");
    }
    return std::string(plain.begin() + 5, plain.end());
}

} // namespace

std::uint32_t crc32(std::uint32_t seed, const std::uint8_t* data, std::size_t size) {
    uLong crc = seed;
    while (size > 0) {
        // zlib takes a 32-bit count on common platforms, so larger input goes in pieces, each
        // continuing the CRC of the last.
        const uInt chunk = size > UINT_MAX ? UINT_MAX : static_cast<uInt>(size);
        crc = ::crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t keyChecksum(const Bytes& storeKey) {
    const auto digest = sha256(storeKey);
    return crc32(0, digest.data(), digest.size());
}

std::string integerKeyName(std::uint32_t key) {
    std::string name("\xFF", 1);
    for (int i = 0; i < 4; ++i) name.push_back(static_cast<char>(key >> (8 * i)));
    return name;
}

Bytes encodeFrame(const std::string& key, const std::optional<std::string>& value, const Bytes& storeKey,
                  std::uint32_t keyCrc) {
    Bytes frame;
    frame.reserve(4 + 2 + key.size() + (value ? value->size() + 48 : 0) + 4);
    appendU32(frame, 0); // length, filled in below
    frame.push_back(kKeyKindText);
    // The key size has a single byte, hence the limit of 255; a longer key would be stored with a
    // wrong size.
    frame.push_back(static_cast<std::uint8_t>(key.size()));
    frame.insert(frame.end(), key.begin(), key.end());

    if (value) {
        Bytes plain;
        plain.reserve(5 + value->size());
        plain.push_back(kValueKindText);
        appendU32(plain, static_cast<std::uint32_t>(value->size()));
        plain.insert(plain.end(), value->begin(), value->end());
        // A fresh IV for each frame makes equal values encrypt to different bytes.
        const Bytes iv = secureRandomBytes(kIvSize);
        Bytes cipher = aes256CbcEncrypt(storeKey.data(), iv.data(), plain.data(), plain.size());
        secureWipe(plain);
        frame.insert(frame.end(), iv.begin(), iv.end());
        frame.insert(frame.end(), cipher.begin(), cipher.end());
    }

    // The length counts the whole frame with its CRC: deleting "ab" gives 4 + 1 + 1 + 2 + 4 = 12.
    // It must be set before the CRC is taken, which covers it.
    writeU32(frame.data(), static_cast<std::uint32_t>(frame.size() + 4));
    appendU32(frame, crc32(keyCrc, frame.data(), frame.size()));
    return frame;
}

ParseOutcome parseFrame(const Bytes& file, std::size_t offset, const Bytes& storeKey, std::uint32_t keyCrc,
                        ParsedFrame& out) {
    // Needs offset <= file.size(), or the subtraction wraps.
    const std::size_t left = file.size() - offset;
    if (left < 4) return ParseOutcome::Stop;
    const std::uint32_t length = readU32(file.data() + offset);
    // Checked before the CRC is read, so a damaged length cannot lead past the buffer.
    if (length < 8 || length > left) return ParseOutcome::Stop;

    const std::uint8_t* frame = file.data() + offset;
    const std::size_t bodyEnd = length - 4;
    if (crc32(keyCrc, frame, bodyEnd) != readU32(frame + bodyEnd)) return ParseOutcome::Stop;

    std::size_t pos = 4;
    const std::uint8_t kind = frame[pos++];
    if (kind == kKeyKindText) {
        if (pos + 1 > bodyEnd) throw FrameDecodeError("frame too short for its key");
        const std::size_t keySize = frame[pos++];
        if (pos + keySize > bodyEnd) throw FrameDecodeError("key runs past its frame");
        if (!isValidUtf8(frame + pos, keySize)) throw FrameDecodeError("key is not valid UTF-8");
        out.key.assign(reinterpret_cast<const char*>(frame + pos), keySize);
        pos += keySize;
    } else if (kind == kKeyKindInteger) {
        if (pos + 4 > bodyEnd) throw FrameDecodeError("frame too short for its key");
        out.key = integerKeyName(readU32(frame + pos));
        pos += 4;
    } else {
        throw FrameDecodeError("unknown key kind " + std::to_string(kind));
    }

    out.length = length;
    // Nothing between key and CRC marks a deletion. An empty text still has its IV and ciphertext,
    // so the two stay distinct.
    if (pos == bodyEnd) {
        out.value.reset();
    } else {
        out.value = decodeValue(frame + pos, bodyEnd - pos, storeKey);
    }
    return ParseOutcome::Frame;
}

} // namespace tw::box
