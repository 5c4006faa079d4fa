// Screens of src/features/web_constat (capture wizard and capture list).
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "features/web_constat/data/WebConstatService.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatNotifier.h"
#include "features/web_constat/presentation/WebConstatPresentationProviders.h"
#include "features/web_constat/screens/CaptureWebView.h"
#include "features/web_constat/screens/ConstatWidgets.h"
#include "features/web_constat/screens/WebConstatDesktopLayout.h"
#include "features/web_constat/screens/WebConstatScreen.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tw::gallery {
namespace {

constexpr const char* kHash = "9f2c4e1a7b3d5c6e8f0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6a";
constexpr const char* kTxid = "Xq3vT9kLmN2pR7sW4yZ1aB6cD8eF0gH5jK3lM9nP2qR";

// How far the wizard is taken before the picture.
enum class Stage { initial, auditing, auditFailed, browsingEmpty, browsing, capturing, finalizing, sealFailed, done };

// Filled by position in install, as in {Stage::browsing, false, true}, so the order of the fields
// matters. Fields left out keep the defaults given here.
struct Setup {
    Stage stage = Stage::initial;
    bool proxy = false;
    bool typedTitle = false;
};

// A picture of a page, as the strip shows it.
QByteArray previewPng(const QColor& colour) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, 320, 40, colour);
    p.fillRect(20, 60, 200, 16, QColor(0xFFD0D4DC));
    p.fillRect(20, 90, 260, 10, QColor(0xFFE3E7EE));
    p.fillRect(20, 110, 240, 10, QColor(0xFFE3E7EE));
    // Painting has to end before the image is encoded, so that no painter is still active on it.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An engine whose audit answers (or never does), whose captures are stored
// at once, and whose sealing never ends, fails or answers a record.
struct GalleryEngine {
    Setup setup;

    // The functions capture a copy of the setup and the shared list, not this object, so the
    // returned engine stays usable without it.
    WebConstatNotifier::Engine engine() {
        WebConstatNotifier::Engine e;
        const Setup s = setup;
        // Holds the promises that are never finished. Destroying an unfinished QPromise cancels
        // its future, which would end the waiting state being pictured. The void pointers let
        // promises of three different types share one list, and the list lives as long as the
        // functions that capture it.
        auto keep = std::make_shared<std::vector<std::shared_ptr<void>>>();
        e.audit = [s, keep] {
            if (s.stage == Stage::auditing) {
                auto p = std::make_shared<QPromise<ConstatAuditReport>>();
                // Started but never given a result, so the future stays running and the wizard
                // stays in its audit.
                p->start();
                keep->push_back(p);
                return p->future();
            }
            if (s.stage == Stage::auditFailed) {
                // The future is already failed when returned, so the error arrives through the
                // same path as an audit that fails later.
                return QtFuture::makeExceptionalFuture<ConstatAuditReport>(
                    std::make_exception_ptr(NtpSyncException(NtpSyncException::kNoAnswer)));
            }
            ConstatAuditReport r;
            r.ipAddress = "203.0.113.42";
            // The proxy flag changes two values: {Stage::browsingEmpty, true} gives an offset of
            // -40 ms and proxyDetected true, the other setups 12 ms and false.
            r.ntpOffsetMs = s.proxy ? -40 : 12;
            r.proxyDetected = s.proxy;
            r.osInfo = "linux Debian GNU/Linux 12 6.1.0";
            r.capturedAt = "2026-12-18T05:00:00.000Z";
            return QtFuture::makeReadyFuture(r);
        };
        e.storeCapture = [s, keep](std::string, QByteArray, std::string tag) {
            // Only this stage leaves the storing open. The later stages need their captures stored
            // before they can go on.
            if (s.stage == Stage::capturing) {
                auto p = std::make_shared<QPromise<WebConstatNotifier::Engine::Stored>>();
                p->start();
                keep->push_back(p);
                return p->future();
            }
            // Only a path is made up from the tag; no file is written and the image bytes are
            // ignored.
            return QtFuture::makeReadyFuture(WebConstatNotifier::Engine::Stored{"93.184.216.34", "/tmp/" + tag + ".png"});
        };
        e.seal = [s, keep](ConstatAuditReport audit, std::vector<CapturedPage> captures, std::string, std::string,
                           std::string title) {
            // Keeps the sealing open, so that wizard() can stop it partway through its progress.
            if (s.stage == Stage::finalizing) {
                auto p = std::make_shared<QPromise<WebConstatModel>>();
                p->start();
                keep->push_back(p);
                return p->future();
            }
            if (s.stage == Stage::sealFailed) {
                return QtFuture::makeExceptionalFuture<WebConstatModel>(
                    std::make_exception_ptr(WebConstatError(WebConstatService::kMissingPhraseKey)));
            }
            WebConstatModel m;
            // The record uses one hash for both its identifier and its file hash.
            m.id = m.fileHash = kHash;
            m.title = title;
            m.status = WebConstatStatus::anchored;
            m.txid = kTxid;
            // The audit and captures handed to the sealing come back in the record, so the final
            // screen shows the same data as the steps before it.
            m.auditReport = audit;
            m.captures = captures;
            return QtFuture::makeReadyFuture(m);
        };
        // Nothing to delete, since storeCapture above writes no file.
        e.release = [](const std::string&) {};
        e.now = [] { return constatNow(); };
        return e;
    }
};

