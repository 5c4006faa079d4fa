/*
 * Seals captured web pages into an encrypted, signed archive, has the backend anchor it, and keeps
 * the records in one stored JSON list per user. Finalizing builds the manifest and zip, encrypts,
 * signs, writes the cache file, anchors and saves, in that order. A failed anchoring still leaves
 * a draft, which re-anchoring sends again from the cache file. Reading the list also drops expired
 * drafts and their files. Methods returning futures run blocking twins in the background with a
 * captured this, so the service must outlive them. listMutex_ covers each read and rewrite of the
 * list.
 */
#include "features/web_constat/data/WebConstatService.h"

#include "core/async/Background.h"
#include "core/config/CaptureSettings.h"
#include "core/crypto/Encoding.h"
#include "core/files/TempFile.h"
#include "core/firebase/CurrentUser.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/net/BackendRequest.h"
#include "core/net/CallLimits.h"
#include "core/net/HttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "features/security/data/notarise/AnchoringBody.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/web_constat/data/audit/SntpClient.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <system_error>
#include <thread>

namespace tw {
namespace {

constexpr const char* kTag = "[WEB_CONSTAT] ";

// True for an empty text as well, which is how finalizeConstatSync refuses a missing recovery
// phrase. The unsigned char matters: isspace is undefined for negative values.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char ch) { return std::isspace(ch) != 0; });
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    // Past this test there is at least one character to keep, so the search from the end succeeds
    // and the length below cannot wrap around.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Writes one line without spaces. Bytes that are not valid UTF-8 are replaced instead of making
// dump throw, because captured page source can hold anything.
std::string dumpCompact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Rounds down to whole milliseconds: 1.2349 s after the epoch gives 1234.
std::int64_t epochMs(ConstatTime time) {
    return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// The cached encrypted archive, open for reading while it lives.
struct CachedArchive {
    // The size is taken from the open descriptor, not from the path, so size and content belong to
    // the same file even if the path is replaced meanwhile. Close-on-exec keeps the descriptor out
    // of child processes.
    explicit CachedArchive(const std::filesystem::path& cache) : fd(::open(cache.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + cache.string());
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            // Saved first because close may change errno. The close is done by hand since a
            // constructor that throws gets no destructor call.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot read " + cache.string());
        }
        size = static_cast<std::uint64_t>(st.st_size);
    }
    ~CachedArchive() { ::close(fd); }
    // A copy would close the same descriptor a second time, by then perhaps in use for another
    // file.
    CachedArchive(const CachedArchive&) = delete;
    CachedArchive& operator=(const CachedArchive&) = delete;
    const int fd;
    std::uint64_t size = 0;
};

// The text of a translation in the current language; "{e}"-style names.
TranslationArgs toTranslationArgs(const WebConstatError::Args& args) {
    TranslationArgs out;
    for (const auto& [name, value] : args) out.emplace_back(QString::fromStdString(name), QString::fromStdString(value));
    return out;
}

// The stored list's text, decoded; `complete` false when it did not read.
struct DecodedList {
    std::vector<WebConstatModel> records;
    bool complete = true;
    std::string error;
};

DecodedList decodeList(const std::optional<std::string>& text) {
    DecodedList out;
    // No stored text is a complete list with no records, as before the first save; it must not be
    // taken for an unreadable one.
    if (!text || text->empty()) return out;
    try {
        const auto json = nlohmann::ordered_json::parse(*text);
        if (!json.is_array()) throw ConstatFormatError("the stored list is not a JSON array");
        for (const auto& element : json) out.records.push_back(WebConstatModel::fromJson(element));
    } catch (const std::exception& e) {
        // One bad element discards the whole result. A partial list would look valid to a caller
        // and could be written back over the full one.
        out.records.clear();
        out.complete = false;
        out.error = e.what();
    }
    return out;
}

std::string encodeList(const std::vector<WebConstatModel>& records) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const auto& record : records) json.push_back(record.toJson());
    return dumpCompact(json);
}

// The sort is stable, so records with equal timestamps keep their stored order, in which the last
// one saved comes first.
void sortNewestFirst(std::vector<WebConstatModel>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const WebConstatModel& a, const WebConstatModel& b) { return a.timestamp > b.timestamp; });
}

// Reads the optional text members of a 200 answer in order; a member of
// another type stops the reading, the ones before it kept.
struct ReplyFields {
    std::optional<std::string> txid;
    std::optional<std::string> tsSignatureB64;
    std::optional<std::string> timestampedAt;
    std::optional<std::string> tsaProvider;
    std::optional<std::string> timestampStatus;
};

// An absent or null member leaves out as it was. A member of another type throws, and the callers
// decide what becomes of the fields already read.
void readField(const nlohmann::json& reply, const char* name, std::optional<std::string>& out) {
    const auto it = reply.find(name);
    if (it == reply.end() || it->is_null()) return;
    if (!it->is_string()) {
        throw std::runtime_error(std::string("'") + name + "': expected a string, got " + it->type_name());
    }
    out = it->get<std::string>();
}

// The error of a status other than 200.
// The anchoring request; a time-out once the backend had the whole body
// leaves the outcome unknown, and says so.
net::HttpResponse sendAnchoring(net::HttpClient& http, const net::HttpRequest& request) {
    try {
        return http.send(request);
    } catch (const net::HttpTimeoutError& e) {
        if (e.afterRequestSent()) throw WebConstatError("ui.peer_limits.anchoring_outcome_unknown");
        // A time-out before the body was fully sent keeps its own type, so the caller reports it
        // as an ordinary network failure.
        throw;
    }
}

