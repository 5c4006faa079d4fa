/*
 * Keeps one user's folder list in memory and changes it by copying the list, publishing the copy
 * and writing it whole as JSON. Creating, renaming, moving and removing start with requireOwner(),
 * so for a signed-in user load() has to run first. Their failures are returned in the future and
 * not thrown. Removal has two stages: the records are re-filed in the store, and the folder list
 * is changed in the continuation. The tree is held as parent ids in a flat list, so the walks up
 * and down it guard against cycles.
 */
#include "features/security/presentation/hub/folders/HubFolders.h"

#include "core/async/Continuation.h"
#include "core/log/Console.h"
#include "core/storage/SecureStorageService.h"
#include "core/timing/Clock.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/presentation/hub/folders/FolderColor.h"
#include "features/security/presentation/hub/records/HubRules.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <set>

namespace tw {
namespace {

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Throws for the operations to catch; both callers use it before publishing, so a bad colour
// changes nothing.
std::string requireColor(const std::string& colorHex) {
    const auto color = normalisedFolderColorHex(colorHex);
    if (!color) throw std::invalid_argument("a folder colour is \"#\" and six hexadecimal digits");
    return *color;
}

template <typename T>
QFuture<T> failed() {
    return QtFuture::makeExceptionalFuture<T>(std::current_exception());
}

} // namespace

// Starts with an empty list and not a null pointer, because the methods dereference state()
// without a check.
HubFoldersNotifier::HubFoldersNotifier(Collaborators collaborators, QObject* parent)
    : StateNotifier(std::make_shared<const std::vector<LocalDirectoryModel>>(), parent), c_(std::move(collaborators)) {}

std::string HubFoldersNotifier::storageKey(const std::string& uid) { return "local_directories_" + uid; }

// Replaces the list as a whole. A pointer from find() leads into the list before, so copy what is
// needed before publishing.
void HubFoldersNotifier::publish(std::vector<LocalDirectoryModel> folders) {
    setState(std::make_shared<const std::vector<LocalDirectoryModel>>(std::move(folders)));
}

void HubFoldersNotifier::load() {
    const auto uid = c_.uid();
    if (uid != owner_) {
        // Never show, nor later write, one user's folders as another's.
        owner_ = uid;
        unreadableText_.reset();
        publish({});
    }
    if (!uid) return;
    // Declared outside the try so that the handler can tell a failed read (no text) from a text
    // that did not parse; only the latter is kept for setting aside.
    std::optional<std::string> text;
    try {
        text = c_.storage->readSecureData(storageKey(*uid));
        if (!text || text->empty()) {
            publish({});
            return;
        }
        const auto json = nlohmann::json::parse(*text);
        if (!json.is_array()) throw std::runtime_error("the stored folder list is not a JSON array");
        std::vector<LocalDirectoryModel> folders;
        folders.reserve(json.size());
        for (const auto& element : json) folders.push_back(LocalDirectoryModel::fromMap(element));
        publish(std::move(folders));
    } catch (const std::exception& e) {
        consoleLine(std::string("[EXPLORER] Error loading directories: ") + e.what());
        if (text) unreadableText_ = text;
    }
}

// With owner_ "a" and "b" now signed in, loads b's list and throws, so the caller's change, meant
// for a's folders, is not applied to b's.
void HubFoldersNotifier::requireOwner() {
    if (c_.uid() == owner_) return;
    load();
    throw HubUserChangedError();
}

QFuture<void> HubFoldersNotifier::save() {
    if (!owner_) return QtFuture::makeReadyFuture(); // signed out: memory only
    const std::string key = storageKey(*owner_);
    QList<QFuture<void>> writes;
    if (unreadableText_) {
        // Takes the first free number: with _unreadable_1 and _unreadable_2 stored, the text goes
        // to _unreadable_3 and neither is overwritten.
        int n = 1;
        while (c_.storage->readSecureData(key + "_unreadable_" + std::to_string(n))) ++n;
        const std::string aside = key + "_unreadable_" + std::to_string(n);
        writes.append(c_.storage->saveSecureData(aside, *unreadableText_));
        consoleLine("[EXPLORER] Kept the unreadable folder list aside under " + aside);
        unreadableText_.reset();
    }
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& folder : *state()) array.push_back(folder.toMap());
    writes.append(c_.storage->saveSecureData(key, array.dump()));
    if (writes.size() == 1) return writes.front();
    return QtFuture::whenAll(writes.begin(), writes.end()).then(QtFuture::Launch::Sync, [](QList<QFuture<void>> done) {
        for (auto& f : done) f.waitForFinished(); // rethrows the first failure
    });
}

