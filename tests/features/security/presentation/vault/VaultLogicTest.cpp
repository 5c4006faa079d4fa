/*
 * Exercises the vault's logic without its screen: text formatting, search, the gate that guards
 * opening, the account password check, the choice of synchronisation message, and the restore from
 * the cloud. The tests call functions directly and compare returned values, counters kept by
 * fakes, and what ends up in the stores. The gate tests put a fake device facility under the
 * repository and read how often each prompt ran. The synchronisation tests use the fixture's
 * store_ and storage_, fill a fake cloud's map first, run one pass, then check the counts against
 * the stored records and passwords.
 */
#include "VaultFixture.h"

#include "core/platform/Facilities.h"
#include "core/secrets/SecretStore.h"
#include "features/auth/device/DeviceOwnerDialog.h"
#include "features/security/presentation/vault/list/VaultFormats.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace tw {
namespace {

TEST(VaultFormats, SizesKeysSignaturesAndDates) {
    // The unit is chosen from the byte count before rounding: 1048575 is one byte short of
    // 1048576, so it stays in Ko and its 1023.999 is shown as 1024.0. Below 1024 there is no
    // decimal.
    const std::vector<std::pair<std::int64_t, QString>> sizes = {
        {0, "0 B"},           {512, "512 B"},           {1023, "1023 B"},  {1024, "1.0 Ko"},
        {1536, "1.5 Ko"},     {1048575, "1024.0 Ko"},   {1048576, "1.0 Mo"}, {2097152, "2.0 Mo"}};
    for (const auto& [bytes, expected] : sizes) EXPECT_EQ(vaultFileSize(bytes), expected) << bytes;

    // A real ML-DSA-87 public key is 5184 hex characters.
    const std::string key = std::string(16, 'a') + std::string(5160, 'b') + std::string(8, 'f');
    // The head keeps 16 characters and the tail 8, with one ellipsis character between them, so 16
    // + 1 + 8 gives 25. The three different letters show a cut made at the wrong place.
    EXPECT_EQ(vaultShortKey(key), QString(16, 'a') + QChar(0x2026) + QString(8, 'f'));
    EXPECT_EQ(vaultShortKey(key).size(), 25);

    // shownLength counts the ellipsis too. With keep 20, a length of 20 is shown whole, while 21
    // gives 20 + 3 = 23 with dots. With keep 24, a length of 25 gives 24 + 1 = 25.
    struct SignatureCase {
        int length;
        int keep;
        QString ellipsis;
        int shownLength;
    };
    const QString dots = QStringLiteral("...");
    const QString ellipsis(QChar(0x2026));
    for (const SignatureCase& c : {SignatureCase{20, 20, dots, 20}, SignatureCase{21, 20, dots, 23},
                                   SignatureCase{24, 24, ellipsis, 24}, SignatureCase{25, 24, ellipsis, 25}}) {
        const QString shown = vaultShortSignature(std::string(static_cast<std::size_t>(c.length), 's'), c.keep, c.ellipsis);
        EXPECT_EQ(shown.size(), c.shownLength) << c.length;
        // The size alone can't tell whether a text was cut: 25 characters cut to 24 plus the
        // one-character ellipsis are still 25. The ending settles it.
        EXPECT_EQ(shown.endsWith(c.ellipsis), c.length > c.keep) << c.length;
    }

    const std::int64_t ms = 1750000000123;
    // The expected text is computed here rather than written out because it depends on the
    // machine's time zone. Sixteen characters keep the date, hours and minutes and drop the
    // seconds and milliseconds.
    EXPECT_EQ(vaultDateText(ms), QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODateWithMs).replace('T', ' ').left(16));
    // A hash is cut to its first ten characters with no ellipsis, unlike keys and signatures.
    EXPECT_EQ(vaultShortHash(std::string(64, 'a')), QString(10, 'a'));
}