// Checks up to 400 times with 5 ms between checks, so about two seconds at least before giving up.
// It returns without telling whether the condition was met. qWait keeps the event loop running,
// which lets results of futures and timers reach the notifier meanwhile.
void waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) QTest::qWait(5);
}

Builder wizard(Setup setup) {
    return [setup](Scene& scene) -> QWidget* {
        // Shared with the provider function below, which may run after this builder has returned.
        auto engine = std::make_shared<GalleryEngine>();
        engine->setup = setup;
        // Both overrides have to be given before the container is read below, because that read
        // builds the container and later overrides are not taken in.
        scene.override(overrideWith(webConstatProvider, [engine](Ref&) {
            // The real pace only for the sealing's own picture.
            return std::make_shared<WebConstatNotifier>(engine->engine(),
                                                        WebConstatNotifier::Options{std::chrono::milliseconds(1)});
        }));
        // The fake view stands in for a browser, so no page is fetched. The step after showing
        // finds it again by its FakeCaptureWebView type.
        scene.override(overrideWithValue(captureWebViewFactoryProvider, CaptureWebViewFactory([](QWidget* parent) {
                                             return static_cast<CaptureWebView*>(new FakeCaptureWebView(parent));
                                         })));
        // The wizard's state is made before the screen, as when it is opened again.
        auto n = scene.container().read(webConstatProvider);
        // Each later stage goes through the notifier's own calls in the order a user would cause
        // them: audit, captures, sealing. The initial stage makes none of them.
        if (setup.stage != Stage::initial) {
            n->startAudit();
            // For Stage::auditing the phase never changes, so the second test ends the wait at
            // once instead of using up the whole limit.
            waitFor([&] { return n->state().phase != WebConstatPhase::auditing || setup.stage == Stage::auditing; });
        }
        // Sealing works on captures, so the stages from finalizing on need them as much as the
        // browsing ones.
        const bool withCaptures = setup.stage == Stage::browsing || setup.stage == Stage::capturing ||
                                  setup.stage == Stage::finalizing || setup.stage == Stage::sealFailed ||
                                  setup.stage == Stage::done;
        if (withCaptures) {
            const QColor colours[3] = {QColor(0xFF1F3A5F), QColor(0xFF557A61), QColor(0xFF8E44AD)};
            const char* urls[3] = {"https://www.example.com/offre", "https://shop.example.org/produit/42",
                                   "https://www.very-long-host-name-of-a-merchant.example.net/conditions"};
            for (int i = 0; i < 3; ++i) {
                n->addCapture(QStringLiteral("<html></html>"), previewPng(colours[i]), QString::fromLatin1(urls[i]));
            }
            // While capturing, no storing ever answers and the count cannot reach 3, so that stage
            // does not wait.
            waitFor([&] { return n->state().captures.size() == 3 || setup.stage == Stage::capturing; });
        }
        if (setup.stage == Stage::finalizing || setup.stage == Stage::sealFailed || setup.stage == Stage::done) {
            n->finalize(QStringLiteral("gallery-password"), QStringLiteral("phrase"), QStringLiteral("Offre commerciale"));
            waitFor([&] {
                // An endless sealing never leaves its phase, so the picture is taken once its
                // progress reaches 0.85. The failed and finished ones are waited for until the
                // phase changes.
                return setup.stage == Stage::finalizing ? n->state().finalizingProgress >= 0.85
                                                        : n->state().phase != WebConstatPhase::finalizing;
            });
        }
        // Built only now, so the screen's first layout already shows the stage reached above.
        auto* shown = new WebConstatScreen(scene.container());
        scene.afterShown([setup](QWidget* s) {
            // Stages and window sizes may have no web view, title field or capture button, so each
            // one is looked up and skipped when absent.
            auto* view = s->findChild<FakeCaptureWebView*>();
            // Loaded before the capture button is pressed below, so that the press finds a page in
            // the view.
            if (view && setup.stage != Stage::browsingEmpty) view->load(QUrl(QStringLiteral("https://www.example.com/offre")));
            if (setup.typedTitle) {
                if (auto* title = s->findChild<QLineEdit*>(QStringLiteral("titleField"))) {
                    title->setText(QStringLiteral("Offre commerciale du 18 décembre"));
                }
            }
            if (setup.stage == Stage::capturing) {
                if (auto* button = s->findChild<QPushButton*>(QStringLiteral("captureButton"))) button->click();
            }
        });
        return shown;
    };
}

