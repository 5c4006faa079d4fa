/*
 * Turns a proof record into a signed container, on the caller's thread or in the background. The
 * stored phrase yields the signing key first, so a missing identity stops the export before the
 * cached archive is touched. Telemetry, when asked for, is then decrypted out of that archive, and
 * record, time, public key and telemetry go together into the payload that the same key signs. The
 * collaborators are shared and const, so copies of the service work from one set.
 */
#include "features/pcap/PcapExportService.h"

#include "core/async/Background.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/bip39/PhraseText.h"
#include "core/storage/SecureStorageService.h"
#include "features/pcap/PcapContainer.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/records/ProofPassword.h"
#include "features/security/data/pqc/PqcService.h"

#include <ctime>

namespace tw {
PcapExportService::PcapExportService(Collaborators collaborators)
    : c_(std::make_shared<const Collaborators>(std::move(collaborators))) {}

std::string PcapExportService::isoUtc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    // Rounds down, since integer division truncates toward zero: -1 microsecond gives second -1
    // and sub 999999, which keeps sub within 0 to 999999 for times before 1970.
    const auto seconds = static_cast<std::time_t>(micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0));
    const auto sub = static_cast<int>(micros - static_cast<std::int64_t>(seconds) * 1000000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sub / 1000);
    std::string out(text, static_cast<std::size_t>(n));
    // sub 123045 prints .123 and then 045; sub 123000 stops at .123.
    if (sub % 1000 != 0) {
        std::snprintf(text, sizeof text, "%03d", sub % 1000);
        out += text;
    }
    return out + "Z";
}

std::optional<Bytes> PcapExportService::readCaptureEnvelope(const std::string& fileHash) const {
    const std::filesystem::path cache = proofArchiveCachePath(c_->documentsDir, fileHash);
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing. A missing file, like a missing
    // password below, gives no envelope, which exportContainerSync reports as kTelemetryNotFound.
    if (!std::filesystem::is_regular_file(cache, ec)) return std::nullopt;
    const std::optional<std::string> uid = c_->currentUid ? c_->currentUid() : std::nullopt;
    std::optional<std::string> password = LocalNotarisationStore::readPassword(*c_->storage, fileHash, uid);
    if (!password) return std::nullopt;
    // File to file, never the whole archive in memory; a failure is reported as itself.
    const TempFile plain = openWithProofPassword(*password, [&](const std::string& candidate) {
        return ArchiveCryptoService::decryptArchiveFileWithPasswordSync(cache, candidate, c_->documentsDir);
    });
    secureWipe(*password);
    return captureEnvelopeFromArchiveFile(plain.path());
}

Bytes PcapExportService::exportContainerSync(const NotarisationModel& record, bool withTelemetry) const {
    std::optional<std::string> phrase = c_->identity->getMnemonic();
    if (!phrase || bip39::trimLowerPhrase(*phrase).empty()) throw PcapExportError(PcapExportError::kNoIdentity);
    const PqcSigningKey key = c_->pqc->deriveSigningKey(*phrase);
    secureWipe(*phrase);

    std::optional<Bytes> telemetry;
    if (withTelemetry) {
        telemetry = readCaptureEnvelope(record.fileHash);
        if (!telemetry) throw PcapExportError(PcapExportError::kTelemetryNotFound);
    }
    const Bytes exporterPublicKey = *hexDecode(key.publicKey());
    const std::string created = isoUtc(c_->now ? c_->now() : std::chrono::system_clock::now());
    const PcapInput input = pcapInputFromProof(record, created, exporterPublicKey, telemetry);
    // The signer borrows key by reference, so it may only be called while buildPcapFile runs.
    return buildPcapFile(input, [&key](const Bytes& message) { return *hexDecode(key.sign(message)); });
}

QFuture<Bytes> PcapExportService::exportContainer(NotarisationModel record, bool withTelemetry) const {
    // The task holds its own copy of the service and the record, so the caller's objects need not
    // outlive it.
    return runInBackground(
        [self = *this, record = std::move(record), withTelemetry] { return self.exportContainerSync(record, withTelemetry); });
}

} // namespace tw
