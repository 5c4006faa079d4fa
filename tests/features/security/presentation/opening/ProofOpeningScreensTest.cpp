/*
 * Plays a user opening finished proofs: decrypting in the tab, making the PDF certificate, and
 * saving the package and the capture container. Each test notarises its own proof, builds a
 * container from the opening's overrides plus a scripted selector and launcher, and drives a
 * ProofOpening by clicking the widgets it puts in window_. The tab and the certificate run share
 * the decryption held by that ProofOpening, so a password given to one serves the other, and the
 * tests check both directions. Long work runs behind the event loop, so results are awaited, while
 * busy flags are checked right after the click.
 */
#include "ProofOpeningFixture.h"

#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/pcap/PcapExportService.h"
#include "features/pcap/PcapProviders.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/archive/ZipArchive.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "features/security/presentation/opening/ProofOpening.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h"
#include "features/security/presentation/proof/ProofCertificateRun.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"
#include "features/sovereignty/SovereignIdentityService.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace tw {
namespace {

using namespace test;

// Answers the folder and save dialogs as a user would, and keeps what was asked.
class ScriptedSelector final : public platform::FileSelectorFacility {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget*, const QString& title) override {
        // Recorded before the answer is given, so a cancelled dialog leaves its title too.
        titles << title;
        return folder;
    }
    std::optional<QString> chooseSaveFile(QWidget*, const QString& title, const QString& suggested,
                                          const QStringList& filters) override {
        titles << title;
        suggestions << suggested;
        // The parameter hides the member of the same name, hence `this->`. Each call adds one
        // joined string, so the three lists stay in step for save dialogs, while `titles` also
        // takes in the folder dialogs.
        this->filters << filters.join(QLatin1Char(';'));
        // An unset folder plays the user cancelling. Otherwise the proposed name is accepted as it
        // stands, so the file written bears the name under test.
        if (!saveFolder) return std::nullopt;
        return *saveFolder + QLatin1Char('/') + suggested;
    }
    std::optional<QString> folder;
    std::optional<QString> saveFolder;
    QStringList titles, suggestions, filters;
};

// The system viewer: keeps the addresses it was asked to open.
class RecordingLauncher final : public platform::UrlLauncherFacility {
public:
    bool isAvailable() const override { return true; }
    bool openUrl(const QUrl& url) override {
        // The address is kept even when `accept` is false, so a refused opening still counts in
        // `opened`.
        opened << url;
        return accept;
    }
    QList<QUrl> opened;
    bool accept = true;
};

const Bytes kReport = toBytes("constat d'huissier, page 1");
// Has the PDF header but no document behind it, so the preview sheet must open on the name alone.
const Bytes kScan = toBytes("%PDF-1.4\n% not a real document, previewed all the same\n");

class ProofOpeningScreensTest : public ProofOpeningFixture {
protected:
    void SetUp() override {
        OpenProofFixture::SetUp();
        window_.resize(390, 844);
        window_.show();
        // The overrides hand this folder out as the temporary directory, and the tests check "out"
        // for emptiness or write into it, so both must exist beforehand.
        std::filesystem::create_directories(dir_ / "tmp");
        std::filesystem::create_directories(dir_ / "out");
        selector_.saveFolder = QString::fromStdString((dir_ / "out").string());
    }

    std::unique_ptr<ProviderContainer> container(std::shared_ptr<PcapExportService> pcap = nullptr) {
        std::vector<ProviderOverride> o = openingOverrides(launcher_);
        // The selector and launcher are passed by address. They belong to the fixture and outlive
        // the container, which is local to each test.
        o.push_back(overrideWithValue(fileSelectorFacilityProvider, static_cast<platform::FileSelectorFacility*>(&selector_)));
        // Without a service the provider keeps its own default; the test that exports a capture
        // passes one.
        if (pcap) o.push_back(overrideWithValue(pcapExportServiceProvider, pcap));
        return std::make_unique<ProviderContainer>(std::move(o));
    }

