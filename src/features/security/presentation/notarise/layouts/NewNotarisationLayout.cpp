/*
 * Provides the shared core of the notarisation form: its fields, anchoring choice and cost card,
 * plus the icon and import zone widgets used by concrete layouts. A subclass calls the make
 * helpers it wants, registers a body and then calls render(). Typing and radio clicks are written
 * to the flow, whose stateChanged signal, like that of billing, leads back to render(). That
 * method derives a budget, updates the controls that exist, calls the subclass's renderOwn() and
 * adds or removes the busy overlay. Widgets a subclass didn't create stay null, and render() and
 * validate() allow for that.
 */
#include "features/security/presentation/notarise/layouts/NewNotarisationLayout.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/billing/BillingController.h"
#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace tw {
namespace {

// Gives #rrggbb for use in style sheets; any alpha in the colour is dropped.
QString rgb(const QColor& c) { return c.name(QColor::HexRgb); }

// Each arg() call fills every occurrence of the lowest marker left, so the first one sets both the
// border and the disabled text colour through %1. Adding a marker means keeping the numbers and
// the order of the calls in step.
QString fieldStyle() {
    const AppTheme& t = currentTheme();
    return QStringLiteral("QLineEdit, QPlainTextEdit { background: white; border: 1px solid %1; border-radius: %2px;"
                          " padding: 8px 10px; font-size: %3px; color: %4; }"
                          "QLineEdit:focus, QPlainTextEdit:focus { border: 2px solid %5; }"
                          "QLineEdit:disabled, QPlainTextEdit:disabled { background: %6; color: %1; }")
        .arg(rgb(t.outline))
        .arg(t.metrics.radiusSmall)
        .arg(t.type.body)
        .arg(rgb(t.onSurface), rgb(t.seed), rgb(t.surfaceContainer));
}

// Starts hidden and without text; validate() fills it in and decides whether it shows.
QLabel* errorLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    setRole(label, "error");
    label->hide();
    return label;
}

} // namespace

// Draws at twice the display size so that strokes stay sharp on dense screens. The coordinates
// below are in the 40 by 40 pixel space, so the 2.6 pen appears 1.3 wide.
QPixmap strokeIcon(const char* what, const QColor& colour) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (qstrcmp(what, "file") == 0) {
        QPainterPath page;
        page.moveTo(10, 5);
        page.lineTo(23, 5);
        page.lineTo(31, 13);
        page.lineTo(31, 35);
        page.lineTo(10, 35);
        page.closeSubpath();
        p.drawPath(page);
        p.drawPolyline(QPolygonF({QPointF(23, 5), QPointF(23, 13), QPointF(31, 13)}));
    } else if (qstrcmp(what, "close") == 0) {
        p.drawLine(QPointF(12, 12), QPointF(28, 28));
        p.drawLine(QPointF(28, 12), QPointF(12, 28));
    } else {
        // This branch takes every name other than "file" and "close", including "trend", and draws
        // a rising line with an arrow head. A misspelt name therefore gives this icon, not an
        // empty one.
        p.drawPolyline(QPolygonF({QPointF(5, 30), QPointF(15, 20), QPointF(22, 26), QPointF(35, 12)}));
        p.drawPolyline(QPolygonF({QPointF(27, 12), QPointF(35, 12), QPointF(35, 20)}));
    }
    p.end();
    // Set after painting, because a ratio of 2 on the pixmap beforehand would make the painter
    // double each coordinate and push most of the drawing off the edge. From here on the pixmap
    // measures 20 by 20 logical pixels.
    pixmap.setDevicePixelRatio(2.0);
    return pixmap;
}

