#pragma once

#include <QFuture>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

class SecureStorageService;

// The uid of the signed-in user, or nothing when nobody is signed in.
using CurrentUidSource = std::function<std::optional<std::string>()>;

// A phrase operation that needs a signed-in user was called without one.
class NoSignedInUserError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The recovery phrase: what a valid phrase is, its cleaned form, and where it is kept.
//
// Each user's phrase is stored under `user_mnemonic_<uid>`. Earlier builds kept one phrase
// per device under the bare `user_mnemonic`, which let a second account on the same machine
// sign with, and read, the first account's phrase. That bare value is never returned for
// anyone: the identity check, once it has confirmed that the phrase belongs to the
// signed-in account, calls adoptLegacyMnemonic() to copy it to that user's key.
class SovereignIdentityService {
public:
    static constexpr std::string_view kLegacyStorageKey = "user_mnemonic";
    static constexpr std::string_view kInvalidPhraseMessage = "Invalid BIP-39 mnemonic phrase";

    SovereignIdentityService(std::shared_ptr<SecureStorageService> storage, CurrentUidSource currentUid);

    // The store key of a user's phrase.
    static std::string storageKeyFor(const std::string& uid);

    // The stored text of the signed-in user, as stored; nothing without a user or a phrase.
    std::optional<std::string> getMnemonic() const;
    // True when the signed-in user's stored text is a valid phrase. Never throws.
    bool hasMnemonic() const;
    // Cleans, then checks by BIP-39 with the English list (12 to 24 words). Never throws.
    static bool validateMnemonic(std::string_view phrase);
    static std::string cleanMnemonic(std::string_view phrase);
    // Stores the cleaned phrase for the signed-in user; completes when it is on disk.
    // Throws std::invalid_argument (kInvalidPhraseMessage) for an invalid phrase and
    // NoSignedInUserError without a user, writing nothing in either case.
    QFuture<void> saveMnemonic(std::string_view phrase);
    // A new 12-word phrase from 16 secure random bytes, already clean; nothing is stored.
    static std::string generateMnemonic();

    // Seam for the identity check. The phrase an earlier build left under the device-wide
    // key, when it is valid; for the check's eyes only.
    std::optional<std::string> legacyMnemonicCandidate() const;
    // Copies that phrase to the signed-in user's key. Call only after the identity check
    // said it matches this account. The device-wide value is left in place, so a failed
    // write loses nothing. Throws NoSignedInUserError, or std::invalid_argument when there
    // is no valid legacy phrase.
    QFuture<void> adoptLegacyMnemonic();

private:
    std::optional<std::string> currentKey() const;

    std::shared_ptr<SecureStorageService> storage_;
    CurrentUidSource currentUid_;
};

} // namespace tw
