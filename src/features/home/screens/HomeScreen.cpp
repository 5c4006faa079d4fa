/*
 * Builds the signed-in start page in a wide and a narrow form and ties it to session, billing and
 * language changes. HomeScreen hands one builder per form to AdaptiveLayout; each layout renders
 * itself in its constructor, and their shared base runs the start-up actions one event-loop turn
 * later. A session or language change rebuilds the page, while a billing change refills just the
 * holders the page build left empty, so those holders must exist before billing is drawn. Taps go
 * through open(), which pushes a page and, depending on OnReturn, reloads proofs or billing once
 * it closes. Actions and page factories come from providers, so they are looked up when needed.
 */
#include "features/home/screens/HomeScreen.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/log/UncaughtErrors.h"
#include "core/secrets/KeyStoreItems.h"
#include "core/secrets/SecretStore.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/home/HomeFigures.h"
#include "features/home/screens/HomeParts.h"
#include "features/referral/screens/ReferralScreen.h"
#include "features/security/presentation/capture/CertifiedCaptureScreens.h"
#include "features/security/presentation/notarise/NewNotarisationScreen.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"
#include "features/sovereignty/identity/IdentityProviders.h"
#include "features/sovereignty/screens/IdentityMismatchBanner.h"
#include "features/web_constat/screens/WebConstatScreen.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

using namespace home;

// Each refresh is started and its result handed to logUncaught, so the caller neither waits nor
// learns how it ended. Account activation differs in that it also takes a widget as context.
HomeActions HomeActions::defaults() {
    HomeActions a;
    a.reloadProofs = [](ProviderContainer& c) { logUncaught(c.read(localNotarisationsProvider)->refresh()); };
    a.catchUpTimestamps = [](ProviderContainer& c) {
        logUncaught(c.read(localNotarisationsProvider)->refreshPendingTimestamps());
    };
    a.refreshBilling = [](ProviderContainer& c) { logUncaught(c.read(billingControllerProvider)->refresh()); };
    a.activateAccount = [](ProviderContainer& c, QWidget* context) { runAccountActivation(c, context); };
    return a;
}

// The set is shared as const, so a reader can call the actions but not swap them. The layouts test
// an action for being empty before calling it, which means a set with some entries left out is
// valid.
const Provider<std::shared_ptr<const HomeActions>> homeActionsProvider{
    "homeActionsProvider", [](Ref&) { return std::make_shared<const HomeActions>(HomeActions::defaults()); }};

// Each factory returns a new page without a parent, which open() then takes over. Callers do not
// test these functions for being empty, unlike the home actions: calling an empty std::function
// throws std::bad_function_call, so a replacement set must fill in the entries that are used.
HomeScreenFactories HomeScreenFactories::defaults() {
    HomeScreenFactories f;
    f.newNotarisation = [](ProviderContainer& c) -> QWidget* { return new NewNotarisationScreen(c); };
    f.webConstatHub = [](ProviderContainer& c) -> QWidget* { return new WebConstatHubScreen(c); };
    f.photo = [](ProviderContainer& c) -> QWidget* { return new CertifiedPhotoScreen(c); };
    f.video = [](ProviderContainer& c) -> QWidget* { return new CertifiedVideoScreen(c); };
    f.audio = [](ProviderContainer& c) -> QWidget* { return new CertifiedAudioScreen(c); };
    return f;
}

const Provider<std::shared_ptr<const HomeScreenFactories>> homeScreenFactoriesProvider{
    "homeScreenFactoriesProvider",
    [](Ref&) { return std::make_shared<const HomeScreenFactories>(HomeScreenFactories::defaults()); }};

namespace {

// Returns the state by value, so one render works from a single snapshot even if the session
// changes meanwhile. A provider that throws is treated as a state of its own rather than as an
// error.
AuthStateValue authState(ProviderContainer& container) {
    try {
        return container.read(authStateProvider)->state();
    } catch (const std::exception&) {
        // No session installed (a screen shown on its own): nobody signed in.
        AuthStateValue none;
        // sessionPage() tests loading before it looks at the user. If this were true, the page
        // would show the progress ring with no session around to end it, instead of the text for
        // nobody signed in.
        none.loading = false;
        return none;
    }
}

// Equal stretches above and below keep the child in the middle at its own size. Adding the child
// to this layout makes holder its parent, so the parent it was created with is temporary and the
// child is deleted with holder.
QWidget* centred(QWidget* child, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* l = new QVBoxLayout(holder);
    l->addStretch(1);
    l->addWidget(child, 0, Qt::AlignCenter);
    l->addStretch(1);
    return holder;
}

// The page of a session that is loading, failed or absent; null for a user.
QWidget* sessionPage(const AuthStateValue& auth, const char* errorKey, QWidget* parent) {
    // Loading is tested first, so a state that is loading shows the ring even if it already
    // carries a user.
    if (auth.loading) return centred(new ProgressRing(36, parent), parent);
    if (!auth.user) {
        auto* text = label(translate("home.not_logged_in"), 15, kGrey, false, "notLoggedIn", parent, true);
        text->setAlignment(Qt::AlignCenter);
        return centred(text, parent);
    }
    (void)errorKey;
    // Null is the answer for a signed-in user and tells render() to build the real page.
    return nullptr;
}

// Returns a copy, so the table stays valid for the whole expression that indexes it. The tap
// handlers call this at the moment of the tap and not when the page is built.
SidebarDestinations destinations(ProviderContainer& container) {
    return *container.read(sidebarDestinationsProvider);
}

QWidget* arrow(QWidget* parent) {
    return new VectorIcon(VectorIcon::Shape::ArrowForward, 18, QColor::fromRgba(kGrey), parent);
}

// The row has no parent yet; the caller must add it to another layout, which then owns it. Margins
// are set to zero so that a nested row lines up with its neighbours.
QHBoxLayout* row(int spacing) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

// Two cases give an empty string: no user, and a user without an email. The mobile header leaves
// the line out for both.
QString emailOf(const AuthStateValue& auth) {
    return auth.user && auth.user->email ? QString::fromStdString(*auth.user->email) : QString();
}

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* l = label(text, 13, kGrey, true, "sectionHeading", parent, true);
    return l;
}

} // namespace

// ---------------------------------------------------------------- HomeScreen

HomeScreen::HomeScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomeScreen"));
    fillBackground(this, QColor::fromRgba(kBackground));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The mobile builder goes first and the desktop builder second. Both capture the container by
    // reference, so it has to outlive adaptive_. Passing builders instead of finished widgets lets
    // AdaptiveLayout create a layout of its own accord.
    adaptive_ = new AdaptiveLayout([&container] { return new HomeMobileLayout(container); },
                                   [&container] { return new HomeDesktopLayout(container); }, this);
    layout->addWidget(adaptive_);
}

// ------------------------------------------------------------ HomeLayoutBase