const LocalDirectoryModel* HubFoldersNotifier::find(const std::string& id) const {
    const auto& folders = *state();
    const auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.id == id; });
    return it == folders.end() ? nullptr : &*it;
}

std::vector<LocalDirectoryModel> HubFoldersNotifier::visibleFolders(const std::optional<std::string>& parentId,
                                                                    const std::string& query) const {
    const std::string needle = lowerCased(query);
    std::vector<LocalDirectoryModel> out;
    for (const auto& folder : *state()) {
        // Two empty optionals are equal, so no parentId selects the folders at the root. The query
        // filters this level and does not search subfolders.
        if (folder.parentId != parentId) continue;
        if (!needle.empty() && lowerCased(folder.name).find(needle) == std::string::npos) continue;
        out.push_back(folder);
    }
    return out;
}

std::vector<LocalDirectoryModel> HubFoldersNotifier::pathTo(const std::optional<std::string>& currentId) const {
    std::vector<LocalDirectoryModel> path;
    std::set<std::string> seen; // a damaged stored list may hold a cycle
    std::optional<std::string> id = currentId;
    // Climbs from the folder to the root, putting each parent in front: c in b in a gives a, b, c.
    // If a and b are each other's parent, starting at a gives b, a and stops when a comes up
    // again.
    while (id && seen.insert(*id).second) {
        const LocalDirectoryModel* folder = find(*id);
        if (!folder) break;
        path.insert(path.begin(), *folder);
        id = folder->parentId;
    }
    return path;
}

std::vector<LocalDirectoryModel> HubFoldersNotifier::eligibleParents(const std::string& folderId) const {
    const auto& folders = *state();
    std::set<std::string> excluded{folderId};
    // Repeats until a pass adds nothing, because a child may stand before its parent in the list.
    // With c (in b), b (in a), a and folderId a, the first pass excludes b, the second c, the
    // third ends the loop. An id is inserted once, so a cycle ends too.
    for (bool added = true; added;) {
        added = false;
        for (const auto& folder : folders) {
            if (folder.parentId && excluded.count(*folder.parentId) && excluded.insert(folder.id).second) added = true;
        }
    }
    std::vector<LocalDirectoryModel> out;
    for (const auto& folder : folders) {
        if (!excluded.count(folder.id)) out.push_back(folder);
    }
    return out;
}

std::optional<std::string> HubFoldersNotifier::parentOf(const std::optional<std::string>& currentId) const {
    if (!currentId) return std::nullopt;
    const LocalDirectoryModel* folder = find(*currentId);
    return folder ? folder->parentId : std::nullopt;
}

std::string HubFoldersNotifier::newFolderId() const {
    // Creation time in microseconds; the next free value when two folders share one.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(c_.clock->now().time_since_epoch()).count();
    while (find(std::to_string(micros))) ++micros;
    return std::to_string(micros);
}

// Counts overlapping operations: two removals at once give 1, 2, 1, 0, with busyChanged(true) at
// the first step and busyChanged(false) at the last.
void HubFoldersNotifier::beginBusy() {
    if (busy_++ == 0) Q_EMIT busyChanged(true);
}

void HubFoldersNotifier::endBusy() {
    if (--busy_ == 0) Q_EMIT busyChanged(false);
}

// The checks come before the list is touched. The folder then shows at once, and the future
// completes when it has been written.
QFuture<std::optional<LocalDirectoryModel>> HubFoldersNotifier::create(const std::string& name,
                                                                      const std::string& colorHex,
                                                                      const std::optional<std::string>& parentId) {
    using Result = std::optional<LocalDirectoryModel>;
    try {
        requireOwner();
        const std::string clean = trimmed(name);
        if (clean.empty()) return QtFuture::makeReadyFuture(Result());
        if (parentId && !find(*parentId)) throw std::invalid_argument("the parent folder does not exist");
        LocalDirectoryModel folder;
        folder.id = newFolderId();
        folder.name = clean;
        folder.parentId = parentId;
        folder.colorHex = requireColor(colorHex);
        folder.timestamp =
            std::chrono::duration_cast<std::chrono::milliseconds>(c_.clock->now().time_since_epoch()).count();
        std::vector<LocalDirectoryModel> folders = *state();
        folders.push_back(folder);
        publish(std::move(folders));
        return save().then(QtFuture::Launch::Sync, [folder] { return Result(folder); });
    } catch (...) {
        return failed<Result>();
    }
}

