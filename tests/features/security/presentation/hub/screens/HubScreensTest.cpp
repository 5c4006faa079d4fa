// The hub's two layouts driven through their widgets, over one shared model
// on a real encrypted store.
#include "HubScreenFixture.h"

#include "core/i18n/Translator.h"
#include "core/lifecycle/AppLifecycle.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/Navigator.h"
#include "features/security/presentation/hub/screens/HubFolderDialogs.h"
#include "features/security/presentation/hub/screens/HubMobileBody.h"
#include "features/security/presentation/hub/screens/HubWidgets.h"
#include "features/security/presentation/hub/screens/NotarisationHubDesktopLayout.h"
#include "features/security/presentation/hub/screens/NotarisationHubScreen.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {
namespace {

using test::await;
using test::waitUntil;
using Strings = std::vector<std::string>;

// The two widths lie on either side of the 1024 breakpoint that resize() checks against.
constexpr int kNarrow = 390;
constexpr int kWide = 1280;

// Drives the real screen by object names and clicks, then compares what the widgets show with what
// the store holds. A test saves its records and reloads before show(); after an action on folders
// it calls waitIdle() before looking at the store.
class HubScreens : public test::HubScreenFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        folders().load();
    }

    // The wait is an EXPECT and not an ASSERT, because an ASSERT would return at once on a timeout
    // and skip the ordered destruction below.
    void TearDown() override {
        // Reads and clean-ups still on a worker finish before the store closes.
        // Their continuations must run too: one dropped with the hub never returns (Qt 6.4).
        EXPECT_TRUE(waitUntil([&] { return !hub_->cleaner()->isRunning() && !folders().isBusy(); },
                              std::chrono::seconds(5)));
        // One continuation may post the next, so a single round could leave some of them
        // undelivered.
        for (int i = 0; i < 5; ++i) settle();
        // The window goes first because the screen inside it holds a reference to the container.
        // The container follows, then the shared pointer, whose deleter does nothing, and last the
        // base fixture takes down the hub itself.
        window_.reset();
        settle();
        container_.reset();
        shared_.reset();
        HubFixture::TearDown();
    }

    // The screen in a window of that width, on the navigator above a bottom page.
    NotarisationHubScreen& show(int width, HubScreenFactories factories = quietFactories()) {
        screen_ = place(width, std::move(factories));
        // Clicks and isVisible() checks need a window that is really on screen. The wait after it
        // covers the building of the body and the first load, which narrowView() reports at both
        // widths.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        EXPECT_TRUE(waitUntil([&] { return screen_->body() != nullptr && !screen_->narrowView().isLoading(); }));
        QTest::qWait(20);
        return *screen_;
    }

    // Returns once the layout has really switched: 390 must give the narrow body and 1280 the
    // desktop one. The ASSERT leaves this helper only, not the calling test.
    void resize(int width) {
        window_->resize(width, 844);
        ASSERT_TRUE(waitUntil([&] { return screen_->adaptive()->showsDesktop() == (width >= 1024); }));
        QTest::qWait(20);
    }

    // Searches the body that is current at the time of the call, so after a resize it finds the
    // new layout's widget. Tests therefore look widgets up again instead of keeping pointers. The
    // result is null when nothing has that type and name, which some tests use to prove absence.
    template <typename T = QWidget>
    T* child(const char* name) {
        return screen_->body()->findChild<T*>(QString::fromLatin1(name));
    }

    HubRecordList* list() { return child<HubRecordList>("recordList"); }

    // Reads the model behind the list in row order, so one comparison checks both the filter and
    // the sorting. Rows scrolled out of sight are included.
    Strings shownTitles() {
        Strings out;
        auto* model = list()->model();
        for (int row = 0; row < model->rowCount(); ++row) out.push_back(model->index(row, 0).data().toString().toStdString());
        return out;
    }

    // A missing widget fails here rather than crashing inside the click. Settling afterwards means
    // that a dialog closed by the click can already be gone on the next line.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton);
        settle();
    }

    // Runs posted events, widgets deleted later included.
    static void settle() {
        QCoreApplication::processEvents();
        // processEvents() called outside a running event loop leaves deferred deletions pending,
        // so they are sent by hand; the second pass handles what the destructors posted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The object name is checked as well as the id because breadcrumb buttons carry the same
    // folderId property. Null means that the folder is not shown at the current level.
    QWidget* folderWidget(const std::string& id) {
        for (auto* w : screen_->body()->findChildren<QWidget*>()) {
            if (w->property("folderId").toString().toStdString() == id &&
                (w->objectName() == QLatin1String("folderCard") || w->objectName() == QLatin1String("folderChip"))) {
                return w;
            }
        }
        return nullptr;
    }

    // Opens a folder by its card (narrow) or chip (wide).
    void openFolder(const std::string& id) {
        QWidget* w = folderWidget(id);
        ASSERT_NE(w, nullptr) << "no folder " << id << " shown";
        // A card holds a separate button for opening, while a chip is clicked itself; the presence
        // of that button tells the two apart.
        if (auto* open = w->findChild<QPushButton*>(QStringLiteral("openFolder"))) {
            click(open);
        } else {
            click(w);
        }
    }

    // Fires the action directly, without popping the menu up, so there is no popup to wait for or
    // dismiss.
    void triggerMenu(const std::string& folderId, const char* action) {
        QWidget* card = folderWidget(folderId);
        ASSERT_NE(card, nullptr);
        auto* menu = card->findChild<QMenu*>(QStringLiteral("folderMenu"));
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction*>(QString::fromLatin1(action))->trigger();
        settle();
    }

    // The search starts at the window and not the body, so a dialog is found whichever layout
    // opened it; null means that none of that name is open.
    ModalCard* dialog(const char* name) { return ModalCard::current(window_.get(), name); }

    // Types a name in the open folder dialog and confirms it.
    void submitFolderDialog(const char* name, const QString& text) {
        ModalCard* panel = dialog(name);
        ASSERT_NE(panel, nullptr) << name;
        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("folderNameField"));
        // Typing replaces the selection, so a prefilled name, or the blanks left by a refused
        // attempt, do not end up in the new name.
        field->selectAll();
        QTest::keyClicks(field, text);
        click(panel->findChild<QPushButton*>(QStringLiteral("confirmButton")));
    }

    // Folders made through a dialog get an id the test does not know, hence the search by name.
    // The list must be loaded, and the first match wins, so tests use distinct names.
    std::optional<std::string> idOfFolder(const std::string& name) {
        for (const auto& f : *folders().state()) {
            if (f.name == name) return f.id;
        }
        return std::nullopt;
    }

    // Waits in the order the work flows: the folder operation, then the store, then 30 ms of
    // events for the results to reach the widgets, and last the deletion of closed dialogs.
    void waitIdle() {
        ASSERT_TRUE(waitUntil([&] { return !folders().isBusy(); }));
        box_->waitForIdle();
        QTest::qWait(30);
        settle();
    }

    NotarisationHubScreen* screen_ = nullptr;
};

