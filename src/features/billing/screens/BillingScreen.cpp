/*
 * Shows the billing state and runs the actions started from it: buying a pack, cancelling the
 * subscription and writing to sales. A change of the billing or session state makes render build a
 * whole new body: a spinner, an error with a retry button, a sign-in message or the adaptive
 * layout. Purchase and cancellation continue asynchronously; meanwhile a processing flag shows the
 * busy layer, is passed to the current layout and turns away a second start. That flag and the
 * chosen history tab live on the screen, so they outlast each rebuilt body.
 */
#include "features/billing/screens/BillingScreen.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/lifecycle/AppLifecycle.h"
#include "core/platform/Facilities.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingFormat.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/screens/BillingLayouts.h"
#include "features/billing/screens/BillingParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QPromise>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tw {

using namespace billing_ui;

namespace {

// The suffix completes the translation key: "reessayer" looks up "ui.billing_screen.reessayer".
QString screenText(const char* suffix, const TranslationArgs& args = {}) {
    return translate(QStringLiteral("ui.billing_screen.") + QLatin1String(suffix), args);
}

// A spinner in the accent gold.
QWidget* centredSpinner(QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("billingLoading"));
    auto* l = new QVBoxLayout(holder);
    l->addStretch(1);
    l->addWidget(new ProgressRing(40, holder), 0, Qt::AlignCenter);
    l->addStretch(1);
    return holder;
}

QWidget* centredMessage(const QString& message, QRgb colour, const char* objectName, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QString::fromLatin1(objectName));
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(24, 24, 24, 24);
    l->addStretch(1);
    auto* label = text(message, 15, colour, false, "message", holder);
    label->setAlignment(Qt::AlignCenter);
    l->addWidget(label);
    l->addStretch(1);
    return holder;
}

