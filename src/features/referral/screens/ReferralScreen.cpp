/*
 * Shows the user's referral code and state, lets them enter someone else's code, and runs the
 * account activation. The screen has one body slot: reload puts a progress ring there, fetches the
 * summary, then swaps in either content or message, with a generation counter dropping outdated
 * answers. The code dialog is driven by signals and reports through a future, and a true answer
 * makes the screen reload. runAccountActivation needs no screen: it refreshes billing and shows a
 * notice when credits were given.
 */
#include "features/referral/screens/ReferralScreen.h"

#include "core/async/Continuation.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingFormat.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/screens/BillingParts.h"
#include "features/referral/AccountActivationService.h"
#include "features/referral/ReferralApi.h"
#include "features/referral/ReferralProviders.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

using namespace billing_ui;

namespace {

constexpr int kMaxWidth = 640;
// Shared by the field's limit and its counter, which must agree.
constexpr int kMaxCodeLength = 12;

// Adds the common prefix, so r("title") looks up "referral.title".
QString r(const char* suffix, const TranslationArgs& args = {}) {
    return translate(QStringLiteral("referral.") + QLatin1String(suffix), args);
}

// A reason that is absent or not listed here still gets a sentence, so a new backend value does
// not leave the text blank.
QString ineligibleReason(const std::optional<std::string>& reason) {
    if (reason == std::optional<std::string>("phone_reused")) return r("reason_phone_reused");
    if (reason == std::optional<std::string>("email_reused")) return r("reason_email_reused");
    if (reason == std::optional<std::string>("disposable_email")) return r("reason_disposable_email");
    return r("reason_unknown");
}

// The entry that opens the code dialog.
class ApplyEntry : public QFrame {
public:
    ApplyEntry(const QString& title, const QString& subtitle, std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("applyCodeEntry"));
        setAttribute(Qt::WA_StyledBackground);
        // The rule is tied to the object name because QLabel derives from QFrame: a bare QFrame
        // selector would draw the border around each label inside as well.
        setStyleSheet(QStringLiteral("QFrame#applyCodeEntry { background: white; border: 1px solid #E2E2D3; border-radius: 14px; }"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(new VectorIcon(VectorIcon::Shape::Gift, 24, QColor::fromRgba(kGold), this), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text(title, 15, kDark, true, "applyTitle", this));
        texts->addWidget(text(subtitle, 12, kGrey, false, "applyUntil", this));
        row->addLayout(texts, 1);
        row->addWidget(new VectorIcon(VectorIcon::Shape::ChevronRight, 20, QColor::fromRgba(kGrey), this), 0, Qt::AlignVCenter);
    }

protected:
    // Acts on release and only inside the frame, so dragging off before letting go cancels the
    // tap. The base handler still runs after onTap_, which therefore must not delete this widget
    // on the spot.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> onTap_;
};

QPushButton* outlinedButton(const QString& label, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(42);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #1A1A1A; border: 1px solid #1A1A1A;"
                                         " border-radius: 10px; font-size: 14px; font-weight: 600; padding: 0 16px; }"));
    return button;
}

} // namespace

// Each outcome has its own case and there is no default, which lets the compiler warn when an
// outcome is added. For applied, the amount chooses the wording: credited 5 names the count,
// credited 0 gives the plain confirmation. The granted field plays no part.
QString referralApplyMessage(const ReferralApplyResult& result) {
    switch (result.outcome) {
    case ReferralApplyOutcome::applied:
        if (result.credited > 0) return r("applied_granted", {{QStringLiteral("count"), creditCount(result.credited)}});
        return r("applied");
    case ReferralApplyOutcome::invalidCode: return r("error_invalid_code");
    case ReferralApplyOutcome::ownCode: return r("error_own_code");
    case ReferralApplyOutcome::alreadyApplied: return r("error_already_applied");
    case ReferralApplyOutcome::expired: return r("error_expired");
    case ReferralApplyOutcome::affiliateAttributed: return r("error_affiliate_attributed");
    case ReferralApplyOutcome::rateLimited: return r("error_rate_limited");
    case ReferralApplyOutcome::unavailable: return r("unavailable");
    case ReferralApplyOutcome::failed: break;
    }
    return r("error_failed");
}

