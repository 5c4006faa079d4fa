/*
 * Turns the notarisation map of a shared proof into what the details sheet shows: a record for
 * display, a document kind, a size text and the decrypted files. openWorkspaceProofSync runs the
 * whole path: fetchSync checks the map's identifiers and streams the archive from the vault or the
 * gateway into a temporary file, its SHA-256 is compared with the record, and the bytes are then
 * decrypted, unzipped and mapped to names and contents. Failures are thrown inside and leave as a
 * key or a plain text in the result, so a worker thread can do the work and the sheet can word the
 * outcome.
 */
#include "features/workspace/presentation/details/WorkspaceProofArchive.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/crypto/CryptoError.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CallLimits.h"
#include "core/net/HttpClient.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/archive/ArchiveReply.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/records/ProofPassword.h"
#include "features/security/presentation/proof/ProofArchiveSource.h"

#include <map>

namespace tw {

namespace {

constexpr const char* kKeys = "ui.workspace_vault_screen.";

[[noreturn]] void fail(const char* key, TranslationArgs args = {}) {
    throw WorkspaceProofDownloader::Failure(WorkspaceProofFailure{std::string(kKeys) + key, std::move(args), {}});
}

// Takes the key whole, for messages outside the vault screen's group; fail would put its prefix in
// front of them.
[[noreturn]] void failWithKey(const char* fullKey) {
    throw WorkspaceProofDownloader::Failure(WorkspaceProofFailure{fullKey, {}, {}});
}

TranslationArgs statusArg(int status) { return {{QStringLiteral("statusCode"), QString::number(status)}}; }

// Folds ASCII letters only, whatever the locale, so the bytes of a UTF-8 sequence pass unchanged.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// An absent member and one that is not a string both give nullopt, so a wrong type in the map does
// not throw here.
std::optional<std::string> textMember(const nlohmann::ordered_json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace

// Only the text after the last dot counts, in any letter case: "backup.tar.GZ" is looked up as
// "gz", while "plan.dwg" is not in the table and gives "DWG".
QString workspaceProofType(const std::string& fileName) {
    if (fileName.empty()) return QStringLiteral("Inconnu");
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return QStringLiteral("Fichier");
    const std::string ext = lower(fileName.substr(dot + 1));
    static const std::map<std::string, const char*> kinds = {
        {"png", "Image / Photo"}, {"jpg", "Image / Photo"}, {"jpeg", "Image / Photo"}, {"gif", "Image / Photo"},
        {"webp", "Image / Photo"}, {"mp4", "Vidéo"}, {"mov", "Vidéo"}, {"avi", "Vidéo"}, {"mkv", "Vidéo"},
        {"mp3", "Audio"}, {"wav", "Audio"}, {"m4a", "Audio"}, {"ogg", "Audio"}, {"pdf", "Document PDF"},
        {"doc", "Document Word"}, {"docx", "Document Word"}, {"xls", "Feuille de calcul Excel"},
        {"xlsx", "Feuille de calcul Excel"}, {"zip", "Archive ZIP / Compilée"}, {"tar", "Archive ZIP / Compilée"},
        {"gz", "Archive ZIP / Compilée"}, {"rar", "Archive ZIP / Compilée"}, {"txt", "Fichier Texte"},
        {"md", "Fichier Texte"}};
    const auto it = kinds.find(ext);
    if (it != kinds.end()) return QString::fromUtf8(it->second);
    return QString::fromStdString(ext).toUpper();
}

QString workspaceFileSizeText(std::int64_t bytes) {
    // One decimal rounded half away from zero, on integers so that no
    // floating-point tie goes the wrong way.
    auto oneDecimal = [](std::int64_t value, std::int64_t unit) {
        // Adding half a unit before the division rounds to the nearest tenth: 1100 bytes give
        // (11000 + 512) / 1024 = 11, shown as "1.1 Ko".
        const std::int64_t tenths = (value * 10 + unit / 2) / unit;
        return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
    };
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1048576) return oneDecimal(bytes, 1048576) + QStringLiteral(" Mo");
    return oneDecimal(bytes, 1024) + QStringLiteral(" Ko");
}

std::optional<NotarisationModel> shownWorkspaceRecord(const std::optional<nlohmann::ordered_json>& map) {
    if (!map || !map->is_object()) return std::nullopt;
    // Shown as written: the identifiers are read apart, so that a malformed
    // one still lets the rest of the record be seen.
    nlohmann::ordered_json rest = *map;
    const std::optional<std::string> fileHash = textMember(rest, "fileHash");
    const std::optional<std::string> txid = textMember(rest, "txid");
    // fromMap gets a well-formed hash in place of the written one, which is put back on the record
    // afterwards, or an empty text when the map has none. timestampAddendumTxid is dropped and not
    // restored.
    rest["fileHash"] = std::string(64, '0');
    rest.erase("txid");
    rest.erase("timestampAddendumTxid");
    try {
        NotarisationModel record = NotarisationModel::fromMap(rest);
        record.fileHash = fileHash.value_or(std::string());
        if (txid && !txid->empty()) record.txid = txid;
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// For files/a.txt, files/b.txt and a second files/a.txt, names becomes a.txt, b.txt, a.txt, while
// contents holds a.txt with the bytes of the third entry, then b.txt. The map `where` remembers
// each name's index in contents.
WorkspaceProofEntries mapWorkspaceProofEntries(std::vector<ZipEntry> entries) {
    WorkspaceProofEntries out;
    std::map<std::string, std::size_t> where;
    for (ZipEntry& entry : entries) {
        std::string name = std::move(entry.name);
        // The search resumes where the prefix was erased, so prefixes in a row go too:
        // files/files/a.txt ends as a.txt.
        for (std::size_t at = name.find("files/"); at != std::string::npos; at = name.find("files/", at)) {
            name.erase(at, 6);
        }
        out.names.push_back(name);
        const auto it = where.find(name);
        if (it == where.end()) {
            where.emplace(name, out.contents.size());
            out.contents.emplace_back(std::move(name), std::move(entry.data));
        } else {
            out.contents[it->second].second = std::move(entry.data);
        }
    }
    return out;
}

// Translation waits until this call, so a worker hands over keys and values rather than finished
// sentences.
QString WorkspaceProofFailure::text() const {
    return key.empty() ? plain : translate(QString::fromStdString(key), args);
}

struct WorkspaceProofDownloader::Reply {
    explicit Reply(const std::filesystem::path& dir)
        : reader(std::make_shared<ArchiveReplyReader>(dir)), sink(std::make_shared<net::HttpBodySink>()) {
        // The callback holds its own reference to the reader instead of capturing this, so the
        // sink stays usable even if it outlives the Reply.
        sink->write = [reader = reader](const char* data, std::size_t size) { reader->feed(data, size); };
    }
    std::shared_ptr<ArchiveReplyReader> reader;
    std::shared_ptr<net::HttpBodySink> sink;
};

namespace {

// Only the exceeded size limit gets a message of its own; other errors of send go on to the
// caller.
net::HttpResponse sendDownload(net::HttpClient& http, const net::HttpRequest& request) {
    try {
        return http.send(request);
    } catch (const net::HttpReplyTooLargeError&) {
        failWithKey("ui.peer_limits.archive_larger_than_expected");
    }
}

} // namespace

// Ends the reply and hands its file over. finish may throw ArchiveReplyError, which the callers
// word according to the source; an empty or mismatching archive throws Failure, which their
// ArchiveReplyError handlers let through.
std::shared_ptr<TempFile> WorkspaceProofDownloader::checked(Reply& reply, const std::string& fileHash) const {
    ArchiveReplyReader::Result result = reply.reader->finish();
    if (result.size == 0) fail("le_fichier_de_preuve_n");
    // Nothing is decrypted before the archive is known to be this proof's.
    if (result.sha256Hex != fileHash) failWithKey(kArchiveHashMismatchKey);
    return std::move(result.file);
}

std::shared_ptr<TempFile> WorkspaceProofDownloader::fetchSync(const std::optional<nlohmann::ordered_json>& notarisationMap,
                                                              const std::shared_ptr<net::CancelToken>& cancel) const {
    if (!notarisationMap || !notarisationMap->is_object()) fail("les_metadonnees_de_notarisation_sont");
    // Another member wrote these: they build a path that carries our token
    // and a gateway address, so they are checked before anything else.
    const std::string fileHash = textMember(*notarisationMap, "fileHash").value_or(std::string());
    const std::optional<std::string> rawTxid = textMember(*notarisationMap, "txid");
    if (!isValidFileHash(fileHash)) failWithKey(kInvalidFileHashKey);
    if (rawTxid && !rawTxid->empty() && !isValidTxid(*rawTxid)) failWithKey(kInvalidTxidKey);
    // The whole record is read only after both raw identifiers have passed, so a malformed one is
    // reported under its own key.
    const NotarisationModel record = NotarisationModel::fromMap(*notarisationMap);
    const std::string& checkedHash = requireFileHash(record.fileHash);
    const bool hasTxid = record.txid && !record.txid->empty();
    const net::CallLimits limits = net::limits::archiveDownload(record.fileSize);

    // Shared by the direct download and the fallback. It needs a txid on the record, so both call
    // sites test hasTxid first.
    auto fromGateway = [&](Reply& reply) {
        net::HttpRequest request;
        request.url = arweaveDataUri(requireTxid(*record.txid)).toString().toStdString();
        net::applyLimits(request, limits);
        request.bodySink = reply.sink;
        request.cancel = cancel;
        return sendDownload(*c_.http, request);
    };

    // Only the vault request needs a signed-in user, for its token; the gateway request carries
    // none.
    if (record.anchoringType == AnchoringType::proofOnly) {
        if (!c_.user || !c_.user->uid()) fail("utilisateur_non_authentifie");
        Reply vault(c_.tempDir);
        net::BackendRequestInput input;
        input.pathSuffix = checkedHash;
        input.idToken = c_.user->idToken(false);
        input.maxReplyBytes = limits.maxReplyBytes;
        input.minimumRate = limits.minimumRate;
        input.connectTimeout = limits.connectTimeout;
        input.bodySink = vault.sink;
        input.cancel = cancel;
        const net::HttpResponse response =
            sendDownload(*c_.http, c_.requests->build(net::BackendCall::VaultDownload, std::move(input)));
        if (response.status == 200) {
            try {
                return checked(vault, checkedHash);
            } catch (const ArchiveReplyError& e) {
                if (e.fault() == ArchiveReplyError::Fault::noArchive) fail("format_de_reponse_inattendu_vault");
                throw;
            }
        }
        // A vault that refuses or does not know the archive is not final when the record has a
        // txid. The fallback uses a fresh Reply, so nothing received from the vault can enter the
        // gateway's hash.
        if ((response.status == 401 || response.status == 404) && hasTxid) {
            Reply gateway(c_.tempDir);
            const net::HttpResponse raw = fromGateway(gateway);
            if (raw.status != 200) fail("fichier_non_disponible_vault_404", statusArg(raw.status));
            try {
                return checked(gateway, checkedHash);
            } catch (const ArchiveReplyError&) {
                fail("le_fichier_est_reference_sur");
            }
        }
        fail("erreur_serveur_vault", statusArg(response.status));
    }

    // A record that is not proofOnly has the gateway as its sole source, so without a txid there
    // is nothing to ask for.
    if (!hasTxid) fail("le_fichier_de_preuve_n");
    Reply gateway(c_.tempDir);
    const net::HttpResponse raw = fromGateway(gateway);
    if (raw.status != 200) fail("impossible_de_telecharger_la_preuve", statusArg(raw.status));
    try {
        return checked(gateway, checkedHash);
    } catch (const ArchiveReplyError& e) {
        if (e.fault() == ArchiveReplyError::Fault::noArchive) fail("format_de_reponse_inattendu_arweave");
        throw;
    }
}

// The entries are assigned last in the try block, so a failed opening returns none.
WorkspaceProofOpening openWorkspaceProofSync(const WorkspaceProofDownloader& downloader,
                                             const std::optional<nlohmann::ordered_json>& notarisationMap,
                                             const std::string& password,
                                             const std::shared_ptr<net::CancelToken>& cancel) {
    WorkspaceProofOpening out;
    try {
        out.download = downloader.fetchSync(notarisationMap, cancel);
        Bytes file(static_cast<std::size_t>(std::filesystem::file_size(out.download->path())));
        // In memory from here on, as the decrypted entries are.
        if (readAt(out.download->fd(), file.data(), file.size(), 0) != file.size()) {
            throw std::runtime_error("archive file cut short");
        }
        // The callback may be given a candidate that differs from the typed password. It borrows
        // `file` by reference, which holds because the call returns the plaintext before `file`
        // goes.
        Bytes zip = openWithProofPassword(password, [&file](const std::string& candidate) {
            return ArchiveCryptoService::decryptArchiveWithPasswordSync(file, candidate);
        });
        DecodedZip decoded = decodeZip(zip);
        std::fill(zip.begin(), zip.end(), 0);
        out.entries = mapWorkspaceProofEntries(std::move(decoded.entries));
    } catch (const WorkspaceProofDownloader::Failure& e) {
        // Failure is itself a std::exception, so this handler must stay ahead of the general one,
        // or its key would be shown as plain text and its arguments lost.
        out.failure = e.failure();
    } catch (const InvalidIdentifierError& e) {
        out.failure = WorkspaceProofFailure{e.what(), {}, {}};
    } catch (const std::exception& e) {
        out.failure = WorkspaceProofFailure{{}, {}, QString::fromUtf8(e.what())};
    }
    // Lets go of the temporary file when a later step, such as decryption, failed after a good
    // download.
    if (out.failure) out.download.reset();
    return out;
}

} // namespace tw
