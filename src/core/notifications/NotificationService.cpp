/*
 * Turns finished work into desktop notifications through one process-wide state: the borrowed
 * facility, whether it is ready, and where the application's activity is read from. The show
 * functions return early until init has succeeded. Anchoring and draft notices go straight to the
 * facility and let its errors out, while a document notice first asks whether the application is
 * active and turns a failure to build or send it into a console line.
 */
#include "core/notifications/NotificationService.h"

#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/notifications/LocalNotificationsFacility.h"

#include <QGuiApplication>

#include <mutex>

namespace tw {
namespace {

struct State {
    platform::LocalNotificationsFacility* facility = nullptr;
    bool initialized = false;
    NotificationService::StateSource activeSource;
};

State& state() {
    static State s;
    return s;
}

// Gives nothing when there is no application object or when it is not a GUI one, which the cast of
// instance() tells apart.
std::optional<bool> guiApplicationIsActive() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return std::nullopt;
    }
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace

void NotificationService::init(platform::LocalNotificationsFacility* facility) {
    State& s = state();
    // Cleared before any check can throw, so that a failed second init leaves the service silent
    // instead of still using the earlier facility. The activity source is kept.
    s.initialized = false;
    s.facility = nullptr;
    if (facility == nullptr) {
        throw platform::FacilityError("no local notification facility");
    }
    if (!facility->isAvailable()) {
        throw platform::FacilityError(facility->unavailableReason());
    }
    facility->initialize();
    // Stored only once initialize() has returned: if it throws, the flag stays false and the show
    // functions never reach the pointer.
    s.facility = facility;
    s.initialized = true;
}

bool NotificationService::isInitialized() { return state().initialized; }

void NotificationService::showAnchoringDone(bool success, const QString& proofTitle) {
    State& s = state();
    if (!s.initialized) {
        return;
    }
    const TranslationArgs args = {{QStringLiteral("proofTitle"), proofTitle}};
    const QString title = translate(success ? QStringLiteral("ui.notification_service.ancrage_termine")
                                            : QStringLiteral("ui.notification_service.ancrage_echoue"));
    const QString body = translate(success ? QStringLiteral("ui.notification_service.est_ancre_sur_la_blockchain")
                                           : QStringLiteral("ui.notification_service.une_erreur_est_survenue_un"),
                                   args);
    s.facility->show(kAnchoringId, title, body);
}

void NotificationService::showDraftSaved(const QString& proofTitle) {
    State& s = state();
    if (!s.initialized) {
        return;
    }
    // Same id as an anchoring result, so a draft notice and that result replace each other instead
    // of piling up.
    s.facility->show(kAnchoringId, translate(QStringLiteral("ui.notification_service.brouillon_enregistre")),
                     translate(QStringLiteral("ui.notification_service.brouillon_enregistre_corps"),
                               {{QStringLiteral("proofTitle"), proofTitle}}));
}

void NotificationService::showDocumentReady(bool success, const QString& documentTitle) {
    State& s = state();
    if (!s.initialized) {
        return;
    }
    // A source that was set replaces the GUI query entirely, even when it answers nothing.
    const std::optional<bool> active = s.activeSource ? s.activeSource() : guiApplicationIsActive();
    // An unknown state counts as active: the notice is sent only when the application is known not
    // to be.
    if (!active.has_value() || *active) {
        return; // the user sees the result on screen
    }
    try {
        const TranslationArgs args = {{QStringLiteral("title"), documentTitle}};
        const QString title = translate(success ? QStringLiteral("ui.notification_service.document_pret")
                                                : QStringLiteral("ui.notification_service.document_echec"));
        const QString body = translate(success ? QStringLiteral("ui.notification_service.document_pret_corps")
                                               : QStringLiteral("ui.notification_service.document_echec_corps"),
                                       args);
        s.facility->show(kDocumentId, title, body);
    } catch (const std::exception& e) {
        consoleLine(std::string("[NOTIFICATION] Notification de document impossible : ") + e.what());
    } catch (...) {
        consoleLine("[NOTIFICATION] Notification de document impossible : unknown error");
    }
}

void NotificationService::setActiveStateSource(StateSource source) { state().activeSource = std::move(source); }

// Also drops the activity source, which init leaves in place.
void NotificationService::resetForTesting() { state() = State{}; }

} // namespace tw