// Plain notation with rounding and a decimal point whatever the locale: fixed(3.14159, 2) gives
// "3.14".
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// For "/tmp/a.pdf" the last slash is at index 4, so the text from index 5 is returned, "a.pdf".
// With no slash lastIndexOf() gives -1, and the +1 turns that into the whole string.
QString fileNameOf(const std::filesystem::path& file) {
    const QString path = QString::fromStdString(file.string());
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Both labels are created empty; the owning layout fills them through text() and detail(). warmth_
// is the animated value, from 0 at rest to 1 when hovered, and paintEvent() derives its colours
// and border width from it.
ImportZone::ImportZone(bool hoverEffect, QWidget* parent)
    : QFrame(parent), hoverEffect_(hoverEffect), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("importZone"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(120);
    animation_->setDuration(AppTheme::kAnimationMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        warmth_ = v.toDouble();
        update();
    });
    const AppTheme& theme = currentTheme();
    auto* layout = new QVBoxLayout(this);
    // The top margin of 56 keeps the labels below the upload icon, which paintEvent() draws by
    // hand down to about y = 45.
    layout->setContentsMargins(theme.metrics.gap, 56, theme.metrics.gap, theme.metrics.gap);
    layout->setSpacing(4);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("importText"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setStyleSheet(QStringLiteral("font-weight: 600; font-size: %1px;").arg(theme.type.body));
    layout->addWidget(text_);
    detail_ = new QLabel(this);
    detail_->setObjectName(QStringLiteral("importDetail"));
    detail_->setWordWrap(true);
    detail_->setAlignment(Qt::AlignCenter);
    setRole(detail_, "caption");
    layout->addWidget(detail_);
}

// Does nothing when the effect is off or the state is unchanged, so a repeated call doesn't
// restart a running animation.
void ImportZone::setHovered(bool hovered) {
    if (!hoverEffect_ || hovered == hovered_) return;
    hovered_ = hovered;
    animation_->stop();
    // Starting from the current warmth avoids a jump when the pointer leaves midway: at 0.4 the
    // fade runs from 0.4 to 0, not from 1.
    animation_->setStartValue(warmth_);
    animation_->setEndValue(hovered ? 1.0 : 0.0);
    animation_->start();
}

void ImportZone::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    if (isEnabled()) setHovered(true);
}

void ImportZone::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    setHovered(false);
}

// A zone disabled under the pointer may get no leave event at that moment, so it is cooled here.
// The update() is needed as well, since the resting border colour depends on the enabled state.
void ImportZone::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) setHovered(false);
        update();
    }
}

// Counts as a click on release, and only inside the zone, so the user can cancel by dragging off
// before letting go.
void ImportZone::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
}

