/*
 * Holds the building blocks of the hub's narrow and wide layouts: icons, panels, the statistics
 * card, filter chips and the list of record tiles. The list owns a delegate that paints each tile
 * from model roles, laying it out left to right and mirroring the boxes for right-to-left
 * languages. In the mobile style an endless animation hands a brightness to the delegate and asks
 * for a repaint of just the draft dots in view. This relies on the delegate's dot rectangle,
 * painting and row height using the same offsets and texts.
 */
#include "features/security/presentation/hub/screens/HubWidgets.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "features/security/presentation/hub/HubRecordListModel.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tw {

// Draws every icon in unit coordinates from 0 to 1, which at() scales to the largest square
// centred in the box. The painter's state is saved and restored, so callers keep their own pen,
// brush and transform.
void paintHubIcon(QPainter& p, HubIcon icon, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF o = box.center() - QPointF(s / 2, s / 2);
    auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };
    // The stroke grows with the icon but never gets thinner than 1.4: size 20 gives 1.7, while
    // size 16 would give 1.36 and is raised to 1.4.
    QPen pen(colour, std::max(1.4, s * 0.085), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto folderPath = [&] {
        QPainterPath path;
        path.moveTo(at(0.1, 0.26));
        path.lineTo(at(0.38, 0.26));
        path.lineTo(at(0.46, 0.35));
        path.lineTo(at(0.9, 0.35));
        path.lineTo(at(0.9, 0.8));
        path.lineTo(at(0.1, 0.8));
        path.closeSubpath();
        return path;
    };
    switch (icon) {
    case HubIcon::Search:
        p.drawEllipse(QRectF(at(0.14, 0.14), at(0.64, 0.64)));
        p.drawLine(at(0.58, 0.58), at(0.86, 0.86));
        break;
    case HubIcon::Clear:
        p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        p.drawLine(at(0.75, 0.25), at(0.25, 0.75));
        break;
    case HubIcon::Folder:
        // The plain folder is filled; the other icons that use this path keep the empty brush, so
        // the sign drawn inside them stays visible.
        p.setBrush(colour);
        p.drawPath(folderPath());
        break;
    case HubIcon::FolderPlus:
        p.drawPath(folderPath());
        p.drawLine(at(0.5, 0.46), at(0.5, 0.7));
        p.drawLine(at(0.38, 0.58), at(0.62, 0.58));
        break;
    case HubIcon::Plus:
        p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
        p.drawLine(at(0.2, 0.5), at(0.8, 0.5));
        break;
    case HubIcon::Fingerprint:
        for (int i = 0; i < 4; ++i) {
            const double r = 0.12 + i * 0.1;
            // QPainter counts angles in sixteenths of a degree. The four arcs have radii 0.12,
            // 0.22, 0.32 and 0.42; the start moves from 20 to 44 degrees while the span shrinks
            // from 200 to 170.
            p.drawArc(QRectF(at(0.5 - r, 0.52 - r), at(0.5 + r, 0.52 + r)), (20 + i * 8) * 16, (200 - i * 10) * 16);
        }
        p.drawLine(at(0.5, 0.52), at(0.5, 0.78));
        break;
    case HubIcon::Archive:
        p.drawRect(QRectF(at(0.14, 0.2), at(0.86, 0.36)));
        p.drawRect(QRectF(at(0.2, 0.36), at(0.8, 0.82)));
        p.drawLine(at(0.4, 0.5), at(0.6, 0.5));
        break;
    case HubIcon::Shield:
    case HubIcon::ShieldOutline: {
        QPainterPath shield;
        shield.moveTo(at(0.5, 0.1));
        shield.lineTo(at(0.84, 0.24));
        shield.cubicTo(at(0.84, 0.56), at(0.7, 0.78), at(0.5, 0.9));
        shield.cubicTo(at(0.3, 0.78), at(0.16, 0.56), at(0.16, 0.24));
        shield.closeSubpath();
        if (icon == HubIcon::Shield) p.setBrush(colour);
        p.drawPath(shield);
        // The tick is drawn after the filled shield and in white, since the icon's own colour
        // would vanish on the fill.
        if (icon == HubIcon::Shield) {
            p.setPen(QPen(Qt::white, std::max(1.4, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({at(0.36, 0.5), at(0.46, 0.6), at(0.64, 0.4)}));
        }
        break;
    }
    case HubIcon::Gavel:
        // The head and handle are drawn in a rotated system around the head's centre. The inner
        // restore ends the rotation, so the base line below stays level.
        p.save();
        p.translate(at(0.42, 0.4));
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-0.22 * s, -0.1 * s, 0.44 * s, 0.2 * s), s * 0.04, s * 0.04);
        p.drawLine(QPointF(0, 0.1 * s), QPointF(0, 0.55 * s));
        p.restore();
        p.drawLine(at(0.5, 0.88), at(0.9, 0.88));
        break;
    case HubIcon::MoreVertical:
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        for (const double y : {0.24, 0.5, 0.76}) p.drawEllipse(at(0.5, y), s * 0.07, s * 0.07);
        break;
    case HubIcon::ArrowUp:
        p.drawLine(at(0.5, 0.82), at(0.5, 0.2));
        p.drawPolyline(QPolygonF({at(0.26, 0.44), at(0.5, 0.2), at(0.74, 0.44)}));
        break;
    case HubIcon::Chevron:
        p.drawPolyline(QPolygonF({at(0.38, 0.24), at(0.64, 0.5), at(0.38, 0.76)}));
        break;
    case HubIcon::Pencil:
        p.drawPolygon(QPolygonF({at(0.2, 0.8), at(0.24, 0.62), at(0.66, 0.2), at(0.8, 0.34), at(0.38, 0.76)}));
        break;
    case HubIcon::Bin:
        p.drawLine(at(0.18, 0.26), at(0.82, 0.26));
        p.drawPolyline(QPolygonF({at(0.4, 0.26), at(0.4, 0.16), at(0.6, 0.16), at(0.6, 0.26)}));
        p.drawPolygon(QPolygonF({at(0.26, 0.26), at(0.32, 0.86), at(0.68, 0.86), at(0.74, 0.26)}));
        break;
    case HubIcon::Move:
        p.drawPath(folderPath());
        p.drawLine(at(0.34, 0.58), at(0.66, 0.58));
        p.drawPolyline(QPolygonF({at(0.56, 0.48), at(0.66, 0.58), at(0.56, 0.68)}));
        break;
    }
    p.restore();
}

