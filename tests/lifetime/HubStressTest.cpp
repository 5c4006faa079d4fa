// The hub left while it reloads its records (asked, or after a folder
// change), in both layouts, and the hub's model itself dropped
// while a reload is on its way.
#include "StressSupport.h"

#include "../features/security/presentation/hub/screens/HubScreenFixture.h"
#include "core/i18n/Translator.h"
#include "core/ui/Navigator.h"
#include "features/security/presentation/hub/screens/HubScreenFactories.h"
#include "features/security/presentation/hub/screens/NotarisationHubScreen.h"

#include <QApplication>
#include <QVBoxLayout>

namespace tw {
namespace {

using namespace test;

class HubLifetime : public HubScreenFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        Translator::instance().load(QStringLiteral("fr"));
        for (int i = 0; i < 40; ++i) {
            NotarisationModel r = record('a', "Preuve " + std::to_string(i), kNow - i * 60000, std::string(43, 'T'),
                                         i % 3 == 0 ? std::optional<std::string>("f1") : std::nullopt);
            char suffix[3];
            std::snprintf(suffix, sizeof suffix, "%02x", i);
            r.id = r.fileHash = std::string(62, 'a') + suffix;
            save(r);
        }
        folders().load();
        reload();
    }
    void TearDown() override {
        window_.reset();
        drainBackgroundWork();
        pump(10);
        container_.reset();
        shared_.reset();
        HubFixture::TearDown();
    }

    NotarisationHubScreen* show(int width) { return place(width, quietFactories()); }

    // One of the ways a reload starts while the hub is shown.
    void startReload(int how) {
        switch (how) {
        case 0:
            (void)hub_->reloadRecords(false);
            break;
        case 1:
            (void)hub_->reloadRecords(true);
            break;
        case 2:
            (void)folders().create("Dossier " + std::to_string(++made_), "#D4AF37", std::nullopt);
            break;
        default:
            (void)hub_->reloadRecords(true);
            (void)folders().create("Dossier " + std::to_string(++made_), "#D4AF37", std::nullopt);
            break;
        }
    }

    int made_ = 0;
};

TEST_F(HubLifetime, LeftWhileItReloads) {
    LateDeliveryWatch watch;
    Moments moments;
    const int n = rounds(200);
    for (int i = 0; i < n; ++i) {
        show(moments.pick(2) == 0 ? 390 : 1280);
        pump(moments.delayMs(3));
        startReload(moments.pick(4));
        pump(moments.delayMs(15));
        // Leaving: the window goes with the screen; sometimes the container too.
        window_.reset();
        if (moments.pick(3) == 0) container_.reset();
        pump(moments.delayMs(3));
    }
}

TEST_F(HubLifetime, ItsModelDroppedWhileAReloadIsOnItsWay) {
    LateDeliveryWatch watch;
    Moments moments;
    const int n = rounds(120);
    for (int i = 0; i < n; ++i) {
        show(1280);
        startReload(moments.pick(3));
        pump(moments.delayMs(8));
        window_.reset();
        container_.reset();
        shared_.reset();
        // The model goes as the account changes: a new one for the next round.
        makeHub();
        folders().load();
        pump(moments.delayMs(3));
    }
}

} // namespace
} // namespace tw
