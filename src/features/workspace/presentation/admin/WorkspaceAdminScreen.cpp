/*
 * Builds a workspace's administration page: an invitation code, the member list with role and
 * revoke controls, the audit journal and, for the owner, dissolution. Data flows one way: the
 * notifier's state and the page's own state_ are gathered into a snapshot by shown(), render()
 * compares it with the previous one, and a difference rebuilds the whole scroll body. User actions
 * go the other way, through a notifier call whose result is handled in a continuation.
 * AdaptiveLayout supplies the surrounding frame, and that frame must exist before a body can be
 * placed in it. Code that changes state_ has to call render() afterwards, because nothing watches
 * that struct.
 */
#include "features/workspace/presentation/admin/WorkspaceAdminScreen.h"

#include "core/async/Continuation.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/log/UncaughtErrors.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/FlowLayout.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/workspace/state/WorkspaceAuditText.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/admin/WorkspaceAdminRules.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tw {

namespace {

using namespace workspace_admin;

// Colours are written as 0xAARRGGBB with a full FF alpha. hex() drops the alpha when it builds
// style sheets, so a translucent value added here would come out opaque there.
constexpr QRgb kGold = 0xFFD4AF37;
constexpr QRgb kDarkTitle = 0xFF1A1A2E;
constexpr QRgb kRed = 0xFFC93B2B;
constexpr QRgb kGrey = 0xFF757575;
constexpr QRgb kCardBorder = 0xFFE0E0E0;
constexpr QRgb kDivider = 0xFFEEEEEE;
constexpr QRgb kCodePanel = 0xFF1A1A2E;
constexpr QRgb kDisabled = 0xFFD6D6D6;
// Upper limit for the content column, in logical pixels. Below it the column follows the window,
// above it the surplus becomes side margins through centred().
constexpr int kBodyMaxWidth = 800;
constexpr int kRoleMenuMaxWidth = 160;

// Prefixes the key with this page's namespace, so adminText("moi") looks up
// ui.workspace_admin_screen.moi. The args pairs carry a placeholder name and its value, and the
// names must match those used in the translated text.
QString adminText(const char* key, const TranslationArgs& args = {}) {
    return translate(QStringLiteral("ui.workspace_admin_screen.") + QString::fromLatin1(key), args);
}

// QColor::name() gives #rrggbb without alpha: kGold, 0xFFD4AF37, becomes #d4af37.
QString hex(QRgb rgb) { return QColor::fromRgba(rgb).name(); }

// A label that shows text from other people exactly as typed, never as markup.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // Wrapping is the default here; callers that need one line, such as badges, times and the
    // code, turn it off again.
    label->setWordWrap(true);
    return label;
}

// The page's own icons, drawn from a few strokes like VectorIcon's.
enum class AdminIcon { Key, History, Refresh, PersonRemove, DropDown };

// Strokes are given on a 24 by 24 grid and scaled to the width of the box, so a 48 pixel box has s
// = 2 and the key's ring centre (7.5, 12) lands at (15, 24) from the box corner. The scale applies
// to the pen too: its width of 2 is about 1.8 pixels in a 22 pixel icon. Only the width sets the
// scale, so the box is expected to be square.
void paintAdminIcon(QPainter& p, AdminIcon icon, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = box.width() / 24.0;
    p.translate(box.topLeft());
    p.scale(s, s);
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case AdminIcon::Key:
        p.drawEllipse(QPointF(7.5, 12), 4, 4);
        p.drawLine(QPointF(11.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    case AdminIcon::History: {
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // negative span runs clockwise for 310 degrees and leaves a 50 degree gap, next to which
        // the arrow head is drawn.
        p.drawArc(QRectF(4, 3, 18, 18), 200 * 16, -310 * 16);
        p.drawLine(QPointF(13, 8), QPointF(13, 12.5));
        p.drawLine(QPointF(13, 12.5), QPointF(16, 14.5));
        QPainterPath head;
        head.moveTo(2, 10);
        head.lineTo(4.6, 14);
        head.lineTo(7.5, 10.5);
        p.drawPath(head);
        break;
    }
    case AdminIcon::Refresh: {
        // Starts at 60 degrees and runs 280 degrees anticlockwise, ending at 340; the 80 degrees
        // left open make room for the arrow head.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(15, 3);
        head.lineTo(16.5, 6.5);
        head.lineTo(13, 8);
        p.drawPath(head);
        break;
    }
    case AdminIcon::PersonRemove:
        p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        p.drawArc(QRectF(2.5, 14, 13, 10), 0, 180 * 16);
        p.drawLine(QPointF(16, 10), QPointF(22, 10));
        break;
    case AdminIcon::DropDown: {
        // The triangle is a filled shape, so the pen is switched off; the round 2 unit outline
        // would otherwise make it larger than its three points.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPainterPath tri;
        tri.moveTo(7, 10);
        tri.lineTo(17, 10);
        tri.lineTo(12, 15);
        tri.closeSubpath();
        p.drawPath(tri);
        break;
    }
    }
    // Gives the caller's painter back without the scale, pen and brush set above.
    p.restore();
}

// The backing image has twice the size in both directions and a pixel ratio of 2: size 22
// allocates 44 by 44 pixels but still occupies 22 logical ones. The painter works in logical
// units, which is why the icon box below is size and not size * 2.
QPixmap adminIconPixmap(AdminIcon icon, int size, const QColor& colour) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    // A new QPixmap holds undefined pixels, so it has to be cleared before strokes are painted on
    // it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintAdminIcon(p, icon, QRectF(0, 0, size, size), colour);
    return pm;
}

QLabel* iconLabel(const QPixmap& pixmap, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    return label;
}

