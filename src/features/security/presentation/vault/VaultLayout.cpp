/*
 * Builds the vault's two tabs, the archive list and the keys page, over a controller that holds
 * the state. When the controller signals a change, render picks the locked or unlocked pages,
 * rebuilds the header and the keys page and feeds the records to the list model. Closed archives
 * are drawn by a delegate from one hidden stamp card, while an open one is a real widget set on
 * its row; openCards_ remembers the open ones by file hash. Buttons call the controller, and a
 * change of state comes back through the same signal.
 */
#include "features/security/presentation/vault/VaultLayout.h"

#include "core/async/Continuation.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/security/data/pqc/PqcProviders.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/vault/list/VaultArchiveList.h"
#include "features/security/presentation/vault/list/VaultFormats.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace tw {
namespace {

// Colours the vault's design gives beyond the theme.
constexpr QRgb kGold = 0xFFD4AF37;
constexpr QRgb kWarningTint = 0xFFFDECEA;
constexpr int kPhraseColumns = 3;

// Plain text keeps a title or password that contains markup characters shown exactly as it was
// typed. Wrapping is on by default; a caller that needs a single line turns it off.
QLabel* text(const QString& value, const char* role, QWidget* parent = nullptr) {
    auto* label = new QLabel(value, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    setRole(label, role);
    return label;
}

// Hashes, ids and passwords have no blank to wrap at: let them break
// anywhere on screen (what is copied is the value itself).
QString breakable(const QString& value) {
    constexpr int kRun = 8;
    QString out;
    // Puts a zero-width space between runs of 8 characters: a 64-character hash gets 7 of them, a
    // 10-character value one, and a value of up to 8 characters stays as it is.
    for (int i = 0; i < value.size(); i += kRun) {
        if (i > 0) out += QChar(0x200B);
        out += value.mid(i, kRun);
    }
    return out;
}

// A tint of 0 means none and leaves the theme's panel look. The style rule names the frame's own
// object name because a QLabel is a QFrame too: without the name, the labels inside would take the
// tint as well.
QFrame* card(const char* objectName, QRgb tint = 0) {
    auto* frame = new QFrame;
    frame->setObjectName(QString::fromLatin1(objectName));
    setRole(frame, "panel");
    if (tint != 0) frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; }")
                                            .arg(QString::fromLatin1(objectName), QColor::fromRgba(tint).name()));
    // Callers cast the frame's layout to QVBoxLayout, so it must stay one.
    auto* layout = new QVBoxLayout(frame);
    const int gap = currentTheme().metrics.gap;
    layout->setContentsMargins(gap, gap, gap, gap);
    layout->setSpacing(currentTheme().metrics.gapSmall);
    return frame;
}

// Empties a layout, nested layouts included, but keeps the layout itself so that it can be filled
// again.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone from view at once; deleted once the click that got here returns.
            w->hide();
            w->deleteLater();
        }
        // Widgets in a nested layout belong to the surrounding widget, not to that layout. They
        // must be taken out first, or they would stay on screen after the layout is deleted.
        if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // takeAt hands over the item. For a nested layout the item is the layout itself, so this
        // deletes it too.
        delete item;
    }
}

// The body follows the width of the view, so its labels wrap instead of running past the edge; it
// can only scroll downwards. The area takes ownership of the body.
QScrollArea* scrolling(QWidget* body) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(body);
    return area;
}

} // namespace

