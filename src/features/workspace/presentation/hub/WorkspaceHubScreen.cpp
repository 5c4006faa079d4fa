/*
 * Shows the user's workspaces as clickable cards, or an empty view or a load error in their place,
 * with one layout for narrow windows and one for wide. The screen itself only hosts an adaptive
 * widget that builds either layout; both share a base class that watches the workspace provider,
 * follows the current notifier and redraws when its state changes. Each derived constructor
 * creates body_, adds the empty page, calls addListAndErrorPages() and then render(), and that
 * order matters because the pages are also found by position. A click on a card goes to open(),
 * where the two layouts differ: the narrow one waits for the selection before showing the vault,
 * the wide one does not.
 */
#include "features/workspace/presentation/hub/WorkspaceHubScreen.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/card_list/CardListPage.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/FlowLayout.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/WorkspaceRoutes.h"
#include "features/workspace/presentation/hub/CreateWorkspaceScreen.h"
#include "features/workspace/presentation/hub/JoinWorkspaceScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {
namespace {

// Opaque colours, alpha first. The tints further down split them into channels, kGold for example
// into 212, 175, 55.
constexpr QRgb kGold = 0xFFD4AF37;
constexpr QRgb kBlue = 0xFF1565C0;
constexpr QRgb kGreen = 0xFF2E7D32;

// A text another member chose, set apart from the layout's direction so a
// Latin name keeps its order in a right-to-left page and the reverse.
QString isolated(const std::string& text) {
    // U+2068 starts an isolate whose direction follows its first strongly directional character,
    // and U+2069 ends it. Without the closing mark the isolate would run on to the end of the
    // paragraph.
    return QChar(0x2068) + QString::fromStdString(text) + QChar(0x2069);
}

// The card's trailing chevron, pointing the way of reading.
class Chevron : public QWidget {
public:
    // The widget has no layout or size hint of its own, so the fixed size is what gives it room in
    // the card's row.
    explicit Chevron(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only a right-pointing shape is drawn; the painter mirrors it for right-to-left pages.
        // Moving the origin to the right edge and then flipping maps x to 20 - x, so the shape
        // stays inside the widget. The flip alone would draw it at negative x, out of sight.
        if (layoutDirection() == Qt::RightToLeft) {
            p.translate(width(), 0);
            p.scale(-1, 1);
        }
        VectorIcon::paint(p, VectorIcon::Shape::ChevronRight, QRectF(rect()), currentTheme().onSurfaceVariant);
    }
};

// A frame that acts like a button through a plain callback instead of a signal, so it needs no
// Q_OBJECT. An unset callback leaves the mouse handling to QFrame.
class ClickableCard : public QFrame {
public:
    std::function<void()> onClick;
    using QFrame::QFrame;

protected:
    // The click counts on release and only inside the frame, so dragging off the card before
    // letting go cancels it. After the callback the method returns without touching the card
    // again, since the callback may change what is on screen.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
            onClick();
            return;
        }
        QFrame::mouseReleaseEvent(event);
    }
};

// The name serves twice, as object name and in the style's # selector, which limits border and
// background to the card and keeps them off the widgets inside. It must therefore be a valid
// selector name.
ClickableCard* makeCard(const QString& objectName, QWidget* parent) {
    auto* card = new ClickableCard(parent);
    card->setObjectName(objectName);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 14px; }")
                            .arg(objectName, currentTheme().outline.name()));
    return card;
}

// A small icon and a short text in the badge's colour.
QWidget* makeBadge(VectorIcon::Shape icon, const QString& text, const QColor& colour, const char* objectName,
                   QWidget* parent) {
    auto* badge = new QFrame(parent);
    badge->setObjectName(QString::fromLatin1(objectName));
    // The tint is the text colour at 10 percent: kBlue becomes rgba(21, 101, 192, 0.10). The
    // object name has to be set before this line, as the selector is built from it.
    badge->setStyleSheet(QStringLiteral("#%1 { background: rgba(%2, %3, %4, 0.10); border-radius: 8px; }")
                             .arg(badge->objectName())
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue()));
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    row->addWidget(new VectorIcon(icon, 14, colour, badge));
    auto* label = new QLabel(text, badge);
    label->setObjectName(QStringLiteral("badgeText"));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600; background: transparent;")
                             .arg(colour.name()));
    row->addWidget(label);
    return badge;
}

