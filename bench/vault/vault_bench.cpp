// The vault over 10,000 archives: each keystroke in its search, from the key
// press to the list painted again, must hold the UI thread at most 50 ms.
// Measured two ways per layout width: the time of each keystroke with a
// synchronous repaint of the list, and the UI-stall probe ticking meanwhile.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/vault_bench
#include "../support/UiStallProbe.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/auth/FirebaseAuth.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "core/ui/Navigator.h"
#include "features/auth/AuthProviders.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/file_management/presentation/FixedFileManagement.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/security/presentation/vault/LocalVaultScreen.h"
#include "features/security/presentation/vault/list/VaultArchiveList.h"
#include "features/security/presentation/vault/controller/VaultGate.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kArchives = 10000;
// Applies to the slowest single keystroke and to the longest stall alike; exceeding it with either
// marks the run as an error.
constexpr double kMaxKeystrokeMs = 50;
constexpr const char* kUid = "bench-user";

// The signed-in account, for the vault's reads of the session.
class BenchAuth final : public tw::firebase::FirebaseAuth {
public:
    // Has to name the user whose list is stored below, as does currentUser().
    std::optional<std::string> uid() const override { return std::string(kUid); }
    std::string idToken(bool) override { return "bench-token"; }
    std::optional<tw::firebase::AuthUser> currentUser() const override {
        return tw::firebase::AuthUser{kUid, "bench@example.test", true, {}};
    }
    // From here on, operations that would reach an account service return empty values or do
    // nothing, so the run needs no network for them.
    tw::firebase::AuthUser signInWithCustomToken(const std::string&) override { return {}; }
    tw::firebase::AuthUser createUserWithEmailAndPassword(const std::string&, const std::string&) override { return {}; }
    void sendPasswordResetEmail(const std::string&) override {}
    void sendEmailVerification(const std::optional<tw::firebase::ActionCodeSettings>&) override {}
    tw::firebase::AuthUser reload() override { return *currentUser(); }
    void reauthenticateWithPassword(const std::string&, const std::string&) override {}
    std::string multiFactorSession() override { return {}; }
    tw::firebase::AuthUser enrollPhoneFactor(const std::string&, const std::string&) override { return {}; }
    std::string apiKey() const override { return {}; }
    void signOut() override {}
    // No listener is kept, so the account never changes during a run; the fixed id is one that
    // removal ignores.
    int addAuthStateListener(AuthStateListener) override { return 1; }
    void removeAuthStateListener(int) override {}
};

// Titles and descriptions of many kinds, so a query matches some rows, not all.
std::vector<tw::NotarisationModel> archives() {
    static const char* kinds[] = {"Contrat", "Facture", "Photo du chantier", "Constat", "Devis", "Courrier", "Relevé"};
    std::vector<tw::NotarisationModel> out;
    out.reserve(kArchives);
    for (int i = 0; i < kArchives; ++i) {
        tw::NotarisationModel m;
        char hash[65];
        std::snprintf(hash, sizeof hash, "%064x", i + 1);
        m.id = m.fileHash = hash;
        // The title's kind changes with each archive, the description's only after every seven.
        // Archive 15 becomes "Facture 15" with "Pièce 18785 du dossier Photo du chantier": 15 % 7
        // is 1, 15 / 7 is 2, and 15 * 7919 is 118785, cut to its last five digits.
        m.title = std::string(kinds[i % 7]) + " " + std::to_string(i);
        m.description = "Pièce " + std::to_string(i * 7919 % 100000) + " du dossier " + kinds[(i / 7) % 7];
        m.fileName = "piece_" + std::to_string(i) + ".pdf";
        m.fileSize = 1024 + i;
        // One minute apart and falling, so index 0 is the newest and the last archive is
        // 599,940,000 ms, nearly seven days, older.
        m.timestamp = 1750000000000 - static_cast<std::int64_t>(i) * 60000;
        m.txid = std::string(43, 'T');
        m.pqcAlgorithm = "ML-DSA-87";
        // Real signatures are 4,627 bytes; the list is never copied on a keystroke, so their size does not count here.
        m.signature = std::string(128, 'c');
        out.push_back(std::move(m));
    }
    return out;
}

