/*
 * Builds the dark navigation column of the desktop screens and turns a click on an entry into a
 * route change. The constructor lays out header, entries and footer once, fixes the selection, and
 * gives each SidebarItem a callback into navigate, openReferral or openHelp. Those three find the
 * Navigator above the column and take the screen's factory from sidebarDestinationsProvider at the
 * moment of the click. SidebarItem paints itself from its selected flag and an animated hover
 * level, and runs its callback when the left button is released over it.
 */
#include "features/shell/DesktopSidebar.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/shell/SidebarDestinations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tw {
namespace {

// The sidebar's own colours: a dark column whatever the screen's theme.
constexpr QRgb kBackground = 0xFF14141F;
constexpr QRgb kMuted = 0xFF9A9AA6;
// The alpha byte comes first: 0x1F is 31 of 255, about 12 % white over the dark column. It needs
// QColor::fromRgba, since fromRgb would ignore the alpha.
constexpr QRgb kDivider = 0x1FFFFFFF;
constexpr int kAnimationMs = 150;
constexpr int kIconSize = 20;
constexpr int kItemHeight = 44;

using Shape = VectorIcon::Shape;

struct EntrySpec {
    const char* labelKey;
    Shape icon;
};
// Rows follow the order of DesktopSidebar::Entry, because the constructor indexes this table with
// the number it also hands to navigate: row 6 is Vault, row 7 Administration. Moving a row means
// changing the enum in step.
constexpr EntrySpec kEntries[8] = {
    {"ui.desktop_sidebar.cockpit", Shape::Grid},
    {"ui.desktop_sidebar.explorateur_zk", Shape::Gavel},
    {"ui.desktop_sidebar.espaces_collaboratifs", Shape::People},
    {"ui.desktop_sidebar.verifier_blockchain", Shape::ShieldCheck},
    {"ui.desktop_sidebar.verificateur_de_hash", Shape::Verified},
    {"ui.desktop_sidebar.abonnement", Shape::CreditCard},
    {"ui.desktop_sidebar.coffre_fort_local", Shape::Padlock},
    {"ui.desktop_sidebar.zk_admin_dashboard", Shape::AdminPanel},
};

// The seed is read at each call, so a painted entry takes up a new theme at its next repaint,
// while the style sheets built in the constructor keep their first colour. `alpha` runs from 0
// (clear) to 1 (opaque).
QColor gold(double alpha = 1.0) {
    QColor c = currentTheme().seed;
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace

QString DesktopSidebar::avatarLetter(const QString& email) {
    return email.isEmpty() ? QStringLiteral("U") : email.left(1).toUpper();
}

// `container` is kept by reference and must outlive the column; `email` only feeds the footer and
// is not kept. A `selectedIndex` that matches no entry leaves them all unhighlighted.
DesktopSidebar::DesktopSidebar(ProviderContainer& container, int selectedIndex, QString email, bool isAdministrator,
                               QWidget* parent)
    : QWidget(parent), container_(container), selected_(selectedIndex), isAdministrator_(isAdministrator) {
    setObjectName(QStringLiteral("DesktopSidebar"));
    setFixedWidth(kWidth);
    fillBackground(this, QColor::fromRgba(kBackground));
    const AppTheme& theme = currentTheme();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme.metrics.gap, theme.metrics.gapLarge, theme.metrics.gap, theme.metrics.gap);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(theme.metrics.gap - 4);
    auto* badge = new QLabel(this);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(VectorIcon::pixmap(Shape::Shield, 22, gold(), devicePixelRatioF()));
    // HexArgb keeps the 15 % alpha in the colour's text; a plain name() would drop it and give a
    // solid gold square.
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(gold(0.15).name(QColor::HexArgb)));
    header->addWidget(badge);
    auto* name = new QLabel(QStringLiteral("Tarnwick"), this);
    name->setObjectName(QStringLiteral("sidebarProductName"));
    name->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 700;"));
    header->addWidget(name, 1);
    layout->addLayout(header);
    layout->addSpacing(theme.metrics.gapLarge);