// Radius and icon follow from the size: a tile of 48 gets a radius of 12 and an icon of 24, one of
// 96 gets 24 and 48. Both are integer divisions.
QWidget* iconTile(VectorIcon::Shape icon, const QColor& colour, int size, QWidget* parent) {
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("iconTile"));
    tile->setFixedSize(size, size);
    tile->setStyleSheet(QStringLiteral("#iconTile { background: rgba(%1, %2, %3, 0.14); border-radius: %4px; }")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue())
                            .arg(size / 4));
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new VectorIcon(icon, size / 2, colour, tile), 0, Qt::AlignCenter);
    return tile;
}

// The text can hold the message of a caught exception, so it is shown as plain text, with any
// markup characters left as they are, and it wraps.
QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("hubError"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; padding: 24px;").arg(currentTheme().error.name()));
    return label;
}

} // namespace

WorkspaceHubScreen::WorkspaceHubScreen(ProviderContainer& container, WorkspaceScreenFactories factories,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("WorkspaceHubScreen"));
    workspace::attachContainer(this, container);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The builders can run after this constructor has returned. They hold the container by
    // reference, so it must outlive the screen, and factories by value, since the parameter will
    // be gone. What must survive a change of layout belongs in the providers, because each call
    // builds a new layout.
    adaptive_ = new AdaptiveLayout(
        [&container, factories]() -> QWidget* { return new WorkspaceHubMobileLayout(container, factories); },
        [&container, factories]() -> QWidget* { return new WorkspaceHubDesktopLayout(container, factories); }, this);
    layout->addWidget(adaptive_);
}

WorkspaceHubLayoutBase::WorkspaceHubLayoutBase(ProviderContainer& container, WorkspaceScreenFactories factories,
                                               bool desktop, QWidget* parent)
    : QWidget(parent), container_(container), factories_(std::move(factories)), desktop_(desktop) {
    // watch() returns the present notifier, attached at once, and the callback takes over when the
    // provider delivers another. If creating it throws, the message is kept and notifier_ stays
    // null, which render() shows as the error page. Nothing is drawn here: the pages and the
    // derived part of the object do not exist yet.
    try {
        attach(container_.watch<std::shared_ptr<WorkspaceNotifier>>(
            workspaceProvider, this, [this](const std::shared_ptr<WorkspaceNotifier>& n) {
                attach(n);
                render();
            }));
    } catch (const std::exception& e) {
        errorText_ = QString::fromUtf8(e.what());
    }
}

// The old connection is cut first, so a replaced notifier can no longer cause redraws; on the
// first call there is none, and disconnecting an empty connection does nothing. A null notifier is
// accepted. Callers redraw themselves, which lets the constructor attach before there are pages.
void WorkspaceHubLayoutBase::attach(std::shared_ptr<WorkspaceNotifier> notifier) {
    disconnect(connection_);
    notifier_ = std::move(notifier);
    if (notifier_) connection_ = connect(notifier_.get(), &Notifier::stateChanged, this, [this] { render(); });
}

// The page is created only once a navigator is found, so without one nothing is built and the
// click has no effect. factories_ is copied into the page, which can then outlive this layout.
void WorkspaceHubLayoutBase::openCreate() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->push(createPageRoute(new CreateWorkspaceScreen(container_, factories_)));
    }
}

void WorkspaceHubLayoutBase::openJoin() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->push(createPageRoute(new JoinWorkspaceScreen(container_, factories_)));
    }
}

// No redraw is requested here; it comes through the watch set up in the constructor.
void WorkspaceHubLayoutBase::refresh() {
    // The listeners start over; the list is empty until the first delivery.
    container_.invalidate(workspaceProvider);
}

// Expects body_ to hold just the empty page. The list then lands at index 1, which render() relies
// on, and the error label at index 2.
void WorkspaceHubLayoutBase::addListAndErrorPages(const QMargins& listPadding) {
    list_ = new CardListPage(listPadding, body_);
    list_->setObjectName(QStringLiteral("hubList"));
    body_->addWidget(list_);
    error_ = errorLabel(body_);
    body_->addWidget(error_);
}

