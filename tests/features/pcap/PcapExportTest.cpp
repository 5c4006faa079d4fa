// A container made from a proof anchored against the stand-in, read back by
// our reader and by an independent one (Debian's python3-cbor2).
#include "PcapTestSupport.h"

#include "features/security/data/notarise/NotariseSupport.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/crypto/pqc/MlDsa87.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/pcap/PcapContainer.h"
#include "features/pcap/PcapExportService.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "support/StandinSuite.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tw {
namespace {

// Turns an unset variable into an empty string, because building a std::string from a null pointer
// is undefined.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs the independent reader over a container; its JSON report, or the
// reader's complaint in `error`.
nlohmann::json readIndependently(const Bytes& container, std::string& error) {
    // Both files live in a directory of this call's own. The report is parsed while the return
    // value is built, before `dir` goes out of scope.
    test::TempDir dir;
    const auto in = dir / "proof.pcapc";
    const auto out = dir / "report.json";
    test::writeFile(in, container);
    // Single quotes keep spaces in the paths from splitting the shell command. popen in "r" mode
    // captures standard output only, so 2>&1 is what brings the reader's complaint into the pipe.
    const std::string command = "'" + env("TW_PYTHON3") + "' '" + env("TW_PCAP_READER") + "' '" + in.string() + "' '" +
                                out.string() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        error = "the reader could not be started";
        return {};
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose gives the child's wait status, so a non-zero exit and a death by signal both count as
    // failure. A reader that fails silently still gets a text, since callers take an empty `error`
    // as success.
    if (::pclose(pipe) != 0) {
        error = output.empty() ? "the reader failed" : output;
        return {};
    }
    // On success `error` is left as the caller passed it, not cleared, so a string that is reused
    // must still be empty. A report that is not valid JSON makes parse throw, which fails the
    // test.
    std::ifstream report(out);
    return nlohmann::json::parse(report);
}

class PcapExportTest : public test::SharedStandin<test::PcapStoreFixture> {
protected:
    // Notarises one file against the stand-in, whose authority time-stamps
    // `imprint` ("signedForm" or "fileHash").
    NotarisationModel anchoredProof(const std::string& imprint) {
        // Set before notarise() runs, because the token fetched during that call must already
        // follow `imprint`.
        standin_->control("PUT", "/__standin/timestamps", {{"pendingPolls", 0}, {"imprint", imprint}});
        auto user = std::make_shared<FixedCurrentUser>(kUid, standin_->issueIdToken(kUid));
        NotarisationRepository::Collaborators c;
        c.http = std::make_shared<test::RecordingHttpClient>();
        const std::string base = standin_->baseUrl();
        c.requests = std::make_shared<net::BackendRequestBuilder>([base] { return base; },
                                                                  [] { return std::optional<std::string>(); });
        c.user = user;
        c.storage = storage_;
        c.pqc = std::make_shared<PqcService>();
        c.archive = std::make_shared<ArchiveCryptoService>();
        // The lambda holds the shared pointer itself, so the user object lives as long as the
        // record store that asks it for the uid.
        c.records = std::make_shared<LocalNotarisationStore>(storage_, [user] { return user->uid(); });
        c.documentsDir = docs_;
        NotarisationRepository repository(std::move(c));
        const auto file = dir_ / ("evidence-" + imprint + ".txt");
        test::writeFile(file, toBytes("what was seen, " + imprint));
        NotariseRequest request;
        request.title = "Constat";
        request.description = "Vu le 17 décembre";
        request.fileName = "evidence.txt";
        request.files = {file};
        request.filePassword = "mot de passe";
        // The phrase SetUp stores for kUid, so the proof and the exported container are signed
        // with keys derived from the same words.
        request.recoveryPhrase = test::kPcapPhrase;
        // Waits here because the repository is a local object: handing back the future would let
        // the repository die with work still running.
        return test::await(repository.notarise(request));
    }