// Builds the frame that stays for the layout's life: tabs, page stacks, search field, list, model
// and delegate. What depends on the records or the state is filled in later by render. The
// controller is made first because the locked pages connect to it and the stamp card reads its
// state.
VaultLayout::VaultLayout(ProviderContainer& container, VaultLayoutKind kind, QWidget* parent)
    : QWidget(parent), container_(container), kind_(kind),
      controller_(new VaultController(container, kind, this)) {
    setObjectName(kind == VaultLayoutKind::Mobile ? QStringLiteral("vaultMobileLayout")
                                                  : QStringLiteral("vaultDesktopLayout"));
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);

    auto* outer = new QVBoxLayout(this);
    const int pad = kind == VaultLayoutKind::Mobile ? theme.metrics.gapSmall : theme.metrics.pagePadding;
    outer->setContentsMargins(pad, pad, pad, pad);
    outer->setSpacing(theme.metrics.gapSmall);

    if (kind == VaultLayoutKind::Mobile) {
        auto* bar = new QHBoxLayout;
        QToolButton* back = makeBackButton(QString(), this);
        back->setObjectName(QStringLiteral("vaultBack"));
        connect(back, &QToolButton::clicked, this, [this] {
            // Without a navigator above this widget, the button does nothing.
            if (Navigator* navigator = Navigator::of(this)) navigator->pop();
        });
        bar->addWidget(back);
        bar->addWidget(text(translate("ui.local_vault_screen.coffre_fort_local"), "title"), 1);
        outer->addLayout(bar);
    } else {
        auto* headerRow = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        titles->addWidget(text(translate("ui.local_vault_desktop_layout.coffre_fort_local"), "title"));
        titles->addWidget(text(translate("ui.local_vault_desktop_layout.gerez_vos_archives_chiffrees_localement"),
                               "subtitle"));
        headerRow->addLayout(titles, 1);
        // Only the wide layout has this holder for the chip and the sync button. render refills it
        // each time and takes a null headerLayout_ as the sign of the narrow layout.
        header_ = new QWidget;
        header_->setMaximumWidth(480);
        headerLayout_ = new QVBoxLayout(header_);
        headerLayout_->setContentsMargins(0, 0, 0, 0);
        headerRow->addWidget(header_);
        outer->addLayout(headerRow);
    }

    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("vaultTabs"));
    tabs_->addTab(t("ui.local_vault_screen.archives_locales", "ui.local_vault_desktop_layout.archives_locales"));
    tabs_->addTab(t("ui.local_vault_screen.cles_mots_de_passe", "ui.local_vault_desktop_layout.cles_mots_de_passe"));
    tabs_->setExpanding(kind == VaultLayoutKind::Mobile);
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 8px 12px; }"));
    outer->addWidget(tabs_);

    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_, 1);
    // The tab's index is used as the page's index, so pages must be added in the order of the
    // tabs: archives first, then keys.
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

    // Archives: locked view, or the search field over the rebuilt list.
    archivesPage_ = new QStackedWidget;
    // The locked view has to be page 0 and the content page 1, here and in keysPage_: render
    // switches both by these numbers.
    archivesPage_->addWidget(buildLocked("vaultLockedArchives"));
    auto* archives = new QWidget;
    auto* archivesLayout = new QVBoxLayout(archives);
    archivesLayout->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("vaultSearch"));
    search_->setPlaceholderText(t("ui.local_vault_screen.rechercher_par_titre_ou_description",
                                  "ui.local_vault_desktop_layout.rechercher_par_titre_ou_description"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { applySearch(); });
    archivesBody_ = new QWidget;
    archivesBodyLayout_ = new QVBoxLayout(archivesBody_);
    archivesBodyLayout_->setSpacing(theme.metrics.gapSmall);
    archivesStack_ = new QStackedWidget;
    // Page 0 holds the messages for an empty result, page 1 the list itself; applySearch switches
    // between them by number.
    archivesStack_->addWidget(scrolling(archivesBody_));

    // The cards sit in the list as they sat in the scrolling column: its
    // margins around them, its spacing between them.
    const QMargins margins = archivesBodyLayout_->contentsMargins();
    auto* listPage = new QWidget;
    auto* listPageLayout = new QVBoxLayout(listPage);
    listPageLayout->setContentsMargins(0, 0, 0, 0);
    listPageLayout->setSpacing(0);
    auto* bannerHolder = new QWidget;
    listBannerLayout_ = new QVBoxLayout(bannerHolder);
    listBannerLayout_->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
    listPageLayout->addWidget(bannerHolder);
    list_ = new VaultArchiveList;
    // The bottom margin scrolls with the cards (the last row keeps its gap), so the view ends where the column did.
    list_->setViewportMargins(margins.left(), margins.top(), margins.right(), 0);
    // The model and the delegate are children of the list, so they go with it.
    model_ = new VaultArchiveListModel(list_);
    NotarisationModel sample;
    sample.id = sample.fileHash = std::string(64, '0');
    // openCards_ is still empty at this point, so archiveCard returns the closed form, which is
    // the one the delegate has to draw.
    stamp_ = archiveCard(sample);
    // The stamp sits in no layout: the parent is there to own it, and hiding it keeps it from
    // appearing in the corner of the page.
    stamp_->setParent(this);
    stamp_->hide();
    // The stamp's parts are found by the names archiveCard gives them. A name changed there must
    // be changed here as well, since the delegate's function uses both pointers without a check.
    auto* stampHead = stamp_->findChild<QPushButton*>(QStringLiteral("vaultCardHead"));
    // Drawn into a picture, the button takes the side "left" names as the
    // picture's, not the window's: the stamp names the side it must land on.
    if (stamp_->isRightToLeft()) stampHead->setStyleSheet(QStringLiteral("text-align: right; font-weight: 600;"));
    auto* stampCaption = stamp_->findChild<QLabel*>(QStringLiteral("vaultCardDateHash"));
    delegate_ = new VaultArchiveDelegate(
        list_, stamp_,
        [this, stampHead, stampCaption](QWidget*, const NotarisationModel& record) {
            // Title and caption are all that differs between closed cards. Anything else added to
            // the closed form that depends on the record must also be set here, or each row would
            // show the sample's value.
            stampHead->setText(QString::fromStdString(record.title));
            stampCaption->setText(cardCaption(record));
        },
        theme.metrics.gapSmall, list_);
    list_->setItemDelegate(delegate_);
    list_->setModel(model_);
    // The row is turned into a file hash at once, because a search or a new record list can move
    // the same archive to another row.
    connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (const NotarisationModel* r = model_->recordAt(index.row())) toggleCard(r->fileHash);
    });
    connect(list_, &VaultArchiveList::toggleRequested, this, [this](const QModelIndex& index) {
        if (const NotarisationModel* r = model_->recordAt(index.row())) toggleCard(r->fileHash);
    });
    listPageLayout->addWidget(list_, 1);
    archivesStack_->addWidget(listPage);
    archivesLayout->addWidget(search_);
    archivesLayout->addWidget(archivesStack_, 1);
    archivesPage_->addWidget(archives);
    pages_->addWidget(archivesPage_);

    keysPage_ = new QStackedWidget;
    keysPage_->addWidget(buildLocked("vaultLockedKeys"));
    keysBody_ = new QWidget;
    keysBodyLayout_ = new QVBoxLayout(keysBody_);
    keysBodyLayout_->setSpacing(theme.metrics.gap);
    keysPage_->addWidget(scrolling(keysBody_));
    pages_->addWidget(keysPage_);

    // From here on a change in the controller redraws the layout; the slots of the buttons need
    // not refresh anything themselves.
    connect(controller_, &VaultController::changed, this, &VaultLayout::render);
    // Comes last, as it uses the stacks, the model, the list and the delegate built above.
    render();
}