// Picks one of three pages: the error when there is no notifier, the empty view when there are no
// workspaces, otherwise the list. The cards are thrown away and built again on each call, so
// nothing may keep a pointer to one between draws.
void WorkspaceHubLayoutBase::render() {
    if (list_ == nullptr) return; // the layout's pages are not built yet
    list_->clear();
    if (!notifier_) {
        error_->setText(loadErrorText());
        body_->setCurrentWidget(error_);
        listShown(false);
        return;
    }
    const auto& workspaces = notifier_->state().workspaces;
    // The layout is told before the page changes, so that controls tied to the list, such as the
    // narrow layout's refresh button, follow it.
    listShown(!workspaces.empty());
    if (workspaces.empty()) {
        body_->setCurrentWidget(empty_);
        return;
    }
    list_->fill(workspaces, [this](const WorkspaceModel& w, int index) { return buildCard(w, index); });
    body_->setCurrentIndex(1);
}

// Builds the card for both layouts, with desktop_ choosing spacing, sizes and the extra
// description line. The index only goes into the object name; the click uses the workspace's id,
// so a changed order cannot open the wrong one.
QWidget* WorkspaceHubLayoutBase::buildCard(const WorkspaceModel& workspace, int index) {
    const AppTheme& theme = currentTheme();
    ClickableCard* card = makeCard(QStringLiteral("workspaceCard%1").arg(index), list_->page());
    // The id is copied because the workspace is only a reference, and the click comes long after
    // this call has returned.
    card->onClick = [this, id = workspace.id] { open(id); };
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(desktop_ ? QMargins(20, 16, 16, 16) : QMargins(16, 14, 12, 14));
    row->setSpacing(desktop_ ? 16 : 12);
    row->addWidget(iconTile(VectorIcon::Shape::People, QColor::fromRgba(kGold), desktop_ ? 48 : 44, card));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(desktop_ ? 6 : 8);
    auto* name = new ElidedLabel(isolated(workspace.name()), card);
    name->setObjectName(QStringLiteral("cardName"));
    // font() gives read-only access, so a copy is changed and set back.
    QFont f = name->font();
    f.setPixelSize(16);
    f.setBold(true);
    name->setFont(f);
    lines->addWidget(name);
    // The description appears on the desktop only, and a missing one and an empty one are treated
    // alike: no line is added, so no gap is left.
    if (desktop_ && workspace.decryptedDescription && !workspace.decryptedDescription->empty()) {
        auto* description = new ElidedLabel(isolated(*workspace.decryptedDescription), card);
        description->setObjectName(QStringLiteral("cardDescription"));
        description->setColour(theme.onSurfaceVariant);
        lines->addWidget(description);
    }
    // The desktop's counts are fixed texts in every language.
    QWidget* members = makeBadge(
        VectorIcon::Shape::Person,
        desktop_ ? isolated(std::to_string(workspace.memberCount) + " membre(s)")
                 : translate("ui.workspace_hub_screen.membre_s",
                             {{QStringLiteral("memberCount"), QString::number(workspace.memberCount)}}),
        QColor::fromRgba(kBlue), "membersBadge", card);
    // With a bundleCount of 5 the desktop shows "5 preuve(s)" whatever the language, while the
    // narrow layout passes "5" to the translation.
    QWidget* proofs = makeBadge(
        VectorIcon::Shape::Verified,
        desktop_ ? isolated(std::to_string(workspace.bundleCount) + " preuve(s)")
                 : translate("ui.workspace_hub_screen.preuve_s",
                             {{QStringLiteral("bundleCount"), QString::number(workspace.bundleCount)}}),
        QColor::fromRgba(kGreen), "proofsBadge", card);
    if (desktop_) {
        auto* badges = new QHBoxLayout;
        // The trailing stretch takes the spare width, so the badges keep their own size at the
        // leading edge.
        badges->setSpacing(8);
        badges->addWidget(members);
        badges->addWidget(proofs);
        badges->addStretch(1);
        lines->addLayout(badges);
    } else {
        // The badges wrap onto a second line when the card is narrow.
        auto* badgeBox = new QWidget(card);
        // The flow layout sits in a widget of its own, which is then added to the column of lines
        // like any other row.
        auto* badges = new FlowLayout(badgeBox, 8);
        badges->addWidget(members);
        badges->addWidget(proofs);
        lines->addWidget(badgeBox);
    }
    // The stretch gives the texts the width that tile and chevron leave over, which is also what
    // makes a long name elide instead of widening the card.
    row->addLayout(lines, 1);
    row->addWidget(new Chevron(card));
    return card;
}

// ---- narrow ----