// Picks the most telling text the answer offers. A body {"message":"quota"} gives just that text,
// {"code":1} gives the generic error with the status, and a body that is not a JSON object, or
// whose message is not text, gives the status with an excerpt of the body.
WebConstatError backendError(int status, const std::string& body) {
    // Parsing with exceptions off turns an unreadable body into a discarded value, which is not an
    // object and so falls through to the last case.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object()) {
        const auto message = json.find("message");
        if (message != json.end() && message->is_string()) {
            return WebConstatError::plain(net::replyExcerpt(message->get_ref<const std::string&>()));
        }
        if (message == json.end() || message->is_null()) {
            return WebConstatError(WebConstatService::kBackendErrorKey, {{"statusCode", std::to_string(status)}});
        }
    }
    return WebConstatError(WebConstatService::kBackendErrorBodyKey,
                           {{"statusCode", std::to_string(status)}, {"body", net::replyExcerpt(body)}});
}

} // namespace

// ---------------------------------------------------------------------------

QString translateConstatText(const std::string& key, const WebConstatError::Args& args) {
    const QString qkey = QString::fromStdString(key);
    const TranslationArgs targs = toTranslationArgs(args);
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no UI thread to ask. On the UI thread itself,
    // queueing the call and waiting would block the very loop that has to run it.
    if (app == nullptr || QThread::currentThread() == app->thread()) return translate(qkey, targs);
    // Made on the UI thread, where the language changes; a UI thread that
    // does not answer (blocked on this very work) never deadlocks it: the
    // text is then read from here.
    auto done = std::make_shared<std::promise<QString>>();
    // The queued call may run after this function has given up waiting and returned. The promise
    // is therefore shared with it; a promise on this stack would be gone by then.
    std::future<QString> text = done->get_future();
    QMetaObject::invokeMethod(app, [done, qkey, targs] { done->set_value(translate(qkey, targs)); },
                              Qt::QueuedConnection);
    if (text.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return text.get();
    return translate(qkey, targs);
}

QString WebConstatError::translated() const {
    // An empty key marks a ready-made message, such as the backend's own words, which is shown
    // untranslated.
    if (key_.empty()) return QString::fromStdString(what());
    return translateConstatText(key_, args_);
}

// Gives nullopt when the file cannot be opened, measured or read to its full size. An empty file
// is a success with no bytes.
std::optional<Bytes> WebConstatService::readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0) return std::nullopt;
    in.seekg(0);
    Bytes out(static_cast<std::size_t>(size));
    if (!out.empty() && !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()))) {
        return std::nullopt;
    }
    return out;
}

// Brings the ways of having no offset down to one exception type: an NtpSyncException passes
// unchanged, any other exception is wrapped with its message, and an empty answer becomes
// kNoAnswer. An offset of 0 is a normal result.
std::int64_t requireNtpOffsetSync(const std::function<std::optional<std::int64_t>()>& offset) {
    std::optional<std::int64_t> value;
    try {
        value = offset();
    } catch (const NtpSyncException&) {
        throw;
    } catch (...) {
        throw NtpSyncException(failureMessage(std::current_exception()));
    }
    if (!value) throw NtpSyncException(NtpSyncException::kNoAnswer);
    return *value;
}

QFuture<std::int64_t> requireNtpOffset(QFuture<std::optional<std::int64_t>> offset) {
    // The wait for the given future happens on the background thread, so the caller is not
    // blocked.
    return runInBackground([offset]() mutable { return requireNtpOffsetSync([&] { return awaitBlocking(offset); }); });
}

void HeldScreenshots::hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
}

// Erases by iterator, thus one entry at most; erasing by path would remove all equal entries at
// once. A path that is not held is ignored.
void HeldScreenshots::release(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (const auto it = held_.find(path); it != held_.end()) held_.erase(it);
}

// The answer describes the moment of the call, so forgetExpired asks right before it removes each
// file.
bool HeldScreenshots::isHeld(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return held_.count(path) > 0;
}

// ---------------------------------------------------------------------------

struct WebConstatService::AnchorOutcome {
    // Fields and error can both be set, when a valid txid is followed by a malformed member.
    // finalizeConstatSync then counts the record as anchored and leaves the error out of it.
    ReplyFields fields;
    std::optional<WebConstatError> error;
};

WebConstatService::WebConstatService(Collaborators collaborators, Options options)
    : c_(std::move(collaborators)), options_(std::move(options)) {
    // The options defaulted here are called elsewhere without a test. stageTimer and osInfo get no
    // default and are tested where they are used. The capture settings are asked at each use, not
    // copied now.
    if (!options_.now) options_.now = [] { return constatNow(); };
    if (!options_.ntpHost) options_.ntpHost = [] { return CaptureSettings::ntpHost(); };
    if (!options_.ntpPort) options_.ntpPort = [] { return CaptureSettings::ntpPort(); };
    if (!options_.ipLookupUrl) options_.ipLookupUrl = [] { return CaptureSettings::ipLookupUrl(); };
    if (!options_.environmentVariable) {
        options_.environmentVariable = [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            // A variable that is set but empty stays distinct from one that is not set; building a
            // string from the null pointer would be undefined.
            return value ? std::optional<std::string>(value) : std::nullopt;
        };
    }
}

WebConstatService::WebConstatService(Collaborators collaborators) : WebConstatService(std::move(collaborators), {}) {}

WebConstatService::~WebConstatService() = default;

void WebConstatService::timed(const char* stage, std::chrono::steady_clock::time_point since) const {
    if (options_.stageTimer) options_.stageTimer(stage, std::chrono::steady_clock::now() - since);
}

// Uid "u1" gives the list key followed by "_u1"; without a uid the bare key names the list of
// captures sealed while signed out.
std::string WebConstatService::listKey(const std::optional<std::string>& uid) {
    return uid ? std::string(kListKey) + "_" + *uid : std::string(kListKey);
}