HomeLayoutBase::HomeLayoutBase(ProviderContainer& container, const QString& objectName, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(objectName);
    // Texts are translated while widgets are built, so a language change needs a new render. The
    // base constructor only connects and does not call render() itself: the derived part does not
    // exist yet, so each derived constructor calls it as its last step.
    connect(&Translator::instance(), &Translator::languageChanged, this, [this] { render(); });
    // After the first frame; a layout replaced before it runs nothing.
    QTimer::singleShot(0, this, [this] { runStartOfHome(); });
}

// Starts the five start-up steps in order, all from the UI thread. The order decides when each
// begins, not when it ends, since the reloads go on in the background. The pending action comes
// before account activation.
void HomeLayoutBase::runStartOfHome() {
    // Held in a local for the whole function, because the lambdas below refer to it and run before
    // the function returns.
    const auto actions = container_.read(homeActionsProvider);
    // Each runs until it first waits; a failure of one never stops the next.
    const auto attempt = [](const char* what, const std::function<void()>& fn) {
        // Catches what a step throws while it is being started; a failure that arrives later is
        // handled by the step's own future. A billing step that throws would be logged as "[HOME]
        // billing : " followed by the message.
        try {
            if (fn) fn();
        } catch (const std::exception& e) {
            consoleLine(std::string("[HOME] ") + what + " : " + e.what());
        }
    };
    attempt("reload", [&] { if (actions->reloadProofs) actions->reloadProofs(container_); });
    attempt("catch-up", [&] { if (actions->catchUpTimestamps) actions->catchUpTimestamps(container_); });
    attempt("billing", [&] { if (actions->refreshBilling) actions->refreshBilling(container_); });
    attempt("pending action", [&] { checkPendingAction(); });
    // Activation gets this layout as its context widget, while the three reloads above need the
    // container alone.
    attempt("activation", [&] { if (actions->activateAccount) actions->activateAccount(container_, this); });
}

// Looks for a notarisation that was requested earlier and opens its page once. The chain is read,
// compare, delete, open: reading and deleting run in the background, and the page is created back
// on this widget. The background jobs hold a plain pointer to the store, so it must live at least
// until they end.
void HomeLayoutBase::checkPendingAction() {
    SecretStore* store = container_.read(credentialStoreProvider);
    auto read = runInBackground([store] {
        // A missing store is reported from inside the job, so it takes the same route as a failed
        // read, through the future, and does not interrupt the start-up sequence.
        if (store == nullptr) throw SecretStoreError("no key store");
        return store->read(keystore::kPendingFirstAction);
    });
    // A layout gone before the answer deletes nothing and opens nothing.
    tw::then(this, read, reportingUncaught([this, store](const std::optional<std::string>& value) {
                 // An absent value or one of another kind ends the chain here and leaves the
                 // stored entry as it was.
                 if (!isPendingNotarisation(value)) return;
                 // The entry is deleted before the page opens, so that a later start does not open
                 // it again. The store cannot be null at this point, since the read would have
                 // thrown. If the deletion fails, the entry stays and can be picked up by the next
                 // start.
                 auto removed = runInBackground([store] { store->remove(keystore::kPendingFirstAction); });
                 tw::then(this, removed, reportingUncaught([this](QFuture<void> done) {
                              // The future is already finished, so this does not block. It is
                              // called because it rethrows an exception stored by the job, which
                              // skips the lines below.
                              done.waitForFinished(); // a failed deletion opens nothing
                              const auto factories = container_.read(homeScreenFactoriesProvider);
                              open(factories->newNotarisation(container_), OnReturn::Nothing);
                              Q_EMIT pendingActionOpened();
                          }));
             }));
}

// Takes ownership of the page on both paths: it is either wrapped in a route or deleted. Callers
// must pass a page made with new and must not use it afterwards.
void HomeLayoutBase::open(QWidget* page, OnReturn onReturn) {
    Navigator* navigator = Navigator::of(this);
    if (navigator == nullptr) {
        // Without a navigator no route takes the page, so it has to be released here or it would
        // leak.
        delete page;
        return;
    }
    const QFuture<QVariant> closed = navigator->push(createPageRoute(page));
    if (onReturn == OnReturn::Nothing) return;
    // Runs when the pushed page has closed; the value it returns is ignored. Proofs reloads the
    // proofs alone, ProofsAndBilling does both, and Nothing has already left above. The
    // continuation is tied to this layout, so one that was replaced while the page was open
    // reloads nothing.
    tw::then(this, closed, [this, onReturn](QFuture<QVariant>) {
        reloadProofs();
        if (onReturn == OnReturn::ProofsAndBilling) refreshBilling();
    });
}

// Serves the refresh buttons and the return from a page. The action set is read again at each
// call, and an empty entry makes the call do nothing.
void HomeLayoutBase::reloadProofs() {
    const auto actions = container_.read(homeActionsProvider);
    if (actions->reloadProofs) actions->reloadProofs(container_);
}

void HomeLayoutBase::refreshBilling() {
    const auto actions = container_.read(homeActionsProvider);
    if (actions->refreshBilling) actions->refreshBilling(container_);
}

// --------------------------------------------------------- QuantumStatusView