TEST(VaultFormats, SearchTrimsLowersAndKeepsOrder) {
    const std::vector<NotarisationModel> records = {test::vaultRecord('a', "Contrat Alpha"), test::vaultRecord('b', "Photo"),
                                                    test::vaultRecord('c', "Facture alpha")};
    auto titles = [](const std::vector<NotarisationModel>& found) {
        std::vector<std::string> out;
        for (const auto& r : found) out.push_back(r.title);
        return out;
    };
    EXPECT_EQ(vaultSearchQuery(QStringLiteral("  ALPHA ")), QStringLiteral("alpha"));
    // The query is lower case by now, so matching "Contrat Alpha" also needs the record's own text
    // to be compared without regard to case. The results follow the order of the input records.
    EXPECT_EQ(titles(vaultSearch(records, vaultSearchQuery("  ALPHA "))),
              (std::vector<std::string>{"Contrat Alpha", "Facture alpha"}));
    EXPECT_EQ(vaultSearch(records, vaultSearchQuery("   ")).size(), 3u) << "blanks match everything";
    // The title "Photo" doesn't contain this phrase, so the match has to come from other text of
    // the record.
    EXPECT_EQ(titles(vaultSearch(records, "description de photo")), (std::vector<std::string>{"Photo"}));
    EXPECT_TRUE(vaultSearch(records, "zzz").empty());
}

// A device-owner facility answering as told.
class FakeFacility final : public platform::LocalAuthFacility {
public:
    enum class Query { Supported, Unsupported, Throws };
    Query query = Query::Supported;
    bool answer = true;
    int prompts = 0;
    bool isAvailable() const override { return true; }
    // It returns false whenever it does not throw, so the Supported cases rest on
    // isDeviceSupported() alone: a device without biometrics can still ask its owner.
    bool canCheckBiometrics() override {
        if (query == Query::Throws) throw platform::FacilityError("bus down");
        return false;
    }
    bool isDeviceSupported() override { return query == Query::Supported; }
    bool authenticate(QWidget*, const platform::DeviceOwnerPromptTexts&) override {
        // Counted before answering, so a refused prompt counts as well.
        ++prompts;
        return answer;
    }
};

TEST(VaultGateTest, UnlockOutcomesNeverOpenUnchecked) {
    using Q = FakeFacility::Query;
    struct Case {
        const char* name;
        Q query;
        bool systemAnswer;
        bool passwordAnswer;
        bool opens;
        int systemPrompts;
        int passwordPrompts;
    };
    // The two answers are opposite in each row, so the outcome tells which one was used. In the
    // second row the system refuses while the password would pass, and the gate must stay shut: a
    // refusal doesn't fall back on the password. In the last row the unused system answer is true
    // and must not open anything.
    const Case cases[] = {
        {"available and passed", Q::Supported, true, false, true, 1, 0},
        {"available and refused", Q::Supported, false, true, false, 1, 0},
        {"unavailable: account password", Q::Unsupported, false, true, true, 0, 1},
        {"query failed: account password", Q::Throws, false, true, true, 0, 1},
        {"unavailable, wrong password", Q::Unsupported, true, false, false, 0, 1},
    };
    InMemorySecretStore secrets;
    for (const Case& c : cases) {
        // A new facility for each case starts its prompt count at zero. It is declared before the
        // repository that receives its address, so it is destroyed after it.
        FakeFacility facility;
        facility.query = c.query;
        facility.answer = c.systemAnswer;
        auto repository = std::make_shared<LocalAuthRepository>(&facility, secrets);
        int passwordPrompts = 0;
        VaultGate gate = vaultGateFor(repository, nullptr);
        // Replaced before pass() is called, so the count shows whether the gate turned to the
        // password and no real dialog opens.
        gate.accountPasswordPrompt = [&](QWidget*) {
            ++passwordPrompts;
            return c.passwordAnswer;
        };
        EXPECT_EQ(gate.pass(nullptr), c.opens) << c.name;
        EXPECT_EQ(facility.prompts, c.systemPrompts) << c.name;
        EXPECT_EQ(passwordPrompts, c.passwordPrompts) << c.name;
    }
    // The sign-in screen still reads a failed query as "not available".
    FakeFacility failing;
    failing.query = Q::Throws;
    LocalAuthRepository repository(&failing, secrets);
    EXPECT_EQ(repository.ownerAuthAvailability(), LocalAuthRepository::Availability::QueryFailed);
    EXPECT_FALSE(repository.isBiometricAvailable());
    // No facility at all is a definite answer, and still asks the password.
    EXPECT_EQ(LocalAuthRepository(nullptr, secrets).ownerAuthAvailability(),
              LocalAuthRepository::Availability::NotAvailable);
}