// Both layouts have their own translation keys for the same place, so a caller passes the pair and
// the kind of this layout chooses. Arguments must carry the placeholder names of the chosen text.
QString VaultLayout::t(const char* mobile, const char* desktop, const TranslationArgs& args) const {
    return translate(kind_ == VaultLayoutKind::Mobile ? mobile : desktop, args);
}

void VaultLayout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Being hidden and shown again must not load the cloud data or prompt for the unlock a second
    // time; after a refusal the button on the locked page is the way in.
    if (started_) return;
    started_ = true;
    controller_->loadCloud();
    // After the first frame, so the prompt has a window to sit on.
    QTimer::singleShot(0, controller_, [c = controller_] { c->authenticate(); });
}

// Called once for each tab, because a widget can sit in only one stack. The two pages differ in
// their object name alone; their title, text and button share the same names, so a search by name
// must start from the page.
QWidget* VaultLayout::buildLocked(const char* objectName) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    addText(layout, t("ui.local_vault_screen.coffre_fort_verrouille", "ui.local_vault_desktop_layout.coffre_fort_verrouille"),
            "title", "vaultLockedTitle");
    addText(layout,
            t("ui.local_vault_screen.veuillez_vous_authentifier_par_biometrie",
              "ui.local_vault_desktop_layout.authentifiez_vous_par_biometrie_pour"),
            "body", "vaultLockedText");
    QPushButton* unlock = makeButton(t("ui.local_vault_screen.deverrouiller_le_coffre_fort",
                                       "ui.local_vault_desktop_layout.deverrouiller"),
                                     "primary", "vaultUnlock", page);
    unlock->setMaximumWidth(currentTheme().metrics.contentMaxWidth);
    // The button only asks for the unlock. The page changes when render next finds isUnlocked set.
    connect(unlock, &QPushButton::clicked, controller_, &VaultController::authenticate);
    layout->addWidget(unlock, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// Text and enabled state are fixed from isSyncing when the button is made. It is never updated
// afterwards: a later render replaces it with a new one. The success colour applies only while it
// is enabled, so a disabled button keeps the theme's look.
QWidget* VaultLayout::syncButton(const char* objectName, const QString& label, const QString& busyText) {
    const bool busy = controller_->state().isSyncing;
    QPushButton* button = makeButton(busy ? busyText : label, "primary", objectName, nullptr);
    button->setEnabled(!busy);
    button->setStyleSheet(QStringLiteral("QPushButton:enabled { background: %1; }").arg(QColor::fromRgba(AppTheme::kSuccess).name()));
    connect(button, &QPushButton::clicked, controller_, &VaultController::synchronise);
    return button;
}

// Brings the layout in line with the controller. The header sits outside the lock, so the wide
// layout shows the chip and the sync button while the vault is locked; the archives and keys are
// rebuilt only once it is open.
void VaultLayout::render() {
    const bool unlocked = controller_->state().isUnlocked;
    archivesPage_->setCurrentIndex(unlocked ? 1 : 0);
    keysPage_->setCurrentIndex(unlocked ? 1 : 0);
    if (headerLayout_ != nullptr) {
        // The old row is removed whole, because the chip comes and goes with the count and the
        // button depends on isSyncing.
        clearLayout(headerLayout_);
        auto* row = new QHBoxLayout;
        const int missing = vaultCloudOnlyCount(controller_->cloudMap(), controller_->records());
        if (missing > 0) {
            QLabel* chip = text(translate("ui.local_vault_desktop_layout.non_synchronisee_s",
                                          {{QStringLiteral("missingCloudCount"), QString::number(missing)}}),
                                "caption");
            chip->setObjectName(QStringLiteral("vaultMissingChip"));
            // text() turns wrapping on; the chip has to stay on one line inside its border.
            chip->setWordWrap(false);
            chip->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 4px 8px;")
                                    .arg(QColor::fromRgba(kGold).name()));
            row->addWidget(chip);
        }
        row->addWidget(syncButton("vaultHeaderSync", translate("ui.local_vault_desktop_layout.synchroniser"),
                                  translate("ui.local_vault_desktop_layout.synchroniser")));
        headerLayout_->addLayout(row);
    }
    if (unlocked) {
        renderArchives();
        renderKeys();
    }
}

// Feeds the current records to the model, then lets applySearch choose between list and messages.
// The model must have its records before that, since applySearch goes by the number of rows left.
void VaultLayout::renderArchives() {
    if (!controller_->state().isUnlocked) return;
    // Held for the whole method, so the rows, the missing count and the visibility of the search
    // field come from the same list even if a newer one is published.
    const NotarisationList records = controller_->recordList();
    model_->setRecords(records);
    // Kept in a member because showMessages needs it again when typing in the search field empties
    // the list, with no render in between.
    missing_ = vaultCloudOnlyCount(controller_->cloudMap(), *records);
    clearLayout(listBannerLayout_);
    if (kind_ == VaultLayoutKind::Mobile && missing_ > 0) listBannerLayout_->addWidget(restoreBanner(missing_));
    // The holder is hidden too, not just emptied: its layout has a top margin that would otherwise
    // leave a gap above the first card.
    listBannerLayout_->parentWidget()->setVisible(kind_ == VaultLayoutKind::Mobile && missing_ > 0);
    // The narrow layout hides the search field while there is nothing to search.
    search_->setVisible(kind_ == VaultLayoutKind::Desktop || !records->empty());
    applySearch();
    // A password shown or hidden, a restore: the open cards show the state as it is now.
    refreshOpenCards(true);
}