QuantumStatusView::QuantumStatusView(ProviderContainer& container, Form form, QWidget* parent)
    : QWidget(parent), form_(form) {
    // Both forms are made of the same parts and differ in colours, text sizes and the place of the
    // status. The dot and the status text must be created before the watch at the end of this
    // constructor, because that calls apply() at once and writes to them.
    setObjectName(form == Form::Banner ? QStringLiteral("quantumBanner") : QStringLiteral("quantumBadge"));
    const bool banner = form == Form::Banner;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The empty braces pass no tap handler: TapCard is used here for its frame alone.
    auto* card = new TapCard(banner ? 0xFFFFFFFF : kDarkCard, banner ? kBorder : kDarkCard, {}, "quantumCard", this);
    outer->addWidget(card);
    auto* r = new QHBoxLayout(card);
    r->setContentsMargins(18, 14, 18, 14);
    r->setSpacing(14);
    // The background is the gold with its alpha lowered. The first two hex digits are the alpha:
    // 0x1F is 31 of 255, about 12 %, on the white banner, and 0x26 is 38 of 255, about 15 %, on
    // the dark card.
    r->addWidget(iconBadge(VectorIcon::Shape::Shield, kGold, banner ? 0x1FD4AF37 : 0x26D4AF37, 40, true, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(translate(banner ? "pqc.active_badge_long" : "pqc.active_badge"), banner ? 15 : 14,
                           banner ? kDark : 0xFFFFFFFF, true, "quantumTitle", card, true));
    const char* detailKey = banner ? "ui.home_desktop_layout.vos_constats_et_archives_de"
                                   : "ui.home_mobile_layout.signature_post_quantique_souveraine_acti";
    detail_ = label(translate(detailKey), banner ? 13 : 11, banner ? kGrey : kLightGrey, false, "quantumDetail", card, true);
    texts->addWidget(detail_);
    // Grey and still is a neutral start; apply() sets the real colour and the pulse before the
    // constructor ends.
    dot_ = new PulsingDot(kLightGrey, false, card);
    // The text wraps in the badge, where it shares a narrow column with the other texts. In the
    // banner it stays on one line beside the dot.
    statusText_ = label(QString(), 13, kGrey, true, "quantumStatus", card, !banner);
    if (banner) {
        r->addLayout(texts, 1);
        auto* status = new QHBoxLayout;
        status->setSpacing(6);
        status->addWidget(dot_, 0, Qt::AlignVCenter);
        status->addWidget(statusText_, 0, Qt::AlignVCenter);
        r->addLayout(status);
    } else {
        // Narrow: the status under the texts, the dot at the end.
        texts->addWidget(statusText_);
        r->addLayout(texts, 1);
        r->addWidget(dot_, 0, Qt::AlignVCenter);
    }

    // Used twice: for the value that exists now and for each later change. It shows the present
    // state at once and, if the future is still running, again when that future ends.
    const auto follow = [this](const QFuture<std::optional<IdentityBindingStatus>>& status) {
        // Numbers the futures so that a late answer cannot overwrite a newer one. Say a running
        // status has number 4 and another arrives as 5: when 4 finishes, its continuation compares
        // 4 with 5 and leaves the display alone.
        const int generation = ++generation_;
        apply(static_cast<int>(quantumStatusOf(status)));
        // A finished future has just been applied in full, so there is nothing to wait for.
        if (status.isFinished()) return;
        // Captures a copy of the future. Copies of a QFuture share one state, so reading it here
        // gives the finished result.
        tw::then(this, status, [this, generation, status](QFuture<std::optional<IdentityBindingStatus>>) {
            if (generation == generation_) apply(static_cast<int>(quantumStatusOf(status)));
        });
    };
    try {
        // watch() registers follow for later changes and returns the current value, which is
        // passed to follow by hand so the view has a status from the start.
        follow(container.watch<QFuture<std::optional<IdentityBindingStatus>>>(identityBindingStatusProvider, this, follow));
    } catch (const std::exception&) {
        // Without an identity provider the view stays at Checking, with a grey dot that does not
        // pulse.
        apply(static_cast<int>(QuantumStatus::Checking));
    }
}

// Turns a status into text, colour and pulse. The status comes in as an int and is cast back to
// QuantumStatus. The translation key joins a prefix for the form and an ending for the status:
// Unbound in the badge gives "ui.home_mobile_layout.identite_non_liee". A new status needs a case
// here and its text under both prefixes.
void QuantumStatusView::apply(int status) {
    status_ = status;
    const bool banner = form_ == Form::Banner;
    const char* layout = banner ? "ui.home_desktop_layout." : "ui.home_mobile_layout.";
    QString key;
    // Default for Checking, whose case sets a key but no colour.
    QRgb colour = kLightGrey;
    switch (static_cast<QuantumStatus>(status)) {
    case QuantumStatus::Operational:
        key = QStringLiteral("operationnel");
        colour = kGreen;
        break;
    case QuantumStatus::Unbound:
        key = QStringLiteral("identite_non_liee");
        colour = kOrange;
        break;
    case QuantumStatus::Mismatch:
        key = QStringLiteral("identite_differente");
        colour = kRed;
        break;
    case QuantumStatus::Checking:
        key = QStringLiteral("verification_en_cours");
        break;
    }
    statusText_->setText(translate(QString::fromLatin1(layout) + key));
    // setStyleSheet replaces the previous sheet as a whole, so size, weight and background are
    // repeated along with the colour. QColor::name() gives the form style sheets expect: kGreen
    // becomes "#4caf50".
    statusText_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; font-weight: 700; background: transparent; border: none; }")
                                   .arg(QColor::fromRgba(colour).name()));
    // The cast relies on the constructor having stored a PulsingDot in dot_. The dot pulses for
    // Operational and stands still in the other three states.
    static_cast<PulsingDot*>(dot_)->setColour(colour, static_cast<QuantumStatus>(status) == QuantumStatus::Operational);
}

// ---------------------------------------------------------- HomeDesktopLayout

HomeDesktopLayout::HomeDesktopLayout(ProviderContainer& container, QWidget* parent)
    : HomeLayoutBase(container, QStringLiteral("HomeDesktopLayout"), parent) {
    // Created first, because render() adds the body to it.
    page_ = new QVBoxLayout(this);
    page_->setContentsMargins(0, 0, 0, 0);
    // Without a session provider the page still works: authState() catches the same exception and
    // render() shows the page for nobody signed in. There is then no session change to listen for.
    try {
        connect(container_.read(authStateProvider).get(), &Notifier::stateChanged, this, [this] { render(); });
    } catch (const std::exception&) {
    }
    // Billing changes go to renderBilling() and not to render(), so the sidebar, the status banner
    // and the scroll position survive them.
    connect(container_.read(billingControllerProvider).get(), &Notifier::stateChanged, this,
            [this] { renderBilling(); });
    render();
}

// Replaces the whole body, and runs at construction, on a session change and on a language change.
// The old body is removed with deleteLater() because the call can come from a signal still being
// handled by something inside it; the new one is built beside it in the meantime.
void HomeDesktopLayout::render() {
    if (body_) body_->deleteLater();
    body_ = nullptr;
    const AuthStateValue auth = authState(container_);
    if (QWidget* page = sessionPage(auth, "ui.home_desktop_layout.error", this)) {
        body_ = page;
        page_->addWidget(body_);
        // This leaves before the sidebar and the billing part, so a page without a user shows
        // neither.
        return;
    }
    // Must be assigned before buildDashboard() is called, since that makes body_ the parent of its
    // scroll area.
    body_ = new QWidget(this);
    auto* r = new QHBoxLayout(body_);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(0);
    const SidebarAccount account = sidebarAccount(container_);
    r->addWidget(new DesktopSidebar(container_, DesktopSidebar::Home, account.email, account.isAdministrator, body_));
    r->addWidget(buildDashboard(), 1);
    page_->addWidget(body_);
    // Fills the two holders that buildDashboard() has just created empty. Without this call they
    // would stay blank until the next billing change.
    renderBilling();
}

