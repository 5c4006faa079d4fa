// Backend proofs and the Arweave gateway:
//   POST /anchor, POST /anchor-full           anchoring of an encrypted archive
//   GET  /timestamp-status/<fileHash>         the qualified time-stamp of an anchored proof
//   GET  /vault/download/<fileHash>           the archive the backend keeps, for its
//                                             uploader and for the approved members of a
//                                             workspace holding workspaces/{w}/bundles/<fileHash>
//   GET  /raw/<txid>, GET /info               the gateway's raw data and chain head
//
// Anchoring checks what the real backend checks: a Bearer ID token it issued,
// the body's members and their types, fileHash = SHA-256 of the decoded
// archive, and the ML-DSA-87 signature over the 32 hash bytes under the given
// public key; anything else is a 400. Time-stamps are real RFC 3161 tokens
// signed by a throw-away authority made at start-up (its certificate at
// GET /__standin/tsa/certificate).
//
// Archives (they can be several GiB) are taken as they arrive into unnamed
// temporary files, decoded and hashed on the way, and sent back from there a
// piece at a time; they are not part of the state.
//
// Test controls:
//   PUT  /__standin/timestamps {"pendingPolls": n, "imprint"?}  the next
//        anchorings answer "pending" and their first n status requests too;
//        0 (the default): the anchoring reply carries the time-stamp at once.
//        "imprint": what the next anchorings' tokens time-stamp: "fileHash"
//        (the default: the 32 hash bytes) or "signedForm" (SHA-256 of the
//        compact JSON {fileHash, pqcAlgorithm, publicKey, signature, v: 1})
//   POST /__standin/anchors {"fileHash", "uid"?}    registers an anchored proof
//        (no archive) and answers {"txid"}
//   GET  /__standin/anchors/<fileHash>              what is known of a proof
//   PUT  /__standin/anchor-full/reply {"form", "times"?}  the next `times` (1)
//        valid /anchor-full requests get an odd answer instead of an
//        anchoring: "emptyTxid" and "invalidTxid" (200, with time-stamp
//        fields), "nonStringField" (200, a txid and a numeric timestampedAt),
//        "html500" (500 with an HTML page), "jsonMessage" (402 with a JSON
//        "message"), "jsonNoMessage" (500, JSON without "message"); "none" clears
//   PUT  /__standin/gateway/info {"delayMs"?, "malformed"?}  until changed, /info
//        answers after delayMs (woken early by POST /__standin/script/release)
//        and, when malformed is true, with a 200 body that is not JSON
#include "framework/Standin.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/crypto/pqc/MlDsa87.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>

namespace tw::standin {
namespace {

struct Proof {
    std::string txid;
    std::string uid;
    std::string anchoringType; // "proofOnly" / "fullArchive"
    std::string fileHash;
    std::string signature;
    std::string publicKey;
    std::string pqcAlgorithm;
    std::shared_ptr<const SpooledFile> archive; // null for registered proofs
    int pendingPolls = 0;
    bool stampSignedForm = false;
    std::string tokenB64;
    std::string timestampedAt;
};

// Throw-away time-stamp authority: a self-signed P-256 certificate allowed
// for time-stamping only.
class TestAuthority {
public:
    TestAuthority() {
        key_.reset(EVP_EC_gen("P-256"));
        if (!key_) throw std::runtime_error("test authority: key generation failed");
        cert_.reset(X509_new());
        X509_set_version(cert_.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert_.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert_.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert_.get()), 3600L * 24 * 365);
        X509_set_pubkey(cert_.get(), key_.get());
        X509_NAME* name = X509_get_subject_name(cert_.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Tarnwick stand-in test TSA"), -1, -1, 0);
        X509_set_issuer_name(cert_.get(), name);
        addExtension(NID_basic_constraints, "critical,CA:FALSE");
        addExtension(NID_key_usage, "critical,digitalSignature");
        addExtension(NID_ext_key_usage, "critical,timeStamping");
        if (X509_sign(cert_.get(), key_.get(), EVP_sha256()) <= 0) throw std::runtime_error("test authority: sign failed");
    }

    std::string certificatePem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(bio.get(), cert_.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(size));
    }