// The white card of every section: a heading of the icon and the bold title,
// the content below.
QFrame* sectionCard(const QString& objectName, const QString& title, const QPixmap& icon, QRgb titleColour,
                    QWidget* content) {
    // The card is returned without a parent and is owned once the caller adds it to a layout. It
    // takes over the content widget in the same way, so one content widget cannot serve two cards.
    const AppTheme& theme = currentTheme();
    auto* card = new QFrame;
    card->setObjectName(objectName);
    // The rule is tied to the object name because QLabel is itself a QFrame: a plain QFrame
    // selector would draw the border and rounded corners around the labels inside as well. The
    // first arg() call fills %1 and %2 together, the second fills the remaining %3.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: %3px; }")
                            .arg(objectName, hex(kCardBorder))
                            .arg(theme.metrics.radius));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 18));
    card->setGraphicsEffect(shadow);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(theme.metrics.gap, theme.metrics.gap, theme.metrics.gap, theme.metrics.gap);
    v->setSpacing(theme.metrics.gap);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(theme.metrics.gapSmall + 2);
    heading->addWidget(iconLabel(icon, 22, card));
    auto* titleLabel = plainLabel(title, card);
    titleLabel->setObjectName(objectName + QStringLiteral("Title"));
    titleLabel->setStyleSheet(QStringLiteral("font-weight: 700; font-size: %1px; color: %2; border: none;")
                                  .arg(theme.type.subtitle + 1)
                                  .arg(hex(titleColour)));
    heading->addWidget(titleLabel, 1);
    v->addLayout(heading);
    content->setParent(card);
    v->addWidget(content);
    return card;
}

// The small tinted badge of a role.
QString badgeStyle(const QColor& colour) {
    // The background is the role colour at alpha 36 of 255, about 14 percent, and the text is the
    // same colour at full strength. The result is bare declarations without a selector, so it can
    // be set directly on a label or wrapped in a selector, as the role menu button does.
    QColor tint = colour;
    tint.setAlpha(36);
    return QStringLiteral("background: rgba(%1,%2,%3,%4); color: %5; border: none; border-radius: 6px; "
                          "font-weight: 700; font-size: 11px; padding: 3px 8px;")
        .arg(tint.red())
        .arg(tint.green())
        .arg(tint.blue())
        .arg(tint.alpha())
        .arg(colour.name());
}

// A member's name: as wide as its text, rounded up (an advance rounded down
// would cut the last letter), shrinking with an ellipsis when space is short.
class NameLabel : public ElidedLabel {
public:
    using ElidedLabel::ElidedLabel;
    QSize sizeHint() const override {
        // An advance of 83.2 gives ceil 84 plus 2, so 86 pixels. The font is read on each call,
        // hence a caller that changes it must also call updateGeometry() to have the layout ask
        // again.
        const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 2;
        return {width, ElidedLabel::sizeHint().height()};
    }
};

// The circular avatar of a member, tinted with the role's colour.
class MemberAvatar : public QWidget {
public:
    MemberAvatar(QString letter, QColor colour, QWidget* parent)
        : QWidget(parent), letter_(std::move(letter)), colour_(std::move(colour)) {
        // The fixed square keeps the ellipse painted into rect() a true circle.
        setFixedSize(40, 40);
        setObjectName(QStringLiteral("memberAvatar"));
    }
    QString letter() const { return letter_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = colour_;
        tint.setAlpha(45);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(rect());
        // A member without a letter still gets the tinted disc, with nothing written on it.
        if (letter_.isEmpty()) return;
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(17);
        p.setFont(f);
        p.setPen(colour_);
        p.drawText(rect(), Qt::AlignCenter, letter_);
    }

private:
    QString letter_;
    QColor colour_;
};

// The dark panel that shows the code; a tap copies it.
class CodePanel : public QFrame {
public:
    CodePanel(std::function<void()> onTap, QWidget* parent) : QFrame(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("codePanel"));
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QFrame#codePanel { background: %1; border-radius: 12px; }").arg(hex(kCodePanel)));
    }

protected:
    // Acts on release, and only if the pointer is still inside, so a press that is dragged off the
    // panel does not copy. Labels and icon within the panel let mouse events through; otherwise a
    // tap on the text itself might not arrive here.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The rule matches by object name, so the name passed in must be the one set on the button. The
// single multi-argument arg() replaces both uses of %2, the border and the text, with the same
// colour.
QString outlinedButtonStyle(const QString& objectName, QRgb colour) {
    return QStringLiteral("QPushButton#%1 { background: transparent; border: 1px solid %2; border-radius: 10px; "
                          "min-height: 44px; color: %2; font-weight: 600; }"
                          "QPushButton#%1:disabled { border-color: %3; color: %3; }")
        .arg(objectName, hex(colour), hex(kDisabled));
}

// Same naming rule as the outlined style. Here the colour fills the button, and the disabled state
// swaps that fill for grey while the text stays white.
QString filledButtonStyle(const QString& objectName, QRgb colour) {
    return QStringLiteral("QPushButton#%1 { background: %2; border: none; border-radius: 10px; min-height: 40px; "
                          "color: white; font-weight: 600; padding: 0 16px; }"
                          "QPushButton#%1:disabled { background: %3; color: white; }")
        .arg(objectName, hex(colour), hex(kDisabled));
}

// A button whose content (icon or ring, then the label) is laid out by hand,
// so a progress ring can take the icon's place.
QPushButton* iconTextButton(const QString& objectName, QWidget* leading, const QString& text, QRgb colour) {
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(outlinedButtonStyle(objectName, colour));
    // The button has no text of its own, since the words sit in a child label; without this name
    // assistive technology would find an unnamed button.
    button->setAccessibleName(text);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addStretch(1);
    // Accepts a leading widget created without a parent and makes the button its owner.
    leading->setParent(button);
    // The icon and the label cover part of the button. Letting mouse events pass through them
    // makes the whole surface clickable.
    leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(leading);
    auto* label = plainLabel(text, button);
    label->setObjectName(objectName + QStringLiteral("Label"));
    label->setWordWrap(false);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; background: transparent; border: none;")
                             .arg(hex(colour)));
    row->addWidget(label);
    row->addStretch(1);
    return button;
}