// Builds everything that does not depend on billing: header, banners, action cards and tiles. What
// does depend on it gets an empty holder with its own layout, which renderBilling() can fill again
// without touching the rest.
QWidget* HomeDesktopLayout::buildDashboard() {
    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable content widget the page follows the width of the viewport, so long texts
    // have to wrap or be shortened; there is no sideways scrolling to reach them.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent until setWidget() at the end hands it to the scroll area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dashboard"));
    fillBackground(content, QColor::fromRgba(kBackground));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(40, 32, 40, 40);
    col->setSpacing(20);

    // Header.
    auto* header = row(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(label(translate("ui.home_desktop_layout.cockpit_de_securite"), 28, kDark, true, "title", content, true));
    titles->addWidget(label(translate("ui.home_desktop_layout.systeme_multi_plateforme_souverain_d"), 14, kGrey, false,
                            "subtitle", content, true));
    header->addLayout(titles, 1);
    auto* refresh = new QToolButton(content);
    refresh->setObjectName(QStringLiteral("homeRefreshButton"));
    refresh->setText(translate("ui.home_desktop_layout.actualiser"));
    // The pixmap is drawn for the screen's pixel ratio, so the icon stays sharp on a high-density
    // display.
    refresh->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Restore, 18, QColor::fromRgba(kDark), devicePixelRatioF())));
    refresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid #E2E2D3; border-radius: 10px; padding: 8px 14px; font-size: 14px; color: #1A1A1A; }"));
    connect(refresh, &QToolButton::clicked, this, [this] {
        reloadProofs();
        refreshBilling();
    });
    header->addWidget(refresh, 0, Qt::AlignTop);
    col->addLayout(header);

    col->addWidget(new IdentityMismatchBanner(container_, content));
    col->addWidget(new QuantumStatusView(container_, QuantumStatusView::Form::Banner, content));

    auto* columns = row(20);
    auto* left = new QVBoxLayout;
    left->setSpacing(20);
    // renderBilling() puts the balance card or a loading bar here, and hides the holder when
    // billing fails. It casts the layout back to QVBoxLayout, so the layout type must stay the
    // same in both places.
    balanceHolder_ = new QWidget(content);
    balanceHolder_->setObjectName(QStringLiteral("balanceHolder"));
    auto* bl = new QVBoxLayout(balanceHolder_);
    bl->setContentsMargins(0, 0, 0, 0);
    left->addWidget(balanceHolder_);

    // Anchoring section.
    left->addWidget(sectionHeading(translate("ui.home_desktop_layout.immortalisez_votre_preuve"), content));
    // Builds one large card with icon, title, badge and description. The parts have the card as
    // parent and are deleted with it; the tap handler moves into the card and may therefore
    // capture this layout, which outlives its content.
    const auto actionCard = [this, content](VectorIcon::Shape icon, const char* objectName, const char* title,
                                            const char* badge, const char* description, std::function<void()> tap) {
        auto* card = new TapCard(0xFFFFFFFF, kBorder, std::move(tap), objectName, content);
        auto* r = new QHBoxLayout(card);
        r->setContentsMargins(18, 16, 18, 16);
        r->setSpacing(14);
        r->addWidget(iconBadge(icon, kGold, 0x1FD4AF37, 44, false, card), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* titleRow = row(8);
        titleRow->addWidget(label(translate(title), 15, kDark, true, "cardTitle", card, true), 1);
        auto* chip = label(translate(badge), 10, kGold, true, "cardBadge", card);
        // Appends to the sheet that label() set, so the font and text colour are kept. Qt reads
        // eight hex digits as alpha first, so this is the gold at 0x1F, about 12 %, and not a
        // colour with a trailing alpha as in CSS.
        chip->setStyleSheet(chip->styleSheet() + QStringLiteral("QLabel { background: #1FD4AF37; border-radius: 6px; padding: 2px 6px; }"));
        titleRow->addWidget(chip, 0, Qt::AlignTop);
        texts->addLayout(titleRow);
        texts->addWidget(label(translate(description), 13, kGrey, false, "cardDescription", card, true));
        r->addLayout(texts, 1);
        r->addWidget(arrow(card), 0, Qt::AlignVCenter);
        return card;
    };
    left->addWidget(actionCard(VectorIcon::Shape::File, "documentCard", "ui.home_desktop_layout.notariser_un_document_ou_fichier",
                               "ui.home_desktop_layout.perimetre_desktop", "ui.home_desktop_layout.importez_tout_type_de_document",
                               [this] {
                                   // The page is created at the tap and not with the card. Both
                                   // proofs and billing are reloaded when it closes.
                                   open(container_.read(homeScreenFactoriesProvider)->newNotarisation(container_),
                                        OnReturn::ProofsAndBilling);
                               }));
    left->addWidget(actionCard(VectorIcon::Shape::Globe, "webCaptureCard", "ui.home_desktop_layout.constat_web",
                               "ui.home_desktop_layout.nf_z67_147", "ui.home_desktop_layout.attestation_internet_certifiee_captures",
                               [this] {
                                   open(container_.read(homeScreenFactoriesProvider)->webConstatHub(container_),
                                        OnReturn::Nothing);
                               }));

    // Exploration section.
    left->addWidget(sectionHeading(translate("ui.home_desktop_layout.gestion_espaces"), content));
    // A smaller card than the one above. Its title may wrap, but its subtitle is cut to one line,
    // because two tiles share a row.
    const auto tile = [this, content](VectorIcon::Shape icon, const char* objectName, const char* title,
                                      const char* subtitle, std::function<void()> tap) {
        auto* card = new TapCard(0xFFFFFFFF, kBorder, std::move(tap), objectName, content);
        auto* r = new QHBoxLayout(card);
        r->setContentsMargins(16, 14, 16, 14);
        r->setSpacing(12);
        r->addWidget(iconBadge(icon, kDark, 0xFFF0EFE8, 38, true, card));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(translate(title), 14, kDark, true, "tileTitle", card, true));
        auto* sub = new ElidedLabel(translate(subtitle), card);
        sub->setObjectName(QStringLiteral("tileSubtitle"));
        sub->setColour(QColor::fromRgba(kGrey));
        texts->addWidget(sub);
        r->addLayout(texts, 1);
        r->addWidget(arrow(card), 0, Qt::AlignVCenter);
        return card;
    };
    auto* tiles = row(16);
    tiles->addWidget(tile(VectorIcon::Shape::Gavel, "explorerTile", "ui.home_desktop_layout.explorateur_zk",
                          "ui.home_desktop_layout.accedez_a_toutes_vos_preuves", [this] {
                              // The entries are indexed by the DesktopSidebar constants, so the
                              // order of that table and the constants must agree. Returning from
                              // this page reloads the proofs; the other two tiles reload nothing.
                              open(destinations(container_).entries[DesktopSidebar::Hub](container_), OnReturn::Proofs);
                          }), 1);
    tiles->addWidget(tile(VectorIcon::Shape::People, "workspacesTile", "ui.home_desktop_layout.espaces_collaboratifs",
                          "ui.home_desktop_layout.partagez_des_preuves_en_equipe", [this] {
                              open(destinations(container_).entries[DesktopSidebar::Workspaces](container_), OnReturn::Nothing);
                          }), 1);
    left->addLayout(tiles);
    left->addWidget(tile(VectorIcon::Shape::Verified, "verifierTile", "ui.home_desktop_layout.verificateur_universel",
                         "ui.home_desktop_layout.verifiez_et_recuperez_vos_preuves", [this] {
                             open(destinations(container_).entries[DesktopSidebar::Audit](container_), OnReturn::Nothing);
                         }));
    // Takes up the spare height, so the cards keep together at the top when the deposits column is
    // the taller one.
    left->addStretch(1);
    // The columns share the width 3 to 2. A row of 1020 px less the 20 px gap leaves 1000, which
    // is 600 for this column and 400 for the deposits, as far as the minimum sizes allow.
    columns->addLayout(left, 3);

    // Last deposits.
    auto* deposits = new TapCard(0xFFFFFFFF, kBorder, {}, "depositsCard", content);
    auto* dl = new QVBoxLayout(deposits);
    dl->setContentsMargins(18, 18, 18, 18);
    dl->setSpacing(12);
    dl->addWidget(label(translate("ui.home_desktop_layout.les_dix_derniers_depots"), 16, kDark, true, "depositsTitle", deposits, true));
    // Filled by renderBilling() with a loading bar, an error text, a text for an empty history or
    // the list. The title above it stays in place in all four cases.
    depositsHolder_ = new QWidget(deposits);
    depositsHolder_->setObjectName(QStringLiteral("depositsHolder"));
    auto* hl = new QVBoxLayout(depositsHolder_);
    hl->setContentsMargins(0, 0, 0, 0);
    dl->addWidget(depositsHolder_);
    dl->addStretch(1);
    columns->addWidget(deposits, 2);
    col->addLayout(columns, 1);

    // Hands the content to the scroll area, which owns it from here on.
    scroll->setWidget(content);
    return scroll;
}

