// The proof detail driven through its widgets: the proof tab of anchored
// proofs and drafts, the finalisation of a draft against the stand-in, the
// management tab's save and deletion, the folder picker, the token export.
#include "../notarise/NotariseUiFixture.h"

#include "core/timing/Clock.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/file_management/presentation/DeletedProofsStore.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/presentation/detail/actions/DetailActions.h"
#include "features/security/presentation/detail/widgets/LocalDirectoryPickerSheet.h"
#include "features/security/presentation/detail/NotarisationBundleDetail.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/security/presentation/hub/screens/HubScreenFactories.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "support/StandinSuite.h"
#include "../../data/pdf/ProofPdfSupport.h"
#include "core/pdf/PdfDocumentLocale.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/data/pdf/ProofPdfBuilder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

namespace tw {
namespace {

using test::waitUntil;

// The manual clock given to the hub stands at this instant, and the records' timestamps are set
// relative to it, so countdowns come out the same on every run.
constexpr std::int64_t kNow = 1773482400000;

// Takes the place of the system's save dialog. It returns a prepared answer at once and keeps the
// proposed file name, so an export runs without a user and the name can be checked.
class ScriptedSaveDialog final : public platform::FileSelectorFacility {
public:
    // Empty means that no file was chosen; a test that expects an export sets the path before the
    // click.
    std::optional<QString> answer;
    QString suggested;
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString& suggestedName,
                                          const QStringList&) override {
        suggested = suggestedName;
        return answer;
    }
};

// A complete anchored and time-stamped proof, one hour old. The fill character makes up the whole
// hash, so two letters give two distinct proofs. Its token is valid base64 but no real token, so
// tests about a qualified stamp replace it through stampWithRealToken(). The folder f2 exists in
// folders().
NotarisationModel anchoredRecord(char fill = 'a') {
    NotarisationModel r;
    r.id = r.fileHash = std::string(64, fill);
    r.title = "Constat";
    r.description = "Avant travaux";
    r.fileName = "constat.jpg";
    r.fileSize = 1000;
    r.txid = std::string(43, 'T');
    r.status = NotarisationStatus::anchored;
    r.timestamp = kNow - 3600000;
    r.signature = "abcdef";
    r.timestampStatus = "ok";
    r.tsaProvider = "Qualified TSA Europe";
    r.timestampedAt = "2025-03-05T15:07:00+01:00";
    r.tsSignatureB64 = "AQID";
    r.directoryId = "f2";
    return r;
}

// The record with a real token over its file, and that token's own date.
QString stampWithRealToken(NotarisationModel& r) {
    // The token is made over this record's hash, so the hash must be final before the call;
    // changing it afterwards turns the stamp into a mismatch.
    const test::RealToken token = test::realToken(r.fileHash);
    r.tsSignatureB64 = token.tokenB64;
    // The date is read back from the token itself and formatted as UTC, so the expected text does
    // not come from the record's own timestampedAt. A token that could not be read would break the
    // dereference here.
    return QString::fromStdString(utcDateTimeText(*TimestampToken::readBase64(token.tokenB64)->genTimeSeconds));
}

// Whether the certificate of the record shows the qualified banner.
bool certificateSaysQualified(const NotarisationModel& record, const std::string& names) {
    // Loaded at the first call and shared by the later ones, since the table tests call this once
    // per case.
    static const PdfDocumentLocale locale = PdfDocumentLocale::load(QStringLiteral("fr"));
    ProofPdfInputs in;
    in.record = record;
    in.generatedAt = QDateTime::currentDateTimeUtc();
    in.qualifiedTsaNames = names;
    QString text;
    // Works on the planned drawing operations and not on a finished PDF, so the text can be
    // searched without parsing a file. Other kinds of operation carry no text to collect and are
    // passed over.
    for (const auto& page : ProofPdfBuilder::plan(in, locale).pages) {
        for (const PdfOp& op : page) {
            if (op.kind == PdfOp::Kind::text) text += op.text->text;
        }
    }
    // The pieces were joined without separators. The regulation text is used as the mark of the
    // qualified banner, in the same language as the loaded locale.
    return text.contains(locale.t(QStringLiteral("proof.regulation_value")));
}

// A small tree: Cuisine lies in Sinistres, and Factures stands beside them at the root. This gives
// paths of one and two folders and a row that can be hidden by collapsing its parent.
std::vector<LocalDirectoryModel> folders() {
    const auto f = [](const char* id, const char* name, std::optional<std::string> parent) {
        LocalDirectoryModel d;
        d.id = id;
        d.name = name;
        d.parentId = std::move(parent);
        return d;
    };
    return {f("f1", "Sinistres", std::nullopt), f("f2", "Cuisine", "f1"), f("f3", "Factures", std::nullopt)};
}

// Holds what the widget tests share. A test first calls detailContainer() to set up the providers,
// then open() to show a detail; after that it looks widgets up by object name. The callbacks, the
// copy hook and the scripted dialog record what the detail reports to the outside.
class DetailScreen : public test::SharedStandin<test::NotariseUiFixture> {
protected:
    void SetUp() override {
        NotariseUiFixture::SetUp();
        standin_->clearScripts();
        // Sends copied texts to a list, so a test can read them in order without the system
        // clipboard.
        setCopyFeedbackHooks({nullptr, [this](const QString& text) { copied_ << text; }, {}});
    }
    void TearDown() override {
        // The window goes first: the detail inside it was given a reference to the container,
        // which must still exist while the widgets are destroyed.
        window_.reset();
        // The hook captures this fixture, so it has to be removed before the fixture ends.
        resetCopyFeedbackHooks();
        standin_->release();
        NotariseUiFixture::TearDown();
    }

