#include "core/crypto/cipher/AesGcm.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/sovereignty/binding/FirestoreIdentityBindingStore.h"
#include "features/sovereignty/binding/IdentityBindingService.h"
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/sovereignty/binding/IdentityTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tw {
namespace {

using test::keyA;
using test::keyB;
using test::sessionStandin;

// The bytes are 0, 1, 2 up to 31, a fixed key that does not depend on how a phrase is turned into
// one. The known answers below therefore pin the check alone.
SecretBytes countingKey() {
    Bytes k(32);
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
    return SecretBytes(k);
}

TEST(IdentityCheck, LabelAndAlgorithmAreFrozenByAKnownAnswer) {
    // Every stored binding is compared with this: changing the label or the
    // algorithm turns each of them into a mismatch.
    EXPECT_EQ(IdentityBindingService::kCheckLabel, "tarnwick-identity-check/v1/");
    // The same key with two uids gives two different checks, so a record copied to another account
    // would not match there.
    EXPECT_EQ(IdentityBindingService::computeCheck(countingKey(), "alice"), "fvrKWc/ENfhUySHPiI5q3NOPf7stEsMRdBSY6jkGTUE=");
    EXPECT_EQ(IdentityBindingService::computeCheck(countingKey(), "bob"), "fV+C4I25o7YRFwreF4yRjZY75kKbslX33GceXEvZxj4=");
    const auto check = IdentityBindingService::computeCheck(keyA(), "alice");
    // 44 characters is the Base64 length of 32 bytes: ten full groups of three and a padded last
    // one, four characters each.
    EXPECT_EQ(check.size(), 44u);
    EXPECT_NE(check, IdentityBindingService::computeCheck(keyB(), "alice")) << "depends on the phrase";
}

TEST(IdentityRecordRead, FieldsReadAsStoredOrFailOnTheWrongType) {
    struct Case {
        const char* name;
        FirestoreFields fields;
        std::int64_t version;
        std::string check;
    };
    // A field that is absent or null falls back to 0 or the empty string without an error.
    // Truncation goes towards zero: -1.5 becomes -1, where rounding down would give -2.
    const Case cases[] = {
        {"written form", {{"version", 1}, {"check", "c"}}, 1, "c"},
        {"nothing", {}, 0, ""},
        {"nulls", {{"version", nullptr}, {"check", nullptr}}, 0, ""},
        {"fraction truncated", {{"version", 1.9}, {"check", "c"}}, 1, "c"},
        {"negative fraction towards zero", {{"version", -1.5}}, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = IdentityRecord::fromMap(c.fields);
        EXPECT_EQ(record.version, c.version);
        EXPECT_EQ(record.check, c.check);
    }
    // Text is not parsed, even when it spells a number. NaN and 1e30 are numbers but have no
    // 64-bit integer value (the largest is about 9.2e18), so they must throw before any cast,
    // which C++ leaves undefined for them.
    EXPECT_THROW(IdentityRecord::fromMap({{"version", "1"}}), FirestoreFormatError);
    EXPECT_THROW(IdentityRecord::fromMap({{"check", 5}}), FirestoreFormatError);
    EXPECT_THROW(IdentityRecord::fromMap({{"version", std::nan("")}}), FirestoreFormatError);
    EXPECT_THROW(IdentityRecord::fromMap({{"version", 1e30}}), FirestoreFormatError);
    // A record made in code comes out as version 1, while a map without the field reads as version
    // 0. A stored record that lacks its version can therefore not pass for a current one.
    EXPECT_EQ(IdentityRecord{}.toMap(), (FirestoreFields{{"version", 1}, {"check", ""}}));
}

TEST(WorkspaceKeyUnwrap, OpensOnlyUnderTheMembersKey) {
    const WorkspaceCryptoService crypto;
    const Bytes wmk(32, 0x5a);
    // The wrapped text holds the Base64 form of the key, not its raw bytes, so unwrapping decrypts
    // first and then decodes. The failures below fall on one or the other of these two steps.
    EXPECT_EQ(crypto.decryptWmkWithUmk(test::wrapWorkspaceKey(wmk, keyA()), keyA()).bytes(), wmk);

    // Seals any bytes under key A in the layout the service expects, so that decryption itself
    // succeeds and a failure can only come from the plaintext. Three plain bytes give 12 of nonce,
    // 16 of tag and 3 of cipher, 31 in all before Base64.
    const auto sealRaw = [](const Bytes& plain) {
        const Bytes nonce(12, 1);
        Bytes out = nonce;
        Bytes sealed = aes256GcmEncrypt(ByteView(keyA().data(), keyA().size()), nonce, {}, plain);
        // cipher | tag -> nonce | tag | cipher
        out.insert(out.end(), sealed.end() - 16, sealed.end());
        out.insert(out.end(), sealed.begin(), sealed.end() - 16);
        return base64Encode(out);
    };
    // Nonce and tag alone take 12 + 16 = 28 bytes, so 27 is the longest input that is too short to
    // hold both. The last entry opens correctly, but 0xff cannot occur in UTF-8 text.
    const std::pair<const char*, std::string> refused[] = {
        {"another member's key", test::wrapWorkspaceKey(wmk, keyB())},
        {"nothing wrapped: never a 0-byte key", ""},
        {"27 bytes", base64Encode(Bytes(27, 1))},
        {"not base64", "%%%"},
        {"plaintext not UTF-8", sealRaw(Bytes{0xff, 0xfe, 0x41})},
    };
    for (const auto& [name, wrapped] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(crypto.decryptWmkWithUmk(wrapped, keyA()), WorkspaceDecryptionException);
    }
    // Here the key is right and the plaintext is readable text, only not Base64, so the error is
    // about the format of the workspace key and not about decryption.
    EXPECT_THROW(crypto.decryptWmkWithUmk(sealRaw(toBytes("not base64!")), keyA()), WorkspaceKeyFormatError);
}

// Public: the case tables' arrange steps call the helpers.
class IdentityBindingServiceTest : public ::testing::Test {
public:
    void SetUp() override {
        uid_ = test::testUid();
        cloud_ = test::firestoreFor(uid_);
        service_ = serviceOver(cloud_);
    }
    void TearDown() override { sessionStandin().clearScripts(); }

    // Takes the client as a parameter because a service sees the database through the rules for
    // that client's user. The tests use this to ask as another user or against an endpoint that
    // does not answer.
    static std::shared_ptr<IdentityBindingService> serviceOver(std::shared_ptr<FirestoreClient> client) {
        return std::make_shared<IdentityBindingService>(std::make_shared<FirestoreIdentityBindingStore>(std::move(client)),
                                                        std::make_shared<MetadataCryptoService>(),
                                                        std::make_shared<WorkspaceCryptoService>());
    }

    std::string identityPath() const { return FirestoreIdentityBindingStore::documentPath(uid_); }
    void putRecord(FirestoreFields fields) { cloud_->set(identityPath(), std::move(fields)); }
    // An absent value leaves the field out, while an empty string writes it empty; the service has
    // to treat both as no proof. The updatedAt is the same for each bundle, so it cannot decide
    // which ones are sampled.
    void putBundle(const std::string& id, std::optional<std::string> encrypted) {
        FirestoreFields fields{{"bundleId", id}, {"updatedAt", 1}};
        if (encrypted) fields["encryptedMetadata"] = *encrypted;
        cloud_->set("users/" + uid_ + "/bundles/" + id, fields);
    }
    void putBundleUnder(const std::string& id, const SecretBytes& key) {
        putBundle(id, MetadataCryptoService().encrypt(R"({"title":"t"})", key));
    }
    // The member writes its own membership, as joining a workspace does.
    void putMembership(const std::string& workspace, bool approved, std::optional<std::string> wrapped) {
        FirestoreFields fields{{"uid", uid_}, {"isApproved", approved}};
        if (wrapped) fields["encryptedWmk"] = *wrapped;
        // a membership as a join writes it (the workspace's rules check the code, not needed here)
        test::seedDocument("workspaces/" + workspace + "/members/" + uid_, fields);
    }
    // The uid is part of the id, so tests and cases that use the same tag do not share a
    // workspace.
    std::string workspace(const std::string& tag) const { return "ws-" + tag + "-" + uid_; }
    bool hasRecord() { return cloud_->get(identityPath()).exists; }

    // These three belong together: the client is signed in as uid_ and the service works over that
    // client. A test that changes uid_ has to rebuild the other two, or the database refuses its
    // calls.
    std::string uid_;
    std::shared_ptr<RestFirestoreClient> cloud_;
    std::shared_ptr<IdentityBindingService> service_;
};

TEST_F(IdentityBindingServiceTest, BindWritesVersionOneTheCheckAndTheServerTime) {
    putRecord({{"version", 1}, {"check", "an earlier phrase"}, {"extra", "dropped"}});
    service_->bind(uid_, keyA());
    const auto doc = cloud_->get(identityPath());
    ASSERT_TRUE(doc.exists);
    EXPECT_EQ(doc.fields.at("version").asInteger(), 1);
    EXPECT_EQ(doc.fields.at("check").asString(), IdentityBindingService::computeCheck(keyA(), uid_));
    EXPECT_EQ(doc.fields.at("updatedAt").type(), FirestoreValue::Type::Timestamp);
    EXPECT_FALSE(doc.fields.contains("extra")) << "the whole document is replaced";

    test::refuseCommits();
    EXPECT_THROW(service_->bind(uid_, keyB()), FirestoreError) << "a failed write reaches the caller";
    // The refused write left the record of key A in place. Since a record exists, this evaluation
    // compares with it and has no need to write.
    EXPECT_EQ(service_->evaluate(uid_, keyA()), IdentityBindingStatus::matches);
}

TEST_F(IdentityBindingServiceTest, AStoredRecordIsComparedWithTheKeysCheck) {
    struct Case {
        const char* name;
        FirestoreFields record;
        IdentityBindingStatus underA;
    };
    const std::string checkA = IdentityBindingService::computeCheck(keyA(), uid_);
    // The version is judged before the check: anything but a readable 1 gives unknown, even beside
    // the right check, and an absent version reads as 0. Only under version 1 does a differing or
    // absent check count as a mismatch. Base64 is case-sensitive, so the lowered text is a
    // different check.
    const Case cases[] = {
        {"bound to A", {{"version", 1}, {"check", checkA}}, IdentityBindingStatus::matches},
        {"check of another case", {{"version", 1}, {"check", QString::fromStdString(checkA).toLower().toStdString()}},
         IdentityBindingStatus::mismatch},
        {"no check", {{"version", 1}}, IdentityBindingStatus::mismatch},
        {"no version", {{"check", checkA}}, IdentityBindingStatus::unknown},
        {"version 2", {{"version", 2}, {"check", checkA}}, IdentityBindingStatus::unknown},
        {"version as text", {{"version", "1"}, {"check", checkA}}, IdentityBindingStatus::unknown},
    };
    // data that A opens must not matter once a record exists
    putBundleUnder("h1", keyA());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each record has to replace the one before it completely. If fields were merged, the case
        // without a version would keep the 1 of the previous case and match.
        putRecord(c.record);
        EXPECT_EQ(service_->evaluate(uid_, keyA()), c.underA);
        EXPECT_EQ(service_->accountHasIdentity(uid_), true) << "a record of any content is an identity";
    }
    // The last case left a version stored as text, which gives unknown for any key, so a readable
    // record is put back before key B is tried.
    putRecord({{"version", 1}, {"check", checkA}});
    EXPECT_EQ(service_->evaluate(uid_, keyB()), IdentityBindingStatus::mismatch);
}

TEST_F(IdentityBindingServiceTest, AnAccountWithoutRecordIsJudgedBySampledData) {
    struct Case {
        const char* name;
        std::function<void(IdentityBindingServiceTest&)> seed;
        IdentityBindingStatus expected;
        std::optional<bool> hasIdentity;
    };
    const Bytes wmk(32, 7);
    // Empty proofs and memberships that are not approved are no evidence, so they leave the
    // account unbound. One piece of evidence that opens is enough for a match; evidence of which
    // none opens is a mismatch. Whether the account has an identity depends only on there being
    // evidence, not on its opening.
    const Case cases[] = {
        {"nothing at all", [](auto&) {}, IdentityBindingStatus::unbound, false},
        {"only empty proof documents",
         [](auto& t) {
             t.putBundle("h1", "");
             t.putBundle("h2", std::nullopt);
         },
         IdentityBindingStatus::unbound, false},
        {"only a membership that is not approved",
         [&](auto& t) { t.putMembership(t.workspace("pending"), false, test::wrapWorkspaceKey(wmk, keyA())); },
         IdentityBindingStatus::unbound, false},
        {"second proof opens",
         [](auto& t) {
             // The bundle that does not open comes first, so a single failure must not end the
             // search.
             t.putBundleUnder("h1", keyB());
             t.putBundleUnder("h2", keyA());
         },
         IdentityBindingStatus::matches, true},
        {"empty proofs, an approved membership opens",
         [&](auto& t) {
             t.putBundle("h1", "");
             t.putMembership(t.workspace("team"), true, test::wrapWorkspaceKey(wmk, keyA()));
         },
         IdentityBindingStatus::matches, true},
        {"nothing opens",
         [&](auto& t) {
             t.putBundleUnder("h1", keyB());
             t.putBundle("h2", "bm90IGEgYmxvYg==");
             t.putMembership(t.workspace("team"), true, test::wrapWorkspaceKey(wmk, keyB()));
         },
         IdentityBindingStatus::mismatch, true},
        {"a member whose wrapped key does not open",
         [&](auto& t) { t.putMembership(t.workspace("team"), true, "c2hvcnQ="); },
         IdentityBindingStatus::mismatch, true},
        {"only the sixth proof would open: five are sampled",
         [](auto& t) {
             // The ids run from h1 to h6 in sorted order, so the sample is filled by the five
             // bundles of key B and h6 is left out. If it were read too, the verdict would be a
             // match.
             for (int i = 1; i <= 5; ++i) t.putBundleUnder("h" + std::to_string(i), keyB());
             t.putBundleUnder("h6", keyA());
         },
         IdentityBindingStatus::mismatch, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Test name and process id are the same for all cases, so the case name has to tell the
        // uids apart. Otherwise the record written by one matching case would decide the cases
        // after it.
        uid_ = test::testUid(c.name);
        cloud_ = test::firestoreFor(uid_);
        service_ = serviceOver(cloud_);
        c.seed(*this);
        // Asked before evaluate, because a match writes a record, and a record by itself makes the
        // answer true.
        EXPECT_EQ(service_->accountHasIdentity(uid_), c.hasIdentity);
        EXPECT_EQ(service_->evaluate(uid_, keyA()), c.expected);
        if (c.expected == IdentityBindingStatus::matches) {
            ASSERT_TRUE(hasRecord()) << "the missing record is written on the spot";
            EXPECT_EQ(cloud_->get(identityPath()).fields.at("check").asString(),
                      IdentityBindingService::computeCheck(keyA(), uid_));
            // In the case where the second proof opens, h1 does open under key B. Without the new
            // record B would match as well, so the mismatch shows that sampling is no longer
            // consulted.
            EXPECT_EQ(service_->evaluate(uid_, keyB()), IdentityBindingStatus::mismatch) << "now judged by the record";
        } else {
            EXPECT_FALSE(hasRecord()) << "nothing is written";
        }
    }
}

TEST_F(IdentityBindingServiceTest, AFailedLateBindingStillMatchesAndIsTriedAgain) {
    putBundleUnder("h1", keyA());
    // One refusal, used up by the write of the first evaluation. The verdict rests on the bundle
    // that opened, so it stands without the record, and the second evaluation samples again and
    // writes successfully.
    test::refuseCommits();
    EXPECT_EQ(service_->evaluate(uid_, keyA()), IdentityBindingStatus::matches);
    EXPECT_FALSE(hasRecord());
    EXPECT_EQ(service_->evaluate(uid_, keyA()), IdentityBindingStatus::matches);
    EXPECT_TRUE(hasRecord());
}

TEST_F(IdentityBindingServiceTest, WithoutTheServerNothingIsDecided) {
    // This bundle gives a match as soon as it can be read. A failed read must therefore not be
    // taken for an empty account, nor for a mismatch.
    putBundleUnder("h1", keyA());
    // nothing listens on port 1: every read fails, and there is no local copy to fall back on
    const auto offline = serviceOver(test::firestoreAs(std::make_shared<FixedCurrentUser>(uid_, "token"),
                                                       test::standinFirestoreEndpoint("http://127.0.0.1:1")));
    EXPECT_EQ(offline->evaluate(uid_, keyA()), IdentityBindingStatus::unknown);
    EXPECT_EQ(offline->accountHasIdentity(uid_), std::nullopt);

    // a refused read is no answer either
    const auto stranger = serviceOver(test::firestoreFor("someone-else-" + uid_));
    EXPECT_EQ(stranger->evaluate(uid_, keyA()), IdentityBindingStatus::unknown);
    EXPECT_EQ(stranger->accountHasIdentity(uid_), std::nullopt);
    EXPECT_FALSE(hasRecord());
}

TEST_F(IdentityBindingServiceTest, TheDatabaseKeepsEachUsersIdentityAndMembershipsToThemselves) {
    service_->bind(uid_, keyA());
    putMembership(workspace("private"), true, test::wrapWorkspaceKey(Bytes(32, 1), keyA()));
    auto other = test::firestoreFor("intruder-" + uid_);
    // The status is compared as well as the type, since a FirestoreError for a service that is
    // down would otherwise pass for a refusal by the rules.
    const auto expectDenied = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "allowed";
        } catch (const FirestoreError& e) {
            EXPECT_EQ(e.status(), "PERMISSION_DENIED");
        }
    };
    expectDenied([&] { other->get(FirestoreIdentityBindingStore::documentPath(uid_)); });
    expectDenied([&] { other->set(FirestoreIdentityBindingStore::documentPath(uid_), {{"version", 1}}); });
    expectDenied([&] { FirestoreIdentityBindingStore(other).sampleWorkspaceKeyCiphertexts(uid_); });
    expectDenied([&] { other->get("workspaces/" + workspace("private") + "/members/" + uid_); });
    expectDenied([&] { other->set("workspaces/" + workspace("private") + "/members/" + uid_, {{"uid", "x"}}); });
    expectDenied([&] { other->list("workspaces/" + workspace("private") + "/members"); });

    // an approved member of the same workspace may see the member list
    const std::string colleague = "colleague-" + uid_;
    auto colleagueCloud = test::firestoreFor(colleague);
    test::seedDocument("workspaces/" + workspace("private") + "/members/" + colleague,
                       {{"uid", colleague}, {"isApproved", true}});
    // The two members are the user and the colleague. The query below still finds one ciphertext,
    // because it asks for the user's memberships and the colleague's document holds no wrapped
    // key.
    EXPECT_EQ(colleagueCloud->list("workspaces/" + workspace("private") + "/members").size(), 2u);
    EXPECT_EQ(FirestoreIdentityBindingStore(cloud_).sampleWorkspaceKeyCiphertexts(uid_).size(), 1u);
}

} // namespace
} // namespace tw