TEST(VaultGateTest, AccountPasswordIsCheckedByTheAuthenticationService) {
    Translator::instance().load(QStringLiteral("fr"));
    auto auth = std::make_shared<test::VaultFakeAuth>();
    // The check has three outcomes: true, false, or an exception when the service can't be
    // reached. Callers must not treat the exception as either answer.
    const PasswordCheck check = accountPasswordCheck(auth);
    EXPECT_TRUE(check("camille@example.fr", "bon-mot-de-passe"));
    EXPECT_FALSE(check("camille@example.fr", "mauvais"));
    auth->networkDown = true;
    EXPECT_THROW(check("camille@example.fr", "bon-mot-de-passe"), firebase::FirebaseAuthException)
        << "a failed check is no answer, never a pass";
    auth->networkDown = false;

    // The dialog: a wrong password may be typed again, the right one passes.
    std::unique_ptr<QWidget> widget(makeAccountPasswordDialog(nullptr, auth));
    auto* dialog = qobject_cast<DeviceOwnerDialog*>(widget.get());
    ASSERT_NE(dialog, nullptr);
    dialog->show();
    // The spy must be connected before Return is pressed, or it would miss the end of the check.
    QSignalSpy finished(dialog, &DeviceOwnerDialog::checkFinished);
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("mauvais"));
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    // wait() needs a signal that arrives after it is called, so this also relies on the check
    // ending later, from the event loop, and not inside the key press.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(dialog->errorLabel()->isVisibleTo(dialog));
    // Zero is the result of a dialog nobody accepted, so the wrong password has not let the user
    // through.
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(dialog->passwordField()->text().isEmpty()) << "the typed password is not kept";
    // Typing adds to what the field holds. Had the first attempt been kept, the field would now
    // read "mauvaisbon-mot-de-passe" and the right password would fail.
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("bon-mot-de-passe"));
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Three direct calls above, including the one that threw, and two attempts in the dialog.
    EXPECT_EQ(auth->checks, 5);

    // Without a signed-in user the factory returns null instead of a dialog, so its callers have
    // to test the result.
    auth->user.reset();
    EXPECT_EQ(makeAccountPasswordDialog(nullptr, auth), nullptr) << "nobody to check: the gate stays shut";
}