// Draws the balance and the last deposits for the current billing phase. It is called at the end
// of render() and on each billing change, and starts by emptying both holders, so it can run any
// number of times.
void HomeDesktopLayout::renderBilling() {
    // A billing change can arrive while no dashboard has been built, for instance when nobody was
    // signed in from the start.
    if (!balanceHolder_ || !depositsHolder_) return;
    const auto clear = [](QWidget* holder) {
        // Just the direct children are listed, as theirs are deleted along with them. The layout
        // is not a widget, so it stays and is used again. Deletion waits for the event loop, so
        // old and new widgets exist side by side until this function has returned.
        for (QWidget* w : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->deleteLater();
    };
    clear(balanceHolder_);
    clear(depositsHolder_);
    auto* balanceLayout = static_cast<QVBoxLayout*>(balanceHolder_->layout());
    auto* depositsLayout = static_cast<QVBoxLayout*>(depositsHolder_->layout());
    const auto billing = container_.read(billingControllerProvider);

    switch (billing->phase()) {
    case BillingController::Phase::Loading:
        balanceLayout->addWidget(new LoadingBar(balanceHolder_));
        depositsLayout->addWidget(new LoadingBar(depositsHolder_));
        return;
    case BillingController::Phase::Error: {
        // On failure the balance disappears and a single message takes the deposits column, so the
        // error is not shown twice.
        balanceHolder_->setVisible(false);
        depositsLayout->addWidget(label(translate("ui.home_desktop_layout.impossible_de_charger_l_historique"), 13, kRed,
                                        false, "depositsError", depositsHolder_, true));
        return;
    }
    case BillingController::Phase::Data:
        break;
    }
    // Undoes the hiding done by an earlier Error phase; otherwise the balance would stay invisible
    // after a successful reload.
    balanceHolder_->setVisible(true);
    // A reference into the controller, which the local pointer billing keeps at hand; it is not
    // stored beyond this call.
    const auto& info = billing->info();

    auto* card = new TapCard(kDark, kDark, {}, "balanceCard", balanceHolder_);
    auto* r = new QHBoxLayout(card);
    r->setContentsMargins(24, 22, 24, 22);
    r->setSpacing(28);
    auto* balance = new QVBoxLayout;
    balance->setSpacing(6);
    balance->addWidget(label(translate("ui.home_desktop_layout.solde_actuel"), 12, kLightGrey, true, "balanceLabel", card, true));
    auto* amount = row(6);
    auto* figure = label(desktopBalanceText(info), 32, 0xFFFFFFFF, true, "balanceAmount", card);
    // Keeps sign, digits and separators in their order when the interface language is written from
    // right to left.
    figure->setLayoutDirection(Qt::LeftToRight);
    amount->addWidget(figure, 0, Qt::AlignBottom);
    amount->addWidget(label(QStringLiteral("TWK"), 15, kGold, true, "balanceUnit", card), 0, Qt::AlignBottom);
    amount->addStretch(1);
    balance->addLayout(amount);
    r->addLayout(balance, 2);

    // Supplies the two texts and the filled fraction together, so the figures in the text and the
    // gauge come from the same calculation.
    const StorageFigures storage = homeStorage(info);
    auto* store = new QVBoxLayout;
    store->setSpacing(8);
    auto* storeRow = row(8);
    storeRow->addWidget(label(translate("ui.home_desktop_layout.coffre_fort_cloud"), 12, kLightGrey, true, "storageLabel", card, true), 1);
    // The names in braces must match the placeholders of this translation entry. The mobile
    // layout's entry calls the first one usedMb, so the two calls cannot simply be exchanged.
    storeRow->addWidget(label(translate("ui.home_desktop_layout.mo", {{QStringLiteral("sizeUsedMb"), storage.usedMb},
                                                                      {QStringLiteral("limitStr"), storage.limitText}}),
                              12, 0xFFFFFFFF, true, "storageText", card));
    store->addLayout(storeRow);
    auto* gauge = new Gauge(storage.fraction, 6, 0xFF333333, card);
    gauge->setObjectName(QStringLiteral("storageGauge"));
    store->addWidget(gauge);
    store->addWidget(label(translate("ui.home_desktop_layout.utilise_pour_stocker_vos_fichiers"), 11, kLightGrey, false,
                           "storageCaption", card, true));
    r->addLayout(store, 3);
    balanceLayout->addWidget(card);

    const auto list = lastTenDeposits(info);
    if (list.empty()) {
        depositsLayout->addWidget(label(translate("ui.home_desktop_layout.aucune_notarisation_effectuee"), 13, kGrey, false,
                                        "depositsEmpty", depositsHolder_, true));
        // An empty history ends here with a text in place of the list; the balance card has
        // already been added.
        return;
    }
    auto* scroll = new QScrollArea(depositsHolder_);
    scroll->setObjectName(QStringLiteral("depositsList"));
    // A fixed height makes the list scroll by itself inside a page that scrolls too. Ten rows
    // could otherwise stretch the whole page.
    scroll->setFixedHeight(350);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("depositRows"));
    fillBackground(rows, Qt::white);
    auto* rl = new QVBoxLayout(rows);
    // The 8 px on the right keep the costs clear of the scroll bar, which is always shown.
    rl->setContentsMargins(0, 0, 8, 0);
    rl->setSpacing(0);
    // Translated once before the loop, since each row passes the same text to depositTypeText().
    const QString proofOnly = translate("ui.home_desktop_layout.preuve_seule");
    for (const ConsumptionLog& c : list) {
        auto* item = new QWidget(rows);
        item->setObjectName(QStringLiteral("depositRow"));
        auto* ir = new QHBoxLayout(item);
        ir->setContentsMargins(0, 10, 0, 10);
        ir->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A long title is shortened to the width left by the cost, so it cannot push the cost out
        // of the row.
        auto* title = new ElidedLabel(QString::fromStdString(c.title), item);
        title->setObjectName(QStringLiteral("depositTitle"));
        title->setColour(QColor::fromRgba(kDark));
        texts->addWidget(title);
        // The timestamp counts milliseconds since 1970 in UTC and is shown in the computer's time
        // zone. A value of 0 on a computer set to UTC would read "01/01/1970 00:00". In the format
        // MM is the month and mm the minutes.
        const QString when = QDateTime::fromMSecsSinceEpoch(c.timestamp, QTimeZone::systemTimeZone())
                                 .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        auto* meta = label(when + QStringLiteral(" • ") + depositTypeText(c.anchoringType, proofOnly), 11, kGrey, false,
                           "depositMeta", item);
        texts->addWidget(meta);
        ir->addLayout(texts, 1);
        auto* cost = label(depositCostText(c.cost), 13, kRed, true, "depositCost", item);
        cost->setLayoutDirection(Qt::LeftToRight);
        ir->addWidget(cost, 0, Qt::AlignVCenter);
        rl->addWidget(item);
    }
    // With few deposits the rows stay at the top at their own height; without it, three rows would
    // be spread over the 350 px.
    rl->addStretch(1);
    scroll->setWidget(rows);
    depositsLayout->addWidget(scroll);
}

