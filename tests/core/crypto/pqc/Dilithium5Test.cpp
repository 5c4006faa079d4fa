/*
 * Checks the Dilithium5 verifier against known-answer files and against input it has to refuse.
 * readKat turns a response file into records and cuts the signature off the front of the signed
 * message, because verify takes message and signature apart. The tests then pass those records to
 * verify under the right version, under the wrong one and with single bits changed. The last test
 * takes its input from ML-DSA-87 key generation and signing instead of a file.
 */
#include "core/crypto/pqc/MlDsa87.h"
#include "PqcVectors.h"

#include <fstream>
#include <map>

using namespace tw;
using namespace tw::pqc;

namespace {

struct KatRecord {
    int count = -1;
    Bytes msg, pk, signature;
};

// NIST-style .rsp: "key = value" lines, records separated by blank lines; sm = sig || msg.
std::vector<KatRecord> readKat(const std::string& name) {
    std::ifstream in(tw::test::vectorsDir() / name);
    // A function that returns a value cannot use the ASSERT macros, so a missing file is only
    // recorded here; the loop then reads nothing and the result is empty.
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::map<std::string, std::string>> raw;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto split = line.find(" = ");
        if (split == std::string::npos) {
            ADD_FAILURE() << "unreadable line in " << name;
            continue;
        }
        const std::string key = line.substr(0, split);
        if (key == "count") {
            raw.emplace_back();
        }
        // The value starts after the three characters of " = ": in "mlen = 33" the split is 4 and
        // the value starts at 7. It goes into the newest record, so count has to be the first key
        // of a record.
        raw.back()[key] = line.substr(split + 3);
    }
    std::vector<KatRecord> records;
    for (auto& r : raw) {
        KatRecord record;
        record.count = std::stoi(r.at("count"));
        record.msg = hexDecode(r.at("msg")).value();
        record.pk = hexDecode(r.at("pk")).value();
        const Bytes sm = hexDecode(r.at("sm")).value();
        const std::size_t mlen = std::stoul(r.at("mlen"));
        EXPECT_EQ(sm.size(), std::stoul(r.at("smlen")));
        EXPECT_EQ(sm.size(), dilithium5::kSignatureBytes + mlen);
        EXPECT_EQ(Bytes(sm.end() - static_cast<std::ptrdiff_t>(mlen), sm.end()), record.msg);
        record.signature.assign(sm.begin(), sm.end() - static_cast<std::ptrdiff_t>(mlen));
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

TEST(Dilithium5, Round3FinalKnownAnswersVerifyAndOneBitChangesAreRejected) {
    const auto records = readKat("dilithium5_round3_v3.1_kat_first10.rsp");
    ASSERT_EQ(records.size(), 10u);
    for (const auto& r : records) {
        SCOPED_TRACE("count " + std::to_string(r.count));
        ASSERT_EQ(r.signature.size(), dilithium5::kSignatureBytes);
        EXPECT_TRUE(dilithium5::verify(r.pk, r.msg, r.signature));

        Bytes msg = r.msg;
        msg[static_cast<std::size_t>(r.count) % msg.size()] ^= 0x01;
        EXPECT_FALSE(dilithium5::verify(r.pk, msg, r.signature));
        Bytes sig = r.signature;
        // The count spreads the changes over the signature: count 3 changes byte 1371, and the
        // remainder keeps the index in range.
        sig[(static_cast<std::size_t>(r.count) * 457) % sig.size()] ^= 0x80;
        EXPECT_FALSE(dilithium5::verify(r.pk, r.msg, sig));
        Bytes pk = r.pk;
        pk[100] ^= 0x04;
        EXPECT_FALSE(dilithium5::verify(pk, r.msg, r.signature));
        // Length is exact in both directions.
        Bytes longer = r.signature;
        longer.push_back(0);
        EXPECT_FALSE(dilithium5::verify(r.pk, r.msg, longer));
        EXPECT_FALSE(dilithium5::verify(r.pk, r.msg, Bytes(r.signature.begin(), r.signature.end() - 1)));
    }
}

// The two round-3 versions hash differently: each accepts its own answers only, which is
// how a legacy signature's version can be told.
TEST(Dilithium5, VersionsRejectEachOthersSignatures) {
    const auto v31 = readKat("dilithium5_round3_v3.1_kat_first10.rsp");
    const auto v30 = readKat("dilithium5_round3_v3.0_kat_first10.rsp");
    ASSERT_EQ(v30.size(), 10u);
    for (const auto& r : v30) {
        SCOPED_TRACE("count " + std::to_string(r.count));
        EXPECT_TRUE(dilithium5::verify(r.pk, r.msg, r.signature, dilithium5::Version::Round3_0));
        // Without a version argument verify uses the version that the v3.1 answers pass under, so
        // these must fail.
        EXPECT_FALSE(dilithium5::verify(r.pk, r.msg, r.signature));
    }
    for (const auto& r : v31) {
        EXPECT_FALSE(dilithium5::verify(r.pk, r.msg, r.signature, dilithium5::Version::Round3_0));
    }
}

TEST(Dilithium5, MlDsaSignaturesAreNotLegacySignatures) {
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 0x11));
    const Bytes message = toBytes("m");
    const Bytes signature = mldsa87::sign(pair.secretKey.bytes(), message);
    EXPECT_FALSE(dilithium5::verify(pair.publicKey, message, signature));
    // An ML-DSA-87 signature has 4627 bytes, so the check above can fail on length alone. Cut to
    // the 4595 bytes of Dilithium5 it has the right length and must fail on its content.
    EXPECT_FALSE(dilithium5::verify(pair.publicKey, message, Bytes(signature.begin(), signature.begin() + 4595)));
}