    // Fetches the certificate that the tokens are checked against. A failed request or a status
    // other than 200 gives an empty string instead of stopping the test here.
    static std::string authorityPem() {
        httplib::Client client("127.0.0.1", standin_->port());
        const auto result = client.Get("/__standin/tsa/certificate");
        return result && result->status == 200 ? result->body : std::string();
    }

};

// Follows one proof all the way: notarise, export, compare the leading bytes, read back with our
// reader, then have the independent reader confirm the same values.
TEST_F(PcapExportTest, AnAnchoredProofTravelsSignedAndTimeStamped) {
    const NotarisationModel record = anchoredProof("signedForm");
    // Fatal, since the checks below dereference the token that only a successful time-stamp leaves
    // in the record.
    ASSERT_EQ(record.timestampStatus, "ok");
    const Bytes container = test::await(service().exportContainer(record, false));

    // Fixed prefix, then the key id of the current identity key.
    const Bytes exporter = *hexDecode(PqcService().deriveSigningKey(test::kPcapPhrase).publicKey());
    // The expected start is built from 13 fixed bytes, the 22 characters of the content type, 4
    // more fixed bytes and the 32-byte key id, 71 bytes in all.
    Bytes prefix = test::fromHex("d9d9f7d284581ca20138310376");
    const std::string contentType = "application/pcapc+cbor";
    prefix.insert(prefix.end(), contentType.begin(), contentType.end());
    const Bytes kidHead = test::fromHex("a1045820");
    prefix.insert(prefix.end(), kidHead.begin(), kidHead.end());
    const Sha256Digest kid = sha256(exporter);
    prefix.insert(prefix.end(), kid.begin(), kid.end());
    // Must be fatal: the three-iterator std::equal below reads prefix.size() bytes from the
    // container without checking its end.
    ASSERT_GT(container.size(), prefix.size());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), container.begin()));

    const PcapFileParts parts = readPcapFile(container);
    EXPECT_EQ(parts.exporterPublicKey(), exporter);
    EXPECT_TRUE(pqc::mldsa87::verify(exporter, parts.sigStructure(), parts.signature));
    EXPECT_TRUE(verifyPcapFile(parts));
    // Flipping one bit of the last byte must break the signature, which shows that the successful
    // checks above depend on the signed content.
    Bytes forged = parts.sigStructure();
    forged.back() ^= 1;
    EXPECT_FALSE(pqc::mldsa87::verify(exporter, forged, parts.signature));

    // The proof's own signature and the real RFC 3161 token of the stand-in,
    // whose imprint is the record's signed form.
    const CborValue& p = parts.payloadMap;
    EXPECT_EQ(*p.find("proof")->find("anchoring")->find("txid"), CborValue(*record.txid));
    // The proof's signature covers the 32 raw bytes of the file hash, not its 64 hex characters,
    // while the key and signature are passed as hex.
    EXPECT_TRUE(PqcService().verify("ML-DSA-87", *hexDecode(record.fileHash), hexEncode(*p.find("pq")->find("publicKey")->get<Bytes>()),
                                    hexEncode(*p.find("pq")->find("signature")->get<Bytes>())));
    const CborValue& timestamp = *p.find("timestamp");
    // The value 1 marks a token over the signed form; the next test expects 0 for a token over the
    // file hash.
    EXPECT_EQ(*timestamp.find("imprint"), CborValue(1));
    const Bytes& token = *timestamp.find("token")->get<Bytes>();
    // The container carries the token as raw bytes, while the record keeps it in base64.
    EXPECT_EQ(token, *base64Decode(*record.tsSignatureB64));
    const Sha256Digest signedForm = sha256(pcapSignedForm(record));
    EXPECT_EQ(test::checkTimestampToken(base64Encode(token), Bytes(signedForm.begin(), signedForm.end()), authorityPem()),
              "");

    // The independent reader agrees on everything and rebuilds the same
    // signature input, which our ML-DSA-87 verifies.
    std::string error;
    const nlohmann::json report = readIndependently(container, error);
    // Fatal because a failed run returns an empty report, and the lookups below need their keys to
    // exist in the const JSON object.
    ASSERT_EQ(error, "");
    const Bytes sigStructure = *hexDecode(report["sigStructure"].get<std::string>());
    EXPECT_EQ(sigStructure, parts.sigStructure());
    // Key and signature both come from the report, so this also checks that the independent reader
    // extracted them correctly.
    EXPECT_TRUE(pqc::mldsa87::verify(*hexDecode(report["publicKey"].get<std::string>()), sigStructure,
                                     *hexDecode(report["signature"].get<std::string>())));
    EXPECT_EQ(report["fileHash"], record.fileHash);
    EXPECT_EQ(report["txid"], *record.txid);
    EXPECT_EQ(report["imprint"], 1);
    EXPECT_EQ(report["pqSignature"], record.signature);

    test::keepAsSeed("valid_timestamped.pcapc", container);
}

// A token over the file hash is still a valid token, so the export keeps it but must mark it with
// 0 instead of 1.
TEST_F(PcapExportTest, ATokenOverTheFileHashIsNotTheSignedForm) {
    const NotarisationModel record = anchoredProof("fileHash");
    const PcapFileParts parts = readPcapFile(service().exportContainerSync(record, false));
    const CborValue& timestamp = *parts.payloadMap.find("timestamp");
    EXPECT_EQ(*timestamp.find("imprint"), CborValue(0));
    EXPECT_EQ(test::checkTimestampToken(base64Encode(*timestamp.find("token")->get<Bytes>()),
                                        *hexDecode(record.fileHash), authorityPem()),
              "");
    std::string error;
    // The container is encoded again from its parsed parts, so this also shows that reading and
    // re-encoding gives a file the independent reader accepts.
    const nlohmann::json report = readIndependently(encodePcapFile(parts.protectedHeader, parts.keyId, parts.payload,
                                                                   parts.signature),
                                                    error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(report["imprint"], 0);
}

TEST_F(PcapExportTest, TheIndependentReaderRefusesATamperedLayout) {
    const Bytes container = service().exportContainerSync(test::anchoredPcapRecord(), false);
    std::string error;
    // The report is not needed; only `error` matters, and it stays empty when the reader accepts
    // the file.
    readIndependently(container, error);
    EXPECT_EQ(error, "");
    test::keepAsSeed("valid_untimestamped.pcapc", container);
    Bytes wrongTag = container;
    // Index 3 is the byte d2 in the fixed prefix that the first test compares.
    wrongTag[3] = 0xd1; // COSE_Mac0 in place of COSE_Sign1
    readIndependently(wrongTag, error);
    // Looks for the tag in the complaint, so a reader that failed for another reason, such as not
    // starting, does not pass as a refusal.
    EXPECT_NE(error.find("COSE_Sign1 tag 18"), std::string::npos) << error;
}

} // namespace
} // namespace tw