// Black at 54 % over the whole screen; it takes every click while shown.
class BusyLayer : public QWidget {
public:
    explicit BusyLayer(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("busyLayer")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    // QWidget ignores mouse and wheel events by default, which would pass them on to the parent;
    // accepting them ends them here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

// Tells the refusals after which the code can be entered again from other failures. rfind with
// position 0 is a plain prefix test, so a promo_ code that checkoutErrorMessage doesn't list still
// reopens the dialog, under the general message.
bool isRefusalToCorrect(const std::string& code) {
    return code.rfind("promo_", 0) == 0 || code.rfind("affiliate_", 0) == 0;
}

// A snack bar on the gold of the screen's design.
void showGoldSnackBar(QWidget* context, const QString& message) {
    showSnackBar(context, message, SnackKind::Plain);
    // The bar is recoloured after it is shown, by swapping one colour for another in its style
    // sheet. This works only while the sheet spells the snack bar colour as name() does, in
    // lower-case #rrggbb; otherwise the replacement changes nothing.
    if (QWidget* bar = currentSnackBar()) {
        bar->setStyleSheet(bar->styleSheet().replace(QColor::fromRgba(AppTheme::kSnackBar).name(),
                                                     QColor::fromRgba(kGold).name()));
    }
}

} // namespace

// Only whole codes match, and an unlisted one gets the general launch-failure message, so the
// result is usable for every input.
QString checkoutErrorMessage(const std::string& code) {
    static const std::pair<const char*, const char*> known[] = {
        {"promo_invalid", "erreur_promo_invalid"},
        {"promo_already_used", "erreur_promo_already_used"},
        {"promo_exhausted", "erreur_promo_exhausted"},
        {"affiliate_own_code", "erreur_affiliate_own_code"},
        {"affiliate_referral_conflict", "erreur_affiliate_referral_conflict"},
    };
    for (const auto& [c, key] : known) {
        if (code == c) return screenText(key);
    }
    return screenText("erreur_lors_du_lancement_de");
}

QFuture<std::optional<QString>> showPromoCodeDialog(QWidget* context, const QString& initialCode) {
    using Result = std::optional<QString>;
    // QPromise can't be copied, while the handlers below each hold a copy of `answer`, so they
    // share one promise.
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> out = promise->future();
    ModalCard* dialog = ModalCard::open(context, /*dismissible=*/true, "promoCodeDialog");
    dialog->card()->setStyleSheet(QStringLiteral("#modalCard { background: %1; border-radius: 24px; }")
                                      .arg(QColor::fromRgba(kBackground).name()));
    // Every way out of the dialog comes through here, and the first answer wins. The promise is
    // settled before the close, because the closed signal calls this again with no value; by then
    // the future is finished and that second answer is dropped. In the other order a confirmed
    // code could be lost as a cancellation.
    auto answer = [promise, dialog](Result result) {
        if (!promise->future().isFinished()) {
            promise->addResult(std::move(result));
            promise->finish();
        }
        dialog->close();
    };
    QObject::connect(dialog, &ModalCard::closed, dialog, [answer] { answer(std::nullopt); });
    // The dialog is the receiver, so this connection disappears with it if it goes before
    // `context`.
    QObject::connect(context, &QObject::destroyed, dialog, [dialog] { dialog->close(); });
    QVBoxLayout* l = dialog->cardLayout();
    l->addWidget(text(screenText("code_promo_titre"), 19, kDark, true, "promoTitle", dialog->card()));
    l->addWidget(text(screenText("code_promo_aide"), 13, 0xFF555555, false, "promoHelp", dialog->card()));
    auto* field = new QLineEdit(initialCode, dialog->card());
    field->setObjectName(QStringLiteral("promoCodeField"));
    field->setPlaceholderText(screenText("code_promo_hint"));
    // These are hints to an input method, not a filter: lower-case letters that are typed anyway
    // reach the caller as they are.
    field->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    field->setMinimumHeight(44);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #E2E2D3; border-radius: 10px;"
                                        " padding: 0 12px; font-size: 15px; color: #1A1A1A; }"
                                        "QLineEdit:focus { border: 2px solid #D4AF37; }"));
    l->addWidget(field);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = textButton(screenText("code_promo_annuler"), kGrey, "promoCancel", dialog->card());
    auto* proceed = filledButton(screenText("code_promo_continuer"), kGold, 42, "promoContinue", dialog->card());
    // Overrides the Expanding policy that filledButton sets, so the button keeps to its own width
    // beside the cancel button.
    proceed->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    actions->addWidget(cancel);
    actions->addWidget(proceed);
    l->addLayout(actions);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [answer] { answer(std::nullopt); });
    // An empty field answers with an empty string, which is not the same as no value: the caller
    // goes on without a code in the first case and stops in the second. "  ABC " is returned as
    // "ABC".
    auto submit = [answer, field] { answer(field->text().trimmed()); };
    QObject::connect(proceed, &QPushButton::clicked, dialog, submit);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    return out;
}

// The busy layer must exist before the first render, which raises it above the new body. The
// connections are made first, and the initial refresh waits for the event loop.
BillingScreen::BillingScreen(ProviderContainer& container, BillingScreenFactories factories, QWidget* parent)
    : QWidget(parent), container_(container), factories_(std::move(factories)) {
    setObjectName(QStringLiteral("BillingScreen"));
    fillBackground(this, QColor::fromRgba(kBackground));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    controller_ = container_.read(billingControllerProvider);
    connect(controller_.get(), &Notifier::stateChanged, this, &BillingScreen::render);
    try {
        connect(container_.read(authStateProvider).get(), &Notifier::stateChanged, this, &BillingScreen::render);
    } catch (const std::exception&) {
        // No session installed (a screen shown on its own): nobody signed in.
    }
    // So the balance is current when the user comes back from the checkout page.
    connect(container_.read(appLifecycleProvider).get(), &AppLifecycle::stateChanged, this,
            [this](AppLifecycleState, AppLifecycleState current) {
                if (current == AppLifecycleState::Resumed) refreshBilling();
            });

    // The layer stays out of the page layout so that it can cover the body; its geometry is
    // therefore set by hand, in resizeEvent and setProcessing.
    busyLayer_ = new BusyLayer(this);
    auto* busy = new QVBoxLayout(busyLayer_);
    busy->addStretch(1);
    busy->addWidget(new ProgressRing(40, busyLayer_), 0, Qt::AlignCenter);
    busy->addSpacing(16);
    auto* busyText = text(screenText("creation_de_la_session_stripe"), 15, 0xFFFFFFFF, true, "busyText", busyLayer_);
    busyText->setAlignment(Qt::AlignCenter);
    busy->addWidget(busyText);
    busy->addStretch(1);
    busyLayer_->hide();

    render();
    // After the first frame.
    QTimer::singleShot(0, this, [this] { refreshBilling(); });
}

