/*
 * Shows the progress of a certificate run in a modal card: a gliding bar with its percentage, a
 * stage text, six step rows and a console. The content is built once, placed in a scroll area and
 * fitted to the window. After that, changes come in through the setters, called directly or by the
 * signals that follow() connects. setStep redraws the rows from step_, setProgress feeds both the
 * percentage and the bar, and appendLog adds a line and glides the console to its end. fitHeight
 * needs the card and the scroll area, so open() sets up both before calling it, and a window
 * resize calls it again.
 */
#include "features/security/presentation/opening/ProofPdfProgressDialog.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/security/presentation/opening/ProofOpeningDialogs.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tw {

namespace {

const QColor kConsoleBackground(0x1E, 0x1E, 0x1E);
const QColor kTrack(0xE0, 0xE0, 0xE0);
constexpr int kBarHeight = 10;
constexpr int kMarkSize = 20;

} // namespace

// The bar: a grey track and a gold part that grows to the latest value.
class ProofPdfProgressDialog::Bar : public QWidget {
public:
    // Each animation tick stores the value reached in shown_ and asks for a repaint, so paintEvent
    // needs to know nothing of the animation.
    explicit Bar(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("proofPdfProgressBar"));
        setFixedHeight(kBarHeight);
        animation_->setDuration(kBarAnimationMs);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            shown_ = v.toDouble();
            update();
        });
    }
    // Starts from what is on screen, not from the previous target. If 0.6 arrives while the bar
    // glides from 0.2 to 0.4 and stands at 0.3, it goes on from 0.3 without a jump. stop() comes
    // first because start() does nothing on a running animation.
    void animateTo(double value) {
        animation_->stop();
        animation_->setStartValue(shown_);
        animation_->setEndValue(value);
        animation_->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Half the height as radius gives fully round ends: 5 for a bar 10 pixels high.
        const qreal r = height() / 2.0;
        p.setBrush(kTrack);
        p.drawRoundedRect(rect(), r, r);
        // animateTo takes its value as given, so the limit is set here: 1.2 fills the track and no
        // more. At 0.25 in a bar 400 pixels wide the gold part is 100 wide.
        const qreal w = std::clamp(shown_, 0.0, 1.0) * width();
        if (w > 0) {
            p.setBrush(currentTheme().seed);
            p.drawRoundedRect(QRectF(0, 0, w, height()), r, r);
        }
    }

private:
    QVariantAnimation* animation_;
    double shown_ = 0.0;
};