    // The container of the fixture with this test's clock, setting, dialog
    // and synchronisation.
    ProviderContainer& detailContainer(const std::string& backend = "http://127.0.0.1:1",
                                       const std::string& qualifiedName = "Qualified TSA") {
        auto storage = storage_;
        // Kept in a member so that a test can ask the very store that the deletion writes to.
        deleted_ = std::make_shared<DeletedProofsStore>(storage_);
        auto deleted = deleted_;
        // The provider gets a plain pointer; the dialog stays owned by the fixture.
        auto* saver = &saveDialog_;
        const std::string token = backend == "http://127.0.0.1:1" ? "token" : standin_->issueIdToken(test::kUid);
        container(backend, token,
                  {
                      overrideWithValue(hubClockProvider, std::shared_ptr<Clock>(std::make_shared<ManualClock>(
                                                              ManualClock::TimePoint(std::chrono::milliseconds(kNow))))),
                      overrideWithValue(qualifiedTsaProviderNameProvider, qualifiedName),
                      overrideWithValue(notarisationDocumentsDirectoryProvider, docs_),
                      overrideWithValue(fileSelectorFacilityProvider, static_cast<platform::FileSelectorFacility*>(saver)),
                      overrideWith(workspaceProvider,
                                   [this](Ref&) { return std::make_shared<WorkspaceNotifier>(shownWorkspaces_); }),
                      overrideWith(fileManagementProvider,
                                   [this, storage, deleted](Ref&) {
                                       // The file management is built by hand so that it shares
                                       // the fixture's record store, storage and list of deleted
                                       // proofs. With stores of its own, a deletion would not show
                                       // up where the tests look.
                                       FileManagementDependencies d;
                                       d.records = store_;
                                       d.storage = storage;
                                       d.deleted = deleted;
                                       d.currentUid = [] { return std::optional<std::string>(test::kUid); };
                                       return std::make_shared<FileManagementNotifier>(std::move(d));
                                   }),
                  });
        return *container_;
    }

    // Needs a container, so detailContainer() must have run before. It shows the detail in a
    // phone-sized window and counts both callbacks. The window owns the detail, so detail_ must
    // not be used once window_ has been reset.
    NotarisationBundleDetail* open(const NotarisationModel& record, std::vector<LocalDirectoryModel> list = folders()) {
        window_ = std::make_unique<QWidget>();
        window_->resize(390, 844);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        detail_ = new NotarisationBundleDetail(*container_, record, std::move(list), [this] { ++changed_; },
                                               [this] { ++closed_; }, window_.get());
        layout->addWidget(detail_);
        window_->show();
        // Keyboard input and focus depend on an active window; the tests that type into fields
        // rely on this.
        QApplication::setActiveWindow(window_.get());
        // Lets the show and layout events run, so that the widgets have a size before the first
        // click.
        QCoreApplication::processEvents();
        return detail_;
    }

    // Finds a widget by object name at any depth. The result is null when there is none, which
    // tests use to check that a part of the screen is absent.
    template <typename T>
    T* child(const char* name) {
        return window_->findChild<T*>(QString::fromLatin1(name));
    }
    QString fieldValue(const char* field) {
        auto* card = child<QWidget>(field);
        return card ? card->findChild<ElidedLabel*>(QStringLiteral("fieldValue"))->text() : QString("<none>");
    }
    QString labelText(const char* name) {
        auto* label = child<QLabel>(name);
        return label ? label->text() : QString("<none>");
    }
    // Gives an empty text while no snack bar is shown, so it can be polled in waitUntil().
    QString snackText() {
        QWidget* bar = currentSnackBar();
        auto* label = bar ? bar->findChild<QLabel*>(QStringLiteral("message")) : nullptr;
        return label ? label->text() : QString();
    }
    void click(QWidget* w) {
        // A fatal assertion leaves just this helper and not the calling test, so a missing widget
        // is reported while the test goes on.
        ASSERT_NE(w, nullptr);
        // A card drawn in the window is laid out once its content is in.
        waitUntil([&] { return !w->rect().isEmpty(); }, std::chrono::seconds(2));
        // The centre is used because the outer edge may belong to a margin or a rounded corner.
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::processEvents();
    }
    // Rows share one object name and are told apart by their folderKey property, which is "root"
    // for the root. Call this anew after a click, since collapsing or searching changes which rows
    // exist.
    QWidget* pickerRow(const char* key) {
        for (auto* row : window_->findChildren<QWidget*>(QStringLiteral("pickerRow"))) {
            if (row->property("folderKey").toString() == QLatin1String(key)) return row;
        }
        return nullptr;
    }

    static QString t(const char* key, const TranslationArgs& args = {}) {
        return translate(QStringLiteral("ui.notarisation_bundle_detail.") + QString::fromLatin1(key), args);
    }