void ImportZone::paintEvent(QPaintEvent*) {
    const AppTheme& theme = currentTheme();
    const QColor gold = QColor::fromRgba(NewNotarisationLayout::kGold);
    // Blends linearly by warmth, channel by channel: 0 gives the first colour, 1 the second, and
    // 0.5 the midpoint. Alpha is not carried over, so the result is opaque.
    auto mix = [this](const QColor& a, const QColor& b) {
        const double t = warmth_;
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t);
    };
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = 1.5 + warmth_;
    // A pen is centred on its path, so the box is inset by half the border. That is 0.75 at rest
    // and 1.25 when fully warm, which keeps the stroke from being cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    const QColor rest = isEnabled() ? theme.outline : theme.outline.lighter(130);
    QPen pen(mix(rest, gold), border, Qt::DashLine);
    // Dash lengths are multiples of the pen width: at 1.5 wide the dashes are 9 long with gaps of
    // 6, growing to 15 and 10 at 2.5.
    pen.setDashPattern({6, 4});
    p.setPen(pen);
    p.setBrush(mix(QColor(Qt::white), QColor(0xFF, 0xF8, 0xE6)));
    p.drawRoundedRect(box, theme.metrics.radius, theme.metrics.radius);
    // Upload icon: a tray and an arrow.
    const QColor icon = mix(theme.onSurfaceVariant, gold);
    p.setPen(QPen(icon, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The icon is placed around y = 32 at half the width, so it stays centred on resize and its
    // distance from the top doesn't change.
    const QPointF c(width() / 2.0, 32);
    p.drawLine(c + QPointF(0, -12), c + QPointF(0, 6));
    p.drawLine(c + QPointF(-7, -5), c + QPointF(0, -12));
    p.drawLine(c + QPointF(7, -5), c + QPointF(0, -12));
    QPainterPath tray;
    tray.moveTo(c + QPointF(-13, 2));
    tray.lineTo(c + QPointF(-13, 12));
    tray.lineTo(c + QPointF(13, 12));
    tray.lineTo(c + QPointF(13, 2));
    p.drawPath(tray);
}

// Only connects; it can't render yet, because the controls don't exist and a virtual call here
// wouldn't reach the subclass. The flow is held by reference and must outlive this widget, while
// billing is shared and may be null. The connection uses billing_, since the argument has been
// moved from.
NewNotarisationLayout::NewNotarisationLayout(NewNotarisationFlow& flow, std::shared_ptr<BillingController> billing,
                                             Texts texts, Actions actions, AnchoringOverlay::Variant variant,
                                             QWidget* parent)
    : QWidget(parent), flow_(flow), billing_(std::move(billing)), texts_(texts), actions_(std::move(actions)),
      variant_(variant) {
    connect(&flow_, &NewNotarisationFlow::stateChanged, this, &NewNotarisationLayout::render);
    if (billing_) connect(billing_.get(), &BillingController::stateChanged, this, &NewNotarisationLayout::render);
}

// Plain text format stops Qt from detecting markup, so angle brackets in a text are shown as
// typed.
QLabel* NewNotarisationLayout::makeLabel(const QString& text, const char* objectName, QWidget* parent, bool dark) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    const AppTheme& theme = currentTheme();
    label->setStyleSheet(QStringLiteral("font-weight: 600; font-size: %1px; color: %2;")
                             .arg(theme.type.body)
                             .arg(dark ? QStringLiteral("#f2f2f2") : rgb(theme.onSurface)));
    return label;
}

QWidget* NewNotarisationLayout::makeTitleField(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(makeLabel(translate("notarisation.new.meta_title"), "titleLabel", box));
    // The stored title is put in before the signal is connected, so seeding the field doesn't
    // write back to the flow. render() doesn't touch the text afterwards, which leaves the cursor
    // alone while the user types.
    title_ = new QLineEdit(flow_.state().title, box);
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setPlaceholderText(translate(texts_.titleHint));
    title_->setStyleSheet(fieldStyle());
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& t) { flow_.setTitle(t); });
    layout->addWidget(title_);
    titleError_ = errorLabel("titleError", box);
    layout->addWidget(titleError_);
    return box;
}

QWidget* NewNotarisationLayout::makeDescriptionField(int lines, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(makeLabel(translate("notarisation.new.meta_desc"), "descriptionLabel", box));
    description_ = new QPlainTextEdit(flow_.state().description, box);
    description_->setObjectName(QStringLiteral("descriptionField"));
    description_->setPlaceholderText(translate(texts_.descriptionHint));
    description_->setStyleSheet(fieldStyle());
    // Lets Tab move on to the next field; by default a text edit would insert a tab character.
    description_->setTabChangesFocus(true);
    const int lineHeight = description_->fontMetrics().lineSpacing();
    // The extra 22 leaves room for the style's 8 pixels of padding above and below and its border.
    // With a line spacing of 18, 4 lines give 94 pixels; longer text scrolls inside.
    description_->setFixedHeight(lineHeight * lines + 22);
    connect(description_, &QPlainTextEdit::textChanged, this,
            [this] { flow_.setDescription(description_->toPlainText()); });
    layout->addWidget(description_);
    return box;
}

