// The new-notarisation screen closed (its route removed, or its window gone)
// while it notarises against the stand-in: packing, deriving, signing,
// uploading, anchoring.
#include "StressSupport.h"

#include "../features/security/presentation/notarise/NotariseUiFixture.h"
#include "features/security/presentation/notarise/NewNotarisationScreen.h"
#include "support/StandinSuite.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace tw {
namespace {

using namespace test;

class NotariseLifetime : public SharedStandin<NotariseUiFixture> {
protected:
    void SetUp() override {
        NotariseUiFixture::SetUp();
        standin_->control("PUT", "/__standin/timestamps", {{"pendingPolls", 0}});
    }
    void TearDown() override {
        // Work still running is finished and its results delivered before the base fixture takes
        // down what it uses.
        drainBackgroundWork();
        pump(10);
        NotariseUiFixture::TearDown();
    }
};

TEST_F(NotariseLifetime, ClosedWhileItNotarises) {
    LateDeliveryWatch watch;
    Moments moments;
    storePhrase();
    billing_->body = R"({"profile":{"credits":100000}})";
    ProviderContainer& c = container(standin_->baseUrl(), standin_->issueIdToken(kUid));
    const int n = rounds(60);
    int started = 0;
    for (int i = 0; i < n; ++i) {
        auto host = std::make_unique<Host>(moments.pick(2) == 0 ? QSize(390, 844) : QSize(1280, 800));
        NewNotarisationFlow::Options options;
        options.stageDelay = std::chrono::milliseconds(moments.pick(10));
        QPointer<NewNotarisationScreen> screen = new NewNotarisationScreen(c, options);
        host->navigator->push(createDesktopRoute(screen));
        // The fields and buttons are searched for below, so the screen's layout has to exist
        // first.
        waitUntil([&] { return screen && screen->currentLayout() != nullptr; }, std::chrono::seconds(5));
        // Set before the click that asks for it. The name and the number change with the round:
        // constat-0.txt with 64, constat-1.txt with 65.
        picker_.next = {QString::fromStdString(makeFile("constat-" + std::to_string(i) + ".txt", 64 + i, 'c').string())};
        if (auto* zone = screen->findChild<QWidget*>(QStringLiteral("importZone"))) {
            QTest::mouseClick(zone, Qt::LeftButton);
        }
        for (const auto& [name, text] : {std::pair{"titleField", "Constat"}, std::pair{"passwordField", "secret-archive"}}) {
            if (auto* field = screen->findChild<QLineEdit*>(QString::fromLatin1(name))) {
                field->setFocus();
                QTest::keyClicks(field, QString::fromLatin1(text));
            }
        }
        auto* start = screen->findChild<QPushButton*>(QStringLiteral("startButton"));
        // Only a press on an enabled button counts as a start, so an incomplete form shows up in
        // the check at the end.
        if (start != nullptr && start->isEnabled()) {
            QTest::mouseClick(start, Qt::LeftButton);
            ++started;
        }
        pump(moments.delayMs(1500));
        // Closed by its route, or with the whole window.
        if (screen && moments.pick(2) == 0) host->navigator->close(screen);
        pump(moments.delayMs(3));
        host.reset();
        pump(moments.delayMs(5));
    }
    // With 60 rounds, at least 31 must have started.
    EXPECT_GT(started, n / 2) << "too few rounds started a notarisation";
}

} // namespace
} // namespace tw