QWidget* centred(QWidget* child, int maxWidth) {
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    child->setMaximumWidth(maxWidth);
    // With stretch 100 against 1 on either side the child takes nearly the whole width until its
    // maximum stops it, then the side stretches share the rest. For a maximum of 800 in a 1200
    // pixel space that leaves about 200 on each side.
    row->addWidget(child, 100);
    row->addStretch(1);
    return host;
}

// Fills the body with one message in the middle, held there by the equal stretches above and
// below. The object name goes on the label, because render() names the returned host itself.
QWidget* centredText(const QString& text, const char* objectName, QRgb colour) {
    auto* host = new QWidget;
    auto* v = new QVBoxLayout(host);
    v->addStretch(1);
    auto* label = plainLabel(text, host);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(hex(colour)));
    v->addWidget(label);
    v->addStretch(1);
    return host;
}

} // namespace

WorkspaceAdminScreen::WorkspaceAdminScreen(ProviderContainer& container, QString workspaceId, SidebarFactory sidebar,
                                           QWidget* parent)
    : QWidget(parent), container_(container), workspaceId_(std::move(workspaceId)), sidebar_(std::move(sidebar)) {
    setObjectName(QStringLiteral("WorkspaceAdminScreen"));
    // The clock has to be fetched before the next line, since now() reads through clock_.
    clock_ = container_.read(workspaceClockProvider);
    state_.chosenExpiry = now().addSecs(kDefaultExpiry.count());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The two builders differ in the desktop flag alone. Both leave the scroll area empty, and
    // render() fills it later, so the page content is written once for both layouts.
    adaptive_ = new AdaptiveLayout([this] { return buildFrame(false); }, [this] { return buildFrame(true); }, this);
    layout->addWidget(adaptive_);

    // Swaps the observed notifier. The old one is disconnected first, so that it can no longer
    // redraw a page that has moved on to another, and attaching the same one twice does not leave
    // two connections. A null notifier is accepted and leaves nothing connected.
    const auto attach = [this](const std::shared_ptr<WorkspaceNotifier>& notifier) {
        if (notifier_) disconnect(notifier_.get(), nullptr, this, nullptr);
        notifier_ = notifier;
        if (notifier_) connect(notifier_.get(), &Notifier::stateChanged, this, [this] { render(); });
    };
    try {
        // The value returned by watch() is attached at once; later values come through the
        // callback, which also has to render because a replaced notifier brings a different state
        // with it.
        attach(container_.watch<std::shared_ptr<WorkspaceNotifier>>(
            workspaceProvider, this, [this, attach](const std::shared_ptr<WorkspaceNotifier>& n) {
                attach(n);
                render();
            }));
    } catch (const std::exception& e) {
        // notifier_ stays null when watch() throws, and that is what makes buildBody() show this
        // message instead of the sections.
        loadError_ = QString::fromUtf8(e.what());
        consoleLine(std::string("[WORKSPACE_PROVIDER] ") + e.what());
    }
    // A layout switch brings a new frame with an empty scroll area, so the body must be built
    // again even though the data is unchanged.
    connect(adaptive_, &AdaptiveLayout::childChanged, this, [this](bool) { render(); });
}

WorkspaceAdminScreen::~WorkspaceAdminScreen() {
    // the code lives only on this page
    if (state_.code) state_.code->fill(QChar(u'0'));
}

// Time on this page comes from the injected clock, cut to whole milliseconds. It is turned into
// local time so that dates formatted from it match the user's calendar day.
QDateTime WorkspaceAdminScreen::now() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

// A missing user and a failed read both end as an empty id, so callers need no error handling of
// their own.
std::string WorkspaceAdminScreen::signedInUid() const {
    try {
        const auto user = container_.read(firestoreUserProvider);
        if (!user) return {};
        return user->uid().value_or("");
    } catch (const std::exception&) {
        return {}; // no session installed: nobody is signed in
    }
}

QWidget* WorkspaceAdminScreen::buildFrame(bool desktop) {
    const AppTheme& theme = currentTheme();
    auto* frame = new QWidget;
    fillBackground(frame, theme.surface);
    auto* outer = new QHBoxLayout(frame);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The sidebar is optional twice over: the factory may be unset, and it may return null. In
    // both cases the column takes the full width.
    if (desktop && sidebar_) {
        if (QWidget* sidebar = sidebar_(container_)) outer->addWidget(sidebar);
    }
    auto* column = new QWidget(frame);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QWidget(column);
    header->setObjectName(QStringLiteral("adminHeader"));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(desktop ? theme.metrics.pagePadding : 8, 8, theme.metrics.gap, 8);
    h->setSpacing(8);
    auto* back = makeBackButton(adminText("retour"), header);
    // The navigator is looked up at the moment of the click, and without one the button does
    // nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto* nav = Navigator::of(this)) nav->close(this);
    });
    h->addWidget(back);
    auto* title = plainLabel(adminText("administration"), header);
    title->setObjectName(QStringLiteral("adminTitle"));
    title->setWordWrap(false);
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: %1px; color: %2;")
                             .arg(desktop ? 22 : 18)
                             .arg(hex(kDarkTitle)));
    h->addWidget(title, 1);
    v->addWidget(header);

    auto* scroll = new QScrollArea(column);
    scroll->setObjectName(QStringLiteral("adminScroll"));
    // The body follows the width of the viewport, which is what lets long labels wrap and names
    // shorten while the horizontal bar is switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(scroll, 1);
    outer->addWidget(column, 1);
    // Points render() at the newest frame. A builder that left this out would have later bodies
    // placed in the previous layout's scroll area, or nowhere.
    scroll_ = scroll;
    return frame;
}

