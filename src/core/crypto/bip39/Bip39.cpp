/*
 * Encodes random bytes as a phrase of list words, decodes such a phrase back, and stretches a
 * phrase into a seed. Encoding and decoding share one word list, which englishWords loads from the
 * Qt resource and keeps for the life of the process; a word's position in it is the 11-bit number
 * the word stands for. generateMnemonic feeds random bytes to entropyToMnemonic, and
 * mnemonicToEntropy reverses that step and recomputes the checksum. mnemonicToSeed uses neither
 * the list nor the checksum, so it accepts any text.
 */
#include "core/crypto/bip39/Bip39.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/kdf/Pbkdf2.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <mutex>

// The list is compiled into this static library; its registration function must be
// called explicitly, outside any namespace, or a linker may drop it.
static void initBip39Resource() { Q_INIT_RESOURCE(bip39); }

namespace tw::bip39 {

namespace {

constexpr const char* kEnglishSha256 = "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda";

std::vector<std::string> loadEnglish() {
    initBip39Resource();
    QFile file(QStringLiteral(":/bip39/english.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw CryptoError("BIP-39 word list resource missing");
    }
    const QByteArray content = file.readAll();
    const auto digest = sha256(reinterpret_cast<const std::uint8_t*>(content.constData()),
                               static_cast<std::size_t>(content.size()));
    // The hash covers the raw bytes, line ends included, so a copy converted to CRLF is refused
    // here.
    if (hexEncode(digest.data(), digest.size()) != kEnglishSha256) {
        throw CryptoError("BIP-39 word list resource altered");
    }
    std::vector<std::string> words;
    words.reserve(kWordCount);
    std::string current;
    for (const char ch : content) {
        // A word is stored only when its line feed is reached, so the last line needs one too;
        // without it the word stays in `current` and the shape check throws.
        if (ch == '\n') {
            words.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(ch);
        }
    }
    if (words.size() != kWordCount || !current.empty()) {
        throw CryptoError("BIP-39 word list has the wrong shape");
    }
    return words;
}

} // namespace

const std::vector<std::string>& englishWords() {
    // Loaded once; a failed load is retried on the next call rather than cached.
    static std::mutex mutex;
    static std::vector<std::string> words;
    std::lock_guard lock(mutex);
    if (words.empty()) {
        words = loadEnglish();
    }
    // The reference is used after the lock is released. That works because the vector is never
    // changed once it is filled.
    return words;
}

std::optional<std::size_t> wordIndex(std::string_view word) {
    const auto& words = englishWords();
    // The binary search needs the list in ascending byte order. It yields the first word not less
    // than the one sought, so a near miss has to be ruled out by comparison.
    const auto it = std::lower_bound(words.begin(), words.end(), word);
    if (it == words.end() || *it != word) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - words.begin());
}

std::string entropyToMnemonic(const Bytes& entropy) {
    if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0) {
        throw CryptoError("BIP-39 entropy must be 16 to 32 bytes, a multiple of 4");
    }
    const auto& words = englishWords();
    const auto checksum = sha256(entropy);
    const std::size_t entropyBits = entropy.size() * 8;
    // One checksum bit is added per 32 bits of entropy, which makes the total a multiple of 11: 16
    // bytes give 128 + 4 = 132 bits, or 12 words, and 32 bytes give 256 + 8 = 264 bits, or 24
    // words.
    const std::size_t totalBits = entropyBits + entropyBits / 32;
    // Reads entropy and checksum as one string of bits, highest bit of each byte first. With 128
    // entropy bits, bit 130 is bit 2 of the checksum: checksum[0] shifted right by 5.
    auto bitAt = [&](std::size_t i) -> unsigned {
        const std::uint8_t byte = i < entropyBits ? entropy[i / 8] : checksum[(i - entropyBits) / 8];
        return (byte >> (7 - i % 8)) & 1u;
    };
    std::string phrase;
    for (std::size_t w = 0; w < totalBits / 11; ++w) {
        unsigned index = 0;
        for (std::size_t b = 0; b < 11; ++b) {
            index = (index << 1) | bitAt(w * 11 + b);
        }
        if (w > 0) {
            phrase.push_back(' ');
        }
        phrase += words[index];
    }
    return phrase;
}

std::optional<SecretBytes> mnemonicToEntropy(std::string_view mnemonic) {
    std::vector<std::size_t> indices;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = mnemonic.find(' ', start);
        // A leading, trailing or doubled blank yields an empty piece, which is no list word, so
        // the phrase is refused. An empty phrase fails the same way.
        const auto index = wordIndex(mnemonic.substr(start, end == std::string_view::npos ? end : end - start));
        if (!index) {
            return std::nullopt;
        }
        indices.push_back(*index);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    if (indices.size() % 3 != 0) {
        return std::nullopt;
    }
    const std::size_t totalBits = indices.size() * 11;
    // Every 33 bits hold 32 of entropy and 1 of checksum, so 12 words (132 bits) give 128 bits of
    // entropy. The size check below then refuses 9 words (12 bytes) and 27 words (36 bytes).
    const std::size_t entropyBits = 32 * (totalBits / 33);
    const std::size_t entropyBytes = entropyBits / 8;
    if (entropyBytes < 16 || entropyBytes > 32 || entropyBytes % 4 != 0) {
        return std::nullopt;
    }
    // Holds one bit per byte, so the entropy and the checksum can be addressed by plain bit
    // position.
    Bytes bits(totalBits);
    for (std::size_t w = 0; w < indices.size(); ++w) {
        for (std::size_t b = 0; b < 11; ++b) {
            bits[w * 11 + b] = static_cast<std::uint8_t>((indices[w] >> (10 - b)) & 1u);
        }
    }
    SecretBytes entropy(entropyBytes);
    for (std::size_t i = 0; i < entropyBits; ++i) {
        entropy.data()[i / 8] = static_cast<std::uint8_t>(entropy.data()[i / 8] | (bits[i] << (7 - i % 8)));
    }
    const auto checksum = sha256(entropy.bytes());
    bool match = true;
    for (std::size_t i = 0; i < totalBits - entropyBits; ++i) {
        match &= bits[entropyBits + i] == ((checksum[i / 8] >> (7 - i % 8)) & 1u);
    }
    // `bits` spells out the whole entropy, so it is wiped before the checksum result decides which
    // return is taken.
    secureWipe(bits);
    if (!match) {
        return std::nullopt;
    }
    return entropy;
}

std::string generateMnemonic(std::size_t entropyBytes) {
    Bytes entropy = secureRandomBytes(entropyBytes);
    // A size that entropyToMnemonic refuses, such as 15, throws only after the random bytes were
    // drawn; they are wiped on that path too.
    try {
        std::string phrase = entropyToMnemonic(entropy);
        secureWipe(entropy);
        return phrase;
    } catch (...) {
        secureWipe(entropy);
        throw;
    }
}

SecretBytes mnemonicToSeed(std::string_view mnemonic, std::string_view passphrase) {
    // Normalising gives differently composed input the same bytes: é as one character and e with a
    // combining accent lead to the same seed.
    auto nfkd = [](std::string_view text) {
        const QByteArray utf8 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                    .normalized(QString::NormalizationForm_KD)
                                    .toUtf8();
        return Bytes(utf8.begin(), utf8.end());
    };
    Bytes password = nfkd(mnemonic);
    const Bytes salt = nfkd(std::string("mnemonic") + std::string(passphrase));
    SecretBytes seed = pbkdf2HmacSha512(password, salt, 2048, 64);
    secureWipe(password);
    return seed;
}

} // namespace tw::bip39
