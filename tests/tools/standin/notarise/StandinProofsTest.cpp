// The stand-in's proofs endpoints, over HTTP: what anchoring accepts and
// refuses, the time-stamps it makes, the vault and the gateway.
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/crypto/pqc/MlDsa87.h"
#include "features/security/data/notarise/NotariseSupport.h"
#include "support/StandinSuite.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace tw {
namespace {

// Both fields keep their defaults when no HTTP reply arrives, so a failed connection shows up as
// status 0, which no expectation in this suite accepts.
struct Answer {
    int status = 0;
    nlohmann::json body;
};

class StandinProofsTest : public test::SharedStandin<> {
protected:
    static void SetUpTestSuite() {
        SharedStandin::SetUpTestSuite();
        // The seed is fixed at 32 bytes of value 7, so the key pair is the same on every run. The
        // "another signer's key" case relies on using a different seed, 8.
        keys_ = new pqc::mldsa87::KeyPair(pqc::mldsa87::keyGenInternal(Bytes(32, 7)));
    }
    static void TearDownTestSuite() {
        SharedStandin::TearDownTestSuite();
        delete keys_;
    }
    void SetUp() override {
        standin_->control("PUT", "/__standin/timestamps", {{"pendingPolls", 0}});
        token_ = standin_->issueIdToken("alice");
    }

    // Sends one request over a new connection and parses the reply. Any method other than "GET" is
    // sent as a POST, and a body given with "GET" is dropped.
    static Answer call(const std::string& method, const std::string& path, const std::string& token,
                       const std::string& body = {}) {
        httplib::Client client("127.0.0.1", standin_->port());
        httplib::Headers headers;
        // An empty token leaves the header out altogether instead of sending an empty bearer
        // value. That is how the tests make anonymous calls.
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        auto result = method == "GET" ? client.Get(path.c_str(), headers)
                                      : client.Post(path.c_str(), headers, body, "application/json");
        if (!result) return {};
        // Parsing with exceptions off turns a reply that is not JSON into a discarded value, so
        // the status can still be checked.
        return {result->status, nlohmann::json::parse(result->body, nullptr, false)};
    }

    // A well-formed anchoring body for fresh random bytes.
    static nlohmann::ordered_json validBody(Bytes* fileOut = nullptr, std::size_t size = 1000) {
        const Bytes file = secureRandomBytes(size);
        const Sha256Digest digest = sha256(file);
        const Bytes hash(digest.begin(), digest.end());
        if (fileOut) *fileOut = file;
        // The signature covers the raw digest bytes, while fileHash carries the same digest as hex
        // text. Signing the hex text instead is one of the refused cases.
        return {{"fileBytesB64", base64Encode(file)},
                {"fileHash", hexEncode(hash)},
                {"signature", hexEncode(pqc::mldsa87::sign(keys_->secretKey.bytes(), hash))},
                {"publicKey", hexEncode(keys_->publicKey)},
                {"pqcAlgorithm", "ML-DSA-87"},
                {"fileName", "a.zip"},
                {"title", "t"},
                {"description", "d"}};
    }