ReferralScreen::ReferralScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("ReferralScreen"));
    fillBackground(this, QColor::fromRgba(kBackground));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 4);
    auto* back = makeBackButton(translate(QStringLiteral("ui.titled_page.retour")), this);
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
    });
    bar->addWidget(back);
    bar->addWidget(text(r("title"), 18, kDark, true, "title", this), 1);
    page->addLayout(bar);
    // Has to come last: reload calls showBody, which adds to the layout built above.
    reload();
}

// Puts next into the body slot below the title bar and takes over the old body's removal. The
// first call appends it with the stretch; later calls swap it in place. next must be a new widget,
// since the previous one is on its way to deletion.
void ReferralScreen::showBody(QWidget* next) {
    if (body_ != nullptr) {
        delete layout()->replaceWidget(body_, next); // the old widget's layout item is ours to free
        body_->hide();
        // Deferred, because the call can come from a click inside the old body: the retry button
        // calls reload, and deleting it at once would destroy it during its own signal.
        body_->deleteLater();
    } else {
        static_cast<QVBoxLayout*>(layout())->addWidget(next, 1);
    }
    body_ = next;
}

// Starts a new fetch and shows the ring at once, so the old content is gone before the answer is
// known. Used for the first load, for a retry and after a code was applied.
void ReferralScreen::reload() {
    auto* loading = new QWidget(this);
    loading->setObjectName(QStringLiteral("referralLoading"));
    auto* l = new QVBoxLayout(loading);
    l->addStretch(1);
    l->addWidget(new ProgressRing(40, loading), 0, Qt::AlignCenter);
    l->addStretch(1);
    showBody(loading);
    // Each fetch remembers its own number. If fetch 1 is still running when a reload starts fetch
    // 2, the answer to 1 compares 1 with 2 and is ignored, so it cannot overwrite newer content.
    const int generation = ++generation_;
    auto api = container_.read(referralApiProvider);
    tw::then(this, api->summary(), [this, generation](QFuture<ReferralSummary> done) {
        if (generation != generation_) return; // a later fetch replaces this one
        try {
            // Rethrown so that the catch clauses below can sort the error by type. content also
            // runs inside this try, so an exception while building the page ends in the general
            // message too.
            if (auto error = detail::failureOf(done)) std::rethrow_exception(error);
            if (done.isCanceled()) throw std::runtime_error("cancelled");
            showBody(content(done.result()));
        } catch (const ReferralUnavailable&) {
            showBody(message(r("unavailable"), false));
        } catch (...) {
            showBody(message(r("error_failed"), true));
        }
    });
}

// The holder is returned without being placed; showBody puts it in the slot.
QWidget* ReferralScreen::message(const QString& value, bool withRetry) {
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("referralMessage"));
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(24, 24, 24, 24);
    l->addStretch(1);
    auto* label = text(value, 15, kDark, false, "message", holder);
    label->setAlignment(Qt::AlignCenter);
    l->addWidget(label);
    if (withRetry) {
        auto* retry = textButton(r("retry"), kGold, "referralRetry", holder);
        connect(retry, &QPushButton::clicked, this, [this] { reload(); });
        l->addWidget(retry, 0, Qt::AlignCenter);
    }
    l->addStretch(1);
    return holder;
}

