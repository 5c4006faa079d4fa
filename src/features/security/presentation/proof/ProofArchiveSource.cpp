#include "features/security/presentation/proof/ProofArchiveSource.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/Sha256.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/HttpClient.h"
#include "features/security/data/ProofIdentifiers.h"

#include <nlohmann/json.hpp>

namespace tw {

namespace {


TranslationArgs statusArg(int status) { return {{QStringLiteral("statusCode"), QString::number(status)}}; }

Bytes archiveBytesOf(const std::string& body) {
    const auto json = nlohmann::json::parse(body); // throws on a body that is no JSON
    if (!json.is_object() || !json.contains("fileBytesB64") || !json["fileBytesB64"].is_string()) {
        throw ProofActionError("proof_open.no_archive_in_reply");
    }
    auto bytes = base64Decode(json["fileBytesB64"].get_ref<const std::string&>());
    if (!bytes) throw ProofActionError("proof_open.archive_not_base64");
    return std::move(*bytes);
}

} // namespace

QString ProofActionError::text() const { return translate(QString::fromUtf8(what()), args_); }

std::filesystem::path ProofArchiveSource::cachePath(const std::string& fileHash) const {
    return proofArchiveCachePath(c_.documentsDir, fileHash);
}

std::optional<FetchedArchive> ProofArchiveSource::fetchSync(const NotarisationModel& record, ArchiveRoad road,
                                                            std::shared_ptr<net::CancelToken> cancel) const {
    const std::string& fileHash = requireFileHash(record.fileHash);
    const bool hasTxid = record.txid && !record.txid->empty();
    const bool cached = std::filesystem::exists(cachePath(fileHash));
    using namespace std::chrono_literals;

    if (road == ArchiveRoad::decryption) {
        if (record.anchoringType == AnchoringType::proofOnly) return fromVault(record, road, cancel);
        if (!hasTxid) throw ProofActionError("ui.notarisation_bundle_detail.aucune_transaction_arweave_pour_cette");
        try {
            return fromGateway(record, 20s, cancel);
        } catch (const net::HttpStatusError& e) {
            if (std::filesystem::exists(cachePath(fileHash))) return fromCache(fileHash);
            throw ProofActionError("ui.notarisation_bundle_detail.arweave_inaccessible_et_aucune_copie", statusArg(e.status()));
        }
    }

    if (cached) return fromCache(fileHash);
    if (record.anchoringType == AnchoringType::proofOnly) return fromVault(record, road, cancel);
    if (!hasTxid) {
        if (road == ArchiveRoad::certificate) return std::nullopt;
        throw ProofActionError("ui.notarisation_bundle_detail.aucune_transaction_arweave_pour_cette_2");
    }
    try {
        FetchedArchive archive = fromGateway(record, road == ArchiveRoad::package ? 30s : 15s, cancel);
        if (road == ArchiveRoad::certificate && archive.download) {
            // Checked already; a failed write only costs the next download.
            try {
                archive.download->sync();
                archive.download->moveTo(cachePath(fileHash));
                archive.path = cachePath(fileHash);
                archive.download.reset();
            } catch (const std::exception&) {
            }
        }
        return archive;
    } catch (const net::HttpStatusError& e) {
        throw ProofActionError("ui.notarisation_bundle_detail.arweave_inaccessible_reessayez_plus_tard", statusArg(e.status()));
    }
}

FetchedArchive ProofArchiveSource::fromCache(const std::string& fileHash) const {
    FetchedArchive archive;
    archive.path = cachePath(fileHash);
    archive.origin = ArchiveOrigin::cache;
    archive.size = std::filesystem::file_size(archive.path);
    return archive;
}

FetchedArchive ProofArchiveSource::fromVault(const NotarisationModel& record, ArchiveRoad road,
                                             const std::shared_ptr<net::CancelToken>& cancel) const {
    const bool package = road == ArchiveRoad::package;
    if (!c_.user || !c_.user->uid()) {
        throw ProofActionError(package ? "ui.notarisation_bundle_detail.utilisateur_non_authentifie"
                                       : "ui.notarisation_bundle_detail.utilisateur_non_authentifie_reconnectez");
    }
    net::BackendRequestInput input;
    input.pathSuffix = record.fileHash;
    input.idToken = c_.user->idToken(false);
    input.timeout = std::chrono::seconds(package ? 20 : 15);
    input.cancel = cancel;
    const net::HttpResponse response = c_.http->send(c_.requests->build(net::BackendCall::VaultDownload, input));
    if (response.status != 200) {
        throw ProofActionError(package ? "ui.notarisation_bundle_detail.telechargement_echoue"
                                       : "ui.notarisation_bundle_detail.coffre_fort_inaccessible_verifiez_votre",
                               statusArg(response.status));
    }
    return keepChecked(response.body, record.fileHash, ArchiveOrigin::backendVault);
}

FetchedArchive ProofArchiveSource::fromGateway(const NotarisationModel& record, std::chrono::milliseconds timeout,
                                               const std::shared_ptr<net::CancelToken>& cancel) const {
    net::HttpRequest request;
    request.url = arweaveDataUri(*record.txid).toString().toStdString();
    request.timeout = timeout;
    request.cancel = cancel;
    const net::HttpResponse response = c_.http->send(request);
    net::requireStatus(response, 200);
    return keepChecked(response.body, record.fileHash, ArchiveOrigin::gateway);
}

FetchedArchive ProofArchiveSource::keepChecked(const std::string& body, const std::string& fileHash,
                                               ArchiveOrigin origin) const {
    Bytes bytes = archiveBytesOf(body);
    const Sha256Digest digest = sha256(bytes);
    if (hexEncode(Bytes(digest.begin(), digest.end())) != fileHash) throw ProofActionError(kArchiveHashMismatchKey);
    std::filesystem::create_directories(c_.documentsDir);
    auto file = std::make_shared<TempFile>(TempFile::create(c_.documentsDir));
    writeAll(file->fd(), bytes.data(), bytes.size());
    FetchedArchive archive;
    archive.path = file->path();
    archive.origin = origin;
    archive.size = bytes.size();
    archive.download = std::move(file);
    return archive;
}

} // namespace tw
