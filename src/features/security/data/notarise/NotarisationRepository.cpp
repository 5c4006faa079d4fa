/*
 * Turns picked files into a signed, encrypted archive and has it anchored through the backend;
 * when that fails, the archive and its record are kept as a draft to send later. notariseSync
 * builds the archive and anchorDraftSync takes a cached one; both send it with postAnchoring,
 * store the record and then start the backup. The archive's hash ties the steps together: it is
 * signed, names the cache file, finds the stored record and selects the password.
 * refreshPendingTimestampsSync later asks for timestamps that anchored records still lack. On a
 * repository made by actingForCurrentUser, ownerUid_ directs the record reads and writes of the
 * first two paths to one fixed user.
 */
#include "features/security/data/notarise/NotarisationRepository.h"

#include "core/async/Background.h"
#include "core/config/Environment.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/firebase/CurrentUser.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/log/UncaughtErrors.h"
#include "core/net/BackendRequest.h"
#include "core/net/HttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "features/file_management/data/StrictJson.h"
#include "features/security/data/notarise/AnchoringBody.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/pqc/PqcService.h"

#include <QDateTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <span>
#include <system_error>

namespace tw {
namespace {

constexpr const char* kTag = "[NOTARISATION] ";

// The failure's own text, without its translation key.
std::string plainReason(std::exception_ptr error) {
    try {
        rethrowUnwrapped(error);
    } catch (const NotarisationError& e) {
        // An error with an "e" argument gives that text, so a failed cache write yields the
        // system's message; without one, the key is all there is to show.
        for (const auto& [name, value] : e.args()) {
            if (name == "e") return value;
        }
        return e.key();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

// The generic form uses forward slashes, so cutting after the last one is enough:
// "/a/b/report.pdf" gives "report.pdf", and a path ending in a slash gives an empty name.
std::string baseName(const std::filesystem::path& file) {
    const std::string text = file.generic_string();
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Empty text counts as blank, since all_of holds for an empty range. The unsigned char parameter
// matters: isspace is undefined for negative values, which bytes above 127 can be as plain char.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char ch) { return std::isspace(ch) != 0; });
}

// Indent -1 puts the JSON on one line. The replace handler turns invalid UTF-8 into the
// replacement character where the default would throw, so a badly encoded title does not stop the
// run.
std::string dumpCompact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Intermediate files left by a run that ended abruptly go once per folder
// and process, before this process has made any of its own there.
void removeLeftoversOnce(const std::filesystem::path& dir) {
    // The lock is held during the removal too: a second repository on the same folder waits in its
    // constructor until the cleaning is over, so it cannot lose a temporary file it has just made.
    static std::mutex mutex;
    static std::set<std::filesystem::path> done;
    std::lock_guard lock(mutex);
    // The folder is marked as done before it is cleaned, so a removal that fails is not tried
    // again in this process.
    if (dir.empty() || !done.insert(dir).second) return;
    TempFile::removeLeftovers(dir);
}

} // namespace

// ---------------------------------------------------------------------------

NotarisationError::NotarisationError(const std::string& key, Args args)
    : std::runtime_error(key), key_(key), args_(std::move(args)) {}

// Rethrows the cause to learn its type. A NotarisationError is kept as an object so that it can be
// translated when shown; other causes are reduced to their text. The "e" argument is filled in
// either case, for readers that take the arguments untranslated.
NotarisationError::NotarisationError(const std::string& key, std::exception_ptr cause)
    : std::runtime_error(key), key_(key) {
    try {
        rethrowUnwrapped(cause);
    } catch (const NotarisationError& e) {
        cause_ = std::make_shared<NotarisationError>(e);
        args_.emplace_back("e", "Exception: " + e.key());
    } catch (const std::exception& e) {
        plainCause_ = e.what();
        args_.emplace_back("e", plainCause_);
    } catch (...) {
        plainCause_ = "unknown error";
        args_.emplace_back("e", plainCause_);
    }
}

// The delegated constructor runs first, so "e" for the cause precedes the extra arguments;
// plainReason, which takes the first "e", therefore finds the cause.
NotarisationError::NotarisationError(const std::string& key, std::exception_ptr cause, Args more)
    : NotarisationError(key, std::move(cause)) {
    args_.insert(args_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Translates the cause at each call. If that cause has a cause of its own, its translated() comes
// back here, so a chain is resolved down to the innermost error.
QString NotarisationError::causeText() const {
    if (cause_) return QStringLiteral("Exception: ") + cause_->translated();
    return QString::fromStdString(plainCause_);
}

QString NotarisationError::translated() const {
    TranslationArgs args;
    for (const auto& [name, value] : args_) {
        // For a translatable cause the stored "e" holds a raw key, so it is replaced by the
        // translated text. Errors built from plain arguments have no cause, and their "e" passes
        // through unchanged in the other branch.
        if (name == "e" && (cause_ || !plainCause_.empty())) {
            args.emplace_back(QStringLiteral("e"), causeText());
        } else {
            args.emplace_back(QString::fromStdString(name), QString::fromStdString(value));
        }
    }
    return translate(QString::fromStdString(key_), args);
}

// ---------------------------------------------------------------------------

NotarisationRepository::NotarisationRepository(Collaborators collaborators, Options options)
    : c_(std::move(collaborators)), options_(std::move(options)) {
    // The clock can be supplied through the options; without one, wall-clock milliseconds since
    // the epoch are used.
    if (!options_.nowMs) {
        options_.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
    removeLeftoversOnce(c_.documentsDir);
}

NotarisationRepository::NotarisationRepository(Collaborators collaborators)
    : NotarisationRepository(std::move(collaborators), Options{}) {}

NotarisationRepository::~NotarisationRepository() = default;

// Makes a second repository tied to whoever is signed in now, so a long upload does not change
// owner when the session does. The other collaborators are shared with this one. A user lookup
// that throws counts as signed out.
std::shared_ptr<NotarisationRepository> NotarisationRepository::actingForCurrentUser() const {
    std::optional<std::string> uid;
    try {
        uid = c_.user ? c_.user->uid() : std::nullopt;
    } catch (const std::exception&) {
        uid.reset();
    }
    if (!uid || uid->empty()) throw NotarisationError(kNotSignedInKey);
    Collaborators c = c_;
    auto pinned = std::make_shared<PinnedUser>(c_.user, *uid);
    c.user = pinned;
    // A backup starter copied from this repository would not know the pinned user, so it is
    // rebuilt for that user when a maker is given; otherwise the copied starter stays in use.
    if (c_.backupAs) c.startBackup = c_.backupAs(c.user);
    auto bound = std::make_shared<NotarisationRepository>(std::move(c), options_);
    // Set after construction, before the repository is handed out. From here saveRecord,
    // updateStored and storedRecords use the calls that name a user.
    bound->ownerUid_ = uid;
    // The token is taken now, while the user is signed in; a failure shows
    // again at the anchoring, which asks for it once more.
    logUncaught(runInBackground([pinned] {
        try {
            pinned->idToken(false);
        } catch (const std::exception& e) {
            consoleLine(std::string(kTag) + "ID token not taken at the start: " + e.what());
        }
    }));
    return bound;
}

// A repository that was never bound has no owner to lose and answers true; false needs both a
// bound owner and a pinned user that is no longer signed in.
bool NotarisationRepository::ownerSignedIn() const {
    const auto pinned = std::dynamic_pointer_cast<PinnedUser>(c_.user);
    return !ownerUid_ || !pinned || pinned->stillSignedIn();
}

// The request is moved into the task, but the repository is captured as a plain pointer: it must
// stay alive until the future has finished. The same holds for the two calls below.
QFuture<NotarisationModel> NotarisationRepository::notarise(NotariseRequest request) {
    return runInBackground([this, request = std::move(request)] { return notariseSync(request); });
}

QFuture<NotarisationModel> NotarisationRepository::anchorDraft(NotarisationModel record) {
    return runInBackground([this, record = std::move(record)] { return anchorDraftSync(record); });
}

QFuture<int> NotarisationRepository::refreshPendingTimestamps() {
    return runInBackground([this] { return refreshPendingTimestampsSync(); });
}

// The path follows from the folder and the hash alone, so a draft written by notariseSync is found
// again by anchorDraftSync without a path being stored in the record.
std::filesystem::path NotarisationRepository::cacheFileFor(const std::string& fileHash) const {
    return proofArchiveCachePath(c_.documentsDir, fileHash);
}

// Does nothing without a stage timer. The steady clock keeps durations right when the system time
// is changed during a run.
void NotarisationRepository::timed(const char* stage, std::chrono::steady_clock::time_point since) const {
    if (options_.stageTimer) options_.stageTimer(stage, std::chrono::steady_clock::now() - since);
}

// Prefers the documents folder, so that putting the cache in place is a rename within one folder.
// If that fails, the reason goes into cacheError and the system's temporary folder is used:
// anchoring can still go ahead, while finishCache later sees the error and makes no cache file. A
// failure in the second folder is thrown and ends the run.
TempFile NotarisationRepository::createTempFile(std::string& cacheError) const {
    try {
        return TempFile::create(c_.documentsDir);
    } catch (const std::system_error& e) {
        cacheError = e.what();
    }
    return TempFile::create(std::filesystem::temp_directory_path());
}

// Returns the error text, with an empty string meaning success. That is the form finishCache
// expects, and it lets the flush run on another thread without throwing there.
std::string NotarisationRepository::syncCache(TempFile& file) {
    try {
        file.sync();
    } catch (const std::system_error& e) {
        return e.what();
    }
    return {};
}

// A non-empty error on entry means that creating or flushing the file already failed, so the move
// is skipped. With required set the failure is thrown, as for drafts; without it the failure is
// only logged.
void NotarisationRepository::finishCache(const std::string& fileHash, TempFile& file, std::string error,
                                         const char* okLine, const char* failLine, bool required) {
    // Written and flushed under a name of its own, renamed once the road is
    // known: a crash never leaves a truncated archive under the name readers trust.
    const std::filesystem::path target = cacheFileFor(fileHash);
    if (error.empty()) {
        try {
            file.moveTo(target);
        } catch (const std::system_error& e) {
            error = e.what();
        }
    }
    if (error.empty()) {
        consoleLine(std::string(kTag) + okLine + target.string());
        return;
    }
    consoleLine(std::string(kTag) + failLine + error);
    if (required) throw NotarisationError(kCacheWriteFailedKey, {{"e", error}});
}

// Blocks until the store has finished, so it belongs on a background thread.
void NotarisationRepository::saveRecord(const NotarisationModel& record) {
    awaitBlocking(ownerUid_ ? c_.records->saveLocalNotarisationFor(*ownerUid_, record) : c_.records->saveLocalNotarisation(record));
}

// The change receives the record as it is stored at that moment, not the caller's copy. Callers
// wait for the future before leaving their scope, because the functions they pass refer to their
// locals.
QFuture<std::optional<NotarisationModel>> NotarisationRepository::updateStored(
    const std::string& fileHash, const std::function<NotarisationModel(const NotarisationModel&)>& change) {
    return ownerUid_ ? c_.records->updateLocalNotarisationFor(*ownerUid_, fileHash, change)
                     : c_.records->updateLocalNotarisation(fileHash, change);
}

std::vector<NotarisationModel> NotarisationRepository::storedRecords() {
    return ownerUid_ ? c_.records->getLocalNotarisationsFor(*ownerUid_) : c_.records->getLocalNotarisations();
}

// Puts the archive in place before saving the record, so a stored draft never points to an archive
// that was not written. If either step fails, the password saved earlier is taken out again and
// the failure goes on to the caller.
void NotarisationRepository::keepDraft(const NotarisationModel& draft, const std::string& passwordKey, TempFile& file,
                                       std::string cacheError, const char* okLine, const char* failLine) {
    try {
        // The cache is the only copy of a draft's archive: no cache, no draft.
        finishCache(draft.fileHash, file, std::move(cacheError), okLine, failLine, true);
        saveRecord(draft);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            const auto records = storedRecords();
            // The password key depends on the hash, so a stored record with the same hash still
            // needs this password, and it is left alone.
            const bool used = std::any_of(records.begin(), records.end(),
                                          [&](const NotarisationModel& r) { return r.fileHash == draft.fileHash; });
            if (!used) {
                awaitBlocking(c_.storage->deleteSecureData(passwordKey));
                consoleLine(std::string(kTag) + "Removed the password of the draft that could not be kept: " +
                            draft.fileHash);
            }
        } catch (const std::exception& e) {
            consoleLine(std::string(kTag) + "Failed to remove the password of a draft not kept: " + e.what());
        }
        // An exception from the cleanup itself is only logged above, so the caller learns why the
        // draft was not kept rather than why the password stayed.
        std::rethrow_exception(failure);
    }
}

// Without a starter nothing happens. An exception from it is logged and goes no further, so a
// backup that cannot start does not turn a kept draft or a paid anchoring into a failed call.
void NotarisationRepository::startBackup(const NotarisationModel& record, std::optional<std::string> password) {
    if (!c_.startBackup) return;
    try {
        c_.startBackup(record, std::move(password));
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "Backup could not start: " + e.what());
    }
}

// May throw when the storage cannot be read; both callers catch that and start the backup without
// a password.
std::optional<std::string> NotarisationRepository::storedPassword(const std::string& fileHash,
                                                                  const std::optional<std::string>& uid) {
    return LocalNotarisationStore::readPassword(*c_.storage, fileHash, uid);
}

// The descriptor belongs to the caller and must stay open until the send returns. Each failure is
// thrown: notariseSync answers it by keeping a draft, while anchorDraftSync passes it on, its
// draft being stored already.
NotarisationRepository::Reply NotarisationRepository::postAnchoring(const NotarisationModel& record, int file,
                                                                   std::uint64_t fileSize,
                                                                   const std::string& relayLine) {
    // Asked before the token, so that a signed-out user gets the sign-in error and not whatever
    // the token request would report.
    const auto uid = c_.user->uid();
    if (!uid) throw NotarisationError(kNotSignedInKey);
    const std::string idToken = c_.user->idToken(false);

    nlohmann::ordered_json rest = nlohmann::ordered_json::object();
    rest["fileHash"] = record.fileHash;
    rest["signature"] = record.signature;
    rest["publicKey"] = record.publicKey;
    rest["pqcAlgorithm"] = record.pqcAlgorithm;
    rest["fileName"] = record.fileName;
    rest["title"] = record.title;
    rest["description"] = record.description;
    const nlohmann::ordered_json pcap = pcapRequestFields(record.hardwareSealPublicJson);
    // The field is left out when there is no seal, not sent as null.
    if (pcap.contains("pcap")) rest["pcap"] = pcap["pcap"];
    const auto building = std::chrono::steady_clock::now();
    net::BackendRequestInput input;
    setAnchoringBody(input, file, fileSize, rest, options_.inMemoryBodyLimit);
    timed("request-body", building);

    // The record's own type chooses the call, so a draft sent later uses the one picked when it
    // was made. Any type other than fullArchive goes to the plain anchor call.
    const auto call =
        record.anchoringType == AnchoringType::fullArchive ? net::BackendCall::AnchorFull : net::BackendCall::Anchor;
    input.idToken = idToken;
    // Separate limits cover connecting, stalling and waiting for the reply. No overall limit is
    // set here, unlike in refreshPendingTimestampsSync, because the time an upload takes grows
    // with the archive.
    input.connectTimeout = options_.connectTimeout;
    input.stallTimeout = options_.stallTimeout;
    input.replyTimeout = options_.anchoringReplyTimeout;
    const net::HttpRequest request = c_.requests->build(call, std::move(input));
    consoleLine(std::string(kTag) + relayLine);
    const auto sent = std::chrono::steady_clock::now();
    net::HttpResponse response;
    try {
        response = c_.http->send(request);
    } catch (const net::HttpTimeoutError& e) {
        // The backend had the whole request: it may have anchored it.
        if (e.afterRequestSent()) throw NotarisationError(kOutcomeUnknownKey);
        // The request was not fully sent, so this stays an ordinary transport failure and the
        // outcome is not reported as unknown.
        throw;
    }
    timed("upload", sent);
    return readAnchoringReply(response.status, response.body);
}

NotarisationRepository::Reply NotarisationRepository::readAnchoringReply(int status, const std::string& body) {
    // Exactly 200 counts as success; a 201 or 204 is reported as a server failure too.
    if (status != 200) {
        // The peer's text, shown and logged only as a short clean excerpt.
        const std::string excerpt = net::replyExcerpt(body, kReplyExcerptChars);
        consoleLine(std::string(kTag) + "Backend error: " + excerpt);
        throw NotarisationError(kServerFailedKey, {{"statusCode", std::to_string(status)}, {"body", excerpt}});
    }
    // With exceptions turned off, invalid JSON parses to a discarded value. That is not an object,
    // so broken text and valid JSON of another kind, such as an array, end in the same error.
    const auto reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_object()) throw NotarisationError(kInvalidReplyKey);
    const auto txid = reply.find("txid");
    if (txid == reply.end() || txid->is_null()) throw NotarisationError(kMissingTxidKey);
    // Not a transaction id: nothing was anchored that the record could point to.
    if (!txid->is_string() || !isValidTxid(txid->get_ref<const std::string&>())) {
        throw NotarisationError(kInvalidTxidKey);
    }

    // From here on the anchoring happened: a malformed optional field is
    // dropped, never a reason to fall back to a draft (anchored and charged twice).
    Reply out;
    out.txid = txid->get<std::string>();
    // Missing and null fields are left out silently, other types with a log line: "timestampedAt":
    // 1700000000 is logged and dropped, because a number is not accepted as text.
    const auto text = [&](const char* name) -> std::optional<std::string> {
        const auto it = reply.find(name);
        if (it == reply.end() || it->is_null()) return std::nullopt;
        if (it->is_string()) return it->get<std::string>();
        consoleLine(std::string(kTag) + "Ignoring reply field " + name + " of type " + it->type_name());
        return std::nullopt;
    };
    out.tsSignatureB64 = text("tsSignatureB64");
    out.tsCertificatePdfB64 = text("tsCertificatePdfB64");
    out.timestampedAt = text("timestampedAt");
    out.timestampStatus = text("timestampStatus");
    out.tsaProvider = text("tsaProvider");
    out.assuranceLevel = serverAssuranceLevel(reply);
    out.hardwareSecurityLevel = serverHardwareSecurityLevel(reply);
    return out;
}

// The checks on the input come first, before the key derivation and before any file exists. The
// password is stored before the upload starts, and a record is saved only once it is known whether
// it is a draft or anchored.
NotarisationModel NotarisationRepository::notariseSync(const NotariseRequest& request) {
    if (isBlank(request.recoveryPhrase)) throw NotarisationError(kMissingPhraseKey);
    if (request.files.empty()) throw NotarisationError(kNoFilesKey);
    // Two picked files with the same name would share one entry and one of
    // them would be lost without a word.
    std::set<std::string> names;
    for (const auto& file : request.files) {
        const std::string name = baseName(file);
        // Only the last part of the path enters the archive: a/report.pdf and b/report.pdf would
        // both become files/report.pdf, so the second is refused. The comparison is
        // case-sensitive, so Report.pdf and report.pdf may go together.
        if (!names.insert(name).second) throw NotarisationError(kDuplicateFileNameKey, {{"name", name}});
    }

    // Read once, so that the ZIP, its metadata and the record all carry the same moment.
    const std::int64_t now = options_.nowMs();
    const std::optional<std::string> sealPublicJson = pcapPublicJson(request.hardwareSeal);

    auto started = std::chrono::steady_clock::now();
    const PqcSigningKey signingKey = c_.pqc->deriveSigningKey(request.recoveryPhrase);
    timed("signing-key", started);

    consoleLine(std::string(kTag) + "Packaging files in ZIP bundle...");
    NotarisationZipWriter zip(options_.zip,
                              std::chrono::system_clock::time_point(std::chrono::milliseconds(now)));
    // Shared by two places, since a file can prove unreadable when it is added or later, while the
    // archive is being encrypted.
    const auto unreadable = [](const std::string& name, const std::string& error) {
        return NotarisationError(kUnreadableFileKey, {{"name", name}, {"e", error}});
    };
    for (const auto& file : request.files) {
        try {
            zip.addFile("files/" + baseName(file), file);
        } catch (const ZipReadError& e) {
            throw unreadable(baseName(file), e.what());
        }
    }
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
    metadata["title"] = request.title;
    metadata["description"] = request.description;
    metadata["timestamp"] = now;
    metadata["anchoringType"] = anchoringTypeName(request.anchoringType);
    metadata["pqcAlgorithm"] = kPqcAlgorithm;
    // Later writes win: an extra field called "title" replaces the title in the archive's
    // metadata, though not in the record, and the seal's fields written after it replace both.
    if (request.extraMetadata.is_object()) {
        for (const auto& [key, value] : request.extraMetadata.items()) metadata[key] = value;
    }
    const nlohmann::ordered_json sealMetadata = pcapArchiveMetadata(request.hardwareSeal);
    for (const auto& [key, value] : sealMetadata.items()) metadata[key] = value;
    const std::string metadataText = dumpCompact(metadata);
    zip.add("metadata.json", Bytes(metadataText.begin(), metadataText.end()));
    // Evidence can be larger than memory: the archive is encrypted as the
    // ZIP is made, straight into its file, removed whatever happens (those
    // of a crash at the next start).
    consoleLine(std::string(kTag) + "Encrypting archive (format v2, Argon2id + AES-256-GCM)...");
    std::string cacheError;
    TempFile sealed = createTempFile(cacheError);
    EncryptedFileInfo payload;
    ArchiveCryptoService::SealTimes times;
    try {
        // The resulting hash covers the encrypted archive, not the picked files. anchorDraftSync
        // relies on this when it hashes the cached file again.
        payload = ArchiveCryptoService::encryptZipToFileWithPasswordSync(request.filePassword, zip, sealed.fd(), &times);
    } catch (const ZipReadError& e) {
        // The error names the ZIP entry, so the six characters of the folder prefix are cut off:
        // "files/a.pdf" is reported as "a.pdf", the same form as in the first catch.
        throw unreadable(e.name().substr(std::string_view("files/").size()), e.what());
    }
    if (options_.stageTimer) {
        options_.stageTimer("zip", times.seal);
        // The encrypt figure includes the hash time, which is also reported alone. With 400 ms for
        // the key and 100 ms for the hash, encrypt shows 500 and hash shows 100, so the stages
        // must not be added up.
        options_.stageTimer("encrypt", times.key + times.hash);
        options_.stageTimer("hash", times.hash);
    }

    // May be empty: a draft can be made while signed out, and the password key is then built
    // without a user.
    const auto uid = c_.user->uid();
    const std::string passwordKey = LocalNotarisationStore::passwordKey(payload.fileHash, uid);
    try {
        // Stored before the archive is sent or cached, so a crash after that point does not leave
        // an archive whose password is gone. A failure is only logged; the backup still receives
        // the password from the request.
        awaitBlocking(c_.storage->saveSecureData(passwordKey, request.filePassword));
        consoleLine(std::string(kTag) + "Saved decryption password securely under key: " + passwordKey);
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "Failed to save decryption password: " + e.what());
    }

    consoleLine(std::string(kTag) + "Signing control hash (" + kPqcAlgorithm + ")...");
    started = std::chrono::steady_clock::now();
    // The signature covers the decoded hash bytes, not the hex text, so whoever verifies it has to
    // decode fileHash first.
    const Bytes hashBytes = *hexDecode(payload.fileHash);
    const std::string signature = signingKey.sign(hashBytes);
    timed("sign", started);

    NotarisationModel pending;
    // The hash serves as the id as well. The transaction id stays unset, which is how
    // anchorDraftSync recognises a record that may still be sent.
    pending.id = payload.fileHash;
    pending.title = request.title;
    pending.description = request.description;
    pending.fileName = request.fileName;
    pending.fileSize = static_cast<std::int64_t>(payload.size);
    pending.fileHash = payload.fileHash;
    pending.status = NotarisationStatus::pending;
    pending.timestamp = now;
    pending.pqcAlgorithm = kPqcAlgorithm;
    pending.publicKey = signingKey.publicKey();
    pending.signature = signature;
    pending.anchoringType = request.anchoringType;
    pending.hardwareSealPublicJson = sealPublicJson;

    if (request.saveAsDraft) {
        // Nothing is uploaded on this road, so the flush runs right here. An error from creating
        // the file makes the draft fail, because its archive would not be in the documents folder.
        keepDraft(pending, passwordKey, sealed, cacheError.empty() ? syncCache(sealed) : cacheError,
                  "Encrypted draft archive cached locally at: ", "Failed to cache encrypted draft archive: ");
        startBackup(pending, request.filePassword);
        return pending;
    }

    // The cache file is written while the archive travels; it is put in
    // place (and reported) once the reply says which road this is.
    std::future<std::string> cacheWrite = std::async(std::launch::async, [&sealed, &cacheError] {
        // Uses the two locals by reference. The future is declared after them and, coming from
        // std::async, waits in its destructor, so the thread has ended before the file and the
        // text go away, even when an exception leaves the function.
        return cacheError.empty() ? syncCache(sealed) : cacheError;
    });
    // To be called once per run, since get() empties the future. The failure path and the success
    // path each call it once and never both run.
    const auto awaitCache = [&] {
        const auto waiting = std::chrono::steady_clock::now();
        std::string error = cacheWrite.get();
        timed("cache", waiting);
        return error;
    };
    Reply reply;
    try {
        reply = postAnchoring(pending, sealed.fd(), payload.size, "Relaying encrypted payload to backend...");
    } catch (...) {
        // Taken before keepDraft runs, because the original cause is needed again after a second
        // exception may have been thrown and caught.
        const std::exception_ptr failure = std::current_exception();
        consoleLine(std::string(kTag) + "Upload failed, falling back to saving local draft: " + failureMessage(failure));
        try {
            keepDraft(pending, passwordKey, sealed, awaitCache(), "Encrypted draft fallback archive cached locally at: ",
                      "Failed to cache fallback archive: ");
        } catch (...) {
            // Both causes: why the anchoring failed, and why no draft was kept.
            throw NotarisationError(kDraftNotKeptKey, failure, {{"reason", plainReason(std::current_exception())}});
        }
        startBackup(pending, request.filePassword);
        // Thrown although the draft was kept: the caller must learn that nothing is confirmed as
        // anchored, and the draft can be sent later with anchorDraft.
        throw NotarisationError(kAnchoringFailedKey, failure);
    }

    // Starts from the signed record, so hash, signature and key stay exactly as they were sent;
    // only what the reply brings is added.
    NotarisationModel anchored = pending;
    anchored.txid = reply.txid;
    anchored.status = NotarisationStatus::anchored;
    anchored.tsSignatureB64 = reply.tsSignatureB64;
    anchored.tsCertificatePdfB64 = reply.tsCertificatePdfB64;
    anchored.timestampedAt = reply.timestampedAt;
    anchored.timestampStatus = reply.timestampStatus;
    anchored.tsaProvider = reply.tsaProvider;
    anchored.assuranceLevel = reply.assuranceLevel;
    anchored.hardwareSecurityLevel = reply.hardwareSecurityLevel;

    // Not required here: the anchoring has already happened, so a missing local copy is logged and
    // the record is still saved.
    finishCache(anchored.fileHash, sealed, awaitCache(), "Encrypted archive cached locally at: ",
                "Failed to cache encrypted archive locally: ", false);
    try {
        const auto saving = std::chrono::steady_clock::now();
        saveRecord(anchored);
        timed("store", saving);
    } catch (...) {
        const std::string error = failureMessage(std::current_exception());
        consoleLine(std::string(kTag) + "Anchored as " + reply.txid + " but the record was not saved: " + error);
        // The cloud copy is then the only record of a paid anchoring.
        startBackup(anchored, request.filePassword);
        // Carries the transaction id, so the user can still be shown which anchoring was paid for.
        throw NotarisationError(kAnchoredNotSavedKey, {{"txid", reply.txid}, {"e", error}});
    }
    startBackup(anchored, request.filePassword);
    return anchored;
}

// Sends the signature made when the draft was created, so no recovery phrase is needed. All checks
// come before the upload, and a failure up to the reply leaves the stored draft as it was, ready
// for another try.
NotarisationModel NotarisationRepository::anchorDraftSync(const NotarisationModel& record) {
    // Anchoring is paid for: a record that already has its transaction, here
    // or in the stored list (a stale copy of a draft), is never sent again.
    const auto hasTxid = [](const NotarisationModel& m) { return m.txid && !m.txid->empty(); };
    if (hasTxid(record)) throw NotarisationError(kAlreadyAnchoredKey);
    for (const NotarisationModel& stored : storedRecords()) {
        if (stored.fileHash == record.fileHash && hasTxid(stored)) throw NotarisationError(kAlreadyAnchoredKey);
    }
    const std::filesystem::path cache = cacheFileFor(record.fileHash);
    std::error_code ec;
    // The overload with an error code returns false when the file cannot be examined, so that case
    // is reported as a missing archive and not thrown as a file system error.
    if (!std::filesystem::is_regular_file(cache, ec)) throw NotarisationError(kMissingVaultFileKey);
    // One descriptor serves for the size, the hash check and the upload, so another file renamed
    // onto this path in the meantime cannot replace the bytes that were checked.
    const int file = ::open(cache.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) throw NotarisationError(kMissingVaultFileKey);
    // Closes the descriptor on each way out, thrown errors included. It is set up after the check
    // above, so it never holds a failed open.
    const struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{file};
    struct stat st {};
    if (::fstat(file, &st) != 0) throw NotarisationError(kMissingVaultFileKey);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The signature was made over the hash: altered bytes would be anchored
    // under a proof that does not describe them.
    if (ArchiveCryptoService::sha256HexOfFile(file, size) != record.fileHash) throw NotarisationError(kDraftAlteredKey);
    // Kept for reading the password after the upload: the key depends on the user, who may have
    // changed by then.
    const auto uid = c_.user->uid();
    if (!uid) throw NotarisationError(kNotSignedInKey);

    const Reply reply = postAnchoring(record, file, size, "Relaying encrypted draft archive to backend...");
    NotarisationModel::Changes changes;
    changes.txid = reply.txid;
    changes.status = NotarisationStatus::anchored;
    if (reply.assuranceLevel) changes.assuranceLevel = reply.assuranceLevel;
    if (reply.hardwareSecurityLevel) changes.hardwareSecurityLevel = reply.hardwareSecurityLevel;
    NotarisationModel anchored = record.copyWith(changes);
    std::optional<std::string> password;
    // The password is not part of the record, so it is read back for the backup. If that fails,
    // the anchoring still counts and the backup starts without it.
    try {
        password = storedPassword(anchored.fileHash, uid);
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "Failed to retrieve draft password for backup: " + e.what());
    }
    try {
        // Applied to the record as stored now, so a folder move made during
        // the upload stays; a record deleted meanwhile comes back, since the
        // anchoring it describes has happened and was paid for.
        const std::optional<NotarisationModel> saved = awaitBlocking(updateStored(
            record.fileHash, [&changes](const NotarisationModel& current) { return current.copyWith(changes); }));
        if (saved) {
            // The stored version goes to the backup and the caller, since the copy passed in may
            // lack changes made in the meantime.
            anchored = *saved;
        } else {
            saveRecord(anchored);
        }
    } catch (...) {
        const std::string error = failureMessage(std::current_exception());
        consoleLine(std::string(kTag) + "Anchored as " + reply.txid + " but the record was not saved: " + error);
        // The cloud copy is then the only record of a paid anchoring.
        startBackup(anchored, password);
        throw NotarisationError(kAnchoredNotSavedKey, {{"txid", reply.txid}, {"e", error}});
    }
    startBackup(anchored, password);
    return anchored;
}

// A record with no timestamp status at all counts as waiting, just like one with a status other
// than "ok"; one without a transaction id does not.
bool NotarisationRepository::awaitingQualifiedTimestamp(const NotarisationModel& record) {
    return record.txid && !record.txid->empty() && record.timestampStatus.value_or("") != "ok";
}

// Returns a changed copy, or nothing when there is nothing to apply. Both the status "ok" and a
// non-empty token are needed: a reply of {"timestampStatus":"ok"} alone changes nothing, so the
// record stays waiting and is asked about again.
std::optional<NotarisationModel> NotarisationRepository::applyTimestampStatus(const NotarisationModel& record,
                                                                              const nlohmann::json& reply) {
    if (!awaitingQualifiedTimestamp(record) || !reply.is_object()) return std::nullopt;
    const auto status = reply.find("timestampStatus");
    if (status == reply.end() || !status->is_string() || status->get_ref<const std::string&>() != "ok") {
        return std::nullopt;
    }
    const auto token = reply.find("tsSignatureB64");
    if (token == reply.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    NotarisationModel::Changes changes;
    changes.tsSignatureB64 = token->get<std::string>();
    changes.timestampStatus = "ok";
    changes.timestampedAt = strict_json::optText(reply, "timestampedAt");
    changes.tsaProvider = strict_json::optText(reply, "tsaProvider");
    changes.timestampAddendumTxid = strict_json::optText(reply, "timestampAddendumTxid");
    // A malformed addendum id would make the stored record unreadable.
    if (changes.timestampAddendumTxid && !isValidTxid(*changes.timestampAddendumTxid)) {
        consoleLine("[TSA_CATCHUP] Ignoring malformed timestampAddendumTxid for " + record.fileHash);
        changes.timestampAddendumTxid.reset();
    }
    return record.copyWith(changes);
}

// Returns how many records were updated, which is 0 when nobody is signed in or nothing is
// waiting.
int NotarisationRepository::refreshPendingTimestampsSync() {
    const auto uid = c_.user->uid();
    if (!uid) return 0;
    std::vector<NotarisationModel> awaiting;
    for (const auto& record : c_.records->getLocalNotarisations()) {
        if (awaitingQualifiedTimestamp(record)) awaiting.push_back(record);
        // Checked after each addition, so a batch holds at most kCatchUpBatch records; the rest
        // wait for a later call.
        if (awaiting.size() == static_cast<std::size_t>(kCatchUpBatch)) break;
    }
    if (awaiting.empty()) return 0;

    int updated = 0;
    try {
        // One token serves the whole batch. If it cannot be had, no question is sent and the
        // failure is handled by the catches below.
        const std::string idToken = c_.user->idToken(false);
        for (const auto& record : awaiting) {
            net::BackendRequestInput input;
            input.pathSuffix = record.fileHash;
            input.idToken = idToken;
            input.timeout = options_.requestTimeout;
            input.connectTimeout = options_.connectTimeout;
            input.stallTimeout = options_.stallTimeout;
            const net::HttpResponse response =
                c_.http->send(c_.requests->build(net::BackendCall::TimestampStatus, std::move(input)));
            // A refused question skips just this record. A transport failure or an unreadable body
            // throws instead, and that ends the batch.
            if (response.status != 200) continue;
            const auto reply = nlohmann::json::parse(response.body);
            // Tried on the copy read earlier, so that a reply without a timestamp costs no write
            // to the store.
            if (!applyTimestampStatus(record, reply)) continue;
            // Applied to the record as stored now: a folder move or a deletion
            // made while the question was out is kept.
            const std::optional<NotarisationModel> changed = awaitBlocking(c_.records->updateLocalNotarisation(
                record.fileHash, [&reply](const NotarisationModel& current) {
                    // The check runs again on the current record: if it received its timestamp in
                    // the meantime, it is written back unchanged.
                    return applyTimestampStatus(current, reply).value_or(current);
                }));
            // The record was deleted while the question was out. It is neither restored nor backed
            // up, unlike in anchorDraftSync, where a new anchoring has to be recorded.
            if (!changed) continue;
            std::optional<std::string> password;
            try {
                password = storedPassword(changed->fileHash, uid);
            } catch (const std::exception& e) {
                consoleLine(std::string("[TSA_CATCHUP] Password not readable for backup: ") + e.what());
            }
            startBackup(*changed, password);
            ++updated;
        }
    } catch (const EnvironmentNotInitialized&) {
        if (updated == 0) throw; // settings never loaded: nothing was asked
        consoleLine("[TSA_CATCHUP] Rafraîchissement impossible : settings not loaded");
    } catch (...) {
        // Ends the batch but not the call: records updated before the failure are already stored
        // and stay in the returned count.
        consoleLine("[TSA_CATCHUP] Rafraîchissement impossible : " + failureMessage(std::current_exception()));
    }
    return updated;
}

} // namespace tw