// ----------------------------------------------------------- HomeMobileLayout

HomeMobileLayout::HomeMobileLayout(ProviderContainer& container, QWidget* parent)
    : HomeLayoutBase(container, QStringLiteral("HomeMobileLayout"), parent) {
    // The same order as on the desktop: layout first, then the connections, render() last.
    // Distances are set by hand in this form, so the spacing is zero.
    page_ = new QVBoxLayout(this);
    page_->setContentsMargins(0, 0, 0, 0);
    page_->setSpacing(0);
    try {
        connect(container_.read(authStateProvider).get(), &Notifier::stateChanged, this, [this] { render(); });
    } catch (const std::exception&) {
    }
    // A billing change redraws the credits card alone and leaves the rest of the page, including
    // its scroll position, as it is.
    connect(container_.read(billingControllerProvider).get(), &Notifier::stateChanged, this,
            [this] { renderCredits(); });
    render();
}

// Choosing the language already in use returns at once and so spares a full rebuild.
void HomeMobileLayout::chooseLanguage(const QString& code) {
    if (Translator::instance().language() == code) return;
    // Every screen re-renders from the language change (this one included).
    Translator::instance().setLanguage(code);
}

// Replaces the app bar and the body together, because the app bar's tooltips are translated as
// well. The bar is built before the session is looked at, so help and the language menu can also
// be reached while loading or with nobody signed in.
void HomeMobileLayout::render() {
    if (appBar_) appBar_->deleteLater();
    if (body_) body_->deleteLater();
    appBar_ = buildAppBar();
    page_->addWidget(appBar_);
    const AuthStateValue auth = authState(container_);
    if (QWidget* page = sessionPage(auth, "ui.home_mobile_layout.error", this)) {
        body_ = page;
    } else {
        body_ = buildBody();
    }
    page_->addWidget(body_, 1);
    // Comes last because buildBody() creates the holder it fills.
    renderCredits();
}

QWidget* HomeMobileLayout::buildAppBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* r = new QHBoxLayout(bar);
    r->setContentsMargins(16, 8, 8, 8);
    r->setSpacing(4);
    auto* title = label(QStringLiteral("Tarnwick"), 20, kDark, true, "appTitle", bar);
    r->addWidget(title);
    r->addStretch(1);
    // Makes a flat 40 px button around a 22 px icon. The icon carries no text, so the translated
    // tooltip is what names it.
    const auto iconButton = [bar](VectorIcon::Shape shape, const char* objectName, const QString& tip) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setIcon(QIcon(VectorIcon::pixmap(shape, 22, QColor::fromRgba(kDark), bar->devicePixelRatioF())));
        b->setIconSize(QSize(22, 22));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedSize(40, 40);
        return b;
    };
    auto* help = iconButton(VectorIcon::Shape::Help, "helpButton", translate("support.help.title"));
    connect(help, &QToolButton::clicked, this, [this] { open(destinations(container_).help(container_), OnReturn::Nothing); });
    r->addWidget(help);
    auto* language = iconButton(VectorIcon::Shape::Globe, "languageButton", translate("ui.home_mobile_layout.langue"));
    // The menu belongs to its button and is deleted with it when the next render replaces the app
    // bar.
    auto* menu = new QMenu(language);
    menu->setObjectName(QStringLiteral("languageMenu"));
    for (const LanguageChoice& choice : languageChoices()) {
        QAction* action = menu->addAction(QString::fromUtf8(choice.label));
        action->setObjectName(QStringLiteral("language_") + QString::fromLatin1(choice.code));
        // An own copy for the lambdas, which run long after the loop's reference to the choice is
        // gone.
        const QString code = QString::fromLatin1(choice.code);
        // Queued: the menu and its button go with the page the change rebuilds.
        connect(action, &QAction::triggered, this, [this, code] {
            // The timer is tied to this layout, so a choice made just before the layout is deleted
            // has no effect.
            QTimer::singleShot(0, this, [this, code] { chooseLanguage(code); });
        });
    }
    // popup(), not the button's own menu: that one runs a modal loop inside a
    // layout that a resize across the desktop width deletes.
    connect(language, &QToolButton::clicked, menu,
            [menu, language] { menu->popup(language->mapToGlobal(QPoint(0, language->height()))); });
    r->addWidget(language);
    return bar;
}

