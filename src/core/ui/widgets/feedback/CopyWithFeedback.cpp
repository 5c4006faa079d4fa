/*
 * Copies a text to the clipboard and confirms it with a short-lived pill at the bottom of the
 * window. copyWithFeedback() notes the window and the reading direction, writes the text, gives
 * the tick and hands over to showCopiedToast(), which removes an earlier pill, animates the new
 * one in and schedules its removal. The current pill and its timer sit in two function-local
 * statics, shared by all windows. Clock, clipboard and tick are reached through replaceable hooks.
 */
#include "core/ui/widgets/feedback/CopyWithFeedback.h"

#include "core/ui/AppTheme.h"
#include "core/ui/widgets/VectorIcon.h"

#include <QAccessible>
#include <QClipboard>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>

namespace tw {
namespace {

constexpr int kSideMargin = 24;
constexpr int kBottomMargin = 32;
constexpr int kMaxWidth = 420;
constexpr int kSlide = 12;
constexpr int kShadow = 4;

CopyFeedbackHooks defaults() {
    CopyFeedbackHooks hooks;
    hooks.clock = Clock::system();
    hooks.writeClipboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    hooks.haptic = [] {};
    return hooks;
}

CopyFeedbackHooks& hooks() {
    static CopyFeedbackHooks h = defaults();
    return h;
}

// The two process-wide slots.
QPointer<QWidget>& currentEntry() {
    static QPointer<QWidget> entry;
    return entry;
}
Clock::TimerId& currentTimer() {
    static Clock::TimerId id = 0;
    return id;
}

// The pill; placed at the bottom of its window and kept there on resize.
class CopiedToast : public QWidget {
public:
    CopiedToast(QWidget* window, const QString& message) : QWidget(window) {
        const AppTheme& theme = currentTheme();
        setObjectName(QStringLiteral("copiedToast"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: 600; font-size: %1px; background: transparent; }")
                          .arg(theme.type.body));
        auto* row = new QHBoxLayout(this);
        // These margins, the 20-pixel icon and the spacing of 10 add up to the 76 pixels of chrome
        // in place(), so both have to change together. The extra kShadow at the sides and below is
        // room for the shadow.
        row->setContentsMargins(18 + kShadow, 12, 20 + kShadow, 12 + kShadow);
        row->setSpacing(10);
        auto* icon = new VectorIcon(VectorIcon::Shape::CheckCircle, 20, theme.seed, this);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        label_ = new QLabel(this);
        label_->setObjectName(QStringLiteral("message"));
        label_->setWordWrap(true);
        label_->setTextFormat(Qt::PlainText);
        row->addWidget(label_, 1);
        // The full message is kept because the label gets a shortened copy, and a wider window may
        // have room for more of it.
        message_ = message;
        window->installEventFilter(this);
        place();
    }

    QLabel* label() const { return label_; }

    // Where the pill rests, for the given window size.
    void place() {
        const QWidget* window = parentWidget();
        // The style sheet's font, not the default one, decides the width.
        label_->ensurePolished();
        // In a window 400 wide the pill may take 352, which leaves 276 for the text; in one 1000
        // wide, the limit of 420 leaves 344.
        const int width = std::min(kMaxWidth, window->width() - 2 * kSideMargin);
        const QFontMetrics fm(label_->font());
        const int chrome = 18 + 20 + 10 + 20 + 2 * kShadow; // margins, icon, spacing
        const int textWidth = std::max(40, width - chrome);
        label_->setText(elidedToTwoLines(fm, textWidth));
        int textAdvance = 0;
        for (const QString& line : label_->text().split(QLatin1Char('\n'))) {
            textAdvance = std::max(textAdvance, fm.horizontalAdvance(line));
        }
        // Short messages get a narrower pill: a longest line of 100 gives 76 + 100 + 4 = 180.
        const int pillWidth = std::min(width, chrome + textAdvance + 4);
        resize(pillWidth, heightForWidth(pillWidth) > 0 ? heightForWidth(pillWidth) : sizeHint().height());
        // The shadow hangs below the pill's resting line.
        resting_ = QPoint((window->width() - pillWidth) / 2, window->height() - kBottomMargin - height() + kShadow);
        // A window 600 high and a widget 50 high give y = 522; the drawn pill then ends at 568,
        // which is 32 above the window's edge.
        move(resting_);
    }
    QPoint resting() const { return resting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, event);
    }