    template <typename T>
    T* find(const char* name) {
        return window_.findChild<T*>(QString::fromLatin1(name));
    }
    // A widget of the dialog on screen (closed ones linger until deleted).
    template <typename T>
    T* inDialog(const char* dialog, const char* name) {
        // Null when no dialog of that name is up. click() and typeInto() check for null, so a
        // missing dialog fails there with a message.
        ModalCard* card = ModalCard::current(&window_, dialog);
        return card ? card->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QString snackText() {
        QWidget* bar = currentSnackBar();
        return bar ? bar->findChild<QLabel*>()->text() : QString();
    }
    bool snackShows(const QString& text) {
        // The whole text must match, and the wait is long because decryption and packaging come
        // before the message.
        return waitUntil([&] { return snackText() == text; }, std::chrono::seconds(60));
    }
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        // A dialog just opened is laid out at the next turn of the loop.
        ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->height() > 0; }));
        // A click on a disabled button would be dropped silently. A failed check here leaves this
        // helper only; the calling test carries on and fails at its next expectation.
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void typeInto(QLineEdit* field, const QString& text) {
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // A refused password stays in the field, so a second try would otherwise be appended to
        // it.
        field->clear();
        QTest::keyClicks(field, text);
    }
    QStringList shownFiles() {
        QStringList names;
        for (auto* label : window_.findChildren<QLabel*>(QStringLiteral("proofDecryptedFile"))) names << label->toolTip();
        return names;
    }

    QWidget window_;
    ScriptedSelector selector_;
    RecordingLauncher launcher_;
};

const QString kBundle = QStringLiteral("ui.notarisation_bundle_detail.");

