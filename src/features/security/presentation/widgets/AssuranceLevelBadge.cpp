/*
 * Draws a card that explains the assurance level of a proof: an icon, a title, a description and a
 * few labelled rows. The constructor stores the display data and calls build, which fills the
 * layout from it; a language change calls build again, so the texts are translated anew while the
 * data stays the same. Colours and icon both derive from highlighted, which keeps the painted
 * frame and the child widgets in agreement. The icons are painted as vector paths by a small
 * private widget.
 */
#include "features/security/presentation/widgets/AssuranceLevelBadge.h"

#include "core/i18n/Translator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tw {
namespace {

constexpr int kPadding = 16;
constexpr int kRadius = 12;
// Both the side of the icon widget and the base of the drawing boxes in paintIcon. The tick and
// the sand use fixed offsets, so they do not scale with it.
constexpr int kIconSize = 22;

QString textOf(const std::string& key) { return translate(QString::fromStdString(key)); }

// The label has no parent: the layout it is added to hands it over to a widget, which then deletes
// it.
QLabel* textLabel(const QString& text, double pointSizeDelta, const QColor& colour, bool bold = false) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    // A font set in pixels reports a point size of -1, and the floor of 6 turns that into a usable
    // size. A font of 10 points with a delta of -1.5 gives 8.5.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() + pointSizeDelta));
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// Starts at the top middle, goes down to the right shoulder at 18% of the height, curves to the
// bottom tip, then mirrors the same points back up the left side. Being made of fractions of r,
// the shape fits any rectangle.
QPainterPath shieldPath(const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.right(), r.top() + r.height() * 0.18);
    path.cubicTo(r.right(), r.top() + r.height() * 0.62, r.center().x() + r.width() * 0.2, r.bottom() - r.height() * 0.08,
                 r.center().x(), r.bottom());
    path.cubicTo(r.center().x() - r.width() * 0.2, r.bottom() - r.height() * 0.08, r.left(),
                 r.top() + r.height() * 0.62, r.left(), r.top() + r.height() * 0.18);
    path.closeSubpath();
    return path;
}

// The three icons, drawn so the badge needs no icon font and stays sharp at
// any pixel ratio.
void paintIcon(QPainter& p, AssuranceLevelBadge::Icon icon, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing);
    // With an icon size of 22 this is 17 wide and 19 high; the margin leaves room for the pen,
    // which spreads on both sides of the path.
    const QRectF box(2.5, 1.5, kIconSize - 5, kIconSize - 3);
    QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (icon) {
    case AssuranceLevelBadge::Icon::hourglass: {
        p.setPen(pen);
        // Narrower than the shield's box: 11 by 17, with its centre at (11, 11). The two lines
        // that follow reach 1 beyond it on each side, as the caps of the glass.
        const QRectF g(5.5, 2.5, kIconSize - 11, kIconSize - 5);
        p.drawLine(QPointF(g.left() - 1, g.top()), QPointF(g.right() + 1, g.top()));
        p.drawLine(QPointF(g.left() - 1, g.bottom()), QPointF(g.right() + 1, g.bottom()));
        // The outline passes through the centre twice, which makes two triangles meeting at the
        // neck.
        QPainterPath glass;
        glass.moveTo(g.topLeft());
        glass.lineTo(g.topRight());
        glass.lineTo(g.center());
        glass.lineTo(g.bottomRight());
        glass.lineTo(g.bottomLeft());
        glass.lineTo(g.center());
        glass.closeSubpath();
        p.drawPath(glass);
        QPainterPath sand;
        // The sand is a low triangle in the lower half, 5 wide at its base and 3.5 high, and stays
        // inside the outline.
        sand.moveTo(g.left() + 3, g.bottom() - 0.5);
        sand.lineTo(g.right() - 3, g.bottom() - 0.5);
        sand.lineTo(g.center().x(), g.bottom() - 4);
        sand.closeSubpath();
        p.fillPath(sand, colour);
        break;
    }
    case AssuranceLevelBadge::Icon::verifiedShield: {
        // The shield is filled first, as the white tick has to lie on top of it.
        p.fillPath(shieldPath(box), colour);
        QPen tick(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        const QPointF c = box.center();
        // Around the centre (11, 11) the tick runs from (7, 11) down to (10, 14), then up to
        // (15.5, 8).
        p.drawPolyline(QPolygonF({QPointF(c.x() - 4, c.y()), QPointF(c.x() - 1, c.y() + 3), QPointF(c.x() + 4.5, c.y() - 3)}));
        break;
    }
    case AssuranceLevelBadge::Icon::shield:
        p.setPen(pen);
        // The painter has no brush at this point, so the shield stays hollow, which tells it apart
        // from the verified one.
        p.drawPath(shieldPath(box.adjusted(0.5, 0.5, -0.5, -0.5)));
        break;
    }
}

