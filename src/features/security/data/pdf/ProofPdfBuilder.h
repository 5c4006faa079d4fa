#pragma once

#include "core/pdf/PdfLayout.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/data/assurance/AssuranceDisplay.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tw {

class PdfDocumentLocale;

// The certificate could not be built (bad metadata, a date out of range, the
// PDF writer failing).
class ProofPdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProofPdfInputs {
    // The proof's files as the archive tree lists them.
    std::vector<QString> fileNames;
    // The decrypted files in archive order; a null QByteArray: no bytes.
    std::vector<std::pair<QString, QByteArray>> files;
    // Pictures whose bytes were not read (too large, torn), with the reason:
    // an annex photo among them is reported to onPhotoWarning.
    std::vector<std::pair<QString, QString>> refusedFiles;
    QDateTime generatedAt;
    std::optional<nlohmann::ordered_json> metadata;
    std::function<void(int index, int count)> onPhotoProgress;
    std::function<void(std::optional<int> index, const QString& error)> onPhotoWarning;
    NotarisationModel record;
    // The comma-separated names of qualified time-stamp providers.
    std::string qualifiedTsaNames = kDefaultQualifiedTsaNames;
};

// The values computed from the inputs before anything is laid out.
struct ProofPdfValues {
    QString anchoringLabelKey; // proof.anchoring_date, or proof.creation_date without an authority's time
    QString anchoringDate;
    QString generationDate;
    QString latitude, longitude, altitude, accuracy;
    bool mocked = false;
    bool hasLocation = false;
    std::optional<nlohmann::ordered_json> photos;
    QStringList signatureParts;
    std::optional<QString> token;
    std::optional<qsizetype> tokenSize;
    std::optional<QString> tokenHash;
    QStringList tokenParts;
    // The token's real message imprint is this proof's archive or signed form.
    bool tokenStampsProof = false;
    // A token is there but stamps something else, or is no token at all.
    bool tokenMismatch = false;
    QString timestampText;
    QString providerLabel;
    AssuranceDisplay assurance;
    // The provider label names a qualified provider; the banner and the
    // regulation row also need a matching token.
    bool qualified = false;
    QString algorithmName;
    QString archiveName;

    // Throws ProofPdfError on metadata of the wrong shape or a date out of range.
    static ProofPdfValues of(const ProofPdfInputs& inputs, const PdfDocumentLocale& locale);
};

// The proof certificate: a report (title, description, assurance,
// cryptography, time-stamp, geolocation, archive tree, certification) on A4
// pages with a running header and footer, then one annex page per picture.
class ProofPdfBuilder {
public:
    // Lays the document out on the calling thread (the photo callbacks run
    // there) and serialises it on a worker. The future fails with
    // ProofPdfError; photo problems only reach onPhotoWarning.
    static QFuture<QByteArray> build(const ProofPdfInputs& inputs, const PdfDocumentLocale& locale);

    // The calling thread's share of build: every page laid out, nothing drawn.
    static PdfDocumentPlan plan(const ProofPdfInputs& inputs, const PdfDocumentLocale& locale);

    // A line feed after every 64 characters but the last.
    static QString formatLongCryptoString(const QString& value);
    // At most `count` consecutive parts of ceil(n / count) characters.
    static QStringList cutParts(const QString& text, int count);
    // An Arabic document's tree lines start with a bullet instead of "|-- ".
    static QString branch(const QString& line, bool rtl);
    static QString treeTag(const QString& fileName, const PdfDocumentLocale& locale);
};

} // namespace tw