// Builds the page from one summary, read only during this call, so the closures keep copies of
// what they need. Nothing here updates itself: a change in the account shows after the next
// reload.
QWidget* ReferralScreen::content(const ReferralSummary& summary) {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("referralContent"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("referralOuter"));
    outer->setStyleSheet(QStringLiteral("QWidget#referralOuter { background: transparent; }"));
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(20, 8, 20, 24);
    auto* column = new QWidget(outer);
    column->setMaximumWidth(kMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(1);
    // The column takes nearly all the width until it reaches its maximum, then the two side
    // stretches share the rest equally. With 960 pixels to divide, the column stops at 640 and
    // about 160 stay on each side.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);

    l->addWidget(text(r("intro"), 14, 0xFF424242, false, "referralIntro", column));

    QFrame* card = panel(0xFFFFFFFF, kBorder, 1, 16, "codeCard", column);
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(20, 18, 20, 18);
    c->setSpacing(10);
    c->addWidget(text(r("your_code"), 13, kGrey, false, "yourCodeLabel", card));
    auto* code = new QLabel(QString::fromStdString(summary.code), card);
    code->setObjectName(QStringLiteral("referralCode"));
    // Plain text, so a code from the backend is shown literally and never read as markup.
    code->setTextFormat(Qt::PlainText);
    code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = currentTheme().monospace;
    mono.setPixelSize(28);
    mono.setBold(true);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    code->setFont(mono);
    code->setStyleSheet(QStringLiteral("color: #1A1A1A; background: transparent;"));
    c->addWidget(code);
    auto* buttonsHolder = new QWidget(card);
    // A box layout mirrors right to left; both buttons fit side by side at a phone's width.
    auto* buttons = new QHBoxLayout(buttonsHolder);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    auto* copy = outlinedButton(r("copy"), "copyCode", buttonsHolder);
    copy->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Copy, 16, QColor::fromRgba(kDark), 2.0)));
    auto* share = filledButton(r("share"), kDark, 42, "shareCode", buttonsHolder);
    share->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    share->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Link, 16, Qt::white, 2.0)));
    buttons->addWidget(copy);
    buttons->addWidget(share);
    buttons->addStretch(1);
    c->addWidget(buttonsHolder);
    l->addWidget(card);
    // A copy, since summary may be gone by the time a button is clicked.
    const QString codeText = QString::fromStdString(summary.code);
    connect(copy, &QPushButton::clicked, this, [this, codeText] { (void)copyWithFeedback(this, codeText, r("copied")); });
    // No share sheet on this platform: the message and its link go to the clipboard.
    QString shareText = r("share_text", {{QStringLiteral("code"), codeText}});
    // The link goes on its own line; without a shareUrl the message is copied alone.
    if (summary.shareUrl) shareText += QLatin1Char('\n') + QString::fromStdString(*summary.shareUrl);
    connect(share, &QPushButton::clicked, this, [this, shareText] { (void)copyWithFeedback(this, shareText, r("share_copied")); });

    l->addWidget(text(r("rewarded", {{QStringLiteral("count"), QString::number(summary.rewardedReferrals)}}), 14, kDark,
                      true, "rewardedCount", column));
    if (summary.pendingReferrals > 0) {
        l->addWidget(text(r("pending", {{QStringLiteral("count"), QString::number(summary.pendingReferrals)}}), 14,
                          kGrey, false, "pendingCount", column));
    }
    // Only an explicit false shows the notice. When the backend left the value out, nothing is
    // said about eligibility.
    if (summary.freeCreditsEligible == std::optional<bool>(false)) {
        l->addWidget(text(r("ineligible", {{QStringLiteral("reason"), ineligibleReason(summary.ineligibleReason)}}), 13,
                          AppTheme::kError, false, "ineligibleText", column));
    }
    const auto now = container_.read(billingClockProvider)->now();
    // Decided once, when the page is built: an entry shown just before the limit stays until the
    // next reload. The backend still has its say through the expired outcome.
    if (summary.canApplyAt(now)) {
        // Dereferencing canApplyUntil is covered by canApplyAt, which is false when it is empty.
        // The clock's tick differs between platforms, hence the cast to the milliseconds Qt
        // expects.
        const QDateTime until = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(summary.canApplyUntil->time_since_epoch()).count());
        const QString date = shortMonthDate(until, Translator::instance().language());
        // The dialog's answer arrives long after the tap, when the screen may have been closed.
        // The guarded pointer turns null then, and both closures test it.
        QPointer<ReferralScreen> self(this);
        l->addWidget(new ApplyEntry(r("have_code"), r("apply_until", {{QStringLiteral("date"), date}}),
                                    [self] {
                                        if (!self) return;
                                        tw::then(self.data(), showReferralCodeDialog(self->container_, self.data()),
                                                 [self](std::optional<bool> applied) {
                                                     // False means the cancel button and none means the
                                                     // dialog went away otherwise; in both cases the
                                                     // summary is unchanged and no fetch is needed.
                                                     if (self && applied == std::optional<bool>(true)) self->reload();
                                                 });
                                    },
                                    column));
    }
    l->addStretch(1);
    // Set after the layout is complete, as QScrollArea requires; this also gives the parentless
    // outer its owner.
    scroll->setWidget(outer);
    return scroll;
}