// Works like the title field, with the label and hint taken from the layout's own texts. The typed
// password goes to the flow on each change, and the echo mode affects just what is displayed.
QWidget* NewNotarisationLayout::makePasswordField(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(makeLabel(translate(texts_.passwordLabel), "passwordLabel", box));
    password_ = new QLineEdit(flow_.state().password, box);
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(translate(texts_.passwordHint));
    password_->setStyleSheet(fieldStyle());
    connect(password_, &QLineEdit::textChanged, this, [this](const QString& t) { flow_.setPassword(t); });
    layout->addWidget(password_);
    passwordError_ = errorLabel("passwordError", box);
    layout->addWidget(passwordError_);
    return box;
}

// Leaves both options unchecked; render() picks one from the flow's state. The two radios share
// the card as parent, which is what makes Qt treat them as mutually exclusive.
QWidget* NewNotarisationLayout::makeAnchoringChoice(bool dark, QWidget* parent) {
    const AppTheme& theme = currentTheme();
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("anchoringChoice"));
    card->setStyleSheet(
        dark ? QStringLiteral("QFrame#anchoringChoice { background: #26272b; border-radius: %1px; }").arg(theme.metrics.radius)
             : QStringLiteral("QFrame#anchoringChoice { background: white; border: 1px solid %1; border-radius: %2px; }")
                   .arg(rgb(theme.outline.lighter(140)))
                   .arg(theme.metrics.radius));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(theme.metrics.gap, theme.metrics.gapSmall + 4, theme.metrics.gap, theme.metrics.gapSmall + 4);
    layout->setSpacing(theme.metrics.gapSmall);
    const QString titleColour = dark ? QStringLiteral("#f2f2f2") : rgb(theme.onSurface);
    const QString subColour = dark ? QStringLiteral("#a8a8a8") : rgb(theme.onSurfaceVariant);
    auto option = [&](AnchoringType type, const char* titleKey, const char* subtitleKey, const char* name) {
        auto* radio = new QRadioButton(translate(titleKey), card);
        radio->setObjectName(QString::fromLatin1(name));
        radio->setCursor(Qt::PointingHandCursor);
        // The 12 pixel indicator and its 2 pixel border make 16, so a radius of 8 gives a circle.
        // When checked, the gradient is solid gold up to 0.55 and transparent from 0.6, which
        // leaves a dot inside the ring.
        radio->setStyleSheet(
            QStringLiteral("QRadioButton { font-weight: 600; font-size: %1px; color: %2; spacing: 10px; }"
                           "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px;"
                           " border: 2px solid %3; background: transparent; }"
                           "QRadioButton::indicator:checked { border: 2px solid %4; background: qradialgradient("
                           "cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %4, stop:0.55 %4, stop:0.6 transparent); }"
                           "QRadioButton::indicator:disabled { border-color: %5; }")
                .arg(theme.type.body)
                .arg(titleColour, subColour, QColor::fromRgba(kGold).name(), rgb(theme.outline)));
        layout->addWidget(radio);
        auto* subtitle = new QLabel(translate(subtitleKey), card);
        subtitle->setObjectName(QString::fromLatin1(name) + QStringLiteral("Subtitle"));
        subtitle->setWordWrap(true);
        // Lines the subtitle up with the option's text: 16 for the indicator with its border plus
        // 10 of spacing makes 26.
        subtitle->setIndent(26);
        subtitle->setStyleSheet(QStringLiteral("font-size: %1px; color: %2;").arg(theme.type.caption).arg(subColour));
        layout->addWidget(subtitle);
        // Changing the choice toggles both radios, one off and one on. Acting on the "on" signal
        // alone sends the flow one update per change.
        connect(radio, &QRadioButton::toggled, this, [this, type](bool on) {
            if (on) flow_.setAnchoringType(type);
        });
        return radio;
    };
    proofOnly_ = option(AnchoringType::proofOnly, "notarisation.hub.anchor_type_proof",
                        "notarisation.new.anchoring_type_proof_desc", "proofOnlyOption");
    fullArchive_ = option(AnchoringType::fullArchive, "notarisation.hub.anchor_type_full",
                          "notarisation.new.anchoring_type_full_desc", "fullArchiveOption");
    return card;
}