std::filesystem::path WebConstatService::cacheFileFor(const std::string& fileHash) const {
    // The hash can come from a stored record, so it goes through requireFileHash before it becomes
    // part of a file name.
    return c_.documentsDir / ("web_constat_" + requireFileHash(fileHash) + ".bin");
}

std::filesystem::path WebConstatService::screenshotFolder() const { return c_.documentsDir / kScreenshotFolder; }

// Works byte by byte and keeps ASCII letters, digits, '-' and '_': "example.com/a" becomes
// "example_com_a", and each byte of an accented letter becomes its own '_'. With no dot or slash
// left, the label cannot change the folder or the extension. It ends after 100 characters.
std::string WebConstatService::safeFileLabel(const std::string& text) {
    std::string out;
    for (const unsigned char ch : text) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                          ch == '-' || ch == '_';
        out.push_back(keep ? static_cast<char>(ch) : '_');
        if (out.size() == 100) break;
    }
    return out.empty() ? std::string("page") : out;
}

// --- Record list -------------------------------------------------------------

std::vector<WebConstatModel> WebConstatService::getLocalConstats() {
    return getLocalConstatsFor(c_.user ? c_.user->uid() : std::nullopt);
}

// The read and the write-back of the purged list share one lock, so a save running at the same
// time is not overwritten with an older list. An unreadable list gives an empty result and stays
// stored as it is. Files are removed after the lock is released.
std::vector<WebConstatModel> WebConstatService::getLocalConstatsFor(const std::optional<std::string>& uid) {
    std::vector<WebConstatModel> purged;
    std::vector<WebConstatModel> kept;
    {
        std::lock_guard lock(listMutex_);
        bool readable = false;
        kept = readListLocked(uid, purged, readable);
        if (!readable) return {};
        // Written back only when something expired. If this write is lost, the expired drafts are
        // still in the store and the next read purges them again.
        if (!purged.empty()) _persistList(uid, kept);
    }
    if (!purged.empty()) forgetExpired(uid, purged, kept);
    return kept;
}

// The caller must hold listMutex_. Nothing is written here: the caller stores the returned records
// and passes purged to forgetExpired. The readable flag tells an empty list from one that could
// not be read, which both return no records.
std::vector<WebConstatModel> WebConstatService::readListLocked(const std::optional<std::string>& uid,
                                                               std::vector<WebConstatModel>& purged, bool& readable) {
    DecodedList decoded;
    try {
        decoded = decodeList(c_.storage->readSecureData(listKey(uid)));
    } catch (const std::exception& e) {
        decoded.complete = false;
        decoded.error = e.what();
    }
    readable = decoded.complete;
    if (!decoded.complete) {
        consoleLine(std::string(kTag) + "Failed to load local constats: " + decoded.error);
        return {};
    }
    std::vector<WebConstatModel> kept;
    // One instant for the whole list, so that all records are judged against the same clock
    // reading.
    const ConstatTime now = options_.now();
    for (auto& record : decoded.records) {
        (record.isDraftExpired(now) ? purged : kept).push_back(std::move(record));
    }
    sortNewestFirst(kept);
    return kept;
}

void WebConstatService::_persistList(const std::optional<std::string>& uid,
                                     const std::vector<WebConstatModel>& records) {
    // A failure is logged and goes no further, because the caller already has a good list to
    // return.
    try {
        // Not awaited; a failure of this write is only seen by the next read.
        (void)c_.storage->saveSecureData(listKey(uid), encodeList(records));
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "Failed to save locally: " + e.what());
    }
}