// Runs at each keystroke and at the end of each render of the archives. It filters through the
// model, so the records themselves are not read from the store again.
void VaultLayout::applySearch() {
    if (!controller_->state().isUnlocked) return;
    const QString query = vaultSearchQuery(search_->text());
    model_->setQuery(query);
    // No row is left either because there are no records or because none matches; showMessages
    // tells the two apart.
    if (model_->rowCount() == 0) {
        showMessages(query);
        archivesStack_->setCurrentIndex(0);
        return;
    }
    archivesStack_->setCurrentIndex(1);
    // Cards that are already built are kept while the user types. Only open archives whose row has
    // no widget, such as those a changed search brings back, get one.
    refreshOpenCards(false);
}

// Only the narrow layout calls this, hence the direct translation keys. It is built anew for each
// place that shows it: above the list, or above the messages when the list has no rows.
QWidget* VaultLayout::restoreBanner(int missing) {
    QFrame* banner = card("vaultRestoreBanner");
    banner->layout()->addWidget(text(translate("ui.local_vault_screen.preuves_cloud_disponibles"), "subtitle"));
    banner->layout()->addWidget(text(translate("ui.local_vault_screen.preuve_s_chiffree_s_zero",
                                               {{QStringLiteral("count"), QString::number(missing)}}),
                                     "body"));
    banner->layout()->addWidget(syncButton("vaultRestore", translate("ui.local_vault_screen.restaurer"),
                                           translate("ui.local_vault_screen.synchronisation")));
    return banner;
}

void VaultLayout::showMessages(const QString& query) {
    clearLayout(archivesBodyLayout_);
    // The banner above the list is on the other page and cannot be seen now, so the message page
    // gets its own.
    if (kind_ == VaultLayoutKind::Mobile && missing_ > 0) archivesBodyLayout_->addWidget(restoreBanner(missing_));
    // With no record at all the text says the vault is empty. With, say, 5 records and a query
    // that matches none, the text repeats the query instead.
    if (!model_->hasRecords()) {
        addText(archivesBodyLayout_, t("ui.local_vault_screen.aucune_archive_locale", "ui.local_vault_desktop_layout.aucune_archive_locale"),
                "subtitle", "vaultEmptyTitle");
        addText(archivesBodyLayout_,
                t("ui.local_vault_screen.les_preuves_que_vous_generez",
                  "ui.local_vault_desktop_layout.les_preuves_generees_apparaitront_ici"),
                "body", "vaultEmptyText");
    } else {
        addText(archivesBodyLayout_, t("ui.local_vault_screen.aucun_resultat", "ui.local_vault_desktop_layout.aucun_resultat"),
                "subtitle", "vaultNoResultTitle");
        addText(archivesBodyLayout_,
                t("ui.local_vault_screen.aucune_preuve_ne_correspond_a",
                  "ui.local_vault_desktop_layout.aucune_preuve_ne_correspond_a", {{QStringLiteral("query"), query}}),
                "body", "vaultNoResultText");
    }
    archivesBodyLayout_->addStretch(1);
}

// Wraps an open card for its row. The bottom margin is the gap to the next card, the same gapSmall
// the delegate is given for closed ones. The record's hash must already be in openCards_, or
// archiveCard would build the closed form.
QWidget* VaultLayout::openCardHolder(const NotarisationModel& record) {
    auto* holder = new QWidget;
    // This name and the property below are how eventFilter recognises the holder and how
    // refreshOpenCards finds the card that has the focus.
    holder->setObjectName(QStringLiteral("vaultOpenCard"));
    holder->setProperty("fileHash", QString::fromStdString(record.fileHash));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, currentTheme().metrics.gapSmall);
    layout->setSpacing(0);
    layout->addWidget(archiveCard(record));
    // Escape closes the card from any of its buttons.
    holder->installEventFilter(this);
    return holder;
}

// Gives each open archive in the current rows its widget. With rebuild set, existing cards are
// replaced so that they show the current state; without it, only missing ones are made.
void VaultLayout::refreshOpenCards(bool rebuild) {
    if (openCards_.empty() || model_->rowCount() == 0) return;
    // The focus stays on the same button of a card that is built again.
    QString focusHash, focusName;
    // Walks up from the focused widget to see whether it is inside an open card, and notes the
    // card's hash and the widget's name. This must happen before any card is hidden, because
    // hiding a widget takes the focus from it.
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("vaultOpenCard")) {
            focusHash = w->property("fileHash").toString();
            focusName = QApplication::focusWidget()->objectName();
            break;
        }
    }
    for (const std::string& hash : openCards_) {
        const int row = model_->rowOf(hash);
        // An open archive that the search filters out has no row now. It stays in openCards_, so
        // it is open again once the search lets it through.
        if (row < 0) continue;
        const QModelIndex index = model_->index(row);
        QWidget* old = list_->indexWidget(index);
        if (old && !rebuild) continue;
        if (old) old->hide(); // deleted by the view once the click that got here returns
        QWidget* holder = openCardHolder(*model_->recordAt(row));
        // The view takes ownership of the holder and disposes of the one it replaces.
        list_->setIndexWidget(index, holder);
        // The delegate must hear of each change of a row's widget, here and in both branches of
        // toggleCard.
        delegate_->rowChanged(index);
        if (focusHash == QString::fromStdString(hash)) {
            // The button pressed may be gone (show became hide): its counterpart takes the focus.
            static const std::pair<const char*, const char*> kCounterparts[] = {
                {"vaultShowPassword", "vaultCopyPassword"}, {"vaultShowPassword", "vaultHidePassword"},
                {"vaultHidePassword", "vaultShowPassword"}};
            // The names are tried in order, and the first button found takes the focus. After a
            // press on show, the new card has no show button, so copy is tried, then hide, which
            // is there even when no password is stored. After a press on hide, show is found. The
            // card's head exists in each card and is the last resort.
            QStringList names{focusName};
            for (const auto& [from, to] : kCounterparts) {
                if (focusName == QLatin1String(from)) names << QString::fromLatin1(to);
            }
            names << QStringLiteral("vaultCardHead");
            for (const QString& name : names) {
                if (auto* target = holder->findChild<QPushButton*>(name)) {
                    target->setFocus(Qt::OtherFocusReason);
                    break;
                }
            }
        }
    }
}

