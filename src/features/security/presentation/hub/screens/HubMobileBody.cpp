/*
 * Lays out the narrow hub: header, statistics, search, folder path, folder grid, filter chips,
 * record list and a floating button. The constructor builds the fixed widgets once, and from then
 * on render copies the state of the view into them whenever it signals a change. User input goes
 * the other way: handlers call the view, the screen or the folder dialogs and do not update the
 * widgets themselves. The path and the folder grid are rebuilt only when their content differs
 * from what was last shown.
 */
#include "features/security/presentation/hub/screens/HubMobileBody.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/security/presentation/hub/HubRecordListModel.h"
#include "features/security/presentation/hub/HubView.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/security/presentation/hub/folders/FolderColor.h"
#include "features/security/presentation/hub/screens/HubFolderDialogs.h"
#include "features/security/presentation/hub/screens/HubWidgets.h"
#include "features/security/presentation/hub/screens/NotarisationHubScreen.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {

QString t(const char* key) { return translate(QStringLiteral("ui.notarisation_hub_screen.") + QString::fromLatin1(key)); }

// Used for the button's height, its position in resizeEvent and the space kept free at the end of
// the scroll content, so the three stay in step.
constexpr int kFabHeight = 52;
constexpr int kFolderCardHeight = 56;

// A row that scrolls sideways without a visible bar.
QScrollArea* sidewaysRow(QWidget* parent, QWidget* row) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(row);
    // Takes the height the row has now, plus 4 pixels. A row that is filled later needs its height
    // set again by the caller.
    area->setFixedHeight(row->sizeHint().height() + 4);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Must come after setWidget, which turns automatic background filling on for the row; turned
    // off again, the surface behind shows through.
    area->viewport()->setAutoFillBackground(false);
    row->setAutoFillBackground(false);
    return area;
}

} // namespace

