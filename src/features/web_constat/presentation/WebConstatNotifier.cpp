/*
 * Drives the wizard from audit through captures to sealing by launching engine work and writing
 * each outcome into a fresh state. `startAudit` supplies the report and `addCapture` the pages
 * that `finalize` needs; `finalize` then walks `sealStep` through timed steps before the one call
 * that seals. Two members guard the waits: `generation_` is noted when work starts and compared
 * when it ends, so results from before a `resetForNewUser` leave the state alone, and `sealing_`
 * admits one sealing at a time.
 */
#include "features/web_constat/presentation/WebConstatNotifier.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/crypto/Bytes.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "features/web_constat/data/WebConstatService.h"

#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace tw {
namespace {

constexpr const char* kTag = "[WEB_CONSTAT] ";

Bytes toBytes(const QByteArray& data) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                 reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
}

} // namespace

// One `finalize` call's inputs and promise, shared by the timer callbacks and the last
// continuation. If the notifier is destroyed during the pauses, its timers no longer fire, the
// last reference drops, and QPromise's destructor cancels the unfinished future rather than
// leaving it pending.
struct WebConstatNotifier::Sealing {
    std::uint64_t generation = 0;
    std::string password;
    std::string phrase;
    std::string title;
    QPromise<void> promise;

    // Covers the ways out that never reach the engine, such as a refused call or a change of user
    // during the pauses.
    ~Sealing() {
        secureWipe(password);
        secureWipe(phrase);
    }
};

WebConstatNotifier::Engine WebConstatNotifier::engineOf(std::shared_ptr<WebConstatService> service) {
    Engine engine;
    engine.audit = [service] { return service->performEnvironmentAudit(); };
    engine.storeCapture = [service](std::string url, QByteArray png, std::string tag) {
        return runInBackground([service, url = std::move(url), png = std::move(png), tag = std::move(tag)] {
            Engine::Stored stored;
            // The lookup comes first: if it throws, no screenshot has been written and there is
            // nothing to hold or release.
            stored.dns = service->lookupDnsSync(url);
            stored.screenshotPath = service->saveScreenshotSync(toBytes(png), tag);
            // Held from the moment it exists, so no purge takes it.
            service->heldScreenshots().hold(stored.screenshotPath);
            return stored;
        });
    };
    engine.seal = [service](ConstatAuditReport audit, std::vector<CapturedPage> captures, std::string password,
                            std::string phrase, std::string title) {
        return service->finalizeConstat(std::move(audit), std::move(captures), std::move(password), std::move(phrase),
                                        std::move(title));
    };
    engine.release = [service](const std::string& path) { service->heldScreenshots().release(path); };
    engine.now = [] { return constatNow(); };
    return engine;
}

WebConstatNotifier::WebConstatNotifier(Engine engine, QObject* parent)
    : WebConstatNotifier(std::move(engine), Options{}, parent) {}

WebConstatNotifier::WebConstatNotifier(Engine engine, Options options, QObject* parent)
    : StateNotifier<WebConstatState>(WebConstatState{}, parent), engine_(std::move(engine)), options_(options) {}

WebConstatNotifier::~WebConstatNotifier() = default;