TEST_F(HubScreens, SearchChipsAndOrderFilterTheNarrowList) {
    // The records are saved in neither date order, so the newest-first list below cannot come from
    // the order of saving.
    auto old = record('a', "Photo plage", kNow - 3000);
    old.fileName = "plage.jpg";
    save(old);
    save(record('b', "xABCx", kNow - 1000));
    auto described = record('c', "Bail", kNow - 2000);
    described.description = "abc in the description only";
    save(described);
    reload();
    show(kNarrow);
    EXPECT_EQ(shownTitles(), (Strings{"xABCx", "Bail", "Photo plage"}));

    // Matching ignores case and works in the middle of a title: "abc" finds "xABCx".
    QTest::keyClicks(child<QLineEdit>("searchField"), QStringLiteral("abc"));
    EXPECT_EQ(shownTitles(), (Strings{"xABCx"})) << "typing filters; the description is not searched";
    // The search is emptied first, since it would otherwise apply together with the category and
    // hide the photo.
    child<QLineEdit>("searchField")->clear();

    click(child<QPushButton>("category_photo"));
    EXPECT_EQ(shownTitles(), (Strings{"Photo plage"}));
    click(child<QPushButton>("category_all"));
    click(child<QPushButton>("dateChip"));
    EXPECT_EQ(shownTitles(), (Strings{"Photo plage", "Bail", "xABCx"})) << "oldest first after the toggle";
    EXPECT_EQ(child<QPushButton>("dateChip")->text(), translate("ui.notarisation_hub_screen.date"));
    EXPECT_EQ(child<QLabel>("statTotal")->text(), QStringLiteral("3"));
}

