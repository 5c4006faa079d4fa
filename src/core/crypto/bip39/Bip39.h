#pragma once

#include "core/crypto/Bytes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::bip39 {

constexpr std::size_t kWordCount = 2048;

// The English word list, shipped as an application resource and checked against its
// known SHA-256 on first use. Throws CryptoError if the resource is missing or altered.
const std::vector<std::string>& englishWords();

// Index of a word in the English list (exact, lower-case match), or nothing.
std::optional<std::size_t> wordIndex(std::string_view word);

// Entropy (16 to 32 bytes, a multiple of 4) to its phrase of words joined by single blanks.
// Throws CryptoError on any other entropy size.
std::string entropyToMnemonic(const Bytes& entropy);

// The BIP-39 decoding of a phrase of list words separated by single blanks: nothing when
// the word count, a word, the entropy size or the checksum is wrong.
std::optional<SecretBytes> mnemonicToEntropy(std::string_view mnemonic);

// Phrase generation: `entropyBytes` from the secure random source, encoded.
std::string generateMnemonic(std::size_t entropyBytes = 16);

// The 64-byte BIP-39 seed: PBKDF2-HMAC-SHA512 over the NFKD forms of the phrase and of
// "mnemonic" + passphrase, 2048 iterations. The phrase is not checked.
SecretBytes mnemonicToSeed(std::string_view mnemonic, std::string_view passphrase = {});

} // namespace tw::bip39
