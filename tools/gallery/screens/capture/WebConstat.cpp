// Screens of src/features/web_constat (capture wizard and capture list).
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/i18n/Translator.h"
#include "core/timing/Clock.h"

#include "features/web_constat/data/WebConstatService.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatNotifier.h"
#include "features/web_constat/presentation/WebConstatPresentationProviders.h"
#include "features/web_constat/screens/CaptureWebView.h"
#include "features/web_constat/screens/ConstatWidgets.h"
#include "features/web_constat/screens/WebConstatDesktopLayout.h"
#include "features/web_constat/screens/WebConstatDetailScreen.h"
#include "features/web_constat/screens/WebConstatScreen.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tw::gallery {
namespace {

// Serves as both id and file hash of the full records below, so records in one list share the same
// id.
constexpr const char* kHash = "9f2c4e1a7b3d5c6e8f0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6a";
// Given only to records shown as anchored; drafts are left without a transaction id.
constexpr const char* kTxid = "Xq3vT9kLmN2pR7sW4yZ1aB6cD8eF0gH5jK3lM9nP2qR";

// How far the wizard is taken before the picture.
enum class Stage { initial, auditing, auditFailed, browsingEmpty, browsing, capturing, finalizing, sealFailed, done };

// install() fills this by position, so the order of the fields matters: {Stage::browsing, false,
// true} means no proxy and a typed title.
struct Setup {
    Stage stage = Stage::initial;
    // Makes the audit report a proxy, and a clock offset of -40 ms instead of 12.
    bool proxy = false;
    bool typedTitle = false;
};

// A picture of a page, as the strip shows it.
QByteArray previewPng(const QColor& colour) {
    QImage image(320, 240, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the whole area is filled before the bars are drawn
    // on it.
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, 320, 40, colour);
    p.fillRect(20, 60, 200, 16, QColor(0xFFD0D4DC));
    p.fillRect(20, 90, 260, 10, QColor(0xFFE3E7EE));
    p.fillRect(20, 110, 240, 10, QColor(0xFFE3E7EE));
    // The painter must let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, which therefore has to be declared before it and
    // outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An engine whose audit answers (or never does), whose captures are stored
// at once, and whose sealing never ends, fails or answers a record.
struct GalleryEngine {
    Setup setup;

    // Gives the notifier its functions. They capture a copy of setup and not this object, so setup
    // must be filled in before the call; a later change has no effect on them.
    WebConstatNotifier::Engine engine() {
        WebConstatNotifier::Engine e;
        const Setup s = setup;
        // Owns the promises that never finish. Destroying an unfinished QPromise cancels its
        // future, which would end the waiting state that the picture needs. The functions share
        // the list, so it lives as long as one of them does, and shared_ptr<void> lets promises of
        // different types sit together.
        auto keep = std::make_shared<std::vector<std::shared_ptr<void>>>();
        e.audit = [s, keep] {
            if (s.stage == Stage::auditing) {
                auto p = std::make_shared<QPromise<ConstatAuditReport>>();
                p->start();
                keep->push_back(p);
                return p->future();
            }
            // The failure is a finished future that carries the exception, so it reaches the
            // notifier the same way as a failed asynchronous audit.
            if (s.stage == Stage::auditFailed) {
                return QtFuture::makeExceptionalFuture<ConstatAuditReport>(
                    std::make_exception_ptr(NtpSyncException(NtpSyncException::kNoAnswer)));
            }
            ConstatAuditReport r;
            r.ipAddress = "203.0.113.42";
            r.ntpOffsetMs = s.proxy ? -40 : 12;
            r.proxyDetected = s.proxy;
            r.osInfo = "linux Debian GNU/Linux 12 6.1.0";
            r.capturedAt = "2026-12-18T05:00:00.000Z";
            return QtFuture::makeReadyFuture(r);
        };
        // The page's content is ignored and no file is written: the path is only formed from the
        // tag, so "a" gives "/tmp/a.png".
        e.storeCapture = [s, keep](std::string, QByteArray, std::string tag) {
            if (s.stage == Stage::capturing) {
                auto p = std::make_shared<QPromise<WebConstatNotifier::Engine::Stored>>();
                p->start();
                keep->push_back(p);
                return p->future();
            }
            return QtFuture::makeReadyFuture(WebConstatNotifier::Engine::Stored{"93.184.216.34", "/tmp/" + tag + ".png"});
        };
        // Two stages end here without a record: finalizing leaves its promise open, and sealFailed
        // answers the error for a missing phrase. Otherwise the audit, captures and title are
        // handed back in the record, so the done screen shows what the wizard had gathered.
        e.seal = [s, keep](ConstatAuditReport audit, std::vector<CapturedPage> captures, std::string, std::string,
                           std::string title) {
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
            m.id = m.fileHash = kHash;
            m.title = title;
            m.status = WebConstatStatus::anchored;
            m.txid = kTxid;
            m.auditReport = audit;
            m.captures = captures;
            return QtFuture::makeReadyFuture(m);
        };
        // Has nothing to remove, since storeCapture wrote no file.
        e.release = [](const std::string&) {};
        e.now = [] { return constatNow(); };
        return e;
    }
};

// Checks first, then up to 400 times lets the event loop run for 5 ms, so it gives up after about
// 2 seconds. The event loop must turn here for queued results to reach the notifier. Running out
// of time is not reported: the scene goes on with the state it has.
void waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) QTest::qWait(5);
}

