/*
 * Keeps a user's BIP-39 recovery phrase in secure storage under a key built from the uid. Per-user
 * reads and writes resolve that key through currentKey(), which asks the uid source again at each
 * call, so one instance follows a change of user. Text is cleaned before it is checked, and saved
 * in its cleaned form. The bare legacy key is only read here; its value reaches a user through
 * adoptLegacyMnemonic().
 */
#include "features/sovereignty/SovereignIdentityService.h"

#include "core/crypto/bip39/Bip39.h"
#include "core/crypto/bip39/PhraseText.h"
#include "core/storage/SecureStorageService.h"

namespace tw {

SovereignIdentityService::SovereignIdentityService(std::shared_ptr<SecureStorageService> storage,
                                                   CurrentUidSource currentUid)
    : storage_(std::move(storage)), currentUid_(std::move(currentUid)) {}

std::string SovereignIdentityService::storageKeyFor(const std::string& uid) {
    return std::string(kLegacyStorageKey) + "_" + uid;
}

std::optional<std::string> SovereignIdentityService::currentKey() const {
    // Calling an empty std::function throws, so a service built without a source behaves as if
    // nobody were signed in.
    const auto uid = currentUid_ ? currentUid_() : std::nullopt;
    // An empty uid would produce the key "user_mnemonic_", common to all such sessions, so it
    // counts as no user.
    if (!uid || uid->empty()) {
        return std::nullopt;
    }
    return storageKeyFor(*uid);
}

std::optional<std::string> SovereignIdentityService::getMnemonic() const {
    const auto key = currentKey();
    return key ? storage_->readSecureData(*key) : std::nullopt;
}

bool SovereignIdentityService::hasMnemonic() const {
    try {
        const auto stored = getMnemonic();
        return stored && !stored->empty() && validateMnemonic(*stored);
    } catch (...) {
        return false;
    }
}

std::string SovereignIdentityService::cleanMnemonic(std::string_view phrase) { return bip39::cleanPhrase(phrase); }

bool SovereignIdentityService::validateMnemonic(std::string_view phrase) {
    try {
        const std::string cleaned = cleanMnemonic(phrase);
        return !cleaned.empty() && bip39::mnemonicToEntropy(cleaned).has_value();
    } catch (...) {
        return false;
    }
}

QFuture<void> SovereignIdentityService::saveMnemonic(std::string_view phrase) {
    const std::string cleaned = cleanMnemonic(phrase);
    // Checked before the user lookup: an invalid phrase without a user reports invalid_argument.
    // Both errors are thrown by the call itself, not delivered through the future.
    if (!validateMnemonic(cleaned)) {
        throw std::invalid_argument(std::string(kInvalidPhraseMessage));
    }
    const auto key = currentKey();
    if (!key) {
        throw NoSignedInUserError("No signed-in user to hold a recovery phrase");
    }
    return storage_->saveSecureData(*key, cleaned);
}

std::string SovereignIdentityService::generateMnemonic() { return bip39::generateMnemonic(16); }

std::optional<std::string> SovereignIdentityService::legacyMnemonicCandidate() const {
    auto stored = storage_->readSecureData(std::string(kLegacyStorageKey));
    if (!stored || !validateMnemonic(*stored)) {
        return std::nullopt;
    }
    // Returned as stored, not cleaned; a caller that compares it or derives from it has to clean
    // it first.
    return stored;
}

QFuture<void> SovereignIdentityService::adoptLegacyMnemonic() {
    const auto key = currentKey();
    if (!key) {
        throw NoSignedInUserError("No signed-in user to adopt a recovery phrase");
    }
    const auto legacy = legacyMnemonicCandidate();
    if (!legacy) {
        throw std::invalid_argument(std::string(kInvalidPhraseMessage));
    }
    return storage_->saveSecureData(*key, cleanMnemonic(*legacy));
}

} // namespace tw