WorkspaceHubMobileLayout::WorkspaceHubMobileLayout(ProviderContainer& container, WorkspaceScreenFactories factories,
                                                   QWidget* parent)
    : WorkspaceHubLayoutBase(container, std::move(factories), false, parent) {
    // The base class has been told false for desktop, so buildCard() uses the narrow measures. Its
    // watch is already running, but its redraws have no effect until the list exists.
    setObjectName(QStringLiteral("WorkspaceHubMobileLayout"));
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gap, theme.metrics.gapSmall);
    bar->setSpacing(8);
    auto* backButton = makeBackButton(translate("ui.titled_page.retour"), this);
    backButton->setObjectName(QStringLiteral("hubBack"));
    connect(backButton, &QToolButton::clicked, this, &WorkspaceHubMobileLayout::back);
    bar->addWidget(backButton);
    auto* title = new QLabel(translate("ui.workspace_hub_screen.workspaces"), this);
    title->setObjectName(QStringLiteral("hubTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    bar->addWidget(title, 1);
    // Kept as a member because listShown() shows and hides it.
    refresh_ = new QToolButton(this);
    refresh_->setObjectName(QStringLiteral("hubRefresh"));
    refresh_->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Restore, 22, theme.onSurface)));
    refresh_->setIconSize(QSize(22, 22));
    refresh_->setFixedSize(40, 40);
    refresh_->setCursor(Qt::PointingHandCursor);
    setRole(refresh_, "icon");
    connect(refresh_, &QToolButton::clicked, this, &WorkspaceHubMobileLayout::refresh);
    bar->addWidget(refresh_);
    add_ = new QToolButton(this);
    add_->setObjectName(QStringLiteral("hubAdd"));
    add_->setText(QStringLiteral("+"));
    add_->setFixedSize(40, 40);
    add_->setCursor(Qt::PointingHandCursor);
    // A radius of 20 on a 40 pixel square makes the button round.
    add_->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border: none; border-radius: 20px; "
                                       "font-size: 22px; font-weight: 700; }")
                            .arg(QColor::fromRgba(kGold).name()));
    connect(add_, &QToolButton::clicked, this, &WorkspaceHubMobileLayout::showAddMenu);
    bar->addWidget(add_);
    outer->addLayout(bar);

    // The stack must exist before the empty page and before addListAndErrorPages(), which uses it
    // as parent for its pages.
    body_ = new QStackedWidget(this);
    empty_ = new QWidget(body_);
    empty_->setObjectName(QStringLiteral("hubEmpty"));
    {
        ScreenColumn parts = makeScreenColumn(empty_, theme.metrics.contentMaxWidth);
        // One part of stretch here and two at the end put the content above the middle: of 300
        // spare pixels, 100 go above it and 200 below.
        parts.content->addStretch(1);
        parts.content->addWidget(iconTile(VectorIcon::Shape::People, QColor::fromRgba(kGold), 96, empty_), 0,
                                 Qt::AlignHCenter);
        addText(parts.content, translate("ui.workspace_hub_screen.aucun_workspace_actif"), "title", "emptyTitle");
        addText(parts.content, translate("ui.workspace_hub_screen.creez_un_espace_de_travail"), "subtitle", "emptyText");
        auto* create = makeButton(translate("ui.workspace_hub_screen.creer_un_workspace"), "primary", "emptyCreate", empty_);
        connect(create, &QPushButton::clicked, this, &WorkspaceHubMobileLayout::openCreate);
        parts.content->addWidget(create);
        auto* join = makeButton(translate("ui.workspace_hub_screen.rejoindre_via_code"), "text", "emptyJoin", empty_);
        join->setMinimumHeight(theme.metrics.controlHeight);
        join->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: %2px; }")
                                .arg(theme.primary.name())
                                .arg(theme.metrics.radius));
        connect(join, &QPushButton::clicked, this, &WorkspaceHubMobileLayout::openJoin);
        parts.content->addWidget(join);
        parts.content->addStretch(2);
    }
    // Added first, so it takes index 0 and the list gets the index that render() expects.
    body_->addWidget(empty_);

    addListAndErrorPages(QMargins(theme.metrics.gap, theme.metrics.gapSmall, theme.metrics.gap, theme.metrics.gap));
    outer->addWidget(body_, 1);
    // The first real draw, now that the pages exist. A notifier attached by the base class may
    // already hold workspaces, and no further signal is certain to come.
    render();
}

// errorText_ holds the message caught in the base constructor and fills the placeholder e of the
// translated sentence.
QString WorkspaceHubMobileLayout::loadErrorText() const {
    return translate("ui.workspace_hub_screen.erreur", {{QStringLiteral("e"), errorText_}});
}