// Rethrows to sort the error by type; `error` must hold an exception, as rethrow_exception
// requires a non-null pointer.
QString WebConstatNotifier::errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const WebConstatError& e) {
        return e.translated();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::string WebConstatNotifier::hostTag(const QString& url) {
    QString host = QUrl(url).host();
    host.replace(QLatin1Char('.'), QLatin1Char('_'));
    return host.toStdString();
}

QFuture<void> WebConstatNotifier::startAudit() {
    // The start button shows only in `initial`; anything else would discard work.
    if (state().phase != WebConstatPhase::initial) return QtFuture::makeReadyFuture();
    // Set before the engine is asked, so a second call made meanwhile finds `auditing` and returns
    // at once.
    setState(state().copyWith({.phase = WebConstatPhase::auditing, .clearError = true}));
    const std::uint64_t generation = generation_;
    QFuture<ConstatAuditReport> audit;
    try {
        audit = engine_.audit();
    } catch (...) {
        // A throw from the call itself becomes a failed future, so both kinds of failure meet in
        // the handlers below.
        audit = QtFuture::makeExceptionalFuture<ConstatAuditReport>(std::current_exception());
    }
    return tw::then(this, audit, [this, generation](QFuture<ConstatAuditReport> done) {
        if (generation != generation_) return;
        try {
            ConstatAuditReport report = done.result();
            setState(state().copyWith({.phase = WebConstatPhase::navigating, .auditReport = std::move(report)}));
        } catch (const NtpSyncException& e) {
            consoleLine(std::string(kTag) + "Audit failed: " + e.what());
            setState(state().copyWith({.phase = WebConstatPhase::error, .error = translate("web_constat.audit.ntp_failed")}));
        } catch (...) {
            const QString text = errorText(std::current_exception());
            consoleLine(std::string(kTag) + "Audit failed: " + text.toStdString());
            setState(state().copyWith({.phase = WebConstatPhase::error,
                                       .error = translate("ui.web_constat_provider.audit_echoue",
                                                          {{QStringLiteral("e"), text}})}));
        }
    });
}

QFuture<void> WebConstatNotifier::addCapture(const QString& html, const QByteArray& png, const QString& url) {
    // Strict parsing before anything is stored: an empty or malformed address fails without a DNS
    // lookup or a file.
    if (!QUrl(url, QUrl::StrictMode).isValid()) {
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(std::invalid_argument("FormatException: invalid address: " + url.toStdString())));
    }
    const std::uint64_t generation = generation_;
    QFuture<Engine::Stored> stored;
    try {
        stored = engine_.storeCapture(url.toStdString(), png, hostTag(url));
    } catch (...) {
        return QtFuture::makeExceptionalFuture(std::current_exception());
    }
    return tw::then(this, stored, [this, generation, html, png, url](const Engine::Stored& file) {
        if (generation != generation_) {
            // Taken for the previous user: not theirs to keep.
            if (engine_.release) engine_.release(file.screenshotPath);
            return;
        }
        CapturedPage page;
        page.url = url.toStdString();
        page.screenshotPath = file.screenshotPath;
        page.htmlSource = html.toStdString();
        page.dnsResult = file.dns;
        // The time at which storing finished, not when the call came in.
        page.capturedAt = formatConstatTime(engine_.now ? engine_.now() : constatNow());
        // Both lists from the state as it stands now, in one change.
        auto captures = state().captures;
        auto previews = state().screenshotPreviews;
        captures.push_back(std::move(page));
        previews.push_back(png);
        setState(state().copyWith({.captures = std::move(captures), .screenshotPreviews = std::move(previews)}));
    });
}

QFuture<void> WebConstatNotifier::finalize(QString password, QString recoveryPhrase, QString title) {
    auto sealing = std::make_shared<Sealing>();
    sealing->password = password.toStdString();
    sealing->phrase = recoveryPhrase.toStdString();
    sealing->title = title.toStdString();
    // The caller's copies are the caller's; ours go once handed over.
    password.fill(QLatin1Char(' '));
    recoveryPhrase.fill(QLatin1Char(' '));
    sealing->promise.start();
    QFuture<void> future = sealing->promise.future();
    // `sealing_` is tested beside the phase because a reset puts the phase back to `initial` while
    // the earlier user's sealing may still run. A refused call gets an already finished future and
    // leaves the state as it was.
    if (sealing_ || state().phase == WebConstatPhase::finalizing || !state().auditReport || state().captures.empty()) {
        sealing->promise.finish();
        return future;
    }
    sealing_ = true;
    sealing->generation = generation_;
    setState(state().copyWith(
        {.phase = WebConstatPhase::finalizing, .finalizingStep = QString::fromLatin1(kStepZip), .finalizingProgress = 0.2}));
    QTimer::singleShot(options_.stepPause, this, [this, sealing] { sealStep(sealing, 1); });
    return future;
}