bool WebConstatService::removableScreenshot(const std::filesystem::path& path) const {
    // Only our own screenshot files, in our folders: a stored path is never
    // trusted to point anywhere else.
    const std::string name = path.filename().string();
    // A search limited to position 0 is a test for the prefix.
    if (name.rfind(kScreenshotPrefix, 0) != 0 || path.extension() != ".png") return false;
    std::error_code ec;
    // Both sides are resolved before they are compared, so "..", links and different spellings of
    // a folder cannot make a foreign folder look like ours. The documents folder itself is
    // accepted besides the screenshot folder.
    const auto parent = std::filesystem::weakly_canonical(path.parent_path(), ec);
    if (ec) return false;
    const auto docs = std::filesystem::weakly_canonical(c_.documentsDir, ec);
    if (ec) return false;
    const auto shots = std::filesystem::weakly_canonical(screenshotFolder(), ec);
    if (ec || (parent != docs && parent != shots)) return false;
    // symlink_status looks at the link and not its target, so a link bearing a screenshot's name
    // is refused.
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

// Removes the files that purged records leave behind. The archive goes by the record's hash. A
// screenshot goes only when no kept record, no record found in the other list and no hold refers
// to it, and when removableScreenshot accepts its path.
void WebConstatService::forgetExpired(const std::optional<std::string>& uid,
                                      const std::vector<WebConstatModel>& purged,
                                      const std::vector<WebConstatModel>& kept) {
    std::set<std::string> used;
    for (const auto& record : kept) {
        for (const auto& page : record.captures) used.insert(page.screenshotPath);
    }
    // The other list this device may hold the same screenshots in (a capture
    // sealed signed out and sealed again signed in).
    const std::optional<std::string> other =
        uid ? std::nullopt : (c_.user ? c_.user->uid() : std::nullopt);
    // For a user's list the other one is the signed-out list; for the signed-out list it is that
    // of the current user. With nobody signed in there is no other list to consult.
    if (uid || other) {
        try {
            const DecodedList list = decodeList(c_.storage->readSecureData(listKey(uid ? std::nullopt : other)));
            for (const auto& record : list.records) {
                for (const auto& page : record.captures) used.insert(page.screenshotPath);
            }
        } catch (const std::exception&) {
        }
    }
    for (const auto& record : purged) {
        std::error_code ec;
        // Tested here and not left to cacheFileFor, so that a record with an invalid hash still
        // has its screenshots handled.
        if (isValidFileHash(record.fileHash)) {
            const auto cache = cacheFileFor(record.fileHash);
            // remove returns false for a file that is already gone, so the line is logged for real
            // removals.
            if (std::filesystem::remove(cache, ec)) consoleLine(std::string(kTag) + "Removed expired draft archive: " + cache.string());
        }
        for (const auto& page : record.captures) {
            if (used.count(page.screenshotPath) > 0 || held_.isHeld(page.screenshotPath)) continue;
            const std::filesystem::path path(page.screenshotPath);
            if (!removableScreenshot(path)) continue;
            // Marked as dealt with, so a second purged record naming the same screenshot skips it.
            if (std::filesystem::remove(path, ec)) used.insert(page.screenshotPath);
        }
    }
}

QFuture<void> WebConstatService::_saveLocalConstat(WebConstatModel record) {
    // Read on the calling thread, so the record goes to the list of the user at the time of the
    // call even if the account changes before the work runs.
    auto uid = c_.user ? c_.user->uid() : std::nullopt;
    return runInBackground([this, uid = std::move(uid), record = std::move(record)] { saveLocalConstatSync(uid, record); });
}

// Puts the record at the front of the list in place of any older one with its id. A failure is
// logged and not thrown, so callers go on with a record that may not be stored.
void WebConstatService::saveLocalConstatSync(const std::optional<std::string>& uid, const WebConstatModel& record) {
    std::vector<WebConstatModel> purged;
    std::vector<WebConstatModel> list;
    try {
        // A record the list's reader would refuse would hide the whole list.
        requireFileHash(record.fileHash);
        // The id is the hash of the archive. This is what lets the anchored version of a record
        // replace its draft below.
        if (record.id != record.fileHash) throw ConstatFormatError("id differs from fileHash");
        (void)WebConstatModel::fromJson(nlohmann::ordered_json::parse(dumpCompact(record.toJson())));

        // Held from the read to the end of the awaited write; otherwise two saves could start from
        // the same list and the later one would drop the earlier record. The lock ends with the
        // try block, before files are removed.
        std::lock_guard lock(listMutex_);
        const std::string key = listKey(uid);
        bool readable = false;
        std::vector<WebConstatModel> current = readListLocked(uid, purged, readable);
        if (!readable) {
            // Kept aside, never overwritten: the next free <key>_unreadable_<n>.
            const std::optional<std::string> stored = c_.storage->readSecureData(key);
            std::string aside;
            // Tries 1, 2, 3 and so on until a key holds nothing: with <key>_unreadable_1 taken,
            // the text goes to <key>_unreadable_2.
            for (int n = 1;; ++n) {
                aside = key + "_unreadable_" + std::to_string(n);
                if (!c_.storage->readSecureData(aside)) break;
            }
            // Awaited before the main key is written. If this copy fails, the exception skips that
            // write and the unreadable text stays where it was.
            awaitBlocking(c_.storage->saveSecureData(aside, stored.value_or(std::string())));
            consoleLine(std::string(kTag) + "Unreadable constat list kept aside under " + aside);
        }
        list.reserve(current.size() + 1);
        // Saving a new version of B into A, B, C gives B, A, C. After an unreadable list current
        // is empty and the record stands alone.
        list.push_back(record);
        for (auto& other : current) {
            if (other.id != record.id) list.push_back(std::move(other));
        }
        // Awaited, unlike the write in _persistList, so a failure reaches the handler below. That
        // one returns early, and the files of drafts still in the stored list are kept.
        awaitBlocking(c_.storage->saveSecureData(key, encodeList(list)));
    } catch (...) {
        consoleLine(std::string(kTag) + "Failed to save locally: " + failureMessage(std::current_exception()));
        return;
    }
    if (!purged.empty()) forgetExpired(uid, purged, list);
}

// --- Environment audit ---------------------------------------------------------

std::string WebConstatService::defaultOsInfo() const {
    const std::string distribution = QSysInfo::prettyProductName().toStdString();
    const std::string kernel = QSysInfo::kernelVersion().toStdString();
    // The trim removes the trailing blank left when the kernel version is empty.
    return trim("linux " + distribution + " " + kernel);
}

QFuture<ConstatAuditReport> WebConstatService::performEnvironmentAudit() {
    return runInBackground([this] { return performEnvironmentAuditSync(); });
}

// The address and proxy lookups run on threads of their own while the clock is queried on this
// one, so the audit takes about as long as its slowest part. The clock offset is mandatory; the
// other two fall back to a neutral answer on failure.
ConstatAuditReport WebConstatService::performEnvironmentAuditSync() {
    auto ip = std::async(std::launch::async, [this] { return publicIpSync(); });
    auto proxy = std::async(std::launch::async, [this] { return detectProxySync(); });
    std::exception_ptr ntpFailure;
    std::int64_t offset = 0;
    try {
        offset = requireNtpOffsetSync([this] { return ntpOffsetSync(); });
    } catch (...) {
        // Kept until both lookups have been collected, then thrown again: no report leaves here
        // without a measured offset.
        ntpFailure = std::current_exception();
    }
    ConstatAuditReport report;
    report.ipAddress = ip.get();
    report.proxyDetected = proxy.get();
    if (ntpFailure) std::rethrow_exception(ntpFailure);
    report.ntpOffsetMs = offset;
    report.osInfo = options_.osInfo ? options_.osInfo() : defaultOsInfo();
    // Taken after the lookups, so it marks the end of the audit.
    report.capturedAt = formatConstatTime(options_.now());
    return report;
}

QFuture<std::optional<std::int64_t>> WebConstatService::_getNtpOffset() {
    return runInBackground([this] { return ntpOffsetSync(); });
}

// A standard exception is logged and becomes an empty answer. requireNtpOffsetSync is what turns
// that into an error for the audit.
std::optional<std::int64_t> WebConstatService::ntpOffsetSync() {
    try {
        return sntp::queryOffsetMs({options_.ntpHost(), options_.ntpPort(), options_.ntpWait});
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "NTP error: " + e.what());
    }
    return std::nullopt;
}