    // DER of the TimeStampToken (CMS SignedData) over a SHA-256 imprint.
    Bytes stamp(const Sha256Digest& imprint) {
        std::lock_guard lock(mutex_);
        std::unique_ptr<TS_REQ, decltype(&TS_REQ_free)> req(TS_REQ_new(), TS_REQ_free);
        std::unique_ptr<TS_MSG_IMPRINT, decltype(&TS_MSG_IMPRINT_free)> mi(TS_MSG_IMPRINT_new(), TS_MSG_IMPRINT_free);
        std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> algo(X509_ALGOR_new(), X509_ALGOR_free);
        X509_ALGOR_set0(algo.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
        TS_MSG_IMPRINT_set_algo(mi.get(), algo.get());
        TS_MSG_IMPRINT_set_msg(mi.get(), const_cast<unsigned char*>(imprint.data()), static_cast<int>(imprint.size()));
        TS_REQ_set_version(req.get(), 1);
        TS_REQ_set_msg_imprint(req.get(), mi.get());
        TS_REQ_set_cert_req(req.get(), 1);

        unsigned char* der = nullptr;
        const int derSize = i2d_TS_REQ(req.get(), &der);
        if (derSize <= 0) throw std::runtime_error("test authority: request encoding failed");
        std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(der, derSize), BIO_free);

        std::unique_ptr<TS_RESP_CTX, decltype(&TS_RESP_CTX_free)> ctx(TS_RESP_CTX_new(), TS_RESP_CTX_free);
        TS_RESP_CTX_set_signer_cert(ctx.get(), cert_.get());
        TS_RESP_CTX_set_signer_key(ctx.get(), key_.get());
        TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256());
        std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> policy(OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1),
                                                                         ASN1_OBJECT_free);
        TS_RESP_CTX_set_def_policy(ctx.get(), policy.get());
        TS_RESP_CTX_add_md(ctx.get(), EVP_sha256());
        TS_RESP_CTX_set_serial_cb(ctx.get(), &TestAuthority::nextSerial, this);
        std::unique_ptr<TS_RESP, decltype(&TS_RESP_free)> resp(TS_RESP_create_response(ctx.get(), in.get()),
                                                               TS_RESP_free);
        OPENSSL_free(der);
        if (!resp || ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp.get()))) != 0) {
            throw std::runtime_error("test authority: time-stamping failed");
        }
        PKCS7* token = TS_RESP_get_token(resp.get());
        unsigned char* out = nullptr;
        const int outSize = i2d_PKCS7(token, &out);
        if (outSize <= 0) throw std::runtime_error("test authority: token encoding failed");
        Bytes bytes(out, out + outSize);
        OPENSSL_free(out);
        return bytes;
    }

private:
    void addExtension(int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert_.get(), cert_.get(), nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) throw std::runtime_error("test authority: bad extension");
        X509_add_ext(cert_.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }

    static ASN1_INTEGER* nextSerial(TS_RESP_CTX*, void* data) {
        auto* self = static_cast<TestAuthority*>(data);
        ASN1_INTEGER* serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, ++self->serial_);
        return serial;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert_{nullptr, X509_free};
    std::mutex mutex_;
    long serial_ = 0;
};

class Proofs {
public:
    std::mutex mutex;
    std::map<std::string, Proof> byHash;
    std::map<std::string, std::string> hashByTxid;
    int pendingPolls = 0;
    bool stampSignedForm = false;
    std::uint64_t height = 1'400'000;
    std::chrono::milliseconds infoDelay{0};
    bool infoMalformed = false;
    std::string fullReplyForm;
    int fullReplyTimes = 0;
    std::unique_ptr<TestAuthority> authority;
};

Proofs& proofs() {
    static Proofs instance;
    return instance;
}

std::string newTxid() { return base64UrlEncode(secureRandomBytes(32), false); }

std::string nowIso() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

