// The capture detail left, or narrowed away, while its verification,
// re-anchoring, report and package are still on their way.
#include "StressSupport.h"

#include "core/async/Background.h"
#include "core/i18n/Translator.h"
#include "core/ui/Navigator.h"
#include "features/web_constat/screens/WebConstatDetailScreen.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace tw {
namespace {

using namespace test;

WebConstatModel draftRecord() {
    WebConstatModel m;
    m.id = m.fileHash = std::string(64, 'a');
    m.title = "Constat";
    m.timestamp = constatNow();
    m.status = WebConstatStatus::draft;
    m.captures.resize(2);
    return m;
}

// Every operation ends on a worker after a few milliseconds: with a result,
// or (one in three) with a failure.
WebConstatDetailActions slowActions(std::shared_ptr<std::atomic<int>> calls) {
    // The counter is shared by all four actions and by every round, so each call gets its own n.
    // It sleeps n % 9 milliseconds and fails when n divides by 3: call 8 succeeds after 8 ms, call
    // 9 fails without a pause, call 12 fails after 3 ms.
    auto wait = [calls] {
        const int n = ++*calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(n % 9));
        if (n % 3 == 0) throw std::runtime_error("Exception: late failure");
    };
    WebConstatDetailActions a;
    a.reanchor = [wait](WebConstatModel r) {
        // The worker holds its own copies of wait and the record, since it may still run after the
        // screen that called is gone.
        return runInBackground([wait, r] {
            wait();
            return r.copyWith(std::string(43, 'T'));
        });
    };
    a.verify = [wait](WebConstatModel) {
        return runInBackground([wait] {
            wait();
            return ConstatVerificationResult{true, true, true, std::nullopt, constatNow()};
        });
    };
    a.generatePdf = [wait](WebConstatModel, QString) { return runInBackground([wait] { wait(); }); };
    a.buildPackage = [wait](WebConstatModel) {
        return runInBackground([wait] {
            wait();
            return Bytes{1, 2, 3};
        });
    };
    return a;
}

TEST(CaptureDetailLifetime, LeftOrNarrowedWhileItsWorkEnds) {
    Translator::instance().load(QStringLiteral("fr"));
    // Declared before the container and the windows, so it is destroyed after them.
    LateDeliveryWatch watch;
    Moments moments;
    auto calls = std::make_shared<std::atomic<int>>(0);
    // One container serves all rounds, so work begun in one round can end during a later one while
    // the container still exists.
    ProviderContainer container({overrideWithValue(webConstatDetailActionsProvider, slowActions(calls))});
    for (int round = 0; round < rounds(150); ++round) {
        QWidget window;
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        auto* navigator = new Navigator(&window);
        layout->addWidget(navigator);
        navigator->push(createDesktopRoute(new QWidget));
        auto* screen = new WebConstatDetailScreen(container, draftRecord());
        navigator->push(createDesktopRoute(screen));
        window.show();
        pump(0);
        // Each button is looked up just before its click and skipped when absent or disabled, so a
        // round may start fewer than four operations.
        for (const char* button : {"reanchorButton", "pdfButton", "packageButton", "verifyButton"}) {
            if (auto* b = screen->findChild<QPushButton*>(QString::fromLatin1(button)); b && b->isEnabled()) b->click();
        }
        pump(moments.delayMs(12));
        switch (moments.pick(3)) {
        case 0: navigator->pop(); break;
        case 1: window.resize(600, 800); break; // the desktop layout goes
        default: break;                         // the window goes with everything
        }
        // Work may end here after the screen was popped or narrowed but with the window alive;
        // what is still running then meets the window's destruction at the closing brace.
        pump(moments.delayMs(6));
    }
}

} // namespace
} // namespace tw