BillingScreen::~BillingScreen() {
    // The pointer is null once the dialog has been destroyed, so only one that still exists is
    // closed.
    if (cancelDialog_) cancelDialog_->close();
}

// The returned value is dropped: render reads the controller's phase and info when it reports a
// change.
void BillingScreen::refreshBilling() { (void)controller_->refresh(); }

void BillingScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    busyLayer_->setGeometry(rect());
}

// Keeps the flag, the layout and the busy layer in step, so processing_ should change only through
// here. There may be no layout to tell, as when the body is a spinner; one built later takes the
// flag from processing_.
void BillingScreen::setProcessing(bool processing) {
    processing_ = processing;
    if (layout_) layout_->setProcessing(processing);
    busyLayer_->setGeometry(rect());
    busyLayer_->setVisible(processing);
    if (processing) busyLayer_->raise();
}

// Picks the body from the session first, then the controller's phase, then whether there is info.
// The new widget is a child of the screen but not yet in its layout; render puts it there.
QWidget* BillingScreen::buildBody() {
    AuthStateValue auth;
    // Set before the read, so that a read that throws counts as nobody signed in and not as a
    // session still loading.
    auth.loading = false;
    try {
        auth = container_.read(authStateProvider)->state();
    } catch (const std::exception&) {
    }
    if (auth.loading) return centredSpinner(this);
    const QString email = auth.user && auth.user->email ? QString::fromStdString(*auth.user->email) : QString();

    switch (controller_->phase()) {
    case BillingController::Phase::Loading:
        return centredSpinner(this);
    case BillingController::Phase::Error: {
        auto* holder = new QWidget(this);
        holder->setObjectName(QStringLiteral("billingError"));
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(24, 24, 24, 24);
        l->addStretch(1);
        l->addWidget(new VectorIcon(VectorIcon::Shape::ErrorCircle, 64, QColor::fromRgba(kRedAccent), holder), 0,
                     Qt::AlignCenter);
        auto* message = text(screenText("une_erreur_est_survenue_lors"), 15, kDark, false, "errorMessage", holder);
        message->setAlignment(Qt::AlignCenter);
        l->addWidget(message);
        auto* retry = filledButton(screenText("reessayer"), kGold, 44, "retryButton", holder);
        retry->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(retry, &QPushButton::clicked, this, [this] { refreshBilling(); });
        l->addWidget(retry, 0, Qt::AlignCenter);
        l->addStretch(1);
        return holder;
    }
    case BillingController::Phase::Data:
        break;
    }
    // Loaded data without info is shown as signed out. Past this point the info can be
    // dereferenced.
    if (!controller_->info()) {
        return centredMessage(screenText("veuillez_vous_connecter_pour_voir"), kGrey, "billingSignedOut", this);
    }
    // A copy, because the layout builders below keep it and may run after the controller's info
    // has changed.
    const BillingInfo info = *controller_->info();
    BillingActions actions;
    // The actions are handed to other widgets, so they hold a guarded pointer and do nothing once
    // the screen is gone.
    QPointer<BillingScreen> self(this);
    actions.buyPack = [self](const QString& packId, const QString& packName) {
        if (self) self->buyPack(packId, packName);
    };
    actions.cancelSubscription = [self](QWidget* card) {
        if (self) self->confirmCancelSubscription(card);
    };
    actions.contactSales = [self] {
        if (self) self->launchSupportEmail();
    };
    // Only remembered, with no render: the tab is passed to the next layout that gets built.
    actions.tabChanged = [self](int tab) {
        if (self) self->historyTab_ = tab;
    };
    // The builders read the tab and the processing flag when they run, not when they are created,
    // so a layout built during a purchase starts out busy. Each stores its layout in layout_,
    // which makes setProcessing reach the one built last.
    auto* adaptive = new AdaptiveLayout(
        [self, info, actions]() -> QWidget* {
            auto* l = new BillingMobileLayout(info, self->historyTab_, self->processing_, actions, [self] {
                if (!self) return;
                if (Navigator* navigator = Navigator::of(self.data())) navigator->close(self.data());
            });
            self->layout_ = l;
            return l;
        },
        [self, info, actions, email]() -> QWidget* {
            // Without a sidebar factory the desktop layout is given a null sidebar. With one, each
            // build asks for a new sidebar.
            QWidget* sidebar = self->factories_.sidebar ? self->factories_.sidebar(self->container_) : nullptr;
            auto* l = new BillingDesktopLayout(info, self->historyTab_, self->processing_, actions, email, sidebar);
            self->layout_ = l;
            return l;
        },
        this);
    adaptive->setObjectName(QStringLiteral("billingAdaptive"));
    return adaptive;
}

