// Checking a capture against its transaction, and its proof package.
#include "features/web_constat/data/WebConstatService.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/async/Background.h"
#include "core/crypto/Encoding.h"
#include "core/log/Console.h"
#include "core/net/CallLimits.h"
#include "core/net/HttpClient.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/archive/ArchiveReply.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/pqc/PqcService.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace tw {
namespace {

constexpr const char* kTag = "[WEB_CONSTAT] ";
// The small members of a transaction document (keys and signatures in hex).
constexpr std::size_t kKeptMembersBytes = 1u << 20;

// Takes each byte as unsigned char because std::tolower is undefined for negative values. Hashes
// and keys pass through here before they are compared, so "AB12" and "ab12" count as equal.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A capture error in words of the current language; any other as it says.
std::string describe(const std::exception_ptr& error) {
    // Rethrowing is how a stored exception_ptr gets its type back. The empty catch-all swallows
    // whatever is not a capture error, so that control reaches exceptionMessage below.
    try {
        std::rethrow_exception(error);
    } catch (const WebConstatError& e) {
        return e.translated().toStdString();
    } catch (...) {
    }
    return exceptionMessage(error);
}

// A member read as text: absent or null give none; any other type is a
// malformed document.
std::optional<std::string> textMember(const nlohmann::json& members, const char* name) {
    // find gives end() on a JSON value that is not an object, so a still-null document reads as
    // having no member instead of throwing.
    const auto it = members.find(name);
    if (it == members.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        throw std::runtime_error(std::string("'") + name + "': expected a string, got " + it->type_name());
    }
    return it->get<std::string>();
}

// Keeps an absent value in the manifest as an explicit JSON null, so the key is there whether or
// not the record has the value.
nlohmann::ordered_json orNull(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

// The task owns its copy of the record, so the caller's may go away at once. It holds the service
// by plain pointer, so the service must outlive the task.
QFuture<ConstatVerificationResult> WebConstatService::verifyConstatIntegrity(WebConstatModel record) {
    return runInBackground([this, record = std::move(record)] { return verifyConstatIntegritySync(record); });
}

ConstatVerificationResult WebConstatService::verifyConstatIntegritySync(const WebConstatModel& record) {
    // The early way out: a result with just an error text and the time, its other fields left at
    // their defaults. A reader can so tell "could not check" from "checked and did not match",
    // which carries no error.
    const auto nothingChecked = [this](const std::string& error) {
        ConstatVerificationResult r;
        r.error = error;
        r.verifiedAt = options_.now();
        return r;
    };
    if (!record.txid || record.txid->empty()) return nothingChecked(translateConstatText(kNotAnchoredKey).toStdString());
    // An id from the stored list never reaches an address unchecked.
    if (!isValidTxid(*record.txid)) return nothingChecked(translateConstatText(kInvalidTxidKey).toStdString());

    // Lowered once here, since every hash comparison below is made in lower case.
    const std::string recordHash = lower(record.fileHash);
    nlohmann::json members;
    std::optional<std::string> documentHash;
    bool hashValid = false;
    try {
        // The cached archive, when there is one, bounds the reply.
        std::int64_t expectedSize = 0;
        std::error_code ec;
        // The error_code form of file_size does not throw. With a malformed hash or no cached
        // file, expectedSize stays 0 and the limits are chosen without a known size.
        if (isValidFileHash(record.fileHash)) {
            const auto size = std::filesystem::file_size(cacheFileFor(record.fileHash), ec);
            if (!ec) expectedSize = static_cast<std::int64_t>(size);
        }
        ArchiveReplyReader::Options readerOptions;
        readerOptions.archiveRequired = false;
        readerOptions.keptMembersBytes = kKeptMembersBytes;
        // Shared because the sink's callback holds the reader too. The body goes to it piece by
        // piece as it arrives, and finish() further down gives the result once the status is known
        // to be 200.
        auto reader = std::make_shared<ArchiveReplyReader>(c_.documentsDir, readerOptions);
        net::HttpRequest request;
        request.url = arweaveDataUri(*record.txid).toString().toStdString();
        net::applyLimits(request, net::limits::archiveDownload(expectedSize));
        request.connectTimeout = options_.verifyConnectTimeout;
        request.stallTimeout = options_.verifyStallTimeout;
        request.bodySink = std::make_shared<net::HttpBodySink>();
        request.bodySink->write = [reader](const char* data, std::size_t size) { reader->feed(data, size); };
        const net::HttpResponse response = c_.http->send(request);
        if (response.status == 404) return nothingChecked(translateConstatText(kTxNotFoundKey).toStdString());
        if (response.status != 200) {
            return nothingChecked(
                translateConstatText(kGatewayHttpKey, {{"statusCode", std::to_string(response.status)}}).toStdString());
        }
        const ArchiveReplyReader::Result reply = reader->finish();
        members = reply.members;
        // These three reads sit in this block so that a member of the wrong type ends the whole
        // check with an error. The same failure in the signature block below would merely leave
        // signatureValid false.
        documentHash = textMember(members, "fileHash");
        (void)textMember(members, "signature");
        (void)textMember(members, "publicKey");
        (void)textMember(members, "fileBytesB64"); // a string was taken as the archive; null is none
        // Only what the document says, and only about this record's archive.
        if (documentHash && lower(*documentHash) == recordHash) {
            // With a file in the reply, the digest of that file must equal the record's hash.
            // Without one, the document's own fileHash, already matched above, decides alone. A
            // document with no fileHash leaves hashValid false.
            hashValid = reply.file ? lower(reply.sha256Hex) == recordHash : true;
        }
    } catch (...) {
        return nothingChecked(
            translateConstatText(kNetworkErrorKey, {{"e", describe(std::current_exception())}}).toStdString());
    }

    bool signatureValid = false;
    // A separate try, so that a failure while checking the signature is logged and gives
    // signatureValid = false, but keeps the hash result already obtained.
    try {
        const auto signature = textMember(members, "signature");
        const auto publicKey = textMember(members, "publicKey");
        // The signer must be the record's, and the signed fingerprint this archive's.
        if (documentHash && signature && publicKey && lower(*publicKey) == lower(record.publicKey) &&
            lower(*documentHash) == recordHash) {
            // The record's algorithm is the starting value; a pqc_algorithm text in the document
            // replaces it, while an absent or null one leaves it as it is.
            std::optional<std::string> algorithm = record.pqcAlgorithm;
            const auto named = members.find("pqc_algorithm");
            if (named != members.end() && !named->is_null()) {
                if (!named->is_string()) throw std::runtime_error("pqc_algorithm is not a text");
                algorithm = named->get<std::string>();
            }
            // The signed message is the 32 raw bytes of the digest, not its 64 hexadecimal
            // characters. Passing the text to verify would check a different message.
            const auto message = hexDecode(lower(*documentHash));
            if (!message || message->size() != 32) throw std::runtime_error("fileHash is not 32 bytes of hexadecimal");
            signatureValid = c_.pqc->verify(algorithm, *message, *publicKey, *signature);
        }
    } catch (const std::exception& e) {
        consoleLine(std::string(kTag) + "PQC verification error: " + e.what());
        signatureValid = false;
    }

    ConstatVerificationResult r;
    // Reached only after a 200 reply that could be read to its end, so arweaveFound can be true
    // next to a false hashValid or signatureValid.
    r.arweaveFound = true;
    r.hashValid = hashValid;
    r.signatureValid = signatureValid;
    r.verifiedAt = options_.now();
    return r;
}

nlohmann::ordered_json WebConstatService::proofManifest(const WebConstatModel& record, ConstatTime createdAt,
                                                        const std::string& note) {
    // ordered_json keeps the keys in the order they are assigned below; a plain json object would
    // sort them by name.
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    m["tarnwick_version"] = "1.0";
    m["type"] = "constat_web_nf_z67_147";
    m["created_at"] = formatConstatTime(createdAt);
    m["fileHash"] = record.fileHash;
    m["txid"] = orNull(record.txid);
    m["title"] = record.title;
    m["timestamp"] = formatConstatTime(record.timestamp);
    m["publicKey"] = record.publicKey;
    m["signature"] = record.signature;
    m["tsaProvider"] = orNull(record.tsaProvider);
    m["timestampedAt"] = orNull(record.timestampedAt);
    m["timestampStatus"] = orNull(record.timestampStatus);
    m["tsSignatureB64"] = orNull(record.tsSignatureB64);
    m["auditReport"] = record.auditReport.toJson();
    m["note"] = note;
    return m;
}

// Works in two passes, filtering first and then joining spaces, so that a dropped character
// between spaces does not split the run. "Été  à Lyon!" keeps "t", three spaces and "Lyon", which
// becomes "Tarnwick_Constat_t_Lyon_", then the first 8 characters of the hash and ".zip". A title
// with nothing to keep leaves two underscores in a row.
std::string WebConstatService::proofPackageName(const std::string& title, const std::string& fileHash) {
    QString kept;
    for (const QChar ch : QString::fromStdString(title)) {
        const char16_t u = ch.unicode();
        const bool ascii = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (ascii || ch.isSpace()) kept.append(ch);
    }
    std::string out = "Tarnwick_Constat_";
    bool inSpace = false;
    for (const QChar ch : kept) {
        if (ch.isSpace()) {
            if (!inSpace) out.push_back('_');
            inSpace = true;
            continue;
        }
        inSpace = false;
        out.push_back(static_cast<char>(ch.unicode()));
    }
    // substr starting at 0 does not throw on a short hash; it takes what there is.
    return out + "_" + fileHash.substr(0, 8) + ".zip";
}

QFuture<Bytes> WebConstatService::buildConstatProofEnvelope(WebConstatModel record) {
    return runInBackground([this, record = std::move(record)] { return buildConstatProofEnvelopeSync(record); });
}

Bytes WebConstatService::buildConstatProofEnvelopeSync(const WebConstatModel& record) {
    const std::filesystem::path cache = cacheFileFor(record.fileHash);
    std::error_code ec;
    // With the error_code overload a path that cannot be examined gives false, so it ends in the
    // same "archive missing" error as a path that does not exist.
    if (!std::filesystem::is_regular_file(cache, ec)) {
        throw WebConstatError(kPackageArchiveMissingKey, {{"fileHash", record.fileHash.substr(0, 8)}});
    }
    std::optional<Bytes> archive = readWholeFile(cache);
    if (!archive) throw std::system_error(errno, std::generic_category(), "cannot read " + cache.string());
    const nlohmann::ordered_json manifest =
        proofManifest(record, options_.now(), translateConstatText(kPackageNoteKey).toStdString());
    // The time-stamp token travels twice: as a manifest member and as an argument of its own,
    // which may be empty when the record has none.
    return ArchiveCryptoService::createProofEnvelopeSync(*archive, manifest, record.tsSignatureB64);
}

} // namespace tw