    std::unique_ptr<QWidget> window_;
    // The workspace notifier is built from this state, so a test has to fill it before the
    // provider is first read.
    WorkspaceState shownWorkspaces_;
    NotarisationBundleDetail* detail_ = nullptr;
    std::shared_ptr<DeletedProofsStore> deleted_;
    ScriptedSaveDialog saveDialog_;
    QStringList copied_;
    // The two counters tell apart "the record changed" and "the detail asks to be closed". A
    // failed action must leave both at zero.
    int changed_ = 0;
    int closed_ = 0;
};

TEST_F(DetailScreen, AnchoredProofShowsItsFieldsAndQualifiedTimestamp) {
    detailContainer();
    NotarisationModel record = anchoredRecord();
    // The stamp must be in the record before open(), and the returned text is what the date label
    // has to show.
    const QString tokenDate = stampWithRealToken(record);
    open(record);
    EXPECT_EQ(labelText("detailTitle"), "Constat");
    EXPECT_EQ(labelText("statusTitle"), t("statut_ancrage_certifie_blockchain"));
    // The countdown and the finalise button belong to drafts, so an anchored proof must not even
    // create them.
    EXPECT_EQ(child<QLabel>("draftCountdown"), nullptr);
    EXPECT_EQ(fieldValue("fingerprintField"), QString::fromStdString(record.fileHash));
    EXPECT_EQ(fieldValue("transactionField"), QString::fromStdString(*record.txid));
    // Both conditions for the qualified chip hold here: the configured name is part of the
    // provider's name, and the token was made over this record's hash.
    EXPECT_EQ(labelText("timestampChip"), t("horodatage_qualifie_eidas"));
    EXPECT_EQ(labelText("timestampProvider"), "Qualified TSA Europe");
    // The token's own time, as the certificate prints it; never the backend's.
    EXPECT_EQ(labelText("timestampDate"), tokenDate);
    EXPECT_EQ(child<QLabel>("timestampMismatch"), nullptr);
    EXPECT_EQ(child<QWidget>("catchUpNotice"), nullptr);
    EXPECT_EQ(child<QPushButton>("certificateButton"), nullptr) << "no certificate in the record";
    EXPECT_NE(child<QPushButton>("exportTokenButton"), nullptr);
    EXPECT_NE(child<QPushButton>("pdfButton"), nullptr);
    EXPECT_EQ(child<QPushButton>("finaliseButton"), nullptr);

    // The link icon copies the public link; the copy icon the id.
    click(child<QWidget>("transactionField")->findChild<QPushButton*>(QStringLiteral("linkButton")));
    click(child<QWidget>("transactionField")->findChild<QPushButton*>(QStringLiteral("copyButton")));
    // Asserted before the indexing below; two clicks must have given two texts, the link first and
    // the bare id second.
    ASSERT_EQ(copied_.size(), 2);
    EXPECT_TRUE(copied_[0].endsWith(QString::fromStdString(*record.txid)));
    EXPECT_TRUE(copied_[0].startsWith(QStringLiteral("http")));
    EXPECT_EQ(copied_[1], QString::fromStdString(*record.txid));
}

TEST_F(DetailScreen, QualifiedLabelNeedsAConfiguredProviderAndAgreesWithTheCertificate) {
    struct Case {
        const char* label;
        std::string setting;
        std::optional<std::string> provider;
        bool qualified;
        QString providerLine;
    };
    const QString unknown = t("fournisseur_inconnu");
    // Every case has a genuine token, so the provider name and the setting alone decide. An empty
    // setting matches nobody and does not fall back to the default names. A missing provider shows
    // the "unknown" text and cannot be qualified.
    const Case cases[] = {
        {"empty setting", "", std::string("Any TSA"), false, "Any TSA"},
        {"empty setting, default name", "", std::string("Lleida TSA"), false, "Lleida TSA"},
        {"default setting", kDefaultQualifiedTsaNames, std::string("Lleida.net TSA"), true, "Lleida.net TSA"},
        {"default setting, other", kDefaultQualifiedTsaNames, std::string("Qualified TSA Europe"), false,
         "Qualified TSA Europe"},
        {"no provider in the token", "Qualified TSA", std::nullopt, false, unknown},
        {"other letter case", "Qualified TSA", std::string("qualified tsa"), false, "qualified tsa"},
        {"named", "Qualified TSA", std::string("Qualified TSA Europe"), true, "Qualified TSA Europe"},
        {"one of a list", "Other, Qualified TSA", std::string("Qualified TSA Europe"), true, "Qualified TSA Europe"},
    };
    // One token serves all the cases, as the hash stays the same and just the provider name is
    // changed in a copy.
    NotarisationModel stamped = anchoredRecord();
    stampWithRealToken(stamped);
    for (const auto& c : cases) {
        // The setting is a provider override, so a new container is needed for each case.
        detailContainer("http://127.0.0.1:1", c.setting);
        NotarisationModel record = stamped;
        record.tsaProvider = c.provider;
        open(record);
        EXPECT_EQ(labelText("timestampChip"), c.qualified ? t("horodatage_qualifie_eidas") : t("horodatage_rfc_3161"))
            << c.label;
        EXPECT_EQ(labelText("timestampProvider"), c.providerLine) << c.label;
        EXPECT_EQ(labelText("timestampDescription"), c.qualified ? t("horodatage_qualifie_rfc_3161_articles")
                                                                 : t("horodatage_rfc_3161_standard_non"))
            << c.label;
        // The screen and the certificate come from separate code. Comparing both with the same
        // expectation keeps them from contradicting each other about the same proof.
        EXPECT_EQ(certificateSaysQualified(record, c.setting), c.qualified) << c.label;
        // The old detail must be gone before the next round sets up another container.
        window_.reset();
    }
}

TEST_F(DetailScreen, ATokenThatDoesNotStampThisProofShowsTheMismatch) {
    // This token is real but was made over the hash of 64 times "b", while the record shown has 64
    // times "a".
    NotarisationModel other = anchoredRecord('b');
    stampWithRealToken(other);
    // A genuine token of another file, and base64 that is no token.
    for (const std::string& token : {*other.tsSignatureB64, std::string("AQID")}) {
        detailContainer("http://127.0.0.1:1", kDefaultQualifiedTsaNames);
        NotarisationModel record = anchoredRecord();
        // The provider name would qualify under the default setting, so the plain chip can only
        // result from the failed token check.
        record.tsaProvider = "Lleida.net TSA";
        record.tsSignatureB64 = token;
        open(record);
        EXPECT_EQ(labelText("timestampMismatch"), translate("ui.proof_timestamp_check.jeton_ne_correspond_pas"));
        EXPECT_EQ(labelText("timestampChip"), t("horodatage_rfc_3161"));
        // The record still has a timestampedAt value. It must not be shown, because without a
        // matching token there is no proof of that time.
        EXPECT_EQ(child<QLabel>("timestampDate"), nullptr) << "the backend's date is vouched for by nothing";
        EXPECT_FALSE(certificateSaysQualified(record, kDefaultQualifiedTsaNames));
        window_.reset();
    }
}

TEST_F(DetailScreen, AnAnchoredProofAwaitingItsTimestampShowsTheNotice) {
    detailContainer();
    NotarisationModel record = anchoredRecord();
    // The token and the provider stay in the record. The status alone must bring up the notice and
    // hold back the badge.
    record.timestampStatus = "pending";
    open(record);
    EXPECT_NE(child<QWidget>("catchUpNotice"), nullptr);
    EXPECT_EQ(child<QWidget>("timestampBadge"), nullptr);
}

TEST_F(DetailScreen, AddendumTransactionIsLinkedOnlyWhenItHasAnId) {
    detailContainer();
    NotarisationModel record = anchoredRecord();
    // 43 characters is the length of an Arweave transaction id in base64url.
    record.timestampAddendumTxid = std::string(43, 'A');
    open(record);
    EXPECT_EQ(labelText("catchUpDone"), translate("timestamp_catch_up.done"));
    EXPECT_EQ(fieldValue("addendumField"), QString(43, QLatin1Char('A')));
    EXPECT_NE(child<QWidget>("addendumField")->findChild<QPushButton*>(QStringLiteral("linkButton")), nullptr);
    window_.reset();

    // The optional is set but holds an empty text. Testing only for a value would create a link
    // with no id at its end.
    record.timestampAddendumTxid = std::string();
    open(record);
    EXPECT_EQ(fieldValue("addendumField"), t("non_applicable"));
    EXPECT_EQ(child<QWidget>("addendumField")->findChild<QPushButton*>(QStringLiteral("linkButton")), nullptr);
}

TEST_F(DetailScreen, PickerTreeCollapsesAndMarksTheChoice) {
    detailContainer();
    // The picker is opened directly on a bare window, so this test works without a detail around
    // it.
    window_ = std::make_unique<QWidget>();
    window_->resize(390, 844);
    window_->show();
    // Two levels are needed: the outer one tells whether the callback ran at all, the inner one is
    // empty when the root was chosen.
    std::optional<std::optional<std::string>> chosen;
    auto* picker = LocalDirectoryPickerSheet::open(window_.get(), folders(), std::string("f2"),
                                                   [&](std::optional<std::string> id) { chosen = id; });
    QCoreApplication::processEvents();
    ASSERT_NE(pickerRow("f2"), nullptr);
    EXPECT_TRUE(pickerRow("f2")->property("chosen").toBool());
    EXPECT_FALSE(pickerRow("root")->property("chosen").toBool());
    // Collapsing Sinistres hides the rows below it.
    auto* chevron = pickerRow("f1")->findChild<QPushButton*>(QStringLiteral("pickerChevron"));
    ASSERT_NE(chevron, nullptr);
    EXPECT_TRUE(chevron->property("expanded").toBool());
    click(chevron);
    // Cuisine is the current choice and still disappears with its parent: the choice does not keep
    // a row visible.
    EXPECT_EQ(pickerRow("f2"), nullptr);
    // The chevron is looked up again and the earlier pointer is not reused, since the rows may
    // have been rebuilt by the click.
    EXPECT_FALSE(pickerRow("f1")->findChild<QPushButton*>(QStringLiteral("pickerChevron"))->property("expanded").toBool());
    // A tap chooses it, a double tap expands it again.
    click(pickerRow("f1"));
    QTest::mouseDClick(pickerRow("f1"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_NE(pickerRow("f2"), nullptr);
    // A search with no match that is not part of "racine".
    picker->setSearchQuery(QStringLiteral("zzz"));
    EXPECT_TRUE(child<QWidget>("pickerEmpty")->isVisibleTo(window_.get()));
    // The search has to be cleared first. The choice of f1 was made before it and must survive it,
    // as the callback shows below.
    picker->setSearchQuery(QString());
    click(picker->findChild<QPushButton*>(QStringLiteral("pickerPlace")));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, std::optional<std::string>("f1"));

    // Opening on a folder missing from the list: nothing chosen, a bare path.
    auto* lost = LocalDirectoryPickerSheet::open(window_.get(), folders(), std::string("gone"), {});
    QCoreApplication::processEvents();
    // An unknown folder leaves just the root prefix of the path, the same text that
    // pickerFolderPath() gives.
    EXPECT_EQ(lost->findChild<ElidedLabel*>(QStringLiteral("pickerPath"))->text(), "Racine > ");
    // Looks inside this picker and not in the whole window, where rows of the first picker might
    // still be found.
    for (auto* row : lost->findChildren<QWidget*>(QStringLiteral("pickerRow"))) {
        EXPECT_FALSE(row->property("chosen").toBool());
    }
}

TEST_F(DetailScreen, DraftShowsCountdownCostAndBalance) {
    // Set before the detail opens, so that the first balance fetched is one credit, below the cost
    // of two.
    billing_->body = R"({"profile":{"credits":1}})";
    detailContainer();
    NotarisationModel draft = anchoredRecord();
    // A draft is a record without a transaction id and with a pending status. The other fields
    // stay, so the fixture's token must not make it look anchored.
    draft.txid.reset();
    draft.status = NotarisationStatus::pending;
    draft.timestampStatus.reset();
    // The lifetime is 172800000 ms. Subtracting the 11159000 ms that are to remain (3 h 5 min 59
    // s) gives an age of 161641000 ms, and the countdown drops the 59 seconds.
    draft.timestamp = kNow - (172800000LL - (3 * 3600000LL + 5 * 60000 + 59000));
    draft.fileSize = 52428801; // two credits
    open(draft);
    EXPECT_EQ(labelText("draftCountdown"), t("temps_restant_avant_destruction_h", {{"hours", "3"}, {"minutes", "5"}}));
    EXPECT_EQ(fieldValue("transactionField"), t("non_applicable"));
    EXPECT_EQ(child<QWidget>("transactionField")->findChild<QPushButton*>(QStringLiteral("linkButton")), nullptr);
    EXPECT_EQ(child<QWidget>("catchUpNotice"), nullptr) << "a draft never waits for a time-stamp";
    EXPECT_EQ(labelText("costValue"), "2.00 TWK");
    auto* finalise = child<QPushButton>("finaliseButton");
    // The balance arrives asynchronously, so the text is polled. The state of the button is
    // checked afterwards, as it means nothing before the figures are in.
    ASSERT_TRUE(waitUntil([&] { return labelText("balanceText") == t("solde_insuffisant_dispo_twk", {{"userCredits", "1.00"}}); }));
    EXPECT_FALSE(finalise->isEnabled());
    EXPECT_TRUE(child<QPushButton>("rechargeButton")->isVisibleTo(window_.get()));

    // A balance equal to the cost enables the button, without the top-up.
    billing_->body = R"({"profile":{"credits":2}})";
    container_->read(billingControllerProvider)->refresh();
    ASSERT_TRUE(waitUntil([&] { return finalise->isEnabled(); }));
    EXPECT_EQ(labelText("balanceText"), t("votre_solde_twk", {{"userCredits", "2.00"}}));
    EXPECT_FALSE(child<QPushButton>("rechargeButton")->isVisibleTo(window_.get()));

    // The copy icon of an empty transaction copies an empty text.
    click(child<QWidget>("transactionField")->findChild<QPushButton*>(QStringLiteral("copyButton")));
    // A list with one empty text differs from an empty list: the button did copy something, namely
    // nothing.
    EXPECT_EQ(copied_, QStringList{QString()});
}

// Adds a real draft to the fixture. It is produced by the repository and not filled in by hand, so
// the stored record and its encrypted file exist when the finalisation looks for them.
class DetailFinalise : public DetailScreen {
protected:
    // Call it after detailContainer(), because it reads the repository from the container. It
    // waits for the result, so the draft is in the store on return.
    NotarisationModel makeDraft() {
        // The phrase is put into storage as well as into the request, since the later finalisation
        // starts from the button and gets no request from the test.
        storePhrase();
        NotariseRequest request;
        request.title = "Brouillon";
        request.fileName = "note.txt";
        request.files = {makeFile("note.txt", 64, 'n')};
        request.filePassword = "secret-archive";
        request.saveAsDraft = true;
        request.recoveryPhrase = test::kPhrase;
        return test::await(container_->read(notarisationRepositoryProvider)->notarise(request));
    }
};

TEST_F(DetailFinalise, ASuccessClosesTheDetailAndShowsTheTransaction) {
    detailContainer(standin_->baseUrl());
    const NotarisationModel draft = makeDraft();
    // Guards the premise: with a transaction id the screen would show an anchored proof and have
    // no finalise button.
    ASSERT_FALSE(draft.txid);
    open(draft);
    auto* finalise = child<QPushButton>("finaliseButton");
    ASSERT_TRUE(waitUntil([&] { return finalise->isEnabled(); })) << "no billing figures: 10 credits";
    click(finalise);
    // Checked right after the click, without waiting: the button must be locked at once, so that a
    // second click cannot start another anchoring.
    EXPECT_FALSE(finalise->isEnabled());
    EXPECT_EQ(finalise->text(), t("ancrage_en_cours"));

    ASSERT_TRUE(waitUntil([&] { return closed_ == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(changed_, 1);
    ModalCard* dialog = ModalCard::current(window_.get(), "resumptionSuccessDialog");
    // The dialog is attached to the window and not to the detail, so it can outlive a detail that
    // has asked to be closed.
    ASSERT_NE(dialog, nullptr);
    const auto stored = storedRecords();
    // The draft's record is updated in place. Two records here would mean that the finalisation
    // added a new one beside the draft.
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].txid);
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("successTxid"))->text().contains(QString::fromStdString(*stored[0].txid)));
    click(dialog->findChild<QPushButton*>(QStringLiteral("successOk")));
    EXPECT_TRUE(waitUntil([&] { return ModalCard::current(window_.get(), "resumptionSuccessDialog") == nullptr; }));
}

TEST_F(DetailFinalise, AFailureKeepsTheDetailOpenAndTheDraftADraft) {
    detailContainer(standin_->baseUrl());
    const NotarisationModel draft = makeDraft();
    // Scripted before the click, so that the finalisation's anchoring request gets the error. The
    // draft itself was made with the normal answers.
    standin_->script({{"path", "/anchor"}, {"status", 500}, {"body", "{}"}});
    open(draft);
    auto* finalise = child<QPushButton>("finaliseButton");
    ASSERT_TRUE(waitUntil([&] { return finalise->isEnabled(); }));
    click(finalise);
    // The message is built with an empty error text, which leaves the fixed beginning. The detail
    // of the error may vary without breaking the test.
    ASSERT_TRUE(waitUntil([&] { return snackText().startsWith(t("erreur_d_ancrage", {{"e", ""}})); },
                          std::chrono::seconds(60)));
    EXPECT_TRUE(finalise->isEnabled()) << "the button is available again";
    EXPECT_EQ(finalise->text(), t("finaliser_l_ancrage_blockchain"));
    EXPECT_EQ(closed_, 0);
    EXPECT_EQ(changed_, 0);
    EXPECT_EQ(ModalCard::current(window_.get(), "resumptionSuccessDialog"), nullptr);
    // Compares whole records: a failed attempt must not leave a half-changed draft, for example
    // one with a new status and no transaction id.
    EXPECT_EQ(storedRecords(), std::vector<NotarisationModel>{draft});
}

TEST_F(DetailScreen, SaveTrimsTheTextsAndTheRootClearsTheFolder) {
    detailContainer();
    const NotarisationModel record = anchoredRecord();
    // The save works on the stored record, so the record must be in the store and not just on the
    // screen.
    test::await(store_->saveLocalNotarisation(record));
    open(record);
    detail_->selectTab(NotarisationBundleDetail::ManagementTab);
    EXPECT_EQ(labelText("folderName"), "Cuisine");
    EXPECT_EQ(child<ElidedLabel>("folderPath")->text(), "Sinistres > Cuisine");

    auto* title = child<QLineEdit>("titleField");
    title->setFocus();
    // The typed text replaces the old one because everything is selected; otherwise it would be
    // added to "Constat".
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("   Nouveau titre  "));
    auto* description = child<QPlainTextEdit>("descriptionField");
    description->setFocus();
    description->selectAll();
    // Only blanks, which must be trimmed to an empty description and not be taken as "no change".
    QTest::keyClicks(description, QStringLiteral("    "));

