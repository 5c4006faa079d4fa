#pragma once

#include "core/firebase/CurrentUser.h"
#include "core/firebase/auth/FirebaseAuth.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/auth/AuthProviders.h"
#include "features/file_management/presentation/FixedFileManagement.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/presentation/vault/controller/VaultGate.h"
#include "features/security/presentation/vault/controller/VaultSync.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace tw::test {

// The signed-in account; the password check answers as told.
class VaultFakeAuth final : public firebase::FirebaseAuth {
public:
    std::optional<firebase::AuthUser> user = firebase::AuthUser{"u1", "camille@example.fr", true, {}};
    std::string acceptedPassword = "bon-mot-de-passe";
    bool networkDown = false;
    // Atomic, so password checks may be counted from a thread other than the test's.
    std::atomic<int> checks{0};

    std::optional<std::string> uid() const override { return user ? std::optional(user->uid) : std::nullopt; }
    std::string idToken(bool) override { return "token"; }
    std::optional<firebase::AuthUser> currentUser() const override { return user; }
    firebase::AuthUser signInWithCustomToken(const std::string&) override { return {}; }
    firebase::AuthUser createUserWithEmailAndPassword(const std::string&, const std::string&) override { return {}; }
    void sendPasswordResetEmail(const std::string&) override {}
    void sendEmailVerification(const std::optional<firebase::ActionCodeSettings>&) override {}
    firebase::AuthUser reload() override { return user.value_or(firebase::AuthUser{}); }
    // The attempt is counted before anything can fail, so refused and offline checks count too.
    // The network failure comes before the credential test and hides a wrong password; being
    // signed out is reported as an invalid credential.
    void reauthenticateWithPassword(const std::string& email, const std::string& password) override {
        ++checks;
        if (networkDown) throw firebase::FirebaseAuthException("network-request-failed", "");
        if (!user || user->email != email || password != acceptedPassword)
            throw firebase::FirebaseAuthException("invalid-credential", "");
    }
    std::string multiFactorSession() override { return {}; }
    firebase::AuthUser enrollPhoneFactor(const std::string&, const std::string&) override { return {}; }
    std::string apiKey() const override { return {}; }
    void signOut() override { user.reset(); }
    // The listener is not kept, so signOut() changes what uid() and currentUser() return without
    // notifying anyone.
    int addAuthStateListener(AuthStateListener) override { return 1; }
    void removeAuthStateListener(int) override {}
};

// A cloud whose opened documents are `map` (shown through the synchronisation);
// backups answer by fileHash and may be held.
class FakeVaultCloud final : public VaultCloud {
public:
    VaultCloudMap map;
    std::set<std::string> refusedBackups;
    bool holdBackups = false;
    std::promise<void> release;
    // Must stay below `release`, from which it is initialised, as members are built in declaration
    // order. Being shared, it lets several held backups wait for the same release.
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<std::pair<std::string, std::optional<std::string>>> backups;

    bool backup(const NotarisationModel& record, const std::optional<std::string>& password) override {
        // Waits before taking the mutex, so a held backup does not block a test that locks it to
        // read `backups`. The wait has no time limit: a test that holds backups has to call
        // releaseBackups().
        if (holdBackups) released.wait();
        std::lock_guard lock(mutex);
        // Recorded before the answer is chosen, so a refused backup appears in the list as well.
        backups.emplace_back(record.fileHash, password);
        return !refusedBackups.count(record.fileHash);
    }
    // Can be called again: a promise accepts one value only, and the exception from a second
    // set_value() is swallowed. Once released, later backups no longer wait, even with holdBackups
    // still set.
    void releaseBackups() {
        try {
            release.set_value();
        } catch (const std::future_error&) {
        }
    }
};

// The prompts of the gate, counted and answered as told.
struct FakeGate {
    LocalAuthRepository::Availability availability = LocalAuthRepository::Availability::Available;
    bool systemAnswer = true;
    bool passwordAnswer = false;
    int systemPrompts = 0;
    int passwordPrompts = 0;

    // The callbacks capture this object, so it must outlive the gate it returns and stay at the
    // same address. Answers are read at each prompt and can be changed between two of them.
    VaultGate gate() {
        VaultGate g;
        g.availability = [this] { return availability; };
        g.systemPrompt = [this](QWidget*) {
            ++systemPrompts;
            return systemAnswer;
        };
        g.accountPasswordPrompt = [this](QWidget*) {
            ++passwordPrompts;
            return passwordAnswer;
        };
        return g;
    }
};

// Records made with the same hashChar share id and fileHash, whatever their titles.
inline NotarisationModel vaultRecord(char hashChar, const std::string& title, std::int64_t timestamp = 1750000000000) {
    NotarisationModel m;
    m.id = m.fileHash = std::string(64, hashChar);
    m.title = title;
    m.description = "Description de " + title;
    m.fileName = title + ".pdf";
    m.fileSize = 1536;
    m.timestamp = timestamp;
    m.txid = std::string(43, 'T');
    m.pqcAlgorithm = "ML-DSA-87";
    m.signature = std::string(64, 'c');
    return m;
}

// The synchronisation's decrypted map of `uid` holding `map`.
inline void showCloud(FixedFileManagementNotifier& files, const std::string& uid, const VaultCloudMap& map) {
    std::vector<std::pair<std::string, DecryptedBundleMetadata>> bundles;
    // Keeps the map's order and passes on only the hash and metadata of each entry.
    for (const auto& entry : map) bundles.emplace_back(entry.fileHash, entry.metadata);
    files.showBundles(uid, bundles);
}

// An empty optional makes an entry without a file password. The record travels whole in
// notarisationMap, beside the title copied from it.
inline VaultCloudEntry cloudEntry(const NotarisationModel& record, std::optional<std::string> password) {
    VaultCloudEntry entry;
    entry.fileHash = record.fileHash;
    entry.metadata.title = record.title;
    entry.metadata.filePassword = std::move(password);
    entry.metadata.notarisationMap = record.toMap();
    return entry;
}

// A real encrypted store for user u1.
class VaultStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        box_ = EncryptedBox::open(dir_.path(), "box", Bytes(32, 0x42));
        storage_ = std::make_shared<SecureStorageService>(box_);
        store_ = std::make_shared<LocalNotarisationStore>(storage_, [] { return std::optional<std::string>("u1"); });
    }
    // Any other owner of the store or box should be gone by now, because the box is closed once
    // its pending work is done.
    void TearDown() override {
        store_.reset();
        box_->waitForIdle();
        box_->close();
    }
    void save(const NotarisationModel& r) { await(store_->saveLocalNotarisation(r)); }
    void savePassword(const NotarisationModel& r, const std::string& password) {
        // The user in the key has to match the one the store's callback returns in SetUp(), or the
        // password would be filed under another account.
        await(storage_->saveSecureData(LocalNotarisationStore::passwordKey(r.fileHash, "u1"), password));
    }

    // First member, hence destroyed last, after the box whose files it holds.
    TempDir dir_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<SecureStorageService> storage_;
    std::shared_ptr<LocalNotarisationStore> store_;
};

} // namespace tw::test