TEST(VaultSyncTest, CountsChooseTheMessage) {
    Translator::instance().load(QStringLiteral("fr"));
    struct Case {
        VaultSyncCounts counts;
        const char* mobileKey;
        const char* desktopKey;
    };
    // Whether each count is zero picks one of four texts per layout. Similar keys don't mean the
    // same case: "preuve_s_sauvegardee_s_sur" is used for both counts on mobile but for backups
    // alone on desktop.
    const Case cases[] = {
        {{2, 3}, "ui.local_vault_screen.preuve_s_sauvegardee_s_sur", "ui.local_vault_desktop_layout.sauvegardee_s_et_restauree_s"},
        {{2, 0}, "ui.local_vault_screen.preuve_s_sauvegardee_s_sur_2", "ui.local_vault_desktop_layout.preuve_s_sauvegardee_s_sur"},
        {{0, 3}, "ui.local_vault_screen.preuve_s_restauree_s_avec", "ui.local_vault_desktop_layout.preuve_s_restauree_s_localement"},
        {{0, 0}, "ui.local_vault_screen.coffre_fort_deja_parfaitement_synchronis",
         "ui.local_vault_desktop_layout.coffre_fort_deja_synchronise"},
    };
    for (const Case& c : cases) {
        const TranslationArgs args = {{QStringLiteral("backedUpCount"), QString::number(c.counts.backedUp)},
                                      {QStringLiteral("restoredCount"), QString::number(c.counts.restored)}};
        const QString mobile = vaultSyncMessage(c.counts, VaultLayoutKind::Mobile);
        const QString desktop = vaultSyncMessage(c.counts, VaultLayoutKind::Desktop);
        EXPECT_EQ(mobile, translate(c.mobileKey, args)) << c.mobileKey;
        EXPECT_EQ(desktop, translate(c.desktopKey, args)) << c.desktopKey;
        // The expected texts also come from translate(), so a key without a text could make both
        // comparisons above succeed. Comparing with the key itself rules that out.
        EXPECT_NE(mobile, QString::fromLatin1(c.mobileKey)) << "missing text";
        EXPECT_NE(desktop, QString::fromLatin1(c.desktopKey)) << "missing text";
        if (c.counts.backedUp > 0) {
            EXPECT_TRUE(mobile.contains(QString::number(c.counts.backedUp)));
        }
        if (c.counts.restored > 0) {
            EXPECT_TRUE(desktop.contains(QString::number(c.counts.restored)));
        }
        // A brace left in the text would be a placeholder that no argument filled.
        EXPECT_FALSE(mobile.contains('{')) << mobile.toStdString();
        EXPECT_FALSE(desktop.contains('{')) << desktop.toStdString();
    }
}

using VaultSyncStore = test::VaultStoreFixture;

TEST_F(VaultSyncStore, BacksUpLocalOnlyAndRestoresOnlyRecordsNamingTheirDocument) {
    const auto inBoth = test::vaultRecord('a', "Both");
    const auto localOnly = test::vaultRecord('b', "Local only");
    const auto refused = test::vaultRecord('c', "Refused");
    save(inBoth);
    save(localOnly);
    save(refused);
    savePassword(localOnly, "pw-b");

    test::FakeVaultCloud cloud;
    // The fake cloud still notes the attempt for this record, but the backup must not be counted
    // as done.
    cloud.refusedBackups.insert(refused.fileHash);
    const auto cloudOnly = test::vaultRecord('d', "Cloud only");
    const auto noPassword = test::vaultRecord('e', "Cloud, no password");
    VaultCloudEntry noRecord;
    noRecord.fileHash = std::string(64, 'f');
    // A record that names another proof than its document must not be restored.
    VaultCloudEntry mismatch = test::cloudEntry(test::vaultRecord('1', "Elsewhere"), std::string("pw-x"));
    // The record inside still carries the hash made of '1', while its document is now named by
    // '2'.
    mismatch.fileHash = std::string(64, '2');
    cloud.map = {test::cloudEntry(inBoth, std::string("pw-a")), test::cloudEntry(cloudOnly, std::string("pw-d")),
                 test::cloudEntry(noPassword, std::string()), noRecord, mismatch};

    // Five entries, less the one that has only a hash and no record.
    EXPECT_EQ(vaultCloudRecordCount(cloud.map), 4);
    // The two restorable records and the mismatched one are counted here, although the mismatched
    // one is not restored below. This figure can therefore exceed the number restored.
    EXPECT_EQ(vaultCloudOnlyCount(cloud.map, store_->getLocalNotarisations()), 3);

    const VaultSyncCounts counts = synchroniseAndRestore("u1", cloud.map, *store_, *storage_, cloud);
    EXPECT_EQ(counts.backedUp, 1);
    EXPECT_EQ(counts.restored, 2);
    // Two attempts for one success: the refused record was sent too. The record already in the
    // cloud was not sent again.
    ASSERT_EQ(cloud.backups.size(), 2u);
    EXPECT_EQ(cloud.backups[0], std::make_pair(localOnly.fileHash, std::optional<std::string>("pw-b")));
    // A record without a stored password is sent with no value, not with an empty string.
    EXPECT_EQ(cloud.backups[1], std::make_pair(refused.fileHash, std::optional<std::string>()));

    std::set<std::string> stored;
    for (const auto& r : store_->getLocalNotarisations()) stored.insert(r.fileHash);
    EXPECT_EQ(stored, (std::set<std::string>{inBoth.fileHash, localOnly.fileHash, refused.fileHash, cloudOnly.fileHash,
                                             noPassword.fileHash}));
    EXPECT_EQ(storage_->readSecureData(LocalNotarisationStore::passwordKey(cloudOnly.fileHash, "u1")),
              std::optional<std::string>("pw-d"));
    // The reverse holds on restore: an empty password in the cloud leaves no entry in secure
    // storage.
    EXPECT_FALSE(storage_->readSecureData(LocalNotarisationStore::passwordKey(noPassword.fileHash, "u1")));
    EXPECT_FALSE(storage_->readSecureData(LocalNotarisationStore::passwordKey(std::string(64, '2'), "u1")));

    // Run again: everything is in step.
    cloud.backups.clear();
    // Stands for the cloud's next snapshot, which now holds the accepted backup. The refused
    // record is still missing from it and still refused, so it adds nothing to the second count.
    cloud.map.push_back(test::cloudEntry(localOnly, std::string("pw-b")));
    const VaultSyncCounts again = synchroniseAndRestore("u1", cloud.map, *store_, *storage_, cloud);
    EXPECT_EQ(again.restored, 0);
    EXPECT_EQ(again.backedUp, 0);
}