// Builds the scrolling column: banner, header, status, referral entry, capture shortcuts, tiles,
// storage and offline sections, and the administrator's section where it applies. The credits
// holder is left empty for renderCredits().
QWidget* HomeMobileLayout::buildBody() {
    const AuthStateValue auth = authState(container_);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("homeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("homeBody"));
    fillBackground(content, QColor::fromRgba(kBackground));
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(20, 4, 20, 40);
    auto* colHolder = new QWidget(content);
    // Limits the line length on wider windows. In a viewport of 640 px the side margins leave 600,
    // and the column takes 560 of them; below 600 px it simply fills what the margins leave.
    colHolder->setMaximumWidth(560);
    outer->addWidget(colHolder);
    auto* col = new QVBoxLayout(colHolder);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The column has no spacing of its own, so each distance is added explicitly and sections can
    // stand further apart than the tiles within them.
    const auto gap = [col](int px) { col->addSpacing(px); };

    col->addWidget(new IdentityMismatchBanner(container_, colHolder));
    gap(8);
    // Header.
    auto* header = row(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(translate("ui.home_mobile_layout.cockpit_de_securite"), 24, kDark, true, "title", colHolder, true));
    const QString email = emailOf(auth);
    if (!email.isEmpty()) {
        auto* mail = label(email, 13, kGrey, false, "email", colHolder, true);
        // An address keeps its left-to-right order even in a right-to-left interface.
        mail->setLayoutDirection(Qt::LeftToRight);
        titles->addWidget(mail);
    }
    header->addLayout(titles, 1);
    auto* refresh = new QToolButton(colHolder);
    refresh->setObjectName(QStringLiteral("homeRefreshButton"));
    refresh->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Restore, 20, QColor::fromRgba(kDark), devicePixelRatioF())));
    refresh->setIconSize(QSize(20, 20));
    refresh->setFixedSize(44, 44);
    refresh->setCursor(Qt::PointingHandCursor);
    // A radius of 22 px is half the fixed size of 44, which makes the button a circle. Changing
    // the one means changing the other.
    refresh->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid #E2E2D3; border-radius: 22px; }"));
    connect(refresh, &QToolButton::clicked, this, [this] {
        reloadProofs();
        refreshBilling();
    });
    header->addWidget(refresh, 0, Qt::AlignTop);
    col->addLayout(header);
    gap(16);
    col->addWidget(new QuantumStatusView(container_, QuantumStatusView::Form::Badge, colHolder));
    gap(12);

    // Referral entry.
    auto* referral = new TapCard(0xFFFFFFFF, kBorder, [this] {
        open(destinations(container_).referral(container_), OnReturn::Nothing);
    }, "referralEntry", colHolder);
    {
        auto* r = new QHBoxLayout(referral);
        r->setContentsMargins(16, 12, 16, 12);
        r->setSpacing(12);
        r->addWidget(iconBadge(VectorIcon::Shape::Gift, kGold, 0x1FD4AF37, 38, true, referral));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(translate("referral.entry_title"), 14, kDark, true, "referralTitle", referral, true));
        texts->addWidget(label(translate("referral.entry_desc"), 12, kGrey, false, "referralDesc", referral, true));
        r->addLayout(texts, 1);
        r->addWidget(new VectorIcon(VectorIcon::Shape::ChevronRight, 18, QColor::fromRgba(kGrey), referral));
    }
    col->addWidget(referral);

    // Capture shortcuts.
    gap(24);
    col->addWidget(sectionHeading(translate("ui.home_mobile_layout.immortalisez_votre_preuve"), colHolder));
    gap(10);
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    // The last argument is a pointer to a member of HomeScreenFactories, so a card remembers which
    // factory to use and not the factory itself. The function is fetched from the provider at the
    // tap.
    const auto shortcut = [this, colHolder](const char* tag, VectorIcon::Shape icon, const char* title, const char* subtitle,
                                             const char* objectName, HomeScreenFactories::Factory HomeScreenFactories::*which) {
        auto* card = new TapCard(0xFFFFFFFF, kBorder, [this, which] {
            // Billing is refreshed before the capture page opens and, through OnReturn, again
            // after it closes. The first refresh only starts here; the page does not wait for it.
            refreshBilling();
            const auto factories = container_.read(homeScreenFactoriesProvider);
            open(((*factories).*which)(container_), OnReturn::ProofsAndBilling);
        }, objectName, colHolder);
        card->setMinimumHeight(112);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(14, 14, 14, 12);
        v->setSpacing(4);
        auto* top = row(6);
        top->addWidget(iconBadge(icon, kGold, 0x1FD4AF37, 36, false, card));
        top->addStretch(1);
        auto* chip = label(QString::fromLatin1(tag), 9, kDark, true, "shortcutTag", card);
        chip->setStyleSheet(chip->styleSheet() + QStringLiteral("QLabel { background: #F0EFE8; border-radius: 6px; padding: 2px 6px; }"));
        top->addWidget(chip, 0, Qt::AlignTop);
        v->addLayout(top);
        // Pushes title and subtitle to the bottom edge, so they line up across a row of cards.
        v->addStretch(1);
        v->addWidget(label(translate(title), 14, kDark, true, "shortcutTitle", card, true));
        auto* sub = new ElidedLabel(translate(subtitle), card);
        sub->setObjectName(QStringLiteral("shortcutSubtitle"));
        sub->setColour(QColor::fromRgba(kGrey));
        v->addWidget(sub);
        return card;
    };
    grid->addWidget(shortcut("PHOTO", VectorIcon::Shape::Photo, "ui.home_mobile_layout.photo_terrain",
                             "ui.home_mobile_layout.cliche_brut_certifie", "photoCard", &HomeScreenFactories::photo), 0, 0);
    grid->addWidget(shortcut("LIVE", VectorIcon::Shape::Videocam, "ui.home_mobile_layout.video_terrain",
                             "ui.home_mobile_layout.flux_continu_certifie", "videoCard", &HomeScreenFactories::video), 0, 1);
    grid->addWidget(shortcut("AUDIO", VectorIcon::Shape::Mic, "ui.home_mobile_layout.dictaphone",
                             "ui.home_mobile_layout.enregistrement_brut_certifie", "audioCard", &HomeScreenFactories::audio), 1, 0);
    grid->addWidget(shortcut("FILE", VectorIcon::Shape::File, "ui.home_mobile_layout.document_pur",
                             "ui.home_mobile_layout.integrite_souveraine", "fileCard", &HomeScreenFactories::newNotarisation), 1, 1);
    // Equal stretch gives both columns the same width, whatever the length of their texts.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    col->addLayout(grid);

    // Takes the index of a sidebar entry instead of a callback, and looks up the destination at
    // the tap. The index must be one of the DesktopSidebar constants, as it goes into the table
    // without a range test. In this layout the Hub and Vault tiles reload proofs and billing on
    // return, and the other tiles reload nothing.
    const auto tile = [this, colHolder](VectorIcon::Shape icon, const char* objectName, const char* title,
                                         const char* subtitle, int entry, OnReturn onReturn) {
        auto* card = new TapCard(0xFFFFFFFF, kBorder, [this, entry, onReturn] {
            open(destinations(container_).entries[static_cast<std::size_t>(entry)](container_), onReturn);
        }, objectName, colHolder);
        auto* r = new QHBoxLayout(card);
        r->setContentsMargins(14, 12, 14, 12);
        r->setSpacing(12);
        r->addWidget(iconBadge(icon, kDark, 0xFFF0EFE8, 38, true, card));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(translate(title), 14, kDark, true, "tileTitle", card, true));
        texts->addWidget(label(translate(subtitle), 12, kGrey, false, "tileSubtitle", card, true));
        r->addLayout(texts, 1);
        r->addWidget(arrow(card), 0, Qt::AlignVCenter);
        return card;
    };
    gap(24);
    col->addWidget(sectionHeading(translate("ui.home_mobile_layout.explorateur"), colHolder));
    gap(10);
    col->addWidget(tile(VectorIcon::Shape::Gavel, "explorerTile", "ui.home_mobile_layout.explorateur_zk",
                        "ui.home_mobile_layout.accedez_a_toutes_vos_preuves", DesktopSidebar::Hub, OnReturn::ProofsAndBilling));
    gap(10);
    col->addWidget(tile(VectorIcon::Shape::People, "workspacesTile", "ui.home_mobile_layout.workspaces_collaboratifs",
                        "ui.home_mobile_layout.partagez_des_preuves_en_equipe", DesktopSidebar::Workspaces, OnReturn::Nothing));
    gap(10);
    col->addWidget(tile(VectorIcon::Shape::ShieldCheck, "verifierTile", "ui.home_mobile_layout.verificateur_universel",
                        "ui.home_mobile_layout.verifiez_et_recuperez_vos_preuves", DesktopSidebar::Audit, OnReturn::Nothing));
    gap(10);
    col->addWidget(tile(VectorIcon::Shape::Verified, "hashVerifierTile", "hash_verifier.title", "hash_verifier.subtitle",
                        DesktopSidebar::HashVerifier, OnReturn::Nothing));

    gap(24);
    col->addWidget(sectionHeading(translate("ui.home_mobile_layout.capacite_de_stockage"), colHolder));
    gap(10);
    // Gets its content at the end of render() and on each billing change. renderCredits() casts
    // the layout to QVBoxLayout, so this type has to stay.
    creditsHolder_ = new QWidget(colHolder);
    creditsHolder_->setObjectName(QStringLiteral("creditsHolder"));
    auto* cl = new QVBoxLayout(creditsHolder_);
    cl->setContentsMargins(0, 0, 0, 0);
    col->addWidget(creditsHolder_);

    gap(24);
    col->addWidget(sectionHeading(translate("ui.home_mobile_layout.securite_hors_ligne"), colHolder));
    gap(10);
    col->addWidget(tile(VectorIcon::Shape::Padlock, "vaultTile", "ui.home_mobile_layout.coffre_fort_local",
                        "ui.home_mobile_layout.gerer_vos_cles_privees_et", DesktopSidebar::Vault, OnReturn::ProofsAndBilling));

    // The administrator test, on every build of the page.
    if (sidebarAccount(container_).isAdministrator) {
        gap(24);
        col->addWidget(sectionHeading(translate("ui.home_mobile_layout.zone_administrative_souveraine"), colHolder));
        gap(10);
        col->addWidget(tile(VectorIcon::Shape::AdminPanel, "adminTile", "ui.home_mobile_layout.zk_admin_dashboard",
                            "ui.home_mobile_layout.piloter_les_quotas_twk_mrr", DesktopSidebar::Administration,
                            OnReturn::Nothing));
    }
    col->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// Mobile counterpart of renderBilling(), with one holder and no list of deposits. It empties the
