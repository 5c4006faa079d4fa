/*
 * Shows the walk-through one page at a time and keeps the answers in memory until the finish. The
 * choice handlers and the animation timers change a field and call render(), which throws the
 * current page away and has buildPage() make it again from the fields, so page widgets hold
 * nothing that must survive. next() leads to onPageChanged(), the one place that moves `page_`,
 * and movement is forward only. finishOnboarding() copies the answers into a list, writes them in
 * the background and reports the outcome through finishEnded() and the callback.
 */
#include "features/onboarding/screens/OnboardingScreen.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/secrets/KeyStoreItems.h"
#include "core/secrets/SecretStore.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/auth/AuthProviders.h"
#include "features/referral/screens/ReferralScreen.h"

#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

namespace tw {
namespace {

constexpr QRgb kGold = 0xFFD4AF37;
constexpr QRgb kAhead = 0xFFD0D0CA;   // what is still ahead or not available
constexpr QRgb kDone = 0xFF3B7A57;    // completed steps
constexpr QRgb kDark = 0xFF1A1A1A;
constexpr QRgb kGrey = 0xFF757575;
constexpr QRgb kBackground = 0xFFF5F5F0;
constexpr int kCommitmentDelayMs = 420;
// Delay between two demo cards: they light up 550, 1100, 1650 and 2200 ms after page 4 opens.
constexpr int kDemoStepMs = 550;
constexpr int kPlanStepMs = 350;

// One tile of a question page. `key` does three jobs: it is translated for the label, stored as
// the answer, and its last part names the tile. Renaming a key therefore also changes what the key
// store receives.
struct Choice {
    const char* key;
    VectorIcon::Shape icon;
};
// grid() takes this array as a bare pointer and reads four entries, so this list and kNeeds must
// each keep at least four.
const Choice kRoles[] = {{"onboarding.q1.choice_entrepreneur", VectorIcon::Shape::People},
                         {"onboarding.q1.choice_legal", VectorIcon::Shape::Gavel},
                         {"onboarding.q1.choice_creator", VectorIcon::Shape::Photo},
                         {"onboarding.q1.choice_individual", VectorIcon::Shape::Person}};
const Choice kNeeds[] = {{"onboarding.q2.choice_contracts", VectorIcon::Shape::File},
                         {"onboarding.q2.choice_ip", VectorIcon::Shape::Info},
                         {"onboarding.q2.choice_evidence", VectorIcon::Shape::Photo},
                         {"onboarding.q2.choice_secure", VectorIcon::Shape::Padlock}};
// The emoji and the answer key of each commitment card. Unlike the two lists above, this one is
// walked by its own length, so entries can be added or removed freely.
const std::pair<const char*, const char*> kCommitments[] = {{"🔥", "onboarding.commitment.choice_high"},
                                                            {"💪", "onboarding.commitment.choice_medium"},
                                                            {"🤔", "onboarding.commitment.choice_low"}};

// The forward arrow after a button's text, pointing the way of reading.
QString forwardArrow() {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("  ←") : QStringLiteral("  →");
}

// Alpha comes first in the text, the order Qt style sheets expect for eight digits: 0x1FD4AF37
// gives "#1fd4af37". The short "#RRGGBB" form would lose the translucent fills.
QString hex(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

QLabel* text(const QString& value, int size, QRgb colour, bool bold, const char* name, QWidget* parent,
             Qt::Alignment align = Qt::AlignCenter) {
    auto* l = new QLabel(value, parent);
    l->setObjectName(QString::fromLatin1(name));
    // Plain text, so a "<" or "&" in a translation is shown as it stands and not read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(align);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: %2px; font-weight: %3; background: transparent; border: none; }")
                         .arg(hex(colour))
                         .arg(size)
                         .arg(bold ? 700 : 400));
    return l;
}

// A framed box that runs `tap` when clicked.
class Tile : public QFrame {
public:
    // An empty `tap` makes an inert tile, which the demo page uses for its cards. The name is set
    // here because style() builds its selector from it.
    Tile(std::function<void()> tap, const char* name, QWidget* parent) : QFrame(parent), tap_(std::move(tap)) {
        setObjectName(QString::fromLatin1(name));
        setCursor(Qt::PointingHandCursor);
    }
    // The selector carries the object name because QLabel is a QFrame too: a plain "QFrame" rule
    // would draw this border around the labels inside the tile. For a selected tile,
    // style(0x1FD4AF37, kGold, 2) gives "border: 2px solid #ffd4af37". Names must therefore be
    // valid style sheet identifiers.
    void style(QRgb background, QRgb border, int width) {
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3px solid %4; border-radius: 14px; }")
                          .arg(objectName(), hex(background))
                          .arg(width)
                          .arg(hex(border)));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QFrame::mouseReleaseEvent(event);
        // Acts on release and only inside the frame, so dragging out of the tile before letting go
        // cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && tap_) {
            // Runs a local copy: the tap usually rebuilds the page this tile belongs to, and the
            // copy keeps the callable alive whatever happens to the tile.
            auto tap = tap_;
            tap();
        }
    }

