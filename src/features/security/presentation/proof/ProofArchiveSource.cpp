/*
 * Finds a proof's encrypted archive on disk or downloads it, choosing the source from the caller's
 * road, the anchoring type and whether a transaction id exists. fetchSync makes that choice and
 * turns the gateway's status errors into messages for the user. Both downloads take the same path:
 * an ArchiveReply streams the body into a file, sendDownload sends the request, the status is
 * checked, and keepChecked compares the hash before the file is handed over. A cached archive is
 * returned with its path and size, and without a TempFile that owns it.
 */
#include "features/security/presentation/proof/ProofArchiveSource.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CallLimits.h"
#include "core/net/HttpClient.h"
#include "features/security/data/archive/ArchiveReply.h"
#include "features/security/data/records/ProofIdentifiers.h"

#include <nlohmann/json.hpp>

namespace tw {

namespace {


TranslationArgs statusArg(int status) { return {{QStringLiteral("statusCode"), QString::number(status)}}; }

// Where a 2xx archive reply goes while it arrives: scanned, its archive
// decoded into a file beside the archives and hashed, never held in memory;
// its size is bounded by the request.
struct ArchiveReply {
    // The callback holds its own reference to the reader, so the sink stays usable for as long as
    // a request keeps it, even apart from this struct.
    explicit ArchiveReply(const std::filesystem::path& dir)
        : reader(std::make_shared<ArchiveReplyReader>(dir)), sink(std::make_shared<net::HttpBodySink>()) {
        sink->write = [reader = reader](const char* data, std::size_t size) { reader->feed(data, size); };
    }
    // Ends the reading and turns the reader's faults into messages: bad base64 has its own, the
    // other faults share one. Callers check the status first, so an error page is reported by its
    // status and not as a reply without an archive.
    ArchiveReplyReader::Result finish() const {
        try {
            return reader->finish();
        } catch (const ArchiveReplyError& e) {
            if (e.fault() == ArchiveReplyError::Fault::notBase64) throw ProofActionError("proof_open.archive_not_base64");
            throw ProofActionError("proof_open.no_archive_in_reply");
        }
    }
    std::shared_ptr<ArchiveReplyReader> reader;
    std::shared_ptr<net::HttpBodySink> sink;
};

// A reply past the record's size is the peer's fault, told as such.
net::HttpResponse sendDownload(net::HttpClient& http, const net::HttpRequest& request) {
    // Only the size error is translated here. Other exceptions pass through unchanged, and the
    // status of the response is left for the caller to check.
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
    // Required first, because the cache path on the next lines is built from it.
    const std::string& fileHash = requireFileHash(record.fileHash);
    const bool hasTxid = record.txid && !record.txid->empty();
    const bool cached = std::filesystem::exists(cachePath(fileHash));
    using namespace std::chrono_literals;

    // On this road the cache file is the last resort after the gateway, whereas the other roads
    // look there first. Only a status error leads to it: a hash mismatch, for example, is thrown
    // on. The vault has no fallback.
    if (road == ArchiveRoad::decryption) {
        if (record.anchoringType == AnchoringType::proofOnly) return fromVault(record, road, cancel);
        if (!hasTxid) throw ProofActionError("ui.notarisation_bundle_detail.aucune_transaction_arweave_pour_cette");
        try {
            return fromGateway(record, cancel);
        } catch (const net::HttpStatusError& e) {
            // Looked up again instead of using the earlier result, since a cache file may have
            // appeared or gone during the download.
            if (std::filesystem::exists(cachePath(fileHash))) return fromCache(fileHash);
            throw ProofActionError("ui.notarisation_bundle_detail.arweave_inaccessible_et_aucune_copie", statusArg(e.status()));
        }
    }

    if (cached) return fromCache(fileHash);
    if (record.anchoringType == AnchoringType::proofOnly) return fromVault(record, road, cancel);
    if (!hasTxid) {
        // A certificate can be made without the archive, so the missing source is an empty result
        // here and an error on the package road.
        if (road == ArchiveRoad::certificate) return std::nullopt;
        throw ProofActionError("ui.notarisation_bundle_detail.aucune_transaction_arweave_pour_cette_2");
    }
    try {
        FetchedArchive archive = fromGateway(record, cancel);
        if (road == ArchiveRoad::certificate && archive.download) {
            // Checked already; a failed write only costs the next download.
            try {
                // The order matters: path changes only once the move has succeeded, and download
                // is released last. If sync or moveTo throws, the result still owns the temporary
                // copy. An empty download with origin gateway tells the certificate run that the
                // archive was cached.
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

// Leaves download empty, so no TempFile owns the cache file and dropping the result does not
// remove it. file_size throws if the file has gone since the caller's check.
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
    ArchiveReply reply(c_.documentsDir);
    net::BackendRequestInput input;
    input.pathSuffix = record.fileHash;
    input.idToken = c_.user->idToken(false);
    input.maxReplyBytes = limits.maxReplyBytes;
    input.minimumRate = limits.minimumRate;
    input.connectTimeout = limits.connectTimeout;
    input.bodySink = reply.sink;
    input.cancel = cancel;
    const net::HttpResponse response = sendDownload(*c_.http, c_.requests->build(net::BackendCall::VaultDownload, input));
    // Checked before finish, so that the body of a refusal is not read as an archive.
    if (response.status != 200) {
        throw ProofActionError(package ? "ui.notarisation_bundle_detail.telechargement_echoue"
                                       : "ui.notarisation_bundle_detail.coffre_fort_inaccessible_verifiez_votre",
                               statusArg(response.status));
    }
    return keepChecked(reply.finish(), record.fileHash, ArchiveOrigin::backendVault);
}

FetchedArchive ProofArchiveSource::fromGateway(const NotarisationModel& record,
                                               const std::shared_ptr<net::CancelToken>& cancel) const {
    ArchiveReply reply(c_.documentsDir);
    net::HttpRequest request;
    // The transaction id is dereferenced without a check: fetchSync calls this only after finding
    // it present and not empty.
    request.url = arweaveDataUri(*record.txid).toString().toStdString();
    net::applyLimits(request, net::limits::archiveDownload(record.fileSize));
    request.bodySink = reply.sink;
    request.cancel = cancel;
    const net::HttpResponse response = sendDownload(*c_.http, request);
    net::requireStatus(response, 200);
    return keepChecked(reply.finish(), record.fileHash, ArchiveOrigin::gateway);
}

FetchedArchive ProofArchiveSource::keepChecked(ArchiveReplyReader::Result reply, const std::string& fileHash,
                                               ArchiveOrigin origin) const {
    // Nothing is used before the archive is known to be this proof's.
    if (reply.sha256Hex != fileHash) throw ProofActionError(kArchiveHashMismatchKey);
    FetchedArchive archive;
    // The path is read before the file's ownership moves into the result below.
    archive.path = reply.file->path();
    archive.origin = origin;
    archive.size = reply.size;
    archive.download = std::move(reply.file);
    return archive;
}

} // namespace tw