QIcon hubIcon(HubIcon icon, int size, const QColor& colour) {
    // The pixmap has twice the pixels but a device pixel ratio of 2, so the drawing below still
    // uses logical units: size 20 gives 40 by 40 pixels, painted as 20 by 20.
    QPixmap pm(QSize(size, size) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintHubIcon(p, icon, QRectF(0, 0, size, size), colour);
    return QIcon(pm);
}

HubIconWidget::HubIconWidget(HubIcon icon, int size, QColor colour, QWidget* parent)
    : QWidget(parent), icon_(icon), colour_(std::move(colour)) {
    setFixedSize(size, size);
    // Mouse events pass through to the widget underneath, so an icon placed on a clickable parent
    // does not swallow its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HubIconWidget::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void HubIconWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintHubIcon(p, icon_, QRectF(rect()), colour_);
}

// ---------------------------------------------------------------------------

ModalCard* openHubPanel(QWidget* context, HubPanelPlacement placement, int maxPanelWidth, const char* objectName) {
    // Both placements share one look, so radius, padding and scrim stay the same whether the panel
    // opens as a sheet or as a card.
    const AppTheme& theme = currentTheme();
    ModalCard::Look look;
    look.radius = theme.metrics.radius + 4;
    look.padding = QMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge);
    look.edgeMargin = theme.metrics.gap;
    look.maxWidth = maxPanelWidth;
    look.scrim = QColor(0, 0, 0, 110);
    look.takeFocus = true;
    // The sheet takes the maximum width as an argument as well as in the look; the card gets it
    // through the look alone.
    if (placement == HubPanelPlacement::BottomSheet) return ModalCard::openSheet(context, 0.9, maxPanelWidth, objectName, look);
    return ModalCard::open(context, true, objectName, look);
}

