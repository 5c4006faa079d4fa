// The local vault closed while it synchronises, and resized across the
// desktop width (which rebuilds its layout) while its gate's prompt is open.
#include "StressSupport.h"

#include "../features/security/presentation/vault/VaultFixture.h"
#include "core/ui/Navigator.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/security/presentation/vault/LocalVaultScreen.h"
#include "features/security/presentation/vault/VaultLayout.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

namespace tw {
namespace {

using namespace test;

// A cloud of a few proofs this device lacks (shown through the
// synchronisation's map); each backup takes a moment.
class SlowCloud final : public VaultCloud {
public:
    // Filled in SetUp and read each time the file management notifier is built.
    VaultCloudMap map;
    bool backup(const NotarisationModel&, const std::optional<std::string>&) override {
        // Blocks the calling thread, so that a synchronisation lasts long enough to be closed in
        // the middle.
        QThread::msleep(2);
        return true;
    }
};

// The system prompt as a modal dialog on the vault, answered after `holdMs`.
struct DialogGate {
    int holdMs = 10;
    int prompts = 0;
    std::function<void()> whileOpen;

    // The gate's functions keep a pointer to this object, which must outlive every gate made from
    // it.
    VaultGate gate() {
        VaultGate g;
        g.availability = [] { return LocalAuthRepository::Availability::Available; };
        g.systemPrompt = [this](QWidget* parent) {
            ++prompts;
            QPointer<QDialog> dialog = new QDialog(parent);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The dialog is the timer's context: if it is destroyed with its parent, the answer is
            // dropped instead of reaching a deleted dialog.
            QTimer::singleShot(holdMs, dialog, [d = dialog.data()] { d->accept(); });
            // The timer takes its own copy, so clearing the field later does not disturb a call
            // already scheduled.
            if (whileOpen) QTimer::singleShot(0, dialog, whileOpen);
            // Only the result is used, as the dialog is deleted by the time exec() returns. A
            // dialog destroyed during its loop gives Rejected.
            return dialog->exec() == QDialog::Accepted;
        };
        // Refused, so only the system prompt can open the vault.
        g.accountPasswordPrompt = [](QWidget*) { return false; };
        return g;
    }
};

class VaultLifetime : public VaultStoreFixture {
protected:
    void SetUp() override {
        VaultStoreFixture::SetUp();
        Translator::instance().load(QStringLiteral("fr"));
        for (char c : {'a', 'b', 'c'}) save(vaultRecord(c, std::string("Local ") + c));
        // Other letters than the local records, so these four are missing from the device and
        // leave something to synchronise.
        for (char c : {'d', 'e', 'f', 'g'}) cloud_->map.push_back(cloudEntry(vaultRecord(c, std::string("Cloud ") + c), "pw"));
        container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(secureStorageServiceProvider, storage_),
            overrideWithValue(firestoreUserProvider,
                              std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>("u1", "token"))),
            overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth_)),
            overrideWith(vaultGateProvider, [this](Ref&) { return gate_.gate(); }),
            overrideWithValue(vaultCloudProvider, std::shared_ptr<VaultCloud>(cloud_)),
            overrideWith(fileManagementProvider, [this](Ref&) {
                auto files = std::make_shared<FixedFileManagementNotifier>();
                showCloud(*files, "u1", cloud_->map);
                return std::shared_ptr<FileManagementNotifier>(files);
            })});
        // The rounds start from a loaded list; if it does not load, the test body does not run.
        ASSERT_TRUE(waitUntil([&] { return !container_->read(localNotarisationsProvider)->isLoading(); }));
    }
    void TearDown() override {
        // The screen refers to the container, so it goes first. The work is drained once while the
        // providers exist and again after they are gone, before the store is taken down.
        host_.reset();
        drainBackgroundWork();
        pump(10);
        container_.reset();
        drainBackgroundWork();
        VaultStoreFixture::TearDown();
    }

    LocalVaultScreen* open(int width) {
        host_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(host_.get());
        layout->addWidget(navigator);
        // Made without a parent; once pushed it belongs to the window's tree and goes with host_.
        auto* screen = new LocalVaultScreen(*container_);
        navigator->push(createDesktopRoute(screen));
        host_->resize(width, 800);
        host_->show();
        QApplication::setActiveWindow(host_.get());
        return screen;
    }

    VaultLayout* shownLayout(LocalVaultScreen* screen, int width) {
        // The limit here is 1024: a width of 390 gives the mobile layout and 1280 the desktop one.
        // The cast gives both branches a common type.
        return width >= 1024 ? static_cast<VaultLayout*>(screen->desktopLayout()) : screen->mobileLayout();
    }

    std::shared_ptr<VaultFakeAuth> auth_ = std::make_shared<VaultFakeAuth>();
    std::shared_ptr<SlowCloud> cloud_ = std::make_shared<SlowCloud>();
    // Declared before the container, whose gate provider calls into it, so it is destroyed later.
    DialogGate gate_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> host_;
};

