/*
 * Judges whether a key belongs to an account. evaluate() compares the check in the identity
 * document; without a document it tries the key on sampled ciphertexts and, if one opens, calls
 * bind() so that later evaluations can use the document. With neither document nor data it returns
 * unbound and writes nothing, leaving that choice to the caller. Failed reads are reported as
 * unknown or nothing, apart from a negative answer.
 */
#include "features/sovereignty/binding/IdentityBindingService.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Hmac.h"
#include "core/log/Console.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/sovereignty/binding/FirestoreIdentityBindingStore.h"
#include "features/workspace/data/WorkspaceCryptoService.h"

#include <algorithm>

namespace tw {

namespace {

// Blanks stand for absent fields. Left in, they would count as data that fails to open and turn an
// unbound account into a mismatch.
std::vector<std::string> nonEmpty(std::vector<std::string> texts) {
    std::erase_if(texts, [](const std::string& t) { return t.empty(); });
    return texts;
}

} // namespace

IdentityBindingService::IdentityBindingService(std::shared_ptr<FirestoreIdentityBindingStore> store,
                                               std::shared_ptr<MetadataCryptoService> metadataCrypto,
                                               std::shared_ptr<WorkspaceCryptoService> workspaceCrypto)
    : store_(std::move(store)), metadataCrypto_(std::move(metadataCrypto)), workspaceCrypto_(std::move(workspaceCrypto)) {}

std::string IdentityBindingService::computeCheck(const SecretBytes& key, const std::string& uid) {
    // For the uid "abc" the message is "tarnwick-identity-check/v1/abc". Having the uid in it
    // makes the same key give a different check for each account.
    std::string message(kCheckLabel);
    message += uid;
    const auto mac = hmacSha256(key.data(), key.size(), reinterpret_cast<const std::uint8_t*>(message.data()),
                                message.size());
    return base64Encode(mac.data(), mac.size());
}

void IdentityBindingService::bind(const std::string& uid, const SecretBytes& key) {
    IdentityRecord record;
    record.version = IdentityRecord::kVersion;
    record.check = computeCheck(key, uid);
    store_->writeRecord(uid, record);
}

// `open` reports failure by throwing; whatever it produces is dropped. An empty list gives false.
bool IdentityBindingService::anyOpens(const std::vector<std::string>& ciphertexts,
                                      const std::function<void(const std::string&)>& open) {
    for (const auto& text : ciphertexts) {
        try {
            open(text);
            return true;
        } catch (...) {
            // does not open under this key: try the next one
        }
    }
    return false;
}

IdentityBindingStatus IdentityBindingService::evaluate(const std::string& uid, const SecretBytes& key) {
    try {
        if (const auto record = store_->readRecord(uid)) {
            // A check of another version cannot be compared, so the answer is unknown, not
            // mismatch. A document without a version reads as 0 and ends here too.
            if (record->version != IdentityRecord::kVersion) return IdentityBindingStatus::unknown;
            return record->check == computeCheck(key, uid) ? IdentityBindingStatus::matches
                                                           : IdentityBindingStatus::mismatch;
        }
        const auto bundles = nonEmpty(store_->sampleBundleCiphertexts(uid));
        const auto wrappedKeys = nonEmpty(store_->sampleWorkspaceKeyCiphertexts(uid));
        // Two bundles with blank metadata and no wrapped key leave both lists empty, hence
        // unbound; a single non-blank text that does not open gives mismatch.
        if (bundles.empty() && wrappedKeys.empty()) return IdentityBindingStatus::unbound;

        // One text that opens is enough, and the wrapped keys are not tried once a bundle has
        // opened.
        const bool opened =
            anyOpens(bundles, [&](const std::string& blob) { (void)metadataCrypto_->decrypt(blob, key); }) ||
            anyOpens(wrappedKeys, [&](const std::string& wrapped) { (void)workspaceCrypto_->decryptWmkWithUmk(wrapped, key); });
        if (!opened) return IdentityBindingStatus::mismatch;
        // This write has its own handler because the outer one would turn a match already proven
        // by decryption into unknown.
        try {
            bind(uid, key);
        } catch (const std::exception& e) {
            consoleLine(std::string("[IDENTITY] Liaison du compte antérieur reportée : ") + e.what());
        }
        return IdentityBindingStatus::matches;
    } catch (const std::exception& e) {
        consoleLine(std::string("[IDENTITY] Vérification impossible : ") + e.what());
        return IdentityBindingStatus::unknown;
    } catch (...) {
        consoleLine("[IDENTITY] Vérification impossible : erreur inconnue");
        return IdentityBindingStatus::unknown;
    }
}

std::optional<bool> IdentityBindingService::accountHasIdentity(const std::string& uid) {
    try {
        // Existence alone decides, so a document that evaluate() would call unknown, such as one
        // of another version, still counts as an identity.
        if (store_->hasRecord(uid)) return true;
        const auto bundles = store_->sampleBundleCiphertexts(uid);
        const auto wrappedKeys = store_->sampleWorkspaceKeyCiphertexts(uid);
        const auto any = [](const std::vector<std::string>& texts) {
            return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return !t.empty(); });
        };
        // No key is available here, so non-blank text counts as encrypted data without being
        // opened.
        return any(bundles) || any(wrappedKeys);
    } catch (const std::exception& e) {
        consoleLine(std::string("[IDENTITY] Vérification impossible : ") + e.what());
        return std::nullopt;
    } catch (...) {
        consoleLine("[IDENTITY] Vérification impossible : erreur inconnue");
        return std::nullopt;
    }
}

} // namespace tw