void WorkspaceHubMobileLayout::listShown(bool shown) {
    // The empty view offers no refresh.
    refresh_->setVisible(shown);
}

// Selects the workspace first and goes to the vault in the continuation. Meanwhile opening_ makes
// further taps do nothing, so two taps cannot push two vaults.
void WorkspaceHubMobileLayout::open(const std::string& workspaceId) {
    if (opening_) return; // one opening at a time
    opening_ = true;
    const auto ops = container_.read(workspaceScreenOpsProvider);
    // Converted now because the parameter is a reference that need not last until the continuation
    // runs.
    const QString id = QString::fromStdString(workspaceId);
    // The vault opens once the opening ends, whatever its outcome (it shows it).
    tw::then(this, ops->select(container_, workspaceId), [this, id](const QFuture<void>&) {
        // Cleared before navigating, so the list reacts again when the user comes back to it.
        opening_ = false;
        workspace::openWorkspaceVault(this, id);
    });
}

// The navigator may know the page by an outer widget, as this layout sits inside the adaptive
// widget and that inside the hub screen. The walk therefore offers each ancestor in turn and stops
// at the first one that close() accepts.
void WorkspaceHubMobileLayout::back() {
    Navigator* navigator = Navigator::of(this);
    if (navigator == nullptr) return;
    for (QWidget* w = this; w != nullptr; w = w->parentWidget()) {
        if (navigator->close(w)) return;
    }
    // Nothing to go back to: the gate's route, which shows the home.
    navigator->popToBottom();
}

// A new menu is made for each click and deletes itself on closing, so none pile up under this
// layout. Its two entries lead to the same pages as the buttons of the empty view.
void WorkspaceHubMobileLayout::showAddMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("hubAddMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* create = menu->addAction(translate("ui.workspace_hub_screen.creer_un_workspace"));
    create->setObjectName(QStringLiteral("create"));
    connect(create, &QAction::triggered, this, &WorkspaceHubMobileLayout::openCreate);
    QAction* join = menu->addAction(translate("ui.workspace_hub_screen.rejoindre_via_code"));
    join->setObjectName(QStringLiteral("join"));
    connect(join, &QAction::triggered, this, &WorkspaceHubMobileLayout::openJoin);
    // popup(), not exec(): a resize may delete this layout while the menu is open.
    const QPoint at = add_->mapToGlobal(QPoint(layoutDirection() == Qt::RightToLeft ? 0 : add_->width(), add_->height()));
    // Left to right, the menu is moved back by its own width so that its right edge meets the
    // button's: with that edge at 390 and a menu of 180 it starts at 210. Right to left, the
    // button's lower left corner is passed unchanged.
    menu->popup(layoutDirection() == Qt::RightToLeft ? at : at - QPoint(menu->sizeHint().width(), 0));
}

// ---- desktop ----

