/*
 * Shows a user's encrypted folders and proofs from Firestore in decrypted form and keeps the local
 * proof list in step with the cloud both ways. start derives the metadata key in the background,
 * then listen opens two polling listeners that decrypt on their own threads and pass results to
 * the UI thread. A bundles snapshot is published first and then drives a pass that exchanges
 * deletions, restores missing proofs and collects backups, which finishPass queues and pumpBackups
 * runs. The threads share a Session; its cancelled flag and the generation counter make late
 * results of an earlier run fall away. The providers at the end build and start the notifier for
 * the current user.
 */
#include "features/file_management/presentation/FileManagementProviders.h"


#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/firebase/firestore/FirestoreClient.h"
#include "core/firebase/firestore/FirestoreListener.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/log/Console.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/file_management/presentation/CloudProofDeletions.h"
#include "features/file_management/presentation/DeletedProofsStore.h"
#include "features/file_management/presentation/RestorableProof.h"
#include "features/security/data/cloud/CloudBackupProviders.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/cloud/ProofBackupService.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/sovereignty/SovereigntyProviders.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <map>

namespace tw {

// What the listeners' threads share with the UI thread for one user's run.
struct FileManagementNotifier::Session {
    std::string uid;
    SecretBytes key;
    FileManagementDependencies deps;
    // Set by cancel and read by the listener callbacks between steps, so a pass under way ends at
    // its next check and not at once.
    std::atomic<bool> cancelled{false};
    QPointer<FileManagementNotifier> owner; // dereferenced on the UI thread only

    std::string collection(const char* name) const { return "users/" + uid + "/" + name; }
    // Still the run of the signed-in user: work for it may go on.
    bool live() const { return !cancelled && deps.currentUid && deps.currentUid() == uid; }
};

namespace {

using Session = FileManagementNotifier::Session;

// Runs `work` on the UI thread for as long as the session is its owner's.
template <typename F>
void onUiThread(const std::shared_ptr<Session>& session, F work) {
    // Posted to the application object because the notifier may be gone by now, and this thread
    // may not look at owner to find out.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [session, work = std::move(work)]() mutable {
            FileManagementNotifier* owner = session->owner.data();
            // Checked again on arrival: the run may have been cancelled while the call sat in the
            // event queue.
            if (owner == nullptr || session->cancelled) return;
            work(*owner);
        },
        Qt::QueuedConnection);
}

// Turns an asynchronous store write into a blocking step, so that the next step of a pass starts
// after it. It is meant for listener threads, as it would freeze the UI thread.
template <typename T>
void wait(QFuture<T> future) {
    future.waitForFinished(); // rethrows a failed write
}

// The documents of one bundles snapshot once read on a listener's thread.
struct BundleEntry {
    // The id the document is stored under, which may differ from the bundleId in its fields.
    // Deletions and backups go by this id, the decrypted map by the bundleId.
    std::string documentId;
    EncryptedBundleMetadata document;
    std::optional<DecryptedBundleMetadata> opened; // none: empty blob (opened on the UI thread) or failed
    // Tells apart the two reasons for an empty opened: true means decryption threw and the proof
    // gets no decrypted entry, false means the blob was empty and the UI thread still has to open
    // it.
    bool failed = false;
};

} // namespace

FileManagementNotifier::FileManagementNotifier() : FileManagementNotifier(FileManagementDependencies{}) {}

FileManagementNotifier::FileManagementNotifier(FileManagementDependencies dependencies)
    : StateNotifier<FileManagementState>(FileManagementState{}), deps_(std::move(dependencies)) {}

FileManagementNotifier::~FileManagementNotifier() { cancel(); }

// False while the key is being derived and after a failed derivation, as the listeners are made
// only once the key is there.
bool FileManagementNotifier::isListening() const { return session_ && directories_ && bundles_; }