// Drives the notifier to the wanted stage before the screen exists, with the same calls that the
// stage needs in use: audit, captures, sealing. Each step waits for the one before. What needs
// widgets, such as the typed title or the capture button, is left to afterShown.
Builder wizard(Setup setup) {
    return [setup](Scene& scene) -> QWidget* {
        auto engine = std::make_shared<GalleryEngine>();
        engine->setup = setup;
        scene.override(overrideWith(webConstatProvider, [engine](Ref&) {
            // The real pace only for the sealing's own picture.
            return std::make_shared<WebConstatNotifier>(engine->engine(),
                                                        WebConstatNotifier::Options{std::chrono::milliseconds(1)});
        }));
        // The fake view takes the place of the web engine, so no page is fetched. The cast gives
        // the lambda the base type as its return type.
        scene.override(overrideWithValue(captureWebViewFactoryProvider, CaptureWebViewFactory([](QWidget* parent) {
                                             return static_cast<CaptureWebView*>(new FakeCaptureWebView(parent));
                                         })));
        // The wizard's state is made before the screen, as when it is opened again.
        auto n = scene.container().read(webConstatProvider);
        if (setup.stage != Stage::initial) {
            n->startAudit();
            // An audit that never answers keeps its phase for good, so for that stage the
            // condition is true at once; otherwise the scene would lose the full 2 seconds.
            waitFor([&] { return n->state().phase != WebConstatPhase::auditing || setup.stage == Stage::auditing; });
        }
        // These stages show or seal captures. The initial, auditing, auditFailed and browsingEmpty
        // stages must stay without them.
        const bool withCaptures = setup.stage == Stage::browsing || setup.stage == Stage::capturing ||
                                  setup.stage == Stage::finalizing || setup.stage == Stage::sealFailed ||
                                  setup.stage == Stage::done;
        if (withCaptures) {
            const QColor colours[3] = {QColor(0xFF1F3A5F), QColor(0xFF557A61), QColor(0xFF8E44AD)};
            const char* urls[3] = {"https://www.example.com/offre", "https://shop.example.org/produit/42",
                                   "https://www.very-long-host-name-of-a-merchant.example.net/conditions"};
            for (int i = 0; i < 3; ++i) {
                // Each capture gets its own header colour and address, so the three can be told
                // apart; the last host name is long on purpose to test the space for it.
                n->addCapture(QStringLiteral("<html></html>"), previewPng(colours[i]), QString::fromLatin1(urls[i]));
            }
            // While capturing, storing never ends and the count cannot reach 3, so that stage does
            // not wait.
            waitFor([&] { return n->state().captures.size() == 3 || setup.stage == Stage::capturing; });
        }
        if (setup.stage == Stage::finalizing || setup.stage == Stage::sealFailed || setup.stage == Stage::done) {
            n->finalize(QStringLiteral("gallery-password"), QStringLiteral("phrase"), QStringLiteral("Offre commerciale"));
            // A sealing that never ends keeps its phase, so its progress is watched instead, until
            // it reaches 0.85. The failed and done stages wait for the phase to change.
            waitFor([&] {
                return setup.stage == Stage::finalizing ? n->state().finalizingProgress >= 0.85
                                                        : n->state().phase != WebConstatPhase::finalizing;
            });
        }
        auto* shown = new WebConstatScreen(scene.container());
        scene.afterShown([setup](QWidget* s) {
            // The view is looked for by type and may be absent, as not every stage shows a
            // browser. With browsingEmpty it is there but nothing is loaded, which leaves it
            // blank.
            auto* view = s->findChild<FakeCaptureWebView*>();
            if (view && setup.stage != Stage::browsingEmpty) view->load(QUrl(QStringLiteral("https://www.example.com/offre")));
            if (setup.typedTitle) {
                if (auto* title = s->findChild<QLineEdit*>(QStringLiteral("titleField"))) {
                    title->setText(QStringLiteral("Offre commerciale du 18 décembre"));
                }
            }
            // The captures sent before the screen was made are still pending; the click adds the
            // one a user would start from the page.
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
    // make receives the shown page as parent and returns the dialog. It runs only after the page
    // is shown, so the dialog is made over a page that has its size.
    return [make](Scene& scene) -> QWidget* {
        if (!scene.isDesktop()) return new WebConstatMobileLayout({});
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, QColor(0x60, 0x60, 0x60));
        page->setPalette(pal);
        auto* layout = new QVBoxLayout(page);
        scene.afterShown([make, layout](QWidget* shown) {
            QDialog* d = make(shown);
            // Without plain widget flags the dialog would open as a separate window and be missing
            // from the picture of the page.
            d->setWindowFlags(Qt::Widget);
            d->setAutoFillBackground(true);
            layout->addWidget(d, 0, Qt::AlignCenter);
        });
        return page;
    };
}

// Makes the given number of records, of which the second is a draft: hub(3) gives anchored, draft,
// anchored, and hub(0) the empty list.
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
            // The index wraps, so a fourth record would take the first title again.
            m.title = titles[i % 3];
            // Each record is one day, 86'400'000'000 microseconds, older than the one before. The
            // third, with i = 2, stands at 1'765'857'200'000'000.
            m.timestamp = ConstatTime(std::chrono::microseconds(1'766'030'000'000'000 - i * 86'400'000'000LL));
            m.status = i == 1 ? WebConstatStatus::draft : WebConstatStatus::anchored;
            if (i != 1) m.txid = kTxid;
            // The captures are blank and only their number counts: 1, 2, 3 for the first three
            // records.
            m.captures.resize(static_cast<std::size_t>(i + 1));
            list.push_back(m);
        }
        // The notifier reads its records through a function, here one that answers a copy of the
        // prepared list.
        scene.override(overrideWith(webConstatHubProvider, [list](Ref&) {
            return std::make_shared<WebConstatHubNotifier>([list] { return list; });
        }));
        return new WebConstatHubScreen(scene.container());
    };
}