// holder, then shows a bar while loading, a card with a message on failure, or the balance and
// storage card.
void HomeMobileLayout::renderCredits() {
    // No holder exists until buildBody() has run, which is the case as long as no user has been
    // signed in.
    if (!creditsHolder_) return;
    for (QWidget* w : creditsHolder_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->deleteLater();
    auto* layout = static_cast<QVBoxLayout*>(creditsHolder_->layout());
    const auto billing = container_.read(billingControllerProvider);
    switch (billing->phase()) {
    case BillingController::Phase::Loading:
        layout->addWidget(new LoadingBar(creditsHolder_));
        return;
    case BillingController::Phase::Error: {
        auto* card = new TapCard(0xFFFFFFFF, kBorder, {}, "creditsError", creditsHolder_);
        auto* l = new QVBoxLayout(card);
        l->setContentsMargins(16, 16, 16, 16);
        l->addWidget(label(translate("ui.home_mobile_layout.impossible_de_charger_les_quotas"), 13, kRed, false,
                           "creditsErrorText", card, true));
        layout->addWidget(card);
        return;
    }
    case BillingController::Phase::Data:
        break;
    }
    const auto& info = billing->info();
    auto* card = new TapCard(0xFFFFFFFF, kBorder, {}, "creditsCard", creditsHolder_);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    auto* first = row(8);
    first->addWidget(new VectorIcon(VectorIcon::Shape::Payments, 20, QColor::fromRgba(kGold), card));
    first->addWidget(label(translate("ui.home_mobile_layout.credits_twk"), 13, kDark, false, "creditsLabel", card, true), 1);
    auto* balance = label(mobileBalanceText(info), 15, kDark, true, "creditsBalance", card);
    balance->setLayoutDirection(Qt::LeftToRight);
    first->addWidget(balance);
    auto* buy = new QToolButton(card);
    buy->setObjectName(QStringLiteral("buyChip"));
    buy->setText(translate("ui.home_mobile_layout.acheter"));
    buy->setCursor(Qt::PointingHandCursor);
    buy->setStyleSheet(QStringLiteral("QToolButton { background: #1A1A1A; color: white; border: none; border-radius: 12px; padding: 5px 12px; font-size: 12px; font-weight: 700; }"));
    // When the billing page closes, billing is reloaded, and the resulting change notice redraws
    // this card with the new balance. That also replaces this button, so the connection uses the
    // layout as its context.
    connect(buy, &QToolButton::clicked, this, [this] {
        open(destinations(container_).entries[DesktopSidebar::Billing](container_), OnReturn::ProofsAndBilling);
    });
    first->addWidget(buy);
    v->addLayout(first);
    v->addWidget(makeDivider(card));
    // The same helper as on the desktop, so both forms show the same usage for the same account
    // data.
    const StorageFigures storage = homeStorage(info);
    auto* second = row(8);
    second->addWidget(new VectorIcon(VectorIcon::Shape::CloudDone, 20, QColor::fromRgba(kGrey), card));
    second->addWidget(label(translate("ui.home_mobile_layout.coffre_fort_cloud"), 13, kDark, false, "storageLabel", card, true), 1);
    second->addWidget(label(translate("ui.home_mobile_layout.mo", {{QStringLiteral("usedMb"), storage.usedMb},
                                                                   {QStringLiteral("limitStr"), storage.limitText}}),
                            12, kGrey, true, "storageText", card));
    v->addLayout(second);
    auto* gauge = new Gauge(storage.fraction, 6, 0xFFEDEBE0, card);
    gauge->setObjectName(QStringLiteral("storageGauge"));
    v->addWidget(gauge);
    layout->addWidget(card);
}

} // namespace tw