TEST_F(HubScreens, OpeningAFolderAndGoingBackUpOnBothWidths) {
    // Box is at the root and Inner lies inside it, with one record at the root and one in Box;
    // each level thus has its own expected list.
    const auto box = await(folders().create("Box", "#557A61", std::nullopt))->id;
    const auto inner = await(folders().create("Inner", "#557A61", box))->id;
    save(record('a', "At the root", kNow - 1000));
    save(record('b', "In the box", kNow - 2000, std::string(43, 'T'), box));
    reload();

    show(kNarrow);
    openFolder(box);
    EXPECT_EQ(shownTitles(), (Strings{"In the box"}));
    EXPECT_NE(folderWidget(inner), nullptr) << "the box's subfolder shows";
    openFolder(inner);
    EXPECT_TRUE(shownTitles().empty());
    EXPECT_TRUE(child("noProofInFolder")->isHidden() && child("emptyState")->isVisible()) << "nothing visible: the empty state";
    // The crumb of the box leads back to it, the root crumb to the root.
    QPushButton* boxCrumb = nullptr;
    // All crumbs share one object name, so the right one is picked by its folder id.
    for (auto* crumb : screen_->body()->findChildren<QPushButton*>(QStringLiteral("crumb"))) {
        if (crumb->property("folderId").toString().toStdString() == box) boxCrumb = crumb;
    }
    click(boxCrumb);
    EXPECT_EQ(screen_->narrowView().currentDirectoryId(), box);
    click(child<QPushButton>("crumbRoot"));
    EXPECT_EQ(shownTitles(), (Strings{"At the root"}));

    // The narrow view is back at the root here, and the wide layout is then walked down from the
    // root as well.
    resize(kWide);
    openFolder(box);
    openFolder(inner);
    ASSERT_NE(child<QPushButton>("upChip"), nullptr);
    // Up from Inner gives Box, and up again gives the root. The chip is looked up anew for each
    // click, as a change of folder can replace it.
    click(child<QPushButton>("upChip"));
    EXPECT_EQ(shownTitles(), (Strings{"In the box"})) << "up leads to the present parent";
    click(child<QPushButton>("upChip"));
    EXPECT_EQ(shownTitles(), (Strings{"At the root"}));
    EXPECT_EQ(child<QPushButton>("upChip"), nullptr) << "no up chip at the root";
}

TEST_F(HubScreens, NarrowFolderDialogsCreateRenameMoveAndDelete) {
    save(record('a', "Filed", kNow - 1000));
    reload();
    show(kNarrow);

    click(child<QToolButton>("createFolderButton"));
    // Three blanks trim to nothing, so the name is refused and the same dialog takes the next
    // attempt.
    submitFolderDialog("createFolderDialog", QStringLiteral("   "));
    EXPECT_NE(dialog("createFolderDialog"), nullptr) << "a blank name leaves the dialog open";
    submitFolderDialog("createFolderDialog", QStringLiteral("  Alpha  "));
    waitIdle();
    EXPECT_EQ(dialog("createFolderDialog"), nullptr);
    click(child<QToolButton>("createFolderButton"));
    submitFolderDialog("createFolderDialog", QStringLiteral("Beta"));
    waitIdle();
    EXPECT_EQ(storedFolderNames(), (Strings{"Alpha", "Beta"})) << "stored trimmed";
    // The ids are kept because a rename leaves them alone: after Alpha becomes Gamma, alpha still
    // names that folder.
    const auto alpha = *idOfFolder("Alpha");
    const auto beta = *idOfFolder("Beta");

    triggerMenu(alpha, "rename");
    submitFolderDialog("renameFolderDialog", QStringLiteral("Gamma"));
    waitIdle();
    EXPECT_EQ(storedFolderNames(), (Strings{"Gamma", "Beta"}));

    // The move dialog offers neither the folder nor its subtree.
    triggerMenu(beta, "move");
    ModalCard* move = dialog("moveFolderDialog");
    ASSERT_NE(move, nullptr);
    // The whole list of targets is compared, so an extra entry, such as Beta itself, would fail
    // the test as surely as a missing one.
    std::vector<std::string> offered;
    QPushButton* toGamma = nullptr;
    for (auto* entry : move->findChildren<QPushButton*>(QStringLiteral("moveToFolder"))) {
        offered.push_back(entry->property("folderId").toString().toStdString());
        if (offered.back() == alpha) toGamma = entry;
    }
    EXPECT_EQ(offered, (Strings{alpha}));
    click(toGamma);
    waitIdle();
    EXPECT_EQ(folders().find(beta)->parentId, alpha);

    // Filing a record in Gamma, then deleting Gamma at once: the record and Beta go to the root.
    await(shared_->moveRecord(std::string(64, 'a'), alpha));
    // The narrow menu deletes without asking, unlike the wide layout, where a confirmation dialog
    // follows.
    triggerMenu(alpha, "delete");
    waitIdle();
    // Polled because the record's move to the root is a write of its own and may land after the
    // folder has gone.
    ASSERT_TRUE(waitUntil([&] { return stored().front().directoryId == std::nullopt; }));
    EXPECT_EQ(storedFolderNames(), (Strings{"Beta"}));
    EXPECT_EQ(folders().find(beta)->parentId, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return shownTitles() == Strings{"Filed"}; }));
}