    // The picker opens on the record's folder with its ancestors expanded.
    click(child<QPushButton>("folderRow"));
    auto* picker = window_->findChild<LocalDirectoryPickerSheet*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selectedId(), std::optional<std::string>("f2"));
    EXPECT_EQ(picker->expandedIds(), (std::set<std::string>{"root", "f1", "f2"}));
    EXPECT_EQ(picker->findChild<ElidedLabel*>(QStringLiteral("pickerPath"))->text(), "Racine > Sinistres > Cuisine");
    // Searching "rac" finds the root row.
    auto* search = picker->findChild<QLineEdit*>(QStringLiteral("pickerSearch"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("rac"));
    // None of the three folder names contains "rac", so the root is the single row left. The size
    // is asserted before the row is indexed.
    ASSERT_EQ(picker->rows().size(), 1u);
    // The root row has no id, which is how a choice of the root is carried through to the record.
    EXPECT_FALSE(picker->rows()[0].id);
    click(pickerRow("root"));
    EXPECT_EQ(picker->selectedId(), std::nullopt);
    click(picker->findChild<QPushButton*>(QStringLiteral("pickerPlace")));
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(window_.get(), "directoryPickerSheet") == nullptr; }));
    EXPECT_EQ(detail_->state().selectedDirectoryId, std::nullopt);
    EXPECT_EQ(labelText("folderName"), t("dossier_racine"));
    // Placing the folder changes the state of the detail alone; the store keeps f2 until the save
    // button is pressed.
    EXPECT_EQ(storedRecords()[0].directoryId, std::optional<std::string>("f2")) << "nothing stored before the save";

    click(child<QPushButton>("saveButton"));
    ASSERT_TRUE(waitUntil([&] { return closed_ == 1; }));
    EXPECT_EQ(changed_, 1);
    EXPECT_EQ(snackText(), t("changements_enregistres_avec_succes"));
    const auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, "Nouveau titre");
    EXPECT_EQ(stored[0].description, "");
    // An empty choice has to clear the stored folder. If it were read as "field not given", the
    // old f2 would remain.
    EXPECT_EQ(stored[0].directoryId, std::nullopt);
    // The fields that the tab does not edit must come through the save unchanged.
    EXPECT_EQ(stored[0].txid, record.txid);
}