QFuture<std::string> WebConstatService::_getPublicIp() {
    return runInBackground([this] { return publicIpSync(); });
}

// The address is a detail the audit can do without: a status other than 200, a failed request, an
// unreadable answer or an "ip" that is not text gives kUnavailable instead of an exception.
std::string WebConstatService::publicIpSync() {
    try {
        net::HttpRequest request;
        request.method = "GET";
        request.url = options_.ipLookupUrl();
        request.timeout = options_.ipLookupTimeout;
        request.maxReplyBytes = net::limits::kJsonReply;
        const net::HttpResponse response = c_.http->send(request);
        if (response.status != 200) return kUnavailable;
        const auto json = nlohmann::json::parse(response.body);
        if (json.is_object() && json.contains("ip")) {
            if (!json["ip"].is_string()) throw std::runtime_error("'ip' is not a string");
            return json["ip"].get<std::string>();
        }
        return trim(response.body);
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "IP lookup error: " + e.what());
    }
    return kUnavailable;
}

QFuture<bool> WebConstatService::_detectProxy() {
    return runInBackground([this] { return detectProxySync(); });
}

bool WebConstatService::detectProxySync() {
    // Both spellings are looked up because programs differ in which one they honour. A value made
    // of blanks counts as not set. One hit settles the answer without asking the desktop.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        const auto value = options_.environmentVariable(name);
        if (value && !trim(*value).empty()) return true;
    }
    try {
        // Run directly, never through a shell.
        QProcess process;
        process.setProgram(QString::fromStdString(options_.gsettingsProgram));
        process.setArguments({QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")});
        process.start(QIODevice::ReadOnly);
        // The waitFor calls work without an event loop, which a background thread does not have
        // running.
        if (!process.waitForStarted(static_cast<int>(options_.gsettingsTimeout.count()))) {
            throw std::runtime_error("gsettings could not run: " + process.errorString().toStdString());
        }
        // The limit applies to the start and again to the finish. With a limit of 2000 ms, a
        // program that hangs holds this thread for up to about 5 s, the second granted after the
        // kill included.
        if (!process.waitForFinished(static_cast<int>(options_.gsettingsTimeout.count()))) {
            process.kill();
            // Gives the killed program time to end before the QProcess object is destroyed.
            process.waitForFinished(1000);
            throw std::runtime_error("TimeoutException: gsettings gave no answer within " +
                                     std::to_string(options_.gsettingsTimeout.count()) + " ms");
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            throw std::runtime_error("gsettings failed: " + trim(process.readAllStandardError().toStdString()));
        }
        std::string mode = trim(process.readAllStandardOutput().toStdString());
        // gsettings prints text values in single quotes: 'manual' becomes manual. The size test
        // keeps a lone quote from matching as both ends.
        if (mode.size() >= 2 && mode.front() == '\'' && mode.back() == '\'') mode = mode.substr(1, mode.size() - 2);
        // Another mode, such as none, means the desktop uses no proxy.
        return mode == "manual" || mode == "auto";
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "Proxy detection error: " + e.what());
    }
    return false;
}

QFuture<std::string> WebConstatService::lookupDns(std::string url) {
    return runInBackground([this, url = std::move(url)] { return lookupDnsSync(url); });
}