TEST_F(HubScreens, WideFolderOptionsRenameAndConfirmedDelete) {
    // Box holds both a subfolder and two records, so deleting it has to rescue each kind of
    // content.
    const auto box = await(folders().create("Box", "#557A61", std::nullopt))->id;
    const auto sub = await(folders().create("Sub", "#557A61", box))->id;
    save(record('a', "One", kNow - 1000, std::string(43, 'T'), box));
    save(record('b', "Two", kNow - 2000, std::string(43, 'T'), box));
    reload();
    show(kWide);

    // The wide layout reaches its actions through an options dialog, whose entries open a second
    // dialog for the name or the confirmation.
    click(folderWidget(box)->findChild<QToolButton*>(QStringLiteral("folderOptionsButton")));
    click(dialog("folderOptionsDialog")->findChild<QPushButton*>(QStringLiteral("renameEntry")));
    submitFolderDialog("renameFolderDialog", QStringLiteral("Coffre"));
    waitIdle();
    EXPECT_EQ(storedFolderNames(), (Strings{"Coffre", "Sub"}));

    // Cancelled, then dismissed by a click outside: nothing deleted.
    click(folderWidget(box)->findChild<QToolButton*>(QStringLiteral("folderOptionsButton")));
    click(dialog("folderOptionsDialog")->findChild<QPushButton*>(QStringLiteral("deleteEntry")));
    click(dialog("deleteFolderDialog")->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    click(folderWidget(box)->findChild<QToolButton*>(QStringLiteral("folderOptionsButton")));
    click(dialog("folderOptionsDialog")->findChild<QPushButton*>(QStringLiteral("deleteEntry")));
    // A click without a point lands in the widget's centre, on the card's panel; the corner at (3,
    // 3) lies outside the panel and dismisses the dialog.
    QTest::mouseClick(dialog("deleteFolderDialog"), Qt::LeftButton, {}, QPoint(3, 3));
    // Gives a deletion started by mistake the time to reach the store, so the unchanged list below
    // means something.
    waitIdle();
    EXPECT_EQ(storedFolderNames(), (Strings{"Coffre", "Sub"}));

    click(folderWidget(box)->findChild<QToolButton*>(QStringLiteral("folderOptionsButton")));
    click(dialog("folderOptionsDialog")->findChild<QPushButton*>(QStringLiteral("deleteEntry")));
    click(dialog("deleteFolderDialog")->findChild<QPushButton*>(QStringLiteral("confirmButton")));
    waitIdle();
    ASSERT_TRUE(waitUntil([&] { return storedFolderNames() == Strings{"Sub"}; }));
    for (const auto& r : stored()) EXPECT_EQ(r.directoryId, std::nullopt) << r.title << " went to the root";
    // Deleting a folder does not delete its subfolders: Sub loses its parent and moves up to the
    // root.
    EXPECT_EQ(folders().find(sub)->parentId, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return shownTitles() == Strings{"One", "Two"}; }));
}