// Collects what the body depends on into one comparable value. Anything new that the build methods
// draw has to be added here as well, otherwise render() sees two equal snapshots and keeps the old
// body on screen.
WorkspaceAdminScreen::Shown WorkspaceAdminScreen::shown() const {
    Shown v;
    v.busy = state_.busy;
    v.code = state_.code;
    v.chosenExpiry = state_.chosenExpiry;
    v.dissolving = state_.dissolving;
    const QDateTime current = now();
    // Chip selection depends on the current time as well as on the chosen expiry, so it can change
    // while state_ stays the same. Storing the results lets the comparison notice that.
    for (const ExpiryChip& chip : kExpiryChips) v.chips.push_back(chipSelected(state_.chosenExpiry, current, chip.duration));
    if (!notifier_) return v;
    const WorkspaceState& state = notifier_->state();
    v.hasNotifier = true;
    v.uid = signedInUid();
    // A load counts only if it concerns this page's workspace; loading another one does not put
    // the ring here.
    v.loading = state.isLoading && state.selectedWorkspaceId == workspaceId_.toStdString();
    v.access = static_cast<int>(adminAccess(state, v.uid, workspaceId_.toStdString()));
    // This return must stay ahead of the next line, which dereferences the selected workspace. It
    // also keeps the name, members and logs out of the snapshot for a viewer without access, so
    // changes to them cause no redraw of the refusal text.
    if (v.access == static_cast<int>(AdminAccess::Refused)) return v;
    v.name = state.selectedWorkspace()->name();
    v.members = state.members;
    v.logs = state.auditLogs;
    return v;
}

// Called after every change of state and cheap when nothing visible has changed. It replaces the
// body as a whole, so widgets inside it cannot hold anything that must outlive a redraw; such
// values belong in state_.
void WorkspaceAdminScreen::render() {
    if (!scroll_) return; // the first layout pass has not built a frame yet
    Shown next = shown();
    // An equal snapshot is skipped only when a body is already in place. After a layout switch the
    // data is the same but the new scroll area is empty, and the last test lets the build go
    // ahead.
    if (lastShown_ && *lastShown_ == next && scroll_->widget() != nullptr) return;
    lastShown_ = std::move(next);
    // setWidget() puts the scroll bars back to zero, so the position is saved here and restored at
    // the end. If the new body is shorter, setValue() clamps to its range.
    const int offset = scroll_->verticalScrollBar()->value();
    QWidget* body = buildBody();
    body->setObjectName(QStringLiteral("adminBody"));
    // The old body is taken out first because setWidget() would delete it on the spot. This call
    // may come from a button inside it, as when an expiry chip runs chooseExpiry(), and
    // deleteLater() lets that click handler finish before its sender goes.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(body);
    scroll_->verticalScrollBar()->setValue(offset);
}

// Picks the first case that applies: no notifier, loading, refused, then the sections. Loading is
// tested ahead of access so that a load in progress shows the ring and not a refusal based on data
// that has yet to arrive.
QWidget* WorkspaceAdminScreen::buildBody() {
    if (!notifier_) {
        return centredText(adminText("erreur", {{QStringLiteral("e"), loadError_}}), "adminError", kRed);
    }
    const WorkspaceState& state = notifier_->state();
    const std::string uid = signedInUid();
    if (state.isLoading && state.selectedWorkspaceId == workspaceId_.toStdString()) {
        auto* host = new QWidget;
        auto* v = new QVBoxLayout(host);
        v->addStretch(1);
        auto* ring = new ProgressRing(36, host);
        ring->setObjectName(QStringLiteral("adminLoading"));
        v->addWidget(ring, 0, Qt::AlignHCenter);
        v->addStretch(1);
        return host;
    }
    const AdminAccess access = adminAccess(state, uid, workspaceId_.toStdString());
    if (access == AdminAccess::Refused) {
        closeDialogs(); // no action is offered once the right is gone
        return centredText(adminText("acces_reserve_aux_administrateurs"), "accessRefused", kGrey);
    }
    return buildSections(state, static_cast<int>(access), uid);
}

// The access value travels as an int and is cast back to AdminAccess here. Column order is the
// reading order of the page; the danger section is added for the owner alone, so other
// administrators do not get the button at all.
QWidget* WorkspaceAdminScreen::buildSections(const WorkspaceState& state, int accessValue, const std::string& uid) {
    const AppTheme& theme = currentTheme();
    const auto access = static_cast<AdminAccess>(accessValue);
    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(theme.metrics.gap, theme.metrics.gap, theme.metrics.gap, theme.metrics.gapLarge);
    v->setSpacing(theme.metrics.gap);
    v->addWidget(buildCodeSection());
    v->addWidget(buildMembersSection(state, accessValue, uid));
    v->addWidget(buildJournalSection(state));
    if (access == AdminAccess::Owner) v->addWidget(buildDangerSection());
    v->addStretch(1);
    return centred(column, kBodyMaxWidth);
}