private:
    std::function<void()> tap_;
};

// A disc: the corner radius is half the side and the icon fills half of it. A size of 88 gives a
// 44 px radius and a 44 px icon.
QWidget* roundIcon(VectorIcon::Shape shape, QRgb colour, QRgb background, int size, QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setObjectName(QStringLiteral("roundIcon"));
    f->setFixedSize(size, size);
    f->setStyleSheet(QStringLiteral("QFrame#roundIcon { background: %1; border-radius: %2px; }").arg(hex(background)).arg(size / 2));
    auto* l = new QHBoxLayout(f);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new VectorIcon(shape, size / 2, QColor::fromRgba(colour), f), 0, Qt::AlignCenter);
    return f;
}

// The progress dots: the current page a wide gold pill, earlier pages gold
// at 40 %, later ones grey.
class Dots : public QWidget {
public:
    explicit Dots(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("onboardingDots"));
        setFixedHeight(12);
        // Each page takes 6 px of dot and 6 px of gap, and the current one is 14 px wider (20
        // instead of 6): 9 * 12 + 14 = 122. The last gap is counted, so the drawing itself ends at
        // 116.
        setMinimumWidth(OnboardingScreen::kPageCount * 12 + 14);
    }
    void setPage(int page) {
        page_ = page;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        qreal x = 0;
        QRectF all(0, 0, OnboardingScreen::kPageCount * 12 + 14, 6);
        for (int i = 0; i < OnboardingScreen::kPageCount; ++i) {
            const qreal w = i == page_ ? 20 : 6;
            QColor c = QColor::fromRgba(i <= page_ ? kGold : kAhead);
            if (i < page_) c.setAlphaF(0.4);
            p.setBrush(c);
            QRectF r(x, 3, w, 6);
            // `x` runs from the start of reading, so right to left the box is mirrored within the
            // 122 px: the first pill, 20 px wide at x = 0, moves to 102.
            if (layoutDirection() == Qt::RightToLeft) r.moveLeft(all.width() - x - w);
            p.drawRoundedRect(r, 3, 3);
            // Uses this dot's own width, so the dots after the wide pill shift along with it.
            x += w + 6;
        }
    }

private:
    int page_ = 0;
};