HubMobileBody::HubMobileBody(NotarisationHubScreen& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), view_(screen.narrowView()) {
    setObjectName(QStringLiteral("hubMobileBody"));
    const AppTheme& theme = currentTheme();
    // Narrower windows than the content wants still reach the other layout.
    setMinimumSize(1, 1);
    fillBackground(this, theme.surface);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gapSmall, 0);
    auto* back = makeBackButton(t("retour"), this);
    connect(back, &QToolButton::clicked, this, [this] {
        // Looked up at the click and not in the constructor, when this widget may not be under a
        // navigator yet. With none found the button does nothing.
        auto* navigator = Navigator::of(this);
        if (!navigator) return;
        // Alone above the gate, going back leaves the gate's home screen.
        if (!navigator->close(&screen_)) navigator->popToBottom();
    });
    header->addWidget(back);
    auto* title = new QLabel(t("explorateur_zk"), this);
    title->setObjectName(QStringLiteral("hubTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    header->addWidget(title, 1);
    auto* create = new QToolButton(this);
    create->setObjectName(QStringLiteral("createFolderButton"));
    setRole(create, "icon");
    create->setIcon(hubIcon(HubIcon::FolderPlus, 24, theme.onSurface));
    create->setIconSize(QSize(24, 24));
    create->setFixedSize(40, 40);
    create->setToolTip(t("creer_un_dossier"));
    create->setCursor(Qt::PointingHandCursor);
    // The current folder is read at the click, so the new folder goes into the one open at that
    // moment.
    connect(create, &QToolButton::clicked, this, [this] { dialogs().create(view_.currentDirectoryId()); });
    header->addWidget(create);
    outer->addLayout(header);

    // render selects pages by number: the loading ring must be added first, as page 0, and the
    // content second, as page 1.
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_, 1);
    auto* loading = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ProgressRing(40, loading), 0, Qt::AlignCenter);
    stack_->addWidget(loading);

    auto* content = new QWidget(stack_);
    auto* column = new QVBoxLayout(content);
    const int pad = theme.metrics.gap;
    column->setContentsMargins(pad, theme.metrics.gapSmall, pad, 0);
    column->setSpacing(12);
    statistics_ = new HubStatisticsCard(QStringLiteral("ui.notarisation_hub_screen."), content);
    column->addWidget(statistics_);

    search_ = new QLineEdit(QString::fromStdString(view_.searchQuery()), content);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(t("rechercher_un_dossier_ou_une"));
    search_->addAction(hubIcon(HubIcon::Search, 18, theme.onSurfaceVariant), QLineEdit::LeadingPosition);
    search_->setMinimumHeight(42);
    search_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px; padding: 0 8px;"
                                          " background: white; font-size: 14px; }")
                               .arg(theme.outline.name()));
    // Connected after the field got its starting text, so building the screen does not send the
    // query back to the view.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { view_.setSearchQuery(text.toStdString()); });
    column->addWidget(search_);

    scroll_ = new QScrollArea(content);
    scroll_->setObjectName(QStringLiteral("hubScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(hubScrollBarStyle());
    auto* inner = new QWidget(scroll_);
    inner->setObjectName(QStringLiteral("hubScrollContent"));
    auto* rows = new QVBoxLayout(inner);
    // The bottom margin lets the last row scroll clear of the floating button: its height, the gap
    // below it and one more gap above. With a gap of 16 that is 52 + 32 = 84 pixels.
    rows->setContentsMargins(0, 0, 0, kFabHeight + 2 * pad);
    rows->setSpacing(10);

    auto* crumbRow = new QWidget;
    crumbs_ = new QHBoxLayout(crumbRow);
    crumbs_->setContentsMargins(0, 0, 0, 0);
    crumbs_->setSpacing(2);
    auto* crumbArea = sidewaysRow(inner, crumbRow);
    crumbArea->setObjectName(QStringLiteral("folderPath"));
    // The path row is still empty when sidewaysRow measures it, so that height would be too small
    // for the crumbs added later.
    crumbArea->setFixedHeight(34);
    rows->addWidget(crumbArea);

    foldersHeading_ = new QLabel(t("dossiers"), inner);
    foldersHeading_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 700; color: %1;").arg(theme.onSurfaceVariant.name()));
    rows->addWidget(foldersHeading_);
    folderGrid_ = new QWidget(inner);
    folderGrid_->setObjectName(QStringLiteral("folderGrid"));
    folderGridLayout_ = new QGridLayout(folderGrid_);
    folderGridLayout_->setContentsMargins(0, 0, 0, 0);
    folderGridLayout_->setSpacing(10);
    rows->addWidget(folderGrid_);

    // The chips wrap onto a second line rather than run past the edge.
    auto* chipRow = new QWidget(inner);
    chipRow->setObjectName(QStringLiteral("chipRow"));
    auto* chips = new FlowLayout(chipRow, 8);
    // The chips are stored in the order of kProofCategories, and render pairs the two by index.
    // Adding a chip in another order would highlight the wrong one.
    for (const ProofCategory category : kProofCategories) {
        auto* chip = makeHubChip(proofCategoryLabel(category),
                                 (std::string("category_") + proofCategoryKey(category)).c_str(), chipRow);
        connect(chip, &QPushButton::clicked, this, [this, category] { view_.setCategory(category); });
        chips->addWidget(chip);
        categoryChips_.push_back(chip);
    }
    dateChip_ = makeHubChip(QString(), "dateChip", chipRow);
    connect(dateChip_, &QPushButton::clicked, this, [this] { view_.toggleSort(); });
    chips->addWidget(dateChip_);
    // This first styling is needed because render restyles a chip only when its "selected"
    // property differs from the wanted state. An unset property reads as false, so an unselected
    // chip would otherwise stay unstyled.
    for (auto* chip : categoryChips_) styleHubChip(chip, false, false);
    styleHubChip(dateChip_, false, false);
    dateChip_->setText(t("date_2"));
    rows->addWidget(chipRow);

    // The list gets the time through a callback to the screen, so it can ask for the current value
    // whenever it needs one.
    list_ = new HubRecordList(HubRecordDelegate::Style::Mobile, [this] { return screen_.nowMs(); }, inner);
    list_->setObjectName(QStringLiteral("recordList"));
    // The list grows to its full height and shows no bar of its own; the surrounding scroll area
    // moves folders, chips and records together.
    list_->fitHeightToRows(true);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setModel does not take ownership, so the list is made the parent and the model is destroyed
    // with it.
    model_ = new HubRecordListModel(&view_, list_);
    list_->setModel(model_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // recordAt may give null, in which case the click is ignored.
        if (const auto* record = model_->recordAt(index.row())) screen_.openDetail(record->fileHash, false);
    });
    rows->addWidget(list_);

    empty_ = new QWidget(inner);
    empty_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(0, 40, 0, 0);
    QColor faint = theme.onSurfaceVariant;
    faint.setAlpha(90);
    emptyLayout->addWidget(new HubIconWidget(HubIcon::Gavel, 64, faint, empty_), 0, Qt::AlignHCenter);
    addText(emptyLayout, t("aucune_preuve_correspondante"), "subtitle", "emptyText");
    rows->addWidget(empty_);

    noneInFolder_ = new QLabel(t("aucune_preuve_dans_ce_dossier"), inner);
    noneInFolder_->setObjectName(QStringLiteral("noProofInFolder"));
    noneInFolder_->setAlignment(Qt::AlignCenter);
    noneInFolder_->setWordWrap(true);
    setRole(noneInFolder_, "subtitle");
    rows->addWidget(noneInFolder_);
    rows->addStretch(1);
    scroll_->setWidget(inner);
    column->addWidget(scroll_, 1);
    stack_->addWidget(content);

    // The floating button stays over the content, bottom right.
    fab_ = new QPushButton(t("ancrer_preuve"), this);
    fab_->setObjectName(QStringLiteral("newProofButton"));
    fab_->setIcon(hubIcon(HubIcon::Shield, 18, Qt::white));
    fab_->setCursor(Qt::PointingHandCursor);
    fab_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px;"
                                       " padding: 0 20px; font-size: 15px; font-weight: 700; }")
                            .arg(QColor(hub_colours::kDarkChip).name()));
    fab_->setFixedHeight(kFabHeight);
    connect(fab_, &QPushButton::clicked, this, [this] { screen_.startNewNotarisation(false); });

    connect(&view_, &HubView::changed, this, &HubMobileBody::render);
    // Brings the new widgets in line with the view without waiting for its next change. It has to
    // stay last, since render touches nearly every member created above.
    render();
}