// Opens the dialog and returns without waiting. The future yields true once a code was applied,
// false for the cancel button, and none when the dialog is closed any other way. A refused code
// settles nothing: the dialog stays open for another try.
QFuture<std::optional<bool>> showReferralCodeDialog(ProviderContainer& container, QWidget* context) {
    using Result = std::optional<bool>;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> out = promise->future();
    ModalCard* dialog = ModalCard::open(context, /*dismissible=*/true, "referralCodeDialog");
    // Settles the promise at most once. The result goes in before the close, because a closed
    // signal leads back here with none: after finish(true), that second pass finds the future
    // finished and leaves true in place.
    auto finish = [promise, dialog](Result result) {
        if (!promise->future().isFinished()) {
            promise->addResult(result);
            promise->finish();
        }
        dialog->close();
    };
    QObject::connect(dialog, &ModalCard::closed, dialog, [finish] { finish(std::nullopt); });
    // Ties the dialog to the widget that asked for it. The dialog is the receiver, so the
    // connection ends with it and the captured pointer is not used after its deletion.
    QObject::connect(context, &QObject::destroyed, dialog, [dialog] { dialog->close(); });
    QVBoxLayout* l = dialog->cardLayout();
    l->addWidget(text(r("have_code"), 19, kDark, true, "codeDialogTitle", dialog->card()));
    auto* field = new QLineEdit(dialog->card());
    field->setObjectName(QStringLiteral("referralCodeField"));
    field->setMaxLength(kMaxCodeLength);
    field->setPlaceholderText(r("code_hint"));
    field->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    QFont mono = currentTheme().monospace;
    mono.setPixelSize(18);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    field->setFont(mono);
    field->setMinimumHeight(46);
    // Keeps the code running left to right in right-to-left languages too.
    field->setLayoutDirection(Qt::LeftToRight);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #E2E2D3; border-radius: 10px; padding: 0 12px; color: #1A1A1A; }"
                                        "QLineEdit:focus { border: 2px solid #D4AF37; }"
                                        "QLineEdit:disabled { color: #9E9E9E; }"));
    l->addWidget(field);
    auto* counter = text(QStringLiteral("0/%1").arg(kMaxCodeLength), 11, kGrey, false, "codeCounter", dialog->card(), false);
    counter->setAlignment(Qt::AlignTrailing);
    l->addWidget(counter, 0, Qt::AlignTrailing);
    auto* error = text(QString(), 13, AppTheme::kError, false, "codeError", dialog->card());
    error->hide();
    l->addWidget(error);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = textButton(r("cancel"), kDark, "codeCancel", dialog->card());
    auto* apply = filledButton(r("apply"), kDark, 42, "codeApply", dialog->card());
    apply->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Keeps room for the ring when setBusy clears the label, which would otherwise let the button
    // shrink.
    apply->setMinimumWidth(110);
    // A child of the button outside any layout, so setBusy has to place it by hand.
    auto* spinner = new ProgressRing(18, apply);
    spinner->hide();
    actions->addWidget(cancel);
    actions->addWidget(apply);
    l->addLayout(actions);
    // Runs on each change, programmatic ones included: "ABC" shows 3/12.
    QObject::connect(field, &QLineEdit::textChanged, counter, [counter](const QString& t) {
        counter->setText(QStringLiteral("%1/%2").arg(t.size()).arg(kMaxCodeLength));
    });
    // Switches the whole form between editing and waiting. The ring is centred anew each time,
    // since the button's size is only known once laid out: in a button 110 wide, a ring 18 wide
    // starts at 46.
    auto setBusy = [field, cancel, apply, spinner](bool busy) {
        field->setEnabled(!busy);
        cancel->setEnabled(!busy);
        apply->setEnabled(!busy);
        apply->setText(busy ? QString() : r("apply"));
        spinner->move((apply->width() - spinner->width()) / 2, (apply->height() - spinner->height()) / 2);
        spinner->setVisible(busy);
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, [finish] { finish(false); });
    // The closures keep a pointer, so the container is not copied and has to outlive the dialog.
    ProviderContainer* providers = &container;
    auto run = [providers, dialog, field, error, setBusy, finish] {
        // The disabled field doubles as the busy mark, so Return and the button cannot start a
        // second request while one is running. Trimming serves this test only: three blanks are
        // refused here.
        if (field->text().trimmed().isEmpty() || !field->isEnabled()) return;
        setBusy(true);
        error->hide();
        auto api = providers->read(referralApiProvider);
        // Sent exactly as typed: neither trimmed nor upper-cased.
        tw::then(dialog, api->apply(field->text().toStdString()),
                 [providers, dialog, error, setBusy, finish](ReferralApplyResult result) {
                     if (result.outcome == ReferralApplyOutcome::applied) {
                         // Without credits the balance has not moved, so billing is left alone.
                         if (result.credited > 0) (void)providers->read(billingControllerProvider)->refresh();
                         // Taken before finish, which closes the dialog. The notice belongs to the
                         // parent because it has to remain visible afterwards, and the guard
                         // covers a parent destroyed in between.
                         QPointer<QWidget> host = dialog->parentWidget();
                         finish(true);
                         if (host) showSnackBar(host, referralApplyMessage(result), SnackKind::Success);
                         return;
                     }
                     // Reached for each outcome but applied, a missed deadline included. The typed
                     // code is kept so that it can be corrected and sent again.
                     setBusy(false);
                     error->setText(referralApplyMessage(result));
                     error->show();
                 });
    };
    QObject::connect(apply, &QPushButton::clicked, dialog, run);
    // Return takes the same path as the button, with the same checks.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, run);
    field->setFocus();
    return out;
}