// The capture detail: what its actions answer, and how far it is taken.
enum class DetailStage { idle, verifying, verified, verifyFailed, reanchoring, exporting, htmlDialog, valueDialog, draftVerify };

// Lays out one record with its captures, replaces the actions and the clock, and then clicks what
// the stage asks for. The overrides must be in place before the screen is made on the last line,
// because the clicks rely on the replaced actions.
Builder detail(bool anchored, DetailStage stage) {
    return [anchored, stage](Scene& scene) -> QWidget* {
        auto shots = std::make_shared<QTemporaryDir>();
        const QString shot = shots->filePath(QStringLiteral("web_constat_screenshot_gallery.png"));
        QFile file(shot);
        if (file.open(QIODevice::WriteOnly)) file.write(previewPng(QColor(0xFF1F3A5F)));
        file.close();
        // Keeps the temporary folder until the scene ends. Without it the folder would be removed
        // when this function returns, and the screenshot with it.
        scene.atEnd([shots] {});

        WebConstatModel m;
        m.id = m.fileHash = kHash;
        m.title = "Conditions générales de vente publiées sur le site du marchand";
        m.timestamp = ConstatTime(std::chrono::microseconds(1'766'030'000'000'000));
        // A draft carries an anchoring error in place of the transaction id, so the two kinds of
        // record do not mix.
        m.status = anchored ? WebConstatStatus::anchored : WebConstatStatus::draft;
        if (anchored) m.txid = kTxid;
        else m.anchorError = "Erreur réseau : délai dépassé";
        // Filled by position: address, clock offset in ms, proxy flag, system, time. Only the
        // draft reports a proxy, so both cases of the flag are pictured.
        m.auditReport = {"203.0.113.42", -7, !anchored, "linux Debian GNU/Linux 12 6.1.0", "2025-12-18T05:00:00.000Z"};
        m.captures.push_back({"https://www.example.com/conditions-generales", shot.toStdString(),
                              "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><title>CGV</title></head>\n<body>\n  <h1>Conditions "
                              "générales</h1>\n  <p>Article 1 — Objet</p>\n</body>\n</html>",
                              "93.184.216.34", "2025-12-18T05:01:12.000Z"});
        // This path does not exist, so the second capture shows how the page copes with a lost
        // screenshot. It also has two addresses, one of each IP version, where the first capture
        // has one.
        m.captures.push_back({"https://www.example.com/tarifs", "/nonexistent/web_constat_screenshot_gone.png", "<html></html>",
                              "93.184.216.34, 2606:2800:220:1::248", "2025-12-18T05:02:40.000Z"});
        // The first 16 characters are replaced by 16 others, so the length stays 9254 while the
        // start looks varied and can be told from the public key's.
        m.signature = std::string(9254, 'c').replace(0, 16, "3fa9c2e1b7d04a55");
        m.publicKey = std::string(5184, 'e').replace(0, 16, "9b1d77c0aa42f311");
        m.pqcAlgorithm = "ML-DSA-87";

        // A clock that stands still 75 minutes after the record makes the times shown relative to
        // now the same in each run. The cast is needed because system_clock may count in another
        // unit than microseconds.
        auto clock = std::make_shared<ManualClock>(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(m.timestamp.time_since_epoch() + std::chrono::minutes(75))));
        auto held = std::make_shared<std::vector<std::shared_ptr<void>>>();
        // Answers a future that is started and never finished, and stores its promise in held so
        // that it is not cancelled early. The type_identity argument only carries T, which a
        // lambda could not deduce from an empty call.
        auto pending = [held]<typename T>(std::type_identity<T>) {
            auto p = std::make_shared<QPromise<T>>();
            p->start();
            held->push_back(p);
            return p->future();
        };
        WebConstatDetailActions a;
        // A pending answer for verifying, an error for verifyFailed, and three passed checks for
        // the rest. draftVerify has no branch of its own, so a refusal in that picture comes from
        // the screen and not from this answer.
        a.verify = [stage, pending](WebConstatModel) {
            if (stage == DetailStage::verifying) return pending(std::type_identity<ConstatVerificationResult>{});
            ConstatVerificationResult r;
            // A fixed time, 10'000 seconds after the record's own, so the picture does not change
            // from run to run.
            r.verifiedAt = ConstatTime(std::chrono::microseconds(1'766'040'000'000'000));
            if (stage == DetailStage::verifyFailed) {
                r.error = translate(QStringLiteral("ui.web_constat_service.transaction_introuvable_sur_le_gateway")).toStdString();
            } else {
                r.arweaveFound = r.hashValid = r.signatureValid = true;
            }
            return QtFuture::makeReadyFuture(r);
        };
        // Never finishes, like the PDF and the package below, so the page stays in its busy state
        // once the button is clicked.
        a.reanchor = [pending](WebConstatModel) { return pending(std::type_identity<WebConstatModel>{}); };
        a.generatePdf = [held](WebConstatModel, QString) {
            auto p = std::make_shared<QPromise<void>>();
            p->start();
            held->push_back(p);
            return p->future();
        };
        a.buildPackage = [pending](WebConstatModel) { return pending(std::type_identity<Bytes>{}); };
        // Destroying the unfinished promises cancels their futures, so nothing is left waiting
        // when the scene ends.
        scene.atEnd([held] { held->clear(); });
        scene.override(overrideWithValue(webConstatDetailActionsProvider, a));
        scene.override(overrideWithValue(webConstatDetailClockProvider, std::shared_ptr<Clock>(clock)));
        scene.afterShown([stage](QWidget* s) {
            // A missing button is skipped silently, and click() has no effect on a disabled one.
            // The picture then simply shows the page untouched.
            auto click = [s](const char* name) {
                if (auto* b = s->findChild<QAbstractButton*>(QString::fromLatin1(name))) b->click();
            };
            switch (stage) {
            case DetailStage::verifying:
            case DetailStage::verified:
            case DetailStage::verifyFailed:
            case DetailStage::draftVerify:
                click("verifyButton");
                // The verification section closes the page.
                if (auto* body = s->findChild<QScrollArea*>(QStringLiteral("detailBody"))) {
                    // The 50 ms let the section that the click opens take its place. The content
                    // is resized before the maximum is read, or the scroll would stop at the old
                    // end. With body as context, the timer is dropped if the scroll area is
                    // destroyed first.
                    QTimer::singleShot(50, body, [body] {
                        body->widget()->adjustSize();
                        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
                    });
                }
                break;
            case DetailStage::reanchoring: click("reanchorButton"); break;
            // Both exports are started and neither finishes, so one picture holds the two busy
            // buttons.
            case DetailStage::exporting:
                click("pdfButton");
                click("packageButton");
                break;
            // The number is the capture's position: 0 is the first one, whose HTML has several
            // lines.
            case DetailStage::htmlDialog: click("viewHtml0"); break;
            case DetailStage::valueDialog:
                // The button is looked for inside the signature's row, so a viewFull button of
                // another row is not clicked by mistake.
                if (auto* row = s->findChild<QWidget*>(QStringLiteral("cryptoSignature"))) {
                    if (auto* b = row->findChild<QToolButton*>(QStringLiteral("viewFull"))) b->click();
                }
                break;
            case DetailStage::idle: break;
            }
        });
        return new WebConstatDetailScreen(scene.container(), m);
    };
}

// Registers each picture under a screen name and a state name. The Builders only store their
// settings here; notifiers, files and widgets are made when a scene runs.
void install(Gallery& g) {
    g.add("web_constat_screen", "initial", wizard({}));
    g.add("web_constat_screen", "auditing", wizard({Stage::auditing}));
    g.add("web_constat_screen", "audit_error", wizard({Stage::auditFailed}));
    g.add("web_constat_screen", "browser_empty", wizard({Stage::browsingEmpty}));
    g.add("web_constat_screen", "browser_captures", wizard({Stage::browsing, false, true}));
    // The second field is the proxy flag, so this is the browser_empty stage with a proxy in the
    // audit.
    g.add("web_constat_screen", "proxy_detected", wizard({Stage::browsingEmpty, true}));
    g.add("web_constat_screen", "capturing", wizard({Stage::capturing}));
    g.add("web_constat_screen", "finalizing", wizard({Stage::finalizing}));
    g.add("web_constat_screen", "sealing_error", wizard({Stage::sealFailed}));
    g.add("web_constat_screen", "done", wizard({Stage::done, false, true}));
    // The cast gives each lambda the return type QDialog*, the type that dialog() works with.
    g.add("web_constat_password_dialog", "default", dialog([](QWidget* shown) {
              return static_cast<QDialog*>(new WebConstatPasswordDialog(shown, shown));
          }));
    g.add("web_constat_success_dialog", "anchored", dialog([](QWidget* shown) {
              WebConstatModel m;
              m.fileHash = kHash;
              m.txid = kTxid;
              return static_cast<QDialog*>(new WebConstatSuccessDialog(m, shown));
          }));
    // The same dialog without a transaction id, which is what makes it the draft case.
    g.add("web_constat_success_dialog", "draft", dialog([](QWidget* shown) {
              WebConstatModel m;
              m.fileHash = kHash;
              return static_cast<QDialog*>(new WebConstatSuccessDialog(m, shown));
          }));
    g.add("web_constat_hub_screen", "empty", hub(0));
    g.add("web_constat_hub_screen", "list", hub(3));
    g.add("web_constat_detail_screen", "anchored", detail(true, DetailStage::idle));
    g.add("web_constat_detail_screen", "verifying", detail(true, DetailStage::verifying));
    g.add("web_constat_detail_screen", "verified", detail(true, DetailStage::verified));
    g.add("web_constat_detail_screen", "verify_failed", detail(true, DetailStage::verifyFailed));
    g.add("web_constat_detail_screen", "exporting", detail(true, DetailStage::exporting));
    g.add("web_constat_detail_screen", "html_dialog", detail(true, DetailStage::htmlDialog));
    g.add("web_constat_detail_screen", "value_dialog", detail(true, DetailStage::valueDialog));
    g.add("web_constat_detail_screen", "draft", detail(false, DetailStage::idle));
    // Uses a draft record, since the button that starts the anchoring again is what the stage
    // clicks.
    g.add("web_constat_detail_screen", "draft_reanchoring", detail(false, DetailStage::reanchoring));
    g.add("web_constat_detail_screen", "draft_verify_refused", detail(false, DetailStage::draftVerify));
}

} // namespace
TW_GALLERY_SCREENS(web_constat, install);
} // namespace tw::gallery
