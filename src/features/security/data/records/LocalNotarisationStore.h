#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class SecureStorageService;

// The signed-in user's proof records in the encrypted local store: one JSON
// array under local_notarisations_<uid> (local_notarisations with nobody
// signed in), in order of last save. The list operations of the notarisation
// repository, used from the UI thread and from the repository's workers: each
// read-modify-write of the list is done under one lock, so saves and deletes
// from different threads never drop each other's records. A delete finishes
// its work on the thread that made the store.
//
// An element that cannot be read is skipped and logged, the rest of the list
// still reads. A list that did not decode completely is never rewritten in
// place: before a save or delete writes the list, the stored text is kept
// aside under "<list key>_unreadable_<n>", the first free n from 1.
class LocalNotarisationStore {
public:
    // The uid of the user signed in at the moment of the call, if any.
    using CurrentUid = std::function<std::optional<std::string>()>;

    LocalNotarisationStore(std::shared_ptr<SecureStorageService> storage, CurrentUid currentUid);
    ~LocalNotarisationStore();

    // Synchronous. Moves a signed-out list to a user without a list of his own.
    std::vector<NotarisationModel> getLocalNotarisations();
    // Replaces any record with the same fileHash and appends; completes once
    // the list is on disk. A record whose fileHash, txid or
    // timestampAddendumTxid is not valid is refused (InvalidIdentifierError).
    QFuture<void> saveLocalNotarisation(const NotarisationModel& record);
    // The same for `uid`, whoever is signed in when the call runs: for work
    // started on one user's behalf that must never touch another user's list.
    std::vector<NotarisationModel> getLocalNotarisationsFor(const std::string& uid);
    QFuture<void> saveLocalNotarisationFor(const std::string& uid, const NotarisationModel& record);
    // Applies `change` to the record with this fileHash as it is stored now,
    // under the list's lock, and saves the result like saveLocalNotarisation.
    // Gives the saved record, or nothing (and writes nothing) when no record
    // has this fileHash any more. For work that took a copy before a long
    // network call: a deletion or a folder move made meanwhile is kept.
    QFuture<std::optional<NotarisationModel>> updateLocalNotarisation(
        const std::string& fileHash, const std::function<NotarisationModel(const NotarisationModel&)>& change);
    // The same in the list of `uid`, whoever is signed in when the call runs.
    QFuture<std::optional<NotarisationModel>> updateLocalNotarisationFor(
        const std::string& uid, const std::string& fileHash,
        const std::function<NotarisationModel(const NotarisationModel&)>& change);
    // Applies `change` to every stored record under the list's lock and
    // writes the list once when at least one record changed (`change` gives
    // nothing for a record it leaves as it is). Gives how many changed.
    QFuture<int> updateLocalNotarisations(
        const std::function<std::optional<NotarisationModel>(const NotarisationModel&)>& change);
    // Removes, in one write of the list, every record for which `match`
    // holds, judged under the list's lock on the list as stored now; then
    // deletes their archive passwords (a failing deletion is only logged).
    // Gives the removed records once all is done.
    QFuture<std::vector<NotarisationModel>> deleteLocalNotarisationsWhere(
        const std::function<bool(const NotarisationModel&)>& match);
    // Removes the records with this fileHash, then the archive password key;
    // completes when both are done (a failing password deletion is only logged).
    // A fileHash that is not valid fails with InvalidIdentifierError, touching nothing.
    QFuture<void> deleteLocalNotarisation(const std::string& fileHash);

    static std::string listKey(const std::optional<std::string>& uid);
    // proof_password_<fileHash>[_<uid>]; throws InvalidIdentifierError for a bad fileHash.
    static std::string passwordKey(const std::string& fileHash, const std::optional<std::string>& uid);
    // The archive password of a proof: under the user's key, else under the
    // bare key (written while nobody was signed in); nothing when neither
    // holds one. Throws InvalidIdentifierError for a bad fileHash.
    static std::optional<std::string> readPassword(const SecureStorageService& storage, const std::string& fileHash,
                                                   const std::optional<std::string>& uid);

    struct DecodedList {
        std::vector<NotarisationModel> records;
        bool complete = true; // false when the text or any element could not be read
    };
    // Decodes a stored list, skipping and logging elements that do not read.
    // A clean list goes through the fast reader; anything else through the
    // reference reader, which alone decides what is refused.
    static DecodedList decodeList(const std::string& text);
    // The reference reader (nlohmann), whose results decodeList always gives.
    static DecodedList decodeListReference(const std::string& text);
    static std::string encodeList(const std::vector<NotarisationModel>& records);

private:
    // The current user's list as stored now; the caller holds listMutex_.
    struct StoredList {
        std::optional<std::string> uid;
        std::string key;
        std::optional<std::string> text;
        DecodedList decoded;
    };
    StoredList readStoredList();
    QFuture<void> saveFor(const std::optional<std::string>& uid, const NotarisationModel& record);
    QFuture<std::optional<NotarisationModel>> updateFor(
        const std::optional<std::string>& uid, const std::string& fileHash,
        const std::function<NotarisationModel(const NotarisationModel&)>& change);
    std::optional<std::string> readListText(const std::optional<std::string>& uid);
    QFuture<void> writeList(const std::string& key, const std::optional<std::string>& storedText, bool complete,
                            const std::vector<NotarisationModel>& records);

    std::shared_ptr<SecureStorageService> storage_;
    CurrentUid currentUid_;
    std::unique_ptr<QObject> context_; // continuations run on the owner's thread
    std::mutex listMutex_; // one read-modify-write of the list at a time
};

} // namespace tw