// ---------------------------------------------------------------------------

HubStatisticsCard::HubStatisticsCard(const QString& keyPrefix, QWidget* parent) : QFrame(parent) {
    const AppTheme& theme = currentTheme();
    setObjectName(QStringLiteral("statisticsCard"));
    setRole(this, "panel");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme.metrics.gap, theme.metrics.gap - 4, theme.metrics.gap, theme.metrics.gap - 4);
    // Adds one figure with its caption to the row and returns the value label, which is kept for
    // later updates. The order of the calls below is the order on the card.
    const auto column = [&](const char* key, const char* name, bool gold) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        auto* value = new QLabel(QStringLiteral("0"), this);
        value->setObjectName(QString::fromLatin1(name));
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700; color: %1;")
                                 .arg((gold ? theme.seed : theme.onSurface).name()));
        auto* caption = new QLabel(translate(keyPrefix + QString::fromLatin1(key)), this);
        caption->setAlignment(Qt::AlignCenter);
        caption->setWordWrap(true);
        setRole(caption, "caption");
        box->addWidget(value);
        box->addWidget(caption);
        // Equal stretch gives the three columns the same share of the width, however long a
        // translated caption is; the captions wrap.
        row->addLayout(box, 1);
        return value;
    };
    const auto rule = [&] {
        auto* line = new QFrame(this);
        line->setFixedWidth(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(theme.outline.name()));
        // No stretch factor is given, so the rule stays one pixel wide and the columns share the
        // rest.
        row->addWidget(line);
    };
    total_ = column("total_preuves", "statTotal", true);
    rule();
    onChain_ = column("sur_blockchain", "statOnChain", false);
    rule();
    drafts_ = column("brouillons", "statDrafts", false);
}

// Only the numbers change here. The captions are translated once, in the constructor.
void HubStatisticsCard::setStatistics(const HubStatistics& s) {
    total_->setText(QString::number(s.total));
    onChain_->setText(QString::number(s.onChain));
    drafts_->setText(QString::number(s.drafts));
}

// The handle colour is read from the theme when the string is made, so a sheet built from it keeps
// that colour until it is set again.
QString hubScrollBarStyle() {
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                          " QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
                          " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
        .arg(currentTheme().outline.name());
}

// Sets up behaviour only; height and colours come from styleHubChip(), which has to be called for
// each new chip and again whenever its selection changes.
QPushButton* makeHubChip(const QString& text, const char* objectName, QWidget* parent) {
    auto* chip = new QPushButton(text, parent);
    chip->setObjectName(QString::fromLatin1(objectName));
    chip->setCursor(Qt::PointingHandCursor);
    // The chip can be reached with the Tab key, but a click does not move the keyboard focus to
    // it.
    chip->setFocusPolicy(Qt::TabFocus);
    return chip;
}

void styleHubChip(QPushButton* chip, bool selected, bool desktop) {
    const AppTheme& theme = currentTheme();
    QString background;
    QString foreground;
    QString border;
    if (desktop) {
        background = selected ? theme.seed.name() : QStringLiteral("#FFFFFF");
        foreground = selected ? QStringLiteral("#FFFFFF") : theme.onSurfaceVariant.name();
        border = selected ? theme.seed.name() : theme.outline.name();
    } else {
        background = selected ? QColor(hub_colours::kDarkChip).name() : theme.surface.name();
        foreground = selected ? QStringLiteral("#FFFFFF") : theme.onSurface.name();
        border = selected ? QColor(hub_colours::kDarkChip).name() : theme.outline.name();
    }
    // Records the state for code that reads the property. The sheet below does not select on it,
    // so setting the property alone would not change the look.
    chip->setProperty("selected", selected);
    // The fixed height goes with the 15 pixel corner radius, just under half of 32, which gives
    // the chip its rounded ends.
    chip->setFixedHeight(32);
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 15px;"
                                       " padding: 0 14px; font-size: 13px; font-weight: %4; }")
                            .arg(background, foreground, border, selected ? QStringLiteral("700") : QStringLiteral("500")));
}

// ---------------------------------------------------------------------------