// Gives the addresses in the resolver's order, joined with ", ". A failure or a time-out is logged
// and gives "N/A", so a capture is not stopped by its DNS lookup.
std::string WebConstatService::lookupDnsSync(const std::string& url) {
    const std::string host = QUrl(QString::fromStdString(url)).host().toStdString();
    // A text that QUrl finds no host in is answered at once, without a thread.
    if (host.empty()) return "N/A";
    // The system resolver cannot be interrupted: it runs on a thread of its
    // own, and a late answer is dropped.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int status = 0;
        std::vector<std::string> addresses;
    };
    // Owned by both threads, because this function returns on a time-out while the resolver may
    // still be running and will write its result later. For the same reason the thread copies host
    // and does not touch this.
    auto shared = std::make_shared<Shared>();
    std::thread([shared, host] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type getaddrinfo may list the same address once per type. The open
        // family above allows both IPv4 and IPv6 answers.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
        std::vector<std::string> addresses;
        if (status == 0) {
            for (addrinfo* it = result; it != nullptr; it = it->ai_next) {
                char text[NI_MAXHOST];
                // The numeric flag writes the address itself and avoids a reverse lookup, which
                // could take as long again.
                if (::getnameinfo(it->ai_addr, it->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
                    addresses.emplace_back(text);
                }
            }
            ::freeaddrinfo(result);
        }
        // Taken only once the resolver is done, so the waiting side can wake on its time-out
        // meanwhile.
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->status = status;
        shared->addresses = std::move(addresses);
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    std::string error;
    // The predicate covers an answer that arrived before the wait began as well as wake-ups
    // without cause. After a time-out the shared result is not read.
    if (!shared->done.wait_for(lock, options_.dnsTimeout, [&] { return shared->finished; })) {
        error = "TimeoutException: no answer within " + std::to_string(options_.dnsTimeout.count()) + " ms";
    } else if (shared->status != 0) {
        error = std::string("Failed host lookup: '") + host + "' (" + ::gai_strerror(shared->status) + ")";
    } else if (shared->addresses.empty()) {
        error = "Failed host lookup: '" + host + "' (no address)";
    }
    if (!error.empty()) {
        consoleLine(std::string(kTag) + "DNS lookup error for " + url + ": " + error);
        return "N/A";
    }
    std::string out;
    for (const auto& address : shared->addresses) {
        if (!out.empty()) out += ", ";
        out += address;
    }
    return out;
}

QFuture<std::string> WebConstatService::saveScreenshot(Bytes png, std::string hostLabel) {
    return runInBackground([this, png = std::move(png), hostLabel = std::move(hostLabel)] {
        return saveScreenshotSync(png, hostLabel);
    });
}

std::string WebConstatService::saveScreenshotSync(const Bytes& png, const std::string& hostLabel) {
    const std::filesystem::path folder = screenshotFolder();
    // Pages may be confidential: the folder is the owner's alone.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
    }
    struct stat st {};
    // lstat does not follow links, so a link placed at this name is refused before a page is
    // written through it.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw std::runtime_error(folder.string() + " is not a folder");
    }
    // The folder may have existed with wider rights: one at 0755 is brought back to 0700. The
    // umask can also have narrowed the rights given by mkdir.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot restrict " + folder.string());
    }
    const std::string stem = std::string(kScreenshotPrefix) + std::to_string(epochMs(options_.now())) + "_" +
                             safeFileLabel(hostLabel);
    // Two pages of one host saved in the same millisecond share a stem. The first file is
    // stem.png, the next stem_2.png, and so on up to stem_999.png.
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path path = folder / (n == 1 ? stem + ".png" : stem + "_" + std::to_string(n) + ".png");
        // O_EXCL makes creating the file the test for a free name, so two callers cannot end up
        // with the same one. The mode leaves the file to its owner.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
        }
        // The path is returned once the image has been flushed to disk. On a failure the partial
        // file is removed, so no record can come to name it.
        try {
            writeAll(fd, png.data(), png.size());
            if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "fsync " + path.string());
        } catch (...) {
            ::close(fd);
            ::unlink(path.c_str());
            throw;
        }
        ::close(fd);
        // The path is stored in the record and read again later, perhaps with another working
        // directory.
        return std::filesystem::absolute(path).string();
    }
    throw std::runtime_error("no free screenshot name for " + stem);
}

// --- Sealing and anchoring -----------------------------------------------------

std::string WebConstatService::buildManifest(const std::string& title, ConstatTime sealedAt,
                                             const ConstatAuditReport& audit,
                                             const std::vector<CapturedPage>& captures) {
    // The ordered type writes members as inserted. The text is sealed byte for byte, so reordering
    // these lines changes the hash of new archives.
    nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
    manifest["title"] = title;
    manifest["timestamp"] = formatConstatTime(sealedAt);
    manifest["norm"] = kNorm;
    manifest["auditReport"] = audit.toJson();
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    // Page i of this list belongs to screenshots/capture_i.png in the zip; position is the link
    // between them.
    for (const auto& page : captures) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["url"] = page.url;
        entry["dnsResult"] = page.dnsResult;
        entry["capturedAt"] = page.capturedAt;
        entry["htmlSource"] = page.htmlSource;
        pages.push_back(std::move(entry));
    }
    manifest["captures"] = std::move(pages);
    return dumpCompact(manifest);
}

QFuture<Bytes> WebConstatService::_buildConstatZip(Bytes constatJson, std::vector<constat_zip::Entry> screenshots) {
    return runInBackground([constatJson = std::move(constatJson), screenshots = std::move(screenshots)]() mutable {
        return constat_zip::buildConstatZip(std::move(constatJson), std::move(screenshots));
    });
}

// Builds the fields for both the first anchoring and a later one. They derive from values that the
// record stores, so a draft sent again describes itself as it did the first time.
nlohmann::ordered_json WebConstatService::requestFields(const std::string& fileHash, const std::string& signature,
                                                        const std::string& publicKey,
                                                        const std::optional<std::string>& algorithm,
                                                        ConstatTime sealedAt, const std::string& title,
                                                        const ConstatAuditReport& audit) const {
    nlohmann::ordered_json rest = nlohmann::ordered_json::object();
    rest["fileHash"] = fileHash;
    rest["signature"] = signature;
    rest["publicKey"] = publicKey;
    // Left out altogether when unknown, not sent as null.
    if (algorithm) rest["pqcAlgorithm"] = *algorithm;
    // Named after the sealing time, not the time of sending: a capture sealed 1 s after the epoch
    // would be web_constat_1000.bin.
    rest["fileName"] = "web_constat_" + std::to_string(epochMs(sealedAt)) + ".bin";
    rest["title"] = title;
    rest["description"] = "Constat Web NF Z67-147 — " + audit.capturedAt;
    return rest;
}

QFuture<WebConstatModel> WebConstatService::finalizeConstat(ConstatAuditReport audit,
                                                            std::vector<CapturedPage> captures, std::string password,
                                                            std::string recoveryPhrase, std::string title) {
    return runInBackground([this, audit = std::move(audit), captures = std::move(captures),
                            password = std::move(password), recoveryPhrase = std::move(recoveryPhrase),
                            title = std::move(title)] {
        return finalizeConstatSync(audit, captures, password, recoveryPhrase, title);
    });
}

