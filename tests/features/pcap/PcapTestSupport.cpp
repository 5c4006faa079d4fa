/*
 * Prepares what the container tests run on: a signed record made in memory, and a fixture that
 * opens an encrypted box, lays secure storage over it and stores the recovery phrase. The export
 * service is built on that same storage and documents folder, so SetUp must have run before
 * service() is called.
 */
#include "PcapTestSupport.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/sovereignty/SovereignIdentityService.h"

#include <cstdlib>

namespace tw {

namespace test {

NotarisationModel anchoredPcapRecord() {
    // Built on the first call and kept, so the key derivation and signature are paid for once;
    // each caller gets its own copy to alter.
    static const NotarisationModel record = [] {
        const PqcSigningKey key = PqcService().deriveSigningKey(kPcapPhrase);
        const Sha256Digest hash = sha256(std::string_view("an encrypted archive"));
        NotarisationModel r;
        r.fileHash = hexEncode(hash.data(), hash.size());
        r.id = r.fileHash;
        r.title = "Constat";
        r.txid = std::string(43, 'T');
        r.status = NotarisationStatus::anchored;
        r.pqcAlgorithm = "ML-DSA-87";
        r.publicKey = key.publicKey();
        // Signs the raw digest bytes, while fileHash holds the same digest as hex.
        r.signature = key.sign(Bytes(hash.begin(), hash.end()));
        r.anchoringType = AnchoringType::fullArchive;
        return r;
    }();
    return record;
}

void PcapStoreFixture::SetUp() {
    box_ = EncryptedBox::open(dir_.path(), "box", Bytes(32, 0x42));
    storage_ = std::make_shared<SecureStorageService>(box_);
    docs_ = dir_ / "docs";
    std::filesystem::create_directories(docs_);
    storePhrase(kPcapPhrase);
}

void PcapStoreFixture::TearDown() {
    // Waits for pending work before closing, so that no write is still under way when the box
    // shuts.
    box_->waitForIdle();
    box_->close();
}

void PcapStoreFixture::storePhrase(const std::string& phrase) {
    await(storage_->saveSecureData(SovereignIdentityService::storageKeyFor(kUid), phrase));
}

PcapExportService PcapStoreFixture::service() {
    PcapExportService::Collaborators c;
    c.pqc = std::make_shared<PqcService>();
    c.identity = std::make_shared<SovereignIdentityService>(storage_, [] { return std::optional<std::string>(kUid); });
    c.storage = storage_;
    c.archive = std::make_shared<ArchiveCryptoService>();
    c.currentUid = [] { return std::optional<std::string>(kUid); };
    c.documentsDir = docs_;
    return PcapExportService(std::move(c));
}

void keepAsSeed(const std::string& name, const Bytes& container) {
    // A variable that is set but empty counts as unset.
    if (const char* folder = std::getenv("TW_PCAP_WRITE_SEEDS"); folder && *folder) {
        writeFile(std::filesystem::path(folder) / name, container);
    }
}

} // namespace test

} // namespace tw
