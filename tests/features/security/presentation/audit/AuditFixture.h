#pragma once

#include "support/StandinSuite.h"
#include "support/TestSupport.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/config/Environment.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/crypto/pqc/MlDsa87.h"
#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/presentation/audit/AuditController.h"
#include "features/security/presentation/notarise/NotariseProviders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace tw::test {

// The save dialog's replacement: the chosen path (none: cancelled), or a failure.
class AuditSaveDialog final : public platform::FileSelectorFacility {
public:
    std::optional<QString> next;
    // When set, this wins over `next`: the dialog throws and returns no path.
    std::optional<std::string> failure;
    int calls = 0;
    QString suggested;
    QString title;
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const QString& t, const QString& name, const QStringList&) override {
        // The call is recorded before a failure is thrown, so a test can also check what a failing
        // dialog was asked.
        ++calls;
        suggested = name;
        title = t;
        if (failure) throw platform::FacilityError(*failure);
        return next;
    }
};

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty text.
inline std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One ML-DSA-87 key for the whole run, as a signer would hold it.
struct Signer {
    // The seed is 32 bytes of value 7, so the key pair is the same in every run.
    pqc::mldsa87::KeyPair keys = pqc::mldsa87::keyGenInternal(Bytes(32, 7));
    std::string publicKeyHex() const { return hexEncode(keys.publicKey); }
    // The signature of the fingerprint's raw bytes.
    std::string sign(const std::string& fileHashHex) const {
        // The decoded value is used without a test, so the argument must be valid hex.
        const Bytes message = *hexDecode(fileHashHex);
        return hexEncode(pqc::mldsa87::sign(keys.secretKey.bytes(), message));
    }
    // The key pair is generated at the first call and reused afterwards.
    static const Signer& shared() {
        static const Signer signer;
        return signer;
    }
};

inline std::string sha256Hex(const Bytes& bytes) {
    const auto d = sha256(bytes);
    return hexEncode(d.data(), d.size());
}

// A gateway record of `archive` (none: proof-only), signed over its hash.
inline nlohmann::json gatewayRecord(const std::optional<Bytes>& archive, const std::string& hashOfProofOnly = {}) {
    // With an archive its own hash is used and the second argument is ignored. Without one, the
    // caller has to give the hash as valid hex, since it is decoded for signing.
    const std::string hash = archive ? sha256Hex(*archive) : hashOfProofOnly;
    nlohmann::json record = {{"fileHash", hash},
                             {"signature", Signer::shared().sign(hash)},
                             {"publicKey", Signer::shared().publicKeyHex()},
                             {"pqc_algorithm", "ML-DSA-87"}};
    // A proof-only record has no such field at all, not an empty one.
    if (archive) record["fileBytesB64"] = base64Encode(*archive);
    return record;
}

inline std::string txidFor(int i) {
    std::string id = "auditTestTransaction0000000000000000000000";
    // Index 0 ends in A and 25 in Z; 26 gives A again, so 26 ids are distinct. The index must not
    // be negative.
    id += static_cast<char>('A' + i % 26);
    return id; // 43 characters
}