void FileManagementNotifier::cancel() {
    // A key derivation in flight has no session to mark yet; it compares this number with the one
    // it started with and drops its result when they differ.
    ++generation_;
    if (session_) session_->cancelled = true;
    session_.reset();
    backupQueue_.clear();
    // Running backups are not recalled, so their hashes stay reserved and a new run does not
    // upload the same proof beside them. With A running and B waiting, the set goes from {A, B} to
    // {A}.
    backupsQueued_ = backupsRunning_;
    backedUp_.clear();
    // A poll may be waiting on the network: it is stopped away from the UI thread.
    std::shared_ptr<FirestoreListener> directories = std::move(directories_);
    std::shared_ptr<FirestoreListener> bundles = std::move(bundles_);
    // Moving the pointers out has left both members null, so isListening is false at once, while
    // the captured copies keep the listeners alive until stop has returned.
    if (directories || bundles) {
        (void)runInBackground([directories, bundles]() mutable {
            if (directories) directories->stop();
            if (bundles) bundles->stop();
        });
    }
}

void FileManagementNotifier::stop() {
    // start cancels too but keeps this connection; only a stopped notifier must no longer react to
    // session changes.
    QObject::disconnect(sessionConnection_);
    cancel();
    setState(FileManagementState{});
}

// Replaces any run in progress. The state goes from loading to one holding either the key or the
// error, and the lists follow with the first snapshots. A missing user or phrase is not an error:
// the state is simply empty.
void FileManagementNotifier::start(std::optional<std::string> uid, std::optional<std::string> phrase) {
    cancel();
    if (!uid || !phrase) {
        setState(FileManagementState{});
        return;
    }
    FileManagementState loading;
    loading.isLoading = true;
    loading.uid = uid;
    setState(std::move(loading));
    // Taken after cancel has raised it. If this run is number 4 and stop is called during the
    // derivation, the counter reads 5 when the key arrives and the key is dropped.
    const auto generation = generation_;
    tw::then(this, runInBackground([phrase = std::move(*phrase)]() mutable {
        SecretBytes key = MetadataCryptoService::deriveKeyNow(phrase);
        // The phrase was moved into this task, and its text is wiped as soon as the key exists.
        secureWipe(phrase);
        return key;
    }), [this, uid, generation](QFuture<SecretBytes> done) {
        if (generation != generation_) return; // cancelled or started again meanwhile
        FileManagementState next;
        next.uid = uid;
        try {
            next.metadataKey = done.result();
        } catch (...) {
            next.error = std::current_exception();
            setState(std::move(next));
            return;
        }
        // Copied before next is moved into the state. The key is published even when there is no
        // database to listen to.
        const SecretBytes key = *next.metadataKey;
        setState(std::move(next));
        if (!deps_.firestore) return; // nothing to listen to (no database configured)
        // The session takes its own copies of the key and the dependencies, so the listener
        // threads need not read the notifier's members.
        auto session = std::make_shared<Session>();
        session->uid = *uid;
        session->key = key;
        session->deps = deps_;
        session->owner = this;
        // Set before listening starts, because publish and finishPass turn away a session that is
        // not the current one.
        session_ = session;
        listen(session);
    });
}