TEST_F(ProofOpeningScreensTest, DecryptionTabRefusesAWrongPasswordThenShowsAndExtractsTheFiles) {
    // The second file lies in a subfolder and has its extension in capitals. It is expected as
    // plain "Scan.PDF", without its folder, and must still be recognised as a PDF.
    const NotarisationModel proof =
        notarise(AnchoringType::proofOnly, {{"report.txt", kReport}, {"scans/Scan.PDF", kScan}});
    auto providers = container();
    // The opening keeps using the container, so the container is declared first and destroyed
    // last.
    ProofOpening opening(*providers, proof);
    QWidget* tab = opening.createDecryptionTab(&window_);
    tab->resize(390, 420);
    tab->show();
    auto* password = find<QLineEdit>("proofPasswordField");
    auto* decrypt = find<QPushButton>("proofDecryptButton");
    auto* opened = tab->findChild<QWidget*>(QStringLiteral("proofDecryptedView"));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // Nothing typed: nothing happens, nothing is said.
    click(decrypt);
    // Checked with no wait: an empty field must be turned down within the click, before any work
    // starts.
    EXPECT_FALSE(opening.decryption().isDecrypting());
    EXPECT_EQ(currentSnackBar(), nullptr);

    // The password trimmed is not the password: it is used as typed.
    typeInto(password, QString::fromUtf8(kPassword).trimmed());
    click(decrypt);
    // The button is disabled during the click itself, before the event loop turns, so a second
    // click cannot start a second decryption.
    EXPECT_FALSE(decrypt->isEnabled()) << "busy while it runs";
    ASSERT_TRUE(waitUntil([&] { return currentSnackBar() != nullptr; }, std::chrono::seconds(60)));
    // Filling the `e` placeholder with nothing leaves the fixed part of the message. Comparing by
    // prefix then works whatever error detail follows it.
    EXPECT_TRUE(snackText().startsWith(translate(kBundle + QStringLiteral("mot_de_passe_ou_cle"), {{QStringLiteral("e"), QString()}})))
        << snackText().toStdString();
    // A failed try leaves no key behind, so the certificate could not pick up a wrong one later.
    EXPECT_FALSE(opening.decryption().derivedKey());
    EXPECT_FALSE(opened->isVisible());
    EXPECT_TRUE(decrypt->isEnabled());
    EXPECT_EQ(password->text(), QString::fromUtf8(kPassword).trimmed()) << "the field keeps its text";

    typeInto(password, QString::fromUtf8(kPassword));
    click(decrypt);
    ASSERT_TRUE(waitUntil([&] { return opening.decryption().isDecrypted(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(opened->isVisible());
    EXPECT_FALSE(password->isVisible());
    const QStringList files = shownFiles();
    EXPECT_TRUE(files.contains(QStringLiteral("report.txt"))) << files.join(',').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("Scan.PDF")));
    EXPECT_TRUE(files.contains(QStringLiteral("metadata.json")));
    // Both sides depend on the proof: the time-stamp file is listed exactly when the signature is
    // present and not empty, so the check holds for stamped and unstamped proofs alike.
    EXPECT_EQ(files.contains(QStringLiteral("jeton_horodatage_eidas.tsr")),
              proof.tsSignatureB64 && !proof.tsSignatureB64->empty());
    // A preview for the PDF (any case) and for nothing else.
    const auto previews = window_.findChildren<QToolButton*>(QStringLiteral("proofPreviewButton"));
    QStringList previewed;
    for (auto* b : previews) previewed << b->property("entryName").toString();
    for (const QString& name : files) {
        // Works in both directions: a PDF without a preview button fails, and so does a button on
        // another kind of file. Lowering the case makes "Scan.PDF" count as a PDF.
        EXPECT_EQ(previewed.contains(name), name.toLower().endsWith(QLatin1String(".pdf"))) << name.toStdString();
    }
    for (auto* b : previews) {
        if (b->property("entryName").toString() != QLatin1String("Scan.PDF")) continue;
        click(b);
        ASSERT_TRUE(waitUntil([&] { return ModalCard::current(&window_, "proofPdfPreviewSheet") != nullptr; }));
        click(inDialog<QToolButton>("proofPdfPreviewSheet", "proofPdfPreviewClose"));
        ASSERT_TRUE(waitUntil([&] { return ModalCard::current(&window_, "proofPdfPreviewSheet") == nullptr; }));
    }

    // A cancelled folder dialog writes nothing and says nothing.
    auto* extract = find<QPushButton>("proofExtractButton");
    selector_.folder.reset();
    // A message from earlier may still be on screen, so the text is compared with what was there
    // before instead of with nothing.
    const QString before = snackText();
    click(extract);
    // Gives a wrongly started extraction time to write or say something before the checks.
    QTest::qWait(50);
    EXPECT_EQ(snackText(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "out"));

    // Into a folder given with a trailing slash: every file, byte for byte.
    selector_.folder = QString::fromStdString((dir_ / "out").string()) + QLatin1Char('/');
    click(extract);
    // Counted from the opened archive, since metadata.json and possibly the time-stamp file are
    // written along with the two documents.
    const int expected = static_cast<int>(opening.decryption().opened()->uniqueNames().size());
    ASSERT_TRUE(snackShows(translate(kBundle + QStringLiteral("extraction_reussie_fichier_s_enregistre"),
                                     {{QStringLiteral("savedCount"), QString::number(expected)}})));
    EXPECT_EQ(selector_.titles.last(), translate(kBundle + QStringLiteral("choisir_le_dossier_d_extraction")));
    EXPECT_EQ(readFile(dir_ / "out" / "report.txt"), kReport);
    EXPECT_EQ(readFile(dir_ / "out" / "Scan.PDF"), kScan);

    // The certificate reuses the tab's key: no password, nothing derived again.
    opening.generateProofPdf(&window_);
    EXPECT_EQ(ModalCard::current(&window_, "proofPdfPasswordDialog"), nullptr);
    ASSERT_NE(ModalCard::current(&window_, "proofPdfProgressDialog"), nullptr);
    bool reused = false;
    // The console is read on each turn of the wait because it goes away with the progress dialog
    // when the run ends. `reused` therefore remembers the line once it has been seen, and the
    // launcher being called marks the end.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (auto* console = inDialog<QListWidget>("proofPdfProgressDialog", "proofPdfConsole")) {
                for (int i = 0; i < console->count(); ++i) {
                    reused = reused || console->item(i)->text() ==
                                           translate(kBundle + QStringLiteral("argon2id_recuperation_de_la_cle"));
                }
            }
            return !launcher_.opened.isEmpty();
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(reused);
    EXPECT_TRUE(opening.isPdfCached());
}

// Goes through the certificate's outcomes on one proof: cancelled, wrong password, right password,
// cached, and no viewer. The order counts, since the cache must still be empty for the first three
// and the last two rely on the file made by the third.
TEST_F(ProofOpeningScreensTest, CertificateRunAsksThePasswordShowsItsProgressAndSharesTheDecryption) {
    // Unlike the tab, the certificate's dialog trims the password: this
    // proof's, with blanks at its ends, is refused there.
    const char* plain = "mot-de-passe";
    const NotarisationModel proof = notarise(AnchoringType::fullArchive, {{"report.txt", kReport}}, plain);
    auto providers = container();
    ProofOpening opening(*providers, proof);
    opening.checkPdfCache();
    // The cache check may report back later, so the loop runs a little before the negative result
    // is trusted.
    QTest::qWait(50);
    EXPECT_FALSE(opening.isPdfCached());

    // A cancelled password dialog does nothing.
    opening.generateProofPdf(&window_);
    ASSERT_NE(ModalCard::current(&window_, "proofPdfPasswordDialog"), nullptr);
    click(inDialog<QPushButton>("proofPdfPasswordDialog", "proofPdfPasswordCancel"));
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(&window_, "proofPdfPasswordDialog") == nullptr; }));
    EXPECT_EQ(ModalCard::current(&window_, "proofPdfProgressDialog"), nullptr);

    // A wrong password: the run ends on the error dialog, nothing is cached.
    opening.generateProofPdf(&window_);
    // Still wrong once the blanks are trimmed, so the refusal comes from the password and not from
    // the spaces.
    typeInto(inDialog<QLineEdit>("proofPdfPasswordDialog", "proofPdfPasswordField"), QStringLiteral("  mot-de-passe-faux "));
    click(inDialog<QPushButton>("proofPdfPasswordDialog", "proofPdfPasswordConfirm"));
    ASSERT_NE(ModalCard::current(&window_, "proofPdfProgressDialog"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(&window_, "proofPdfErrorDialog") != nullptr; },
                          std::chrono::seconds(60)));
    EXPECT_TRUE(waitUntil([&] { return ModalCard::current(&window_, "proofPdfProgressDialog") == nullptr; }));
    // Looks on disk, where certificates are found by file hash and language; the next line checks
    // the opening's own flag.
    EXPECT_FALSE(ProofCertificateRun::cachedPdf(docs_, proof.fileHash, opening.pdfLanguage()));
    EXPECT_FALSE(opening.isPdfCached());
    // A failed run must not mark the shared decryption as done, or the tab would appear open
    // without a valid key.
    EXPECT_FALSE(opening.decryption().isDecrypted());
    EXPECT_TRUE(launcher_.opened.isEmpty());
    click(inDialog<QPushButton>("proofPdfErrorDialog", "proofPdfErrorCloseButton"));
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(&window_, "proofPdfErrorDialog") == nullptr; }));

    // The right one, blanks around it trimmed: the dialog shows the run
    // from its first line on, then the viewer gets the certificate.
    QSignalSpy changed(&opening, &ProofOpening::stateChanged);
    opening.generateProofPdf(&window_);
    typeInto(inDialog<QLineEdit>("proofPdfPasswordDialog", "proofPdfPasswordField"), QStringLiteral("  ") + QString::fromLatin1(plain) + QStringLiteral(" "));
    click(inDialog<QPushButton>("proofPdfPasswordDialog", "proofPdfPasswordConfirm"));
    QString firstLine;
    QString lastPercent;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (auto* console = inDialog<QListWidget>("proofPdfProgressDialog", "proofPdfConsole");
                console && console->count() > 0) {
                // The first line is taken once and the percentage is overwritten at each turn,
                // both while the dialog is still there to be read.
                if (firstLine.isEmpty()) firstLine = console->item(0)->text();
                lastPercent = inDialog<QLabel>("proofPdfProgressDialog", "proofPdfProgressPercent")->text();
            }
            return !launcher_.opened.isEmpty();
        },
        std::chrono::seconds(120)));
    // The run starts by setting up the key derivation, as no key is at hand yet. In the test
    // above, where the tab had already derived it, the log speaks of recovering the key instead.
    EXPECT_EQ(firstLine, translate(kBundle + QStringLiteral("argon2id_initialisation_des_parametres_d")));
    EXPECT_FALSE(lastPercent.isEmpty());
    // No wait here: the progress dialog must already be gone when the viewer is asked to open the
    // file.
    EXPECT_EQ(ModalCard::current(&window_, "proofPdfProgressDialog"), nullptr);
    const QString shown = launcher_.opened.first().toLocalFile();
    EXPECT_TRUE(shown.endsWith(ProofCertificateRun::pdfFileName(proof)));
    // A PDF starts with "%PDF", so the first byte tells it from other content, and at(0) throws if
    // the file is empty.
    EXPECT_EQ(readFile(shown.toStdString()).at(0), '%');
    EXPECT_TRUE(opening.isPdfCached());
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(ProofCertificateRun::cachedPdf(docs_, proof.fileHash, opening.pdfLanguage()));

    // The decryption tab opened by the run: no password asked there.
    QWidget* tab = opening.createDecryptionTab(&window_);
    tab->show();
    // The tab is created after the run and must start in the opened view, with no click or wait,
    // because it reads the decryption the run has left in the opening.
    EXPECT_TRUE(tab->findChild<QWidget*>(QStringLiteral("proofDecryptedView"))->isVisible());
    EXPECT_TRUE(shownFiles().contains(QStringLiteral("report.txt")));

    // A second click opens the cached certificate: no dialog at all.
    opening.generateProofPdf(&window_);
    EXPECT_EQ(ModalCard::current(&window_, "proofPdfPasswordDialog"), nullptr);
    // The first address came from the run above, the second from the cached file; a refused or
    // cancelled attempt added none.
    ASSERT_TRUE(waitUntil([&] { return launcher_.opened.size() == 2; }));
    EXPECT_EQ(ModalCard::current(&window_, "proofPdfProgressDialog"), nullptr);

    // No viewer: the save dialog, restricted to PDF, proposing the name.
    launcher_.accept = false;
    opening.generateProofPdf(&window_);
    // No save dialog has been used in this test so far, so a size of 1 means this request and no
    // other.
    ASSERT_TRUE(waitUntil([&] { return selector_.suggestions.size() == 1; }));
    EXPECT_EQ(selector_.suggestions.first(), ProofCertificateRun::pdfFileName(proof));
    EXPECT_EQ(selector_.filters.first(), QStringLiteral("PDF (*.pdf)"));
    // The selector has answered by now, but the file may be written afterwards, hence a second
    // wait.
    ASSERT_TRUE(waitUntil([&] {
        return std::filesystem::exists(dir_ / "out" / ProofCertificateRun::pdfFileName(proof).toStdString());
    }));
}