// Draws from state_ and the clock and needs no workspace data. The code panel appears once a code
// exists, and the chips and the generate button are present either way.
QWidget* WorkspaceAdminScreen::buildCodeSection() {
    const AppTheme& theme = currentTheme();
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(theme.metrics.gap - 4);
    auto* intro = plainLabel(adminText("generez_un_code_pour_inviter"), content);
    intro->setObjectName(QStringLiteral("codeIntro"));
    intro->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; border: none;").arg(hex(kGrey)));
    v->addWidget(intro);

    auto* chips = new QWidget(content);
    chips->setObjectName(QStringLiteral("expiryChips"));
    auto* flow = new FlowLayout(chips, 8);
    const QDateTime current = now();
    for (const ExpiryChip& chip : kExpiryChips) {
        const bool selected = chipSelected(state_.chosenExpiry, current, chip.duration);
        auto* b = new QPushButton(QString::fromLatin1(chip.label), chips);
        b->setObjectName(QStringLiteral("chip_") + QString::fromLatin1(chip.label));
        b->setCursor(Qt::PointingHandCursor);
        // Exposes the selection as a property of the widget; the look itself comes from the two
        // style strings below and not from this value.
        b->setProperty("selected", selected);
        b->setStyleSheet(
            selected ? QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %1; border-radius: 14px; "
                                      "padding: 6px 16px; font-weight: 600; }")
                           .arg(hex(kGold))
                     : QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 14px; "
                                      "padding: 6px 16px; }")
                           .arg(hex(kDarkTitle), hex(kCardBorder)));
        // The duration is copied into the click handler. The end date is worked out by
        // chooseExpiry() at the time of the click, not now while the chip is drawn.
        const auto duration = chip.duration;
        connect(b, &QPushButton::clicked, this, [this, duration] { chooseExpiry(duration); });
        flow->addWidget(b);
    }
    v->addWidget(chips);

    if (state_.code) {
        auto* panel = new CodePanel(
            [this] {
                // Reads the code at the time of the tap and tests it again, since generateCode()
                // can clear it after this panel was built.
                if (state_.code) copyWithFeedback(this, *state_.code, adminText("code_copie_dans_le_presse"));
            },
            content);
        auto* pv = new QVBoxLayout(panel);
        pv->setContentsMargins(theme.metrics.gap, theme.metrics.gap, theme.metrics.gap, theme.metrics.gap - 4);
        pv->setSpacing(6);
        auto* code = plainLabel(*state_.code, panel);
        code->setObjectName(QStringLiteral("codeText"));
        code->setWordWrap(false);
        code->setAlignment(Qt::AlignCenter);
        // Keeps the characters in their given order on a page laid out from right to left.
        code->setLayoutDirection(Qt::LeftToRight);
        QFont mono = theme.monospace;
        mono.setBold(true);
        mono.setPixelSize(18);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        code->setFont(mono);
        code->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        code->setAttribute(Qt::WA_TransparentForMouseEvents);
        pv->addWidget(code);
        auto* hint = new QHBoxLayout;
        hint->addStretch(1);
        auto* copyIcon = new VectorIcon(VectorIcon::Shape::Copy, 14, QColor(255, 255, 255, 170), panel);
        copyIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        hint->addWidget(copyIcon);
        auto* hintText = plainLabel(adminText("appuyer_pour_copier"), panel);
        hintText->setWordWrap(false);
        hintText->setAttribute(Qt::WA_TransparentForMouseEvents);
        hintText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,170); font-size: 12px; background: transparent;"));
        hint->addWidget(hintText);
        hint->addStretch(1);
        pv->addLayout(hint);
        v->addWidget(panel);
        auto* expires = plainLabel(
            adminText("expire_le", {{QStringLiteral("format"), state_.chosenExpiry.toString(QStringLiteral("dd/MM/yyyy"))}}),
            content);
        expires->setObjectName(QStringLiteral("codeExpiry"));
        expires->setAlignment(Qt::AlignCenter);
        expires->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; border: none;").arg(hex(kGrey)));
        v->addWidget(expires);
    }

    // Created without a parent, since iconTextButton() takes it over. While a request runs the
    // ring stands where the icon was, and an earlier code stays visible above until the result
    // arrives.
    QWidget* leading = nullptr;
    if (state_.busy) {
        leading = new ProgressRing(16);
        leading->setObjectName(QStringLiteral("generateProgress"));
    } else {
        leading = iconLabel(adminIconPixmap(AdminIcon::Refresh, 18, QColor::fromRgba(kDarkTitle)), 18, nullptr);
    }
    auto* generate = iconTextButton(QStringLiteral("generateButton"), leading,
                                    adminText(state_.code ? "regenerer" : "generer_un_code"), kDarkTitle);
    generate->setEnabled(!state_.busy);
    connect(generate, &QPushButton::clicked, this, [this] { generateCode(); });
    v->addWidget(generate);

    return sectionCard(QStringLiteral("codeSection"), adminText("code_d_invitation"),
                       adminIconPixmap(AdminIcon::Key, 22, QColor::fromRgba(kGold)), kDarkTitle, content);
}

