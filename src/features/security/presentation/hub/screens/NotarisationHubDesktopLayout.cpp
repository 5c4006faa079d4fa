/*
 * Builds the wide hub page once, in the constructor, and afterwards only brings it up to date. The
 * search field, category chips and folder chips write to a view object that belongs to this
 * layout, and the view's changed signal leads back to render(), which reads the statistics,
 * category, folders and records again. Controls therefore don't redraw the page themselves.
 * Opening a record and starting a new proof go to the screen instead, and folder editing goes to
 * dialogs made on demand.
 */
#include "features/security/presentation/hub/screens/NotarisationHubDesktopLayout.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/security/presentation/hub/HubRecordListModel.h"
#include "features/security/presentation/hub/HubView.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/security/presentation/hub/folders/FolderColor.h"
#include "features/security/presentation/hub/screens/HubFolderDialogs.h"
#include "features/security/presentation/hub/screens/HubWidgets.h"
#include "features/security/presentation/hub/screens/NotarisationHubScreen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {

// Puts this screen's prefix before the key, so t("nouvelle_preuve") looks up
// "ui.notarisation_hub_desktop_layout.nouvelle_preuve". Keys are read as Latin-1.
QString t(const char* key) {
    return translate(QStringLiteral("ui.notarisation_hub_desktop_layout.") + QString::fromLatin1(key));
}

constexpr int kContentPadding = 32;

// Used for both the header and the empty state, hence the object name as a parameter: it tells the
// two buttons apart. The theme colours are written into the style sheet as text, so a button keeps
// the colours that were current when it was made. darker(110) divides the colour's brightness by
// 1.1, for example from 220 to 200.
QPushButton* goldButton(const QString& text, const char* objectName, QWidget* parent) {
    const AppTheme& theme = currentTheme();
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setIcon(hubIcon(HubIcon::Plus, 18, Qt::white));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                         " padding: 0 20px; font-size: 14px; font-weight: 700; }"
                                         " QPushButton:hover { background: %2; }")
                              .arg(theme.seed.name(), theme.seed.darker(110).name()));
    return button;
}

} // namespace