// Builds both listeners, each from a fetch, a snapshot handler and an error handler. The callbacks
// capture the session and shared services but never this, so one still running after the notifier
// is gone touches no dead object.
void FileManagementNotifier::listen(const std::shared_ptr<Session>& session) {
    auto firestore = session->deps.firestore;
    auto crypto = session->deps.crypto ? session->deps.crypto : std::make_shared<MetadataCryptoService>();

    const std::string directoriesPath = session->collection("directories");
    directories_ = std::make_shared<FirestoreListener>(
        [firestore, directoriesPath] { return firestore->list(directoriesPath); },
        [session, crypto](const FirestoreSnapshot& snapshot) {
            if (session->cancelled) return;
            std::vector<TarnwickDirectory> list;
            try {
                // One document that cannot be mapped rejects the whole snapshot, and the folders
                // published before stay on show.
                for (const auto& d : snapshot.documents) list.push_back(TarnwickDirectory::fromMap(toPlainJson(d.fields), d.id()));
            } catch (const std::exception& e) {
                consoleLine(std::string("[FILE_MANAGEMENT] Directories stream error: ") + e.what());
                return;
            }
            InsertionOrderedMap<DecryptedDirectory> opened;
            std::vector<std::string> untitled;
            for (const auto& folder : list) {
                if (folder.encryptedMetadata.empty()) {
                    untitled.push_back(folder.id); // the translated name is read on the UI thread
                    // A placeholder stands under the folder's id until the UI thread puts the real
                    // value there.
                    opened.put(folder.id, DecryptedDirectory{});
                    continue;
                }
                try {
                    opened.put(folder.id, folder.decrypt(*crypto, session->key));
                } catch (const std::exception& e) {
                    // The folder stays in the encrypted list without a decrypted entry, so the two
                    // collections may differ in size.
                    consoleLine("[FILE_MANAGEMENT] Failed to decrypt directory metadata for " + folder.id + ": " +
                                e.what());
                }
            }
            onUiThread(session, [session, crypto, list = std::move(list), opened = std::move(opened),
                                 untitled = std::move(untitled)](FileManagementNotifier& owner) mutable {
                for (const auto& id : untitled) opened.put(id, TarnwickDirectory{id, ""}.decrypt(*crypto, session->key));
                owner.publish(session, [&](FileManagementState& s) {
                    s.encryptedDirectories = std::move(list);
                    s.decryptedDirectories = std::move(opened);
                });
            });
        },
        [](std::exception_ptr error) {
            consoleLine("[FILE_MANAGEMENT] Directories stream error: " + exceptionMessage(error));
        });

    const std::string bundlesPath = session->collection("bundles");
    bundles_ = std::make_shared<FirestoreListener>(
        [firestore, bundlesPath] { return firestore->list(bundlesPath); },
        [session, crypto](const FirestoreSnapshot& snapshot) {
            if (session->cancelled) return;
            std::vector<BundleEntry> entries;
            try {
                // A snapshot that cannot be mapped in full ends here, before the pass. With a
                // partial list the missing proofs would look absent from the cloud and be backed
                // up again.
                for (const auto& d : snapshot.documents) {
                    entries.push_back({d.id(), EncryptedBundleMetadata::fromMap(toPlainJson(d.fields)), std::nullopt});
                }
            } catch (const std::exception& e) {
                consoleLine(std::string("[FILE_MANAGEMENT] Bundles stream error: ") + e.what());
                return;
            }
            for (auto& entry : entries) {
                // Left with opened empty and failed false, which marks the entry for the UI
                // thread.
                if (entry.document.encryptedMetadata.empty()) continue;
                try {
                    entry.opened = entry.document.decrypt(*crypto, session->key);
                } catch (const std::exception& e) {
                    entry.failed = true;
                    consoleLine("[FILE_MANAGEMENT] Failed to decrypt bundle metadata for " + entry.document.bundleId +
                                ": " + e.what());
                }
            }

            // Published first: the screens see the cloud as it is while the pass runs.
            {
                std::vector<EncryptedBundleMetadata> list;
                InsertionOrderedMap<DecryptedBundleMetadata> opened;
                // Positions in list, which runs parallel to entries. If the second of three
                // documents has an empty blob, this holds {1} and list[1] is opened on the UI
                // thread.
                std::vector<std::size_t> untitled;
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    list.push_back(entries[i].document);
                    if (entries[i].opened) {
                        opened.put(entries[i].document.bundleId, *entries[i].opened);
                    } else if (!entries[i].failed) {
                        untitled.push_back(i);
                        opened.put(entries[i].document.bundleId, DecryptedBundleMetadata{});
                    }
                }
                onUiThread(session, [session, crypto, list = std::move(list), opened = std::move(opened),
                                     untitled = std::move(untitled)](FileManagementNotifier& owner) mutable {
                    // Must come before publish, whose change moves list and opened into the state.
                    for (const auto i : untitled) opened.put(list[i].bundleId, list[i].decrypt(*crypto, session->key));
                    owner.publish(session, [&](FileManagementState& s) {
                        s.encryptedBundles = std::move(list);
                        s.decryptedBundles = std::move(opened);
                    });
                });
            }

            // The two-way pass. The local set is read once, before anything is written.
            bool changedLocally = false;
            // Declared outside the try, so that what was decided before an exception still reaches
            // finishPass. The early returns for a session that is no longer live abandon the pass
            // altogether.
            std::vector<BackupJob> backups;
            std::vector<std::string> removeLocally;
            try {
                // Unlike the cancelled flag alone, live also asks who is signed in, so the pass
                // ends on a change of user even if cancel has not run yet.
                if (!session->live()) return;
                const auto& deps = session->deps;
                // If the records cannot be listed, the exception ends the two-way part here:
                // without them a proof deleted elsewhere could be restored or uploaded again.
                auto tombstones = CloudProofDeletions::read(*deps.firestore, *crypto, session->uid, session->key);
                // Deletions made here that did not reach the cloud yet.
                for (const auto& hash : deps.deleted->unsentFor(session->uid)) {
                    if (!session->live()) return;
                    // The cloud comes before markSent. If the commit fails the hash stays unsent
                    // and a later pass tries again; if only the mark is lost, the same record is
                    // written once more.
                    CloudProofDeletions::record(*deps.firestore, *crypto, session->uid, session->key, hash);
                    wait(deps.deleted->markSent(session->uid, hash));
                    consoleLine("[FILE_MANAGEMENT] Deleted the cloud copy of notarisation: " + hash);
                    tombstones.insert(hash);
                }
                // Grows into the union of this device's deletions and the cloud's. With {A} here
                // and {A, B} in the cloud, just B is written to disk, and not as unsent, since the
                // cloud already has it.
                auto deleted = session->deps.deleted->deletedFor(session->uid);
                for (const auto& hash : tombstones) {
                    if (deleted.insert(hash).second) wait(session->deps.deleted->add(session->uid, hash));
                }

                // This user's records, whoever signs in meanwhile.
                const auto local = deps.records->getLocalNotarisationsFor(session->uid);
                std::set<std::string> localSet;
                for (const auto& r : local) localSet.insert(r.fileHash);
                std::set<std::string> cloudSet; // by where the document is: that is where a backup would write
                for (const auto& e : entries) cloudSet.insert(e.documentId);

                for (const auto& record : local) {
                    // The deletion is tested before the absence from the cloud, as a deleted proof
                    // is usually absent too and would be uploaded again. With local A, B and C, a
                    // record for A and a document for B, A is removed, B is left alone and C is
                    // backed up.
                    if (tombstones.count(record.fileHash)) {
                        removeLocally.push_back(record.fileHash); // deleted on another device
                    } else if (!cloudSet.count(record.fileHash)) {
                        // Read under the session's user and carried in the job, so the backup does
                        // not depend on who is signed in when its turn comes.
                        auto password = deps.storage->readSecureData(
                            LocalNotarisationStore::passwordKey(record.fileHash, session->uid));
                        backups.push_back({record, std::move(password)});
                    }
                }

                // In the order of the decrypted map: a later document with the same bundleId wins.
                std::map<std::string, std::size_t> latest;
                std::vector<std::string> order;
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    // A document that did not open has nothing to restore from, whether its blob
                    // was empty or failed.
                    if (!entries[i].opened) continue;
                    const auto& id = entries[i].document.bundleId;
                    // The first sighting fixes the position, the last one the content: bundleIds
                    // x, y, x at 0, 1, 2 give the order x, y with x read from entry 2 and y from
                    // entry 1.
                    if (!latest.count(id)) order.push_back(id);
                    latest[id] = i;
                }
                for (const auto& id : order) {
                    const auto& entry = entries[latest[id]];
                    const auto& metadata = *entry.opened;
                    if (localSet.count(id)) continue;
                    // By now deleted holds the cloud's deletions as well as this device's, so the
                    // decision is made against both.
                    const auto restorable = proofToRestore(entry.documentId, id, metadata, deleted);
                    if (!restorable) continue;
                    const NotarisationModel& record = *restorable;
                    // Asked again for each proof, because the waits below take time. A sign-out is
                    // noticed between two proofs, not between a password and its record.
                    if (!session->live()) return;
                    // The password first: a listed record always finds the password of its archive.
                    if (metadata.filePassword && !metadata.filePassword->empty()) {
                        wait(deps.storage->saveSecureData(
                            LocalNotarisationStore::passwordKey(record.fileHash, session->uid),
                            *metadata.filePassword));
                    }
                    wait(deps.records->saveLocalNotarisationFor(session->uid, record));
                    consoleLine("[FILE_MANAGEMENT] Auto-restored notarisation locally for hash: " + id);
                    changedLocally = true;
                }

                // A copy uploaded again by a device that had not yet learnt of the deletion.
                for (const auto& e : entries) {
                    // A document that did not open is left in place even when a deletion record
                    // exists for its id.
                    if (tombstones.count(e.documentId) && e.opened) {
                        deps.firestore->remove(session->collection("bundles") + "/" + e.documentId);
                    }
                }
            } catch (const std::exception& e) {
                // What was stored stays stored and the backups already decided still run.
                consoleLine(std::string("[FILE_MANAGEMENT] Failed during automatic local synchronization: ") +
                            e.what());
            }
            // Built again outside the try, since finishPass needs it even when the pass broke off
            // early.
            std::set<std::string> inCloud;
            for (const auto& e : entries) inCloud.insert(e.documentId);
            onUiThread(session, [session, changedLocally, backups = std::move(backups), inCloud = std::move(inCloud),
                                 removeLocally = std::move(removeLocally)](FileManagementNotifier& owner) mutable {
                if (removeLocally.empty()) {
                    owner.finishPass(session, changedLocally, std::move(backups), inCloud);
                    return;
                }
                QList<QFuture<void>> removals;
                for (const auto& hash : removeLocally) {
                    // The queued call may run after a sign-out, so the user is checked before each
                    // removal and the remaining records are then left alone.
                    if (!session->live()) break;
                    removals.append(session->deps.records->deleteLocalNotarisation(hash));
                    consoleLine("[FILE_MANAGEMENT] Removed a notarisation deleted on another device: " + hash);
                }
                // whenAll finishes when every removal has ended, failed or not, so one failure
                // does not hold back the backups. The refresh waits for this as well, or the list
                // would still show the removed proofs.
                tw::then(&owner, QtFuture::whenAll(removals.begin(), removals.end()),
                        [session, backups = std::move(backups),
                                   inCloud = std::move(inCloud)](const QList<QFuture<void>>&) mutable {
                        // The removals took time, so the owner and the session are checked once
                        // more.
                        if (FileManagementNotifier* o = session->owner.data(); o && !session->cancelled) {
                            o->finishPass(session, true, std::move(backups), inCloud);
                        }
                    });
            });
        },
        [](std::exception_ptr error) { consoleLine("[FILE_MANAGEMENT] Bundles stream error: " + exceptionMessage(error)); });

    // Started once both members are assigned, so a callback never meets a half-built pair.
    directories_->start(session->deps.settings.pollInterval);
    bundles_->start(session->deps.settings.pollInterval);
}