HubRecordDelegate::HubRecordDelegate(Style style, std::function<std::int64_t()> nowMs, QObject* parent)
    : QStyledItemDelegate(parent), style_(style), nowMs_(std::move(nowMs)) {}

// The height depends on the style alone and never on the row, which the list's uniform item sizes
// require. The list's height calculation uses the same mobile constant.
QSize HubRecordDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, style_ == Style::Mobile ? kMobileRowHeight : kDesktopRowHeight};
}

QString HubRecordDelegate::sizeText(std::int64_t bytes) {
    static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(std::max<std::int64_t>(0, bytes));
    int unit = 0;
    // Divides by 1024 until the value fits its unit, and stops at TB so the index stays inside the
    // table. 1536 becomes 1.5 KB, and 1023 stays 1023 B.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    // Plain bytes are shown as a whole number; larger units get one decimal.
    return unit == 0 ? QStringLiteral("%1 B").arg(bytes)
                     : QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString HubRecordDelegate::countdownText(std::int64_t timestamp, std::int64_t nowMs) {
    // draftCountdown() takes a whole record, so a default one is filled with just the timestamp.
    NotarisationModel probe;
    probe.timestamp = timestamp;
    const DraftCountdown c = draftCountdown(probe, nowMs);
    if (c.expired) return translate("ui.notarisation_hub_screen.expire");
    return translate("ui.notarisation_hub_screen.expire_dans_h_m",
                     {{QStringLiteral("hours"), QString::number(c.hours)}, {QStringLiteral("minutes"), QString::number(c.minutes)}});
}

QString HubRecordDelegate::dateText(std::int64_t timestamp) {
    // The timestamp counts milliseconds since the epoch and is shown in the machine's time zone.
    // The pattern is the same for every interface language.
    return QDateTime::fromMSecsSinceEpoch(timestamp).toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

namespace {

// Left-to-right mark: the run that follows keeps its order in a right-to-left line.
constexpr QChar kLeftToRight(0x200E);

QFont statusFont(const QFont& base) {
    QFont font = base;
    // A pixel size replaces whatever size the base font had, so the text keeps fitting the 20
    // pixel high badge.
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

// The status badge grows with its text (long words in some languages), up to
// a third of the tile; beyond that the text is elided.
int statusBadgeWidth(const QString& status, const QFont& font, bool withDot, int cardWidth) {
    // 16 pixels are padding around the text, and 14 more make room for the dot.
    const int needed = QFontMetrics(font).horizontalAdvance(status) + 16 + (withDot ? 14 : 0);
    // The inner max keeps the upper limit from falling below 92, which std::clamp does not allow.
    // A card 360 wide has a limit of 120, so a need of 140 gives 120; a card 240 wide would allow
    // 80 and gets 92.
    return std::clamp(needed, 92, std::max(92, cardWidth / 3));
}

} // namespace

QRect HubRecordDelegate::dotRect(const QRect& tile) const {
    // Matches the badge drawn by paint() for a draft: the dot sits at the
    // badge's start, mirrored for right-to-left languages.
    const QRect card = tile.adjusted(0, 4, 0, -4);
    // Uses the mobile key and asks for dot space, because only the mobile style draws a dot.
    // Another text here would give another badge width and move the repainted area off the dot.
    const QString status = translate("ui.notarisation_hub_screen.brouillon");
    const int badgeWidth = statusBadgeWidth(status, statusFont(QApplication::font()), true, card.width());
    const int right = card.right() - 14;
    // These offsets repeat those in paint(): 14 from the card's right edge, then the badge width
    // back, then 6 in. A change there must be made here too.
    const QRect dot(right - badgeWidth + 6, card.top() + 14, 12, 12);
    // Mirrors the dot within the card first, then grows it by 2 on each side, so a 16 by 16 area
    // covers the glow and its soft edges.
    return QStyle::visualRect(QGuiApplication::layoutDirection(), card, dot).adjusted(-2, -2, 2, 2);
}

void HubRecordDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const AppTheme& theme = currentTheme();
    const bool mobile = style_ == Style::Mobile;
    // Everything shown is read through model roles, so the delegate needs no access to the record
    // itself.
    const bool draft = index.data(HubRecordListModel::IsDraftRole).toBool();
    const bool full = index.data(HubRecordListModel::FullArchiveRole).toBool();
    const QString title = index.data(HubRecordListModel::TitleRole).toString();
    const qint64 timestamp = index.data(HubRecordListModel::TimestampRole).toLongLong();

    // The view uses the same painter for the next rows, so every change made here is undone by the
    // restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Taking 4 pixels off the top and bottom leaves a gap of 8 between neighbouring cards.
    const QRect card = option.rect.adjusted(0, 4, 0, -4);
    // Laid out left to right, then mirrored for right-to-left languages; the
    // painter's own direction already aligns the texts.
    const auto vis = [&](const QRect& r) { return QStyle::visualRect(option.direction, card, r); };
    const bool hovered = option.state & QStyle::State_MouseOver;
    p->setPen(QPen(hovered ? theme.seed : theme.outline, 1));
    p->setBrush(QColor(0xFF, 0xFF, 0xFF));
    // The half pixel inset centres the one pixel border on whole pixels, which keeps its straight
    // edges sharp.
    p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    // Leading badge by anchoring type.
    const int disc = 40;
    // All boxes are computed unmirrored and go through vis() only when drawn. Deriving one box
    // from an already mirrored one would break the layout in right-to-left languages.
    const QRect badge(card.left() + 14, card.center().y() - disc / 2, disc, disc);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(full ? hub_colours::kArchiveGround : hub_colours::kProofGround));
    p->drawEllipse(vis(badge));
    paintHubIcon(*p, full ? HubIcon::Archive : HubIcon::Fingerprint, QRectF(vis(badge)).adjusted(10, 10, -10, -10),
                 full ? QColor(hub_colours::kArchiveGreen) : theme.seed);

    // Right side: status badge and, on mobile, the detail line.
    const QString status = draft ? translate(mobile ? "ui.notarisation_hub_screen.brouillon"
                                                    : "ui.notarisation_hub_desktop_layout.brouillon")
                                 : translate(mobile ? "ui.notarisation_hub_screen.ancree"
                                                    : "ui.notarisation_hub_desktop_layout.blockchain");
    const QFont badgeFont = statusFont(option.font);
    const QFontMetrics badgeMetrics(badgeFont);
    // The width is settled before anything on the right side is placed, because the title's limit
    // below is taken from the badge's left edge.
    const int badgeWidth = statusBadgeWidth(status, badgeFont, mobile && draft, card.width());
    const int right = card.right() - 14;
    const QRect statusBox(right - badgeWidth, card.top() + 10, badgeWidth, 20);
    const QColor ink(draft ? hub_colours::kDraftRed : (mobile ? hub_colours::kAnchoredMobile : hub_colours::kAnchoredDesktop));
    p->setBrush(QColor(draft ? hub_colours::kDraftGround : hub_colours::kAnchoredGround));
    p->drawRoundedRect(vis(statusBox), 10, 10);
    int textLeft = statusBox.left() + 8;
    int detailWidth = 0;
    if (mobile) {
        // The desktop style has no dot, and its text starts 8 pixels into the badge.
        const QRect dot(statusBox.left() + 6, card.top() + 14, 12, 12);
        QColor fill = ink;
        if (draft) {
            QColor glow = ink;
            // The pulse value drives both layers. At its low of 0.3 the glow has an alpha of 0.12
            // and the core 0.3; at 1.0 they have 0.4 and 1.0.
            glow.setAlphaF(0.4 * pulse_);
            p->setBrush(glow);
            p->drawEllipse(QRectF(vis(dot)).adjusted(1, 1, -1, -1));
            fill.setAlphaF(pulse_);
        }
        p->setBrush(fill);
        // The core is 6 pixels wide inside the 10 pixel glow. For an anchored record it is drawn
        // alone and at full strength.
        p->drawEllipse(QRectF(vis(dot)).adjusted(3, 3, -3, -3));
        textLeft = dot.right() + 3;
    }
    p->setFont(badgeFont);
    p->setPen(ink);
    p->drawText(vis(QRect(textLeft, statusBox.top(), statusBox.right() - textLeft - 4, statusBox.height())),
                Qt::AlignVCenter | Qt::AlignLeft, badgeMetrics.elidedText(status, Qt::ElideRight, statusBox.right() - textLeft - 4));
    if (mobile) {
        QFont small = option.font;
        small.setPixelSize(11);
        small.setBold(draft);
        p->setFont(small);
        QString detail;
        if (draft) {
            p->setPen(QColor(hub_colours::kDraftRed));
            // The clock passed to the constructor is used when there is one, otherwise the system
            // time. The remaining time is worked out during painting, so it moves on only when
            // this text is painted again.
            detail = countdownText(timestamp, nowMs_ ? nowMs_() : QDateTime::currentMSecsSinceEpoch());
        } else {
            p->setPen(theme.onSurfaceVariant);
            // The mark keeps the number in front of its unit in a right-to-left line.
            detail = kLeftToRight + QStringLiteral("%1 TWK").arg(index.data(HubRecordListModel::CreditCostLabelRole).toInt());
        }
        // The width is capped at 150, with 2 spare pixels so that rounding does not elide a text
        // that fits. The subtitle's room below is reduced by this value.
        detailWidth = std::min(150, QFontMetrics(small).horizontalAdvance(detail) + 2);
        const QRect detailBox(right - detailWidth, statusBox.bottom() + 6, detailWidth, 18);
        p->drawText(vis(detailBox), Qt::AlignRight | Qt::AlignVCenter, QFontMetrics(small).elidedText(detail, Qt::ElideRight, detailWidth));
    }

    // Title and subtitle between the badge and the right side.
    const int left = badge.right() + 12;
    // The title shares its height with the status badge, so it ends 10 pixels before it and is
    // elided there.
    const int textRight = statusBox.left() - 10;
    QFont titleFont = option.font;
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    p->setFont(titleFont);
    p->setPen(theme.onSurface);
    const QRect titleBox(left, card.top() + 12, textRight - left, 20);
    p->drawText(vis(titleBox), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleBox.width()));

    QFont subFont = option.font;
    subFont.setPixelSize(12);
    p->setFont(subFont);
    p->setPen(theme.onSurfaceVariant);
    QString subtitle;
    if (mobile) {
        subtitle = sizeText(index.data(HubRecordListModel::FileSizeRole).toLongLong()) + QStringLiteral(" • ") + dateText(timestamp);
    } else {
        subtitle = index.data(HubRecordListModel::FileNameRole).toString() + QStringLiteral(" • ") + dateText(timestamp);
    }
    // Sizes, names and dates read left to right in every language: without
    // the mark, a right-to-left line would move the leading number to its end.
    subtitle.prepend(kLeftToRight);
    const QFontMetrics subMetrics(subFont);
    // On mobile the subtitle stops 10 pixels before the detail text on the same level. On desktop
    // nothing else is drawn at that level, so it may run below the badge up to the right margin.
    const int subWidth = (mobile ? right - detailWidth - 10 : right) - left;
    if (mobile) {
        // The fixed "AES-256" badge follows the line.
        const QString aes = QStringLiteral("AES-256");
        QFont aesFont = subFont;
        aesFont.setPixelSize(9);
        aesFont.setBold(true);
        const int aesWidth = QFontMetrics(aesFont).horizontalAdvance(aes) + 10;
        // The small badge and its gap of 6 are taken off before eliding, so a long line is
        // shortened instead of pushing the badge into the detail text. With 220 pixels and a badge
        // of 50, the text gets 164.
        const QString elided = subMetrics.elidedText(subtitle, Qt::ElideRight, subWidth - aesWidth - 6);
        const int used = subMetrics.horizontalAdvance(elided);
        const QRect subBox(left, titleBox.bottom() + 6, used, 18);
        p->drawText(vis(subBox), Qt::AlignLeft | Qt::AlignVCenter, elided);
        // Placed after the width really used, so the badge follows a short line directly: 130
        // pixels of text put it 136 from the left.
        const QRect aesBox(left + used + 6, subBox.top() + 2, aesWidth, 14);
        p->setPen(Qt::NoPen);
        p->setBrush(theme.surfaceContainer);
        p->drawRoundedRect(vis(aesBox), 4, 4);
        p->setFont(aesFont);
        p->setPen(theme.onSurfaceVariant);
        p->drawText(vis(aesBox), Qt::AlignCenter, aes);
    } else {
        p->drawText(vis(QRect(left, titleBox.bottom() + 6, subWidth, 18)), Qt::AlignLeft | Qt::AlignVCenter,
                    subMetrics.elidedText(subtitle, Qt::ElideRight, subWidth));
    }
    p->restore();
}