// The fault of the old layouts: each kept its own copy of the folder list and
// wrote it back whole, so an edit in one after an edit in the other lost folders.
TEST_F(HubScreens, ResizingAcrossTheBreakpointNeverShowsOrWritesAStaleCopy) {
    // This record is later filed in Wide, whose deletion must bring it back to the root.
    save(record('a', "Kept", kNow - 1000));
    reload();
    show(kWide);
    click(child<QToolButton>("createFolderButton"));
    submitFolderDialog("createFolderDialog", QStringLiteral("Wide"));
    waitIdle();

    resize(kNarrow);
    EXPECT_NE(folderWidget(*idOfFolder("Wide")), nullptr) << "the narrow body shows the folder made wide";
    // The letter is left in the field on purpose: the wide layout must not take it over, and the
    // narrow one must still have it at the end.
    QTest::keyClicks(child<QLineEdit>("searchField"), QStringLiteral("e"));
    click(child<QToolButton>("createFolderButton"));
    submitFolderDialog("createFolderDialog", QStringLiteral("Narrow"));
    waitIdle();
    const auto wide = *idOfFolder("Wide");
    await(shared_->moveRecord(std::string(64, 'a'), wide));

    resize(kWide);
    EXPECT_NE(folderWidget(*idOfFolder("Narrow")), nullptr) << "the wide layout shows the folder made narrow";
    EXPECT_EQ(child<QLineEdit>("searchField")->text(), QString()) << "the wide layout starts afresh";
    // Wide is deleted from the layout that was on screen before Narrow existed. A list remembered
    // from that time would hold Wide alone, and writing it back without Wide would wipe out Narrow
    // too.
    click(folderWidget(wide)->findChild<QToolButton*>(QStringLiteral("folderOptionsButton")));
    click(dialog("folderOptionsDialog")->findChild<QPushButton*>(QStringLiteral("deleteEntry")));
    click(dialog("deleteFolderDialog")->findChild<QPushButton*>(QStringLiteral("confirmButton")));
    waitIdle();
    ASSERT_TRUE(waitUntil([&] { return storedFolderNames() == Strings{"Narrow"}; })) << "no folder lost";

    resize(kNarrow);
    EXPECT_EQ(child<QLineEdit>("searchField")->text(), QStringLiteral("e")) << "the narrow filters survive resizes";
    child<QLineEdit>("searchField")->clear();
    EXPECT_EQ(folderWidget(wide), nullptr);
    EXPECT_NE(folderWidget(*idOfFolder("Narrow")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return shownTitles() == Strings{"Kept"}; })) << "the record of the deleted folder is at the root";
}

TEST_F(HubScreens, DetailAndNewNotarisationGoThroughTheirFactories) {
    save(record('a', "Draft", kNow - 1000, std::nullopt));
    reload();
    auto factories = quietFactories();
    std::string opened;
    // Starts at a value the hub cannot pass here, so the later 0 proves that the factory ran and
    // was given an empty list.
    std::size_t foldersGiven = 99;
    // From here on reload names this local and hides the fixture's function: the call above
    // refreshes through the fixture, the later one runs the callback the hub gave to the detail.
    HubScreenFactories::Reload reload;
    HubScreenFactories::Close closeDetail;
    factories.detail = [&](ProviderContainer&, const NotarisationModel& r, const std::vector<LocalDirectoryModel>& folders,
                           HubScreenFactories::Reload callback, HubScreenFactories::Close close) -> QWidget* {
        opened = r.title;
        foldersGiven = folders.size();
        reload = callback;
        closeDetail = close;
        return new QWidget;
    };
    QWidget* page = nullptr;
    int billingRefreshes = 0;
    factories.refreshBilling = [&](ProviderContainer&) { ++billingRefreshes; };
    factories.newNotarisation = [&](ProviderContainer&) { return page = new QWidget; };
    show(kNarrow, factories);

    ASSERT_EQ(shownTitles(), (Strings{"Draft"}));
    // Rows are painted by a delegate and are not widgets, so the click is aimed at the row's
    // rectangle in the viewport.
    const QRect tile = list()->visualRect(list()->model()->index(0, 0));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, tile.center());
    settle();
    ASSERT_EQ(opened, "Draft");
    EXPECT_EQ(foldersGiven, 0u) << "the hub's folder list goes to the detail";
    ASSERT_NE(dialog("recordDetail"), nullptr);
    // Saving alone does not refresh the hub here; the second title is expected after the detail's
    // callback has run.
    save(record('b', "Made in the detail", kNow));
    reload();
    ASSERT_TRUE(waitUntil([&] { return shownTitles().size() == 2; })) << "the detail's reload shows the change";
    closeDetail();
    ASSERT_TRUE(waitUntil([&] { return dialog("recordDetail") == nullptr; })) << "the detail closes its host";

    click(child<QPushButton>("newProofButton"));
    EXPECT_EQ(billingRefreshes, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(navigator_->topPage(), page);
    // Pops the page with true as its result; the hub's screen must then be on top again.
    navigator_->pop(QVariant(true));
    ASSERT_TRUE(waitUntil([&] { return navigator_->topPage() == screen_; }));
}

