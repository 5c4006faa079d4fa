/*
 * Shows one workspace's vault and keeps it in step with its notifier. bind() attaches the
 * notifier, buildChrome() creates the lasting widgets for the desktop or mobile form, and render()
 * picks one of four pages and fills the vault page from the current state. Notifier changes,
 * search edits and layout-changing resizes all end in render(), while folder clicks only ask the
 * notifier to navigate and let its change signal do the redraw. Banner, breadcrumbs and content
 * are rebuilt on each vault render; the search field survives, so typing is not interrupted.
 */
#include "features/workspace/presentation/vault/WorkspaceVaultScreen.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/FlowLayout.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/vault/WorkspaceFolderDialogs.h"
#include "features/workspace/presentation/vault/WorkspaceVaultRules.h"
#include "features/workspace/presentation/vault/WorkspaceVaultWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QStackedWidget>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace tw {

using namespace workspace_vault;

namespace {

// Empties a layout and its nested layouts. Taking items from the front until none is left also
// removes stretches and spacings, which are neither widget nor layout.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // the widget may be the one whose event is being handled
            w->hide();
            // A widget waiting for deletion still exists as a child; without its name a lookup by
            // object name finds the new widget that replaces it.
            w->setObjectName(QString());
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // For a nested layout the item is the layout itself, so this deletes it, and it has to
        // come after the recursive call.
        delete item;
    }
}

QLabel* heading(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: #555555;"));
    return label;
}

QPushButton* actionButton(const QString& text, VectorIcon::Shape icon, QRgb background, const char* objectName,
                          QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(QIcon(VectorIcon::pixmap(icon, 18, Qt::white, 2.0)));
    button->setIconSize(QSize(18, 18));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                         " padding: 8px 14px; font-weight: 600; }")
                              .arg(QColor::fromRgba(background).name()));
    return button;
}

// A centred symbol in a pale disc, a title, a text and an optional action.
QWidget* centredNotice(VectorIcon::Shape icon, const QString& title, const QString& text, const char* objectName,
                       QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(objectName));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    auto* disc = new QFrame(box);
    // The fixed side of 88 and the corner radius of 44 together make the circle, so they must
    // change together.
    disc->setFixedSize(88, 88);
    disc->setStyleSheet(QStringLiteral("QFrame { background: rgba(212, 175, 55, 0.14); border-radius: 44px; }"));
    auto* discLayout = new QVBoxLayout(disc);
    discLayout->setContentsMargins(0, 0, 0, 0);
    discLayout->addWidget(iconLabel(icon, 40, QColor::fromRgba(colours::kGold), disc), 0, Qt::AlignCenter);
    column->addWidget(disc, 0, Qt::AlignHCenter);
    auto* t = new QLabel(title, box);
    t->setObjectName(QStringLiteral("noticeTitle"));
    t->setWordWrap(true);
    t->setAlignment(Qt::AlignCenter);
    setRole(t, "subtitle");
    QFont tf = t->font();
    tf.setBold(true);
    t->setFont(tf);
    column->addWidget(t);
    auto* body = new QLabel(text, box);
    body->setObjectName(QStringLiteral("noticeText"));
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    setRole(body, "caption");
    column->addWidget(body);
    // Has to stay the last item: buildNoResultsFound() inserts its button just before this stretch
    // to keep the whole group centred.
    column->addStretch(1);
    return box;
}

} // namespace

// The order at the end matters. root_ must exist before buildChrome() fills it, and bind() comes
// before render() so that the first picture already shows the notifier's state or the provider's
// error.
WorkspaceVaultScreen::WorkspaceVaultScreen(ProviderContainer& container, QString workspaceId, SidebarFactory sidebar,
                                           Actions actions, QWidget* parent)
    : QWidget(parent), container_(container), workspaceId_(std::move(workspaceId)), sidebar_(std::move(sidebar)),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("WorkspaceVaultScreen"));
    setProperty("workspaceId", workspaceId_);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(colours::kBackground));
    setPalette(pal);
    root_ = new QHBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    bind();
    buildChrome();
    render();
}