// A stored ZIP written by hand, so a test can make an entry lie about its size.
struct RawEntry {
    std::string name;
    std::string data;
    std::optional<std::uint32_t> declaredSize; // what the central directory says
};
// Writes each entry's local header, name and data while collecting the central directory on the
// side, then appends the directory and the end record. One entry "a.txt" holding "hi" takes 30 + 5
// + 2 = 37 bytes, its directory record 46 + 5 = 51 and the end record 22, in all 110.
inline std::string storedZip(const std::vector<RawEntry>& entries) {
    std::string out;
    std::string central;
    // ZIP numbers are little-endian: 0x04034b50 is written as 50 4B 03 04, which begins with "PK".
    const auto u16 = [](std::string& s, std::uint16_t v) { s.push_back(char(v & 0xFF)); s.push_back(char(v >> 8)); };
    const auto u32 = [&](std::string& s, std::uint32_t v) { u16(s, std::uint16_t(v & 0xFFFF)); u16(s, std::uint16_t(v >> 16)); };
    for (const RawEntry& e : entries) {
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        // A declared size goes into both headers, while the data and its checksum stay true. This
        // is how an entry lies about its length.
        const std::uint32_t size = e.declaredSize.value_or(static_cast<std::uint32_t>(e.data.size()));
        // Taken before the header is written, because the directory must point at the header's
        // first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        // Version 2.0, the flag for UTF-8 names, method 0 (stored), then time and date left at
        // zero.
        u32(out, 0x04034b50); u16(out, 20); u16(out, 0x0800); u16(out, 0); u16(out, 0); u16(out, 0);
        u32(out, crc); u32(out, size); u32(out, size);
        u16(out, static_cast<std::uint16_t>(e.name.size())); u16(out, 0);
        out += e.name;
        out += e.data;
        u32(central, 0x02014b50); u16(central, 20); u16(central, 20); u16(central, 0x0800); u16(central, 0);
        u16(central, 0); u16(central, 0); u32(central, crc); u32(central, size); u32(central, size);
        u16(central, static_cast<std::uint16_t>(e.name.size())); u16(central, 0); u16(central, 0); u16(central, 0);
        u16(central, 0); u32(central, 0); u32(central, offset);
        central += e.name;
    }
    // The directory begins where the entries end, so its position is noted before it is appended.
    const std::uint32_t at = static_cast<std::uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50); u16(out, 0); u16(out, 0);
    u16(out, static_cast<std::uint16_t>(entries.size())); u16(out, static_cast<std::uint16_t>(entries.size()));
    u32(out, static_cast<std::uint32_t>(central.size())); u32(out, at); u16(out, 0);
    return out;
}

// A decrypted archive as the screen holds it: `zip` in a private file.
inline std::shared_ptr<const AuditArchive> archiveOf(const std::filesystem::path& dir, const std::string& zip) {
    auto file = std::make_shared<TempFile>(TempFile::create(dir));
    // The bytes are written before openSync is given the file, so it finds the archive complete.
    writeAll(file->fd(), reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size());
    return AuditArchive::openSync(file);
}

// The controller over the stand-in's gateway, fake dialogs and private folders.
class AuditGatewaySuite : public StandinSuite {
protected:
    void SetUp() override {
        // The base class comes first, as the server's address is needed for the setting below.
        StandinSuite::SetUp();
        Translator::instance().load(QStringLiteral("fr"));
        // The deployment setting, as `.env` gives it, points the audit at the stand-in.
        Environment::instance().loadFromText(std::string(kArweaveDataGatewaySetting) + "=" + standin_->baseUrl() + "\n");
        container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(fileSelectorFacilityProvider, static_cast<platform::FileSelectorFacility*>(&save_)),
            overrideWithValue(auditWorkRootProvider, std::filesystem::path(work_.path()))});
        controller_ = std::make_unique<AuditController>(*container_);
        // Without the pause between steps the audits run with no added waiting.
        controller_->setStepPause(0);
    }
    void TearDown() override {
        // The controller was built on the container and goes first; background work is then
        // drained while the container still exists. The environment is reset so that the server's
        // address does not reach later tests.
        controller_.reset();
        drainBackgroundWork();
        container_.reset();
        Environment::instance().resetForTesting();
        StandinSuite::TearDown();
    }
    // Serves `record` as the gateway's raw data of `txid`.
    void serve(const std::string& txid, const nlohmann::json& record, int status = 200) {
        standin_->script({{"method", "GET"}, {"path", "/raw/" + txid}, {"status", status}, {"body", record}});
    }
    // Takes the body as text, so a test can also serve something that is not valid JSON under a
    // JSON content type.
    void serveText(const std::string& txid, const std::string& body, int status = 200) {
        standin_->script({{"method", "GET"}, {"path", "/raw/" + txid}, {"status", status}, {"body", body},
                          {"contentType", "application/json"}});
    }
    void audit(const std::string& txid, const QString& expectedHash = {}, const QString& expectedKey = {}) {
        // Waits for the whole audit, so state() can be checked as soon as this returns.
        await(controller_->startAudit(QString::fromStdString(txid), expectedHash, expectedKey));
    }
    const AuditState& state() const { return controller_->state(); }
    static QString text(const char* key) { return translate(QStringLiteral("ui.audit_screen.") + QLatin1String(key)); }

    // Folders and dialog are declared before the container and the controller, and members are
    // destroyed in reverse order, so they outlive both.
    TempDir work_;
    TempDir out_;
    AuditSaveDialog save_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<AuditController> controller_;
};

} // namespace tw::test
