// Screens of src/features/security/presentation/hub.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "core/timing/Clock.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/presentation/hub/HubView.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/security/presentation/hub/folders/HubFolders.h"
#include "features/security/presentation/hub/records/ExpiredDraftCleaner.h"
#include "features/security/presentation/hub/screens/HubFolderDialogs.h"
#include "features/security/presentation/hub/screens/HubMobileBody.h"
#include "features/security/presentation/hub/screens/HubWidgets.h"
#include "features/security/presentation/hub/screens/NotarisationHubDesktopLayout.h"
#include "features/security/presentation/hub/screens/NotarisationHubScreen.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/workspace/state/WorkspaceProviders.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

namespace tw::gallery {
namespace {

// Shows the proof hub over real storage classes filled with sample data. A data function supplies
// records and folders, Sample writes them to an encrypted box and builds the hub model over them,
// and hub() puts that model into the scene's providers before creating the screen. Steps then
// drive the shown widgets with simulated clicks and keys, finding them by object name, so renaming
// a widget can leave a scene in its starting state. The sample is shared with the scene's end
// callback, which keeps the store alive until its pending work is done.
constexpr std::int64_t kNow = 1773482400000; // 14/03/2026 10:00 UTC
constexpr std::int64_t kHour = 3600000;
const std::string kUid = "gallery-user";

// Makes one record from a small number and an age. A caller must give each record its own n, since
// the id is derived from it.
NotarisationModel proof(int n, const std::string& title, const std::string& fileName, std::int64_t ageMs, bool anchored,
                        bool full, std::int64_t bytes, std::optional<std::string> folder = std::nullopt) {
    NotarisationModel r;
    // 64 hexadecimal digits and the closing zero. For n = 1 the text is 63 zeros... then 2,
    // because n + 1 is what gets printed.
    char hash[65];
    std::snprintf(hash, sizeof hash, "%064x", n + 1);
    r.id = r.fileHash = hash;
    r.title = title;
    r.fileName = fileName;
    r.fileSize = bytes;
    r.timestamp = kNow - ageMs;
    // Being anchored shows here as a 43-character txid; a draft keeps the field's default. The
    // status field is not touched in either case.
    if (anchored) r.txid = std::string(43, 'T');
    r.anchoringType = full ? AnchoringType::fullArchive : AnchoringType::proofOnly;
    r.directoryId = std::move(folder);
    return r;
}

LocalDirectoryModel folder(const std::string& id, const std::string& name, const std::string& colour,
                           std::optional<std::string> parent = std::nullopt) {
    LocalDirectoryModel f;
    f.id = id;
    f.name = name;
    f.colorHex = colour;
    f.parentId = std::move(parent);
    // The same age for each folder, 30 days before kNow, so sorting folders by date can't tell
    // them apart.
    f.timestamp = kNow - 30 * 24 * kHour;
    return f;
}

// One hub over a real encrypted store in a temporary folder, on a clock
// stopped at kNow.
struct Sample {
    // Saves both lists before anything that reads them is built, then wires the model. The
    // callbacks handed out capture shared pointers or copies, not this, so they stay valid even if
    // one of them outlives the Sample.
    Sample(const std::vector<NotarisationModel>& records, const std::vector<LocalDirectoryModel>& folders) {
        box = EncryptedBox::open(dir.path().toStdString(), "box", Bytes(32, 0x42));
        storage = std::make_shared<SecureStorageService>(box);
        const auto uid = std::optional<std::string>(kUid);
        // The store asks for the user through a callback. It must give the same id as the keys
        // used for saving below, or the saved lists would not be found.
        store = std::make_shared<LocalNotarisationStore>(storage, [uid] { return uid; });
        // Saving is asynchronous. Waiting here makes sure that the records are written before the
        // hub is created and reads them.
        storage->saveSecureData(LocalNotarisationStore::listKey(uid), LocalNotarisationStore::encodeList(records))
            .waitForFinished();
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& f : folders) list.push_back(f.toMap());
        // Folders are stored as one JSON array under a key of their own, through the same service
        // as the records.
        storage->saveSecureData(HubFoldersNotifier::storageKey(kUid), list.dump()).waitForFinished();
        clock = std::make_shared<ManualClock>(ManualClock::TimePoint(std::chrono::milliseconds(kNow)));

