/*
 * Dims a form and shows the progress of a run over it. Two routes feed it: render() reads the step
 * text and progress from the flow when it is called, while log lines are replayed from the flow at
 * construction and then arrive through its lineAdded signal. append() only adds a label; the
 * longer list changes the scroll bar's range, and that change starts the scroll to the end. The
 * flow is held by reference, so it has to outlive the overlay.
 */
#include "features/security/presentation/notarise/overlays/AnchoringOverlay.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/DesignScale.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {
namespace {

// Drops the alpha byte: 0xFFD4AF37 becomes "#d4af37". It therefore suits the opaque colours used
// in the style sheets, but not the translucent backdrop, which is painted directly.
QString hex(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

} // namespace

// The tag must be at the very start of the line: "[OK] done" is green, but the same text after a
// space is grey. Each prefix includes its closing bracket, so no tag can match as the beginning of
// another and the table's order does not matter.
QColor AnchoringOverlay::logColor(const QString& line) {
    struct Tag {
        const char* prefix;
        QRgb colour;
    };
    static constexpr Tag kTags[] = {{"[ERREUR]", kRed},  {"[OK]", kGreen},     {"[CRYPTO]", kBlue},
                                    {"[PQC]", kBlue},    {"[ARWEAVE]", kBlue}, {"[TSA]", kBlue}};
    for (const Tag& tag : kTags) {
        if (line.startsWith(QLatin1String(tag.prefix))) return QColor::fromRgba(tag.colour);
    }
    return QColor::fromRgba(kGrey);
}

// The body must not be null, since its size is read and an event filter is installed on it. If the
// body is already on screen, the new overlay stays hidden until it is shown explicitly, as with a
// child widget added late.
AnchoringOverlay::AnchoringOverlay(const NewNotarisationFlow& flow, Variant variant, QWidget* body)
    : QWidget(body), flow_(flow), variant_(variant) {
    setObjectName(QStringLiteral("anchoringOverlay"));
    setAttribute(Qt::WA_StyledBackground, false);
    const bool desktop = variant == Variant::Desktop;
    const char* prefix = desktop ? "ui.new_notarisation_desktop_layout." : "ui.new_notarisation_mobile_layout.";
    const DesignScale& scale = DesignScale::current();
    const int consoleHeight = desktop ? 220 : static_cast<int>(scale.h(200));
    // The scaled size is cut to a whole pixel and never goes below 9: 10.6 gives 10, 8.2 gives 9.
    textPx_ = desktop ? 12 : std::max(9, static_cast<int>(scale.sp(11)));
    const AppTheme& theme = currentTheme();

    auto* outer = new QVBoxLayout(this);
    const int margin = desktop ? theme.metrics.pagePadding : theme.metrics.gap;
    outer->setContentsMargins(margin, margin, margin, margin);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);
    outer->addStretch(1);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("overlayCard"));
    // The name selector keeps this style on the card itself. QLabel derives from QFrame, so a bare
    // QFrame rule would also give the labels inside a background and rounded corners.
    card->setStyleSheet(QStringLiteral("QFrame#overlayCard { background: %1; border-radius: %2px; }")
                            .arg(hex(kCard))
                            .arg(theme.metrics.radius + 4));
    if (desktop) {
        card->setMaximumWidth(kDesktopMaxWidth);
        auto* shadow = new QGraphicsDropShadowEffect(card);
        shadow->setBlurRadius(32);
        shadow->setOffset(0, 8);
        shadow->setColor(QColor(0, 0, 0, 110));
        card->setGraphicsEffect(shadow);
        row->addStretch(1);
        // With 100 parts against 1 on each side, the card takes nearly the whole row until it
        // reaches its maximum width; the side stretches then share the rest. In a row 800 wide,
        // 520 go to the card and about 140 to each side.
        row->addWidget(card, 100);
        row->addStretch(1);
    } else {
        row->addWidget(card);
    }
    auto* content = new QVBoxLayout(card);
    content->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge,
                                theme.metrics.gap);
    content->setSpacing(theme.metrics.gap);

    auto* stepRow = new QHBoxLayout;
    stepRow->setSpacing(theme.metrics.gapSmall + 4);
    stepRow->addWidget(new ProgressRing(20, card), 0, Qt::AlignVCenter);
    step_ = new QLabel(card);
    step_->setObjectName(QStringLiteral("overlayStep"));
    step_->setWordWrap(true);
    step_->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: %2px;")
                             .arg(hex(kGold))
                             .arg(desktop ? 15 : std::max(12, static_cast<int>(scale.sp(14)))));
    stepRow->addWidget(step_, 1);
    content->addLayout(stepRow);

    bar_ = new QProgressBar(card);
    bar_->setObjectName(QStringLiteral("overlayProgress"));
    // A range of 1000 lets the bar move in tenths of a percent; render() scales the progress to
    // match.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: #3a3b3f; border: none; border-radius: 2px; }"
                                       "QProgressBar::chunk { background: %1; border-radius: 2px; }")
                            .arg(hex(kGold)));
    content->addWidget(bar_);

    console_ = new QScrollArea(card);
    console_->setObjectName(QStringLiteral("overlayConsole"));
    console_->setFixedHeight(consoleHeight);
    // The list follows the viewport's width, which makes long lines wrap; this matters because the
    // horizontal scroll bar is off.
    console_->setWidgetResizable(true);
    console_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    console_->setFrameShape(QFrame::NoFrame);
    // Log lines begin with their tag ("[CRYPTO]") and read like a terminal,
    // left to right, in every language.
    console_->setLayoutDirection(Qt::LeftToRight);
    // The second rule goes through the viewport to the list widget, which would otherwise paint
    // its own background over the console's.
    console_->setStyleSheet(QStringLiteral("QScrollArea#overlayConsole { background: %1; border-radius: %2px; }"
                                           "QScrollArea#overlayConsole > QWidget > QWidget { background: %1; }")
                                .arg(hex(kConsole))
                                .arg(theme.metrics.radiusSmall));
    consoleList_ = new QWidget;
    consoleList_->setObjectName(QStringLiteral("consoleList"));
    consoleLayout_ = new QVBoxLayout(consoleList_);
    consoleLayout_->setContentsMargins(12, 10, 12, 10);
    consoleLayout_->setSpacing(3);
    placeholder_ = new QLabel(translate(QString::fromLatin1(prefix) + QStringLiteral("initialisation")), consoleList_);
    placeholder_->setObjectName(QStringLiteral("consolePlaceholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(hex(kGrey)).arg(textPx_));
    // While it is alone, the placeholder takes all the height and is centred in it. The stretch
    // added after it must stay the last item, because append() inserts just before it.
    consoleLayout_->addWidget(placeholder_, 1);
    consoleLayout_->addStretch(0);
    console_->setWidget(consoleList_);
    content->addWidget(console_);
    // Each new line lengthens the list once laid out: then the console moves to its end.
    connect(console_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scrollToEnd(); });

    auto* note = new QLabel(translate(QString::fromLatin1(prefix) + QStringLiteral("vous_pouvez_utiliser_d_autres")), card);
    note->setObjectName(QStringLiteral("overlayNote"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(hex(kGrey)).arg(desktop ? 12 : textPx_));
    content->addWidget(note);

    // A child widget is not told when its parent is resized, so the overlay watches the body's
    // events; the line below sets the initial size.
    body->installEventFilter(this);
    setGeometry(body->rect());
    // The past lines are replayed before the connection is made. Connecting first could not lose a
    // line, but this order keeps the list in the order of the run, and nothing is delivered
    // between the two steps when the flow emits on this thread.
    for (const QString& line : flow.runLines()) append(line);
    connect(&flow, &NewNotarisationFlow::lineAdded, this, &AnchoringOverlay::append);
    render();
    raise();
}

// The progress is clamped before scaling, so 0.375 sets the bar to 375 and 1.2 stops at 1000
// instead of being rejected as out of range.
void AnchoringOverlay::render() {
    step_->setText(flow_.state().stepText);
    bar_->setValue(static_cast<int>(std::clamp(flow_.state().progress, 0.0, 1.0) * 1000));
}

// The first line removes the placeholder, and the null pointer then marks that as done for later
// calls. Insertion is at count() - 1: with only the stretch left that is index 0, and with two
// lines already present it is index 2, so lines stay in order of arrival.
void AnchoringOverlay::append(const QString& line) {
    lines_.append(line);
    if (placeholder_) {
        consoleLayout_->removeWidget(placeholder_);
        delete placeholder_;
        placeholder_ = nullptr;
        consoleLayout_->setAlignment(Qt::AlignTop);
    }
    auto* label = new QLabel(line, consoleList_);
    label->setObjectName(QStringLiteral("consoleLine"));
    // Without this, a line containing something like "<b>" would be taken for rich text and lose
    // its literal characters.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    const QColor colour = logColor(line);
    label->setProperty("logColor", colour);
    label->setStyleSheet(QStringLiteral("color: %1; font-family: \"%2\"; font-size: %3px; line-height: 140%;")
                             .arg(colour.name(), currentTheme().monospace.family())
                             .arg(textPx_));
    // Before the trailing stretch.
    consoleLayout_->insertWidget(consoleLayout_->count() - 1, label);
}

void AnchoringOverlay::scrollToEnd() {
    QScrollBar* bar = console_->verticalScrollBar();
    // Only one animation may drive the scroll bar, otherwise an older one would pull it back
    // towards an earlier end. Finished animations delete themselves, and the QPointer then becomes
    // null, so this test never meets a dangling pointer.
    if (scroll_) scroll_->stop();
    auto* animation = new QPropertyAnimation(bar, "value", this);
    scroll_ = animation;
    animation->setDuration(kScrollMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Starting from the current position lets a scroll that was interrupted by a new line continue
    // without a jump.
    animation->setStartValue(bar->value());
    animation->setEndValue(bar->maximum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The event is only observed: the base result is returned so that the body still handles its own
// resize.
bool AnchoringOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AnchoringOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kBackdrop));
}

} // namespace tw
