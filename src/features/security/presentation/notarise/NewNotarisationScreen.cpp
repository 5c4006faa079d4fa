/*
 * Shows the form for a new proof around a NewNotarisationFlow, which holds the state and does the
 * work. A start goes from a layout's action through startNotarisation() to the flow; its signals
 * come back as snack bars on failure or as the result dialog on success. The back button and the
 * dialog's button both end in leave(), which announces the departure and then closes the route.
 * Billing is optional: without it the form still works.
 */
#include "features/security/presentation/notarise/NewNotarisationScreen.h"

#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/log/UncaughtErrors.h"
#include "core/review/ReviewPrompt.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/security/presentation/notarise/layouts/NewNotarisationDesktopLayout.h"
#include "features/security/presentation/notarise/layouts/NewNotarisationMobileLayout.h"
#include "features/security/presentation/notarise/overlays/NotarisationResultDialog.h"
#include "features/security/presentation/notarise/NotariseProviders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

NewNotarisationScreen::NewNotarisationScreen(ProviderContainer& container, QWidget* parent)
    : NewNotarisationScreen(container, NewNotarisationFlow::Options{}, parent) {}

// The flow is made in the initialiser list because the layout builders below dereference it. As a
// child of the screen it is deleted with it, while a run in progress refers to it only weakly.
NewNotarisationScreen::NewNotarisationScreen(ProviderContainer& container, NewNotarisationFlow::Options options,
                                             QWidget* parent)
    : QWidget(parent), container_(&container), flow_(new NewNotarisationFlow(container, std::move(options), this)) {
    setObjectName(QStringLiteral("NewNotarisationScreen"));
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);
    // A failed read leaves billing_ null. The layouts receive it as it is, and the refresh at the
    // end of this constructor tests it.
    try {
        billing_ = container.read(billingControllerProvider);
    } catch (const std::exception& e) {
        // Without billing figures the layouts count 10 credits and skip the storage check.
        consoleLine(std::string("[NOTARISATION] Billing state unavailable: ") + e.what());
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gap, theme.metrics.gapSmall);
    auto* back = makeBackButton(translate("ui.new_notarisation_screen.retour"), bar);
    connect(back, &QToolButton::clicked, this, [this] { leave(false); });
    barLayout->addWidget(back);
    auto* title = new QLabel(translate("notarisation.new.title"), bar);
    title->setObjectName(QStringLiteral("screenTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    barLayout->addWidget(title, 1);
    outer->addWidget(bar);

    // The layouts are built later than this constructor's body, so both builders copy this local;
    // a reference to it would dangle by then.
    NewNotarisationLayout::Actions actions;
    actions.pick = [this] { flow_->pickFiles(this); };
    // Goes through the screen rather than straight to the flow, so that the shown layout's rules
    // are checked before a run begins.
    actions.start = [this](bool draft) { startNotarisation(draft); };
    actions.recharge = [this] { openBilling(); };
    adaptive_ = new AdaptiveLayout(
        [this, actions]() -> QWidget* { return new NewNotarisationMobileLayout(*flow_, billing_, actions); },
        [this, actions]() -> QWidget* {
            // The flow ignores an index that is out of range or arrives during a run, so the
            // callback needs no test of its own.
            return new NewNotarisationDesktopLayout(*flow_, billing_, actions, [this](int i) { flow_->removeFile(i); });
        },
        this);
    adaptive_->setObjectName(QStringLiteral("adaptiveLayout"));
    outer->addWidget(adaptive_, 1);

    // The message of pickFailed is already a full translated sentence and is shown unchanged,
    // whereas failed carries only the error's text, which is set into a sentence here as {e}.
    connect(flow_, &NewNotarisationFlow::pickFailed, this, [this](const QString& message) {
        showSnackBar(this, message, SnackKind::Plain);
    });
    connect(flow_, &NewNotarisationFlow::failed, this, [this](const QString& error) {
        showSnackBar(this, translate("ui.new_notarisation_screen.erreur_de_notarisation", {{QStringLiteral("e"), error}}),
                     SnackKind::Error);
    });
    connect(flow_, &NewNotarisationFlow::succeeded, this, &NewNotarisationScreen::showResult);

    // After the first frame: the balance is fetched again, shown as it arrives.
    QTimer::singleShot(0, this, [this] {
        if (billing_) billing_->refresh();
    });
}

NewNotarisationScreen::~NewNotarisationScreen() = default;

// Null until a run has succeeded, and null again once the dialog has been deleted.
NotarisationResultDialog* NewNotarisationScreen::resultDialog() const { return dialog_; }

NewNotarisationLayout* NewNotarisationScreen::currentLayout() const {
    return qobject_cast<NewNotarisationLayout*>(adaptive_->currentChild());
}

// The busy test comes first, so a running form is not validated again. validate() is called before
// the files are looked at, so the form's rules are applied even when nothing is picked.
void NewNotarisationScreen::startNotarisation(bool saveAsDraft) {
    NewNotarisationLayout* layout = currentLayout();
    if (flow_->state().busy || !layout) return;
    const bool valid = layout->validate();
    if (!valid || flow_->state().files.empty()) return;
    flow_->start(saveAsDraft);
}

void NewNotarisationScreen::showResult(const NotarisationModel& record) {
    auto* dialog = new NotarisationResultDialog(record, this);
    dialog_ = dialog;
    // Taken once and copied into the handler, which therefore need not ask the dialog after hiding
    // it.
    const bool anchored = !dialog->isDraft();
    connect(dialog, &NotarisationResultDialog::donePressed, this, [this, dialog, anchored] {
        // Fetched before leave(), which closes this screen's route; after that call the handler
        // uses only this local pointer and the captured flag, no member of the screen. If the
        // service cannot be read, the pointer stays null and the screen closes all the same.
        std::shared_ptr<ReviewPromptService> review;
        try {
            if (container_) review = container_->read(reviewPromptServiceProvider);
        } catch (const std::exception& e) {
            consoleLine(std::string("[REVIEW] Fenêtre d'avis indisponible : ") + e.what());
        }
        dialog->hide();
        // The dialog is the sender of the signal being handled, so it is deleted from the event
        // loop and not in the middle of its own emission.
        dialog->deleteLater();
        leave(true);
        // Drafts never count towards the review prompt.
        if (anchored && review) logUncaught(review->onAnchoringSucceeded());
    });
    dialog->open();
}

void NewNotarisationScreen::openBilling() {
    if (!container_) return;
    const ScreenFactory factory = container_->read(billingScreenFactoryProvider);
    Navigator* navigator = Navigator::of(this);
    // The provider's default is an empty factory, so the link only logs a line until one is
    // installed. A screen that sits in no navigator ends the same way.
    if (!factory || !navigator) {
        consoleLine("[NOTARISATION] No billing screen to open");
        return;
    }
    // Nothing to do on return: the watched billing state brings the new balance.
    navigator->push(createPageRoute(factory(*container_)));
}

// Listeners of closing hear of it before the route is closed. True becomes QVariant(true), false
// an invalid QVariant and not QVariant(false), so an opener can tell "no result" from a value.
// Without a navigator only the signal is sent.
void NewNotarisationScreen::leave(bool result) {
    Q_EMIT closing(result);
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->close(this, result ? QVariant(true) : QVariant());
    }
}

} // namespace tw