    static pqc::mldsa87::KeyPair* keys_;
    std::string token_;
};

pqc::mldsa87::KeyPair* StandinProofsTest::keys_ = nullptr;

// The type is checked first because get<std::string>() throws on a null or a number. regex_match
// must cover the whole string, so 42 or 44 characters fail just as a "+" or "=" does.
bool isTxid(const nlohmann::json& value) {
    return value.is_string() && std::regex_match(value.get<std::string>(), std::regex("[A-Za-z0-9_-]{43}"));
}

TEST_F(StandinProofsTest, AnchoringChecksTokenShapeHashAndSignature) {
    struct Case {
        const char* label;
        // Edits the valid body or the token in place, so a case differs from an accepted request
        // in the one respect its label names.
        std::function<void(nlohmann::ordered_json&, std::string& token)> change;
        int status;
    };
    const Case cases[] = {
        {"valid", [](auto&, auto&) {}, 200},
        {"no token", [](auto&, std::string& t) { t.clear(); }, 401},
        {"foreign token", [](auto&, std::string& t) { t = "eyJhbGciOiJub25lIn0.e30."; }, 401},
        {"not an object", [](nlohmann::ordered_json& b, auto&) { b = nlohmann::ordered_json::array(); }, 400},
        {"missing title", [](nlohmann::ordered_json& b, auto&) { b.erase("title"); }, 400},
        {"numeric description", [](nlohmann::ordered_json& b, auto&) { b["description"] = 3; }, 400},
        {"pcap not an object", [](nlohmann::ordered_json& b, auto&) { b["pcap"] = "x"; }, 400},
        {"bad base64", [](nlohmann::ordered_json& b, auto&) { b["fileBytesB64"] = "%%%"; }, 400},
        {"hash of other bytes", [](nlohmann::ordered_json& b, auto&) { b["fileHash"] = std::string(64, 'a'); }, 400},
        {"upper-case hash",
         [](nlohmann::ordered_json& b, auto&) {
             std::string h = b["fileHash"];
             // The cast to unsigned char is needed because toupper is undefined for negative char
             // values.
             for (auto& ch : h) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             b["fileHash"] = h;
         },
         400},
        {"signature over the hex text",
         [](nlohmann::ordered_json& b, auto&) {
             const std::string h = b["fileHash"];
             // The key is the right one and the signature is well formed, but the message is the
             // 64 hex characters instead of the 32 digest bytes.
             b["signature"] = hexEncode(pqc::mldsa87::sign(keys_->secretKey.bytes(), Bytes(h.begin(), h.end())));
         },
         400},
        {"another signer's key",
         [](nlohmann::ordered_json& b, auto&) {
             // The signature still comes from keys_, so it is intact but does not verify under
             // this key.
             b["publicKey"] = hexEncode(pqc::mldsa87::keyGenInternal(Bytes(32, 8)).publicKey);
         },
         400},
        {"truncated signature",
         [](nlohmann::ordered_json& b, auto&) { b["signature"] = b["signature"].get<std::string>().substr(2); }, 400},
        {"legacy algorithm", [](nlohmann::ordered_json& b, auto&) { b["pqcAlgorithm"] = "Crystals-Dilithium-5"; },
         400},
    };
    for (const auto& c : cases) {
        for (const char* path : {"/anchor", "/anchor-full"}) {
            // Built anew for each path, since the change alters it. The new bytes also mean that a
            // 200 from the second path is a first anchoring and not a retry of the one before.
            nlohmann::ordered_json body = validBody();
            std::string token = token_;
            c.change(body, token);
            const Answer answer = call("POST", path, token, body.dump());
            EXPECT_EQ(answer.status, c.status) << c.label << " " << path << " " << answer.body.dump();
            if (c.status == 200) {
                EXPECT_TRUE(isTxid(answer.body["txid"])) << answer.body.dump();
            }
        }
    }
}

TEST_F(StandinProofsTest, AnchoredProofHasATimeStampVaultCopyAndGatewayData) {
    Bytes file;
    const auto body = validBody(&file);
    const std::string hash = body["fileHash"];
    const Answer anchored = call("POST", "/anchor-full", token_, body.dump());
    // Stops the test here on failure, because the steps below need the txid from this reply.
    ASSERT_EQ(anchored.status, 200);
    const std::string txid = anchored.body["txid"];
    EXPECT_EQ(anchored.body["timestampStatus"], "ok");
    // The helper reports success as an empty string, so any text it returns is shown in the
    // failure. It is given the decoded digest, not the hex.
    EXPECT_EQ(test::checkTimestampToken(anchored.body["tsSignatureB64"], *hexDecode(hash)), "");

    // A retry of the same user is the same anchoring; another user's is a conflict.
    EXPECT_EQ(call("POST", "/anchor-full", token_, body.dump()).body["txid"], txid);
    // The body is byte for byte the one already accepted, so the token's user is the sole
    // difference behind the 409.
    EXPECT_EQ(call("POST", "/anchor-full", standin_->issueIdToken("bob"), body.dump()).status, 409);

    const Answer vault = call("GET", "/vault/download/" + hash, token_);
    ASSERT_EQ(vault.status, 200);
    EXPECT_EQ(base64Decode(vault.body["fileBytesB64"].get<std::string>()), file);
    // Another user's archive gets the same 404 as a hash that was never anchored, so the reply
    // does not tell the two apart.
    EXPECT_EQ(call("GET", "/vault/download/" + hash, standin_->issueIdToken("bob")).status, 404);
    EXPECT_EQ(call("GET", "/vault/download/" + std::string(64, 'f'), token_).status, 404);

    // The gateway is read without a token, unlike the vault.
    const Answer raw = call("GET", "/raw/" + txid, {});
    ASSERT_EQ(raw.status, 200);
    EXPECT_EQ(raw.body["fileHash"], hash);
    EXPECT_EQ(base64Decode(raw.body["fileBytesB64"].get<std::string>()), file);
    // Forty-three letters pass the shape isTxid checks, so this asks for a well-formed but unknown
    // id.
    EXPECT_EQ(call("GET", "/raw/" + std::string(43, 'A'), {}).status, 404);

    const Answer info = call("GET", "/info", {});
    ASSERT_EQ(info.status, 200);
    EXPECT_TRUE(info.body["height"].is_number_integer());
    EXPECT_TRUE(isTxid(info.body["current"]));
}

TEST_F(StandinProofsTest, TimestampStatusCanBePendingFirst) {
    // With 2, the anchoring reply and the next two accepted polls say "pending", and the third
    // poll says "ok".
    standin_->control("PUT", "/__standin/timestamps", {{"pendingPolls", 2}});
    const auto body = validBody();
    const std::string hash = body["fileHash"];
    const Answer anchored = call("POST", "/anchor", token_, body.dump());
    ASSERT_EQ(anchored.status, 200);
    EXPECT_EQ(anchored.body["timestampStatus"], "pending");
    EXPECT_TRUE(anchored.body["tsSignatureB64"].is_null());

    const std::string path = "/timestamp-status/" + hash;
    // This refused poll and bob's below come before the counted ones. Alice still sees two
    // "pending" answers afterwards, which shows that they do not use up the count.
    EXPECT_EQ(call("GET", path, {}).status, 401);
    EXPECT_EQ(call("GET", path, standin_->issueIdToken("bob")).status, 404);
    EXPECT_EQ(call("GET", path, token_).body["timestampStatus"], "pending");
    EXPECT_EQ(call("GET", path, token_).body["timestampStatus"], "pending");
    const Answer ok = call("GET", path, token_);
    EXPECT_EQ(ok.body["timestampStatus"], "ok");
    EXPECT_EQ(test::checkTimestampToken(ok.body["tsSignatureB64"], *hexDecode(hash)), "");
    EXPECT_EQ(call("GET", path, token_).body["tsSignatureB64"], ok.body["tsSignatureB64"]); // stable once made
    // The gateway shows a proof-only anchoring without the archive.
    EXPECT_FALSE(call("GET", "/raw/" + anchored.body["txid"].get<std::string>(), {}).body.contains("fileBytesB64"));

    EXPECT_EQ(standin_->control("GET", "/__standin/anchors/" + hash)["timestampStatus"], "ok");
}

TEST_F(StandinProofsTest, ALargeArchiveIsTakenAsItArrivesAndServedBackByteForByte) {
    Bytes file;
    // 3145729 bytes is one more than a multiple of 3, so the base64 text has 4194308 characters
    // and ends in "==".
    const auto body = validBody(&file, (3 << 20) + 1);
    const std::string text = body.dump();
    const std::string hash = body["fileHash"];
    const std::string b64 = body["fileBytesB64"];
    // Drops what earlier tests logged, so the log below must hold exactly this one request.
    standin_->clearRequests();
    const Answer anchored = call("POST", "/anchor-full", token_, text);
    ASSERT_EQ(anchored.status, 200) << anchored.body.dump();

    // Logged as if held: the archive by its length, the rest masked as usual.
    const auto log = standin_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["body"]["fileBytesB64"], "<" + std::to_string(b64.size()) + " characters>");
    EXPECT_EQ(log[0]["body"]["fileHash"], hash);
    // Size and hash are those of the text as sent, with the whole archive in it, although the
    // logged body shows just a placeholder for the archive.
    EXPECT_EQ(log[0]["bodySize"], text.size());
    const Sha256Digest bodyDigest = sha256(text);
    EXPECT_EQ(log[0]["bodySha256"], hexEncode(bodyDigest.data(), bodyDigest.size()));
    EXPECT_EQ(log[0]["status"], 200);
    // Counts base64 characters, 4194308 here, not the 3145729 bytes of the file.
    EXPECT_EQ(standin_->control("GET", "/__standin/anchors/" + hash)["archiveSize"], b64.size());