// Wraps a finished page so that small windows can scroll it vertically. The content follows the
// width of the area, which is why the horizontal bar can stay off. setWidget() takes ownership of
// `content`, and the transparent settings let the screen's background show through.
QWidget* scrollingPage(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setWidget(content);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace

OnboardingScreen::OnboardingScreen(ProviderContainer& container, std::function<void()> onCompleted, QWidget* parent)
    : QWidget(parent), container_(container), onCompleted_(std::move(onCompleted)) {
    setObjectName(QStringLiteral("OnboardingScreen"));
    fillBackground(this, QColor::fromRgba(kBackground));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(this);
    // On a wide window the column stops growing at 560 px instead of stretching the text lines.
    column->setMaximumWidth(560);
    outer->addWidget(column);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 12, 24, 24);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    auto* dots = new Dots(column);
    // Held as a plain QWidget because Dots exists only in this source file; render() casts it
    // back, so nothing else may be stored in `dots_`.
    dots_ = dots;
    top->addWidget(dots, 0, Qt::AlignVCenter);
    top->addStretch(1);
    skip_ = new QToolButton(column);
    skip_->setObjectName(QStringLiteral("onboardingSkip"));
    skip_->setText(translate("onboarding.skip"));
    skip_->setCursor(Qt::PointingHandCursor);
    skip_->setAutoRaise(true);
    skip_->setStyleSheet(QStringLiteral("QToolButton { color: #757575; font-size: 14px; font-weight: 600; border: none; padding: 6px; }"));
    // The lambda drops the signal's `checked` argument. Connected directly, the method would
    // receive it as `startNotarisation`.
    connect(skip_, &QToolButton::clicked, this, [this] { finishOnboarding(); });
    top->addWidget(skip_);
    // Stands in for the skip button on pages without one; render() shows exactly one of the two.
    skipSpace_ = new QWidget(column);
    skipSpace_->setFixedSize(60, 1);
    top->addWidget(skipSpace_);
    layout->addLayout(top);

    pages_ = new QStackedWidget(column);
    pages_->setObjectName(QStringLiteral("onboardingPages"));
    // Empty placeholders, one for each page, so that render() finds a widget to replace at every
    // index. Real pages are built only when they are reached.
    for (int i = 0; i < kPageCount; ++i) pages_->addWidget(new QWidget(pages_));
    layout->addWidget(pages_, 1);

    bottomBar_ = new QWidget(column);
    auto* bottom = new QVBoxLayout(bottomBar_);
    bottom->setContentsMargins(0, 0, 0, 0);
    next_ = new QPushButton(translate("onboarding.next") + forwardArrow(), bottomBar_);
    next_->setObjectName(QStringLiteral("onboardingNext"));
    next_->setMinimumHeight(52);
    next_->setCursor(Qt::PointingHandCursor);
    connect(next_, &QPushButton::clicked, this, [this] {
        // The button stays enabled and an early click is dropped here. The condition must stay the
        // same as in render(), or the button would look available and do nothing, or the reverse.
        const bool available = !((page_ == 1 && !role_) || (page_ == 2 && !need_));
        if (available) next();
    });
    bottom->addWidget(next_);
    layout->addWidget(bottomBar_);

    // Comes last: render() uses the dots, the skip button, the stack and the bottom bar, all of
    // which must exist by now.
    render();
}

// Does not look at the answers; that check sits in the button's handler. A caller using next()
// directly can pass pages 1 and 2 unanswered.
void OnboardingScreen::next() {
    if (page_ >= kLastPage) return;
    onPageChanged(page_ + 1);
}

// The order matters: `page_` is set before render() reads it, and the signal goes out once the new
// page is in place, so a slot sees the new currentPage(). The animations start last, from a page
// drawn with nothing revealed. As pages are only left forwards, each animation starts at most once
// per screen.
void OnboardingScreen::onPageChanged(int page) {
    page_ = page;
    render();
    Q_EMIT pageChanged(page);
    if (page == 4) startDemoAnimation();
    if (page == 6) startPlanAnimation();
}

// Four independent timers, each setting the step it stands for. Leaving page 4 early does not stop
// them: `demoStep_` still reaches 3, but no other page is redrawn for it. With `this` as context,
// timers still pending are dropped when the screen is destroyed.
void OnboardingScreen::startDemoAnimation() {
    for (int i = 0; i < 4; ++i) {
        QTimer::singleShot(kDemoStepMs * (i + 1), this, [this, i] {
            demoStep_ = i;
            if (page_ == 4) render();
        });
    }
}

// The same scheme for page 6, at 350, 700, 1050 and 1400 ms. `planStep_` starts at -1, so no line
// shows before the first timer.
void OnboardingScreen::startPlanAnimation() {
    for (int i = 0; i < 4; ++i) {
        QTimer::singleShot(kPlanStepMs * (i + 1), this, [this, i] {
            planStep_ = i;
            if (page_ == 6) render();
        });
    }
}

// Stores the translation key and not the label, so the answer does not depend on the language. A
// second tap on the same tile keeps it chosen; a role can be changed but not cleared.
void OnboardingScreen::chooseRole(const QString& key) {
    role_ = key;
    render();
}

// This answer opens the way past page 2 and goes to the key store; no later page shows it, unlike
// the role, which page 3 puts into its text.
void OnboardingScreen::chooseNeed(const QString& key) {
    need_ = key;
    render();
}