// Changes a copy of the current state, so each listener replaces its own fields and keeps the
// other's. The first snapshot of either one ends the loading state.
void FileManagementNotifier::publish(const std::shared_ptr<Session>& session,
                                     const std::function<void(FileManagementState&)>& change) {
    if (session != session_) return;
    FileManagementState next = state();
    next.isLoading = false;
    change(next);
    setState(std::move(next));
}

// The end of a pass on the UI thread, where the backup queue and its sets are kept without a lock.
void FileManagementNotifier::finishPass(const std::shared_ptr<Session>& session, bool changedLocally,
                                        std::vector<BackupJob> backups, const std::set<std::string>& inCloud) {
    if (session != session_) return;
    // backedUp_ bridges the time between a finished upload and the snapshot that shows it. If A is
    // uploaded while a pass still works on an older snapshot, that pass offers A again and is
    // refused; once a snapshot contains A, the entry is no longer needed.
    std::erase_if(backedUp_, [&](const std::string& hash) { return inCloud.count(hash) != 0; });
    for (auto& job : backups) {
        if (backedUp_.count(job.record.fileHash)) continue;
        // Still queued or running from an earlier snapshot: not offered twice.
        if (!backupsQueued_.insert(job.record.fileHash).second) continue;
        backupQueue_.push_back(std::move(job));
    }
    pumpBackups();
    ++finishedPasses_;
    if (changedLocally && session->deps.localListChanged) session->deps.localListChanged();
}