WorkspaceVaultScreen::~WorkspaceVaultScreen() = default;

// Follows the provider for the notifier. watch() gives the present one, which is attached at once,
// and the callback attaches each later one. An exception thrown here does not leave the
// constructor; its text is kept for the error page.
void WorkspaceVaultScreen::bind() {
    try {
        // Captured by copy in the callback below, because this local lambda is gone when a later
        // notifier arrives.
        auto attach = [this](const std::shared_ptr<WorkspaceNotifier>& notifier) {
            // Drops the connections to the former notifier. Otherwise its changes would go on
            // redrawing this screen, and being handed the same notifier twice would render twice
            // per change.
            if (notifier_) disconnect(notifier_.get(), nullptr, this, nullptr);
            notifier_ = notifier;
            providerError_.reset();
            if (notifier_) connect(notifier_.get(), &Notifier::stateChanged, this, &WorkspaceVaultScreen::render);
        };
        attach(container_.watch(workspaceProvider, this, std::function<void(const std::shared_ptr<WorkspaceNotifier>&)>(
                                                             [this, attach](const std::shared_ptr<WorkspaceNotifier>& n) {
                                                                 attach(n);
                                                                 // A newly attached notifier need not have signalled
                                                                 // anything yet, so its state is drawn explicitly.
                                                                 render();
                                                             })));
    } catch (const std::exception& e) {
        // Leaves notifier_ as it was; render() tests providerError_ before it looks at the state.
        providerError_ = QString::fromUtf8(e.what());
    }
}

// Crossing the desktop width rebuilds everything, since the two forms differ in margins, bars and
// sidebar. Within the mobile form a new width needs only a render, a change of height alone needs
// nothing, and the desktop form leaves resizing to its layouts.
void WorkspaceVaultScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool desktop = AdaptiveLayout::isDesktopWidth(event->size().width());
    if (desktop != desktop_) {
        desktop_ = desktop;
        buildChrome();
        render();
    } else if (!desktop_ && event->size().width() != event->oldSize().width()) {
        render(); // the mobile tiles keep their 3:2 shape at the new width
    }
}