// One row per member, in the order of the state. rowFlags() decides from the viewer's access, the
// viewer's uid and the member what a row offers: the own badge, a role menu or a plain badge, and
// the revoke button. Permission rules belong there and not in this layout code.
QWidget* WorkspaceAdminScreen::buildMembersSection(const WorkspaceState& state, int accessValue, const std::string& uid) {
    const auto access = static_cast<AdminAccess>(accessValue);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    int index = 0;
    for (const WorkspaceMember& member : state.members) {
        const RowFlags flags = rowFlags(access, uid, member);
        const QColor colour = roleColour(member.role);
        auto* row = new QWidget(content);
        // Rows are numbered from zero by position, so memberRow_0 is the first in the list and a
        // given member's number can change. The uid property on the next line identifies the
        // person.
        row->setObjectName(QStringLiteral("memberRow_%1").arg(index++));
        row->setProperty("memberUid", QString::fromStdString(member.uid));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        h->addWidget(new MemberAvatar(avatarLetter(member), colour, row));

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* first = new QHBoxLayout;
        first->setSpacing(6);
        auto* name = new NameLabel(shownName(member), row);
        name->setObjectName(QStringLiteral("memberName"));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->updateGeometry(); // measured in bold
        name->setColour(QColor::fromRgba(kDarkTitle));
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); // shrinks, with an ellipsis, never below
        first->addWidget(name);
        if (flags.own) {
            auto* me = plainLabel(adminText("moi"), row);
            me->setObjectName(QStringLiteral("ownBadge"));
            me->setWordWrap(false);
            me->setStyleSheet(badgeStyle(QColor::fromRgba(kGold)));
            first->addWidget(me, 0, Qt::AlignVCenter);
        }
        // Takes up the spare width, so the name stays at its own size and the own badge sits
        // directly beside it.
        first->addStretch(1);
        texts->addLayout(first);
        auto* email = new ElidedLabel(QString::fromStdString(member.email), row);
        email->setObjectName(QStringLiteral("memberEmail"));
        QFont small = email->font();
        small.setPixelSize(12);
        email->setFont(small);
        email->setColour(QColor::fromRgba(kGrey));
        texts->addWidget(email);
        h->addLayout(texts, 1);

        if (flags.canChangeRole) {
            auto* menuButton = new QToolButton(row);
            menuButton->setObjectName(QStringLiteral("roleMenuButton"));
            menuButton->setText(roleLabel(member.role));
            menuButton->setIcon(QIcon(adminIconPixmap(AdminIcon::DropDown, 16, colour)));
            menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // Qt draws the icon ahead of the text in the button's reading direction. Reversing
            // that direction against the page puts the arrow after the role name: on a
            // left-to-right page it appears to the right.
            menuButton->setLayoutDirection(Qt::RightToLeft == layoutDirection() ? Qt::LeftToRight : Qt::RightToLeft);
            menuButton->setMaximumWidth(kRoleMenuMaxWidth);
            menuButton->setCursor(Qt::PointingHandCursor);
            menuButton->setStyleSheet(QStringLiteral("QToolButton { %1 }").arg(badgeStyle(colour)));
            // Values are copied because member refers into the notifier's list, which may be
            // replaced long before the user opens the menu or picks an entry.
            const std::string memberUid = member.uid;
            const WorkspaceRole currentRole = member.role;
            connect(menuButton, &QToolButton::clicked, this, [this, menuButton, memberUid, currentRole] {
                // popup(): no modal loop in a page a redraw or a resize may delete
                auto* menu = new QMenu(menuButton);
                menu->setObjectName(QStringLiteral("roleMenu"));
                menu->setAttribute(Qt::WA_DeleteOnClose);
                for (WorkspaceRole role : kMenuRoles) {
                    QAction* action = menu->addAction(roleLabel(role));
                    action->setCheckable(true);
                    action->setChecked(role == currentRole);
                    connect(action, &QAction::triggered, this, [this, memberUid, role] {
                        // The notifier is looked up again when an entry is picked, as it may have
                        // been replaced since the row was built. The page does not update the role
                        // itself; the new one appears when the notifier's state change leads to
                        // another render().
                        if (!notifier_) return;
                        logUncaught(notifier_->updateMemberRole(memberUid, role));
                    });
                }
                // Opens at the button's lower left corner, converted to screen coordinates because
                // a menu is a window of its own.
                menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
            });
            h->addWidget(menuButton, 0, Qt::AlignVCenter);
        } else {
            auto* badge = plainLabel(roleLabel(member.role), row);
            badge->setObjectName(QStringLiteral("roleBadge"));
            badge->setWordWrap(false);
            badge->setStyleSheet(badgeStyle(colour));
            h->addWidget(badge, 0, Qt::AlignVCenter);
        }
        if (flags.canRevoke) {
            auto* revoke = new QToolButton(row);
            revoke->setObjectName(QStringLiteral("revokeButton"));
            revoke->setToolTip(adminText("revoquer"));
            revoke->setAccessibleName(adminText("revoquer"));
            revoke->setIcon(QIcon(adminIconPixmap(AdminIcon::PersonRemove, 22, QColor::fromRgba(kRed))));
            revoke->setIconSize(QSize(22, 22));
            revoke->setCursor(Qt::PointingHandCursor);
            setRole(revoke, "icon");
            // The dialog needs the member after this loop is over, so the handler keeps a full
            // copy and no reference into the list.
            const WorkspaceMember copy = member;
            connect(revoke, &QToolButton::clicked, this, [this, copy] { openRevokeDialog(copy); });
            h->addWidget(revoke);
        }
        v->addWidget(row);
    }
    return sectionCard(QStringLiteral("membersSection"),
                       adminText("membres", {{QStringLiteral("length"), QString::number(state.members.size())}}),
                       VectorIcon::pixmap(VectorIcon::Shape::People, 22, QColor::fromRgba(kGold), 2.0), kDarkTitle,
                       content);
}