void OnboardingScreen::selectCommitment(const QString& key) {
    commitment_ = key;
    render();
    // One move to the next page, 420 ms after the first tap; later taps only change the choice.
    if (commitmentAdvancing_) return;
    // Never reset, since the page is not visited twice.
    commitmentAdvancing_ = true;
    QTimer::singleShot(kCommitmentDelayMs, this, [this] {
        // The page may have changed within the delay, because next() is public. Without this test,
        // a move to page 6 in that time would be followed by a second one to page 7.
        if (page_ == kCommitmentPage) next();
    });
}

// Can be called from any page: a question not answered yet adds no item. Skipping on page 0 thus
// writes the completion item alone, while the start button on the last page, with all three
// answers given, writes five items.
void OnboardingScreen::finishOnboarding(bool startNotarisation) {
    std::vector<std::pair<std::string, std::string>> items{{keystore::kHasCompletedOnboarding, "true"}};
    if (role_) items.emplace_back(keystore::kOnboardingRole, role_->toStdString());
    if (need_) items.emplace_back(keystore::kOnboardingNeed, need_->toStdString());
    if (commitment_) items.emplace_back(keystore::kOnboardingCommitment, commitment_->toStdString());
    if (startNotarisation) items.emplace_back(keystore::kPendingFirstAction, "notarisation");
    SecretStore* store = nullptr;
    try {
        // The raw pointer is handed to the background task below, so the store must outlive the
        // writes.
        store = container_.read(credentialStoreProvider);
    } catch (const std::exception&) {
        // No key store: every write fails below.
    }
    // Every write is tried; the finish succeeds only when all of them did.
    auto written = runInBackground([store, items] {
        // Starts as false without a store, so the loop leaves at once and the finish is reported
        // as failed.
        bool all = store != nullptr;
        for (const auto& [name, value] : items) {
            if (store == nullptr) break;
            try {
                store->write(name, value);
            } catch (const std::exception& e) {
                all = false;
                consoleLine(std::string("[ONBOARDING] Écriture impossible de ") + name + " : " + e.what());
            }
        }
        return all;
    });
    // Listeners are told first, and on failure too; the callback runs only on success. After a
    // failure the screen stays as it was, and another click writes the whole list again.
    tw::then(this, written, [this](bool succeeded) {
        Q_EMIT finishEnded(succeeded);
        if (succeeded && onCompleted_) onCompleted_();
    });
}

// Brings everything on screen in line with the fields, and must be called after each change to one
// of them. The current page is built anew each time, and the other pages are left alone.
void OnboardingScreen::render() {
    static_cast<Dots*>(dots_)->setPage(page_);
    // Skipping is offered on pages 0, 3 and 4 only; the last page has its own ways to finish.
    const bool skippable = page_ == 0 || page_ == 3 || page_ == 4;
    skip_->setVisible(skippable);
    skipSpace_->setVisible(!skippable);
    // Page 5 moves on by itself after a tap and the last page has its own buttons, so neither
    // needs the forward button.
    bottomBar_->setVisible(page_ != kCommitmentPage && page_ != kLastPage);
    const bool available = !((page_ == 1 && !role_) || (page_ == 2 && !need_));
    next_->setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // No style rule here selects on this property; the colours come from the sheet rebuilt just
    // below.
    next_->setProperty("available", available);
    next_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; font-size: 16px; font-weight: 700; }")
                             .arg(hex(available ? kGold : kAhead), available ? QStringLiteral("#1A1A1A") : QStringLiteral("#FFFFFF")));
    QWidget* old = pages_->widget(page_);
    QWidget* fresh = buildPage(page_);
    // Inserting first pushes the old page to `page_ + 1`, and removing it brings the later pages
    // back to their indexes. The stack thus always returns to nine pages with index equal to page
    // number.
    pages_->insertWidget(page_, fresh);
    pages_->removeWidget(old);
    // Not deleted at once: render() often runs inside the mouse handler of a tile on this very
    // page, which must outlive the call.
    old->deleteLater();
    // Needed on every call, not just on a page change, because the insertion and removal above can
    // move the stack's current index.
    pages_->setCurrentIndex(page_);
}