// Replaces the whole widget tree for the form in desktop_. It sets the member pointers that the
// render methods use but fills in no state, so a render() has to follow. The search text survives
// in query_, and folder and rights come from the notifier.
void WorkspaceVaultScreen::buildChrome() {
    clearLayout(root_);
    chromeDesktop_ = desktop_;
    // The former sidebar was handed to deferred deletion just above, so the old pointer must not
    // stay in use, above all when the new form has no sidebar.
    sidebarWidget_ = nullptr;
    if (desktop_ && sidebar_) {
        sidebarWidget_ = sidebar_(container_);
        // The factory may return nothing, and the main column then takes the full width.
        if (sidebarWidget_) root_->addWidget(sidebarWidget_);
    }
    auto* main = new QWidget(this);
    main->setObjectName(QStringLiteral("vaultMain"));
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(0);
    root_->addWidget(main, 1);
    const AppTheme& theme = currentTheme();

    // the mobile bar
    appBar_ = new QWidget(main);
    appBar_->setObjectName(QStringLiteral("vaultAppBar"));
    auto* bar = new QHBoxLayout(appBar_);
    bar->setContentsMargins(8, 8, 12, 4);
    bar->setSpacing(6);
    auto* back = makeBackButton(vaultText("retour"), appBar_);
    back->setObjectName(QStringLiteral("vaultBack"));
    connect(back, &QToolButton::clicked, this, &WorkspaceVaultScreen::goBack);
    bar->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new QLabel(vaultText("coffre_partage"), appBar_);
    title->setObjectName(QStringLiteral("vaultTitle"));
    QFont tf = title->font();
    tf.setPixelSize(17);
    tf.setBold(true);
    title->setFont(tf);
    titles->addWidget(title);
    roleLabel_ = new QLabel(appBar_);
    roleLabel_->setObjectName(QStringLiteral("vaultRole"));
    roleLabel_->setStyleSheet(QStringLiteral("color: #8A8A8A; font-size: 11px;"));
    // a Latin role under an Arabic title keeps the title's side
    roleLabel_->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute |
                             (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    titles->addWidget(roleLabel_);
    bar->addLayout(titles, 1);
    adminIcon_ = iconButton(VectorIcon::Shape::AdminPanel, 22, QColor::fromRgba(colours::kGold),
                            vaultText("administration"), "vaultAdminIcon", appBar_);
    connect(adminIcon_, &QPushButton::clicked, this, [this] {
        // The action is an optional callback; when it is empty, the click does nothing.
        if (actions_.openAdmin) actions_.openAdmin(this, workspaceId_);
    });
    bar->addWidget(adminIcon_);
    mainColumn->addWidget(appBar_);

    // render() uses the Page value as an index into this stack. The pages must therefore be added
    // in the order of the enum's values: loading, error, denied, vault. Adding or moving one here
    // means changing the enum as well.
    pages_ = new QStackedWidget(main);
    mainColumn->addWidget(pages_, 1);

    // loading
    auto* loading = new QWidget(pages_);
    loading->setObjectName(QStringLiteral("vaultLoading"));
    auto* lc = new QVBoxLayout(loading);
    lc->addStretch(1);
    auto* ring = new ProgressRing(40, loading);
    lc->addWidget(ring, 0, Qt::AlignHCenter);
    lc->addStretch(1);
    pages_->addWidget(loading);

    // provider error
    auto* error = new QWidget(pages_);
    error->setObjectName(QStringLiteral("vaultError"));
    auto* ec = new QVBoxLayout(error);
    ec->setContentsMargins(24, 24, 24, 24);
    ec->addStretch(1);
    errorText_ = new QLabel(error);
    errorText_->setObjectName(QStringLiteral("vaultErrorText"));
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignCenter);
    ec->addWidget(errorText_);
    ec->addStretch(1);
    pages_->addWidget(error);

    // denied access: a bar with only a back button, in both forms
    auto* denied = new QWidget(pages_);
    denied->setObjectName(QStringLiteral("vaultDenied"));
    auto* dc = new QVBoxLayout(denied);
    dc->setContentsMargins(8, 8, 8, 24);
    auto* deniedBack = makeBackButton(vaultText("retour"), denied);
    deniedBack->setObjectName(QStringLiteral("vaultDeniedBack"));
    connect(deniedBack, &QToolButton::clicked, this, [this] {
        // When the navigator does not close this page, it goes back to the bottom page instead, so
        // the button still leads away from the denied vault.
        if (auto* nav = Navigator::of(this); nav && !nav->close(this)) nav->popToBottom();
    });
    dc->addWidget(deniedBack, 0, Qt::AlignLeft);
    dc->addStretch(1);
    dc->addWidget(iconLabel(VectorIcon::Shape::Lock, 64, QColor::fromRgba(colours::kDeniedRed), denied), 0, Qt::AlignHCenter);
    auto* deniedTitle = new QLabel(vaultText("acces_refuse"), denied);
    deniedTitle->setObjectName(QStringLiteral("vaultDeniedTitle"));
    deniedTitle->setAlignment(Qt::AlignCenter);
    deniedTitle->setWordWrap(true);
    QFont df = deniedTitle->font();
    df.setPixelSize(20);
    df.setBold(true);
    deniedTitle->setFont(df);
    dc->addWidget(deniedTitle);
    deniedText_ = new QLabel(denied);
    deniedText_->setObjectName(QStringLiteral("vaultDeniedText"));
    deniedText_->setAlignment(Qt::AlignCenter);
    deniedText_->setWordWrap(true);
    deniedText_->setContentsMargins(24, 0, 24, 0);
    setRole(deniedText_, "caption");
    dc->addWidget(deniedText_);
    dc->addStretch(2);
    pages_->addWidget(denied);

    // the vault
    vaultPage_ = new QWidget(pages_);
    vaultPage_->setObjectName(QStringLiteral("vaultPage"));
    auto* vc = new QVBoxLayout(vaultPage_);
    // buildFoldersSection() subtracts 32 from the width for the two mobile margins of 16, so a new
    // mobile value here must be carried over there.
    const int pad = desktop_ ? 32 : 16;
    vc->setContentsMargins(pad, desktop_ ? 28 : 8, pad, 0);
    vc->setSpacing(desktop_ ? 16 : 12);
    // The banner, the breadcrumbs and the content each have a slot of their own, which a render
    // empties and refills without touching the search field and buttons between them.
    bannerSlot_ = new QVBoxLayout;
    bannerSlot_->setContentsMargins(0, 0, 0, 0);
    vc->addLayout(bannerSlot_);

    auto* searchBox = new QHBoxLayout;
    searchBox->setSpacing(4);
    search_ = new QLineEdit(vaultPage_);
    search_->setObjectName(QStringLiteral("vaultSearch"));
    search_->setPlaceholderText(vaultText("rechercher_par_titre_description_ou"));
    search_->addAction(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Search, 18, QColor::fromRgba(colours::kGold), 2.0)),
                       QLineEdit::LeadingPosition);
    // Set before textChanged is connected. On a rebuild chromeBuilt_ is already true, so the
    // signal would otherwise render a page whose slots are not all built yet.
    search_->setText(query_);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #E4E2DA; border-radius: 12px;"
                                          " padding: 8px 10px; }"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Stored first because render() reads query_, not the field. Each edit redraws the results
        // at once.
        query_ = text;
        render();
    });
    searchBox->addWidget(search_, 1);
    clearSearch_ = iconButton(VectorIcon::Shape::Close, 18, theme.onSurfaceVariant, vaultText("effacer"), "vaultSearchClear",
                              vaultPage_);
    // Clearing the field emits textChanged, so query_ and the results follow by the same path as
    // typing.
    connect(clearSearch_, &QPushButton::clicked, search_, &QLineEdit::clear);
    searchBox->addWidget(clearSearch_);
    vc->addLayout(searchBox);

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    auto* explorer = new QLabel(vaultText("explorateur_zk"), vaultPage_);
    explorer->setObjectName(QStringLiteral("vaultExplorerTitle"));
    explorer->setWordWrap(true);
    QFont ef = explorer->font();
    ef.setPixelSize(desktop_ ? 18 : 16);
    ef.setBold(true);
    explorer->setFont(ef);
    actionRow->addWidget(explorer, 1);
    adminButton_ = actionButton(vaultText("administration"), VectorIcon::Shape::AdminPanel, colours::kGold,
                                "vaultAdminButton", vaultPage_);
    connect(adminButton_, &QPushButton::clicked, this, [this] {
        if (actions_.openAdmin) actions_.openAdmin(this, workspaceId_);
    });
    actionRow->addWidget(adminButton_);
    newFolder_ = actionButton(vaultText("nouveau_dossier"), VectorIcon::Shape::Folder, colours::kGreen, "vaultNewFolder",
                              vaultPage_);
    connect(newFolder_, &QPushButton::clicked, this, [this] {
        // Without a notifier there is nowhere to create a folder, so no dialog opens.
        if (notifier_) showCreateDirectoryDialog(this, notifier_);
    });
    actionRow->addWidget(newFolder_);
    vc->addLayout(actionRow);

    crumbSlot_ = new QVBoxLayout;
    crumbSlot_->setContentsMargins(0, 0, 0, 0);
    vc->addLayout(crumbSlot_);

    auto* scroll = new QScrollArea(vaultPage_);
    scroll->setObjectName(QStringLiteral("vaultContent"));
    // The inner widget takes the width of the view, which lets its labels wrap and its tiles fill
    // the row; only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget;
    contentSlot_ = new QVBoxLayout(inner);
    contentSlot_->setContentsMargins(0, 0, 0, 0);
    contentSlot_->setSpacing(0);
    scroll->setWidget(inner);
    contentScroll_ = scroll;
    vc->addWidget(scroll, 1);
    pages_->addWidget(vaultPage_);
    // From here on render() may touch the member widgets.
    chromeBuilt_ = true;
}