    // Captures the locals by reference, so it may only be called inside this constructor. The
    // `tap` outlives it in the item and must hold its index by value. Items are children of the
    // column, so the `this` in their taps lasts as long as they do.
    auto addItem = [&](Shape icon, const QString& label, bool selected, std::function<void()> tap, const QString& id) {
        auto* item = new SidebarItem(static_cast<int>(icon), label, selected, std::move(tap), this);
        item->setObjectName(id);
        layout->addWidget(item);
    };
    // Stops at Vault, 6; Administration, 7, is added further down and only with the flag.
    for (int i = 0; i <= Vault; ++i) {
        addItem(kEntries[i].icon, translate(kEntries[i].labelKey), i == selected_, [this, i] { navigate(i); },
                QStringLiteral("sidebarEntry_%1").arg(i));
    }
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(kDivider).name(QColor::HexArgb)));
    layout->addSpacing(theme.metrics.gapSmall);
    layout->addWidget(divider);
    layout->addSpacing(theme.metrics.gapSmall);
    // Referral and help have no number in Entry, so they are never shown as selected.
    addItem(Shape::Gift, translate("ui.desktop_sidebar.parrainage"), false, [this] { openReferral(); },
            QStringLiteral("sidebarReferral"));
    addItem(Shape::Help, translate("ui.desktop_sidebar.aide_et_support"), false, [this] { openHelp(); },
            QStringLiteral("sidebarHelp"));
    if (isAdministrator_) {
        layout->addSpacing(theme.metrics.gap);
        auto* section = new QLabel(translate("ui.desktop_sidebar.administrateur").toUpper(), this);
        section->setObjectName(QStringLiteral("sidebarAdminTitle"));
        section->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600; letter-spacing: 1px;"
                                              " padding-left: 12px;")
                                   .arg(QColor::fromRgba(kMuted).name()));
        layout->addWidget(section);
        addItem(kEntries[Administration].icon, translate(kEntries[Administration].labelKey),
                selected_ == Administration, [this] { navigate(Administration); },
                QStringLiteral("sidebarEntry_%1").arg(Administration));
    }
    layout->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(theme.metrics.gapSmall + 4);
    auto* avatar = new QLabel(avatarLetter(email), this);
    avatar->setObjectName(QStringLiteral("sidebarAvatar"));
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 18px; font-weight: 700;")
                              .arg(gold(0.2).name(QColor::HexArgb), gold().name()));
    footer->addWidget(avatar);
    auto* address = new QLabel(this);
    address->setObjectName(QStringLiteral("sidebarEmail"));
    address->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(QColor::fromRgba(kMuted).name()));
    address->setMinimumWidth(0);
    // Ignoring the text's own width keeps a long address from pushing against the fixed column.
    address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // What is left of the column after both margins, the 36 pixel avatar and the gap beside it.
    // With a gap of 16 and a footer spacing of 12 it would be 280 - 32 - 36 - 12 = 200.
    const int room = kWidth - 2 * theme.metrics.gap - 36 - footer->spacing();
    address->setText(address->fontMetrics().elidedText(email, Qt::ElideRight, room));
    address->setToolTip(email);
    footer->addWidget(address, 1);
    layout->addLayout(footer);
}

void DesktopSidebar::navigate(int index) {
    if (index == selected_) return;
    Navigator* navigator = Navigator::of(this);
    if (navigator == nullptr) return;
    if (index == Home) {
        navigator->popToBottom();
        return;
    }
    // Home has already returned, so only 1 to 7 pass, the range that makes the array access below
    // valid; -1 or 8 ends here.
    if (index < Hub || index > Administration) return;
    // Hiding the entry does not stop a direct call with its index, so the flag is tested again.
    if (index == Administration && !isAdministrator_) return;
    // This shared pointer keeps the table alive while `build` refers into it.
    const auto destinations = container_.read(sidebarDestinationsProvider);
    const auto& build = destinations->entries[static_cast<std::size_t>(index)];
    // An entry without a factory leaves the current page in place; calling an empty std::function
    // would throw.
    if (!build) return;
    navigator->pushReplacement(createDesktopRoute(build(container_)));
}