// Opens a closed archive or closes an open one. The set is changed before anything is built,
// because archiveCard looks there to decide which form to make.
void VaultLayout::toggleCard(const std::string& fileHash) {
    // insert reports whether the hash was new, so one call both tests and opens; a hash that was
    // already there is taken out again.
    const bool opening = openCards_.insert(fileHash).second;
    if (!opening) openCards_.erase(fileHash);
    const int row = model_->rowOf(fileHash);
    // The archive is not in the current rows, so there is nothing to draw; the set already holds
    // the new state for when it returns.
    if (row < 0) return;
    const QModelIndex index = model_->index(row);
    // The list's own position moves to this row, so that the keys carry on from here when the card
    // is closed.
    list_->setCurrentIndex(index);
    if (opening) {
        QWidget* holder = openCardHolder(*model_->recordAt(row));
        list_->setIndexWidget(index, holder);
        delegate_->rowChanged(index);
        // Scrolled only after the card is set and the delegate told, so that the row's new height
        // counts.
        list_->scrollTo(index);
        // The focus goes into the card, which lets Escape reach the holder's event filter.
        if (auto* head = holder->findChild<QPushButton*>(QStringLiteral("vaultCardHead"))) head->setFocus(Qt::OtherFocusReason);
    } else {
        // The view deletes the removed widget later, so it is hidden now to disappear at once.
        if (QWidget* old = list_->indexWidget(index)) old->hide();
        list_->setIndexWidget(index, nullptr);
        delegate_->rowChanged(index);
        // The focused button is going away; the list takes the focus so that the keyboard keeps
        // working.
        list_->setFocus(Qt::OtherFocusReason);
    }
}