// Redraws the screen from the current user and state; it can be called at any time and does
// nothing until the chrome exists.
void WorkspaceVaultScreen::render() {
    if (!chromeBuilt_) return;
    try {
        // Read anew on each render, as rights and role depend on it. A user without an id gives an
        // empty text, and so does a provider that throws.
        if (auto user = container_.read(firestoreUserProvider)) uid_ = user->uid().value_or("");
    } catch (const std::exception&) {
        uid_.clear();
    }
    Page page = Page::Vault;
    // Stands in for the state while there is no notifier. It is a local of this function so that
    // the reference below stays valid to the end of the render.
    const WorkspaceState empty;
    const WorkspaceState& state = notifier_ ? notifier_->state() : empty;
    // The order sets the priority: a provider error hides everything else, and loading hides an
    // error message in the state. Any such message that remains shows the denied page.
    if (providerError_) {
        page = Page::Error;
        errorText_->setText(vaultText("erreur", {{QStringLiteral("e"), *providerError_}}));
    } else if (state.isLoading) {
        page = Page::Loading;
    } else if (state.errorMessage) {
        page = Page::Denied;
        deniedText_->setText(QString::fromStdString(*state.errorMessage));
    }
    pages_->setCurrentIndex(static_cast<int>(page));
    const bool vault = page == Page::Vault;
    // Sidebar and mobile bar belong to the vault page alone; the denied page brings its own back
    // button.
    if (sidebarWidget_) sidebarWidget_->setVisible(vault);
    appBar_->setVisible(vault && !desktop_);
    if (vault) renderVault(state);
}