    // A plain client is used because call() hands back parsed JSON, which would hide differences
    // in member order or spacing.
    httplib::Client client("127.0.0.1", standin_->port());
    const httplib::Headers auth = {{"Authorization", "Bearer " + token_}};
    // Written by hand to fix the exact bytes: fileHash first, then the archive, with no spaces.
    const std::string vault = "{\"fileHash\":\"" + hash + "\",\"fileBytesB64\":\"" + b64 + "\"}";
    auto got = client.Get(("/vault/download/" + hash).c_str(), auth);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/json");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of over four million
    // characters, so the sizes are given instead.
    EXPECT_TRUE(got->body == vault) << got->body.size() << " bytes instead of " << vault.size();

    // This is the sorted json type, so the dump runs fileHash, pqcAlgorithm, pqc_algorithm,
    // publicKey, signature, whatever the order written here.
    nlohmann::json head = {{"fileHash", hash},
                           {"signature", body["signature"]},
                           {"publicKey", body["publicKey"]},
                           {"pqc_algorithm", "ML-DSA-87"},
                           {"pqcAlgorithm", "ML-DSA-87"}};
    std::string raw = head.dump();
    // Takes off the closing brace so that the archive can follow as the last member, outside the
    // sorted order.
    raw.pop_back();
    raw += ",\"fileBytesB64\":\"" + b64 + "\"}";
    got = client.Get(("/raw/" + anchored.body["txid"].get<std::string>()).c_str());
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->body == raw) << got->body.size() << " bytes instead of " << raw.size();

    // Any part of the reply, from any offset.
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, 9}, {30, 77}, {1000001, 1000010},
                                   {vault.size() - 5, vault.size() - 1}}) {
        httplib::Headers headers = auth;
        headers.emplace("Range", "bytes=" + std::to_string(from) + "-" + std::to_string(to));
        got = client.Get(("/vault/download/" + hash).c_str(), headers);
        ASSERT_TRUE(got);
        // Both ends of an HTTP range are included, hence the + 1: 0-9 is ten bytes. The archive
        // starts at offset 95, so 30-77 lies in the members before it, 1000001 falls inside a
        // base64 group, and the last range takes in the closing quote and brace.
        EXPECT_EQ(got->body, vault.substr(from, to - from + 1)) << from;
    }
}