// Creates the controls that render() treats as one group, so costValue_ being set must mean that
// the warning row and the buttons exist too. Amounts, warning text and button states are left to
// render().
QWidget* NewNotarisationLayout::makeCostCard(QWidget* parent) {
    const AppTheme& theme = currentTheme();
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("costCard"));
    // On the dark settings pane the card stands out a little lighter.
    const QColor background = variant_ == AnchoringOverlay::Variant::Desktop ? QColor(0x26, 0x27, 0x2b) : QColor::fromRgba(kDark);
    card->setStyleSheet(QStringLiteral("QFrame#costCard { background: %1; border-radius: %2px; }")
                            .arg(background.name())
                            .arg(theme.metrics.radius));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(theme.metrics.gap + 4, theme.metrics.gap, theme.metrics.gap + 4, theme.metrics.gap);
    layout->setSpacing(theme.metrics.gapSmall + 2);

    auto* costRow = new QHBoxLayout;
    auto* costLabel = new QLabel(translate("notarisation.new.dynamic_cost"), card);
    costLabel->setObjectName(QStringLiteral("costLabel"));
    costLabel->setWordWrap(true);
    costLabel->setStyleSheet(QStringLiteral("color: #cfcfcf; font-size: %1px;").arg(theme.type.body));
    costRow->addWidget(costLabel, 1);
    costValue_ = new QLabel(card);
    costValue_->setObjectName(QStringLiteral("costValue"));
    costValue_->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: 18px;").arg(QColor::fromRgba(kGold).name()));
    costRow->addWidget(costValue_, 0, Qt::AlignRight);
    layout->addLayout(costRow);

    warningRow_ = new QWidget(card);
    auto* warningLayout = new QVBoxLayout(warningRow_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(2);
    warning_ = new QLabel(warningRow_);
    warning_->setObjectName(QStringLiteral("costWarning"));
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: #ff8a80; font-weight: 600; font-size: %1px;").arg(theme.type.caption + 1));
    warningLayout->addWidget(warning_);
    recharge_ = makeButton(translate(texts_.recharge), "text", "rechargeLink", warningRow_);
    recharge_->setStyleSheet(QStringLiteral("QPushButton { color: %1; min-height: 28px; padding: 0; }")
                                 .arg(QColor::fromRgba(kGold).name()));
    connect(recharge_, &QPushButton::clicked, this, [this] {
        if (actions_.recharge) actions_.recharge();
    });
    warningLayout->addWidget(recharge_, 0, Qt::AlignLeft);
    layout->addWidget(warningRow_);

    start_ = makeButton(translate("notarisation.new.button_start"), "primary", "startButton", card);
    start_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #1a1a1a; }"
                                         "QPushButton:disabled { background: #4a4a4a; color: #9a9a9a; }")
                              .arg(QColor::fromRgba(kGold).name()));
    // Both buttons use the same callback: false starts the anchoring, true from the button below
    // saves a draft.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (actions_.start) actions_.start(false);
    });
    layout->addWidget(start_);
    draft_ = makeButton(translate(texts_.saveAsDraft), "primary", "draftButton", card);
    draft_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; }"
                                         "QPushButton:disabled { color: #6a6a6a; border-color: #4a4a4a; }")
                              .arg(QColor::fromRgba(kGold).name()));
    draft_->setIcon(QIcon(strokeIcon("file", QColor::fromRgba(kGold))));
    connect(draft_, &QPushButton::clicked, this, [this] {
        if (actions_.start) actions_.start(true);
    });
    layout->addWidget(draft_);
    return card;
}

// Computed afresh from the flow and billing on each call, with nothing cached. Without a billing
// controller the calculation receives an empty optional.
NotarisationBudget NewNotarisationLayout::budget() const {
    const std::optional<BillingInfo> none;
    return notarisationBudget(flow_.state().files, flow_.state().anchoringType, billing_ ? billing_->infoForChecks() : none,
                              flow_.state().busy);
}