// Throws as long as nothing could be kept: no phrase, a zip over its limits, a cache file that
// cannot be written. Once the cache file exists, an anchoring failure becomes part of the returned
// draft instead.
WebConstatModel WebConstatService::finalizeConstatSync(const ConstatAuditReport& audit,
                                                       const std::vector<CapturedPage>& captures,
                                                       const std::string& password, const std::string& recoveryPhrase,
                                                       const std::string& title) {
    // Checked first, before the costly steps, since the signing key is derived from it.
    if (isBlank(recoveryPhrase)) throw WebConstatError(kMissingPhraseKey);
    // The record goes to the list of whoever sealed it.
    const std::optional<std::string> uid = c_.user ? c_.user->uid() : std::nullopt;
    // One instant serves the manifest, the file name sent and the record, so the record is enough
    // to rebuild the request later.
    const ConstatTime sealedAt = options_.now();

    auto started = std::chrono::steady_clock::now();
    const std::string manifest = buildManifest(title, sealedAt, audit, captures);
    std::vector<constat_zip::Entry> shots;
    for (std::size_t i = 0; i < captures.size(); ++i) {
        if (auto bytes = readWholeFile(captures[i].screenshotPath)) {
            // The index is that of the page, not of the images found. If the second of three
            // screenshots cannot be read, the zip holds capture_0 and capture_2, which still match
            // the manifest.
            shots.emplace_back("screenshots/capture_" + std::to_string(i) + ".png", std::move(*bytes));
        }
    }
    Bytes zip;
    try {
        zip = constat_zip::buildConstatZip(Bytes(manifest.begin(), manifest.end()), std::move(shots));
    } catch (const ConstatZipLimitError& e) {
        // Only the size limits get this message; another failure of the zip passes through
        // unchanged.
        throw WebConstatError(kTooLargeKey, {{"e", e.what()}});
    }
    timed("zip", started);

    started = std::chrono::steady_clock::now();
    EncryptedPayload payload = ArchiveCryptoService::encryptArchiveWithPasswordSync(password, zip);
    // The plain archive is no longer needed. clear alone would keep its buffer; shrink_to_fit asks
    // for the memory back before the next steps.
    zip.clear();
    zip.shrink_to_fit();
    timed("encrypt", started);

    started = std::chrono::steady_clock::now();
    const PqcSigningKey key = c_.pqc->deriveSigningKey(recoveryPhrase);
    // The signature covers the bytes of the hash, not its hexadecimal text, so checking it
    // requires decoding fileHash first. The hash was just computed, hence the direct use of the
    // decoded value.
    const std::string signature = key.sign(*hexDecode(payload.fileHash));
    timed("sign", started);

    // The cache is the only copy of the archive of a draft: without it,
    // nothing is sent and nothing is saved.
    started = std::chrono::steady_clock::now();
    const std::filesystem::path cache = cacheFileFor(payload.fileHash);
    try {
        // Written and synced under a temporary name in the same folder and moved last, so the
        // final name is given to a complete file.
        TempFile file = TempFile::create(c_.documentsDir);
        writeAll(file.fd(), payload.file.data(), payload.file.size());
        file.sync();
        file.moveTo(cache);
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "Failed to cache encrypted archive: " + e.what());
        throw WebConstatError(kCacheWriteFailedKey, {{"e", e.what()}});
    }
    // The upload reads the cache file, so the copy in memory can go. payload.fileHash is still
    // used below.
    payload.file.clear();
    payload.file.shrink_to_fit();
    timed("cache", started);

    started = std::chrono::steady_clock::now();
    AnchorOutcome outcome;
    try {
        // Thrown inside the try on purpose: sealing while signed out gives a draft with this
        // reason, not a failed sealing.
        if (!uid) throw WebConstatError(kNotSignedInKey);
        outcome = anchorCached(cache, requestFields(payload.fileHash, signature, key.publicKey(), key.pqcAlgorithm(),
                                                    sealedAt, title, audit));
    } catch (...) {
        // The archive is sealed and cached by now, so whatever goes wrong here is turned into text
        // for the draft. A WebConstatError is translated first; other exceptions give their own
        // message.
        const std::exception_ptr failure = std::current_exception();
        std::string text;
        try {
            std::rethrow_exception(failure);
        } catch (const WebConstatError& e) {
            text = "Exception: " + e.translated().toStdString();
        } catch (...) {
            text = failureMessage(failure);
        }
        consoleLine(std::string(kTag) + "Anchor error: " + text);
        // anchorCached threw before outcome was assigned, so its fields are still empty and the
        // record below becomes a draft.
        outcome.error = WebConstatError(kNetworkErrorKey, {{"e", text}});
    }
    timed("anchor", started);

    WebConstatModel record;
    record.id = payload.fileHash;
    record.fileHash = payload.fileHash;
    record.title = title;
    record.timestamp = sealedAt;
    // The txid alone decides. Timestamp fields without it still make a draft, though they are kept
    // in the record.
    record.status = outcome.fields.txid ? WebConstatStatus::anchored : WebConstatStatus::draft;
    record.auditReport = audit;
    record.captures = captures;
    record.txid = outcome.fields.txid;
    record.signature = signature;
    record.publicKey = key.publicKey();
    record.pqcAlgorithm = kPqcAlgorithm;
    // A transaction outweighs an error met while reading the remaining fields, so an anchored
    // record carries none.
    if (!outcome.fields.txid && outcome.error) record.anchorError = outcome.error->translated().toStdString();
    record.tsSignatureB64 = outcome.fields.tsSignatureB64;
    record.timestampedAt = outcome.fields.timestampedAt;
    record.tsaProvider = outcome.fields.tsaProvider;
    record.timestampStatus = outcome.fields.timestampStatus;
    consoleLine(std::string(kTag) + (record.txid ? "Constat anchored: " + *record.txid
                                                 : "Constat kept as a draft: " + record.fileHash));

    started = std::chrono::steady_clock::now();
    saveLocalConstatSync(uid, record);
    timed("store", started);
    return record;
}