// ---------------------------------------------------------------------------

HubRecordList::HubRecordList(HubRecordDelegate::Style style, std::function<std::int64_t()> nowMs, QWidget* parent)
    : QListView(parent), delegate_(new HubRecordDelegate(style, std::move(nowMs), this)),
      pulse_(new QVariantAnimation(this)) {
    setItemDelegate(delegate_);
    // Lets the view measure one row and reuse the result, which is correct because all rows of one
    // style have the same height.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    // Tiles are not highlighted as selected; the one state the delegate draws is the hover border.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, moves with no button pressed would not reach the view, and the hover
    // border would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursor(Qt::PointingHandCursor);
    // Together with the transparent sheet below, this lets the page behind show through the gaps
    // between the cards.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }") + hubScrollBarStyle());
    // The desktop style leaves the animation idle, so it causes no timed repaints there.
    if (style == HubRecordDelegate::Style::Mobile) {
        // The drafts' dot pulses from dim to bright and back, 2 s a cycle.
        pulse_->setStartValue(0.3);
        pulse_->setKeyValueAt(0.5, 1.0);
        // The end equals the start, so the endless loop has no jump.
        pulse_->setEndValue(0.3);
        // The curve shapes the whole cycle, not each half: after 500 ms its progress is 0.125, a
        // quarter of the way to the peak, which gives 0.475. The peak of 1.0 comes at 1000 ms.
        pulse_->setEasingCurve(QEasingCurve::InOutQuad);
        pulse_->setDuration(2000);
        pulse_->setLoopCount(-1);
        connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { pulse(v.toDouble()); });
        pulse_->start();
    }
}

