// The proof detail's opening (its decryption tab and its certificate run,
// with their dialogs) closed while the archive is derived, downloaded,
// decrypted and the certificate built, as the detail closes with them.
#include "StressSupport.h"

#include "../features/security/presentation/opening/ProofOpeningFixture.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/opening/ProofOpening.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h"
#include "features/security/presentation/proof/ProofCertificateRun.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tw {
namespace {

using namespace test;

// Each round opens the real opening in a new window, starts its work through the same fields and
// buttons a user would, lets events run for a random time and destroys the window at whatever
// stage the work has reached. One container serves all rounds of a test, so results still on their
// way come back to live providers but to a closed detail. The watch at the top of each test then
// compares the count of late deliveries with the one it started from. The launcher below stands in
// for the system's viewer, so no round opens a PDF outside the test.
class NoViewer final : public platform::UrlLauncherFacility {
public:
    bool isAvailable() const override { return true; }
    bool openUrl(const QUrl&) override {
        ++opened;
        return true;
    }
    int opened = 0;
};

class DetailLifetime : public ProofOpeningFixture {
protected:
    void SetUp() override {
        // Named by its base class, so a SetUp declared by ProofOpeningFixture itself would not
        // run.
        OpenProofFixture::SetUp();
        Translator::instance().load(QStringLiteral("fr"));
        std::filesystem::create_directories(dir_ / "tmp");
        container_ = std::make_unique<ProviderContainer>(openingOverrides(viewer_));
    }
    void TearDown() override {
        // The window goes first, since its opening was built on a reference to the container. The
        // background work is then drained and its queued results delivered while the providers
        // still exist.
        window_.reset();
        drainBackgroundWork();
        pump(10);
        container_.reset();
        OpenProofFixture::TearDown();
    }

    // A window holding the detail's part: the opening is a child of it, as of the detail.
    ProofOpening* open(const NotarisationModel& proof) {
        window_ = std::make_unique<QWidget>();
        window_->resize(390, 844);
        window_->show();
        return new ProofOpening(*container_, proof, window_.get());
    }

    static void typeAndPress(QWidget* root, const char* field, const char* button, const char* password) {
        auto* f = root->findChild<QLineEdit*>(QString::fromLatin1(field));
        auto* b = root->findChild<QPushButton*>(QString::fromLatin1(button));
        // A missing widget ends the call quietly and the round goes on with nothing started.
        if (f == nullptr || b == nullptr) return;
        f->setFocus();
        f->clear();
        QTest::keyClicks(f, QString::fromLatin1(password));
        if (b->isEnabled()) QTest::mouseClick(b, Qt::LeftButton);
    }

    // Declared before the container that is given it, so it is destroyed after it.
    NoViewer viewer_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
};

TEST_F(DetailLifetime, ClosedWhileTheArchiveIsDecrypted) {
    // Declared first so that it is destroyed last: its destructor drains the work still running
    // before it compares the counts.
    LateDeliveryWatch watch;
    Moments moments;
    const NotarisationModel proof = notarise(AnchoringType::proofOnly, {{"report.txt", toBytes("constat, page 1")}});
    const int n = rounds(120);
    int decrypted = 0;
    for (int i = 0; i < n; ++i) {
        ProofOpening* opening = open(proof);
        QWidget* tab = opening->createDecryptionTab(window_.get());
        tab->resize(390, 420);
        tab->show();
        // Right or wrong, the run goes on until the detail closes.
        typeAndPress(window_.get(), "proofPasswordField", "proofDecryptButton",
                     moments.pick(3) == 0 ? "faux" : kPassword);
        QPointer<ProofOpening> alive = opening;
        // About one draw in four is 0, which still makes one pass of events; the others spread
        // evenly from 0 to 400 ms.
        pump(moments.delayMs(400));
        // The pointer is tested first, as it turns null if the opening was deleted while events
        // ran.
        decrypted += alive && alive->decryption().isDecrypted();
        window_.reset();
        // Events run on after the closing, so that a result sent to the destroyed opening arrives
        // and is counted.
        pump(moments.delayMs(5));
    }
    std::printf("[lifetime] %d of %d rounds saw the archive decrypted before closing\n", decrypted, n);
}

TEST_F(DetailLifetime, ClosedWhileTheCertificateIsBuilt) {
    LateDeliveryWatch watch;
    Moments moments;
    const NotarisationModel proof =
        notarise(AnchoringType::fullArchive, {{"report.txt", toBytes("constat, page 1")}}, "mot-de-passe");
    const int n = rounds(80);
    for (int i = 0; i < n; ++i) {
        ProofOpening* opening = open(proof);
        opening->checkPdfCache();
        opening->generateProofPdf(window_.get());
        // Looked for at once, without running events; if there is no dialog, the round closes the
        // window on whatever has started.
        if (ModalCard* dialog = ModalCard::current(window_.get(), "proofPdfPasswordDialog")) {
            typeAndPress(dialog, "proofPdfPasswordField", "proofPdfPasswordConfirm", "mot-de-passe");
        }
        pump(moments.delayMs(600));
        window_.reset();
        pump(moments.delayMs(5));
        // A certificate that made it to the cache is opened without a run next time: start afresh.
        for (const auto& e : std::filesystem::directory_iterator(docs_)) {
            if (e.path().filename().string().starts_with("pdf_cache")) std::filesystem::remove(e.path());
        }
    }
}

} // namespace
} // namespace tw