// Fills the free slots from the queue. Each finished backup calls this again, so the queue drains
// without a timer. backupsQueued_ covers waiting and running jobs, backupsRunning_ just the
// running ones that count against the limit.
void FileManagementNotifier::pumpBackups() {
    // At least one, as a setting of 0 would leave the queue standing for good.
    const int limit = std::max(1, deps_.settings.maxConcurrentBackups);
    while (session_ && !backupQueue_.empty() && static_cast<int>(backupsRunning_.size()) < limit) {
        BackupJob job = std::move(backupQueue_.front());
        backupQueue_.pop_front();
        const std::string hash = job.record.fileHash;
        if (!deps_.backup) {
            // Without a backup service the job is dropped, and its hash is released so that a
            // later pass can offer the proof again.
            backupsQueued_.erase(hash);
            continue;
        }
        backupsRunning_.insert(hash);
        // The pass's key: one derivation per pass, not one per backup.
        tw::then(this, deps_.backup->backupFor(session_->uid, job.record, job.password, session_->key),
                 [this, hash](QFuture<bool> done) {
                bool ok = false;
                try {
                    // A false result and an exception count alike as failure. The hash then enters
                    // no set, so the next pass that misses the proof in the cloud queues it again.
                    ok = done.result();
                } catch (...) {
                }
                backupsRunning_.erase(hash);
                backupsQueued_.erase(hash);
                if (ok) {
                    backedUp_.insert(hash);
                    consoleLine("[FILE_MANAGEMENT] Auto-backed up local notarisation to cloud: " + hash);
                } else {
                    consoleLine("[FILE_MANAGEMENT] Failed to auto-backup local notarisation: " + hash);
                }
                pumpBackups();
            });
    }
}