        auto s = store;
        auto source = [s] { return s; };
        // The second callback returns a future that is already finished with 0, so nothing has to
        // be waited for there.
        auto list_ = std::make_shared<LocalNotarisationsNotifier>(source, [] { return QtFuture::makeReadyFuture(0); });
        HubFoldersNotifier::Collaborators c;
        c.storage = storage;
        c.uid = [uid] { return uid; };
        c.clock = clock;
        c.records = source;
        // Links the two notifiers: when the folder side reports changed records, the list is
        // refreshed from the store.
        c.recordsChanged = [list_] { list_->refresh(); };
        auto tree = std::make_shared<HubFoldersNotifier>(std::move(c));
        const auto docs = std::filesystem::path(dir.path().toStdString());
        // The cleaner works with the same stopped clock, so the age it sees for a draft is the
        // ageMs given to proof(). Its documents folder is the temporary one.
        auto cleaner = std::make_shared<ExpiredDraftCleaner>(source, [docs] { return docs; }, clock);
        hub = std::make_shared<NotarisationHubModel>(list_, tree, cleaner, source);
    }

    // Declared first so that it is destroyed last: the directory is deleted with this object, and
    // the box below has its files in it.
    QTemporaryDir dir;
    std::shared_ptr<EncryptedBox> box;
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<LocalNotarisationStore> store;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<NotarisationHubModel> hub;
};

// Two drafts, then four anchored proofs. The first four have no folder, 1001 and 1002 hold one
// proof each and 1003 holds none, which the folder_without_proofs scene relies on.
std::vector<NotarisationModel> fewProofs() {
    constexpr std::int64_t MB = 1048576;
    return {
        proof(1, "Constat dégât des eaux — cuisine", "degat_eaux_cuisine.jpg", 3 * kHour + 12 * 60000, false, false, 4 * MB),
        proof(2, "Enregistrement réunion de chantier", "reunion_chantier.m4a", 46 * kHour + 50 * 60000, false, true, 18 * MB),
        proof(3, "Contrat de bail signé", "bail_signe.pdf", 26 * kHour, true, false, 2 * MB),
        proof(4, "Vidéo de la livraison du colis", "livraison_colis.mp4", 5 * 24 * kHour, true, true, 180 * MB),
        proof(5, "Facture fournisseur mars", "facture_mars.pdf", 9 * 24 * kHour, true, true, MB, "1001"),
        proof(6, "Relevé de compteur", "compteur.heic", 12 * 24 * kHour, true, false, 3 * MB, "1002"),
    };
}

std::vector<LocalDirectoryModel> fewFolders() {
    return {folder("1001", "Factures", "#D4AF37"), folder("1002", "Chantier Lyon", "#557A61"),
            folder("1003", "Archives 2025", "#597487")};
}

// 500 proofs in a tree of twelve folders.
std::pair<std::vector<NotarisationModel>, std::vector<LocalDirectoryModel>> bigHub() {
    // Twelve names for the twelve turns of the loop below; the six colours are used twice.
    static const char* names[] = {"Factures", "Chantier Lyon", "Sinistres", "Contrats", "Courriers", "Photos terrain",
                                  "Expertises", "Ressources humaines", "Litiges", "Devis", "Constats", "Divers"};
    static const char* colours[] = {"#D4AF37", "#557A61", "#C27D56", "#597487", "#7A8B80", "#1A1A1A"};
    std::vector<LocalDirectoryModel> folders;
    for (int i = 0; i < 12; ++i) {
        folders.push_back(folder(std::to_string(2000 + i), names[i], colours[i % 6],
                                 i >= 9 ? std::optional<std::string>(std::to_string(2000 + i - 9)) : std::nullopt));
    }
    static const char* files[] = {"scan.pdf", "photo.jpg", "clip.mp4", "memo.m4a", "contrat.docx"};
    std::vector<NotarisationModel> records;
    for (int i = 0; i < 500; ++i) {
        std::optional<std::string> in;
        // Every fifth proof stays outside the folders, 100 in total. The file name also follows i
        // % 5, so those 100 are the scan.pdf ones, and the photos are all inside folders. Folder
        // 2000 gets i = 12, 24, 36, 48, 72 and so on: 33 proofs.
        if (i % 5 != 0) in = std::to_string(2000 + i % 12);
        // False just for i = 0, 9, 18, 27 and 36, which gives five drafts among 500.
        const bool anchored = i % 9 != 0 || i > 40;
        records.push_back(proof(100 + i, "Preuve n° " + std::to_string(500 - i), std::to_string(i) + "_" + files[i % 5],
                                (i * 37 + 1) * 60000LL + (anchored ? 72 * kHour : 0), anchored, i % 3 == 0,
                                (i % 40 + 1) * 2500000LL, in));
    }
    return {records, folders};
}

using Step = std::function<void(QWidget* screen, Sample& sample)>;

// Calls data() when the scene is made, so each scene gets a store of its own and changes made by a
// step can't reach another scene.
Builder hub(std::function<std::pair<std::vector<NotarisationModel>, std::vector<LocalDirectoryModel>>()> data,
            Step step = {}) {
    return [=](Scene& scene) -> QWidget* {
        const auto [records, folders] = data();
        auto sample = std::make_shared<Sample>(records, folders);
        scene.override(overrideWithValue(notarisationHubProvider, sample->hub));
        // The provider and the model share one clock object, so both count ages from the same
        // instant.
        scene.override(overrideWithValue(hubClockProvider, std::shared_ptr<Clock>(sample->clock)));
        scene.override(overrideWith(workspaceProvider, [](Ref&) { return std::make_shared<WorkspaceNotifier>(); }));
        proofFoldersOfTheScene(scene);
        auto factories = HubScreenFactories::defaults();
        // Replaced by an empty function so that opening the hub starts no billing refresh. This
        // has to be set before the screen receives the factories.
        factories.refreshBilling = [](ProviderContainer&) {};
        auto* screen = new NotarisationHubScreen(scene.container(), factories);
        if (step) scene.afterShown([sample, step](QWidget* shown) { step(shown, *sample); });
        // Waits for the box to finish its work while the sample, and so its temporary directory,
        // still exists. The capture is needed even without a step, as it keeps the sample alive
        // for the whole scene.
        scene.atEnd([sample] { sample->box->waitForIdle(); });
        return screen;
    };
}

// These return exactly the pair type that hub() expects, so they can be passed by name like
// bigHub.
auto none() { return std::make_pair(std::vector<NotarisationModel>{}, std::vector<LocalDirectoryModel>{}); }
auto few() { return std::make_pair(fewProofs(), fewFolders()); }

template <typename T>
T* find(QWidget* screen, const char* name) {
    return screen->findChild<T*>(QString::fromLatin1(name));
}

// A null widget gets no click, but the wait still takes place, so steps can pass the result of
// find() directly.
void click(QWidget* w) {
    if (w) QTest::mouseClick(w, Qt::LeftButton);
    QTest::qWait(60);
}

// Returns the first card or chip carrying this folder id, or null. Both the property and the
// object name must match, so another widget with the same folderId is passed over.
QWidget* folderWidget(QWidget* screen, const char* id) {
    for (auto* w : screen->findChildren<QWidget*>()) {
        if (w->property("folderId").toString() == QLatin1String(id) &&
            (w->objectName() == QLatin1String("folderCard") || w->objectName() == QLatin1String("folderChip"))) {
            return w;
        }
    }
    return nullptr;
}

void openFolder(QWidget* screen, const char* id) {
    QWidget* w = folderWidget(screen, id);
    if (!w) return;
    // Where the match has an openFolder button inside, that button takes the click; otherwise the
    // card or chip does. An unknown id ends above without doing anything.
    if (auto* open = w->findChild<QPushButton*>(QStringLiteral("openFolder"))) {
        click(open);
    } else {
        click(w);
    }
}

void install(Gallery& g) {
    g.add("notarisation_hub_screen", "empty", hub(none));
    g.add("notarisation_hub_screen", "few_proofs", hub(few));
    g.add("notarisation_hub_screen", "proofs_500_in_folders", hub(bigHub));
    g.add("notarisation_hub_screen", "in_folder", hub(bigHub, [](QWidget* s, Sample&) { openFolder(s, "2000"); }));
    g.add("notarisation_hub_screen", "searching", hub(few, [](QWidget* s, Sample&) {
              // Lower-case "fact" occurs in facture_mars.pdf, and with a capital in the title of
              // the same proof and in the folder name Factures.
              QTest::keyClicks(find<QLineEdit>(s, "searchField"), QStringLiteral("fact"));
          }));
    g.add("notarisation_hub_screen", "category_and_order", hub(bigHub, [](QWidget* s, Sample&) {
              click(find<QPushButton>(s, "category_photo"));
              if (auto* date = find<QPushButton>(s, "dateChip")) click(date);
          }));
    g.add("notarisation_hub_screen", "folder_without_proofs", hub(few, [](QWidget* s, Sample&) { openFolder(s, "1003"); }));
    g.add("notarisation_hub_screen", "create_folder", hub(few, [](QWidget* s, Sample&) {
              click(find<QToolButton>(s, "createFolderButton"));
              // The text goes to whichever widget has the focus, so it depends on click() having
              // waited for the name field to open and take it.
              QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Sinistre auto"));
          }));
    // Narrow: the move dialog; wide: the folder options.
    g.add("notarisation_hub_screen", "folder_actions", hub(few, [](QWidget* s, Sample&) {
              // Finding a HubMobileBody is how the step tells the narrow layout from the wide one.
              // The id must exist in fewFolders(), as the result of find() is dereferenced
              // unchecked.
              if (auto* body = s->findChild<HubMobileBody*>()) {
                  body->dialogs().move(*body->dialogs().folders->find("1001"));
              } else if (auto* chip = folderWidget(s, "1001")) {
                  click(chip->findChild<QToolButton*>(QStringLiteral("folderOptionsButton")));
              }
          }));
    // Narrow: the rename dialog; wide: the delete confirmation.
    g.add("notarisation_hub_screen", "rename_or_delete_folder", hub(few, [](QWidget* s, Sample&) {
              if (auto* body = s->findChild<HubMobileBody*>()) {
                  body->dialogs().rename(*body->dialogs().folders->find("1002"));
              } else if (auto* layout = s->findChild<NotarisationHubDesktopLayout*>()) {
                  layout->dialogs().confirmDelete(*layout->dialogs().folders->find("1002"));
              }
          }));
    g.add("notarisation_hub_screen", "detail", hub(few, [](QWidget* s, Sample&) {
              auto* list = s->findChild<HubRecordList*>(QStringLiteral("recordList"));
              // Without a row there is nothing to click, and the scene stays on the list.
              if (!list || !list->model() || list->model()->rowCount() == 0) return;
              const QRect tile = list->visualRect(list->model()->index(0, 0));
              // visualRect() gives viewport coordinates, so the click is sent to the viewport and
              // not to the list widget, whose origin may differ.
              QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, tile.center());
              QTest::qWait(60);
          }));
}

} // namespace
// install here is the one from this file's unnamed namespace, so the other screen files can use
// the same name.
TW_GALLERY_SCREENS(hub, install);
} // namespace tw::gallery