// Swaps in a newly built body. It is built before the old one is removed, so body_ never points to
// a deleted widget.
void BillingScreen::render() {
    QWidget* next = buildBody();
    if (body_ != nullptr) {
        delete layout()->replaceWidget(body_, next); // the old widget's layout item is ours to free
        body_->hide();
        // Deletion is deferred because a render can start from a signal of a widget inside the old
        // body, such as the retry button; deleting it at once would destroy the sender in the
        // middle of its own signal. Hiding it keeps it off the screen until then.
        body_->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    body_ = next;
    // A new child is stacked on top of its siblings, so without this a render during a purchase
    // would put the body over the busy layer.
    busyLayer_->raise();
}

void BillingScreen::buyPack(const QString& packId, const QString& packName) {
    // Checked only at the start of a purchase; the reopened dialog goes through promptPurchase
    // directly.
    if (processing_) return;
    promptPurchase(packId, packName, QString());
}

// One round of the purchase: ask for a code, send it, report the outcome. After a refused code it
// calls itself with that code, so the user corrects it and doesn't type it again. This doesn't
// nest, since each round returns as soon as its dialog is open.
void BillingScreen::promptPurchase(const QString& packId, const QString& packName, const QString& lastCode) {
    tw::then(this, showPromoCodeDialog(this, lastCode), [this, packId, packName](std::optional<QString> code) {
        if (!code) return;
        setProcessing(true);
        auto purchase = controller_->purchasePack(packId.toStdString(), code->toStdString());
        // The continuation takes the future and not its value, so it also handles a purchase that
        // was cancelled or ended with no result.
        tw::then(this, purchase, [this, packId, packName, sent = *code](QFuture<std::optional<std::string>> done) {
            setProcessing(false);
            // No value means success here, so the failure code is the starting point and only a
            // real result replaces it. A cancelled future is then reported as a failed checkout.
            std::optional<std::string> result = std::string(CheckoutException::kCheckoutFailed);
            if (!done.isCanceled() && done.resultCount() > 0) result = done.result();
            // For example, "promo_exhausted" shows its own message and reopens the dialog holding
            // the code just sent, while a code with neither prefix shows an error and ends the
            // purchase.
            if (result && isRefusalToCorrect(*result)) {
                showSnackBar(this, checkoutErrorMessage(*result), SnackKind::Error);
                promptPurchase(packId, packName, sent);
                return;
            }
            if (!result) {
                showGoldSnackBar(this, screenText("ouverture_de_la_page_de", {{QStringLiteral("packName"), packName}}));
            } else {
                showSnackBar(this, checkoutErrorMessage(*result), SnackKind::Error);
            }
        });
    });
}

void BillingScreen::confirmCancelSubscription(QWidget* context) {
    // A second dialog is refused while one is still there, as is a cancellation during a running
    // request.
    if (processing_ || cancelDialog_) return;
    const auto& info = controller_->info();
    const QString endDate = info && info->profile.subscriptionPeriodEnd ? billingDate(*info->profile.subscriptionPeriodEnd)
                                                                        : QStringLiteral("N/A");
    // The card can be deleted by a render while the request runs, so it is watched and the notice
    // falls back to the screen.
    QPointer<QWidget> noticeContext(context != nullptr ? context : this);
    ModalCard* dialog = ModalCard::open(this, /*dismissible=*/true, "cancelSubscriptionDialog");
    cancelDialog_ = dialog;
    QVBoxLayout* l = dialog->cardLayout();
    l->addWidget(text(screenText("resilier_l_abonnement"), 19, kDark, true, "cancelTitle", dialog->card()));
    // The leading byte is the alpha: 0x1A is about 10 % for the fill and 0x4D about 30 % for the
    // border, of the same red.
    QFrame* warning = panel(0x1AE74C3C, 0x4DE74C3C, 1, 10, "cancelWarning", dialog->card());
    auto* warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(12, 10, 12, 10);
    warningRow->addWidget(new VectorIcon(VectorIcon::Shape::Warning, 20, QColor(0xE7, 0x4C, 0x3C), warning), 0, Qt::AlignTop);
    warningRow->addWidget(text(screenText("information_resiliation"), 13, 0xFFC0392B, true, "cancelWarningText", warning), 1);
    l->addWidget(warning);
    auto* endText = text(screenText("resiliation_fin_de_periode", {{QStringLiteral("date"), endDate}}), 14, 0xFF333333,
                         false, "cancelEndDate", dialog->card());
    l->addWidget(endText);
    // One above the other: both labels stay whole at a phone's width in every language.
    auto* confirm = filledButton(screenText("confirmer_la_resiliation"), kRedAccent, 44, "confirmCancellation", dialog->card());
    auto* keep = textButton(screenText("garder_l_abonnement"), kDark, "keepSubscription", dialog->card());
    l->addWidget(confirm);
    l->addWidget(keep, 0, Qt::AlignHCenter);
    connect(keep, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    // The dialog closes before the request starts, leaving the busy layer as the only sign of
    // progress.
    connect(confirm, &QPushButton::clicked, this, [this, dialog, noticeContext] {
        dialog->close();
        setProcessing(true);
        tw::then(this, controller_->cancelSubscription(), [this, noticeContext](QFuture<bool> done) {
            setProcessing(false);
            // The order matters: result() needs a result to be there, so cancellation and an empty
            // future are ruled out first. Both count as a refusal, like a plain false.
            const bool accepted = !done.isCanceled() && done.resultCount() > 0 && done.result();
            QWidget* where = noticeContext ? noticeContext.data() : this;
            if (accepted) {
                showSnackBar(where, screenText("votre_abonnement_a_ete_resilie"), SnackKind::Success);
            } else {
                showSnackBar(where, screenText("echec_de_la_resiliation_veuillez"), SnackKind::Error);
            }
        });
    });
}

void BillingScreen::launchSupportEmail() {
    // The address is already percent-encoded, so it is parsed as such. Strict mode turns a
    // malformed one into an invalid URL, which the check below catches.
    const QUrl address = QUrl::fromEncoded(quoteRequestMailto(supportAddress()).toUtf8(), QUrl::StrictMode);
    platform::UrlLauncherFacility* launcher = container_.read(billingUrlLauncherProvider);
    // Evaluated left to right: nothing is opened unless there is an available launcher and a valid
    // address. A false from any step ends in the same error message.
    const bool opened = launcher != nullptr && launcher->isAvailable() && address.isValid() && launcher->openUrl(address);
    if (!opened) showSnackBar(this, screenText("impossible_d_ouvrir_votre_application"), SnackKind::Error);
}

} // namespace tw