void HubRecordList::rowsChanged() {
    // Applies just to a list that is set to fit its rows; without a model there is nothing to
    // measure.
    if (!fitHeight_ || !model()) return;
    const int rows = model()->rowCount();
    // Fixes the height to hold all rows, so the list itself has nothing to scroll. The result is
    // right only for the mobile row height, and no rows give just the frame, which is 0 here.
    setFixedHeight(rows * HubRecordDelegate::kMobileRowHeight + 2 * frameWidth());
}

void HubRecordList::pulse(double value) {
    // Stored even while the list is hidden, so the next paint starts from the current brightness.
    delegate_->setPulse(value);
    // The animation starts in the constructor, before a model can be set, so the first values have
    // to stop here.
    if (!model() || !isVisible()) return;
    // Only the dots of the drafts on screen are painted again.
    const QRect shown = viewport()->visibleRegion().boundingRect();
    // A visible list can still be scrolled out of view inside its page; the visible region is then
    // empty and no row is looked at.
    if (shown.isEmpty()) return;
    QModelIndex index = indexAt(shown.topLeft());
    // Falls back to the first row when no tile lies at that corner. In an empty model this index
    // is invalid too, its row is -1, and the loop ends before it starts.
    if (!index.isValid()) index = model()->index(0, 0);
    for (int row = index.row(); row >= 0 && row < model()->rowCount(); ++row) {
        const QModelIndex i = model()->index(row, 0);
        const QRect tile = visualRect(i);
        // Rows follow each other downwards, so the first tile below the visible part ends the
        // search. The cost depends on the rows in view, not on the length of the list.
        if (tile.top() > shown.bottom()) break;
        // update() only schedules the area, so the dots of one step can be painted together, with
        // the brightness stored above.
        if (i.data(HubRecordListModel::IsDraftRole).toBool()) viewport()->update(delegate_->dotRect(tile));
    }
}

} // namespace tw