void WorkspaceVaultScreen::renderVault(const WorkspaceState& state) {
    // Null when the user is not in the member list; the role label is then hidden and its old text
    // does not show.
    const WorkspaceMember* me = state.memberFor(uid_);
    roleLabel_->setVisible(me != nullptr);
    if (me) roleLabel_->setText(QString::fromLatin1(workspaceRoleName(me->role)));
    const bool admin = canAdminister(state, uid_);
    // The two admin controls exclude each other: an administrator sees the icon in the mobile bar
    // or the button in the desktop row, and other members see neither.
    adminIcon_->setVisible(admin && !desktop_);
    adminButton_->setVisible(admin && desktop_);
    newFolder_->setVisible(canEditFolders(state, uid_));
    clearSearch_->setVisible(!query_.isEmpty());

    clearLayout(bannerSlot_);
    bannerSlot_->addWidget(buildStatsBanner(state));
    clearLayout(crumbSlot_);
    crumbSlot_->addWidget(buildBreadcrumbs(state));
    fillContent(state);
}

// Rebuilds the scrolled part. It compares folder and query with those of the last fill to tell a
// refresh of the same view from a new view, and the two remembered values are updated only after
// that comparison.
void WorkspaceVaultScreen::fillContent(const WorkspaceState& state) {
    // a listener's update rebuilds the content: the reader keeps their place
    const bool sameView = shownFolder_ == state.activeDirectoryId && shownQuery_ == query_;
    shownFolder_ = state.activeDirectoryId;
    shownQuery_ = query_;
    // Must be read before the content is cleared, since emptying the area shrinks the scroll range
    // and the position would be lost. A refresh at 600 returns to 600; another folder or query
    // starts at 0.
    const int position = sameView ? contentScroll_->verticalScrollBar()->value() : 0;
    // Only a new view goes back to the first page of cards, so a change signal does not fold up a
    // list the reader has extended.
    if (!sameView) cardLimit_ = kCardPage;
    // Runs on the next turn of the event loop, when the new content is in place; set now, the
    // value would be cut to the old or empty range. Qt limits it to the new range if the content
    // became shorter. The scroll area is the context, so the call is dropped if a rebuild has
    // destroyed it.
    QTimer::singleShot(0, contentScroll_, [scroll = contentScroll_, position] {
        scroll->verticalScrollBar()->setValue(position);
    });
    clearLayout(contentSlot_);
    const auto folders = foldersInView(state);
    const auto bundles = bundlesInView(state, query_);
    // Folders are not filtered by a search, so an active folder with subfolders keeps them on
    // screen even when no proof matches. The notice for an empty result appears only when there
    // are no subfolders either.
    if (!folders.empty() || !bundles.empty()) {
        // The section is null when no folder is in view, and nothing is added for it.
        if (QWidget* f = buildFoldersSection(state, canEditFolders(state, uid_))) contentSlot_->addWidget(f);
        contentSlot_->addWidget(buildBundlesSection(state));
        contentSlot_->addSpacing(40);
        // Takes the spare height, so a short list stays at the top.
        contentSlot_->addStretch(1);
    } else if (!query_.isEmpty()) {
        contentSlot_->addWidget(buildNoResultsFound(), 1);
    } else {
        contentSlot_->addWidget(buildEmptyVault(), 1);
    }
}