TEST_F(DetailScreen, TheShareBlockOffersTheUsersWorkspacesAndAFailedShareKeepsTheChoice) {
    WorkspaceModel named;
    named.id = "w1";
    named.decryptedName = "Équipe juridique";
    WorkspaceModel sealed;
    // Gets no decrypted name, so the picker must show the translated placeholder instead of an
    // empty line.
    sealed.id = "w2";
    // Filled before the container is set up, as the notifier is built from this state.
    shownWorkspaces_.workspaces = {named, sealed};
    detailContainer();
    const NotarisationModel record = anchoredRecord();
    test::await(store_->saveLocalNotarisation(record));
    open(record);
    detail_->selectTab(NotarisationBundleDetail::ManagementTab);
    auto* picker = child<QComboBox>("workspacePicker");
    EXPECT_TRUE(picker->isVisible());
    EXPECT_FALSE(child<QWidget>("workspaceBlock")->isVisible());
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), "Équipe juridique");
    EXPECT_EQ(picker->itemText(1), translate("ui.workspace_model.workspace_chiffre"));
    EXPECT_EQ(picker->currentIndex(), -1) << "nothing chosen at first";

    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Down);
    // The expected id is read back from the picker, so the test checks that widget and state agree
    // without fixing which of the two items the key selects.
    EXPECT_EQ(detail_->state().selectedWorkspaceId, std::optional<std::string>(picker->currentData().toString().toStdString()));
    ASSERT_TRUE(detail_->state().selectedWorkspaceId);

    // this session has nobody signed in to the workspaces: the share fails, the record is saved
    auto* title = child<QLineEdit>("titleField");
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Partagee"));
    click(child<QPushButton>("saveButton"));
    // Success closes the detail, but here it must stay open, so the end of the saving state is
    // what can be waited for.
    ASSERT_TRUE(waitUntil([&] { return !detail_->state().isSaving; }));
    EXPECT_EQ(closed_, 0);
    EXPECT_EQ(snackText(), t("erreur", {{QStringLiteral("e"), QStringLiteral("Exception: ") + t("erreur_lors_du_partage_e2ee")}}));
    // The record is saved although the share failed: the new title must not be lost with it.
    EXPECT_EQ(storedRecords()[0].title, "Partagee");
    EXPECT_TRUE(detail_->state().selectedWorkspaceId) << "the choice stays for a second save";
}

