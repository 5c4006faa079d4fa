/*
 * Reads a transaction's record from an Arweave gateway and opens a decrypted ZIP as a size-limited
 * list of entries. fetchGatewayRecordSync feeds the reply to an ArchiveReplyReader as it arrives,
 * so the archive lands in a temporary file and just the short members stay in memory.
 * fingerprintMessage turns the recorded fingerprint into the bytes the signature covers.
 * AuditArchive checks the index once in openSync and later reads entries under one lock. The calls
 * block on network or disk, so they belong on a worker thread.
 */
#include "features/security/presentation/audit/AuditRun.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/i18n/Translator.h"
#include "features/security/data/archive/ArchiveReply.h"
#include "features/security/data/archive/ZipArchive.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>

namespace tw {

namespace {

constexpr std::size_t kCopyPiece = 4 << 20;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool endsWithLower(const std::string& lower, std::string_view suffix) {
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of a non-ASCII name can be where char is signed.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Throws a plain runtime_error, not AuditFailure, for a member that is absent or not a string: the
// message is an untranslated detail naming the member.
std::string requiredText(const ArchiveReplyReader::Result& reply, const char* name) {
    const auto it = reply.members.find(name);
    if (it == reply.members.end()) throw std::runtime_error(std::string("the record has no ") + name);
    if (!it->is_string()) throw std::runtime_error(std::string("the record's ") + name + " is not a text");
    return it->get<std::string>();
}

std::optional<QString> strictUtf8(const Bytes& content) {
    // Stateless makes a sequence cut off at the end of the content an error; a stateful decoder
    // would hold it back, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(content.data()),
                                                 static_cast<qsizetype>(content.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

namespace audit {

GatewayRecord fetchGatewayRecordSync(net::HttpClient& http, const std::string& txid, const std::filesystem::path& dir,
                                     const std::shared_ptr<net::CancelToken>& cancel) {
    // An id that cannot be a transaction never reaches an address.
    if (!isValidTxid(txid)) {
        throw AuditFailure(translate("ui.audit_screen.transaction_introuvable_ou_reseau_indisp").toStdString());
    }
    ArchiveReplyReader::Options options;
    options.archiveRequired = false; // a proof-only record has none
    options.keptMembersBytes = kKeptMembersBytes;
    auto reader = std::make_shared<ArchiveReplyReader>(dir, options);
    auto sink = std::make_shared<net::HttpBodySink>();
    // The sink shares ownership of the reader, so the reader lives as long as a request that may
    // still write to it. It has to be set before send(), which delivers the body through it.
    sink->write = [reader](const char* data, std::size_t size) { reader->feed(data, size); };

    net::HttpRequest request;
    request.url = arweaveDataUri(txid).toString(QUrl::FullyEncoded).toStdString();
    request.connectTimeout = kConnectTimeout;
    request.stallTimeout = kStallTimeout;
    // A stated rate lifts the client's whole-request default; the stall
    // limit above is the real guard.
    request.minimumRate = net::HttpMinimumRate{1, std::chrono::milliseconds(60000)};
    request.maxReplyBytes = kMaxGatewayReply;
    request.bodySink = sink;
    request.cancel = cancel;
    const net::HttpResponse response = http.send(request);
    // The status is tested before finish(), so an error page from the gateway gives the translated
    // failure and not a complaint about its format.
    if (response.status != 200) {
        throw AuditFailure(translate("ui.audit_screen.transaction_introuvable_ou_reseau_indisp").toStdString());
    }
    ArchiveReplyReader::Result reply = reader->finish();
    GatewayRecord record;
    // In the order the record is read: the archive first, then the texts.
    record.fileHash = requiredText(reply, "fileHash");
    record.signature = requiredText(reply, "signature");
    record.publicKey = requiredText(reply, "publicKey");
    if (const auto it = reply.members.find("pqc_algorithm"); it != reply.members.end() && it->is_string()) {
        record.pqcAlgorithm = it->get<std::string>();
    }
    if (reply.file) {
        record.archive = std::move(reply.file);
        record.archiveSize = reply.size;
        record.archiveSha256 = reply.sha256Hex;
    }
    return record;
}

// Example: "abc" gives the two bytes 0xAB and 0x0C, since a last digit without a partner stands
// for its own value. An empty text gives no bytes. hexDigit takes both letter cases, so
// lower-casing first would change nothing.
Bytes fingerprintMessage(std::string_view fileHash) {
    Bytes out;
    out.reserve(fileHash.size() / 2 + 1);
    for (std::size_t i = 0; i < fileHash.size(); i += 2) {
        const int high = hexDigit(fileHash[i]);
        const int low = i + 1 < fileHash.size() ? hexDigit(fileHash[i + 1]) : 0;
        if (high < 0 || low < 0) throw std::runtime_error("the fileHash is not hexadecimal");
        out.push_back(static_cast<std::uint8_t>(i + 1 < fileHash.size() ? high * 16 + low : high));
    }
    return out;
}

QString sizeText(std::uint64_t bytes) {
    return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

PreviewKind previewKindOf(std::string_view entryName) {
    const std::string lower = lowerAscii(entryName);
    for (const char* ext : {".png", ".jpg", ".jpeg", ".webp", ".gif"}) {
        if (endsWithLower(lower, ext)) return PreviewKind::image;
    }
    if (endsWithLower(lower, ".pdf")) return PreviewKind::pdf;
    return PreviewKind::text;
}

std::optional<QString> previewText(std::string_view entryName, const Bytes& content) {
    std::optional<QString> text = strictUtf8(content);
    if (!text) return std::nullopt;
    if (endsWithLower(lowerAscii(entryName), ".json")) {
        // Parsing without exceptions marks bad JSON as discarded, and such a file is then shown as
        // it was written.
        const nlohmann::json parsed = nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
        if (!parsed.is_discarded()) {
            return QString::fromStdString(parsed.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }
    return text;
}

// Example: "../a.txt" first becomes ".._a.txt" and then "_._a.txt". The separators go first, so
// the test for a leading dot sees the final beginning of the name.
QString safeEntryFileName(std::string_view entryName) {
    QString name = QString::fromUtf8(entryName.data(), static_cast<qsizetype>(entryName.size()));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.remove(QChar(0));
    if (name.startsWith(QLatin1Char('.'))) name[0] = QLatin1Char('_');
    return name;
}

QString archiveFileName(const QString& txidText) {
    QString id = txidText.trimmed().left(12);
    id.replace(QLatin1Char('/'), QLatin1Char('_'));
    id.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("tarnwick_") + id + QStringLiteral(".bin");
}

bool isCaptureManifestName(std::string_view entryName) { return entryName == "constat.json"; }

bool isAbbreviatedKey(const QString& key) { return key.size() > 40; }

} // namespace audit

std::shared_ptr<const AuditArchive> AuditArchive::openSync(std::shared_ptr<const TempFile> plain) {
    auto archive = std::make_shared<AuditArchive>();
    archive->plain_ = std::move(plain);
    archive->reader_ = std::make_shared<ZipFileReader>(archive->plain_->path());
    const auto& entries = archive->reader_->entries();
    if (entries.size() > audit::kMaxEntries) {
        throw ZipError("ZIP: more than " + std::to_string(audit::kMaxEntries) + " entries");
    }
    std::uint64_t total = 0;
    archive->entries_.reserve(entries.size());
    for (const auto& e : entries) {
        // Compared by subtraction: total never exceeds the limit, so the right side cannot wrap,
        // while total + e.size could overflow for a huge declared size.
        if (e.size > audit::kMaxTotalBytes - total) {
            throw ZipError("ZIP: the entries declare more than " + std::to_string(audit::kMaxTotalBytes) + " bytes");
        }
        total += e.size;
        archive->entries_.push_back(Entry{e.name, e.size, e.isDirectory});
    }
    // The first root entry named exactly constat.json decides; anything
    // that is not a JSON object in strict UTF-8 leaves no manifest.
    for (std::size_t i = 0; i < archive->entries_.size(); ++i) {
        if (!audit::isCaptureManifestName(archive->entries_[i].name)) continue;
        try {
            // A manifest that is too large, damaged or not an object does not refuse the archive:
            // the error is swallowed, manifest_ stays empty and the entries can still be browsed.
            const Bytes content = archive->readSync(i, audit::kMaxManifestBytes);
            if (strictUtf8(content)) {
                nlohmann::json parsed = nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
                if (parsed.is_object()) archive->manifest_ = std::move(parsed);
            }
        } catch (const std::exception&) {
        }
        break;
    }
    return archive;
}

Bytes AuditArchive::readSync(std::size_t index, std::uint64_t maxBytes) const {
    const Entry& entry = entries_.at(index);
    // The declared size is checked before the reserve below, so a false size cannot claim more
    // memory than maxBytes. An index out of range has already thrown in at().
    if (entry.size > maxBytes) {
        throw ZipError("ZIP: " + entry.name + " declares more than " + std::to_string(maxBytes) + " bytes");
    }
    Bytes out;
    out.reserve(static_cast<std::size_t>(entry.size));
    const std::lock_guard lock(readMutex_);
    reader_->read(index, [&out](const std::uint8_t* data, std::size_t n) { out.insert(out.end(), data, data + n); });
    return out;
}

void AuditArchive::saveSync(std::size_t index, const std::filesystem::path& target, const std::atomic<bool>* cancel) const {
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    TempFile out = TempFile::create(dir);
    std::uint64_t at = 0;
    {
    // The lock covers the reading alone; its scope ends before sync(), so other readers do not
    // wait for the disk flush.
    const std::lock_guard lock(readMutex_);
    reader_->read(index, [&](const std::uint8_t* data, std::size_t n) {
        // Cancellation is looked at once per piece delivered. The exception leaves before
        // moveTo(), so the target is not touched.
        if (cancel && cancel->load()) throw std::runtime_error("cancelled");
        writeAt(out.fd(), data, n, at);
        at += n;
    });
    }
    // The data is flushed before the rename, so the target's name does not appear before its
    // content has been written out.
    out.sync();
    out.moveTo(target);
}

std::optional<std::size_t> AuditArchive::find(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name) return i;
    }
    return std::nullopt;
}

void copyFileInto(const TempFile& source, const std::filesystem::path& target) {
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    TempFile out = TempFile::create(dir);
    std::vector<std::uint8_t> piece(kCopyPiece);
    // The offset `at` serves both files: it advances by the bytes just copied, so the pieces
    // follow each other without a gap. An empty source ends at the first read and gives an empty
    // target.
    for (std::uint64_t at = 0;;) {
        const std::size_t n = readAt(source.fd(), piece.data(), piece.size(), at);
        if (n == 0) break;
        writeAt(out.fd(), piece.data(), n, at);
        at += n;
        if (n < piece.size()) break;
    }
    out.sync();
    out.moveTo(target);
}

} // namespace tw