// The counts cover the whole workspace, whatever the active folder or search, and proofs not yet
// decrypted are included.
QWidget* WorkspaceVaultScreen::buildStatsBanner(const WorkspaceState& state) {
    auto* banner = new QFrame(vaultPage_);
    banner->setObjectName(QStringLiteral("vaultStats"));
    banner->setStyleSheet(QStringLiteral("QFrame#vaultStats { background: #1A1A1A; border-radius: 16px; }"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, desktop_ ? 18 : 12, 12, desktop_ ? 18 : 12);
    row->setSpacing(4);
    row->addWidget(makeStatItem(QString::number(state.members.size()), vaultText("membres"), VectorIcon::Shape::People,
                                desktop_, "statMembers", banner), 1);
    row->addWidget(makeStatDivider(banner), 0, Qt::AlignVCenter);
    row->addWidget(makeStatItem(QString::number(state.encryptedBundles.size()), vaultText("preuves"),
                                VectorIcon::Shape::Shield, desktop_, "statProofs", banner), 1);
    row->addWidget(makeStatDivider(banner), 0, Qt::AlignVCenter);
    row->addWidget(makeStatItem(QStringLiteral("E2EE"), vaultText("wmk_actif"), VectorIcon::Shape::Lock, desktop_,
                                "statKey", banner), 1);
    return banner;
}

// One flat button per crumb, with a chevron before each but the first. The row has a fixed height
// and lies in its own scroll area, so a long trail does not force the page to grow wider.
QWidget* WorkspaceVaultScreen::buildBreadcrumbs(const WorkspaceState& state) {
    auto* scroll = new QScrollArea(vaultPage_);
    scroll->setObjectName(QStringLiteral("vaultCrumbs"));
    scroll->setFixedHeight(36);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const auto trail = breadcrumbs(state);
    for (std::size_t i = 0; i < trail.size(); ++i) {
        const bool last = i + 1 == trail.size();
        if (i > 0) {
            // the chevron points the way of reading
            auto* chevron = new QLabel(inner);
            QPixmap pm = VectorIcon::pixmap(VectorIcon::Shape::ChevronRight, 14, QColor(0xFF9E9E9E), 2.0);
            if (layoutDirection() == Qt::RightToLeft) {
                pm = pm.transformed(QTransform().scale(-1, 1));
                // The mirrored pixmap is a new one, so its ratio is set again to keep it at the
                // logical size of 14.
                pm.setDevicePixelRatio(2.0);
            }
            chevron->setPixmap(pm);
            chevron->setFixedSize(14, 14);
            row->addWidget(chevron);
        }
        auto* crumb = new QPushButton(trail[i].name, inner);
        crumb->setObjectName(QStringLiteral("vaultCrumb"));
        // The root crumb has no id and carries an empty text here; the click below still passes
        // the real optional.
        crumb->setProperty("folderId", QString::fromStdString(trail[i].id.value_or("")));
        crumb->setFlat(true);
        crumb->setCursor(Qt::PointingHandCursor);
        crumb->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 4px 4px;"
                                            " color: %1; font-weight: %2; }")
                                 .arg(last ? QStringLiteral("#D4AF37") : QStringLiteral("#555555"),
                                      last ? QStringLiteral("600") : QStringLiteral("400")));
        // The id is copied into the handler because `trail` ends with this method. An empty id
        // navigates to the root.
        connect(crumb, &QPushButton::clicked, this, [this, id = trail[i].id] {
            if (notifier_) notifier_->navigateToDirectory(id);
        });
        row->addWidget(crumb);
    }
    row->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

