/*
 * Produces the proof tab's two exports, a zip package and a capture container, each on a worker
 * with its own busy flag so that both may run at once. The package path fetches the archive,
 * builds the manifest from the record and writes both into a temporary file, which the controller
 * keeps alive while the save dialog uses its path. The container comes back as bytes in memory.
 * Failures are caught on the worker and turned into signals by the continuation.
 */
#include "features/security/presentation/proof/ProofExport.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "features/pcap/PcapContainer.h"
#include "features/pcap/PcapExportService.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/assurance/AssuranceDisplay.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"

#include <QDebug>
#include <QRegularExpression>

#include <fstream>

namespace tw {

namespace {

// An absent value becomes an explicit JSON null, so the member is still written.
nlohmann::ordered_json orNull(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// This QByteArray constructor makes a deep copy, so the result outlives the source buffer.
QByteArray toQByteArray(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

nlohmann::ordered_json proofPackageManifest(const NotarisationModel& r, std::chrono::system_clock::time_point now,
                                            const std::string& note) {
    // ordered_json keeps insertion order where plain json would sort the keys, so the order of
    // these assignments is the order in the written manifest.
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    m["tarnwick_version"] = "1.0";
    m["created_at"] = PcapExportService::isoUtc(now);
    m["fileHash"] = r.fileHash;
    m["txid"] = orNull(r.txid);
    m["anchoringType"] = anchoringTypeName(r.anchoringType);
    m["pqcAlgorithm"] = r.pqcAlgorithm;
    m["publicKey"] = r.publicKey;
    m["signature"] = r.signature;
    m["timestamp_ms"] = r.timestamp;
    m["title"] = r.title;
    m["description"] = r.description;
    m["fileName"] = r.fileName;
    m["tsaProvider"] = orNull(r.tsaProvider);
    m["timestampedAt"] = orNull(r.timestampedAt);
    m["timestampStatus"] = orNull(r.timestampStatus);
    m["tsSignatureB64"] = orNull(r.tsSignatureB64);
    m["tsCertificatePdfB64"] = orNull(r.tsCertificatePdfB64);
    m["note"] = note;
    return m;
}

// For example, the title "Lot 7 / été" with a hash starting "ab12cd34" keeps "Lot 7  t", which
// gives "Tarnwick_Lot_7_t_ab12cd34.zip". A title with nothing to keep leaves two underscores in a
// row, and a hash shorter than 8 characters is used whole.
QString proofPackageFileName(const NotarisationModel& record) {
    QString title = QString::fromStdString(record.title);
    QString kept;
    for (const QChar c : title) {
        const char16_t u = c.unicode();
        // Explicit ranges are used because QChar's own letter test would also accept accented and
        // non-Latin letters.
        const bool ascii = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (ascii || u == '_' || u == '-' || c.isSpace()) kept.append(c);
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Runs are merged after the filtering, so blanks that became neighbours when a character
    // between them was dropped also give one underscore.
    kept.replace(blanks, QStringLiteral("_"));
    return QStringLiteral("Tarnwick_") + kept + QLatin1Char('_') + QString::fromStdString(record.fileHash.substr(0, 8)) +
           QStringLiteral(".zip");
}

TempFile buildProofPackageSync(const NotarisationModel& record, const std::filesystem::path& archive,
                               std::chrono::system_clock::time_point now, const std::string& note,
                               const std::filesystem::path& dir) {
    // The token is passed on its own as well as inside the manifest, which carries it as
    // tsSignatureB64.
    return ArchiveCryptoService::createProofEnvelopeFileSync(archive, proofPackageManifest(record, now, note),
                                                             record.tsSignatureB64, dir);
}

PcapExportOptions PcapExportOptions::forRecord(const NotarisationModel& record) {
    PcapExportOptions options;
    options.telemetryAvailable = AssuranceDisplay::of(record).envelopeSha256.has_value();
    return options;
}

ProofExportController::ProofExportController(NotarisationModel record,
                                             std::shared_ptr<const ProofArchiveSource> source,
                                             std::shared_ptr<const PcapExportService> pcap, QObject* parent,
                                             std::filesystem::path workDir)
    : QObject(parent), record_(std::move(record)), source_(std::move(source)), pcap_(std::move(pcap)),
      cancel_(std::make_shared<net::CancelToken>()), workDir_(std::move(workDir)) {
    // Reads the members, not the parameters, which have been moved from by now. Without a source
    // the folder stays empty.
    if (workDir_.empty() && source_) workDir_ = source_->documentsDir();
}

ProofExportController::~ProofExportController() { cancel_->cancel(); }

void ProofExportController::exportPackage() {
    if (downloading_) return;
    downloading_ = true;
    Q_EMIT downloadingChanged(true);
    struct Outcome {
        std::shared_ptr<TempFile> package;
        std::exception_ptr error;
    };
    // Releases the previous package before the new run starts, so a path from an earlier
    // packageReady must no longer be used, even if this run fails.
    package_.reset();
    // Translated before the worker starts, which then only handles a plain string.
    const std::string note = translate("ui.notarisation_bundle_detail.pour_dechiffrer_archive_chiffree_bin").toStdString();
    tw::then(this, runInBackground([record = record_, source = source_, cancel = cancel_, note, dir = workDir_] {
        Outcome outcome;
        try {
            const auto archive = source->fetchSync(record, ArchiveRoad::package, cancel);
            // An existing folder is not an error here; a real failure throws and ends up in
            // packageFailed.
            std::filesystem::create_directories(dir);
            outcome.package = std::make_shared<TempFile>(
                buildProofPackageSync(record, archive->path, std::chrono::system_clock::now(), note, dir));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }), [this](const Outcome& outcome) {
        downloading_ = false;
        Q_EMIT downloadingChanged(false);
        if (outcome.error) {
            Q_EMIT packageFailed(translate("ui.notarisation_bundle_detail.echec_du_telechargement",
                                         {{QStringLiteral("e"), proofErrorText(outcome.error)}}));
        } else {
            // Ownership moves to the controller before the signal, so the file still exists after
            // the slots return and this outcome is gone.
            package_ = outcome.package;
            Q_EMIT packageReady(QString::fromStdString(package_->path().string()), proofPackageFileName(record_));
        }
    });
}

void ProofExportController::exportContainer(const PcapExportOptions& options) {
    if (exportingPcap_) return;
    exportingPcap_ = true;
    Q_EMIT exportingPcapChanged(true);
    struct Outcome {
        Bytes container;
        std::exception_ptr error;
    };
    // Both flags are needed: a choice of telemetry on a record without the digest still exports
    // without it. Options fresh from forRecord leave withTelemetry false.
    const bool telemetry = options.telemetryAvailable && options.withTelemetry;
    tw::then(this, runInBackground([record = record_, pcap = pcap_, telemetry] {
        Outcome outcome;
        try {
            outcome.container = pcap->exportContainerSync(record, telemetry);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }), [this](const Outcome& outcome) {
        exportingPcap_ = false;
        Q_EMIT exportingPcapChanged(false);
        if (outcome.error) {
            qWarning().noquote() << "[PCAP] Export impossible : " + proofErrorText(outcome.error);
            Q_EMIT containerFailed(translate("pcap_export.error"));
        } else {
            Q_EMIT containerReady(toQByteArray(outcome.container), QString::fromStdString(pcapFileName(record_.fileHash)));
        }
    });
}

} // namespace tw
