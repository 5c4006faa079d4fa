// The workspace proof details sheet closed, or its window dropped, while its
// download or its extraction is still running on a worker.
#include "StressSupport.h"

#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/workspace/presentation/details/WorkspaceProofDetailsSheet.h"

#include <QAbstractButton>
#include <QTest>
#include <QThread>

namespace tw {
namespace {

using namespace test;

// Stands in for the system's file dialogs: a request for a directory returns the preset folder at
// once, so a click on extract can go straight to writing, while a request for a save path returns
// nullopt.
class Folder final : public platform::FileSelectorFacility {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override { return folder; }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString&, const QStringList&) override {
        return std::nullopt;
    }
    QString folder;
};

TEST(WorkspaceDetailsLifetime, ClosedWhileItsWorkEnds) {
    Translator::instance().load(QStringLiteral("fr"));
    LateDeliveryWatch watch;
    Moments moments;
    TempDir dir;
    Folder folder;
    folder.folder = QString::fromStdString(dir.path().string());
    // Atomic because the test thread sets it for a new round while an opener from an earlier round
    // may still be reading it on its worker.
    std::atomic<int> delayMs{0};
    // Declared after folder and delayMs, which the overrides hold by pointer and by reference, so
    // the container is destroyed before them.
    ProviderContainer container({
        overrideWithValue(fileSelectorFacilityProvider, static_cast<platform::FileSelectorFacility*>(&folder)),
        overrideWithValue(workspaceProofOpenerProvider,
                          WorkspaceProofOpener([&delayMs](const std::optional<nlohmann::ordered_json>&, const std::string&,
                                                          const std::shared_ptr<net::CancelToken>&) {
                              // The sleep does not look at the cancel token, so the work can
                              // outlast the sheet and the window that asked for it.
                              QThread::msleep(static_cast<unsigned long>(delayMs.load()));
                              WorkspaceProofOpening o;
                              // Twenty entries of 4096 bytes, 81920 in all, give the extraction
                              // several files to write, so a close can fall between two of them.
                              for (int i = 0; i < 20; ++i) {
                                  o.entries.names.push_back("dossier/f" + std::to_string(i) + ".txt");
                                  o.entries.contents.emplace_back(o.entries.names.back(), Bytes(4096, 'x'));
                              }
                              return o;
                          })),
    });
    DecryptedWorkspaceBundle bundle;
    bundle.title = "Preuve";
    bundle.filePassword = "pw";
    for (int round = 0; round < rounds(150); ++round) {
        delayMs = moments.delayMs(15);
        auto window = std::make_unique<QWidget>();
        // Odd rounds use a width of 1280 and pass 1 as the last argument, even rounds 390 and 0.
        // Every third round extracts, and 0, 3, 6 alternate in parity, so both widths meet the
        // extraction.
        window->resize(round % 2 ? 1280 : 390, 844);
        window->show();
        ModalCard* modal = showWorkspaceProofDetails(container, window.get(), bundle, QDateTime::currentDateTime(), round % 2);
        if (round % 3 == 0) {
            // Extract once listed, then close at a random moment of the writing.
            waitUntil([&] {
                return modal->findChild<QAbstractButton*>(QStringLiteral("workspaceProofExtract")) != nullptr;
            }, std::chrono::seconds(5));
            // Looked up again because the wait may have timed out; the round then goes on without
            // an extraction.
            if (auto* extract = modal->findChild<QAbstractButton*>(QStringLiteral("workspaceProofExtract"))) {
                QTest::mouseClick(extract, Qt::LeftButton);
            }
        }
        pump(moments.delayMs(20));
        if (moments.pick(2) == 0) {
            if (auto* close = modal->findChild<QAbstractButton*>(QStringLiteral("workspaceProofClose"))) {
                QTest::mouseClick(close, Qt::LeftButton);
            }
            pump(0);
        }
        // Whether or not the sheet was closed first, each round ends by destroying the window,
        // possibly with work still running. The modal pointer must not be used from here on.
        window.reset();
        pump(0);
    }
}

} // namespace
} // namespace tw