bool isFileHash(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{64}")); }

// Makes the time-stamp of a proof (the caller holds the lock).
void stampLocked(Proof& proof) {
    Sha256Digest imprint{};
    if (proof.stampSignedForm) {
        nlohmann::ordered_json form = {{"fileHash", proof.fileHash},
                                       {"pqcAlgorithm", proof.pqcAlgorithm},
                                       {"publicKey", proof.publicKey},
                                       {"signature", proof.signature},
                                       {"v", 1}};
        imprint = sha256(form.dump());
    } else {
        const auto digest = hexDecode(proof.fileHash);
        std::copy(digest->begin(), digest->end(), imprint.begin());
    }
    proof.tokenB64 = base64Encode(proofs().authority->stamp(imprint));
    proof.timestampedAt = nowIso();
}

nlohmann::json timestampFields(const Proof& proof) {
    if (proof.tokenB64.empty()) {
        return {{"timestampStatus", "pending"}, {"tsSignatureB64", nullptr}, {"timestampedAt", nullptr},
                {"tsaProvider", nullptr}};
    }
    return {{"timestampStatus", "ok"},
            {"tsSignatureB64", proof.tokenB64},
            {"timestampedAt", proof.timestampedAt},
            {"tsaProvider", "Tarnwick stand-in test TSA"}};
}

const std::string& requireText(const nlohmann::json& body, const char* name) {
    if (!body.contains(name) || !body[name].is_string()) {
        throw HttpFailure(400, "invalid_body", std::string(name) + " (text) is required");
    }
    return body[name].get_ref<const std::string&>();
}

// The archive of an anchoring body, decoded, and the members beside it.
struct Anchoring {
    nlohmann::json members;
    std::shared_ptr<const SpooledFile> archive; // null when the text is not base64
    Sha256Digest digest{};
};

Anchoring readAnchoring(const Call& call) {
    const UploadBody& upload = *call.upload();
    Anchoring out;
    if (upload.leading()) {
        if (!upload.wellFormed()) throw HttpFailure(400, "invalid_json", "the body is not JSON");
        out.members = upload.rest();
        if (!out.members.contains("fileBytesB64")) {
            out.archive = upload.file();
            out.digest = upload.fileDigest();
            return out;
        }
        // A second archive member is the one that counts, as for any JSON reader.
    } else {
        out.members = call.json();
        if (!out.members.is_object()) throw HttpFailure(400, "invalid_body", "the body is a JSON object");
    }
    if (const auto bytes = base64Decode(requireText(out.members, "fileBytesB64"))) {
        auto file = std::make_shared<SpooledFile>();
        file->append(bytes->data(), bytes->size());
        out.archive = std::move(file);
        out.digest = sha256(*bytes);
    }
    return out;
}

Reply anchor(const Call& call, const char* anchoringType) {
    const std::string uid = call.requireUser();
    const Anchoring upload = readAnchoring(call);
    const nlohmann::json& body = upload.members;
    const std::string& fileHash = requireText(body, "fileHash");
    const std::string& signature = requireText(body, "signature");
    const std::string& publicKey = requireText(body, "publicKey");
    const std::string& algorithm = requireText(body, "pqcAlgorithm");
    requireText(body, "fileName");
    requireText(body, "title");
    requireText(body, "description");
    if (body.contains("pcap") && !body["pcap"].is_object()) throw HttpFailure(400, "invalid_body", "pcap is an object");

    if (!isFileHash(fileHash)) throw HttpFailure(400, "invalid_hash", "fileHash is 64 lower-case hex digits");
    if (!upload.archive || upload.archive->size() == 0) {
        throw HttpFailure(400, "invalid_file", "fileBytesB64 is not base64");
    }
    const Sha256Digest& digest = upload.digest;
    if (hexEncode(digest.data(), digest.size()) != fileHash) {
        throw HttpFailure(400, "hash_mismatch", "fileHash is not the SHA-256 of the file");
    }
    if (algorithm != "ML-DSA-87") throw HttpFailure(400, "unsupported_algorithm", "only ML-DSA-87 is accepted");
    const auto key = hexDecode(publicKey);
    const auto sig = hexDecode(signature);
    if (!key || !sig || !pqc::mldsa87::verify(*key, digest, *sig)) {
        throw HttpFailure(400, "invalid_signature", "the signature does not verify over the file hash");
    }

    auto& all = proofs();
    std::lock_guard lock(all.mutex);
    if (std::string(anchoringType) == "fullArchive" && all.fullReplyTimes > 0) {
        --all.fullReplyTimes;
        const std::string form = all.fullReplyForm;
        nlohmann::json stamp = {{"tsSignatureB64", "AAAA"}, {"timestampedAt", nowIso()},
                                {"tsaProvider", "Tarnwick stand-in test TSA"}, {"timestampStatus", "ok"}};
        if (form == "emptyTxid" || form == "invalidTxid") {
            stamp["txid"] = form == "emptyTxid" ? "" : "not a transaction id";
            return Reply::json(stamp);
        }
        if (form == "nonStringField") {
            stamp["txid"] = newTxid();
            stamp["timestampedAt"] = 1750000000;
            return Reply::json(stamp);
        }
        if (form == "html500") {
            return Reply::text("<html><body><h1>Internal Server Error</h1></body></html>", 500, "text/html");
        }
        if (form == "jsonMessage") return Reply::json({{"message", "Crédits insuffisants"}}, 402);
        if (form == "jsonNoMessage") return Reply::json({{"error", "internal"}}, 500);
    }
    // The same user sending the same archive again (a retry after a lost
    // reply) gets the anchoring that already happened; anyone else a conflict.
    if (const auto it = all.byHash.find(fileHash); it != all.byHash.end()) {
        if (it->second.uid != uid) throw HttpFailure(409, "already_anchored", "this file hash is anchored already");
        nlohmann::json again = {{"txid", it->second.txid}, {"fileHash", fileHash},
                                {"anchoringType", it->second.anchoringType}};
        again.update(timestampFields(it->second));
        return Reply::json(again);
    }
    Proof proof;
    proof.txid = newTxid();
    proof.uid = uid;
    proof.anchoringType = anchoringType;
    proof.fileHash = fileHash;
    proof.signature = signature;
    proof.publicKey = publicKey;
    proof.pqcAlgorithm = algorithm;
    proof.archive = upload.archive;
    proof.pendingPolls = all.pendingPolls;
    proof.stampSignedForm = all.stampSignedForm;
    if (proof.pendingPolls == 0) stampLocked(proof);

    nlohmann::json reply = {{"txid", proof.txid}, {"fileHash", fileHash}, {"anchoringType", anchoringType}};
    reply.update(timestampFields(proof));
    reply["tsCertificatePdfB64"] = nullptr;
    reply["assuranceLevel"] = "N1";
    reply["hardwareSecurityLevel"] = "none";
    all.hashByTxid[proof.txid] = fileHash;
    all.byHash.emplace(fileHash, std::move(proof));
    return Reply::json(reply);
}

std::uint64_t base64Size(std::uint64_t bytes) { return (bytes + 2) / 3 * 4; }

// `head`, the archive in base64 and `tail` as one JSON reply, encoded a
// piece at a time while it is sent.
Reply archiveReply(std::string head, std::shared_ptr<const SpooledFile> archive, std::string tail) {
    constexpr std::size_t kGroups = 1 << 18; // 768 KiB of archive per piece
    const std::uint64_t encoded = base64Size(archive->size());
    ReplyStream stream;
    stream.size = head.size() + encoded + tail.size();
    stream.read = [head = std::move(head), archive = std::move(archive), tail = std::move(tail),
                   encoded](std::uint64_t offset, char* out, std::size_t max) -> std::size_t {
        std::size_t done = 0;
        std::vector<std::uint8_t> bytes;
        while (done < max) {
            std::size_t n = 0;
            if (offset < head.size()) {
                n = std::min<std::size_t>(max - done, head.size() - offset);
                std::memcpy(out + done, head.data() + offset, n);
            } else if (const std::uint64_t at = offset - head.size(); at < encoded) {
                // Whole groups of 3 bytes from the one holding `at`.
                const std::uint64_t group = at / 4;
                const std::size_t skip = static_cast<std::size_t>(at % 4);
                const std::uint64_t groups = std::min<std::uint64_t>(
                    {std::max<std::uint64_t>(1, (max - done + skip) / 4), kGroups, encoded / 4 - group});
                bytes.resize(static_cast<std::size_t>(std::min(groups * 3, archive->size() - group * 3)));
                if (archive->read(group * 3, bytes.data(), bytes.size()) != bytes.size()) {
                    throw std::runtime_error("the archive file was cut short");
                }
                const std::string text = base64Encode(bytes);
                n = std::min(max - done, text.size() - skip);
                std::memcpy(out + done, text.data() + skip, n);
            } else if (const std::uint64_t inTail = at - encoded; inTail < tail.size()) {
                n = std::min<std::size_t>(max - done, tail.size() - inTail);
                std::memcpy(out + done, tail.data() + inTail, n);
            } else {
                break;
            }
            offset += n;
            done += n;
        }
        return done;
    };
    return Reply::streamed(std::move(stream), "application/json");
}

// True when a workspace of which `uid` is an approved member holds the
// proof (workspaces/{w}/bundles/{fileHash}): the backend serves a shared
// proof's archive to every member, whoever uploaded it.
bool sharedWithMember(const Call& call, const std::string& fileHash, const std::string& uid) {
    return call.standin().state().read([&](const nlohmann::json& root) {
        if (!root.contains("firestore") || !root["firestore"].contains("documents")) return false;
        const auto& docs = root["firestore"]["documents"];
        const std::string suffix = "/bundles/" + fileHash;
        for (auto it = docs.begin(); it != docs.end(); ++it) {
            const std::string& path = it.key();
            if (!path.starts_with("workspaces/") || !path.ends_with(suffix)) continue;
            const std::string workspace = path.substr(11, path.size() - 11 - suffix.size());
            if (workspace.empty() || workspace.find('/') != std::string::npos) continue;
            const auto member = docs.find("workspaces/" + workspace + "/members/" + uid);
            if (member == docs.end()) continue;
            const auto& fields = (*member)["fields"];
            if (fields.contains("isApproved") && fields["isApproved"].value("booleanValue", false)) return true;
        }
        return false;
    });
}

void install(Standin& standin) {
    proofs().authority = std::make_unique<TestAuthority>();

    standin.upload("/anchor", "fileBytesB64", [](const Call& call) { return anchor(call, "proofOnly"); });
    standin.upload("/anchor-full", "fileBytesB64", [](const Call& call) { return anchor(call, "fullArchive"); });

    standin.route("GET", R"(/timestamp-status/([^/]+))", [](const Call& call) {
        const std::string uid = call.requireUser();
        auto& all = proofs();
        std::lock_guard lock(all.mutex);
        const auto it = all.byHash.find(call.param(1));
        if (it == all.byHash.end() || it->second.uid != uid) throw HttpFailure(404, "not_found", "no such proof");
        Proof& proof = it->second;
        if (proof.tokenB64.empty()) {
            if (proof.pendingPolls > 0) {
                --proof.pendingPolls;
            } else {
                stampLocked(proof);
            }
        }
        nlohmann::json reply = timestampFields(proof);
        reply["timestampAddendumTxid"] = nullptr;
        return Reply::json(reply);
    });

    standin.route("GET", R"(/vault/download/([^/]+))", [](const Call& call) {
        const std::string uid = call.requireUser();
        // Read before the proofs' lock: the database has a lock of its own.
        const bool shared = sharedWithMember(call, call.param(1), uid);
        std::shared_ptr<const SpooledFile> archive;
        {
            auto& all = proofs();
            std::lock_guard lock(all.mutex);
            const auto it = all.byHash.find(call.param(1));
            if (it == all.byHash.end() || (it->second.uid != uid && !shared) || !it->second.archive) {
                throw HttpFailure(404, "not_found", "no archive for this file hash");
            }
            archive = it->second.archive;
        }
        return archiveReply("{\"fileHash\":\"" + call.param(1) + "\",\"fileBytesB64\":\"", std::move(archive), "\"}");
    });

    // The gateway: the anchored data of a transaction. A full anchoring
    // carries the archive itself; a proof-only one the proof alone.
    standin.route("GET", R"(/raw/([^/]+))", [](const Call& call) {
        Proof proof;
        {
            auto& all = proofs();
            std::lock_guard lock(all.mutex);
            const auto hash = all.hashByTxid.find(call.param(1));
            if (hash == all.hashByTxid.end()) throw HttpFailure(404, "not_found", "no such transaction");
            proof = all.byHash.at(hash->second);
        }
        // The algorithm under the key its readers use, and the older name beside it.
        nlohmann::json head = {{"fileHash", proof.fileHash},
                               {"signature", proof.signature},
                               {"publicKey", proof.publicKey},
                               {"pqc_algorithm", proof.pqcAlgorithm},
                               {"pqcAlgorithm", proof.pqcAlgorithm}};
        if (proof.anchoringType != "fullArchive" || !proof.archive) return Reply::json(head);
        std::string text = head.dump();
        text.pop_back();
        return archiveReply(text + ",\"fileBytesB64\":\"", proof.archive, "\"}");
    });

    standin.route("GET", "/info", [&standin](const Call&) {
        ScriptRule pause;
        bool malformed = false;
        {
            auto& all = proofs();
            std::lock_guard lock(all.mutex);
            pause.delay = all.infoDelay;
            malformed = all.infoMalformed;
        }
        if (pause.delay.count() > 0) standin.scripts().wait(pause);
        auto& all = proofs();
        std::lock_guard lock(all.mutex);
        if (malformed) return Reply::text("{\"network\": \"arweave.N.1\", \"height\": ", 200, "application/json");
        return Reply::json({{"network", "arweave.N.1"}, {"height", ++all.height}, {"current", newTxid()}});
    });

    standin.control("PUT", "/__standin/gateway/info", [](const Call& call) {
        const auto body = call.json();
        if (!body.is_object() || (body.contains("delayMs") && (!body["delayMs"].is_number_integer() ||
                                                               body["delayMs"].get<std::int64_t>() < 0)) ||
            (body.contains("malformed") && !body["malformed"].is_boolean())) {
            throw HttpFailure(400, "bad_request", "delayMs (integer >= 0) and malformed (boolean) are optional");
        }
        auto& all = proofs();
        std::lock_guard lock(all.mutex);
        all.infoDelay = std::chrono::milliseconds(body.value("delayMs", std::int64_t{0}));
        all.infoMalformed = body.value("malformed", false);
        return Reply::json({{"ok", true}});
    });

    standin.control("PUT", "/__standin/anchor-full/reply", [](const Call& call) {
        const auto body = call.json();
        static const std::set<std::string> forms = {"none",      "emptyTxid", "invalidTxid", "nonStringField",
                                                    "html500",   "jsonMessage", "jsonNoMessage"};
        if (!body.is_object() || !body.contains("form") || !body["form"].is_string() ||
            forms.count(body["form"].get<std::string>()) == 0 ||
            (body.contains("times") && (!body["times"].is_number_integer() || body["times"].get<int>() < 0))) {
            throw HttpFailure(400, "bad_request", "form (a known answer) and times (integer >= 0)");
        }
        auto& all = proofs();
        std::lock_guard lock(all.mutex);
        all.fullReplyForm = body["form"].get<std::string>();
        all.fullReplyTimes = all.fullReplyForm == "none" ? 0 : body.value("times", 1);
        return Reply::json({{"ok", true}});
    });

    standin.control("GET", "/__standin/tsa/certificate", [](const Call&) {
        return Reply::text(proofs().authority->certificatePem(), 200, "application/x-pem-file");
    });

    standin.control("PUT", "/__standin/timestamps", [](const Call& call) {
        const auto body = call.json();
        if (!body.is_object() || !body.contains("pendingPolls") || !body["pendingPolls"].is_number_integer() ||
            body["pendingPolls"].get<int>() < 0) {
            throw HttpFailure(400, "bad_request", "pendingPolls (integer >= 0) is required");
        }
        const std::string imprint = body.contains("imprint") && body["imprint"].is_string()
                                        ? body["imprint"].get<std::string>()
                                        : std::string("fileHash");
        if (imprint != "fileHash" && imprint != "signedForm") {
            throw HttpFailure(400, "bad_request", "imprint is \"fileHash\" or \"signedForm\"");
        }
        auto& all = proofs();
        std::lock_guard lock(all.mutex);
        all.pendingPolls = body["pendingPolls"].get<int>();
        all.stampSignedForm = imprint == "signedForm";
        return Reply::json({{"ok", true}});
    });

    standin.control("POST", "/__standin/anchors", [](const Call& call) {
        const auto body = call.json();
        if (!body.is_object() || !body.contains("fileHash") || !body["fileHash"].is_string() ||
            !isFileHash(body["fileHash"].get<std::string>())) {
            throw HttpFailure(400, "bad_request", "fileHash (64 lower-case hex digits) is required");
        }
        auto& all = proofs();
        std::lock_guard lock(all.mutex);
        Proof proof;
        proof.fileHash = body["fileHash"].get<std::string>();
        proof.uid = body.value("uid", std::string());
        proof.txid = newTxid();
        proof.anchoringType = "proofOnly";
        proof.pqcAlgorithm = "ML-DSA-87";
        proof.pendingPolls = all.pendingPolls;
        if (proof.pendingPolls == 0) stampLocked(proof);
        all.hashByTxid[proof.txid] = proof.fileHash;
        const std::string txid = proof.txid;
        all.byHash[proof.fileHash] = std::move(proof);
        return Reply::json({{"txid", txid}});
    });

    standin.control("GET", R"(/__standin/anchors/([0-9a-f]{64}))", [](const Call& call) {
        auto& all = proofs();
        std::lock_guard lock(all.mutex);
        const auto it = all.byHash.find(call.param(1));
        if (it == all.byHash.end()) throw HttpFailure(404, "not_found", "no such proof");
        const Proof& p = it->second;
        return Reply::json({{"txid", p.txid},
                            {"uid", p.uid},
                            {"anchoringType", p.anchoringType},
                            {"hasArchive", p.archive != nullptr},
                            {"archiveSize", p.archive ? base64Size(p.archive->size()) : 0},
                            {"pendingPolls", p.pendingPolls},
                            {"timestampStatus", p.tokenB64.empty() ? "pending" : "ok"}});
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(anchor, install);

} // namespace tw::standin