// Done (green check), running (gold hourglass) or pending (grey circle).
class ProofPdfProgressDialog::StepMark : public QWidget {
public:
    enum class State { done, running, pending };
    explicit StepMark(QWidget* parent) : QWidget(parent) { setFixedSize(kMarkSize, kMarkSize); }
    void setState(State state) {
        state_ = state;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppTheme& theme = currentTheme();
        // The inset keeps the strokes inside the widget, as a pen 1.6 wide paints half of its
        // width outside the shape. For a mark of 20 pixels the box runs from 2 to 18.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        switch (state_) {
        case State::done:
            VectorIcon::paint(p, VectorIcon::Shape::CheckCircle, QRectF(rect()), theme.success);
            break;
        case State::running: {
            // Two triangles meeting at their tips, framed by a top and a bottom bar.
            p.setPen(QPen(theme.seed, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // With the box from 2 to 18, the glass spans 5 to 15 across and 2 to 18 down, with its
            // middle at (10, 10).
            const qreal l = box.left() + 3, r = box.right() - 3, t = box.top(), b = box.bottom();
            const qreal m = box.center().y(), c = box.center().x();
            p.drawLine(QPointF(l - 1, t), QPointF(r + 1, t));
            p.drawLine(QPointF(l - 1, b), QPointF(r + 1, b));
            QPainterPath glass;
            glass.moveTo(l, t);
            glass.lineTo(r, t);
            // The waist is left 1.6 wide (0.8 on each side of the centre). The painter has no
            // brush here, so only the outline is drawn.
            glass.lineTo(c + 0.8, m);
            glass.lineTo(r, b);
            glass.lineTo(l, b);
            glass.lineTo(c - 0.8, m);
            glass.closeSubpath();
            p.drawPath(glass);
            break;
        }
        case State::pending:
            p.setPen(QPen(theme.onSurfaceVariant, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(box);
            break;
        }
    }

private:
    State state_ = State::pending;
};

// The constructor fills the content before any scroll area exists; scroll_ is set here afterwards,
// and fitHeight returns early without it. The returned pointer belongs to the scroll area, so
// callers must not delete it.
ProofPdfProgressDialog* ProofPdfProgressDialog::open(QWidget* context) {
    ModalCard* card = ModalCard::open(context, /*dismissible=*/false, "proofPdfProgressDialog");
    auto* dialog = new ProofPdfProgressDialog(card);
    auto* scroll = new QScrollArea(card->card());
    scroll->setObjectName(QStringLiteral("proofPdfProgressScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Takes ownership of the dialog, which was created without a parent.
    scroll->setWidget(dialog);
    dialog->scroll_ = scroll;
    card->cardLayout()->addWidget(scroll);
    // The height limit depends on the window, so its resizes are watched from here on. Qt drops
    // the filter by itself when the dialog is destroyed.
    card->window()->installEventFilter(dialog);
    dialog->fitHeight();
    return dialog;
}

ProofPdfProgressDialog::ProofPdfProgressDialog(ModalCard* card) : card_(card) {
    setObjectName(QStringLiteral("proofPdfProgressContent"));
    const AppTheme& theme = currentTheme();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme.metrics.gapSmall + 4);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(theme.metrics.gapSmall);
    heading->addWidget(new VectorIcon(VectorIcon::Shape::Shield, 28, theme.seed, this), 0, Qt::AlignTop);
    auto* title = new QLabel(translate("proof_open.progress_title"), this);
    title->setObjectName(QStringLiteral("proofPdfProgressTitle"));
    title->setWordWrap(true);
    setRole(title, "subtitle");
    heading->addWidget(title, 1);
    layout->addLayout(heading);

    bar_ = new Bar(this);
    layout->addWidget(bar_);
    auto* under = new QHBoxLayout();
    auto* overall = new QLabel(translate("ui.notarisation_bundle_detail.avancement_global"), this);
    overall->setWordWrap(true);
    setRole(overall, "caption");
    percent_ = new QLabel(percentText(0.0), this);
    percent_->setObjectName(QStringLiteral("proofPdfProgressPercent"));
    setRole(percent_, "caption");
    under->addWidget(overall, 1);
    under->addWidget(percent_, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addLayout(under);

    stage_ = new QLabel(translate("ui.notarisation_bundle_detail.demarrage_du_processus"), this);
    stage_->setObjectName(QStringLiteral("proofPdfStage"));
    stage_->setAlignment(Qt::AlignCenter);
    stage_->setWordWrap(true);
    setRole(stage_, "panel");
    stage_->setMargin(theme.metrics.gapSmall);
    layout->addWidget(stage_);

    // Index i holds step i + 1: the object names, the translation keys and step_ count from 1, the
    // arrays from 0.
    for (int i = 0; i < 6; ++i) {
        auto* row = new QHBoxLayout();
        row->setSpacing(theme.metrics.gapSmall);
        marks_[i] = new StepMark(this);
        marks_[i]->setObjectName(QStringLiteral("proofPdfStepMark%1").arg(i + 1));
        stepLabels_[i] = new QLabel(translate(certificateStepKey(i + 1)), this);
        stepLabels_[i]->setObjectName(QStringLiteral("proofPdfStep%1").arg(i + 1));
        stepLabels_[i]->setWordWrap(true);
        row->addWidget(marks_[i], 0, Qt::AlignTop);
        row->addWidget(stepLabels_[i], 1);
        layout->addLayout(row);
    }

    layout->addWidget(makeDivider(this));

    console_ = new QListWidget(this);
    console_->setObjectName(QStringLiteral("proofPdfConsole"));
    console_->setFixedHeight(kConsoleHeight);
    console_->setSelectionMode(QAbstractItemView::NoSelection);
    console_->setFocusPolicy(Qt::NoFocus);
    console_->setWordWrap(true);
    console_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the scroll bar count in pixels. Counted in items, the glide in appendLog would jump
    // from line to line.
    console_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-width font comes second, as the fallback where the first family is not
    // installed.
    mono.setFamilies({QStringLiteral("Fira Code"), mono.family()});
    mono.setPixelSize(theme.type.caption - 1);
    console_->setFont(mono);
    console_->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; border-radius: %2px; padding: 6px; }"
                                           "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                                           "QScrollBar::handle:vertical { background: #555555; border-radius: 3px; min-height: 20px; }"
                                           "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                           "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                                .arg(kConsoleBackground.name())
                                .arg(theme.metrics.radiusSmall));
    layout->addWidget(console_);

    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(kScrollAnimationMs);
    scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { console_->verticalScrollBar()->setValue(v.toInt()); });
    // Comes last because it needs the marks and labels made above. As step_ starts at 1, the first
    // step already shows as running.
    renderSteps();
}

// Connect before the run starts, since signals sent earlier are not replayed. With Qt's default
// connection type, a signal sent from another thread is queued to the dialog's own thread, where
// widgets may be touched. The connections end when either object is destroyed.
void ProofPdfProgressDialog::follow(ProofCertificateRun* run) {
    connect(run, &ProofCertificateRun::progressChanged, this, &ProofPdfProgressDialog::setProgress);
    connect(run, &ProofCertificateRun::stageChanged, this, &ProofPdfProgressDialog::setStage);
    connect(run, &ProofCertificateRun::stepChanged, this, &ProofPdfProgressDialog::setStep);
    connect(run, &ProofCertificateRun::logLine, this, &ProofPdfProgressDialog::appendLog);
}

// card_ is a QPointer and turns null when the card is destroyed, so a late call does nothing.
void ProofPdfProgressDialog::close() {
    if (card_) card_->close();
}

// Rounding down keeps 100% for the very end: 0.999 still reads 99%. Values outside the range are
// limited first, so -0.2 gives 0% and 1.3 gives 100%.
QString ProofPdfProgressDialog::percentText(double value) {
    // A hair above the value so that 0.29 × 100 is not read as 28.99…
    return QString::number(static_cast<int>(std::floor(std::clamp(value, 0.0, 1.0) * 100.0 + 1e-9))) +
           QLatin1Char('%');
}

QColor ProofPdfProgressDialog::levelColour(ProgressLogLevel level) {
    switch (level) {
    case ProgressLogLevel::step: return QColor(0x8A, 0xB4, 0xF8);
    case ProgressLogLevel::success: return QColor(0x81, 0xC9, 0x95);
    case ProgressLogLevel::error: return QColor(0xF2, 0x8B, 0x82);
    // Leaves the switch for the neutral grey below, which also serves a value outside the
    // enumeration.
    case ProgressLogLevel::info: break;
    }
    return QColor(0xCC, 0xCC, 0xCC);
}

// The percentage changes at once, while the bar takes kBarAnimationMs to catch up. progress_ keeps
// the value as given, without limiting it.
void ProofPdfProgressDialog::setProgress(double value) {
    progress_ = value;
    percent_->setText(percentText(value));
    bar_->animateTo(value);
}

void ProofPdfProgressDialog::setStage(const QString& text) { stage_->setText(text); }

void ProofPdfProgressDialog::setStep(int step) {
    step_ = step;
    renderSteps();
}

// Derives all rows from step_ alone, so steps may be skipped or go back. With step_ at 3, rows 1
// and 2 are done, 3 is running and 4 to 6 are pending; 7 marks all six as done and 0 leaves all
// pending.
void ProofPdfProgressDialog::renderSteps() {
    const AppTheme& theme = currentTheme();
    for (int i = 0; i < 6; ++i) {
        const int n = i + 1;
        QFont font = stepLabels_[i]->font();
        QColor colour;
        if (n < step_) {
            marks_[i]->setState(StepMark::State::done);
            colour = theme.success;
            font.setWeight(QFont::Medium);
        } else if (n == step_) {
            marks_[i]->setState(StepMark::State::running);
            colour = theme.onSurface;
            font.setWeight(QFont::Bold);
        } else {
            marks_[i]->setState(StepMark::State::pending);
            colour = theme.onSurfaceVariant;
            font.setWeight(QFont::Normal);
        }
        font.setPixelSize(theme.type.body);
        stepLabels_[i]->setFont(font);
        QPalette palette = stepLabels_[i]->palette();
        // WindowText is the palette role a QLabel draws its text with.
        palette.setColor(QPalette::WindowText, colour);
        stepLabels_[i]->setPalette(palette);
        stepLabels_[i]->setProperty("stepState", n < step_ ? "done" : n == step_ ? "running" : "pending");
    }
}

// The line carries its level in its text; parsing splits it into the level, which picks the
// colour, and the message shown. The item is created with the list as parent, which appends it and
// owns it.
void ProofPdfProgressDialog::appendLog(const QString& line) {
    const auto [level, message] = parseProgressLogEntry(line);
    auto* item = new QListWidgetItem(message, console_);
    item->setForeground(levelColour(level));
    item->setData(Qt::UserRole, static_cast<int>(level));
    // Once the new line is laid out, glide to the end.
    QTimer::singleShot(0, this, [this] {
        QScrollBar* bar = console_->verticalScrollBar();
        scrollAnimation_->stop();
        // Begins at the current position, so lines arriving during a glide redirect it smoothly.
        // The maximum is read only now because it does not count the new line before the layout
        // has run.
        scrollAnimation_->setStartValue(bar->value());
        scrollAnimation_->setEndValue(bar->maximum());
        scrollAnimation_->start();
    });
}

// Gives the scroll area the height its content wants, up to a share of the window; beyond that the
// content scrolls.
void ProofPdfProgressDialog::fitHeight() {
    if (!scroll_ || !card_) return;
    const QWidget* window = card_->window();
    // A window 705 pixels high allows 578 (705 × 0.82 = 578.1, cut to a whole number).
    const int cap = static_cast<int>(window->height() * kMaxHeightShare);
    // The card's width, less its padding on both sides.
    const AppTheme& theme = currentTheme();
    // For example, with a window 500 wide, a gapLarge of 24 and a contentMaxWidth above 452: 500 -
    // 48 = 452 for the card, less 48 of padding, leaves 404.
    const int width = std::min(theme.metrics.contentMaxWidth, window->width() - 2 * theme.metrics.gapLarge) -
                      2 * theme.metrics.gapLarge;
    // Wrapped labels grow taller as the width shrinks, so the height is asked for at this exact
    // width; the size hint serves only a layout without that dependence.
    const int wanted = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    scroll_->setFixedHeight(std::min(wanted, cap));
}

// By the time the resize event arrives, the window already has its new size, so fitHeight can read
// it directly. The event is only observed and still reaches the window.
bool ProofPdfProgressDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && card_ && watched == card_->window()) fitHeight();
    return QWidget::eventFilter(watched, event);
}

} // namespace tw
