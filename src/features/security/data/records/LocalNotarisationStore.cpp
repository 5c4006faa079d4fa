/*
 * Keeps proof records as one JSON text per user and changes them by reading the whole list,
 * editing it in memory and writing it back. The changing methods take listMutex_, read through
 * readListText and decodeList, and end in writeList, which also receives the old text so that it
 * can keep an incompletely decoded one. The lock covers the read and the start of the write, not
 * its completion, which relies on the storage showing started writes to the next read. Deletes
 * continue from the finished write to the archive passwords.
 */
#include "features/security/data/records/LocalNotarisationStore.h"

#include "core/async/Continuation.h"
#include "core/log/Console.h"
#include "core/log/UncaughtErrors.h"
#include "core/storage/SecureStorageService.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/records/reading/RecordListReader.h"

#include <QList>

#include <algorithm>

namespace tw {
namespace {

constexpr const char* kListKey = "local_notarisations";


// Call this only inside a catch block: elsewhere std::current_exception() is null and there is no
// failure to carry.
template <typename T>
QFuture<T> failedFuture() {
    return QtFuture::makeExceptionalFuture<T>(std::current_exception());
}

// Completes when every future has, failing with the first failure.
QFuture<void> allOf(QList<QFuture<void>> futures) {
    // whenAll finishes even when some of its futures failed, so the failures have to be looked for
    // here. The first one is the first in list order, not the earliest in time.
    return QtFuture::whenAll(futures.begin(), futures.end())
        .then(QtFuture::Launch::Sync, [](const QList<QFuture<void>>& done) {
            for (const QFuture<void>& f : done) {
                // waitForFinished is not const and the list is, hence the copy; it shares the
                // state of the original future.
                QFuture<void> copy = f;
                copy.waitForFinished(); // finished already; rethrows its failure
            }
        });
}

// Deletes an archive password; a failure is only logged, never passed on.
QFuture<void> deletePasswordLogged(const std::shared_ptr<SecureStorageService>& storage, const std::string& key,
                                   const std::string& fileHash) {
    // The first handler takes what derives from std::exception, the second whatever else was
    // thrown. A failed deletion therefore ends as a normally finished future, and continuations
    // chained after it still run.
    return storage->deleteSecureData(key)
        .then(QtFuture::Launch::Sync,
              [fileHash] { consoleLine("[NOTARISATION] Deleted secure password for notarisation: " + fileHash); })
        .onFailed([](const std::exception& e) {
            consoleLine(std::string("[NOTARISATION] Failed to delete secure password for notarisation: ") + e.what());
        })
        .onFailed([] { consoleLine("[NOTARISATION] Failed to delete secure password for notarisation: unknown error"); });
}

} // namespace

LocalNotarisationStore::LocalNotarisationStore(std::shared_ptr<SecureStorageService> storage, CurrentUid currentUid)
    : storage_(std::move(storage)), currentUid_(std::move(currentUid)), context_(std::make_unique<QObject>()) {}

LocalNotarisationStore::~LocalNotarisationStore() = default;

std::string LocalNotarisationStore::listKey(const std::optional<std::string>& uid) {
    // A uid that is present but empty still counts as a uid: it gives "local_notarisations_",
    // which is not the bare key.
    return uid ? std::string(kListKey) + "_" + *uid : std::string(kListKey);
}

std::string LocalNotarisationStore::passwordKey(const std::string& fileHash, const std::optional<std::string>& uid) {
    std::string key = "proof_password_" + requireFileHash(fileHash);
    if (uid) key += "_" + *uid;
    return key;
}

std::optional<std::string> LocalNotarisationStore::readPassword(const SecureStorageService& storage,
                                                                const std::string& fileHash,
                                                                const std::optional<std::string>& uid) {
    // Presence decides, not content: an empty password stored under the user's key is returned and
    // the bare key is not tried.
    if (uid) {
        if (auto perUser = storage.readSecureData(passwordKey(fileHash, uid))) return perUser;
    }
    return storage.readSecureData(passwordKey(fileHash, std::nullopt));
}

LocalNotarisationStore::DecodedList LocalNotarisationStore::decodeList(const std::string& text) {
    // What the fast reader accepts counts as complete, the default of DecodedList. When it gives
    // nothing, the reference reader starts again from the whole text, so the results of the two
    // are never mixed.
    if (auto records = readCleanRecordList(text)) {
        DecodedList list;
        list.records = std::move(*records);
        return list;
    }
    return decodeListReference(text);
}

LocalNotarisationStore::DecodedList LocalNotarisationStore::decodeListReference(const std::string& text) {
    DecodedList list;
    // With the last argument false, malformed text gives a discarded value instead of an
    // exception.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        // This flag makes the next writeList keep the text aside; without it a save would replace
        // the unreadable list with a nearly empty one.
        list.complete = false;
        consoleLine(std::string("[NOTARISATION] Error decoding local notarisations: ") +
                    (json.is_discarded() ? "not JSON" : "not a list"));
        return list;
    }
    for (std::size_t i = 0; i < json.size(); ++i) {
        // The try sits inside the loop so that a bad element costs only itself: of three elements
        // with the second unreadable, two records come back and complete is false.
        try {
            list.records.push_back(NotarisationModel::fromMap(json[i]));
        } catch (const std::exception& e) {
            list.complete = false;
            consoleLine("[NOTARISATION] Skipping unreadable notarisation at index " + std::to_string(i) + ": " +
                        e.what());
        }
    }
    return list;
}