// Keeps its own copy of the icon and colour and has no setter: build replaces the whole widget
// when the badge is filled again.
class IconWidget : public QWidget {
public:
    IconWidget(AssuranceLevelBadge::Icon icon, QColor colour) : icon_(icon), colour_(std::move(colour)) {
        setFixedSize(kIconSize, kIconSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintIcon(p, icon_, colour_);
    }

private:
    AssuranceLevelBadge::Icon icon_;
    QColor colour_;
};

} // namespace

AssuranceLevelBadge::AssuranceLevelBadge(AssuranceDisplay display, QWidget* parent)
    : QFrame(parent), display_(std::move(display)) {
    setObjectName(QStringLiteral("assuranceLevelBadge"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout_->setSpacing(8);
    // layout_ must exist before this call, since build starts by emptying it.
    build();
    // Passing this as the context ends the connection with the badge, so the lambda cannot run on
    // a destroyed one.
    connect(&Translator::instance(), &Translator::languageChanged, this, [this] { build(); });
}

bool AssuranceLevelBadge::highlighted() const {
    // A missing level compares unequal to both values, so a badge without a level takes the
    // neutral colours.
    return display_.level == AssuranceLevel::n2 || display_.level == AssuranceLevel::n3;
}

QColor AssuranceLevelBadge::accent() const { return QColor::fromRgba(highlighted() ? kGold : kGrey); }
QColor AssuranceLevelBadge::background() const {
    return QColor::fromRgba(highlighted() ? kWarmBackground : kNeutralBackground);
}

AssuranceLevelBadge::Icon AssuranceLevelBadge::icon() const {
    // Tested first because highlighted is also false without a level; the plain shield would
    // otherwise be shown for it.
    if (!display_.level) return Icon::hourglass;
    return highlighted() ? Icon::verifiedShield : Icon::shield;
}

QString AssuranceLevelBadge::_shortHash(const QString& text) {
    // 25 is the length of a shortened text: 16 characters, the ellipsis and 8 more. A SHA-256
    // digest of 64 hexadecimal characters comes out at 25.
    if (text.size() < 25) return text;
    return text.left(16) + QChar(0x2026) + text.right(8);
}

// Builds one line with the label on the left and the value on the right. A monospace value keeps
// the ink colour and ignores valueColor. The row has no parent until the caller adds it to a
// layout.
QWidget* AssuranceLevelBadge::_row(const QString& label, const QString& value, bool monospace,
                                   std::optional<QColor> valueColor) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* labelWidget = textLabel(label, -1.5, QColor::fromRgba(kGrey));
    labelWidget->setObjectName(QStringLiteral("label"));
    // The label stays on one line and the value takes the remaining width, so a long value wraps
    // instead.
    labelWidget->setWordWrap(false);
    auto* valueWidget =
        textLabel(value, -0.5, monospace ? QColor::fromRgba(kInk) : valueColor.value_or(QColor::fromRgba(kInk)));
    valueWidget->setObjectName(QStringLiteral("value"));
    valueWidget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (monospace) {
        QFont mono = valueWidget->font();
        // Families are tried in this order; the style hint guides the choice of a substitute when
        // none is installed.
        mono.setFamilies({QStringLiteral("Fira Code"), QStringLiteral("DejaVu Sans Mono"),
                          QStringLiteral("Noto Sans Mono"), QStringLiteral("monospace")});
        mono.setStyleHint(QFont::Monospace);
        mono.setFixedPitch(true);
        valueWidget->setFont(mono);
        valueWidget->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    layout->addWidget(labelWidget, 0, Qt::AlignTop);
    layout->addWidget(valueWidget, 1);
    return row;
}

// Runs at construction and again at each language change, so it must leave nothing of the previous
// content behind.
void AssuranceLevelBadge::build() {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        // takeAt hands the item over to the caller, and deleting a layout item does not delete its
        // widget, so both are freed here. The widget goes first because it is reached through the
        // item.
        delete item->widget();
        delete item;
    }

    auto* heading = textLabel(textOf("assurance.title"), -1.5, QColor::fromRgba(kGrey));
    heading->setObjectName(QStringLiteral("heading"));
    layout_->addWidget(heading);

    auto* titleRow = new QWidget;
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    auto* iconLabel = new IconWidget(icon(), accent());
    iconLabel->setObjectName(QStringLiteral("icon"));
    // Indexed by the numeric value of Icon, so the names must stay in the order of the enum.
    // Adding an icon calls for a name here too.
    static const char* const kIconNames[] = {"hourglass", "verifiedShield", "shield"};
    iconLabel->setProperty("iconKind", QString::fromLatin1(kIconNames[static_cast<int>(icon())]));
    auto* title = textLabel(textOf(display_.titleKey()), 2, QColor::fromRgba(kInk), true);
    title->setObjectName(QStringLiteral("title"));
    titleLayout->addWidget(iconLabel, 0, Qt::AlignVCenter);
    titleLayout->addWidget(title, 1);
    layout_->addWidget(titleRow);

    auto* description = textLabel(textOf(display_.descriptionKey()), -0.5, QColor(0x44, 0x44, 0x44));
    description->setObjectName(QStringLiteral("description"));
    layout_->addWidget(description);

    // Security and platform rows belong to the highlighted levels; a platform present at another
    // level is not shown.
    if (highlighted()) {
        QWidget* security = _row(textOf("assurance.security_label"), textOf(display_.securityKey()));
        security->setObjectName(QStringLiteral("securityRow"));
        layout_->addWidget(security);
        if (display_.platform) {
            QWidget* platform = _row(textOf("assurance.platform_label"), textOf(display_.platformKey()));
            platform->setObjectName(QStringLiteral("platformRow"));
            layout_->addWidget(platform);
        }
    }
    // Stands outside the test above, so a reason is shown whatever the level.
    if (const auto degraded = display_.degradedKey()) {
        QWidget* reason = _row(textOf("assurance.reason_label"), textOf(*degraded), false, QColor::fromRgba(kAmber));
        reason->setObjectName(QStringLiteral("reasonRow"));
        layout_->addWidget(reason);
    }
    // A digest without a level gets no row.
    if (display_.envelopeSha256 && display_.level) {
        QWidget* envelope = _row(textOf("assurance.envelope_label"),
                                 _shortHash(QString::fromStdString(*display_.envelopeSha256)), true);
        envelope->setObjectName(QStringLiteral("envelopeRow"));
        // The row shows a shortened digest, so the tooltip carries the full one.
        envelope->setToolTip(QString::fromStdString(*display_.envelopeSha256));
        layout_->addWidget(envelope);
    }
}

void AssuranceLevelBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = accent();
    // border is a copy, so the icon keeps the full accent while the outline is drawn at 70%
    // opacity.
    border.setAlphaF(0.7);
    p.setPen(QPen(border, 1));
    p.setBrush(background());
    // The half-pixel inset centres the 1-wide pen on whole pixels, which keeps the straight edges
    // crisp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

} // namespace tw
