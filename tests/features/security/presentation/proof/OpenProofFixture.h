#pragma once

#include "core/arweave/ArweaveGateway.h"
#include "core/config/Environment.h"
#include "core/crypto/Encoding.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/pcap/PcapExportService.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "features/security/presentation/proof/ProofArchiveSource.h"
#include "support/StandinSuite.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tw::test {

inline constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr const char* kUid = "olivia";
// Begins and ends with a blank, so code that trimmed before its first attempt would fail to open
// the proofs.
inline constexpr const char* kPassword = " mot de passe ";

// Proofs notarised for real against one stand-in: the backend keeps the
// archive of a proofOnly proof, the gateway serves the one of a fullArchive.
class OpenProofFixture : public SharedStandin<> {
protected:
    static void SetUpTestSuite() {
        SharedStandin::SetUpTestSuite();
        Environment::instance().loadFromText(std::string(kArweaveDataGatewaySetting) + "=" + standin_->baseUrl() + "\n");
    }
    static void TearDownTestSuite() {
        Environment::instance().resetForTesting();
        SharedStandin::TearDownTestSuite();
    }

    void SetUp() override {
        standin_->clearScripts();
        standin_->control("PUT", "/__standin/timestamps", {{"pendingPolls", 0}});
        user_ = std::make_shared<FixedCurrentUser>(kUid, standin_->issueIdToken(kUid));
        // Order matters: the storage is built on the box, and the helpers below hand that storage
        // to the services.
        box_ = EncryptedBox::open(dir_.path(), "box", Bytes(32, 0x24));
        storage_ = std::make_shared<SecureStorageService>(box_);
        docs_ = dir_ / "docs";
        // Must exist even when a test notarises nothing, since strayFiles() iterates over it.
        std::filesystem::create_directories(docs_);
        requests_ = std::make_shared<net::BackendRequestBuilder>([] { return standin_->baseUrl(); },
                                                                 [] { return std::optional<std::string>(); });
    }
    void TearDown() override {
        standin_->release();
        // Pending work of the box has to end before it is closed, and both before dir_ goes away
        // with the fixture.
        box_->waitForIdle();
        box_->close();
    }

    // Writes the files under "picked", then notarises them with a repository made for this call.
    // Names may hold folders: docs/report.txt becomes picked/docs/report.txt. The repository is a
    // local, so await() has to finish before the return destroys it.
    NotarisationModel notarise(AnchoringType type, std::vector<std::pair<std::string, Bytes>> files,
                               const char* password = kPassword) {
        NotarisationRepository::Collaborators c;
        c.http = std::make_shared<net::CurlHttpClient>();
        c.requests = requests_;
        c.user = user_;
        c.storage = storage_;
        c.pqc = std::make_shared<PqcService>();
        c.archive = std::make_shared<ArchiveCryptoService>();
        c.records = std::make_shared<LocalNotarisationStore>(storage_, [] { return std::optional<std::string>(kUid); });
        c.documentsDir = docs_;
        // No backup is started, so nothing of the kind runs beside the test.
        c.startBackup = [](const NotarisationModel&, std::optional<std::string>) {};
        NotarisationRepository repository(std::move(c));
        NotariseRequest r;
        r.title = "Contrat n°12 / final";
        r.description = "Bail";
        // The certificate's file name is derived from this, so a change here also changes the name
        // the certificate test expects.
        r.fileName = "archive_1750000000123.zip";
        for (const auto& [name, bytes] : files) {
            const auto path = dir_ / "picked" / name;
            std::filesystem::create_directories(path.parent_path());
            writeFile(path, bytes);
            r.files.push_back(path);
        }
        r.filePassword = password;
        r.anchoringType = type;
        r.recoveryPhrase = kPhrase;
        return await(repository.notarise(r));
    }

    // Each call gives a new source, but all use docs_ and so find each other's cached archives.
    // Pass a user to read as someone else; null means the fixture's own.
    std::shared_ptr<ProofArchiveSource> source(std::shared_ptr<CurrentUser> user = nullptr) {
        return std::make_shared<ProofArchiveSource>(ProofArchiveSource::Collaborators{
            std::make_shared<net::CurlHttpClient>(), requests_, user ? user : user_, docs_});
    }

    // The container export signing with the fixture's phrase, stored first.
    std::shared_ptr<PcapExportService> pcapService() {
        // Kept under the key for kUid, the same user the identity service below is told to act
        // for.
        await(storage_->saveSecureData(SovereignIdentityService::storageKeyFor(kUid), kPhrase));
        PcapExportService::Collaborators c;
        c.pqc = std::make_shared<PqcService>();
        c.identity = std::make_shared<SovereignIdentityService>(storage_, [] { return std::optional<std::string>(kUid); });
        c.storage = storage_;
        c.archive = std::make_shared<ArchiveCryptoService>();
        c.currentUid = [] { return std::optional<std::string>(kUid); };
        c.documentsDir = docs_;
        return std::make_shared<PcapExportService>(std::move(c));
    }

    // Depends on the file hash alone, so two records with the same hash share one cache file.
    std::filesystem::path cacheOf(const NotarisationModel& r) const { return proofArchiveCachePath(docs_, r.fileHash); }

    // Files of the documents folder other than the archive caches.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(docs_)) {
            const std::string name = e.path().filename().string();
            if (!name.starts_with("vault_")) out.push_back(name);
        }
        return out;
    }

    // Declared first, so destroyed last, after the box and the storage that work inside it.
    TempDir dir_;
    std::shared_ptr<FixedCurrentUser> user_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<SecureStorageService> storage_;
    std::shared_ptr<net::BackendRequestBuilder> requests_;
    std::filesystem::path docs_;
};

// Runs `f` and returns a copy of the E it threw, for checks on its fields. A type derived from E
// is cut down to E by that copy. Another std::exception is recorded as a failure and thrown on.
template <typename E, typename F>
E expectThrown(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other failure: " << e.what();
        throw;
    }
    ADD_FAILURE() << "no failure";
    // There is no E to return, so the test is ended by throwing. This stands after the try block,
    // so it is not caught as the expected error even when E is std::logic_error.
    throw std::logic_error("no failure");
}

} // namespace tw::test