HubMobileBody::~HubMobileBody() = default;

// Built afresh for each use, with the folder tree the model holds at that time. The final false
// selects the narrow layout's texts and log prefix.
HubFolderDialogs HubMobileBody::dialogs() { return {this, &screen_.factories(), screen_.model().folders(), false}; }

void HubMobileBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int margin = currentTheme().metrics.gap;
    // The button is in no layout, so its size and place are set by hand here. The width follows
    // its translated text; the height is then forced back to the fixed value.
    fab_->adjustSize();
    fab_->setFixedHeight(kFabHeight);
    // In a body of 400 by 800 with a gap of 16, a button 180 wide lands at x = 400 - 180 - 16 =
    // 204 and y = 800 - 52 - 16 = 732.
    fab_->move(width() - fab_->width() - margin, height() - kFabHeight - margin);
    fab_->raise();
}

void HubMobileBody::render() {
    stack_->setCurrentIndex(view_.isLoading() ? 0 : 1);
    statistics_->setStatistics(view_.statistics());
    const QString query = QString::fromStdString(view_.searchQuery());
    // Writes only a differing text. Setting the same text again while the user types would move
    // the cursor to the end, and a real change sends the query to the view once more through
    // textChanged.
    if (search_->text() != query) search_->setText(query);
    renderPath();
    renderFolders();
    for (std::size_t i = 0; i < categoryChips_.size(); ++i) {
        const bool selected = kProofCategories[i] == view_.category();
        if (categoryChips_[i]->property("selected").toBool() != selected) styleHubChip(categoryChips_[i], selected, false);
    }
    dateChip_->setText(view_.sortAscending() ? t("date") : t("date_2"));

    const bool anyRecord = !view_.visibleRecords().empty();
    const bool anyFolder = !view_.visibleFolders().empty();
    list_->rowsChanged();
    list_->setVisible(anyRecord);
    // Without records, one of two messages appears: this one if there are no folders either, the
    // one below if there are folders to open. With records both are hidden.
    empty_->setVisible(!anyRecord && !anyFolder);
    noneInFolder_->setVisible(!anyRecord && anyFolder);
}

void HubMobileBody::renderPath() {
    const auto path = view_.path();
    std::vector<std::string> ids;
    // The name is part of the key so that renaming a folder on the path rebuilds the crumbs; the
    // id alone would look unchanged.
    for (const auto& folder : path) ids.push_back(folder.id + "\n" + folder.name);
    if (ids == shownPath_) return;
    shownPath_ = ids;
    // takeAt hands over the layout item but not its widget, so both are released here. The widget
    // goes through deleteLater because this can run inside the click handler of one of these very
    // buttons. The closing stretch is an item without a widget.
    while (QLayoutItem* item = crumbs_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const AppTheme& theme = currentTheme();
    const auto crumb = [&](const QString& text, bool current, const char* name) {
        auto* button = new QPushButton(text);
        button->setObjectName(QString::fromLatin1(name));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 4px 6px;"
                                             " font-size: 13px; color: %1; font-weight: %2; }")
                                  .arg((current ? theme.seed : theme.onSurfaceVariant).name(),
                                       current ? QStringLiteral("700") : QStringLiteral("500")));
        crumbs_->addWidget(button);
        return button;
    };
    auto* root = crumb(t("racine"), path.empty(), "crumbRoot");
    connect(root, &QPushButton::clicked, this, [this] { view_.openFolder(std::nullopt); });
    for (std::size_t i = 0; i < path.size(); ++i) {
        crumbs_->addWidget(new HubIconWidget(HubIcon::Chevron, 14, theme.onSurfaceVariant));
        // The last folder is the current one and is drawn bold: with three on the path, that is
        // index 2. At the root the path is empty and the root crumb is bold instead.
        auto* button = crumb(QString::fromStdString(path[i].name), i + 1 == path.size(), "crumb");
        button->setProperty("folderId", QString::fromStdString(path[i].id));
        // The id is copied, as path is a local that ends with this call.
        connect(button, &QPushButton::clicked, this, [this, id = path[i].id] { view_.openFolder(id); });
    }
    crumbs_->addStretch(1);
}

