#include "features/security/presentation/proof/ProofArchiveSource.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/Sha256.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CallLimits.h"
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

// Where a 2xx reply goes while it arrives: an unnamed file beside the
// archives, never memory; its size is bounded by the request.
struct ReplyFile {
    explicit ReplyFile(const std::filesystem::path& dir)
        : file((std::filesystem::create_directories(dir), TempFile::create(dir))),
          sink(std::make_shared<net::HttpBodySink>()) {
        sink->write = [this](const char* data, std::size_t size) {
            writeAll(file.fd(), reinterpret_cast<const std::uint8_t*>(data), size);
            written += size;
        };
    }
    std::string read() const {
        std::string body(static_cast<std::size_t>(written), '\0');
        if (readAt(file.fd(), reinterpret_cast<std::uint8_t*>(body.data()), body.size(), 0) != body.size()) {
            throw std::runtime_error("the downloaded reply was cut short");
        }
        return body;
    }
    TempFile file;
    std::shared_ptr<net::HttpBodySink> sink;
    std::uint64_t written = 0;
};

// A reply past the record's size is the peer's fault, told as such.
net::HttpResponse sendDownload(net::HttpClient& http, const net::HttpRequest& request) {
    try {
        return http.send(request);
    } catch (const net::HttpReplyTooLargeError&) {
        throw ProofActionError("ui.peer_limits.archive_larger_than_expected");
    }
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
            return fromGateway(record, cancel);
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
        FetchedArchive archive = fromGateway(record, cancel);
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
    // A streamed download: bounded by the record's size and a minimum rate, not by a whole-request time.
    const net::CallLimits limits = net::limits::archiveDownload(record.fileSize);
    ReplyFile reply(c_.documentsDir);
    net::BackendRequestInput input;
    input.pathSuffix = record.fileHash;
    input.idToken = c_.user->idToken(false);
    input.maxReplyBytes = limits.maxReplyBytes;
    input.minimumRate = limits.minimumRate;
    input.connectTimeout = limits.connectTimeout;
    input.bodySink = reply.sink;
    input.cancel = cancel;
    const net::HttpResponse response = sendDownload(*c_.http, c_.requests->build(net::BackendCall::VaultDownload, input));
    if (response.status != 200) {
        throw ProofActionError(package ? "ui.notarisation_bundle_detail.telechargement_echoue"
                                       : "ui.notarisation_bundle_detail.coffre_fort_inaccessible_verifiez_votre",
                               statusArg(response.status));
    }
    return keepChecked(reply.read(), record.fileHash, ArchiveOrigin::backendVault);
}

FetchedArchive ProofArchiveSource::fromGateway(const NotarisationModel& record,
                                               const std::shared_ptr<net::CancelToken>& cancel) const {
    ReplyFile reply(c_.documentsDir);
    net::HttpRequest request;
    request.url = arweaveDataUri(*record.txid).toString().toStdString();
    net::applyLimits(request, net::limits::archiveDownload(record.fileSize));
    request.bodySink = reply.sink;
    request.cancel = cancel;
    const net::HttpResponse response = sendDownload(*c_.http, request);
    net::requireStatus(response, 200);
    return keepChecked(reply.read(), record.fileHash, ArchiveOrigin::gateway);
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