TEST_F(StandinProofsTest, LargeAnchoringsOfOtherShapesOrWithFaultsAreReadAsBefore) {
    struct Case {
        const char* label;
        // Returns the exact text to send, which need not be valid JSON. It may also edit the body,
        // and the loop later reads fileHash from that edited body.
        std::function<std::string(nlohmann::ordered_json&)> text;
        int status;
        // Null marks a case that must be accepted, and the loop then checks the vault instead of
        // the error.
        const char* error;
    };
    const Case cases[] = {
        {"archive last",
         [](nlohmann::ordered_json& b) {
             const auto archive = b["fileBytesB64"];
             b.erase("fileBytesB64");
             // Erasing and adding again moves the member to the end, because the ordered type
             // appends new keys.
             b["fileBytesB64"] = archive;
             return b.dump();
         },
         200, nullptr},
        {"slashes escaped",
         [](nlohmann::ordered_json& b) {
             std::string text;
             // "\/" is a valid JSON escape for "/", so the decoded archive is unchanged although
             // the text sent is longer.
             for (const char ch : b.dump()) text += ch == '/' ? std::string("\\/") : std::string(1, ch);
             return text;
         },
         200, nullptr},
        {"a bad character in the middle",
         [](nlohmann::ordered_json& b) {
             std::string archive = b["fileBytesB64"];
             archive[archive.size() / 2] = '%';
             b["fileBytesB64"] = archive;
             return b.dump();
         },
         400, "invalid_file"},
        {"cut short",
         [](nlohmann::ordered_json& b) {
             const std::string archive = b["fileBytesB64"];
             // 2097152 bytes encode to 2796204 characters with a single "=" at the end. That "="
             // is what goes, so the data is whole but the length is no longer a multiple of 4.
             b["fileBytesB64"] = archive.substr(0, archive.size() - 1);
             return b.dump();
         },
         400, "invalid_file"},
        {"hash of other bytes",
         [](nlohmann::ordered_json& b) {
             b["fileHash"] = std::string(64, 'a');
             return b.dump();
         },
         400, "hash_mismatch"},
        {"body cut in the archive",
         [](nlohmann::ordered_json& b) {
             const std::string text = b.dump();
             return text.substr(0, text.size() / 2);
         },
         400, "invalid_json"},
        {"body cut right after the archive",
         [](nlohmann::ordered_json& b) {
             const std::string text = b.dump();
             // The match begins at the archive's closing quote, and + 1 keeps that quote: the
             // string is complete but the object is not.
             return text.substr(0, text.find("\",\"fileHash\"") + 1);
         },
         400, "invalid_json"},
        {"body cut in a member after the archive",
         [](nlohmann::ordered_json& b) {
             const std::string text = b.dump();
             // The last five characters are :"d"} so the text ends just after the name
             // "description".
             return text.substr(0, text.size() - 5);
         },
         400, "invalid_json"},
        {"broken escape in the archive",
         [](nlohmann::ordered_json& b) {
             std::string text = b.dump();
             // JSON has no \x escape, so the body itself is malformed. The next case inserts a
             // valid escape, which moves the error from the JSON to the file.
             return text.insert(text.size() / 3, "\\x");
         },
         400, "invalid_json"},
        {"escaped letter beyond ASCII in the archive",
         [](nlohmann::ordered_json& b) {
             std::string text = b.dump();
             return text.insert(text.size() / 3, "\\u00e9");
         },
         400, "invalid_file"},
        {"padding in the middle",
         [](nlohmann::ordered_json& b) {
             std::string archive = b["fileBytesB64"];
             // 1048576 is a multiple of 4 and "AA==" is a full group, so the total length stays
             // valid and only the place of the padding is wrong.
             b["fileBytesB64"] = archive.substr(0, 1 << 20) + "AA==" + archive.substr(1 << 20);
             return b.dump();
         },
         400, "invalid_file"},
        {"missing hash",
         [](nlohmann::ordered_json& b) {
             b.erase("fileHash");
             return b.dump();
         },
         400, "invalid_body"},
        // The second of two archive members counts, as for any JSON reader.
        {"second archive member of other bytes",
         [](nlohmann::ordered_json& b) {
             std::string text = b.dump();
             text.pop_back();
             return text + ",\"fileBytesB64\":\"" + base64Encode(secureRandomBytes(1000)) + "\"}";
         },
         400, "hash_mismatch"},
        {"second archive member the same",
         [](nlohmann::ordered_json& b) {
             std::string text = b.dump();
             text.pop_back();
             // dump() of the value brings its own quotes, so none are added here.
             return text + ",\"fileBytesB64\":" + b["fileBytesB64"].dump() + "}";
         },
         200, nullptr},
        {"long member after the archive",
         [](nlohmann::ordered_json& b) {
             // At 3145728 characters this is longer than the archive's 2796204, so a long member
             // elsewhere must be accepted too.
             b["description"] = std::string(3 << 20, 'd');
             return b.dump();
         },
         200, nullptr},
    };
    for (const auto& c : cases) {
        Bytes file;
        auto body = validBody(&file, 2 << 20);
        const std::string text = c.text(body);
        // Cleared for each case, as the vault read at the end of an accepted case would otherwise
        // count in the next log.
        standin_->clearRequests();
        const Answer answer = call("POST", "/anchor", token_, text);
        EXPECT_EQ(answer.status, c.status) << c.label << " " << answer.body.dump();
        // Logged by its size and hash whatever its shape.
        const auto log = standin_->requests();
        ASSERT_EQ(log.size(), 1u) << c.label;
        EXPECT_EQ(log[0]["bodySize"], text.size()) << c.label;
        const Sha256Digest digest = sha256(text);
        EXPECT_EQ(log[0]["bodySha256"], hexEncode(digest.data(), digest.size())) << c.label;
        EXPECT_EQ(log[0]["status"], c.status) << c.label;
        // Refused cases stop here, before fileHash is read: "missing hash" has erased it.
        if (c.error) {
            EXPECT_EQ(answer.body["error"], c.error) << c.label;
            continue;
        }
        // These were sent to /anchor, and the vault still returns the file, while the gateway
        // leaves the archive out for such an anchoring.
        const Answer vault = call("GET", "/vault/download/" + body["fileHash"].get<std::string>(), token_);
        EXPECT_EQ(base64Decode(vault.body["fileBytesB64"].get<std::string>()), file) << c.label;
    }
}

} // namespace
} // namespace tw
