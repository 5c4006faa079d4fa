#pragma once

#include "core/crypto/Bytes.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/sovereignty/SovereignIdentityService.h"

#include <QFuture>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw {

class ArchiveCryptoService;
class PqcService;
class SecureStorageService;

// Builds the portable proof container (.pcapc) of an anchored proof, signed
// with the user's current identity key (derived from the recovery phrase).
// With telemetry, the capture envelope is read from the cached archive
// (vault_<fileHash>.bin, opened with the stored archive password) and must
// match the record's seal.
//
// Failures: PcapExportError (no phrase, not anchored, telemetry missing or
// not matching), PcapFormatError (malformed record fields), CborError, and
// the archive decryption's own errors; nothing is written anywhere.
class PcapExportService {
public:
    struct Collaborators {
        std::shared_ptr<PqcService> pqc;
        std::shared_ptr<SovereignIdentityService> identity;
        std::shared_ptr<SecureStorageService> storage;
        std::shared_ptr<ArchiveCryptoService> archive;
        CurrentUidSource currentUid;         // whose archive password is read
        std::filesystem::path documentsDir;  // where vault_<fileHash>.bin is cached
        std::function<std::chrono::system_clock::time_point()> now; // empty: the system clock
    };

    explicit PcapExportService(Collaborators collaborators);

    // Blocking (key derivation, archive decryption): for a worker thread.
    Bytes exportContainerSync(const NotarisationModel& record, bool withTelemetry) const;
    // The same on the thread pool; the future keeps the typed failure.
    QFuture<Bytes> exportContainer(NotarisationModel record, bool withTelemetry) const;

    // UTC, milliseconds always, microseconds when not zero: 2026-12-17T21:04:05.123Z.
    static std::string isoUtc(std::chrono::system_clock::time_point time);

private:
    std::optional<Bytes> readCaptureEnvelope(const std::string& fileHash) const;

    std::shared_ptr<const Collaborators> c_;
};

} // namespace tw