QFuture<bool> HubFoldersNotifier::rename(const std::string& id, const std::string& name, const std::string& colorHex) {
    try {
        requireOwner();
        const std::string clean = trimmed(name);
        // A blank name or unknown id answers false before the colour is looked at, so a bad colour
        // is then not reported.
        if (clean.empty() || !find(id)) return QtFuture::makeReadyFuture(false);
        const std::string color = requireColor(colorHex);
        std::vector<LocalDirectoryModel> folders = *state();
        for (auto& folder : folders) {
            if (folder.id == id) folder = folder.copyWith({.name = clean, .colorHex = color});
        }
        publish(std::move(folders));
        return save().then(QtFuture::Launch::Sync, [] { return true; });
    } catch (...) {
        return failed<bool>();
    }
}

QFuture<bool> HubFoldersNotifier::move(const std::string& id, const std::optional<std::string>& newParentId) {
    try {
        requireOwner();
        if (!find(id)) return QtFuture::makeReadyFuture(false);
        if (newParentId) {
            // The eligible list lacks the folder, everything below it and ids that do not exist,
            // so this one test covers all three and keeps the tree free of new cycles. The root
            // needs no test.
            const auto eligible = eligibleParents(id);
            if (std::none_of(eligible.begin(), eligible.end(), [&](const auto& f) { return f.id == *newParentId; })) {
                throw std::invalid_argument("a folder cannot move into itself, one of its subfolders or a missing folder");
            }
        }
        std::vector<LocalDirectoryModel> folders = *state();
        for (auto& folder : folders) {
            if (folder.id != id) continue;
            folder = folder.copyWith({.parentId = newParentId ? NullableUpdate<std::string>::to(*newParentId)
                                                              : NullableUpdate<std::string>::none()});
        }
        publish(std::move(folders));
        return save().then(QtFuture::Launch::Sync, [] { return true; });
    } catch (...) {
        return failed<bool>();
    }
}

QFuture<void> HubFoldersNotifier::remove(const std::string& id) {
    try {
        requireOwner();
        const LocalDirectoryModel* found = find(id);
        if (!found) return QtFuture::makeReadyFuture();
        // Copied now, since `found` points into a list that may be replaced before the
        // continuation runs.
        const std::optional<std::string> parent = found->parentId;
        const auto reparent = parent ? NullableUpdate<std::string>::to(*parent) : NullableUpdate<std::string>::none();

        const std::shared_ptr<LocalNotarisationStore> store = c_.records ? c_.records() : nullptr;
        QFuture<int> records = store ? store->updateLocalNotarisations(
                                           [id, reparent](const NotarisationModel& r) -> std::optional<NotarisationModel> {
                                               if (r.directoryId != id) return std::nullopt;
                                               return r.copyWith({.directoryId = reparent});
                                           })
                                     : QtFuture::makeReadyFuture(0);
        // Comes after the calls that may throw; the catch below does not call endBusy(), so the
        // count would otherwise stay up.
        beginBusy();
        QPointer<HubFoldersNotifier> self(this);
        const std::optional<std::string> owner = owner_;
        return tw::then(this, tw::then(this, records,
                  [self, id, parent, owner](int moved) -> QFuture<void> {
                      // The records have been re-filed whoever is signed in now, so this is told
                      // before the owner is compared.
                      if (moved > 0 && self->c_.recordsChanged) self->c_.recordsChanged();
                      if (self->owner_ != owner) return QtFuture::makeReadyFuture(); // another user's list now
                      // Reads the list afresh, so folders added or renamed while the records were
                      // written are kept.
                      std::vector<LocalDirectoryModel> folders = *self->state();
                      for (auto& folder : folders) {
                          // With b in a and c in b, removing b puts c in a.
                          if (folder.parentId == id) {
                              folder = folder.copyWith({.parentId = parent ? NullableUpdate<std::string>::to(*parent)
                                                                           : NullableUpdate<std::string>::none()});
                          }
                      }
                      std::erase_if(folders, [&](const auto& f) { return f.id == id; });
                      self->publish(std::move(folders));
                      return self->save();
                  }), [self](QFuture<void> done) {
                // Takes the finished future and not its value, so it runs after a failure too; the
                // count drops first because the next line may throw.
                self->endBusy();
                done.waitForFinished(); // passes a failure on
            });
    } catch (...) {
        return failed<void>();
    }
}

} // namespace tw