WorkspaceHubDesktopLayout::WorkspaceHubDesktopLayout(ProviderContainer& container, WorkspaceScreenFactories factories,
                                                     QWidget* parent)
    : WorkspaceHubLayoutBase(container, std::move(factories), true, parent) {
    // The base class has been told true for desktop, which gives the cards their wider measures,
    // the description line and the fixed count texts.
    setObjectName(QStringLiteral("WorkspaceHubDesktopLayout"));
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The sidebar is optional twice over: the factory may be unset, and it may return null. In
    // both cases the main column takes the full width.
    if (factories_.sidebar) {
        if (QWidget* sidebar = factories_.sidebar(container_)) {
            sidebar->setParent(this);
            row->addWidget(sidebar);
        }
    }
    auto* main = new QWidget(this);
    auto* outer = new QVBoxLayout(main);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The stretch gives the main column the width the sidebar leaves.
    row->addWidget(main, 1);

    auto* header = new QFrame(main);
    header->setObjectName(QStringLiteral("hubHeader"));
    header->setStyleSheet(QStringLiteral("#hubHeader { background: white; border-bottom: 1px solid %1; }")
                              .arg(theme.outline.name()));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(32, 20, 32, 20);
    bar->setSpacing(14);
    bar->addWidget(iconTile(VectorIcon::Shape::People, QColor::fromRgba(kGold), 44, header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(translate("ui.workspace_hub_desktop_layout.espaces_de_travail"), header);
    title->setObjectName(QStringLiteral("hubTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    titles->addWidget(title);
    auto* subtitle = new QLabel(translate("ui.workspace_hub_desktop_layout.coffres_collaboratifs_chiffres_de_bout"), header);
    subtitle->setObjectName(QStringLiteral("hubSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    setRole(subtitle, "caption");
    titles->addWidget(subtitle);
    // The titles take the spare width and so push the two buttons to the trailing edge of the
    // header.
    bar->addLayout(titles, 1);
    auto* join = makeButton(translate("ui.workspace_hub_desktop_layout.rejoindre"), "text", "headerJoin", header);
    join->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: %2px; padding: 0 18px; }")
                            .arg(theme.primary.name())
                            .arg(theme.metrics.radiusSmall));
    connect(join, &QPushButton::clicked, this, &WorkspaceHubDesktopLayout::openJoin);
    bar->addWidget(join);
    auto* create = makeButton(translate("ui.workspace_hub_desktop_layout.creer"), "primary", "headerCreate", header);
    // Maximum stops the button from growing past its size hint, so it stays as wide as its caption
    // and padding need.
    create->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    create->setStyleSheet(QStringLiteral("QPushButton { padding: 0 22px; }"));
    connect(create, &QPushButton::clicked, this, &WorkspaceHubDesktopLayout::openCreate);
    bar->addWidget(create);
    outer->addWidget(header);

    body_ = new QStackedWidget(main);
    empty_ = new QWidget(body_);
    empty_->setObjectName(QStringLiteral("hubEmpty"));
    {
        auto* column = new QVBoxLayout(empty_);
        column->setContentsMargins(96, 24, 96, 24);
        column->setSpacing(14);
        // With two parts of stretch below against one here, the content sits a third of the way
        // down the spare height.
        column->addStretch(1);
        column->addWidget(iconTile(VectorIcon::Shape::Grid, QColor::fromRgba(kGold), 96, empty_), 0, Qt::AlignHCenter);
        addText(column, translate("ui.workspace_hub_desktop_layout.aucun_espace_de_travail"), "title", "emptyTitle");
        addText(column, translate("ui.workspace_hub_desktop_layout.creez_ou_rejoignez_un_espace"), "subtitle",
                "emptyText");
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        // Equal stretches on both sides of the pair keep the buttons centred.
        buttons->addStretch(1);
        auto* emptyCreate =
            makeButton(translate("ui.workspace_hub_desktop_layout.creer_un_workspace"), "primary", "emptyCreate", empty_);
        emptyCreate->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        emptyCreate->setStyleSheet(QStringLiteral("QPushButton { padding: 0 22px; }"));
        connect(emptyCreate, &QPushButton::clicked, this, &WorkspaceHubDesktopLayout::openCreate);
        buttons->addWidget(emptyCreate);
        auto* emptyJoin =
            makeButton(translate("ui.workspace_hub_desktop_layout.rejoindre_via_code"), "text", "emptyJoin", empty_);
        emptyJoin->setMinimumHeight(theme.metrics.controlHeight);
        emptyJoin->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: %2px; padding: 0 22px; }")
                                     .arg(theme.primary.name())
                                     .arg(theme.metrics.radius));
        connect(emptyJoin, &QPushButton::clicked, this, &WorkspaceHubDesktopLayout::openJoin);
        buttons->addWidget(emptyJoin);
        buttons->addStretch(1);
        column->addLayout(buttons);
        column->addStretch(2);
    }
    // The empty page has to come first here too, ahead of the list and error pages.
    body_->addWidget(empty_);

    addListAndErrorPages(QMargins(32, 24, 32, 32));
    // A bar that is present at all times keeps the cards at one width, whether or not the list is
    // long enough to scroll.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(body_, 1);
    // Draws what the notifier already holds, or the error kept by the base constructor; earlier
    // calls would have returned without a list.
    render();
}

// Same message as in the narrow layout, placed in this layout's own sentence.
QString WorkspaceHubDesktopLayout::loadErrorText() const {
    return translate("ui.workspace_hub_desktop_layout.erreur_de_chargement", {{QStringLiteral("e"), errorText_}});
}

// Starts the selection and goes to the vault at once. The returned future is not kept, so neither
// completion nor failure is noticed here, and no flag like opening_ is involved.
void WorkspaceHubDesktopLayout::open(const std::string& workspaceId) {
    // The vault shows the opening while it runs.
    container_.read(workspaceScreenOpsProvider)->select(container_, workspaceId);
    workspace::openWorkspaceVault(this, QString::fromStdString(workspaceId));
}

} // namespace tw
