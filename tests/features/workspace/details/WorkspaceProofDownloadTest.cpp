// The details sheet's download against the stand-in: a proof notarised by
// one account, shared into a workspace, fetched by another member; each
// status of the backend vault and the gateway gives its own message.
#include "features/security/presentation/proof/OpenProofFixture.h"
#include "features/workspace/presentation/details/WorkspaceProofArchive.h"

#include <QCoreApplication>

namespace tw::test {
namespace {

constexpr const char* kMember = "bruno";
constexpr const char* kWorkspace = "ws-sheet";
const std::string kKeys = "ui.workspace_vault_screen.";

// Adds a second account to the proof fixture: kUid notarises, kMember downloads. Tests notarise a
// record, share() it, then open it through downloader() and compare the logged requests, the
// message and the temporary folder.
class WorkspaceProofDownloadTest : public OpenProofFixture {
protected:
    void SetUp() override {
        // The base comes first because it prepares what the next lines use. The log is cleared
        // afterwards so that requests made during setup do not count as the test's own.
        OpenProofFixture::SetUp();
        Translator::instance().load(QStringLiteral("fr"));
        standin_->clearRequests();
        // Created up front because is_empty() throws on a missing path, and several cases are
        // refused before anything is downloaded.
        std::filesystem::create_directories(temp_);
    }

    // The member document and the bundle document the backend looks for.
    void share(const NotarisationModel& record, bool approved = true) {
        // The bundle's document id is the file hash, and its author is kUid rather than the member
        // who reads. Calling this again for the same record writes the same two paths, which is
        // how a test changes the approval.
        standin_->control("POST", "/__standin/firestore/documents",
                          {{"documents",
                            {{std::string("workspaces/") + kWorkspace + "/members/" + kMember,
                              {{"uid", {{"stringValue", kMember}}},
                               {"role", {{"stringValue", "MEMBER"}}},
                               {"isApproved", {{"booleanValue", approved}}}}},
                             {std::string("workspaces/") + kWorkspace + "/bundles/" + record.fileHash,
                              {{"authorUid", {{"stringValue", kUid}}}}}}}});
    }

    WorkspaceProofDownloader downloader(bool signedIn = true) {
        // Signed in means a token issued for kMember; otherwise the default-built user stands for
        // nobody. Both sides are cast to the common base through the declared type of the
        // variable.
        std::shared_ptr<CurrentUser> user = signedIn ? std::make_shared<FixedCurrentUser>(kMember, standin_->issueIdToken(kMember))
                                                     : std::make_shared<FixedCurrentUser>();
        return WorkspaceProofDownloader({std::make_shared<net::CurlHttpClient>(), requests_, user, temp_});
    }

    std::vector<std::string> pathsRequested() {
        std::vector<std::string> out;
        for (const auto& entry : standin_->requests()) out.push_back(entry["path"]);
        return out;
    }