// Right to left, a tile is the mirror of its left-to-right self: the type
// disc leads on the right and the status badge sits on the left.
TEST(HubRecordTile, MirrorsForRightToLeftLanguages) {
    // Serves as both the record's time and the delegate's clock, so the painting does not depend
    // on the real time. Being constexpr, it can be used in the lambda without a capture.
    constexpr std::int64_t kTileTime = 1750000000000;
    // The delegate reads its data through roles, so a plain item model with those roles filled is
    // enough and no store is needed.
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    model.setData(index, QStringLiteral("Constat"), HubRecordListModel::TitleRole);
    model.setData(index, false, HubRecordListModel::IsDraftRole);
    model.setData(index, false, HubRecordListModel::FullArchiveRole);
    model.setData(index, QStringLiteral("constat.pdf"), HubRecordListModel::FileNameRole);
    model.setData(index, QVariant::fromValue<qlonglong>(kTileTime), HubRecordListModel::TimestampRole);
    HubRecordDelegate delegate(HubRecordDelegate::Style::Desktop, [] { return kTileTime; });
    const QSize size(600, HubRecordDelegate::kDesktopRowHeight);
    const auto render = [&](Qt::LayoutDirection direction) {
        QImage image(size, QImage::Format_ARGB32);
        // The white ground gives every pixel a known value before painting, so a colour found
        // later was put there by the delegate.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setLayoutDirection(direction);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), size);
        option.direction = direction;
        option.font = QApplication::font();
        delegate.paint(&painter, option, index);
        return image;
    };
    const QImage ltr = render(Qt::LeftToRight);
    const QImage rtl = render(Qt::RightToLeft);
    // That is x = 18. Pixels run from 0 to 599, so the mirrored point is 600 - 1 - 18 = 581; the
    // old spot must no longer show the disc's colour.
    const int discX = 14 + 4; // inside the disc, clear of its icon
    const int y = size.height() / 2;
    EXPECT_EQ(ltr.pixel(discX, y), hub_colours::kProofGround);
    EXPECT_EQ(rtl.pixel(size.width() - 1 - discX, y), hub_colours::kProofGround);
    EXPECT_NE(rtl.pixel(discX, y), hub_colours::kProofGround);
    // Here x is 582, mirrored to 17. The badge is sampled at height 20, not at the middle of the
    // row as the disc is.
    const int badgeX = size.width() - 14 - 4; // inside the status badge's end
    EXPECT_EQ(ltr.pixel(badgeX, 20), hub_colours::kAnchoredGround);
    EXPECT_EQ(rtl.pixel(size.width() - 1 - badgeX, 20), hub_colours::kAnchoredGround);
}

TEST_F(HubScreens, TilesCountDownAndAResumeDeletesExpiredDrafts) {
    const std::int64_t age = 47 * 3600000LL + 30000; // 47 h 0 min 30 s
    // The first argument is the creation time and the second the present; 59 min 30 s are left and
    // show as 0 h 59.
    EXPECT_EQ(HubRecordDelegate::countdownText(kNow - age, kNow),
              translate("ui.notarisation_hub_screen.expire_dans_h_m", {{"hours", "0"}, {"minutes", "59"}}));
    EXPECT_EQ(HubRecordDelegate::countdownText(kNow - kDraftLifetimeMs, kNow), translate("ui.notarisation_hub_screen.expire"));

    save(record('a', "Old draft", kNow - 1000, std::nullopt));
    save(record('b', "Anchored", kNow - 2000));
    reload();
    show(kNarrow);
    EXPECT_EQ(shownTitles(), (Strings{"Old draft", "Anchored"}));
    // The clean-up of the opening has ended before the time moves on.
    ASSERT_TRUE(waitUntil([&] { return !shared_->cleaner()->isRunning(); }));
    // A clean-up still running could see the new time and delete the draft by itself, and the test
    // would then prove nothing about resuming. Both records are now over 48 h old, but the one
    // with a txid must stay.
    clock_->advance(std::chrono::milliseconds(kDraftLifetimeMs));
    auto lifecycle = container_->read(appLifecycleProvider);
    // A resume is a change from inactive to active, so the deactivation has to come first.
    lifecycle->handle(DesktopEvent::ApplicationDeactivated);
    lifecycle->handle(DesktopEvent::ApplicationActivated);
    ASSERT_TRUE(waitUntil([&] { return shownTitles() == Strings{"Anchored"}; })) << "the draft went on resume";
    EXPECT_EQ(child<QLabel>("statDrafts")->text(), QStringLiteral("0"));
}

} // namespace
} // namespace tw