// Checks both fields before returning, so two mistakes are shown together. A field this layout
// didn't create counts as valid. render() doesn't touch the error labels, so a message stays until
// the next validate() call.
bool NewNotarisationLayout::validate() {
    // Emptiness only: a title of blanks passes and is sent as typed.
    const bool titleOk = !title_ || !title_->text().isEmpty();
    // size() counts UTF-16 units, not visible characters, so one emoji outside the basic plane
    // counts as 2 towards the minimum.
    const bool passwordOk = !password_ || password_->text().size() >= kMinPasswordLength;
    if (titleError_) {
        titleError_->setText(translate(texts_.required));
        titleError_->setVisible(!titleOk);
    }
    if (passwordError_) {
        passwordError_->setText(translate(texts_.passwordTooShort));
        passwordError_->setVisible(!passwordOk);
    }
    return titleOk && passwordOk;
}

// Can be run at any time and repeatedly, as it derives what it shows from the current state. Its
// order matters: shared controls first, then the subclass, then the overlay on top.
void NewNotarisationLayout::render() {
    const NewNotarisationFlow::State& s = flow_.state();
    const NotarisationBudget b = budget();
    const bool idle = !s.busy;
    // The list may hold null pointers, since a layout need not build every field. Existing ones
    // are locked while busy, so the inputs can't be edited during that time.
    for (QWidget* w : std::initializer_list<QWidget*>{title_, description_, password_, proofOnly_, fullArchive_}) {
        if (w) w->setEnabled(idle);
    }
    if (proofOnly_ && fullArchive_) {
        QRadioButton* chosen = s.anchoringType == AnchoringType::proofOnly ? proofOnly_ : fullArchive_;
        // setChecked() fires toggled, which calls setAnchoringType() and may bring control back
        // here. By then the radio is checked, so the test ends the loop. Exclusivity unchecks the
        // other radio.
        if (!chosen->isChecked()) chosen->setChecked(true);
    }
    // Stands for the whole cost card: makeCostCard() sets the other pointers used in this block
    // together with this one.
    if (costValue_) {
        costValue_->setText(translate("notarisation.new.twk_credits", {{QStringLiteral("0"), fixed(b.cost, 2)}}));
        warningRow_->setVisible(b.showCreditWarning || b.showStorageWarning);
        recharge_->setVisible(b.showCreditWarning);
        // When credits and storage both fall short, the credit message wins, because there is one
        // label and the recharge link belongs to it. With neither warning the old text remains,
        // but its row is hidden.
        if (b.showCreditWarning) {
            warning_->setText(translate(texts_.creditsShort, {{QStringLiteral("userCredits"), fixed(b.credits, 2)}}));
        } else if (b.showStorageWarning) {
            warning_->setText(translate(texts_.storageShort));
        }
        start_->setEnabled(b.canStart);
        draft_->setVisible(b.showDraft);
        draft_->setEnabled(b.draftEnabled);
    }
    // Gets the same budget as the cost card above, and runs even when this layout has no cost
    // card.
    renderOwn(b);
    // One overlay serves a whole busy spell: it is created on the first busy render and kept until
    // an idle one. It is a child of body_ created after the others, so it is stacked above the
    // controls.
    if (s.busy && !overlay_ && body_) {
        overlay_ = new AnchoringOverlay(flow_, variant_, body_);
        overlay_->show();
    } else if (!s.busy && overlay_) {
        // Deleted at once rather than hidden. The guarded pointer becomes null by itself, so the
        // call below is skipped and the next busy spell gets a new overlay.
        delete overlay_.data();
    }
    // Runs on every busy pass, including the one that created the overlay, so its content follows
    // the flow's state.
    if (overlay_) overlay_->render();
}

} // namespace tw