// Lists the entries in the order in which the state holds them, without sorting. With no entries
// the message stands alone, because the loop below does not run.
QWidget* WorkspaceAdminScreen::buildJournalSection(const WorkspaceState& state) {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    if (state.auditLogs.empty()) {
        auto* none = plainLabel(adminText("aucune_action_administrative_enregistree"), content);
        none->setObjectName(QStringLiteral("journalEmpty"));
        none->setAlignment(Qt::AlignCenter);
        none->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(hex(kGrey)));
        v->addWidget(none);
    }
    bool firstRow = true;
    for (const DecryptedAuditEntry& entry : state.auditLogs) {
        // The divider goes before a row and not after it, so three entries get two lines and none
        // is left hanging at the end.
        if (!firstRow) {
            auto* line = new QFrame(content);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(hex(kDivider)));
            v->addWidget(line);
        }
        firstRow = false;
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("journalRow"));
        auto* rv = new QVBoxLayout(row);
        rv->setContentsMargins(0, 2, 0, 2);
        rv->setSpacing(3);
        auto* main = plainLabel(QString::fromStdString(workspace_audit_text::rowText(entry)), row);
        main->setObjectName(QStringLiteral("journalText"));
        main->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; border: none;").arg(hex(kDarkTitle)));
        rv->addWidget(main);
        auto* second = new QHBoxLayout;
        auto* actor = new ElidedLabel(
            adminText("acteur", {{QStringLiteral("actorUid"), QString::fromStdString(entry.actorUid)}}), row);
        actor->setObjectName(QStringLiteral("journalActor"));
        QFont small = actor->font();
        small.setPixelSize(11);
        actor->setFont(small);
        actor->setColour(QColor::fromRgba(kGrey));
        second->addWidget(actor, 1);
        // The stored time is read as milliseconds since the Unix epoch and shown in the viewer's
        // own time zone, so two administrators in different zones see different hours for the same
        // entry.
        const QString when = QDateTime::fromMSecsSinceEpoch(entry.timestamp.toMillis())
                                 .toLocalTime()
                                 .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        auto* time = plainLabel(when, row);
        time->setObjectName(QStringLiteral("journalTime"));
        time->setWordWrap(false);
        // Keeps day, month and time in this order on a right-to-left page.
        time->setLayoutDirection(Qt::LeftToRight);
        time->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; border: none;").arg(hex(kGrey)));
        second->addWidget(time);
        rv->addLayout(second);
        v->addWidget(row);
    }
    return sectionCard(QStringLiteral("journalSection"), adminText("journal_d_audit_partage_e2ee"),
                       adminIconPixmap(AdminIcon::History, 22, QColor::fromRgba(kGold)), kDarkTitle, content);
}

QWidget* WorkspaceAdminScreen::buildDangerSection() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* text = plainLabel(adminText("la_dissolution_du_workspace_supprime"), content);
    text->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(hex(kDarkTitle)));
    v->addWidget(text);
    auto* dissolve = iconTextButton(QStringLiteral("dissolveButton"),
                                    new VectorIcon(VectorIcon::Shape::Delete, 18, QColor::fromRgba(kRed)),
                                    adminText("dissoudre_le_workspace_2"), kRed);
    // Stays disabled while a dissolution is running. dissolve() renders right after setting the
    // flag, which is how this button comes to be redrawn in that state.
    dissolve->setEnabled(!state_.dissolving);
    connect(dissolve, &QPushButton::clicked, this, [this] { openDissolveDialog(); });
    v->addWidget(dissolve);
    return sectionCard(QStringLiteral("dangerSection"), adminText("zone_sensible"),
                       VectorIcon::pixmap(VectorIcon::Shape::Warning, 22, QColor::fromRgba(kRed), 2.0), kRed, content);
}

// The expiry runs from the click, not from the later generation. A duration of 86400 seconds
// picked at 10:00 UTC gives 10:00 UTC on the next day, even if the code is requested an hour
// afterwards.
void WorkspaceAdminScreen::chooseExpiry(std::chrono::seconds duration) {
    state_.chosenExpiry = now().addSecs(duration.count());
    render();
}

// The busy flag is set and drawn before the call starts, which shows the ring and turns further
// clicks away until the continuation clears it. The expiry sent is the one held in state_ at this
// moment.
void WorkspaceAdminScreen::generateCode() {
    if (state_.busy || !notifier_) return;
    state_.busy = true;
    render();
    tw::then(this, notifier_->generateNewInviteCode(state_.chosenExpiry),
             [this](const QFuture<std::optional<std::string>>& done) {
                 std::optional<std::string> code;
                 // A future that failed or was cancelled may hold no result, and result() would
                 // then rethrow or have nothing to return. Counting first turns that case into an
                 // empty code, handled like a call that answers without one.
                 if (done.resultCount() > 0) code = done.result();
                 if (code) {
                     state_.code = QString::fromStdString(*code);
                 } else {
                     // A request that brings no code also removes the previous one, so the panel
                     // disappears rather than showing a code from an earlier request.
                     state_.code.reset();
                 }
                 // Cleared after both outcomes and before render(); in the other order the new
                 // body would still be drawn with the ring and a disabled button.
                 state_.busy = false;
                 render();
             });
}

// There is one dialog slot for the page. Both open methods call this before filling it, so a
// second dialog replaces the first, and with none open the call does nothing.
void WorkspaceAdminScreen::closeDialogs() {
    if (dialog_) dialog_->close();
}