// The view is created in the initialiser list because the widgets, lambdas and list model set up
// below all use it.
NotarisationHubDesktopLayout::NotarisationHubDesktopLayout(NotarisationHubScreen& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), view_(screen.model().createView(CategoryTable::desktop)) {
    setObjectName(QStringLiteral("NotarisationHubDesktopLayout"));
    const AppTheme& theme = currentTheme();
    // Narrower windows than the content wants still reach the other layout.
    setMinimumSize(1, 1);
    fillBackground(this, theme.surface);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The sidebar is optional twice over: the factory may be unset, or it may return null. In both
    // cases the content takes the whole width. Adding the sidebar to the row makes it a child of
    // this layout, so it is destroyed with it.
    if (screen.factories().sidebar) {
        if (QWidget* sidebar = screen.factories().sidebar(screen.container())) row->addWidget(sidebar);
    }
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("hubDesktopContent"));
    row->addWidget(content, 1);
    auto* column = new QVBoxLayout(content);
    // No bottom margin, so the record list runs down to the window's edge.
    column->setContentsMargins(kContentPadding, 28, kContentPadding, 0);
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(t("explorateur_zk"), content);
    title->setObjectName(QStringLiteral("hubTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 800;"));
    auto* subtitle = new QLabel(t("vos_preuves_chiffrees_et_notariees"), content);
    setRole(subtitle, "subtitle");
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto* newProof = goldButton(t("nouvelle_preuve"), "newProofButton", content);
    connect(newProof, &QPushButton::clicked, this, [this] { screen_.startNewNotarisation(true); });
    header->addWidget(newProof, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // The card looks up its own labels, so it needs the same prefix as t(), with the final dot.
    statistics_ = new HubStatisticsCard(QStringLiteral("ui.notarisation_hub_desktop_layout."), content);
    column->addWidget(statistics_);

    // Search row.
    auto* searchRow = new QHBoxLayout;
    search_ = new QLineEdit(content);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(t("rechercher_un_dossier_ou_une"));
    search_->addAction(hubIcon(HubIcon::Search, 18, theme.seed), QLineEdit::LeadingPosition);
    auto* clear = search_->addAction(hubIcon(HubIcon::Clear, 16, theme.onSurfaceVariant), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    // The field starts empty and textChanged has not fired yet, so the button has to be hidden by
    // hand here.
    clear->setVisible(false);
    connect(clear, &QAction::triggered, search_, &QLineEdit::clear);
    search_->setMinimumHeight(44);
    search_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px; padding: 0 8px;"
                                          " background: white; font-size: 14px; }")
                               .arg(theme.outline.name()));
    // Also serves the clear button: clearing the field emits textChanged with an empty text, which
    // hides the button and resets the view's query in one step. The query reaches the view as
    // UTF-8.
    connect(search_, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
        view_->setSearchQuery(text.toStdString());
    });
    searchRow->addWidget(search_, 1);
    auto* create = new QToolButton(content);
    create->setObjectName(QStringLiteral("createFolderButton"));
    create->setIcon(hubIcon(HubIcon::FolderPlus, 24, theme.seed));
    create->setIconSize(QSize(24, 24));
    create->setFixedSize(44, 44);
    create->setToolTip(t("creer_un_dossier"));
    create->setCursor(Qt::PointingHandCursor);
    create->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 12px; background: white; }"
                                         " QToolButton:hover { border-color: %2; }")
                              .arg(theme.outline.name(), theme.seed.name()));
    // The current folder is read at the moment of the click, so the new folder's parent is the one
    // then open, or no id at the top level.
    connect(create, &QToolButton::clicked, this, [this] { dialogs().create(view_->currentDirectoryId()); });
    searchRow->addWidget(create);
    column->addLayout(searchRow);

    // Category chips.
    auto* chipBox = new QWidget(content);
    chipBox->setObjectName(QStringLiteral("chipRow"));
    auto* chips = new FlowLayout(chipBox, 8);
    // Chips are stored in the order of kProofCategories. render() pairs the two by index, so a
    // chip must not be skipped or moved here.
    for (const ProofCategory category : kProofCategories) {
        auto* chip = makeHubChip(proofCategoryLabel(category),
                                 (std::string("category_") + proofCategoryKey(category)).c_str(), chipBox);
        // Needed although render() follows: an unselected chip already matches the view there and
        // is passed over, so it would never get its first styling.
        styleHubChip(chip, false, true);
        connect(chip, &QPushButton::clicked, this, [this, category] { view_->setCategory(category); });
        chips->addWidget(chip);
        categoryChips_.push_back(chip);
    }
    column->addWidget(chipBox);

    folderArea_ = new QWidget(content);
    folderArea_->setObjectName(QStringLiteral("folderArea"));
    folderFlow_ = new FlowLayout(folderArea_, 8);
    column->addWidget(folderArea_);

    // The rest of the height: loading, the records, or the empty state.
    stack_ = new QStackedWidget(content);
    // render() picks the stack's pages by number, so the order of the addWidget() calls counts: 0
    // loading, 1 records, 2 empty state, 3 blank.
    auto* loading = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ProgressRing(40, loading), 0, Qt::AlignCenter);
    stack_->addWidget(loading);

    // The clock is handed over as a function, not a value, so the tiles can ask for the present
    // time whenever they need it.
    list_ = new HubRecordList(HubRecordDelegate::Style::Desktop, [this] { return screen_.nowMs(); }, stack_);
    list_->setObjectName(QStringLiteral("recordList"));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    model_ = new HubRecordListModel(view_.get(), list_);
    list_->setModel(model_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A row without a record gives null, and the click then does nothing.
        if (const auto* record = model_->recordAt(index.row())) screen_.openDetail(record->fileHash, true);
    });
    stack_->addWidget(list_);

    auto* empty = new QWidget(stack_);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(empty);
    // The stretches of 1 above and 2 below place the block over the middle: of 300 spare pixels,
    // 100 go above it and 200 below.
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new HubIconWidget(HubIcon::ShieldOutline, 72, theme.seed, empty), 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(t("aucune_preuve_notariee"), empty);
    emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setWordWrap(true);
    emptyTitle->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    emptyLayout->addWidget(emptyTitle);
    auto* emptyText = new QLabel(t("creez_votre_premiere_preuve_cryptographi"), empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    setRole(emptyText, "subtitle");
    emptyLayout->addWidget(emptyText);
    auto* emptyButton = goldButton(t("nouvelle_preuve"), "emptyNewProofButton", empty);
    connect(emptyButton, &QPushButton::clicked, this, [this] { screen_.startNewNotarisation(true); });
    emptyLayout->addWidget(emptyButton, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(2);
    stack_->addWidget(empty);

    // Folders but no records: nothing under the folder area.
    stack_->addWidget(new QWidget(stack_));
    column->addWidget(stack_, 1);

    // The signal reports later changes only, so render() is called once by hand to show the view's
    // present state. Both come last because render() uses the statistics card, chips, folder area
    // and stack.
    connect(view_.get(), &HubView::changed, this, &NotarisationHubDesktopLayout::render);
    render();
}

// Defined here because the header only forward-declares HubView, and unique_ptr needs the full
// type to delete it. The view goes before QWidget deletes the child widgets, so the list and its
// model must not use it in their destructors.
NotarisationHubDesktopLayout::~NotarisationHubDesktopLayout() = default;

// Made anew for each use. It refers to this layout and the screen's factories, so it should not be
// kept longer than they live.
HubFolderDialogs NotarisationHubDesktopLayout::dialogs() {
    return {this, &screen_.factories(), screen_.model().folders(), true};
}

// Only reads the view. Calling one of the view's setters from here could emit changed again and
// re-enter this method.
void NotarisationHubDesktopLayout::render() {
    statistics_->setStatistics(view_->statistics());
    for (std::size_t i = 0; i < categoryChips_.size(); ++i) {
        const bool selected = kProofCategories[i] == view_->category();
        // Restyles a chip only when its state differs: going from the first category to the third
        // touches chips 0 and 2. This relies on the "selected" property matching the last styling.
        if (categoryChips_[i]->property("selected").toBool() != selected) styleHubChip(categoryChips_[i], selected, true);
    }
    renderFolders();
    const bool anyRecord = !view_->visibleRecords().empty();
    const bool anyFolder = !view_->visibleFolders().empty();
    // Loading wins over everything, then records, then folders. A folder with two subfolders and
    // no records gets the blank page 3, so the invitation to create a first proof appears only
    // when there is nothing at all to show.
    if (view_->isLoading()) {
        stack_->setCurrentIndex(0);
    } else if (anyRecord) {
        stack_->setCurrentIndex(1);
    } else if (anyFolder) {
        stack_->setCurrentIndex(3);
    } else {
        stack_->setCurrentIndex(2);
    }
}

void NotarisationHubDesktopLayout::renderFolders() {
    const auto& folders = view_->visibleFolders();
    const bool up = view_->currentDirectoryId().has_value();
    // Keeps the existing chips when a change, such as a new category, leaves the folders alone.
    // foldersShown_ forces the first run: an empty top level equals the members' initial values,
    // and returning then would leave the empty area visible. A folder change that == does not
    // notice would not be redrawn.
    if (foldersShown_ && folders == shownFolders_ && up == shownUp_) return;
    foldersShown_ = true;
    shownFolders_ = folders;
    shownUp_ = up;
    // Removes the previous chips first; otherwise each rebuild would add another set beside them.
    folderFlow_->clear();
    const AppTheme& theme = currentTheme();
    const QString chipStyle = QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 10px;"
                                             " padding: 6px 12px; font-size: 13px; font-weight: 600; color: %2; text-align: left; }"
                                             " QPushButton:hover { border-color: %3; }")
                                  .arg(theme.outline.name(), theme.onSurface.name(), theme.seed.name());
    if (up) {
        auto* chip = new QPushButton(QStringLiteral(".."), folderArea_);
        chip->setObjectName(QStringLiteral("upChip"));
        chip->setIcon(hubIcon(HubIcon::ArrowUp, 16, theme.onSurfaceVariant));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(chipStyle);
        connect(chip, &QPushButton::clicked, this, [this] { view_->goUp(); });
        folderFlow_->addWidget(chip);
    }
    for (const auto& folder : folders) {
        auto* box = new QWidget(folderArea_);
        box->setObjectName(QStringLiteral("folderChip"));
        // All folder chips share one object name, so this id is what tells them apart.
        box->setProperty("folderId", QString::fromStdString(folder.id));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto* open = new QPushButton(QString::fromStdString(folder.name), box);
        open->setObjectName(QStringLiteral("openFolder"));
        // fromRgba() keeps the alpha byte of the ARGB value, which the plain QColor constructor
        // would ignore.
        open->setIcon(hubIcon(HubIcon::Folder, 16, QColor::fromRgba(folderColorArgb(folder.colorHex))));
        open->setCursor(Qt::PointingHandCursor);
        open->setStyleSheet(chipStyle);
        open->setMaximumWidth(320);
        // The id is copied, since the loop's reference may not outlive a change of the view's
        // list.
        connect(open, &QPushButton::clicked, this, [this, id = folder.id] { view_->openFolder(id); });
        auto* more = new QToolButton(box);
        more->setObjectName(QStringLiteral("folderOptionsButton"));
        setRole(more, "icon");
        more->setIcon(hubIcon(HubIcon::MoreVertical, 16, theme.onSurfaceVariant));
        more->setFixedSize(28, 32);
        more->setCursor(Qt::PointingHandCursor);
        // Captures a copy of the whole folder, so the options show it as it was when the chips
        // were last built.
        connect(more, &QToolButton::clicked, this, [this, folder] { dialogs().options(folder); });
        line->addWidget(open);
        line->addWidget(more);
        folderFlow_->addWidget(box);
    }
    // Hidden only at the top level without folders, where the column then gives it no height or
    // spacing. Inside an empty folder it stays, as the ".." chip is the way back.
    folderArea_->setVisible(up || !folders.empty());
}

} // namespace tw