    // Initialised from dir_ of the base class, which is constructed before this member.
    std::filesystem::path temp_ = dir_ / "sheet-temp";
};

// The record in the map form the workspace hands to the sheet; cases alter this map to imitate
// damaged metadata.
nlohmann::ordered_json mapOf(const NotarisationModel& record) { return record.toMap(); }

// Runs the whole path once for each anchoring type, since the type decides which server is asked
// first.
TEST_F(WorkspaceProofDownloadTest, AMemberOpensAnotherAccountsProofFromTheVaultAndTheGateway) {
    const Bytes pdf = {'%', 'P', 'D', 'F', '-', '1'};
    const Bytes notes = {'n', 'o', 't', 'e', 's'};
    for (AnchoringType type : {AnchoringType::proofOnly, AnchoringType::fullArchive}) {
        SCOPED_TRACE(anchoringTypeName(type));
        const NotarisationModel record = notarise(type, {{"a.pdf", pdf}, {"notes.txt", notes}});
        share(record);
        // The uploader's own cache is not what the member reads.
        std::filesystem::remove(cacheOf(record));
        standin_->clearRequests();

        WorkspaceProofOpening opening = openWorkspaceProofSync(downloader(), mapOf(record), kPassword);
        ASSERT_FALSE(opening.failure) << opening.failure->key << opening.failure->plain.toStdString();
        // A proof-only record is asked of the vault by its file hash, a full archive of the
        // gateway by its transaction id.
        EXPECT_EQ(pathsRequested().at(0),
                  type == AnchoringType::proofOnly ? "/vault/download/" + record.fileHash : "/raw/" + *record.txid);
        // "files/" goes; metadata.json is listed like the others.
        std::vector<std::string> names = opening.entries.names;
        // Sorted because the order of entries inside the archive is not what is checked here.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "metadata.json", "notes.txt"}));
        for (const auto& [name, data] : opening.entries.contents) {
            if (name == "a.pdf") {
                EXPECT_EQ(data, pdf);
            }
            if (name == "notes.txt") {
                EXPECT_EQ(data, notes);
            }
        }
        // The checked ciphertext lives in the temporary folder while held, nowhere after.
        ASSERT_TRUE(opening.download);
        EXPECT_TRUE(std::filesystem::exists(opening.download->path()));
        EXPECT_EQ(opening.download->path().parent_path(), temp_);
        // The download object owns the file: dropping it must delete the ciphertext, which the
        // next line sees as an empty folder.
        opening.download.reset();
        EXPECT_TRUE(std::filesystem::is_empty(temp_));
        EXPECT_FALSE(std::filesystem::exists(cacheOf(record))); // nothing cached
    }
}

TEST_F(WorkspaceProofDownloadTest, EachStatusGivesItsMessage) {
    const NotarisationModel proofOnly = notarise(AnchoringType::proofOnly, {{"a.txt", Bytes{'a'}}});
    const NotarisationModel full = notarise(AnchoringType::fullArchive, {{"b.txt", Bytes{'b'}}});
    ASSERT_TRUE(proofOnly.txid && full.txid);
    share(proofOnly);
    share(full);
    const std::string vault = "/vault/download/" + proofOnly.fileHash;
    const std::string vaultRaw = "/raw/" + *proofOnly.txid;
    const std::string fullRaw = "/raw/" + *full.txid;
    // Takes the map by value, so removing a key leaves the caller's record as it was; the same
    // holds for with() below.
    auto without = [](nlohmann::ordered_json map, const char* key) {
        map.erase(key);
        return map;
    };
    auto with = [](nlohmann::ordered_json map, const char* key, const std::string& value) {
        map[key] = value;
        return map;
    };
    // A well-formed archive reply whose archive is not this proof's.
    const nlohmann::json foreign = {{"fileBytesB64", base64Encode(Bytes{1, 2, 3, 4})}};

    // An empty statusCode skips the argument check, whereas an empty requested list is itself a
    // check: the case must fail before any request goes out.
    struct Case {
        const char* name;
        std::optional<nlohmann::ordered_json> map;
        std::vector<nlohmann::json> scripts;
        std::string key; // empty: the error's own text
        std::string statusCode;
        std::vector<std::string> requested; // exactly these paths
        bool signedIn = true;
    };
    // The vault's status decides the route for a proof-only record. A 200 is final even when its
    // body is unusable, and a 500 stops there, but 401 and 404 go on to the gateway when a txid is
    // known. With vault 401 and gateway 404 the reported code is therefore 404; without a txid the
    // same 401 is reported itself.
    const std::vector<Case> cases = {
        {"no record", std::nullopt, {}, kKeys + "les_metadonnees_de_notarisation_sont", "", {}},
        {"nobody signed in", mapOf(proofOnly), {}, kKeys + "utilisateur_non_authentifie", "", {}, false},
        {"vault 200 without archive", mapOf(proofOnly), {{{"path", vault}, {"status", 200}, {"body", {{"ok", 1}}}}},
         kKeys + "format_de_reponse_inattendu_vault", "", {vault}},
        {"vault 200 not JSON", mapOf(proofOnly), {{{"path", vault}, {"status", 200}, {"body", "<html>"}}}, "", "", {vault}},
        {"vault 404, gateway without archive", mapOf(proofOnly), {{{"path", vault}, {"status", 404}, {"body", "{}"}}},
         kKeys + "le_fichier_est_reference_sur", "", {vault, vaultRaw}},
        {"vault 401, gateway 404", mapOf(proofOnly),
         {{{"path", vault}, {"status", 401}, {"body", "{}"}}, {{"path", vaultRaw}, {"status", 404}, {"body", "{}"}}},
         kKeys + "fichier_non_disponible_vault_404", "404", {vault, vaultRaw}},
        {"vault 401 without txid", without(mapOf(proofOnly), "txid"), {{{"path", vault}, {"status", 401}, {"body", "{}"}}},
         kKeys + "erreur_serveur_vault", "401", {vault}},
        {"vault 500 never reaches the gateway", mapOf(proofOnly), {{{"path", vault}, {"status", 500}, {"body", "{}"}}},
         kKeys + "erreur_serveur_vault", "500", {vault}},
        {"vault archive of another proof", mapOf(proofOnly), {{{"path", vault}, {"status", 200}, {"body", foreign}}},
         kArchiveHashMismatchKey, "", {vault}},
        {"gateway 503", mapOf(full), {{{"path", fullRaw}, {"status", 503}, {"body", "{}"}}},
         kKeys + "impossible_de_telecharger_la_preuve", "503", {fullRaw}},
        {"gateway without archive", mapOf(full), {{{"path", fullRaw}, {"status", 200}, {"body", {{"fileHash", full.fileHash}}}}},
         kKeys + "format_de_reponse_inattendu_arweave", "", {fullRaw}},
        {"gateway archive of another proof", mapOf(full), {{{"path", fullRaw}, {"status", 200}, {"body", foreign}}},
         kArchiveHashMismatchKey, "", {fullRaw}},
        {"full archive without txid", without(mapOf(full), "txid"), {}, kKeys + "le_fichier_de_preuve_n", "", {}},
        // Another member's metadata: checked before any address is built.
        {"fileHash with a path", with(mapOf(proofOnly), "fileHash", "../../billing/info"), {}, kInvalidFileHashKey, "", {}},
        {"fileHash in upper case", with(mapOf(proofOnly), "fileHash", QString::fromStdString(proofOnly.fileHash).toUpper().toStdString()),
         {}, kInvalidFileHashKey, "", {}},
        {"txid with a query", with(mapOf(full), "txid", "abc?x=../../y"), {}, kInvalidTxidKey, "", {}},
        {"wrong password", mapOf(proofOnly), {}, "", "", {vault}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases script the same path, so a rule left from the previous case could answer
        // in place of this one's.
        standin_->clearScripts();
        standin_->clearRequests();
        for (const auto& rule : c.scripts) standin_->script(rule);
        // The case is recognised by its name, so renaming it in the table means renaming it here.
        // It has no script: the vault delivers the real archive and the failure comes from opening
        // it.
        const std::string password = std::string(c.name) == "wrong password" ? "pas le bon" : kPassword;
        const WorkspaceProofOpening opening = openWorkspaceProofSync(downloader(c.signedIn), c.map, password);
        // A case that unexpectedly succeeds ends the whole test here, because the lines below read
        // the failure.
        ASSERT_TRUE(opening.failure);
        EXPECT_EQ(opening.failure->key, c.key) << opening.failure->plain.toStdString();
        // With no key, the message comes from the error's plain text, which must then not be
        // empty.
        if (c.key.empty()) {
            EXPECT_FALSE(opening.failure->plain.isEmpty());
        }
        if (!c.statusCode.empty()) {
            ASSERT_EQ(opening.failure->args.size(), 1u);
            EXPECT_EQ(opening.failure->args.at(0).first, QStringLiteral("statusCode"));
            EXPECT_EQ(opening.failure->args.at(0).second.toStdString(), c.statusCode);
        }
        // Compares the full list, so an extra fallback request fails the case just as a missing
        // one does.
        EXPECT_EQ(pathsRequested(), c.requested);
        EXPECT_FALSE(opening.download);
        EXPECT_TRUE(std::filesystem::is_empty(temp_)); // a refused download leaves nothing
        // Every message reads as a text in the source language.
        EXPECT_FALSE(opening.failure->text().startsWith(QStringLiteral("ui.")));
    }
}

// One record and one downloader account, with only the membership changing between attempts: no
// member document, then one not approved, then an approved one. The last attempt shows that the
// earlier refusals came from the membership and not from the archive.
TEST_F(WorkspaceProofDownloadTest, TheVaultServesASharedArchiveOnlyToApprovedMembers) {
    const NotarisationModel record = notarise(AnchoringType::proofOnly, {{"a.txt", Bytes{'a'}}});
    // Not a member yet: 404, and the gateway holds only the proof.
    WorkspaceProofOpening opening = openWorkspaceProofSync(downloader(), mapOf(record), kPassword);
    ASSERT_TRUE(opening.failure);
    EXPECT_EQ(opening.failure->key, kKeys + "le_fichier_est_reference_sur");
    // The member document now exists with isApproved false, which must still be refused. Only the
    // refusal is checked here, not its message.
    share(record, /*approved=*/false);
    opening = openWorkspaceProofSync(downloader(), mapOf(record), kPassword);
    ASSERT_TRUE(opening.failure);
    // Writes the same documents again with the approval set; nothing else differs from the refused
    // attempt.
    share(record, /*approved=*/true);
    opening = openWorkspaceProofSync(downloader(), mapOf(record), kPassword);
    EXPECT_FALSE(opening.failure);
}

} // namespace
} // namespace tw::test