void HubMobileBody::renderFolders() {
    const auto& folders = view_.visibleFolders();
    // The flag forces the first pass. An empty folder list would otherwise equal the initial
    // shownFolders_, and the heading and grid would stay visible with nothing in them.
    if (foldersShown_ && folders == shownFolders_) return;
    foldersShown_ = true;
    shownFolders_ = folders;
    while (QLayoutItem* item = folderGridLayout_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Fills two columns row by row: index 3 goes to row 1, column 1, and index 4 starts row 2.
        folderGridLayout_->addWidget(folderCard(folders[i]), static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    // Equal stretch keeps both columns the same width, also when a single folder leaves the second
    // one empty.
    folderGridLayout_->setColumnStretch(0, 1);
    folderGridLayout_->setColumnStretch(1, 1);
    foldersHeading_->setVisible(!folders.empty());
    folderGrid_->setVisible(!folders.empty());
}

QWidget* HubMobileBody::folderCard(const LocalDirectoryModel& folder) {
    const AppTheme& theme = currentTheme();
    auto* card = new QPushButton(folderGrid_);
    card->setObjectName(QStringLiteral("folderCard"));
    card->setProperty("folderId", QString::fromStdString(folder.id));
    card->setCursor(Qt::PointingHandCursor);
    card->setFixedHeight(kFolderCardHeight);
    card->setMinimumWidth(0);
    // The Ignored policy drops the card's own width hint, so a long folder name cannot widen the
    // grid; the name label is shortened instead.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    card->setStyleSheet(QStringLiteral("QPushButton#folderCard { background: white; border: 1px solid %1; border-radius: 12px; }"
                                       " QPushButton#folderCard:hover { border-color: %2; }")
                            .arg(theme.outline.name(), theme.seed.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 0, 2, 0);
    row->setSpacing(8);
    row->addWidget(new HubIconWidget(HubIcon::Folder, 22, QColor::fromRgba(folderColorArgb(folder.colorHex)), card));
    auto* name = new ElidedLabel(QString::fromStdString(folder.name), card);
    name->setObjectName(QStringLiteral("folderName"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    row->addWidget(name, 1);
    auto* menuButton = new QToolButton(card);
    menuButton->setObjectName(QStringLiteral("folderMenuButton"));
    setRole(menuButton, "icon");
    menuButton->setIcon(hubIcon(HubIcon::MoreVertical, 18, theme.onSurfaceVariant));
    menuButton->setFixedSize(32, 32);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // setMenu does not take ownership, so the button is made the parent and the menu goes when the
    // card is rebuilt.
    auto* menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("folderMenu"));
    auto* rename = menu->addAction(t("renommer"));
    rename->setObjectName(QStringLiteral("rename"));
    auto* move = menu->addAction(t("deplacer"));
    move->setObjectName(QStringLiteral("move"));
    auto* remove = menu->addAction(t("supprimer"));
    remove->setObjectName(QStringLiteral("delete"));
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    // The three actions hold a copy of the folder, since the reference points into a list that the
    // view may replace. Dialogs hang on this body and not on the card, so they survive a rebuild
    // of the grid.
    connect(rename, &QAction::triggered, this, [this, folder] { dialogs().rename(folder); });
    connect(move, &QAction::triggered, this, [this, folder] { dialogs().move(folder); });
    connect(remove, &QAction::triggered, this, [this, folder] { dialogs().remove(folder); });
    connect(card, &QPushButton::clicked, this, [this, id = folder.id] { view_.openFolder(id); });
    return card;
}

} // namespace tw