std::string LocalNotarisationStore::encodeList(const std::vector<NotarisationModel>& records) {
    // An empty vector gives "[]", not empty text. After a user's last record is deleted,
    // readListText therefore still finds a list of his own and does not pull in a signed-out one.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const NotarisationModel& record : records) {
        array.push_back(record.toMap());
    }
    return array.dump();
}

// The caller must hold listMutex_, because this read can itself write when it moves the signed-out
// list.
std::optional<std::string> LocalNotarisationStore::readListText(const std::optional<std::string>& uid) {
    const std::string key = listKey(uid);
    std::optional<std::string> text = storage_->readSecureData(key);
    if (uid && (!text || text->empty())) {
        const auto bare = storage_->readSecureData(kListKey);
        if (bare && !bare->empty()) {
            // The save is started before the delete, so if starting it throws, the signed-out list
            // stays under its key and this read finds nothing for the user.
            try {
                // Not awaited: the store shows started writes to the next read.
                logUncaught(storage_->saveSecureData(key, *bare));
                logUncaught(storage_->deleteSecureData(kListKey));
                consoleLine("[NOTARISATION] Migrating global notarisations to user-specific key: " + key);
                text = bare;
            } catch (const std::exception& e) {
                consoleLine(std::string("[NOTARISATION] Migration error: ") + e.what());
            }
        }
    }
    // Empty text and a missing entry are made the same here, so callers need to test only the
    // optional.
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// Unlike the methods that give a future, this one lets an exception from currentUid_ or the
// storage reach the caller directly.
std::vector<NotarisationModel> LocalNotarisationStore::getLocalNotarisations() {
    std::lock_guard lock(listMutex_); // the read may move a signed-out list
    const auto text = readListText(currentUid_());
    if (!text) return {};
    return decodeList(*text).records;
}

std::vector<NotarisationModel> LocalNotarisationStore::getLocalNotarisationsFor(const std::string& uid) {
    std::lock_guard lock(listMutex_);
    // A uid is always given here, so a signed-out list can move to this user even when somebody
    // else is signed in.
    const auto text = readListText(uid);
    if (!text) return {};
    return decodeList(*text).records;
}

QFuture<void> LocalNotarisationStore::writeList(const std::string& key, const std::optional<std::string>& storedText,
                                                bool complete, const std::vector<NotarisationModel>& records) {
    QList<QFuture<void>> writes;
    if (storedText && !complete) {
        // Finds a free name so that an earlier kept text is not overwritten: with _1 and _2 taken,
        // n ends at 3.
        int n = 1;
        while (storage_->readSecureData(key + "_unreadable_" + std::to_string(n))) ++n;
        const std::string aside = key + "_unreadable_" + std::to_string(n);
        // The raw text is kept rather than the decoded records, since the skipped elements exist
        // only there.
        writes.append(storage_->saveSecureData(aside, *storedText));
        consoleLine("[NOTARISATION] Kept the unreadable notarisation list aside under " + aside);
    }
    writes.append(storage_->saveSecureData(key, encodeList(records)));
    // With two writes the result fails if either does, so a delete does not go on to the passwords
    // when keeping the old text aside failed.
    return writes.size() == 1 ? writes.front() : allOf(writes);
}

QFuture<void> LocalNotarisationStore::saveLocalNotarisation(const NotarisationModel& record) {
    try {
        // The uid is read once, before the wait for the lock, so a change of user during that wait
        // does not send the record to another list. Being inside the try, a throwing currentUid_
        // becomes a failed future.
        return saveFor(currentUid_(), record);
    } catch (...) {
        return failedFuture<void>();
    }
}

QFuture<void> LocalNotarisationStore::saveLocalNotarisationFor(const std::string& uid, const NotarisationModel& record) {
    return saveFor(uid, record);
}

QFuture<void> LocalNotarisationStore::saveFor(const std::optional<std::string>& uid, const NotarisationModel& record) {
    try {
        // A record the next read would refuse must not be accepted now.
        record.requireValidIdentifiers();
        std::lock_guard lock(listMutex_);
        const std::string key = listKey(uid);
        const auto text = readListText(uid);
        // Without stored text the list is empty and complete, so writeList has nothing to keep
        // aside.
        DecodedList list = text ? decodeList(*text) : DecodedList{};
        // Removing and appending moves a record saved again to the end: A, B, C with B saved again
        // becomes A, C, B.
        std::erase_if(list.records, [&](const NotarisationModel& r) { return r.fileHash == record.fileHash; });
        list.records.push_back(record);
        const std::size_t total = list.records.size();
        // The continuation runs after a successful write only, and captures copies because the
        // local list may be gone by then.
        return writeList(key, text, list.complete, list.records).then(QtFuture::Launch::Sync, [key, total] {
            consoleLine("[NOTARISATION] Saved notarisation locally to key " + key + ". Total: " +
                        std::to_string(total));
        });
    } catch (...) {
        return failedFuture<void>();
    }
}

QFuture<std::optional<NotarisationModel>> LocalNotarisationStore::updateLocalNotarisation(
    const std::string& fileHash, const std::function<NotarisationModel(const NotarisationModel&)>& change) {
    std::optional<std::string> uid;
    try {
        uid = currentUid_();
    } catch (...) {
        return failedFuture<std::optional<NotarisationModel>>();
    }
    return updateFor(uid, fileHash, change);
}

QFuture<std::optional<NotarisationModel>> LocalNotarisationStore::updateLocalNotarisationFor(
    const std::string& uid, const std::string& fileHash,
    const std::function<NotarisationModel(const NotarisationModel&)>& change) {
    return updateFor(uid, fileHash, change);
}

QFuture<std::optional<NotarisationModel>> LocalNotarisationStore::updateFor(
    const std::optional<std::string>& uid, const std::string& fileHash,
    const std::function<NotarisationModel(const NotarisationModel&)>& change) {
    try {
        requireFileHash(fileHash);
        std::lock_guard lock(listMutex_);
        const std::string key = listKey(uid);
        const auto text = readListText(uid);
        DecodedList list = text ? decodeList(*text) : DecodedList{};
        const auto found = std::find_if(list.records.begin(), list.records.end(),
                                        [&](const NotarisationModel& r) { return r.fileHash == fileHash; });
        if (found == list.records.end()) {
            return QtFuture::makeReadyFuture(std::optional<NotarisationModel>());
        }
        // `change` runs with listMutex_ held, and std::mutex is not recursive: calling a method of
        // this store that takes the lock from inside it would deadlock. If it throws, the future
        // fails and the stored list stays as it was.
        NotarisationModel updated = change(*found);
        updated.fileHash = fileHash; // the identity of the record does not change
        updated.requireValidIdentifiers();
        // This invalidates `found`, which must not be used from here on; `updated` is a separate
        // value. Further records with the same hash go too, leaving one.
        std::erase_if(list.records, [&](const NotarisationModel& r) { return r.fileHash == fileHash; });
        list.records.push_back(updated);
        return writeList(key, text, list.complete, list.records)
            .then(QtFuture::Launch::Sync, [updated] { return std::optional<NotarisationModel>(updated); });
    } catch (...) {
        return failedFuture<std::optional<NotarisationModel>>();
    }
}

LocalNotarisationStore::StoredList LocalNotarisationStore::readStoredList() {
    // The uid is fetched once and kept with the key and text, so a change of user midway cannot
    // pair one user's list with another's key.
    StoredList stored;
    stored.uid = currentUid_();
    stored.key = listKey(stored.uid);
    stored.text = readListText(stored.uid);
    if (stored.text) stored.decoded = decodeList(*stored.text);
    return stored;
}

QFuture<int> LocalNotarisationStore::updateLocalNotarisations(
    const std::function<std::optional<NotarisationModel>(const NotarisationModel&)>& change) {
    try {
        std::lock_guard lock(listMutex_);
        StoredList stored = readStoredList();
        int changed = 0;
        for (NotarisationModel& record : stored.decoded.records) {
            // The edits go to the decoded copy, so an exception from `change` drops them all and
            // nothing is written. As in updateFor, it runs under the lock and must not call back
            // into the store.
            auto updated = change(record);
            if (!updated) continue;
            updated->fileHash = record.fileHash; // the identity of a record does not change
            // The record is replaced where it stands, so the order of the list stays, unlike
            // updateFor, which moves the record to the end.
            record = std::move(*updated);
            ++changed;
        }
        // This also covers a missing list. No write means that an unreadable text simply stays
        // under its key.
        if (changed == 0) return QtFuture::makeReadyFuture(0);
        return writeList(stored.key, stored.text, stored.decoded.complete, stored.decoded.records)
            .then(QtFuture::Launch::Sync, [changed] { return changed; });
    } catch (...) {
        return failedFuture<int>();
    }
}

QFuture<std::vector<NotarisationModel>> LocalNotarisationStore::deleteLocalNotarisationsWhere(
    const std::function<bool(const NotarisationModel&)>& match) {
    using Removed = std::vector<NotarisationModel>;
    try {
        std::lock_guard lock(listMutex_);
        StoredList stored = readStoredList();
        // The continuation builds the password keys with the uid the list was read for, not with
        // whoever is signed in once the write has finished.
        const auto uid = stored.uid;
        Removed removed;
        // Both lists keep the stored order. `match` sees each record before it is moved out, and
        // runs under the lock, so it must not call back into the store.
        std::vector<NotarisationModel> kept;
        for (NotarisationModel& record : stored.decoded.records) {
            (match(record) ? removed : kept).push_back(std::move(record));
        }
        if (removed.empty()) return QtFuture::makeReadyFuture(Removed());
        auto storage = storage_;
        // As for one record: the passwords go only once the list without them is on disk.
        return tw::then(context_.get(), writeList(stored.key, stored.text, stored.decoded.complete, kept),
                  [storage, uid, removed] {
                      QList<QFuture<void>> deletions;
                      for (const NotarisationModel& record : removed) {
                          deletions.append(
                              deletePasswordLogged(storage, passwordKey(record.fileHash, uid), record.fileHash));
                      }
                      // Plain whenAll is enough instead of allOf, because deletePasswordLogged has
                      // already absorbed the failures. One password that cannot be deleted neither
                      // stops the others nor hides the removed records from the caller.
                      return QtFuture::whenAll(deletions.begin(), deletions.end())
                          .then(QtFuture::Launch::Sync, [removed](const QList<QFuture<void>>&) {
                              for (const NotarisationModel& record : removed) {
                                  consoleLine("[NOTARISATION] Deleted notarisation locally: " + record.fileHash);
                              }
                              return removed;
                          });
                  });
    } catch (...) {
        return failedFuture<Removed>();
    }
}

QFuture<void> LocalNotarisationStore::deleteLocalNotarisation(const std::string& fileHash) {
    try {
        const auto uid = currentUid_();
        const std::string passwordKeyText = passwordKey(fileHash, uid); // validates before anything is touched
        std::lock_guard lock(listMutex_);
        const std::string key = listKey(uid);
        const auto text = readListText(uid);
        DecodedList list = text ? decodeList(*text) : DecodedList{};
        // When no record matches, the list is still written back, as "[]" if nothing was stored,
        // and the password key is still deleted.
        std::erase_if(list.records, [&](const NotarisationModel& r) { return r.fileHash == fileHash; });
        // The continuation gets its own reference to the storage and so does not reach through
        // this object.
        auto storage = storage_;
        // The password goes only once the list without the record is on disk:
        // a record must never outlive the password that opens its archive.
        return tw::then(context_.get(), writeList(key, text, list.complete, list.records),
                  [storage, passwordKeyText, fileHash] {
                      return deletePasswordLogged(storage, passwordKeyText, fileHash);
                  })
            .then(QtFuture::Launch::Sync,
                  [fileHash] { consoleLine("[NOTARISATION] Deleted notarisation locally: " + fileHash); });
    } catch (...) {
        return failedFuture<void>();
    }
}

} // namespace tw