// Closes an open card on Escape. A key that a button does not use is passed up to its parents, so
// one filter on the holder serves the whole card.
bool VaultLayout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        watched->objectName() == QLatin1String("vaultOpenCard")) {
        // Copied out now, as the holder may no longer exist when the timer runs.
        const std::string hash = watched->property("fileHash").toString().toStdString();
        // After the key's own handling: the card and its focused button go.
        QTimer::singleShot(0, this, [this, hash] {
            // Something else may have closed the card before the timer fires, for example a second
            // Escape; toggling without this test would open it again.
            if (openCards_.count(hash)) toggleCard(hash);
        });
        // The key stops here. Passed on, it would travel further up and could close more than the
        // card.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Used for real cards and for the stamp, so an archive's line reads the same whether it is drawn
// or a widget. The two layouts' texts name the date placeholder differently, which is why the key
// of the first argument depends on the kind.
QString VaultLayout::cardCaption(const NotarisationModel& record) const {
    return t("ui.local_vault_screen.date_hash", "ui.local_vault_desktop_layout.date_hash",
             {{kind_ == VaultLayoutKind::Mobile ? QStringLiteral("formattedDate") : QStringLiteral("date"),
               vaultDateText(record.timestamp)},
              {QStringLiteral("fileHash"), vaultShortHash(record.fileHash)}});
}

// Builds one card from the record and the state as they are now; nothing in it is updated later. A
// closed card is the title button and the caption. If the hash is in openCards_, the details and
// the password panel follow.
QWidget* VaultLayout::archiveCard(const NotarisationModel& record) {
    const auto& state = controller_->state();
    const bool mobile = kind_ == VaultLayoutKind::Mobile;
    QFrame* frame = card("vaultArchiveCard");
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    // The slots below run long after this call, when the record behind the reference may be gone,
    // so they capture this copy.
    const std::string hash = record.fileHash;
    QPushButton* head = makeButton(QString::fromStdString(record.title), "text", "vaultCardHead", frame);
    head->setProperty("fileHash", QString::fromStdString(hash));
    head->setStyleSheet(QStringLiteral("text-align: left; font-weight: 600;"));
    // After the click's own handling: closing the card deletes this button.
    connect(head, &QPushButton::clicked, this, [this, hash] {
        // Capturing the hash by value in both functions matters, since the outer one goes with the
        // button.
        QTimer::singleShot(0, this, [this, hash] { toggleCard(hash); });
    });
    layout->addWidget(head);
    QLabel* dateHash = text(cardCaption(record), "caption");
    dateHash->setObjectName(QStringLiteral("vaultCardDateHash"));
    // A line of digits and hex reads left to right but sits on the side the
    // title starts from, also in right-to-left languages.
    dateHash->setAlignment(Qt::AlignAbsolute | (dateHash->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
    layout->addWidget(dateHash);
    // The closed form ends here, and it is what the stamp is made from. Parts added above this
    // line also appear in each closed row; parts below it only in an open card.
    if (!openCards_.count(hash)) return frame;

    // Adds a caption with its value and, if copyValue is given, a copy button. Shown and copied
    // value are separate on purpose: the shown one may be shortened or hold break marks, the
    // copied one is the full original. copyLabel is handed to the controller along with it.
    auto row = [&](const QString& label, const QString& value, std::optional<QString> copyValue = std::nullopt,
                   QString copyLabel = {}) {
        auto* line = new QHBoxLayout;
        auto* column = new QVBoxLayout;
        QLabel* title = text(label, "caption");
        title->setStyleSheet(QStringLiteral("font-weight: 700;"));
        column->addWidget(title);
        QLabel* shown = text(breakable(value), "mono");
        column->addWidget(shown);
        line->addLayout(column, 1);
        if (copyValue) {
            QPushButton* copy = makeButton(t("ui.local_vault_screen.copier", "ui.local_vault_desktop_layout.copier"),
                                           "text", "vaultCopyRow", frame);
            // Captures by value only: the button outlives the lambda's arguments, which are gone
            // when this method returns.
            connect(copy, &QPushButton::clicked, controller_,
                    [c = controller_, v = *copyValue, copyLabel] { c->copy(v, copyLabel); });
            line->addWidget(copy);
        }
        layout->addLayout(line);
    };
    const QString algorithm = QString::fromStdString(record.pqcAlgorithm);
    row(t("ui.local_vault_screen.description", "ui.local_vault_desktop_layout.description"),
        QString::fromStdString(record.description));
    row(t("ui.local_vault_screen.fichier_original", "ui.local_vault_desktop_layout.fichier_original"),
        QString::fromStdString(record.fileName));
    row(t("ui.local_vault_screen.poids_du_document", "ui.local_vault_desktop_layout.poids"), vaultFileSize(record.fileSize));
    row(t("ui.local_vault_screen.algorithme_pqc", "ui.local_vault_desktop_layout.algorithme_pqc"), algorithm);
    row(t("ui.local_vault_screen.empreinte_sha_256", "ui.local_vault_desktop_layout.empreinte_sha_256"),
        QString::fromStdString(hash), QString::fromStdString(hash),
        mobile ? translate("ui.local_vault_screen.empreinte_sha_256") : QStringLiteral("SHA-256"));
    // A missing and an empty id are treated alike: the row then shows the text for none and has no
    // copy button.
    const bool hasTxid = record.txid && !record.txid->empty();
    row(t("ui.local_vault_screen.blockchain_txid", "ui.local_vault_desktop_layout.txid_blockchain"),
        hasTxid ? QString::fromStdString(*record.txid)
                : t("ui.local_vault_screen.non_disponible_preuve_uniquement", "ui.local_vault_desktop_layout.non_disponible"),
        hasTxid ? std::optional(QString::fromStdString(*record.txid)) : std::nullopt,
        mobile ? translate("ui.local_vault_screen.blockchain_txid") : QStringLiteral("TXID"));
    // An empty algorithm is passed as no value at all, so displayName decides on the name to show.
    // The row for the algorithm above still shows the record's own text, even if empty.
    const QString service = QString::fromStdString(
        PqcService::displayName(record.pqcAlgorithm.empty() ? std::nullopt : std::optional<std::string_view>(record.pqcAlgorithm)));
    // Only the shown signature is shortened, by a length and with dots that depend on the layout;
    // the copy button takes the whole one.
    row(t("ui.local_vault_screen.signature", "ui.local_vault_desktop_layout.signature",
          {{QStringLiteral("PqcService"), service}}),
        mobile ? vaultShortSignature(record.signature, 20, QStringLiteral("..."))
               : vaultShortSignature(record.signature, 24, QString(QChar(0x2026))),
        QString::fromStdString(record.signature),
        t("ui.local_vault_screen.signature_pqc", "ui.local_vault_desktop_layout.signature_pqc"));

    // The password panel: read from the store only when opened.
    layout->addWidget(text(t("ui.local_vault_screen.mot_de_passe_de_dechiffrement",
                             "ui.local_vault_desktop_layout.mot_de_passe_de_dechiffrement"),
                           "subtitle"));
    // Whether the panel is open is kept apart from the password itself, so an open panel without a
    // stored password can be told from a closed one.
    if (!state.openPasswordPanels.count(hash)) {
        QPushButton* show = makeButton(t("ui.local_vault_screen.afficher_le_mot_de_passe", "ui.local_vault_desktop_layout.afficher"),
                                       "primary", "vaultShowPassword", frame);
        // Neither this button nor the hide button changes the card. The controller changes its
        // state, and the render that follows builds the open cards again.
        connect(show, &QPushButton::clicked, controller_, [c = controller_, hash] { c->togglePassword(hash); });
        layout->addWidget(show);
    } else {
        const auto found = state.revealedPasswords.find(hash);
        // Not found and found empty both give an empty string here: the box then says that none is
        // recorded, and the copy button is left out.
        const QString password = found == state.revealedPasswords.end() ? QString() : QString::fromStdString(found->second);
        auto* line = new QHBoxLayout;
        QLabel* box = text(password.isEmpty() ? translate("ui.local_vault_screen.non_enregistre") : breakable(password),
                           password.isEmpty() ? "caption" : "mono");
        box->setObjectName(QStringLiteral("vaultPasswordBox"));
        line->addWidget(box, 1);
        if (!password.isEmpty()) {
            QPushButton* copy = makeButton(t("ui.local_vault_screen.copier", "ui.local_vault_desktop_layout.copier"),
                                           "text", "vaultCopyPassword", frame);
            // Takes the password without the break marks that the box shows, so a paste gives the
            // stored value.
            connect(copy, &QPushButton::clicked, controller_, [this, password] {
                controller_->copy(password, t("ui.local_vault_screen.mot_de_passe", "ui.local_vault_desktop_layout.mot_de_passe"));
            });
            line->addWidget(copy);
        }
        QPushButton* hide = makeButton(t("ui.local_vault_screen.masquer", "ui.local_vault_desktop_layout.masquer"), "text",
                                       "vaultHidePassword", frame);
        connect(hide, &QPushButton::clicked, controller_, [c = controller_, hash] { c->closePassword(hash); });
        line->addWidget(hide);
        layout->addLayout(line);
        if (mobile) layout->addWidget(text(translate("ui.local_vault_screen.ce_mot_de_passe_a"), "caption"));
    }
    return frame;
}

// Throws the keys page away and builds it again from the controller's state. The cards are made
// first without a parent and placed at the end, in one column or two, so each new card has to be
// added to both arrangements.
void VaultLayout::renderKeys() {
    clearLayout(keysBodyLayout_);
    const auto& state = controller_->state();
    const bool mobile = kind_ == VaultLayoutKind::Mobile;

    QFrame* warning = card("vaultWarning", kWarningTint);
    warning->layout()->addWidget(text(t("ui.local_vault_screen.avertissement_de_souverainete_quantique",
                                        "ui.local_vault_desktop_layout.avertissement_de_souverainete_quantique"),
                                      "subtitle"));
    warning->layout()->addWidget(
        text(t("ui.local_vault_screen.ce_mnemonique_de_12_mots", "ui.local_vault_desktop_layout.ce_mnemonique_de_12_mots"),
             "body"));

    QFrame* phrase = card("vaultPhraseCard");
    // The cast relies on card() making a vertical box; it is needed because a plain QLayout has no
    // addLayout.
    auto* phraseLayout = static_cast<QVBoxLayout*>(phrase->layout());
    phraseLayout->addWidget(text(t("ui.local_vault_screen.identite_souveraine_bip_39",
                                   "ui.local_vault_desktop_layout.identite_souveraine_bip_39"),
                                 "subtitle"));
    phraseLayout->addWidget(text(translate(mobile ? "pqc.mnemonic_hint" : "pqc.mnemonic_hint_short"), "caption"));
    // Hidden, the page holds only the button and asks the controller for no words; the phrase is
    // fetched once it is revealed.
    if (!state.isPhraseRevealed) {
        QPushButton* reveal = makeButton(t("ui.local_vault_screen.reveler_la_phrase_de_recuperation",
                                           "ui.local_vault_desktop_layout.reveler_la_phrase_de_recuperation"),
                                         "primary", "vaultRevealPhrase", phrase);
        connect(reveal, &QPushButton::clicked, controller_, &VaultController::revealPhrase);
        phraseLayout->addWidget(reveal);
    } else {
        const QString words = controller_->phraseText();
        auto* grid = new QGridLayout;
        // Splits at each single blank, so the phrase must have exactly one between words; two in a
        // row would give an empty numbered chip.
        const QStringList parts = words.split(QLatin1Char(' '));
        for (int i = 0; i < parts.size(); ++i) {
            QLabel* chip = text(QString::number(i + 1) + QStringLiteral(". ") + parts[i], "mono");
            chip->setObjectName(QStringLiteral("vaultWord"));
            // Fills row by row. The fifth word has i = 4, so it is numbered 5 and goes to row 1,
            // column 1, counted from 0; 12 words make 4 full rows.
            grid->addWidget(chip, i / kPhraseColumns, i % kPhraseColumns);
        }
        phraseLayout->addLayout(grid);
        auto* buttons = new QHBoxLayout;
        QPushButton* copy = makeButton(t("ui.local_vault_screen.copier", "ui.local_vault_desktop_layout.copier"), "text",
                                       "vaultCopyPhrase", phrase);
        // Asks the controller for the phrase at the click instead of capturing the words, so the
        // slot keeps no copy of its own.
        connect(copy, &QPushButton::clicked, controller_, [this] {
            controller_->copy(controller_->phraseText(),
                              t("ui.local_vault_screen.mnemonic", "ui.local_vault_desktop_layout.mnemonic"));
        });
        QPushButton* hide = makeButton(t("ui.local_vault_screen.masquer", "ui.local_vault_desktop_layout.masquer"), "text",
                                       "vaultHidePhrase", phrase);
        connect(hide, &QPushButton::clicked, controller_, &VaultController::hidePhrase);
        buttons->addWidget(copy);
        buttons->addWidget(hide);
        phraseLayout->addLayout(buttons);
    }

    // One reading of the cloud map serves both counts in this card, so they describe the same
    // moment.
    const VaultCloudMap cloud = controller_->cloudMap();
    const int missing = vaultCloudOnlyCount(cloud, controller_->records());
    QFrame* sync = card("vaultCloudCard");
    auto* syncLayout = sync->layout();
    syncLayout->addWidget(text(t("ui.local_vault_screen.sauvegarde_recuperation_cloud",
                                 "ui.local_vault_desktop_layout.sauvegarde_recuperation_cloud"),
                               "subtitle"));
    syncLayout->addWidget(text(t("ui.local_vault_screen.vos_preuves_et_cles_sont",
                                 "ui.local_vault_desktop_layout.vos_preuves_sont_chiffrees_de"),
                               "body"));
    // Adds a line with the label on the left and the value in bold on the right. The object name
    // goes to the value, which is the part that varies.
    auto statusRow = [&](const QString& label, const QString& value, const char* objectName) {
        auto* line = new QHBoxLayout;
        line->addWidget(text(label, "body"), 1);
        QLabel* shown = text(value, "body");
        shown->setObjectName(QString::fromLatin1(objectName));
        shown->setStyleSheet(QStringLiteral("font-weight: 700;"));
        line->addWidget(shown);
        static_cast<QVBoxLayout*>(syncLayout)->addLayout(line);
    };
    statusRow(t("ui.local_vault_screen.statut_de_synchronisation", "ui.local_vault_desktop_layout.statut"),
              t("ui.local_vault_screen.actif_securise", "ui.local_vault_desktop_layout.actif_securise"), "vaultStatus");
    const QString count = QString::number(vaultCloudRecordCount(cloud));
    statusRow(t("ui.local_vault_screen.preuves_dans_le_coffre_cloud", "ui.local_vault_desktop_layout.preuves_dans_le_cloud"),
              mobile ? translate("ui.local_vault_screen.preuve_s", {{QStringLiteral("length"), count}})
                     : count + QStringLiteral(" preuve(s)"),
              "vaultCloudCount");
    if (missing > 0) {
        // The narrow layout puts the whole sentence, count included, in the value and leaves the
        // label empty; the wide one has a label and the bare number.
        statusRow(mobile ? QString() : translate("ui.local_vault_desktop_layout.non_synchronisees"),
                  mobile ? translate("ui.local_vault_screen.preuve_s_disponible_s_uniquement",
                                     {{QStringLiteral("missingCloudCount"), QString::number(missing)}})
                         : QString::number(missing),
                  "vaultMissingCount");
    }
    syncLayout->addWidget(syncButton("vaultCardSync",
                                     t("ui.local_vault_screen.synchroniser_le_coffre_fort",
                                       "ui.local_vault_desktop_layout.synchroniser"),
                                     t("ui.local_vault_screen.synchronisation",
                                       "ui.local_vault_desktop_layout.synchronisation")));

    QFrame* keys = card("vaultKeysCard");
    keys->layout()->addWidget(text(translate("pqc.public_keys_title"), "subtitle"));
    keys->layout()->addWidget(text(translate("pqc.sovereign_key_title"), "body"));
    // The loading text stands until the key's future completes; the continuation below then
    // replaces it.
    QLabel* keyText = text(translate("pqc.key_loading"), "mono");
    keyText->setObjectName(QStringLiteral("vaultPublicKey"));
    keys->layout()->addWidget(keyText);
    // A new render can discard this page before the key arrives. The pointer then becomes null and
    // the late answer is dropped.
    QPointer<QLabel> keyLabel(keyText);
    QFuture<std::optional<std::string>> key = container_.read(sovereignPqcPublicKeyProvider);
    tw::onFailed(this, tw::then(this, key, [this, keyLabel, keys](const std::optional<std::string>& hex) {
           // The label is a child of the keys card, so while the label exists the card does too,
           // and the plain pointer to it may be used below.
           if (!keyLabel) return;
           // A successful read may still find no key; the label then gives the same text as after
           // a failed read.
           keyLabel->setText(hex ? vaultShortKey(*hex) : translate("pqc.no_identity"));
           if (hex && kind_ == VaultLayoutKind::Mobile) {
               QPushButton* copy = makeButton(translate("ui.local_vault_screen.copier_la_cle_publique"), "text",
                                              "vaultCopyKey", keys);
               // The label shows a shortened key, while the button copies the whole one.
               const QString whole = QString::fromStdString(*hex);
               connect(copy, &QPushButton::clicked, controller_,
                       [c = controller_, whole] { c->copy(whole, translate("pqc.sovereign_key_title")); });
               // Added at the end of the card as it is at that moment: if the key arrives after
               // this method has returned, the button comes below the certificate lines.
               keys->layout()->addWidget(copy);
           }
       }), [keyLabel] {
        if (keyLabel) keyLabel->setText(translate("pqc.no_identity"));
    });
    keys->layout()->addWidget(text(t("ui.local_vault_screen.certificat_d_ancrage_quantique",
                                     "ui.local_vault_desktop_layout.certificat_d_ancrage"),
                                   "body"));
    keys->layout()->addWidget(text(t("ui.local_vault_screen.verifie_par_la_norme_internationale",
                                     "ui.local_vault_desktop_layout.tarnwick_zero_trust_verifie"),
                                   "caption"));

    // The narrow layout stacks the cards in one column and alone has the card for signing out. The
    // wide one puts the warning and the phrase on the left, the cloud and the keys on the right.
    if (mobile) {
        keysBodyLayout_->addWidget(warning);
        keysBodyLayout_->addWidget(phrase);
        keysBodyLayout_->addWidget(sync);
        keysBodyLayout_->addWidget(keys);
        QFrame* logout = card("vaultLogoutCard", kWarningTint);
        logout->layout()->addWidget(text(translate("ui.local_vault_screen.deconnexion_du_terminal"), "subtitle"));
        logout->layout()->addWidget(text(translate("ui.local_vault_screen.deconnecte_votre_session_active_vous"), "body"));
        QPushButton* out = makeButton(translate("ui.local_vault_screen.confirmer_la_deconnexion"), "primary",
                                      "vaultLogout", logout);
        connect(out, &QPushButton::clicked, this, [this] {
            // The auth controller is looked up at the click; without one the button does nothing.
            if (auto controller = container_.read(authControllerProvider)) controller->signOut();
        });
        logout->layout()->addWidget(out);
        keysBodyLayout_->addWidget(logout);
    } else {
        auto* columns = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        left->addWidget(warning);
        left->addWidget(phrase);
        left->addStretch(1);
        auto* right = new QVBoxLayout;
        right->addWidget(sync);
        right->addWidget(keys);
        right->addStretch(1);
        // The stretch factors share the width 5 to 4: of 900 pixels the left column gets about 500
        // and the right about 400.
        columns->addLayout(left, 5);
        columns->addLayout(right, 4);
        keysBodyLayout_->addLayout(columns);
    }
    // Takes up the spare height, so the cards stay at the top instead of spreading over a tall
    // page.
    keysBodyLayout_->addStretch(1);
}

} // namespace tw
