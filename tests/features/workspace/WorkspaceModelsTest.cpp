/*
 * Checks the workspace models as plain values: Firestore fields go in through fromMap and come
 * back through toMap, and decrypted contents travel as JSON text. Most cases pin the exact stored
 * shape, since a key that is missing, null or of the wrong type has its own outcome: a default, an
 * empty optional or an exception. The encryption tests pass a generated workspace key through
 * createEncrypted and decrypt, and check that another key is refused. The audit events are
 * compared as exact text in one direction and as values in the other. No test here needs a server,
 * and the tests share only one constant.
 */
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/workspace/data/WorkspaceModels.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using ojson = nlohmann::ordered_json;

// 1700000000 seconds and 123000000 nanoseconds are the same instant as 1700000000123 milliseconds,
// which lets a test compare both forms. It has no part below a millisecond, so nothing is lost in
// a round trip.
const FirestoreTimestamp kWhen{1700000000, 123000000};

TEST(WorkspaceModels, WorkspaceReadsDefaultsAndWritesOnlyWhatIsPresent) {
    // An empty map is a valid document: the key version and the member count start at 1 and the
    // bundle count at 0, while absent optional fields stay empty.
    const auto bare = WorkspaceModel::fromMap("w1", {});
    EXPECT_EQ(bare.id, "w1");
    EXPECT_EQ(bare.wmkVersion, 1);
    EXPECT_EQ(bare.memberCount, 1);
    EXPECT_EQ(bare.bundleCount, 0);
    EXPECT_EQ(bare.createdAt, FirestoreTimestamp{});
    EXPECT_FALSE(bare.encryptedDescription);
    EXPECT_FALSE(bare.inviteCodeExpiry);

    // When throws is true, only FirestoreFormatError passes; another exception type would fail the
    // case as well.
    struct Case {
        const char* name;
        FirestoreFields data;
        bool throws;
    };
    // The fields differ in how strict they are. A createdAt of the wrong type throws, but an
    // inviteCodeExpiry of the wrong type reads as no expiry. A null counts as an absent key,
    // whereas a count stored as the text "3" is not converted.
    const Case cases[] = {
        {"createdAt as milliseconds", {{"createdAt", std::int64_t{1700000000123}}}, false},
        {"expiry not a time-stamp reads as none", {{"inviteCodeExpiry", "soon"}}, false},
        {"nulls take the defaults", {{"wmkVersion", nullptr}, {"encryptedName", nullptr}}, false},
        {"count as text", {{"memberCount", "3"}}, true},
        {"name as number", {{"encryptedName", 5}}, true},
        {"createdAt as text", {{"createdAt", "yesterday"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.throws) {
            EXPECT_THROW(WorkspaceModel::fromMap("w", c.data), FirestoreFormatError);
        } else {
            EXPECT_NO_THROW(WorkspaceModel::fromMap("w", c.data));
        }
    }
    EXPECT_EQ(WorkspaceModel::fromMap("w", {{"createdAt", std::int64_t{1700000000123}}}).createdAt, kWhen);

    // The description and the invitation fields are left unset on purpose, and the versions and
    // counts keep the struct's own defaults, which is why 1, 1 and 0 turn up in the expected map.
    WorkspaceModel m;
    m.id = "w1";
    m.encryptedName = "n";
    m.ownerId = "o";
    m.createdAt = kWhen;
    // created without a description and without an invitation: no such keys at all
    EXPECT_EQ(m.toMap(), (FirestoreFields{{"encryptedName", "n"}, {"ownerId", "o"}, {"createdAt", kWhen},
                                          {"wmkVersion", 1}, {"memberCount", 1}, {"bundleCount", 0}}));
    m.encryptedDescription = "d";
    m.inviteCodeHash = "h";
    m.inviteCodeExpiry = kWhen;
    m.transportEncryptedWmk = "t";
    EXPECT_EQ(WorkspaceModel::fromMap("w1", m.toMap()), m) << "round trip";
    // Even with the other invitation fields filled in, toMap does not write this hash. Code that
    // stores a workspace has to add it separately, because a document built from the model alone
    // lacks it.
    EXPECT_EQ(m.toMap().count("inviteJoinHash"), 0u);
}

TEST(WorkspaceModels, MemberRoleTableAndStoredShape) {
    // Letter case does not matter when a role is read. An unknown, missing or empty role becomes
    // viewer instead of throwing, so a bad value cannot turn into a higher role.
    const std::pair<FirestoreFields, WorkspaceRole> roles[] = {
        {{{"role", "OWNER"}}, WorkspaceRole::owner},   {{{"role", "admin"}}, WorkspaceRole::admin},
        {{{"role", "Member"}}, WorkspaceRole::member}, {{{"role", "VIEWER"}}, WorkspaceRole::viewer},
        {{{"role", "boss"}}, WorkspaceRole::viewer},   {{}, WorkspaceRole::viewer},
        {{{"role", ""}}, WorkspaceRole::viewer},
    };
    for (const auto& [data, role] : roles) EXPECT_EQ(WorkspaceMember::fromMap(data).role, role);

    // A member document without isApproved counts as approved, so only an explicit false can say
    // otherwise.
    const auto bare = WorkspaceMember::fromMap({});
    EXPECT_TRUE(bare.isApproved);
    EXPECT_EQ(bare.wmkVersion, 1);
    EXPECT_EQ(bare.encryptedWmk, "");
    // The default covers an absent value only; a present value of the wrong type is an error.
    EXPECT_THROW(WorkspaceMember::fromMap({{"isApproved", "yes"}}), FirestoreFormatError);
    EXPECT_THROW(WorkspaceMember::fromMap({{"joinedAt", "now"}}), FirestoreFormatError);

    WorkspaceMember m;
    m.uid = "u";
    // An empty email is still a value and must be written, unlike the unset displayName and
    // lastActiveAt, whose keys are left out.
    m.email = "";
    m.role = WorkspaceRole::member;
    m.encryptedWmk = "k";
    m.joinedAt = kWhen;
    const auto map = m.toMap();
    EXPECT_EQ(map, (FirestoreFields{{"uid", "u"}, {"email", ""}, {"role", "MEMBER"}, {"encryptedWmk", "k"},
                                    {"wmkVersion", 1}, {"joinedAt", kWhen}, {"isApproved", true}}))
        << "no displayName, no lastActiveAt key when absent";
    m.displayName = "Ann";
    m.lastActiveAt = kWhen;
    EXPECT_EQ(WorkspaceMember::fromMap(m.toMap()), m);
}

TEST(WorkspaceModels, BundleAndFolderDocuments) {
    // Dates in these two models are milliseconds. The first row gives 1 * 1000 + 999 = 1999, so
    // the nanoseconds are cut and not rounded up to 2000. An integer is taken as milliseconds
    // already. Text and fractions give 0 without an exception, where WorkspaceModel would throw
    // for a text createdAt.
    const std::pair<FirestoreValue, std::int64_t> dates[] = {
        {FirestoreValue(FirestoreTimestamp{1, 999999999}), 1999},
        {FirestoreValue(std::int64_t{42}), 42},
        {FirestoreValue("2024-01-01"), 0},
        {FirestoreValue(1.5), 0},
    };
    for (const auto& [value, ms] : dates) {
        EXPECT_EQ(EncryptedWorkspaceBundle::fromMap({{"createdAt", value}}).createdAt, ms);
        EXPECT_EQ(TarnwickWorkspaceDirectory::fromMap({{"updatedAt", value}}, "d").updatedAt, ms);
    }
    // Both times are held as integer milliseconds but stored as time-stamps, so toMap converts
    // them and fromMap must return the very same numbers.
    EncryptedWorkspaceBundle b{"h", "blob", "a", 2, 1700000000123, 1700000000123};
    const auto map = b.toMap();
    EXPECT_EQ(map.at("createdAt"), FirestoreValue(FirestoreTimestamp::fromMillis(1700000000123)))
        << "a whole-millisecond time-stamp";
    EXPECT_EQ(EncryptedWorkspaceBundle::fromMap(map), b);
    EXPECT_EQ(EncryptedWorkspaceBundle::fromMap({}).wmkVersion, 1);
    EXPECT_THROW(EncryptedWorkspaceBundle::fromMap({{"authorUid", 7}}), FirestoreFormatError);

    const auto folder = TarnwickWorkspaceDirectory::fromMap({{"encryptedMetadata", ""}}, "doc-id");
    EXPECT_EQ(folder.id, "doc-id") << "the document id when the field is absent";
    EXPECT_FALSE(folder.parentId);
    // A folder at the top stores an explicit null parent, unlike the optional fields of the other
    // models, which are dropped when unset.
    const auto top = TarnwickWorkspaceDirectory{"d1", std::nullopt, "m", 5}.toMap();
    ASSERT_EQ(top.count("parentId"), 1u) << "parentId always written";
    EXPECT_TRUE(top.at("parentId").isNull());
    // The document id passed below is "x", yet the result must equal the child with id "d2": a
    // stored id field wins over the document id.
    const TarnwickWorkspaceDirectory child{"d2", "d1", "m", 5};
    EXPECT_EQ(TarnwickWorkspaceDirectory::fromMap(child.toMap(), "x"), child);
}

TEST(WorkspaceModels, PlaintextsKeepTheirKeyOrderAndDefaults) {
    // The comparison is on exact text, so the key order matters. An empty description and an empty
    // tag list are written, while the unset optional fields leave no key.
    DecryptedWorkspaceBundle d;
    d.title = "T";
    d.authorUid = "a";
    EXPECT_EQ(d.toJson(), R"({"title":"T","description":"","tags":[],"authorUid":"a"})");
    d.authorEmail = "a@x";
    d.filePassword = "pw";
    // An ordered JSON object keeps insertion order. A sorting one would put anchoringType before
    // id and break the text expected below.
    d.notarisationMap = ojson{{"id", "h"}, {"anchoringType", "proofOnly"}};
    d.directoryId = "f";
    EXPECT_EQ(d.toJson(), R"({"title":"T","description":"","tags":[],"authorUid":"a","authorEmail":"a@x",)"
                          R"("filePassword":"pw","notarisationMap":{"id":"h","anchoringType":"proofOnly"},"directoryId":"f"})");
    EXPECT_EQ(DecryptedWorkspaceBundle::fromMap(ojson::parse(d.toJson())), d);

    // A JSON null reads like a missing key, so the optional stays empty instead of holding a null
    // value.
    const auto nullMap = DecryptedWorkspaceBundle::fromMap(ojson::parse(R"({"title":"x","notarisationMap":null})"));
    EXPECT_FALSE(nullMap.notarisationMap);
    EXPECT_FALSE(nullMap.directoryId) << "no directoryId: the root";
    EXPECT_ANY_THROW(DecryptedWorkspaceBundle::fromMap(ojson::parse(R"({"title":5})")));

    EXPECT_EQ((DecryptedWorkspaceDirectory{"Docs", "#112233", {}}).toJson(),
              R"({"name":"Docs","colorHex":"#112233","bundleIds":[]})");
    // Without a stored colour the folder takes this default, which is also the colour of the
    // placeholder folder tested further down.
    EXPECT_EQ(DecryptedWorkspaceDirectory::fromMap(ojson::parse(R"({"name":"n"})")).colorHex, "#557A61");
}

TEST(WorkspaceModels, EncryptedMetadataRoundTripsAndEmptyGivesThePlaceholder) {
    const WorkspaceCryptoService crypto;
    const auto wmk = crypto.generateWmk();
    EncryptedWorkspaceBundle::Plain p;
    p.authorUid = "a";
    p.bundleId = "h";
    p.title = "Contrat";
    p.tags = {"x"};
    p.filePassword = "secret";
    // The last argument is the version of the key in use. It is stored beside the ciphertext, so a
    // reader can tell which key opens the bundle.
    const auto b = EncryptedWorkspaceBundle::createEncrypted(p, crypto, wmk, 3);
    EXPECT_EQ(b.wmkVersion, 3);
    // Both times must come from a single reading of the clock; two readings could differ by a
    // millisecond.
    EXPECT_EQ(b.createdAt, b.updatedAt);
    const auto d = b.decrypt(crypto, wmk);
    EXPECT_EQ(d.title, "Contrat");
    EXPECT_EQ(d.filePassword, "secret");
    // A wrong key has to raise the exception and not return damaged text.
    EXPECT_THROW(b.decrypt(crypto, crypto.generateWmk()), WorkspaceDecryptionException);

    // With an empty blob there is nothing to decrypt, so even an empty key works. The author comes
    // from the outer document and the title is filled in, never blank.
    EncryptedWorkspaceBundle empty{"h", "", "author", 1, 0, 0};
    const auto placeholder = empty.decrypt(crypto, SecretBytes()); // the cipher is never touched
    EXPECT_EQ(placeholder.authorUid, "author");
    EXPECT_FALSE(placeholder.title.empty());

    // The parent "p" belongs to the outer document and is not part of the encrypted contents, so
    // it does not appear in the decrypted folder.
    const auto folder = TarnwickWorkspaceDirectory::createEncrypted({}, "#ABCDEF", crypto, "f1", "Dossier", "p", wmk);
    EXPECT_EQ(folder.decrypt(crypto, wmk), (DecryptedWorkspaceDirectory{"Dossier", "#ABCDEF", {}}));
    const auto emptyFolder = TarnwickWorkspaceDirectory{"f", std::nullopt, "", 0}.decrypt(crypto, SecretBytes());
    EXPECT_EQ(emptyFolder.colorHex, "#557A61");
    // metadata that is not a JSON object
    const TarnwickWorkspaceDirectory bad{"f", std::nullopt, crypto.encryptWithWmk("[1]", wmk), 0};
    EXPECT_ANY_THROW(bad.decrypt(crypto, wmk));
}

TEST(WorkspaceModels, AuditActionsEncodeInOrderAndDecode) {
    // Each row is used both ways: the event must encode to this text, and the text must decode to
    // an equal event.
    struct Case {
        WorkspaceAuditEvent event;
        const char* json;
    };
    // Parameter values are written as text, so versions 3 and 4 become "3" and "4". A move to the
    // root has no directory key, but a move to a folder with an empty name keeps an empty one.
    // Times show three decimals when they fall on a whole millisecond and six otherwise: 1500000
    // nanoseconds is 1.5 ms, hence .001500.
    const Case cases[] = {
        {WorkspaceAuditEvent::workspaceCreated("Équipe"), R"({"tw_audit":1,"type":"workspace_created","params":{"name":"Équipe"}})"},
        {WorkspaceAuditEvent::bundleMoved("T", AuditDestination::root), R"({"tw_audit":1,"type":"bundle_moved","params":{"title":"T","destination":"root"}})"},
        {WorkspaceAuditEvent::bundleMoved("T", AuditDestination::directory, ""), R"({"tw_audit":1,"type":"bundle_moved","params":{"title":"T","destination":"directory","directory":""}})"},
        {WorkspaceAuditEvent::directoryRenamed("a", "b"), R"({"tw_audit":1,"type":"directory_renamed","params":{"from":"a","to":"b"}})"},
        {WorkspaceAuditEvent::memberRevoked("u", 3, 4), R"({"tw_audit":1,"type":"member_revoked","params":{"member":"u","from":"3","to":"4"}})"},
        {WorkspaceAuditEvent::inviteCodeGenerated(FirestoreTimestamp{1700000000, 0}), R"({"tw_audit":1,"type":"invite_code_generated","params":{"expiry":"2023-11-14T22:13:20.000Z"}})"},
        {WorkspaceAuditEvent::inviteCodeGenerated(FirestoreTimestamp{1700000000, 1500000}), R"({"tw_audit":1,"type":"invite_code_generated","params":{"expiry":"2023-11-14T22:13:20.001500Z"}})"},
        {WorkspaceAuditEvent::roleChanged("u", WorkspaceRole::admin), R"({"tw_audit":1,"type":"role_changed","params":{"member":"u","role":"ADMIN"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.encode(), c.json);
        EXPECT_EQ(WorkspaceAuditEvent::decode(c.json), c.event);
    }
    // Plain text, another format number, an unknown type and a JSON array all give an empty result
    // and no exception, so a caller can still show such an entry in another way.
    for (const char* other : {"Espace créé", R"({"tw_audit":2,"type":"bundle_added","params":{}})",
                              R"({"tw_audit":1,"type":"bundle_burnt","params":{}})", "[1]"}) {
        EXPECT_FALSE(WorkspaceAuditEvent::decode(other)) << other;
    }
    // A null parameter is dropped and the number 5 becomes the text "5". The event still decodes
    // although its title is gone, so readers cannot count on a parameter being there.
    const auto withNull = WorkspaceAuditEvent::decode(R"({"tw_audit":1,"type":"bundle_added","params":{"title":null,"n":5}})");
    ASSERT_TRUE(withNull);
    EXPECT_EQ(withNull->params, (std::vector<std::pair<std::string, std::string>>{{"n", "5"}}));
}

} // namespace
} // namespace tw