// Lists the proof as deleted and unsent, removes the local record, then tells the cloud in the
// background. The returned future covers the two local steps; a failure in the cloud is logged and
// the unsent entry keeps the work for a later pass.
QFuture<void> FileManagementNotifier::deleteProof(const std::string& fileHash) {
    try {
        requireFileHash(fileHash);
        if (!deps_.records || !deps_.deleted) throw std::logic_error("no local proof list");
        const auto uid = deps_.currentUid ? deps_.currentUid() : std::nullopt;
        if (!uid) return deps_.records->deleteLocalNotarisation(fileHash); // nobody's cloud to tell
        auto deleted = deps_.deleted;
        auto records = deps_.records;
        auto firestore = deps_.firestore;
        auto crypto = deps_.crypto ? deps_.crypto : std::make_shared<MetadataCryptoService>();
        // During a change of user the state may still hold the previous user's key, so it is used
        // only when the state belongs to the signed-in one. Without a key the cloud step is left
        // to a later pass.
        const std::optional<SecretBytes> key =
            state().uid == uid && state().metadataKey ? state().metadataKey : std::nullopt;
        // Listed as deleted before the record goes, so no pass restores it in between.
        QFuture<void> removed = tw::then(this, deleted->add(*uid, fileHash, true),
                                         [records, fileHash] { return records->deleteLocalNotarisation(fileHash); });
        return tw::then(this, removed, [firestore, crypto, deleted, key, uid = *uid, fileHash] {
                // Otherwise the next synchronisation pass of this user tells the cloud.
                if (!firestore || !key) return;
                (void)runInBackground([firestore, crypto, deleted, key = *key, uid, fileHash] {
                    try {
                        CloudProofDeletions::record(*firestore, *crypto, uid, key, fileHash);
                        deleted->markSent(uid, fileHash).waitForFinished();
                        consoleLine("[FILE_MANAGEMENT] Deleted the cloud copy of notarisation: " + fileHash);
                    } catch (const std::exception& e) {
                        consoleLine(std::string("[FILE_MANAGEMENT] Cloud copy of a deleted proof not deleted yet: ") +
                                    e.what());
                    }
                });
            });
    } catch (...) {
        // A malformed hash or a missing store reaches the caller as a failed future, not as an
        // exception from the call itself.
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
}

// Sends a group of deletions to the cloud without touching the local records. A hash that fails is
// retried by a later pass only if it already stands in the unsent list, as nothing is added to
// that list here. The call does nothing unless the state holds the key of this very user.
void FileManagementNotifier::recordDeletions(const std::string& uid, const std::vector<std::string>& fileHashes) {
    if (fileHashes.empty() || !deps_.firestore || !deps_.deleted || state().uid != uid || !state().metadataKey) return;
    auto firestore = deps_.firestore;
    auto deleted = deps_.deleted;
    auto crypto = deps_.crypto ? deps_.crypto : std::make_shared<MetadataCryptoService>();
    (void)runInBackground([firestore, crypto, deleted, key = *state().metadataKey, uid, fileHashes] {
        for (const auto& fileHash : fileHashes) {
            // Caught per hash, so one failed commit does not keep the others from being sent.
            try {
                CloudProofDeletions::record(*firestore, *crypto, uid, key, fileHash);
                deleted->markSent(uid, fileHash).waitForFinished();
                consoleLine("[FILE_MANAGEMENT] Deleted the cloud copy of notarisation: " + fileHash);
            } catch (const std::exception& e) {
                consoleLine(std::string("[FILE_MANAGEMENT] Cloud copy of a deleted proof not deleted yet: ") + e.what());
            }
        }
    });
}

// Undoes a deletion on both sides: the hash leaves the two local lists first, then its cloud
// record is dropped in the background. The future covers the local part, and a failure in the
// cloud is just logged.
QFuture<void> FileManagementNotifier::forgetDeletion(const std::string& fileHash) {
    try {
        requireFileHash(fileHash);
        const auto uid = deps_.currentUid ? deps_.currentUid() : std::nullopt;
        if (!uid || !deps_.deleted) return QtFuture::makeReadyFuture();
        auto firestore = deps_.firestore;
        return tw::then(this, deps_.deleted->remove(*uid, fileHash), [firestore, uid = *uid, fileHash] {
            if (!firestore) return;
            (void)runInBackground([firestore, uid, fileHash] {
                try {
                    CloudProofDeletions::forget(*firestore, uid, fileHash);
                } catch (const std::exception& e) {
                    consoleLine(std::string("[FILE_MANAGEMENT] Failed to drop the deletion record: ") + e.what());
                }
            });
        });
    } catch (...) {
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
}

const Provider<std::shared_ptr<DeletedProofsStore>> deletedProofsStoreProvider{
    "deletedProofsStoreProvider",
    [](Ref& ref) { return std::make_shared<DeletedProofsStore>(ref.watch(secureStorageServiceProvider)); }};

const Provider<CloudSyncSettings> cloudSyncSettingsProvider{"cloudSyncSettingsProvider",
                                                            [](Ref&) { return CloudSyncSettings{}; }};

const Provider<std::function<void()>> localProofListRefreshProvider{
    "localProofListRefreshProvider", [](Ref& ref) {
        // The container outlives every provider it holds, so the pointer stays good.
        ProviderContainer* container = &ref.container();
        // The list is looked up when the function is called and not watched, so its changes do not
        // rebuild this provider.
        return std::function<void()>([container] { container->read(localNotarisationsProvider)->refresh(); });
    }};

// Each build makes a new notifier for whoever is signed in at that moment, and onDispose stops the
// one it replaces. A rebuild is thus the way to switch users or to pick up a newly stored phrase.
const Provider<std::shared_ptr<FileManagementNotifier>> fileManagementProvider{
    "fileManagementProvider", [](Ref& ref) {
        // The identity state is discarded when the user changes or a phrase is stored.
        ref.watch(sovereignIdentityStateProvider);
        const auto phrases = ref.watch(sovereignIdentityServiceProvider);
        const CurrentUidSource uidSource = ref.watch(currentUidSourceProvider);
        const auto uid = uidSource();

        FileManagementDependencies deps;
        deps.currentUid = uidSource;
        deps.settings = ref.watch(cloudSyncSettingsProvider);
        // Without a user the services stay null: start then leaves an empty state and deleteProof
        // answers with a failed future.
        if (uid) {
            deps.firestore = ref.watch(firestoreClientProvider);
            deps.crypto = ref.watch(metadataCryptoServiceProvider);
            deps.records = ref.watch(notarisationRecordStoreProvider);
            deps.storage = ref.watch(secureStorageServiceProvider);
            deps.backup = ref.watch(proofBackupServiceProvider);
            deps.deleted = ref.watch(deletedProofsStoreProvider);
            // Guarded, as a pass may finish after the container has been destroyed.
            QPointer<ProviderContainer> container(&ref.container());
            deps.localListChanged = [container] {
                if (!container) return;
                if (const auto refresh = container->read(localProofListRefreshProvider)) refresh();
            };
        }
        auto notifier = std::make_shared<FileManagementNotifier>(std::move(deps));

        // Sign-out and a change of user, seen by the session's controller.
        if (ref.container().isOverridden(firebaseAuthProvider)) {
            const auto controller = ref.watch(authControllerProvider);
            QPointer<ProviderContainer> container(&ref.container());
            // Queued, because invalidating disposes of this notifier, which is itself the receiver
            // of the signal being delivered.
            notifier->followSessionChanges(QObject::connect(
                controller.get(), &Notifier::stateChanged, notifier.get(),
                [container, uidSource, uid] {
                    // Compared with the user this notifier was built for, so other changes of the
                    // controller's state do not restart the listeners.
                    if (container && uidSource() != uid) container->invalidate(fileManagementProvider);
                },
                Qt::QueuedConnection));
        }
        // Held weakly, so the dispose hook does not keep the notifier alive.
        std::weak_ptr<FileManagementNotifier> weak = notifier;
        ref.onDispose([weak] {
            if (auto n = weak.lock()) n->stop();
        });
        // Comes last, when the session connection and the dispose hook are in place. A user
        // without a stored phrase gets the empty state.
        notifier->start(uid, phrases->hasMnemonic() ? phrases->getMnemonic() : std::nullopt);
        return notifier;
    }};

// Discarded at each change of user.
const PerUserState fileManagementIsPerUser{fileManagementProvider};

} // namespace tw