// The vault's restore follows the automatic synchronisation's rule: never a
// proof deleted on this device (a detail deletion or an expired draft), never
// a record whose file name is not a plain file name.
TEST_F(VaultSyncStore, RestoreSkipsDeletedProofsAndUnsafeFileNames) {
    test::FakeVaultCloud cloud;
    const auto deletedInDetail = test::vaultRecord('a', "Deleted in the detail");
    const auto expiredDraft = test::vaultRecord('b', "Expired draft");
    auto unsafe = test::vaultRecord('c', "Unsafe");
    const auto kept = test::vaultRecord('d', "Kept");
    cloud.map = {test::cloudEntry(deletedInDetail, std::string("pw-a")), test::cloudEntry(expiredDraft, std::string("pw-b")),
                 test::cloudEntry(kept, std::string("pw-d"))};
    // One record is reused under four file names: a path to the parent, a path into a folder, the
    // parent itself, and a name with a line break. They share one hash, so a single lookup below
    // covers them.
    for (const std::string& name : {std::string("../outside.pdf"), std::string("dir/inner.pdf"), std::string(".."), std::string("a\nb.pdf")}) {
        unsafe.fileName = name;
        cloud.map.push_back(test::cloudEntry(unsafe, std::string("pw-c")));
    }

    const std::set<std::string> deleted{deletedInDetail.fileHash, expiredDraft.fileHash};
    // The store starts empty, so nothing can be backed up, and of the seven entries only one may
    // be restored.
    const VaultSyncCounts counts = synchroniseAndRestore("u1", cloud.map, *store_, *storage_, cloud, deleted);
    EXPECT_EQ(counts.restored, 1);
    std::set<std::string> stored;
    for (const auto& r : store_->getLocalNotarisations()) stored.insert(r.fileHash);
    EXPECT_EQ(stored, std::set<std::string>{kept.fileHash});
    // Skipping a record must also skip its password, or a secret would stay behind for a proof
    // that isn't on the device.
    for (const auto& hash : {deletedInDetail.fileHash, expiredDraft.fileHash, unsafe.fileHash})
        EXPECT_FALSE(storage_->readSecureData(LocalNotarisationStore::passwordKey(hash, "u1"))) << "no password kept";
}

} // namespace
} // namespace tw