    // A pill with fully rounded ends over a soft shadow.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF pill = QRectF(rect()).adjusted(kShadow, 0, -kShadow, -kShadow);
        const double radius = pill.height() / 2;
        // Four faint layers overlap most near the pill, so the shadow darkens towards it. They
        // spread sideways and down but not up, matching the room left in the margins.
        for (int i = kShadow; i > 0; --i) {
            p.setBrush(QColor(0, 0, 0, 10));
            p.drawRoundedRect(pill.adjusted(-i, i / 2.0, i, i), radius + i, radius + i);
        }
        p.setBrush(QColor::fromRgba(AppTheme::kToast));
        p.drawRoundedRect(pill, radius, radius);
    }

private:
    // At most two lines, the second cut with an ellipsis.
    QString elidedToTwoLines(const QFontMetrics& fm, int width) const {
        const QStringList words = message_.split(QLatin1Char(' '));
        QString first;
        int i = 0;
        for (; i < words.size(); ++i) {
            const QString next = first.isEmpty() ? words[i] : first + QLatin1Char(' ') + words[i];
            // The first word is taken even when it is too wide, so the first line is not left
            // empty; elidedText() then shortens it. With a width of 100 and words of 60, 50 and 30
            // pixels, the second word starts the second line and the third follows it.
            if (fm.horizontalAdvance(next) > width && !first.isEmpty()) break;
            first = next;
        }
        if (i >= words.size()) return fm.elidedText(first, Qt::ElideRight, width);
        const QString rest = QStringList(words.mid(i)).join(QLatin1Char(' '));
        return fm.elidedText(first, Qt::ElideRight, width) + QLatin1Char('\n') + fm.elidedText(rest, Qt::ElideRight, width);
    }

    QLabel* label_ = nullptr;
    QString message_;
    QPoint resting_;
};

} // namespace

// Hooks left empty get the defaults, not the ones set before, so the code below can call all three
// without checks.
void setCopyFeedbackHooks(CopyFeedbackHooks h) {
    const CopyFeedbackHooks base = defaults();
    if (!h.clock) h.clock = base.clock;
    if (!h.writeClipboard) h.writeClipboard = base.writeClipboard;
    if (!h.haptic) h.haptic = base.haptic;
    hooks() = std::move(h);
}

void resetCopyFeedbackHooks() { hooks() = defaults(); }

QWidget* currentCopiedToast() { return currentEntry().data(); }

// overlay must not be null, as the toast installs an event filter on it.
void showCopiedToast(QWidget* overlay, const QString& message, Qt::LayoutDirection direction) {
    Clock& clock = *hooks().clock;
    if (currentTimer() != 0) {
        clock.cancel(currentTimer());
        currentTimer() = 0;
    }
    if (QWidget* old = currentEntry().data()) {
        old->hide();
        old->deleteLater();
        currentEntry().clear();
    }
    auto* toast = new CopiedToast(overlay, message);
    toast->setLayoutDirection(direction);
    currentEntry() = toast;
    toast->show();
    toast->raise();

    QAccessibleEvent announcement(toast->label(), QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);

    // Fades in while it slides up into place.
    auto* opacity = new QGraphicsOpacityEffect(toast);
    toast->setGraphicsEffect(opacity);
    auto* group = new QParallelAnimationGroup(toast);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setDuration(kCopiedToastEnterMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    auto* slide = new QPropertyAnimation(toast, "pos", group);
    slide->setDuration(kCopiedToastEnterMs);
    slide->setStartValue(toast->resting() + QPoint(0, kSlide));
    slide->setEndValue(toast->resting());
    // Only the fade needs the effect; setting none also deletes it, and the toast then paints
    // directly.
    QObject::connect(group, &QParallelAnimationGroup::finished, toast, [toast] { toast->setGraphicsEffect(nullptr); });
    group->start(QAbstractAnimation::DeleteWhenStopped);

    QPointer<QWidget> entry(toast);
    // The callback holds a guarded pointer because the toast can go earlier, together with its
    // window.
    currentTimer() = clock.callAfter(std::chrono::milliseconds(kCopiedToastMs), toast, [entry] {
        // Only the entry this timer was started for.
        if (entry && currentEntry() == entry) {
            entry->hide();
            entry->deleteLater();
            currentEntry().clear();
            currentTimer() = 0;
        }
    });
}

QFuture<void> copyWithFeedback(QWidget* context, const QString& text, const QString& message) {
    // Taken before the write: the context may be gone afterwards.
    QPointer<QWidget> overlay(context ? context->window() : nullptr);
    // Without a context the text is still copied, but no toast is shown; the same holds if the
    // window is destroyed during the write.
    const Qt::LayoutDirection direction = context ? context->layoutDirection() : Qt::LeftToRight;
    try {
        hooks().writeClipboard(text);
    } catch (...) {
        // The failure reaches the caller through the future, and returning here means that neither
        // tick nor toast confirms a copy that did not happen.
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
    hooks().haptic();
    if (overlay) showCopiedToast(overlay, message, direction);
    return QtFuture::makeReadyFuture();
}

} // namespace tw