TEST_F(DetailScreen, SaveKeepsWhatChangedInTheStoreMeanwhile) {
    detailContainer();
    // The detail keeps this copy with the pending status, which goes stale as soon as the store is
    // changed below.
    NotarisationModel record = anchoredRecord();
    record.timestampStatus = "pending";
    test::await(store_->saveLocalNotarisation(record));
    open(record);
    // The time-stamp catch-up lands while the detail is open.
    NotarisationModel::Changes stamped;
    // Only this field is set in the changes, so copyWith() takes the others from the record.
    stamped.timestampStatus = "ok";
    test::await(store_->saveLocalNotarisation(record.copyWith(stamped)));
    detail_->selectTab(NotarisationBundleDetail::ManagementTab);
    click(child<QPushButton>("saveButton"));
    ASSERT_TRUE(waitUntil([&] { return closed_ == 1; }));
    // Saving the detail's own stale copy would bring back "pending". The edited fields must be
    // applied to what the store holds at that moment.
    EXPECT_EQ(storedRecords()[0].timestampStatus, "ok");
}

TEST_F(DetailScreen, ClosingThePickerWithoutAnswerKeepsTheChoice) {
    detailContainer();
    open(anchoredRecord());
    detail_->selectTab(NotarisationBundleDetail::ManagementTab);
    click(child<QPushButton>("folderRow"));
    auto* picker = window_->findChild<LocalDirectoryPickerSheet*>();
    ASSERT_NE(picker, nullptr);
    click(pickerRow("f3"));
    // The choice lives in the picker until it is confirmed with the place button; the close button
    // must discard it.
    EXPECT_EQ(picker->selectedId(), std::optional<std::string>("f3"));
    click(picker->findChild<QPushButton*>(QStringLiteral("pickerClose")));
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(window_.get(), "directoryPickerSheet") == nullptr; }));
    EXPECT_EQ(detail_->state().selectedDirectoryId, std::optional<std::string>("f2"));
}