// Shows one step, then schedules the next: after zip at 0.2 from `finalize`, step 1 shows encrypt
// at 0.4, step 2 sign at 0.65 and step 3 anchor at 0.85. The first steps only mark time: the
// engine is called in step 3, about 1.5 s after `finalize` with the default 500 ms pause.
void WebConstatNotifier::sealStep(const std::shared_ptr<Sealing>& sealing, int step) {
    if (sealing->generation != generation_) {
        // The user changed during the pauses: nothing is sealed for them.
        sealing_ = false;
        sealing->promise.finish();
        return;
    }
    if (step == 1 || step == 2) {
        setState(state().copyWith({.finalizingStep = QString::fromLatin1(step == 1 ? kStepEncrypt : kStepSign),
                                   .finalizingProgress = step == 1 ? 0.4 : 0.65}));
        QTimer::singleShot(options_.stepPause, this, [this, sealing, step] { sealStep(sealing, step + 1); });
        return;
    }
    setState(state().copyWith({.finalizingStep = QString::fromLatin1(kStepAnchor), .finalizingProgress = 0.85}));
    QFuture<WebConstatModel> sealed;
    try {
        // The captures as they stand now, with those that completed during the pauses.
        sealed = engine_.seal(*state().auditReport, state().captures, std::move(sealing->password),
                              std::move(sealing->phrase), sealing->title);
    } catch (...) {
        sealed = QtFuture::makeExceptionalFuture<WebConstatModel>(std::current_exception());
    }
    secureWipe(sealing->password);
    sealing->password.clear();
    secureWipe(sealing->phrase);
    sealing->phrase.clear();
    tw::then(this, sealed, [this, sealing](QFuture<WebConstatModel> done) {
        // Cleared on success, on failure and for a stale generation alike; left set, it would make
        // `finalize` refuse every later call.
        sealing_ = false;
        const bool current = sealing->generation == generation_;
        try {
            WebConstatModel record = done.result();
            if (current) {
                setState(state().copyWith({.phase = WebConstatPhase::done, .result = record, .finalizingProgress = 1.0}));
            }
            // Outside the `current` test, because the record exists even when a reset has made
            // this sealing stale.
            Q_EMIT recordSaved(record);
        } catch (...) {
            const QString text = errorText(std::current_exception());
            consoleLine(std::string(kTag) + "Finalize failed: " + text.toStdString());
            if (current) {
                setState(state().copyWith({.phase = WebConstatPhase::error,
                                           .error = translate("ui.web_constat_provider.finalisation_echouee",
                                                              {{QStringLiteral("e"), text}})}));
            }
        }
        // Finished last, on failure too, so whoever waits on the future finds the outcome already
        // in the state.
        sealing->promise.finish();
    });
}

// A present report tells the two failures apart: a failed audit leaves none, while a sealing
// cannot start without one. Captures are kept, so a failed sealing can be tried again; outside
// `error` the state is returned unchanged.
WebConstatState WebConstatNotifier::backToNavigation() {
    if (state().phase == WebConstatPhase::error) {
        const bool audited = state().auditReport.has_value();
        setState(state().copyWith(
            {.phase = audited ? WebConstatPhase::navigating : WebConstatPhase::initial, .clearError = true}));
    }
    return state();
}

// Reaches only captures already in the state; one still being stored is released by the
// continuation in `addCapture`.
void WebConstatNotifier::releaseAll(const WebConstatState& state) {
    if (!engine_.release) return;
    for (const auto& page : state.captures) engine_.release(page.screenshotPath);
}

// Raising `generation_` marks running work as stale, and the paths must be released while the
// state still lists them. `sealing_` is left alone, since a sealing under way clears it when it
// ends.
void WebConstatNotifier::resetForNewUser() {
    ++generation_;
    releaseAll(state());
    setState(WebConstatState{});
}

} // namespace tw