// Asks for the workspace name to be typed before anything is deleted. It gives up quietly without
// a notifier, during a running dissolution or when no workspace is selected.
void WorkspaceAdminScreen::openDissolveDialog() {
    if (!notifier_ || state_.dissolving) return;
    const WorkspaceModel* workspace = notifier_->state().selectedWorkspace();
    if (workspace == nullptr) return;
    // The name is copied once, when the dialog opens. The text shown, the comparison and the final
    // message use this copy, so a rename arriving in the meantime does not change what the user
    // has to type.
    const QString name = confirmationName(*workspace);
    closeDialogs();
    ModalCard* card = ModalCard::open(this, true, "dissolveDialog");
    dialog_ = card;
    auto* v = card->cardLayout();
    v->setSpacing(12);
    auto* title = plainLabel(adminText("dissoudre_le_workspace"), card->card());
    title->setObjectName(QStringLiteral("dissolveTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px; color: %1;").arg(hex(kRed)));
    v->addWidget(title);
    v->addWidget(plainLabel(adminText("cette_action_est_irreversible_toutes"), card->card()));
    auto* ask = plainLabel(adminText("pour_confirmer_veuillez_saisir_le", {{QStringLiteral("name"), name}}), card->card());
    ask->setObjectName(QStringLiteral("dissolveAsk"));
    v->addWidget(ask);
    auto* field = new QLineEdit(card->card());
    field->setObjectName(QStringLiteral("dissolveNameField"));
    field->setPlaceholderText(adminText("saisir_le_nom_du_workspace"));
    v->addWidget(field);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = makeButton(adminText("annuler"), "text", "cancelButton", card->card());
    actions->addWidget(cancel);
    auto* confirm = new QPushButton(adminText("dissoudre"), card->card());
    confirm->setObjectName(QStringLiteral("confirmDissolveButton"));
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setStyleSheet(filledButtonStyle(QStringLiteral("confirmDissolveButton"), kRed));
    // Must start disabled by hand: textChanged fires on an edit, so the connection below does
    // nothing until the user types.
    confirm->setEnabled(false);
    actions->addWidget(confirm);
    v->addLayout(actions);
    connect(field, &QLineEdit::textChanged, confirm,
            [confirm, name](const QString& typed) { confirm->setEnabled(dissolutionConfirmed(typed, name)); });
    connect(cancel, &QPushButton::clicked, card, [card] { card->close(); });
    // The confirm handler belongs to the page and not to the card, so it tracks the card through a
    // QPointer, which turns null once the card is deleted.
    QPointer<ModalCard> guard(card);
    connect(confirm, &QPushButton::clicked, this, [this, guard, field, name] {
        // The guard is tested first because the field is a child of the card and is gone when the
        // card is. The typed name is then compared again, so the deletion does not rest on the
        // button's enabled state alone.
        if (!guard || !dissolutionConfirmed(field->text(), name)) return;
        guard->close();
        dissolve(name);
    });
    field->setFocus();
}

// Runs after the confirmation and repeats the running check, so a second call during a dissolution
// has no effect. The flag is drawn before the request starts, in the same manner as in
// generateCode().
void WorkspaceAdminScreen::dissolve(const QString& name) {
    if (!notifier_ || state_.dissolving) return;
    state_.dissolving = true;
    render();
    tw::then(this, notifier_->dissolveWorkspace(workspaceId_.toStdString()), [this, name](const QFuture<bool>& done) {
        state_.dissolving = false;
        // Success needs a result that is present and true. A failed or cancelled future has none
        // and is treated like an answer of false.
        const bool ok = done.resultCount() > 0 && done.result();
        if (!ok) {
            // what was deleted stays deleted; pressing again finishes it while the workspace exists
            showSnackBar(this, adminText("erreur_lors_de_la_dissolution"), SnackKind::Error);
            // The flag is already cleared, so this redraw makes the dissolve button usable again
            // for another attempt.
            render();
            return;
        }
        // Shown before navigating, since the page needed for the call no longer exists after
        // popToBottom().
        showSnackBar(this, adminText("le_workspace_a_ete_dissous", {{QStringLiteral("name"), name}}), SnackKind::Success);
        // back to the first page: the gate's route, which stays
        if (auto* nav = Navigator::of(this)) {
            nav->popToBottom(); // deletes this page: nothing of it is touched afterwards
            return;
        }
        // Reached on success when the page is not inside a navigator: it stays open and is redrawn
        // with the flag cleared.
        render();
    });
}

// Asks for a plain yes or no, without a typed name. The member comes in by reference, but the
// confirm handler captures it by value, so the dialog can stay open while the member list changes
// underneath.
void WorkspaceAdminScreen::openRevokeDialog(const WorkspaceMember& member) {
    closeDialogs();
    ModalCard* card = ModalCard::open(this, true, "revokeDialog");
    dialog_ = card;
    auto* v = card->cardLayout();
    v->setSpacing(12);
    auto* title = plainLabel(adminText("revoquer_ce_membre"), card->card());
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px;"));
    v->addWidget(title);
    auto* text = plainLabel(
        adminText("l_acces_de_sera_immediatement", {{QStringLiteral("email"), QString::fromStdString(member.email)}}),
        card->card());
    text->setObjectName(QStringLiteral("revokeText"));
    v->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = makeButton(adminText("annuler"), "text", "cancelButton", card->card());
    actions->addWidget(cancel);
    auto* confirm = new QPushButton(adminText("revoquer"), card->card());
    confirm->setObjectName(QStringLiteral("confirmRevokeButton"));
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setStyleSheet(filledButtonStyle(QStringLiteral("confirmRevokeButton"), kRed));
    actions->addWidget(confirm);
    v->addLayout(actions);
    connect(cancel, &QPushButton::clicked, card, [card] { card->close(); });
    QPointer<ModalCard> guard(card);
    connect(confirm, &QPushButton::clicked, this, [this, guard, member] {
        // The card is closed before the request is sent, so the answer arrives with the page in
        // view.
        if (guard) guard->close();
        revoke(member);
    });
}

void WorkspaceAdminScreen::revoke(const WorkspaceMember& member) {
    if (!notifier_) return;
    // Copied ahead of the call because the continuation runs later, when the member reference may
    // no longer be valid and the person may have left the list.
    const QString email = QString::fromStdString(member.email);
    tw::then(this, notifier_->revokeMember(member.uid), [this, email](const QFuture<bool>& done) {
        // The message appears when the future holds true. The row is not removed from here: the
        // list is drawn from the notifier's state, so it changes with the next render() after that
        // state does.
        if (done.resultCount() > 0 && done.result()) {
            showSnackBar(this, adminText("a_ete_revoque", {{QStringLiteral("email"), email}}), SnackKind::Success);
        }
    });
}

} // namespace tw