TEST_F(DetailScreen, DeletionRemovesTheProofItsPasswordAndCachedFiles) {
    detailContainer();
    const NotarisationModel record = anchoredRecord();
    // A second proof that must survive with its record and its vault file, which shows that the
    // deletion goes by the hash.
    const NotarisationModel other = anchoredRecord('b');
    test::await(store_->saveLocalNotarisation(record));
    test::await(store_->saveLocalNotarisation(other));
    // The key is made from both the hash and the user, so the test asks for the same one that the
    // deletion has to remove.
    const std::string passwordKey = LocalNotarisationStore::passwordKey(record.fileHash, std::string(test::kUid));
    test::await(storage_->saveSecureData(passwordKey, "secret"));
    const auto vault = docs_ / ("vault_" + record.fileHash + ".bin");
    // The PDF is in English although the detail need not be: the cached files go in every
    // language.
    const auto pdf = docs_ / ("pdf_cache_v4_en_" + record.fileHash + ".pdf");
    const auto otherVault = docs_ / ("vault_" + other.fileHash + ".bin");
    for (const auto& file : {vault, pdf, otherVault}) test::writeFile(file, {1, 2, 3});

    open(record);
    detail_->selectTab(NotarisationBundleDetail::ManagementTab);
    // Cancelling deletes nothing.
    click(child<QPushButton>("deleteButton"));
    ASSERT_NE(ModalCard::current(window_.get(), "deleteProofDialog"), nullptr);
    click(ModalCard::current(window_.get(), "deleteProofDialog")->findChild<QPushButton*>(QStringLiteral("deleteCancel")));
    // The cancelled dialog must be gone first. Otherwise current() could return it again in place
    // of the second one.
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(window_.get(), "deleteProofDialog") == nullptr; }));
    EXPECT_EQ(storedRecords().size(), 2u);

    click(child<QPushButton>("deleteButton"));
    ModalCard* confirmDialog = ModalCard::current(window_.get(), "deleteProofDialog");
    ASSERT_NE(confirmDialog, nullptr);
    auto* confirm = confirmDialog->findChild<QPushButton*>(QStringLiteral("deleteConfirm"));
    ASSERT_NE(confirm, nullptr);
    click(confirm);
    // If the deletion failed, the text of the snack bar explains why in the test output.
    ASSERT_TRUE(waitUntil([&] { return closed_ == 1; })) << snackText().toStdString();
    EXPECT_EQ(changed_, 1);
    EXPECT_EQ(snackText(), t("preuve_supprimee_du_coffre_fort"));
    EXPECT_EQ(storedRecords(), std::vector<NotarisationModel>{other});
    // The password must go with the proof, or a secret without any record would stay in the
    // storage.
    EXPECT_EQ(storage_->readSecureData(passwordKey), std::nullopt);
    EXPECT_TRUE(deleted_->isDeleted(test::kUid, record.fileHash)) << "the synchronisation will not restore it";
    // Polled, because the files may be removed a little after the detail has asked to be closed.
    ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(vault) && !std::filesystem::exists(pdf); }));
    EXPECT_TRUE(std::filesystem::exists(otherVault));
}