// A dialog laid in a page so that the picture holds it; the narrow window
// shows the notice, as the wizard does there.
template <typename Make>
Builder dialog(Make make) {
    // In the narrow window make is never called, so every dialog entry gives the same notice
    // there.
    return [make](Scene& scene) -> QWidget* {
        if (!scene.isDesktop()) return new WebConstatMobileLayout({});
        auto* page = new QWidget;
        // A plain child widget does not paint its palette's background unless this is set, and the
        // grey behind the dialog would be missing.
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, QColor(0x60, 0x60, 0x60));
        page->setPalette(pal);
        auto* layout = new QVBoxLayout(page);
        // The dialog is made once the page is shown, because make needs the shown page as its
        // argument. The layout belongs to the page, so the captured pointer is still valid then.
        scene.afterShown([make, layout](QWidget* shown) {
            QDialog* d = make(shown);
            // A QDialog is a window of its own by default, and grabbing the gallery window would
            // leave it out. Qt::Widget makes it an ordinary child of the page.
            d->setWindowFlags(Qt::Widget);
            d->setAutoFillBackground(true);
            layout->addWidget(d, 0, Qt::AlignCenter);
        });
        return page;
    };
}

// Makes the given number of records, newest first; hub(0) leaves the list empty.
Builder hub(int records) {
    return [records](Scene& scene) -> QWidget* {
        std::vector<WebConstatModel> list;
        const char* titles[3] = {"Offre commerciale du 18 décembre",
                                 "Conditions générales de vente publiées sur le site du marchand, version archivée avant "
                                 "la modification annoncée",
                                 "Avis client"};
        for (int i = 0; i < records; ++i) {
            WebConstatModel m;
            m.id = m.fileHash = kHash;
            m.title = titles[i % 3];
            // Each record is one day, 86,400,000,000 microseconds, older than the one before: the
            // third is two days older than the first. The LL suffix makes the product 64 bits
            // wide, as one day already exceeds a 32-bit integer.
            m.timestamp = ConstatTime(std::chrono::microseconds(1'766'030'000'000'000 - i * 86'400'000'000LL));
            // Only the second record is a draft, and it alone has no transaction identifier, so a
            // list of three shows both kinds.
            m.status = i == 1 ? WebConstatStatus::draft : WebConstatStatus::anchored;
            if (i != 1) m.txid = kTxid;
            // Empty captures are enough to give each record its own count: 1, 2 and 3.
            m.captures.resize(static_cast<std::size_t>(i + 1));
            list.push_back(m);
        }
        // The list is copied into the provider function and again into the loader, because both
        // can run after this builder's local list is gone.
        scene.override(overrideWith(webConstatHubProvider, [list](Ref&) {
            return std::make_shared<WebConstatHubNotifier>([list] { return list; });
        }));
        return new WebConstatHubScreen(scene.container());
    };
}

// Sits in the unnamed namespace, so other screen files can have an install of their own without a
// clash at link time.
void install(Gallery& g) {
    g.add("web_constat_screen", "initial", wizard({}));
    g.add("web_constat_screen", "auditing", wizard({Stage::auditing}));
    g.add("web_constat_screen", "audit_error", wizard({Stage::auditFailed}));
    g.add("web_constat_screen", "browser_empty", wizard({Stage::browsingEmpty}));
    g.add("web_constat_screen", "browser_captures", wizard({Stage::browsing, false, true}));
    g.add("web_constat_screen", "proxy_detected", wizard({Stage::browsingEmpty, true}));
    g.add("web_constat_screen", "capturing", wizard({Stage::capturing}));
    g.add("web_constat_screen", "finalizing", wizard({Stage::finalizing}));
    g.add("web_constat_screen", "sealing_error", wizard({Stage::sealFailed}));
    g.add("web_constat_screen", "done", wizard({Stage::done, false, true}));
    g.add("web_constat_password_dialog", "default", dialog([](QWidget* shown) {
              return static_cast<QDialog*>(new WebConstatPasswordDialog(shown, shown));
          }));
    g.add("web_constat_success_dialog", "anchored", dialog([](QWidget* shown) {
              WebConstatModel m;
              m.fileHash = kHash;
              m.txid = kTxid;
              return static_cast<QDialog*>(new WebConstatSuccessDialog(m, shown));
          }));
    // Differs from the anchored entry only by its empty txid; neither entry sets the status.
    g.add("web_constat_success_dialog", "draft", dialog([](QWidget* shown) {
              WebConstatModel m;
              m.fileHash = kHash;
              return static_cast<QDialog*>(new WebConstatSuccessDialog(m, shown));
          }));
    g.add("web_constat_hub_screen", "empty", hub(0));
    g.add("web_constat_hub_screen", "list", hub(3));
}

} // namespace
TW_GALLERY_SCREENS(web_constat, install);
} // namespace tw::gallery