// Draws the same folders in two forms: chips that wrap on a desktop, and a grid of two columns on
// mobile. Returns null when there is nothing to show, so the caller must check.
QWidget* WorkspaceVaultScreen::buildFoldersSection(const WorkspaceState& state, bool canEdit) {
    const auto folders = foldersInView(state);
    if (folders.empty()) return nullptr;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("vaultFolders"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(10);
    column->addWidget(heading(vaultText("dossiers"), "vaultFoldersHeading", section));
    // Returns a handler that owns a copy of the folder's id, as each chip or tile needs its own
    // and outlives the loop that makes it.
    auto open = [this](const std::string& id) {
        return [this, id] {
            if (notifier_) notifier_->navigateToDirectory(id);
        };
    };
    auto options = [this](const std::string& id) { return [this, id] { openFolderOptions(id); }; };
    if (desktop_) {
        auto* flowHost = new QWidget(section);
        auto* flow = new FlowLayout(flowHost, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto* f : folders) {
            const FolderView view{f->id, folderName(state, f->id), folderColorHex(state, f->id), f->updatedAt};
            flow->addWidget(makeFolderChip(view, canEdit, open(f->id), options(f->id), flowHost));
        }
        column->addWidget(flowHost);
    } else {
        auto* gridHost = new QWidget(section);
        auto* grid = new QGridLayout(gridHost);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(12);
        // The lower bound keeps the tile height positive when the screen has little or no width
        // yet.
        const int available = std::max(200, width() - 32);
        // Two columns share what is left after the gap of 12, and the height is two thirds of a
        // column. A screen 400 wide leaves 368, so a column is 178 and the tile 118 high, the
        // fraction being dropped.
        const int tileHeight = static_cast<int>(((available - 12) / 2) / 1.5);
        int i = 0;
        for (const auto* f : folders) {
            const FolderView view{f->id, folderName(state, f->id), folderColorHex(state, f->id), f->updatedAt};
            QWidget* tile = makeFolderTile(view, canEdit, open(f->id), options(f->id), gridHost);
            tile->setFixedHeight(tileHeight);
            // Fills row by row: the third folder has i = 2 and lands in row 1, column 0.
            grid->addWidget(tile, i / 2, i % 2);
            ++i;
        }
        // Equal stretch on both columns keeps a single tile at half the width instead of letting
        // it fill the row.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        column->addWidget(gridHost);
    }
    return section;
}

// Shows at most cardLimit_ proofs and a button for the rest, so a large vault does not create all
// its cards at once.
QWidget* WorkspaceVaultScreen::buildBundlesSection(const WorkspaceState& state) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("vaultBundles"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const auto bundles = bundlesInView(state, query_);
    // fillContent() comes here without proofs only when there are folders to show; the note then
    // stands below them.
    if (bundles.empty()) {
        auto* none = new QLabel(vaultText("ce_dossier_ne_contient_pas"), section);
        none->setObjectName(QStringLiteral("vaultFolderEmpty"));
        none->setWordWrap(true);
        none->setAlignment(Qt::AlignCenter);
        setRole(none, "caption");
        column->addSpacing(24);
        column->addWidget(none);
        return section;
    }
    column->addWidget(heading(vaultText("preuves_2"), "vaultBundlesHeading", section));
    const bool canMove = canEditFolders(state, uid_);
    int shown = 0;
    for (const auto* b : bundles) {
        // The counter is compared before it is raised. With a limit of 20, cards are made while it
        // is 0 to 19, and the 21st proof ends the loop.
        if (shown++ == cardLimit_) break;
        WorkspaceBundleCard::Data data;
        data.bundleId = b->bundleId;
        // A proof without a decrypted entry still gets a card, with data.bundle left unset.
        if (const auto it = state.decryptedBundles.find(b->bundleId); it != state.decryptedBundles.end()) {
            data.bundle = it->second;
        }
        data.authorUid = b->authorUid;
        data.currentUid = uid_;
        data.createdAt = QDateTime::fromMSecsSinceEpoch(b->createdAt);
        data.desktop = desktop_;
        data.canMove = canMove;
        auto* card = new WorkspaceBundleCard(std::move(data), section);
        connect(card, &WorkspaceBundleCard::detailsRequested, this, [this](const QString& id) {
            if (actions_.openDetails) actions_.openDetails(this, workspaceId_, id);
        });
        connect(card, &WorkspaceBundleCard::moveRequested, this, [this](const QString& id) {
            // The id of the proof goes to the move dialog, which looks up its present folder
            // itself at that moment.
            if (notifier_) showMoveBundleDialog(this, notifier_, id.toStdString());
        });
        connect(card, &WorkspaceBundleCard::encryptedTapped, this, [this] {
            showSnackBar(this, vaultText("cette_preuve_est_chiffree_de"), QColor::fromRgba(colours::kCardRed));
        });
        column->addWidget(card);
    }
    if (static_cast<int>(bundles.size()) > cardLimit_) {
        // With 45 proofs and a limit of 20, the button announces 25 more.
        const int left = static_cast<int>(bundles.size()) - cardLimit_;
        auto* more = makeButton(vaultText("afficher_la_suite", {{QStringLiteral("count"), QString::number(left)}}), "text",
                                "vaultShowMore", section);
        connect(more, &QPushButton::clicked, this, [this] {
            // Folder and query are unchanged, so the render counts as the same view: the raised
            // limit and the scroll position both stay. The render also discards this very button
            // during its own click, which works because clearLayout() defers the deletion.
            cardLimit_ += kCardPage;
            render();
        });
        column->addWidget(more, 0, Qt::AlignHCenter);
    }
    return section;
}

QWidget* WorkspaceVaultScreen::buildEmptyVault() {
    return centredNotice(VectorIcon::Shape::Download, vaultText("aucune_preuve_partagee"),
                         vaultText("les_preuves_deposees_dans_ce"), "vaultEmpty", nullptr);
}

QWidget* WorkspaceVaultScreen::buildNoResultsFound() {
    auto* box = centredNotice(VectorIcon::Shape::SearchOff, vaultText("aucun_resultat_trouve"),
                              vaultText("aucune_preuve_ne_correspond_a", {{QStringLiteral("searchQuery"), query_}}),
                              "vaultNoResults", nullptr);
    auto* reset = makeButton(vaultText("reinitialiser_la_recherche"), "text", "vaultResetSearch", box);
    reset->setStyleSheet(QStringLiteral("QPushButton { color: #B08F1E; font-weight: 600; border: none; background: transparent; }"));
    // Relies on centredNotice() giving its box a QVBoxLayout that ends in a stretch. Inserting at
    // count - 1 puts the button under the text and before that stretch.
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    column->insertWidget(column->count() - 1, reset, 0, Qt::AlignHCenter);
    // Emptying the field triggers a render, which replaces this notice with the content of the
    // active folder.
    connect(reset, &QPushButton::clicked, search_, &QLineEdit::clear);
    return box;
}

// The right to edit is tested again at the click, because the member's role may have changed since
// the chip or tile was drawn. Name and colour are read from the state of the same moment.
void WorkspaceVaultScreen::openFolderOptions(const std::string& id) {
    if (!notifier_ || !canEditFolders(notifier_->state(), uid_)) return;
    const auto& state = notifier_->state();
    showFolderOptions(this, notifier_, desktop_, id, folderName(state, id), folderColorHex(state, id));
}

void WorkspaceVaultScreen::goBack() {
    // Inside a folder the button climbs one level: with B inside A and B active, the first press
    // shows A, the second the root, and the third leaves the page. An error message in the state
    // skips the climb and leaves at once.
    if (notifier_ && !notifier_->state().errorMessage && notifier_->state().activeDirectoryId) {
        notifier_->navigateToDirectory(parentOfActive(notifier_->state()));
        return;
    }
    // the gate's route stays: only this page leaves
    if (auto* nav = Navigator::of(this); nav && !nav->close(this)) nav->popToBottom();
}

} // namespace tw