// Builds the whole vault screen over a stored list, waits until it is unlocked and filled, then
// types into its search field. Loading stays outside the measurement; the time reported per
// iteration is a mean per keystroke, while the worst cases are kept separately.
void BM_VaultSearchKeystroke(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    auto box = tw::EncryptedBox::open(dir.path().toStdString(), "bench", tw::Bytes(32, 0x42));
    auto storage = std::make_shared<tw::SecureStorageService>(box);
    // One write of the whole list, as a long-used device holds it.
    storage->saveSecureData(tw::LocalNotarisationStore::listKey(std::string(kUid)),
                            tw::LocalNotarisationStore::encodeList(archives()))
        .waitForFinished();

    // Every prompt is answered with yes at once, so the vault can unlock with nobody present; the
    // wait below depends on that.
    tw::VaultGate gate;
    gate.availability = [] { return tw::LocalAuthRepository::Availability::Available; };
    gate.systemPrompt = [](QWidget*) { return true; };
    gate.accountPasswordPrompt = [](QWidget*) { return true; };
    auto auth = std::make_shared<BenchAuth>();
    auto files = std::make_shared<tw::FixedFileManagementNotifier>();
    files->showBundles(kUid, std::vector<std::pair<std::string, tw::DecryptedBundleMetadata>>{});
    auto container = std::make_unique<tw::ProviderContainer>(std::vector<tw::ProviderOverride>{
        tw::overrideWithValue(tw::secureStorageServiceProvider, storage),
        tw::overrideWithValue(tw::firestoreUserProvider,
                              std::shared_ptr<tw::CurrentUser>(std::make_shared<tw::FixedCurrentUser>(kUid, "t"))),
        tw::overrideWithValue(tw::firebaseAuthProvider, std::shared_ptr<tw::firebase::FirebaseAuth>(auth)),
        tw::overrideWithValue(tw::vaultGateProvider, gate),
        tw::overrideWithValue(tw::fileManagementProvider, std::shared_ptr<tw::FileManagementNotifier>(files)),
    });

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new tw::Navigator(&window);
    layout->addWidget(navigator);
    auto* screen = new tw::LocalVaultScreen(*container);
    navigator->push(tw::createDesktopRoute(screen));
    window.resize(width, 844);
    window.show();

    // Width 390 selects the mobile layout and 1280 the desktop one. The 1024 boundary has to agree
    // with the screen's own, or the keys would go to a layout that is not showing.
    tw::VaultLayout* vault = width >= 1024 ? static_cast<tw::VaultLayout*>(screen->desktopLayout()) : screen->mobileLayout();
    // The model is tested for null because the list may not have one yet while loading. Requiring
    // all 10,000 rows makes sure that typing starts from the complete, unfiltered list.
    const auto loaded = [&] {
        QCoreApplication::processEvents();
        return vault != nullptr && vault->controller().state().isUnlocked && vault->archiveList()->model() &&
               vault->archiveList()->model()->rowCount() == kArchives;
    };
    if (!QTest::qWaitFor(loaded, 60000)) {
        state.SkipWithError("the vault did not show the 10,000 archives");
        return;
    }
    // Found by object name, so that name must stay the same in both layouts.
    auto* search = vault->findChild<QLineEdit*>(QStringLiteral("vaultSearch"));
    tw::VaultArchiveList* list = vault->archiveList();
    search->setFocus();

    // Typing a query a letter at a time, then clearing it a letter at a time:
    // every keystroke changes which rows show.
    const QString query = QStringLiteral("facture 12");
    // These two live outside the loop and cover all iterations; the probe forgets its own worst
    // gap at each start.
    double worstKeystroke = 0;
    double worstStall = 0;
    tw::bench::UiStallProbe probe;
    for (auto _ : state) {
        probe.start();
        QElapsedTimer typing;
        typing.start();
        // Times one key from press to painted list. The first processEvents lets delayed layout
        // work run, and repaint() draws at once, where update() would only queue the drawing and
        // leave it out of the figure.
        auto keystroke = [&](auto press) {
            QElapsedTimer one;
            one.start();
            press();
            QCoreApplication::processEvents(); // the view's delayed layout
            list->viewport()->repaint();
            worstKeystroke = std::max(worstKeystroke, static_cast<double>(one.nsecsElapsed()) / 1e6);
            // This pause of up to 6 ms falls outside `one` but inside `typing`, so it adds to the
            // mean per keystroke and not to the maximum.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 6); // a tick of the probe between keys
        };
        for (const QChar c : query) keystroke([&] { QTest::keyClick(search, c.toLatin1()); });
        // One backspace per letter empties the field again, so the next iteration starts from the
        // full list; the row count is checked below.
        for (int i = 0; i < query.size(); ++i) keystroke([&] { QTest::keyClick(search, Qt::Key_Backspace); });
        probe.stop();
        // Nanoseconds to seconds, shared over ten letters typed and ten erased: 400 ms of typing
        // gives 0.02 s per keystroke.
        state.SetIterationTime(static_cast<double>(typing.nsecsElapsed()) / 1e9 / (2.0 * query.size()));
        worstStall = std::max(worstStall, probe.worstStallMs());
        if (list->model()->rowCount() != kArchives) state.SkipWithError("the cleared search does not show every archive");
    }
    state.counters["max_keystroke_ms"] = worstKeystroke;
    state.counters["ui_stall_max_ms"] = worstStall;
    std::printf("width %d: longest keystroke %.1f ms, longest UI stall %.1f ms (limit %.0f ms): %s\n", width,
                worstKeystroke, worstStall, kMaxKeystrokeMs,
                std::max(worstKeystroke, worstStall) <= kMaxKeystrokeMs ? "met" : "NOT MET");
    // Comes after the printout, so the measured figures are shown even when the run is marked as
    // failed.
    if (std::max(worstKeystroke, worstStall) > kMaxKeystrokeMs) state.SkipWithError("a keystroke held the UI thread over 50 ms");

    window.hide();
    // The screen was built on a reference to the container, so the widgets go first. Pool tasks
    // and pending writes then finish before the box closes. Deleting the navigator also takes it
    // out of the window's children, so the window does not delete it again.
    delete navigator;
    container.reset();
    QThreadPool::globalInstance()->waitForDone();
    box->waitForIdle();
    box->close();
}

} // namespace

int main(int argc, char** argv) {
    // QApplication picks its platform plugin in its constructor, so the default must be set before
    // it; a value already given by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tw::Translator::instance().load(QStringLiteral("fr"));
    benchmark::Initialize(&argc, argv);
    // The two widths fall on either side of the layout boundary, and each gets its own box,
    // container and window. Five iterations of 20 keys make 100 keystrokes per width.
    benchmark::RegisterBenchmark("VaultSearchKeystroke/10000archives", BM_VaultSearchKeystroke)
        ->Arg(390)
        ->Arg(1280)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