// Sends the cached archive once. A refusal by the backend or an incomplete answer comes back in
// the outcome, with the fields read so far; transport errors and an answer that is not a JSON
// object are thrown.
WebConstatService::AnchorOutcome WebConstatService::anchorCached(const std::filesystem::path& cache,
                                                                 const nlohmann::ordered_json& fields) {
    AnchorOutcome out;
    // The caller has a uid, and that comes from c_.user, so the pointer is not null here.
    const std::string idToken = c_.user->idToken(false);
    // Declared before the request and alive until the return, so the descriptor handed to the body
    // stays open throughout the sending.
    const CachedArchive archive(cache);
    net::BackendRequestInput input;
    setAnchoringBody(input, archive.fd, archive.size, fields, options_.inMemoryBodyLimit);
    input.idToken = idToken;
    input.connectTimeout = options_.connectTimeout;
    input.stallTimeout = options_.stallTimeout;
    const net::HttpRequest request = c_.requests->build(net::BackendCall::WebCaptureAnchorFull, std::move(input));
    const net::HttpResponse response = sendAnchoring(*c_.http, request);
    if (response.status != 200) {
        consoleLine(std::string(kTag) + "Backend anchor error: " + net::replyExcerpt(response.body));
        out.error = backendError(response.status, response.body);
        return out;
    }
    const auto reply = nlohmann::json::parse(response.body);
    if (!reply.is_object()) throw std::runtime_error("the anchoring answer is not a JSON object");
    // Fields read before a malformed one keep their values.
    try {
        readField(reply, "txid", out.fields.txid);
        // Empty or malformed: no transaction the record could point to.
        if (out.fields.txid && !isValidTxid(*out.fields.txid)) out.fields.txid.reset();
        readField(reply, "tsSignatureB64", out.fields.tsSignatureB64);
        readField(reply, "timestampedAt", out.fields.timestampedAt);
        readField(reply, "tsaProvider", out.fields.tsaProvider);
        readField(reply, "timestampStatus", out.fields.timestampStatus);
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "Anchor error: " + e.what());
        // With a valid txid and a tsaProvider that is a number, the txid, tsSignatureB64 and
        // timestampedAt are kept, while timestampStatus has not been read.
        out.error = WebConstatError(kNetworkErrorKey, {{"e", e.what()}});
        return out;
    }
    // An accepted request without a usable txid leaves a draft, with this as its reason.
    if (!out.fields.txid) out.error = WebConstatError(kMissingTxidKey);
    return out;
}

QFuture<WebConstatModel> WebConstatService::reanchorConstat(WebConstatModel record) {
    return runInBackground([this, record = std::move(record)] { return reanchorConstatSync(record); });
}

// Sends a draft's archive again without the password or the phrase, because the encrypted file is
// in the cache and the signature is in the record. Unlike the first anchoring, a failure is thrown
// and the stored draft stays as it was.
WebConstatModel WebConstatService::reanchorConstatSync(const WebConstatModel& record) {
    if (record.status == WebConstatStatus::anchored) return record;
    // Anchoring is paid for: a stale copy of a draft the list already holds
    // as anchored (a screen opened before the anchoring) is answered from the
    // stored record, before anything else is looked at or sent.
    const std::optional<std::string> uid = c_.user ? c_.user->uid() : std::nullopt;
    // This read also purges expired drafts along with their cache files, so the test for the cache
    // file has to come after it.
    for (const WebConstatModel& stored : getLocalConstatsFor(uid)) {
        if (stored.id == record.id && stored.status == WebConstatStatus::anchored) return stored;
    }
    const std::filesystem::path cache = cacheFileFor(record.fileHash);
    std::error_code ec;
    // Gives a message the user can act on; opening the missing file would throw a bare system
    // error.
    if (!std::filesystem::is_regular_file(cache, ec)) throw WebConstatError(kCacheMissingKey);
    const CachedArchive archive(cache);
    if (!uid) throw WebConstatError(kNotSignedInKey);
    const std::string idToken = c_.user->idToken(false);

    net::BackendRequestInput input;
    setAnchoringBody(input, archive.fd, archive.size,
                     requestFields(record.fileHash, record.signature, record.publicKey, record.pqcAlgorithm,
                                   record.timestamp, record.title, record.auditReport),
                     options_.inMemoryBodyLimit);
    input.idToken = idToken;
    input.connectTimeout = options_.connectTimeout;
    // Re-anchoring has a stall limit of its own, apart from that of the first sending.
    input.stallTimeout = options_.reanchorStallTimeout;
    const net::HttpRequest request = c_.requests->build(net::BackendCall::WebCaptureAnchorFull, std::move(input));
    const net::HttpResponse response = sendAnchoring(*c_.http, request);
    if (response.status != 200) throw backendError(response.status, response.body);
    const auto reply = nlohmann::json::parse(response.body);
    if (!reply.is_object()) throw std::runtime_error("the anchoring answer is not a JSON object");
    const auto txid = reply.find("txid");
    // Nothing has been saved at this point, so an answer without a valid txid leaves the draft in
    // the list for another attempt.
    if (txid == reply.end() || !txid->is_string() || !isValidTxid(txid->get_ref<const std::string&>())) {
        throw WebConstatError(kNoTxidKey);
    }
    WebConstatModel::TimestampFields fields;
    readField(reply, "tsSignatureB64", fields.tsSignatureB64);
    readField(reply, "timestampedAt", fields.timestampedAt);
    readField(reply, "tsaProvider", fields.tsaProvider);
    readField(reply, "timestampStatus", fields.timestampStatus);
    WebConstatModel anchored = record.copyWith(txid->get<std::string>(), std::move(fields));
    consoleLine(std::string(kTag) + "Constat re-anchored: " + *anchored.txid);
    // The id is unchanged, so this replaces the draft in the list of the user read at the start,
    // even if the account changed during the upload.
    saveLocalConstatSync(uid, anchored);
    return anchored;
}

} // namespace tw