// Pushes on top instead of replacing as navigate does, so the current page is still there
// underneath. Without a Navigator or a factory nothing happens.
void DesktopSidebar::openReferral() {
    if (Navigator* navigator = Navigator::of(this)) {
        const auto destinations = container_.read(sidebarDestinationsProvider);
        if (destinations->referral) navigator->push(createPageRoute(destinations->referral(container_)));
    }
}

void DesktopSidebar::openHelp() {
    if (Navigator* navigator = Navigator::of(this)) {
        const auto destinations = container_.read(sidebarDestinationsProvider);
        if (destinations->help) navigator->push(createPageRoute(destinations->help(container_)));
    }
}

// `icon` is a VectorIcon::Shape passed as an int, and paintEvent casts it back; other numbers have
// no meaning here.
SidebarItem::SidebarItem(int icon, const QString& label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(label), selected_(selected), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kItemHeight);
    setAccessibleName(label);
    setAttribute(Qt::WA_Hover);
}

QSize SidebarItem::sizeHint() const { return {DesktopSidebar::kWidth, kItemHeight}; }

void SidebarItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The flag changes at once, while hoverLevel_ follows over 150 ms; isHovered therefore does
    // not wait for the fade.
    hovered_ = true;
    animateTo(1.0);
}

void SidebarItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    animateTo(0.0);
}

void SidebarItem::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the item does nothing, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
        // The action may replace the page that holds this entry.
        auto tap = onTap_;
        // Has to stay the last step: the item may be gone once it returns.
        tap();
    }
}

void SidebarItem::animateTo(double target) {
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(hoverLevel_);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverLevel_ = v.toDouble();
        update();
    });
    // The animation frees itself when it ends; as a child of the item it also goes if the item is
    // destroyed first.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SidebarItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 pixel outline on pixel centres, which keeps it sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = currentTheme().metrics.radiusSmall + 2;
    // Selection wins over hover, so the selected entry looks the same under the pointer.
    if (selected_) {
        p.setBrush(gold(0.12));
        p.setPen(QPen(gold(0.45), 1));
        p.drawRoundedRect(box, radius, radius);
    } else if (hoverLevel_ > 0) {
        p.setPen(Qt::NoPen);
        // White at up to 13 of 255, about 5 %; halfway through the fade 6.5 is cut to 6.
        p.setBrush(QColor(255, 255, 255, static_cast<int>(13 * hoverLevel_)));
        p.drawRoundedRect(box, radius, radius);
    }
    const QColor colour = selected_ ? gold() : QColor::fromRgba(kMuted);
    const double y = (height() - kIconSize) / 2.0;
    // Laid out left to right, mirrored for right-to-left languages.
    const auto vis = [this](const QRectF& r) {
        return isRightToLeft() ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
    };
    VectorIcon::paint(p, static_cast<Shape>(icon_), vis(QRectF(12, y, kIconSize, kIconSize)), colour);
    QFont font = currentTheme().font;
    font.setPixelSize(14);
    font.setBold(selected_);
    p.setFont(font);
    p.setPen(selected_ ? QColor(Qt::white) : QColor::fromRgba(kMuted));
    // The text starts at 12 + 20 + 12 = 44, after the icon and its margins, and stops 8 before the
    // far edge. Longer labels are elided to that width.
    const QRectF text(12 + kIconSize + 12, 0, width() - (12 + kIconSize + 12) - 8, height());
    p.drawText(vis(text), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(label_, Qt::ElideRight, static_cast<int>(text.width())));
}

} // namespace tw