// Meant to run unattended: the caller gets no result, and a failure shows nothing to the user.
void runAccountActivation(ProviderContainer& container, QWidget* context) {
    std::optional<std::string> uid;
    // An error while finding the user is treated like nobody signed in, so the function just
    // returns.
    try {
        uid = container.read(firestoreUserProvider)->uid();
    } catch (const std::exception&) {
    }
    if (!uid) return;
    // The notice area is found before the wait: the layout may be replaced meanwhile.
    QPointer<QWidget> host = context != nullptr ? context->window() : nullptr;
    auto service = container.read(accountActivationServiceProvider);
    auto billing = container.read(billingControllerProvider);
    tw::then(service.get(), service->ensureActivated(*uid),
             [host, billing](QFuture<std::optional<ActivationResult>> done) {
                 // A failed flag write ends here as well. As the flag is then not "true", the next
                 // run asks the backend again.
                 if (detail::failureOf(done) || done.isCanceled() || done.resultCount() == 0) return;
                 const std::optional<ActivationResult> result = done.result();
                 // None covers both an account already flagged and a failed call. A reply without
                 // an amount holds 0 and stays silent too, so the notice appears only when credits
                 // were really given.
                 if (!result || !(result->credited > 0)) return;
                 (void)billing->refresh();
                 // The window may have closed during the wait; billing has been refreshed either
                 // way.
                 if (host) {
                     showSnackBar(host, r("activation_credited", {{QStringLiteral("count"), creditCount(result->credited)}}),
                                  SnackKind::Success);
                 }
             });
}

} // namespace tw