// Builds a page from the current fields and changes none of them. `content` starts without a
// parent since the scroll area adopts it at the end. The small lambdas below add to the page's one
// vertical layout, so the order of the calls is the order on screen.
QWidget* OnboardingScreen::buildPage(int index) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("onboardingPage_%1").arg(index));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(14);
    const auto title = [&](const char* key) { v->addWidget(text(translate(key), 24, kDark, true, "title", content)); };
    const auto para = [&](const QString& value, const char* name) { v->addWidget(text(value, 15, kGrey, false, name, content)); };
    const auto check = [&](const char* key, QRgb colour) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The icon sits at the top so that it stays beside the first line when the text wraps.
        row->addWidget(new VectorIcon(VectorIcon::Shape::CheckCircle, 20, QColor::fromRgba(colour), content), 0, Qt::AlignTop);
        row->addWidget(text(translate(key), 14, kDark, false, "checkLine", content, Qt::AlignLeading | Qt::AlignVCenter), 1);
        v->addLayout(row);
    };
    // Lays four choices out two by two: `i / 2` is the row and `i % 2` the column, so entry 2
    // lands in row 1, column 0. `roles` picks the handler that receives the tapped key.
    const auto grid = [&](const Choice* choices, const std::optional<QString>& chosen, bool roles) {
        auto* g = new QGridLayout;
        g->setSpacing(12);
        for (int i = 0; i < 4; ++i) {
            const QString key = QString::fromLatin1(choices[i].key);
            const bool selected = chosen && *chosen == key;
            // The part after the last dot: "onboarding.q1.choice_legal" names its tile
            // "choice_legal".
            const std::string name = key.section(QLatin1Char('.'), -1).toStdString();
            // The key is captured by value, as the tile lives on after this loop turn.
            auto* tile = new Tile([this, key, roles] { roles ? chooseRole(key) : chooseNeed(key); }, name.c_str(), content);
            tile->style(selected ? 0x1FD4AF37 : 0xFFFFFFFF, selected ? kGold : kAhead, selected ? 2 : 1);
            tile->setMinimumHeight(112);
            auto* tv = new QVBoxLayout(tile);
            tv->setContentsMargins(10, 14, 10, 14);
            tv->addWidget(new VectorIcon(choices[i].icon, 28, QColor::fromRgba(selected ? kGold : kGrey), tile), 0, Qt::AlignCenter);
            auto* label = text(translate(key), 13, kDark, selected, "choiceLabel", tile);
            label->setMaximumHeight(label->fontMetrics().lineSpacing() * 3 + 4);
            tv->addWidget(label);
            g->addWidget(tile, i / 2, i % 2);
        }
        v->addLayout(g);
    };

    switch (index) {
    case 0:
        v->addStretch(1);
        v->addWidget(roundIcon(VectorIcon::Shape::Gavel, kDark, 0xFFFFFFFF, 88, content), 0, Qt::AlignCenter);
        title("onboarding.problem.title");
        {
            auto* box = new QFrame(content);
            box->setObjectName(QStringLiteral("statBox"));
            // Limited to the box by its name, for the same reason as in Tile::style(): the label
            // inside is a QFrame as well.
            box->setStyleSheet(QStringLiteral("QFrame#statBox { background: #1FD4AF37; border: 1px solid #66D4AF37; border-radius: 12px; }"));
            auto* bl = new QVBoxLayout(box);
            bl->setContentsMargins(16, 12, 16, 12);
            bl->addWidget(text(translate("onboarding.problem.stat"), 15, kDark, true, "problemStat", box));
            v->addWidget(box);
        }
        para(translate("onboarding.problem.desc"), "problemDesc");
        v->addStretch(1);
        break;
    case 1:
        v->addSpacing(12);
        title("onboarding.q1.title");
        v->addSpacing(8);
        grid(kRoles, role_, true);
        v->addStretch(1);
        break;
    case 2:
        v->addSpacing(12);
        title("onboarding.q2.title");
        v->addSpacing(8);
        grid(kNeeds, need_, false);
        v->addStretch(1);
        break;
    case 3:
        v->addStretch(1);
        v->addWidget(roundIcon(VectorIcon::Shape::Verified, kGold, 0x1FD4AF37, 80, content), 0, Qt::AlignCenter);
        title("onboarding.mirror.title");
        // The stored role is a translation key, translated again here in the current language. The
        // forward button does not pass page 1 without a role, but next() called from code does, so
        // the empty case is handled.
        para(translate("onboarding.mirror.desc", {{QStringLiteral("role"), role_ ? translate(*role_) : QString()}}), "mirrorDesc");
        check("onboarding.mirror.feature1", kDone);
        check("onboarding.mirror.feature2", kDone);
        check("onboarding.mirror.feature3", kDone);
        v->addStretch(1);
        break;
    case 4: {
        v->addSpacing(12);
        title("onboarding.demo.title");
        v->addSpacing(8);
        const std::pair<const char*, VectorIcon::Shape> steps[] = {{"onboarding.demo.step_encrypt", VectorIcon::Shape::Padlock},
                                                                   {"onboarding.demo.step_sign", VectorIcon::Shape::Fingerprint},
                                                                   {"onboarding.demo.step_anchor", VectorIcon::Shape::Link},
                                                                   {"onboarding.demo.step_certified", VectorIcon::Shape::Verified}};
        for (int i = 0; i < 4; ++i) {
            // Cards up to `demoStep_` are lit: at -1 none, at 1 the first two, at 3 all four.
            const bool done = i <= demoStep_;
            auto* card = new Tile({}, "demoStep", content);
            card->setCursor(Qt::ArrowCursor);
            card->style(done ? 0xFFFFFFFF : 0xFFEDEDE8, done ? kGold : kAhead, 1);
            card->setProperty("done", done);
            auto* r = new QHBoxLayout(card);
            r->setContentsMargins(14, 12, 14, 12);
            r->setSpacing(12);
            r->addWidget(new VectorIcon(steps[i].second, 22, QColor::fromRgba(done ? kGold : kGrey), card));
            r->addWidget(text(translate(steps[i].first), 14, done ? kDark : kGrey, done, "stepText", card,
                              Qt::AlignLeading | Qt::AlignVCenter), 1);
            auto* tick = new VectorIcon(VectorIcon::Shape::CheckCircle, 20, QColor::fromRgba(kDone), card);
            // The tick is always created and merely hidden, so every card has the same children
            // whatever its state.
            tick->setVisible(done);
            r->addWidget(tick);
            v->addWidget(card);
            // Three connectors for four cards; each takes the state of the card above it.
            if (i < 3) {
                auto* connector = new QFrame(content);
                connector->setFixedSize(2, 14);
                QColor c = QColor::fromRgba(done ? kGold : kAhead);
                if (done) c.setAlphaF(0.4);
                connector->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(c.name(QColor::HexArgb)));
                v->addWidget(connector, 0, Qt::AlignHCenter);
            }
        }
        v->addStretch(1);
        break;
    }
    case 5:
        v->addSpacing(12);
        title("onboarding.commitment.title");
        v->addSpacing(8);
        for (const auto& [emoji, key] : kCommitments) {
            const QString k = QString::fromLatin1(key);
            const bool selected = commitment_ && *commitment_ == k;
            // Takes the part after the last underscore: "onboarding.commitment.choice_high" gives
            // "commitment_high".
            const std::string name = "commitment_" + k.section(QLatin1Char('_'), -1).toStdString();
            auto* card = new Tile([this, k] { selectCommitment(k); }, name.c_str(), content);
            card->style(selected ? 0x1FD4AF37 : 0xFFFFFFFF, selected ? kGold : kAhead, selected ? 2 : 1);
            auto* r = new QHBoxLayout(card);
            r->setContentsMargins(16, 16, 16, 16);
            r->setSpacing(14);
            r->addWidget(text(QString::fromUtf8(emoji), 24, kDark, false, "emoji", card));
            r->addWidget(text(translate(key), 15, kDark, selected, "commitmentLabel", card, Qt::AlignLeading | Qt::AlignVCenter), 1);
            v->addWidget(card);
        }
        v->addStretch(1);
        break;
    case 6: {
        v->addSpacing(12);
        title("onboarding.plan.title");
        v->addSpacing(8);
        const std::tuple<const char*, VectorIcon::Shape, QRgb> lines[] = {
            {"onboarding.plan.credits", VectorIcon::Shape::Payments, kGold},
            {"onboarding.plan.step1", VectorIcon::Shape::CloudUpload, kGold},
            {"onboarding.plan.step2", VectorIcon::Shape::Link, kDone},
            {"onboarding.plan.step3", VectorIcon::Shape::Shield, kDone}};
        for (int i = 0; i < 4; ++i) {
            auto* line = new QWidget(content);
            line->setObjectName(QStringLiteral("planLine"));
            auto* r = new QHBoxLayout(line);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(12);
            QColor tint = QColor::fromRgba(std::get<2>(lines[i]));
            tint.setAlphaF(0.15);
            // rgba() keeps the 15 % alpha set above; rgb() would return an opaque disc of the same
            // colour as its icon.
            r->addWidget(roundIcon(std::get<1>(lines[i]), std::get<2>(lines[i]), tint.rgba(), 40, line));
            r->addWidget(text(translate(std::get<0>(lines[i])), 14, kDark, false, "planText", line,
                              Qt::AlignLeading | Qt::AlignVCenter), 1);
            // Lines not reached keep their place.
            auto policy = line->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            line->setSizePolicy(policy);
            // Lines up to `planStep_` show, so at 1 the first two do. The hidden ones still take
            // their room, so nothing jumps as they appear.
            line->setVisible(i <= planStep_);
            v->addWidget(line);
        }
        v->addStretch(1);
        break;
    }
    case 7: {
        title("onboarding.pricing.title");
        auto* card = new QFrame(content);
        card->setObjectName(QStringLiteral("pricingCard"));
        card->setStyleSheet(QStringLiteral("QFrame#pricingCard { background: #1FD4AF37; border: 1px solid #66D4AF37; border-radius: 14px; }"));
        auto* cl = new QVBoxLayout(card);
        cl->setContentsMargins(16, 16, 16, 16);
        cl->setSpacing(10);
        cl->addWidget(text(translate("onboarding.pricing.compare"), 15, kDark, true, "pricingCompare", card));
        v->addWidget(card);
        for (const char* key : {"onboarding.pricing.feature1", "onboarding.pricing.feature2", "onboarding.pricing.feature3",
                                "onboarding.pricing.feature4"})
            check(key, kDone);
        v->addStretch(1);
        // This page ends here with the same wrapping as the common return at the bottom.
        return scrollingPage(content, pages_);
    }
    case 8: {
        v->addStretch(1);
        v->addWidget(roundIcon(VectorIcon::Shape::LockOpen, kGold, 0x33D4AF37, 96, content), 0, Qt::AlignCenter);
        title("onboarding.ready.title");
        para(translate("onboarding.ready.desc"), "readyDesc");
        v->addSpacing(8);
        auto* start = new QPushButton(translate("onboarding.ready.button_start") + forwardArrow(), content);
        start->setObjectName(QStringLiteral("readyStart"));
        start->setMinimumHeight(52);
        start->setCursor(Qt::PointingHandCursor);
        start->setStyleSheet(QStringLiteral("QPushButton { background: #D4AF37; color: #1A1A1A; border: none; border-radius: 14px; font-size: 16px; font-weight: 700; }"));
        // The only caller that asks for the pending first action; the button below finishes
        // without it.
        connect(start, &QPushButton::clicked, this, [this] { finishOnboarding(true); });
        v->addWidget(start);
        auto* explore = new QPushButton(translate("onboarding.ready.button_explore"), content);
        explore->setObjectName(QStringLiteral("readyExplore"));
        explore->setMinimumHeight(52);
        explore->setCursor(Qt::PointingHandCursor);
        explore->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #1A1A1A; border: 1.5px solid #1A1A1A; border-radius: 14px; font-size: 15px; font-weight: 600; }"));
        connect(explore, &QPushButton::clicked, this, [this] { finishOnboarding(); });
        v->addWidget(explore);
        auto* code = new QToolButton(content);
        code->setObjectName(QStringLiteral("referralCode"));
        code->setText(translate("referral.onboarding_have_code"));
        code->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Gift, 18, QColor::fromRgba(kGold), devicePixelRatioF())));
        code->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        code->setAutoRaise(true);
        code->setCursor(Qt::PointingHandCursor);
        code->setStyleSheet(QStringLiteral("QToolButton { color: #1A1A1A; font-size: 14px; border: none; padding: 6px; }"));
        // The result is dropped: the walk-through goes on in the same way whatever comes of the
        // dialog, and none of its fields change here.
        connect(code, &QToolButton::clicked, this, [this] { (void)showReferralCodeDialog(container_, this); });
        v->addWidget(code, 0, Qt::AlignHCenter);
        v->addStretch(1);
        break;
    }
    // An index outside 0 to 8 gives an empty page rather than a null pointer, which render() would
    // otherwise insert.
    default:
        break;
    }
    return scrollingPage(content, pages_);
}

} // namespace tw