// Covers the two exports that end in a save dialog, each with its cancelled path: first the proof
// package, then the capture container from its own sheet.
TEST_F(ProofOpeningScreensTest, PackageAndContainerGoThroughTheSaveDialog) {
    const NotarisationModel proof = notarise(AnchoringType::proofOnly, {{"report.txt", kReport}});
    auto providers = container(pcapService());
    ProofOpening opening(*providers, proof);

    opening.downloadEncryptedArchive(&window_);
    // Set during the call, before the event loop turns, and cleared by the time the success
    // message shows.
    EXPECT_TRUE(opening.isDownloading());
    ASSERT_TRUE(snackShows(translate(kBundle + QStringLiteral("package_de_preuve_enregistre_contient"))));
    EXPECT_FALSE(opening.isDownloading());
    EXPECT_EQ(selector_.titles.last(), translate(kBundle + QStringLiteral("enregistrer_le_package_de_preuve")));
    EXPECT_EQ(selector_.filters.last(), QStringLiteral("ZIP (*.zip)"));
    const QString packageName = selector_.suggestions.last();
    // The name ends with the first 8 characters of the file hash: a hash starting "0123456789ab"
    // gives "..._01234567.zip".
    EXPECT_EQ(packageName.toStdString(), "Tarnwick_Contrat_n12_final_" + proof.fileHash.substr(0, 8) + ".zip");
    // The saved file is reopened as an ordinary ZIP. The encrypted archive must come first, as it
    // is read by index 0 below.
    ZipFileReader package(dir_ / "out" / packageName.toStdString());
    ASSERT_FALSE(package.entries().empty());
    EXPECT_EQ(package.entries().front().name, "archive_chiffree.bin");
    Bytes archive;
    package.read(0, [&](const std::uint8_t* data, std::size_t size) { archive.insert(archive.end(), data, data + size); });
    // The chunks handed to the callback are joined and compared with the cached archive, which
    // shows that packaging left the encrypted bytes unchanged.
    EXPECT_EQ(archive, readFile(cacheOf(proof)));

    // A cancelled save: nothing said, the button comes back.
    selector_.saveFolder.reset();
    // The success message may still be showing. With it removed, finding no bar after the
    // cancelled save proves that no new message appeared.
    if (QWidget* bar = currentSnackBar()) delete bar;
    opening.downloadEncryptedArchive(&window_);
    // With no message to wait for, the end of the cancelled download is seen from the flag alone.
    ASSERT_TRUE(waitUntil([&] { return !opening.isDownloading(); }, std::chrono::seconds(60)));
    EXPECT_EQ(currentSnackBar(), nullptr);
    // Put back for the container export below, which would otherwise be cancelled as well.
    selector_.saveFolder = QString::fromStdString((dir_ / "out").string());

    // Closing the sheet without its button exports nothing.
    opening.showPcapExportSheet(&window_);
    ModalCard* sheet = ModalCard::current(&window_, "pcapExportSheet");
    ASSERT_NE(sheet, nullptr);
    // Without a seal the telemetry cannot be chosen.
    EXPECT_FALSE(inDialog<QCheckBox>("pcapExportSheet", "pcapTelemetrySwitch")->isEnabled());
    EXPECT_EQ(inDialog<QLabel>("pcapExportSheet", "pcapTelemetrySubtitle")->text(), translate("pcap_export.telemetry_unavailable"));
    sheet->close();
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(&window_, "pcapExportSheet") == nullptr; }));
    // Closing the sheet must not be taken for a confirmation, so no export may be running once it
    // is gone.
    EXPECT_FALSE(opening.isExportingPcap());

    // The package saves above have already filled this list, so the export is measured against the
    // count taken here: exactly one more.
    const int saves = selector_.suggestions.size();
    opening.showPcapExportSheet(&window_);
    click(inDialog<QPushButton>("pcapExportSheet", "pcapExportButton"));
    EXPECT_TRUE(opening.isExportingPcap());
    ASSERT_TRUE(waitUntil([&] { return !opening.isExportingPcap(); }, std::chrono::seconds(60)));
    ASSERT_EQ(selector_.suggestions.size(), saves + 1);
    const QString container = selector_.suggestions.last();
    // The container takes 12 characters of the hash where the package takes 8: "0123456789abcdef"
    // gives "preuve_0123456789ab.pcapc".
    EXPECT_EQ(container.toStdString(), "preuve_" + proof.fileHash.substr(0, 12) + ".pcapc");
    EXPECT_EQ(selector_.titles.last(), translate("pcap_export.title"));
    // The size is read from disk, so this also shows that the file was written under the proposed
    // name; file_size throws if it does not exist.
    EXPECT_TRUE(std::filesystem::file_size(dir_ / "out" / container.toStdString()) > 0);
}

} // namespace
} // namespace tw