TEST_F(VaultLifetime, ClosedWhileItSynchronises) {
    LateDeliveryWatch watch;
    Moments moments;
    // The prompt is accepted on the first turn of its loop, so the rounds spend their time on the
    // synchronisation.
    gate_.holdMs = 0;
    const int n = rounds(150);
    int syncing = 0;
    for (int i = 0; i < n; ++i) {
        const int width = moments.pick(2) == 0 ? 390 : 1280;
        QPointer<LocalVaultScreen> screen = open(width);
        QPointer<VaultLayout> layout;
        waitUntil(
            [&] {
                // Read again at each check, since the layout may not be built yet or may have been
                // replaced.
                layout = screen ? shownLayout(screen, width) : nullptr;
                return layout && layout->controller().state().isUnlocked && layout->controller().state().cloud;
            },
            std::chrono::seconds(5));
        ASSERT_TRUE(layout) << "round " << i;
        if (layout->tabBar() != nullptr && layout->tabBar()->count() > 1) {
            QTest::mouseClick(layout->tabBar(), Qt::LeftButton, {}, layout->tabBar()->tabRect(1).center());
        }
        // One pass of events lets the chosen tab show its cards before they are searched.
        pump(0);
        for (QPushButton* b : layout->findChildren<QPushButton*>(QStringLiteral("vaultCardSync"))) {
            if (b->isVisibleTo(layout) && b->isEnabled()) {
                QTest::mouseClick(b, Qt::LeftButton);
                // One press is enough, and the click may rebuild the cards, which would leave the
                // other pointers in this list dangling.
                break;
            }
        }
        // Read right after the press, before events run and the synchronisation can end.
        syncing += layout->controller().state().isSyncing;
        pump(moments.delayMs(25));
        host_.reset(); // the window goes, with the screen and its layouts
        pump(moments.delayMs(5));
    }
    // With 150 rounds, at least 76 must have been synchronising.
    EXPECT_GT(syncing, n / 2) << "too few rounds closed a synchronising vault";
}

TEST_F(VaultLifetime, ResizedBelowTheDesktopWidthWhileItsGateIsOpen) {
    LateDeliveryWatch watch;
    Moments moments;
    const int n = rounds(200);
    for (int i = 0; i < n; ++i) {
        gate_.holdMs = moments.delayMs(20);
        // While the wide layout's prompt runs its loop, the window narrows
        // (the wide layout is deleted) and sometimes widens again.
        const bool back = moments.pick(2) == 0;
        // Up to 5 ms past the prompt's answer: with a hold of 20 the window narrows between 0 and
        // 25 ms, so before or after the dialog closes.
        const int when = moments.delayMs(gate_.holdMs + 5);
        gate_.whileOpen = [this, when, back] {
            // The window is the context of both timers, so a resize still waiting when it is
            // destroyed never runs.
            QTimer::singleShot(when, host_.get(), [this, back] {
                // 800 is below the 1024 limit and 1280 above it, so each resize crosses it.
                host_->resize(800, 800);
                if (back) QTimer::singleShot(1, host_.get(), [this] { host_->resize(1280, 800); });
            });
        };
        // Taken before the vault opens, so a prompt raised while it is being shown is counted too.
        const int before = gate_.prompts;
        open(1280);
        waitUntil([&] { return gate_.prompts > before; }, std::chrono::seconds(5));
        // Long enough for the latest resize: with a hold of 20, narrowing comes by 25 ms and
        // widening about 1 ms later, within the 30 ms run here.
        pump(gate_.holdMs + 10);
        // Cleared before the window goes, so a later prompt cannot schedule a resize on a host
        // that no longer exists.
        gate_.whileOpen = nullptr;
        host_.reset();
        pump(moments.delayMs(5));
    }
}

} // namespace
} // namespace tw
