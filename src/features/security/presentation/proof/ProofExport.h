#pragma once

#include "core/crypto/Bytes.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/presentation/proof/ProofArchiveSource.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace tw {

class PcapExportService;

// The proof package's manifest: 18 members in a fixed order, nulls kept.
nlohmann::ordered_json proofPackageManifest(const NotarisationModel& record,
                                            std::chrono::system_clock::time_point now, const std::string& note);
// "Tarnwick_" + the title reduced to ASCII letters, digits, "_", "-" and
// blanks (each run of blanks one "_") + "_" + 8 characters of the hash + ".zip".
QString proofPackageFileName(const NotarisationModel& record);
// The package: the archive file, the token when the record has one, the
// manifest, written to a temporary file of `dir` (never whole in memory).
// Blocking.
TempFile buildProofPackageSync(const NotarisationModel& record, const std::filesystem::path& archive,
                               std::chrono::system_clock::time_point now, const std::string& note,
                               const std::filesystem::path& dir);

// What the container's options sheet offers.
struct PcapExportOptions {
    bool telemetryAvailable = false; // the record carries a seal envelope digest
    bool withTelemetry = false;      // the user's choice; only honoured when available
    static PcapExportOptions forRecord(const NotarisationModel& record);
};

// The two exports of the proof tab, each with its busy flag. The results come
// back through signals, for the save dialog: the package as a temporary file
// of `workDir` (kept until the next package or the controller's end), the
// container as bytes.
class ProofExportController : public QObject {
    Q_OBJECT
public:
    ProofExportController(NotarisationModel record, std::shared_ptr<const ProofArchiveSource> source,
                          std::shared_ptr<const PcapExportService> pcap, QObject* parent = nullptr,
                          std::filesystem::path workDir = {});
    ~ProofExportController() override;

    bool isDownloading() const { return downloading_; }
    bool isExportingPcap() const { return exportingPcap_; }

    void exportPackage();
    void exportContainer(const PcapExportOptions& options);

Q_SIGNALS:
    void downloadingChanged(bool busy);
    void exportingPcapChanged(bool busy);
    // The package's temporary file for the save dialog ("zip"), with the proposed name.
    void packageReady(const QString& packageFile, const QString& fileName);
    // The translated text of "echec_du_telechargement" with the cause.
    void packageFailed(const QString& message);
    void containerReady(const QByteArray& bytes, const QString& fileName);
    // "pcap_export.error"; the cause goes to the console.
    void containerFailed(const QString& message);

private:
    NotarisationModel record_;
    std::shared_ptr<const ProofArchiveSource> source_;
    std::shared_ptr<const PcapExportService> pcap_;
    std::shared_ptr<net::CancelToken> cancel_;
    std::filesystem::path workDir_;
    std::shared_ptr<TempFile> package_;
    bool downloading_ = false;
    bool exportingPcap_ = false;
};

} // namespace tw