TEST_F(DetailScreen, TimestampTokenIsSavedWhereTheUserChooses) {
    detailContainer();
    open(anchoredRecord());
    const auto target = dir_ / "chosen.tsr";
    // Set before the click, because the dialog answers at once within it.
    saveDialog_.answer = QString::fromStdString(target.string());
    click(child<QPushButton>("exportTokenButton"));
    // The name is proposed from the first eight characters of the hash, here eight times "a".
    EXPECT_EQ(saveDialog_.suggested, "tarnwick_aaaaaaaa.tsr");
    // The file is written in the background of the click, so its appearance is waited for before
    // its bytes are compared with those of "AQID".
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(target); }));
    EXPECT_EQ(test::readFile(target), (std::vector<std::uint8_t>{1, 2, 3}));
    // The documents folder is searched because the temporary copy has the prefix ".tarnwick-"
    // there; the chosen file itself lies elsewhere.
    for (const auto& entry : std::filesystem::directory_iterator(docs_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tarnwick-")) << "the temporary file is gone";
    }

    // A token that is no base64 gives the export error.
    NotarisationModel broken = anchoredRecord();
    // The percent sign is not in the base64 alphabet, so decoding has to fail.
    broken.tsSignatureB64 = "%%%";
    window_.reset();
    open(broken);
    click(child<QPushButton>("exportTokenButton"));
    EXPECT_TRUE(snackText().startsWith(t("erreur_export_tsr", {{"e", ""}})));
}

TEST_F(DetailScreen, TheHubsDefaultFactoryBuildsTheDetail) {
    detailContainer();
    int closed = 0;
    // Builds the detail without a parent, so the unique_ptr owns it and frees it before the
    // container is torn down.
    std::unique_ptr<QWidget> built(HubScreenFactories::defaults().detail(*container_, anchoredRecord(), folders(), [] {},
                                                                         [&] { ++closed; }));
    // The factory returns a plain QWidget. The cast gives null for any other class and so checks
    // which screen the hub would open.
    auto* detail = qobject_cast<NotarisationBundleDetail*>(built.get());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->record().fileHash, anchoredRecord().fileHash);
    EXPECT_EQ(detail->findChild<QTabBar*>()->count(), 3);
}

} // namespace
} // namespace tw
