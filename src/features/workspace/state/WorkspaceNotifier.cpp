/*
 * Keeps the state of the user's workspaces: the list, the one that is open with its keys and
 * contents, and the operations on both. A watch delivers the list and four listeners deliver the
 * open workspace; both decrypt off the UI thread and post their results back. Operations copy what
 * they need, run in the background against the repository, and settle in a continuation that
 * updates the state or logs the failure. Three counters, generation_, listenerEpoch_ and
 * listSequence_, mark which opening, listener set or list watch a result belongs to, and late
 * results are dropped. A newer keyring goes through applyKeyring(), which also restarts the
 * listeners, since their callbacks hold the keyring they were started with.
 */
#include "features/workspace/state/WorkspaceNotifier.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/firebase/firestore/FirestoreListener.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/workspace/data/WorkspaceListeners.h"

#include <QMetaObject>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <mutex>

namespace tw {

namespace {

void log(const std::string& line) { consoleLine("[WORKSPACE_PROVIDER] " + line); }

// Waits for the future and turns its outcome into a message, or nothing on success. Continuations
// call it before result(), which would otherwise rethrow the stored exception into them.
template <typename T>
std::optional<std::string> failureOf(QFuture<T> f) {
    try {
        // Waiting comes before the cancellation test because a future that failed with an
        // exception also counts as cancelled; the other way round, the real message would be lost
        // to "cancelled".
        f.waitForFinished();
        if (f.isCanceled()) return std::string("cancelled");
        // No value means no failure, so callers can write if (auto error = failureOf(f)).
        return std::nullopt;
    } catch (const QUnhandledException& wrapped) {
        // Qt wraps an exception that is not a QException, so the original is unpacked here to
        // reach its message. This handler must stand before the std::exception one, which would
        // also match the wrapper and report the wrapper's text.
        try {
            if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        } catch (const std::exception& e) {
            return std::string(e.what());
        } catch (...) {
        }
        return std::string("?");
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("?");
    }
}

// Tells a loss of access from a passing failure. A document that no longer exists counts as well
// as a refusal; a null pointer, another status or another type of exception gives false.
bool isDenied(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const FirestoreError& e) {
        return e.status() == "PERMISSION_DENIED" || e.status() == "NOT_FOUND";
    } catch (...) {
    }
    return false;
}

// Rethrows the stored exception to read its message; a null pointer or something that is not a
// std::exception gives "?".
std::string describe(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "?";
}

// Throws unless the user is a member with one of the allowed roles. Operations on the open
// workspace call it first in their background task, before they read or write anything else, so a
// refused user leaves no trace in the data.
WorkspaceMember requireRole(WorkspaceRepository& repo, const std::string& workspaceId, const std::string& uid,
                            std::initializer_list<WorkspaceRole> allowed) {
    const auto me = repo.getMember(workspaceId, uid); // read afresh: a role may have changed meanwhile
    if (!me) throw WorkspaceOperationError("ui.workspace_provider.vous_n_etes_pas_membre");
    if (std::find(allowed.begin(), allowed.end(), me->role) == allowed.end()) {
        throw WorkspaceOperationError("ui.workspace_provider.role_insuffisant");
    }
    return *me;
}

// The roles that may change proofs and folders: all those named here, which leaves out viewer.
constexpr std::initializer_list<WorkspaceRole> kEditors = {WorkspaceRole::owner, WorkspaceRole::admin, WorkspaceRole::member};

// A future that is already finished, for operations refused before any background work starts, so
// callers handle a refusal like any other result.
template <typename T>
QFuture<T> ready(T value) {
    QPromise<T> p;
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return p.future();
}

} // namespace

// ---- the user key: at most once per notifier ----

struct WorkspaceNotifier::UmkCache {
    std::mutex mutex;
    std::optional<SecretBytes> key;

    // Derives the key on first use and returns a copy of the cached one afterwards. The lock is
    // held during the derivation, so two tasks that start together derive it once and the second
    // waits. When the phrase is missing or the derivation throws, nothing is cached and the next
    // call tries again.
    SecretBytes get(const Deps& deps) {
        std::lock_guard lock(mutex);
        if (!key) {
            const auto phrase = deps.phrase ? deps.phrase() : std::nullopt;
            if (!phrase) throw WorkspaceOperationError("ui.workspace_provider.seed_phrase_non_configuree");
            key = deps.deriveUmk(*phrase);
        }
        return *key;
    }
};

// The four listeners of the open workspace, held together so that they are started, polled and
// stopped as one set. each() skips a listener that was not created.
struct WorkspaceNotifier::Listeners {
    std::unique_ptr<FirestoreListener> bundles, directories, members, audit;
    void each(const std::function<void(FirestoreListener&)>& f) {
        for (auto* l : {bundles.get(), directories.get(), members.get(), audit.get()}) {
            if (l) f(*l);
        }
    }
};

WorkspaceNotifier::WorkspaceNotifier() : StateNotifier<WorkspaceState>(WorkspaceState{}) {}

WorkspaceNotifier::WorkspaceNotifier(WorkspaceState shown) : StateNotifier<WorkspaceState>(std::move(shown)) {}

// The key cache sits behind a shared pointer because background tasks capture it and may still use
// it after the notifier has let go of it.
WorkspaceNotifier::WorkspaceNotifier(WorkspaceState shown, Deps deps)
    : StateNotifier<WorkspaceState>(std::move(shown)), deps_(std::move(deps)), umk_(std::make_shared<UmkCache>()) {}

WorkspaceNotifier::WorkspaceNotifier(Deps deps, QObject* parent)
    : StateNotifier<WorkspaceState>(WorkspaceState{}, parent), deps_(std::move(deps)),
      umk_(std::make_shared<UmkCache>()) {}

// Retiring the watch and the listeners puts their stops in stopping_, so the wait below has to
// come after both calls.
WorkspaceNotifier::~WorkspaceNotifier() {
    cancelAllSubscriptions();
    stopWorkspaceListeners(true);
    for (auto& f : stopping_) f.waitForFinished(); // no poll outlives the notifier
}

std::optional<WorkspaceUser> WorkspaceNotifier::currentUser() const {
    return deps_.user ? deps_.user() : std::nullopt;
}

// Starts afresh: whatever was running is retired first, so calling it again after a change of user
// or phrase leaves one list watch at most. It only starts the list; a workspace is opened through
// selectWorkspace().
void WorkspaceNotifier::build() {
    cancelAllSubscriptions();
    const auto user = currentUser();
    if (!user || !deps_.repo) return;
    if (!deps_.phrase || !deps_.phrase()) return; // no valid phrase: nothing starts
    startWorkspacesListener(user->uid);
}

void WorkspaceNotifier::cancelAllSubscriptions() {
    retireListWatch();
    stopWorkspaceListeners();
}

// Takes the current list watch out of use without waiting for it. The counter goes up even when
// there is no watch, which also drops an emission that is already queued for the UI thread.
void WorkspaceNotifier::retireListWatch() {
    ++listSequence_; // nothing it still delivers is applied
    if (!listWatch_) return;
    auto old = std::move(listWatch_);
    listWatch_.reset();
    // stop() runs in the background so that the calling thread is not held up by it. The task owns
    // the last reference taken from listWatch_, and its future stays in stopping_ for the
    // destructor to wait on.
    stopping_.push_back(runInBackground([old]() mutable {
        old->stop();
        old.reset();
    }));
}

// Ends the listeners of the open workspace. Raising the epoch first makes deliveries already
// queued fail the check in post(), whether or not the listeners have stopped yet. With wait set,
// the stops run on the calling thread; otherwise they go to the background.
void WorkspaceNotifier::stopWorkspaceListeners(bool wait) {
    ++listenerEpoch_;
    if (!listeners_) return;
    auto old = std::move(listeners_);
    listeners_.reset();
    if (wait) {
        old->each([](FirestoreListener& l) { l.stop(); });
        return;
    }
    // Finished stops are removed before a new one is added, so the list does not grow with each
    // workspace opened.
    stopping_.erase(std::remove_if(stopping_.begin(), stopping_.end(), [](const QFuture<void>& f) { return f.isFinished(); }),
                    stopping_.end());
    stopping_.push_back(runInBackground([old]() mutable {
        old->each([](FirestoreListener& l) { l.stop(); });
        old.reset();
    }));
}

// Runs one poll of whatever is active, on the calling thread. This is how deliveries are driven
// when pollOnTheirOwn is off, since the watch and the listeners are then created but not started.
void WorkspaceNotifier::pollListeners() {
    if (listWatch_) listWatch_->pollOnce();
    if (listeners_) listeners_->each([](FirestoreListener& l) { l.pollOnce(); });
}

// ---- the list of the user's workspaces ----

void WorkspaceNotifier::startWorkspacesListener(const std::string& uid) {
    // Retiring raises the sequence once and the next line raises it again, so the number captured
    // below belongs to this watch alone. From 7, the retired watch's number is passed at 8 and the
    // new watch gets 9.
    retireListWatch();
    const auto sequence = ++listSequence_;
    QPointer<WorkspaceNotifier> self(this);
    // Copies of the dependencies and the shared key cache go into the callback, so decryption does
    // not read the notifier's members from the watch's thread.
    auto deps = deps_;
    auto umk = umk_;
    // decrypted on the watch's own thread, one emission after the other
    auto onList = [self, deps, umk, uid, sequence](const std::vector<WorkspaceModel>& list) {
        std::vector<WorkspaceModel> out;
        out.reserve(list.size());
        // Each entry is opened on its own, so one workspace that fails does not keep the others
        // out of the list.
        for (const auto& entry : list) {
            auto copy = entry;
            try {
                const auto key = umk->get(deps);
                const auto member = deps.repo->getMember(entry.id, uid);
                // Without a member document there is no key to reach, and the entry stays in the
                // list with its names still encrypted.
                if (member) {
                    const auto ring = deps.repo->reachKeys(entry.id, *member, key, entry.wmkVersion, false);
                    copy.decryptedName = ring.decryptText(*deps.crypto, entry.encryptedName, entry.wmkVersion).first;
                    if (entry.encryptedDescription && !entry.encryptedDescription->empty()) {
                        copy.decryptedDescription =
                            ring.decryptText(*deps.crypto, *entry.encryptedDescription, entry.wmkVersion).first;
                    }
                }
            } catch (const std::exception& e) {
                log("Impossible de déchiffrer le workspace " + entry.id + ": " + e.what());
                // Goes back to the entry as received, so a name that was decrypted before the
                // description failed is not kept on its own.
                copy = entry;
            }
            out.push_back(std::move(copy));
        }
        // Decryption ends here and the result is queued to the notifier's thread, where the state
        // and the counters are read and written.
        QMetaObject::invokeMethod(
            self.data(),
            [self, out = std::move(out), sequence, received = list.size()] {
                // The sequence is tested on arrival, not when the list was sent: a watch retired
                // while this call was queued must not overwrite the list of its successor.
                if (!self || sequence != self->listSequence_) return;
                auto s = self->state();
                s.workspaces = out;
                // This pointer leads into s, which is moved into the state below. What is needed
                // from it, whether it exists and its key version, is copied first.
                const auto* open = s.selectedWorkspace();
                const bool listed = open != nullptr;
                const auto selected = s.selectedWorkspaceId;
                const auto openVersion = open ? open->wmkVersion : 0;
                self->setState(std::move(s));
                log(std::to_string(received) + " workspace(s) reçu(s) et déchiffré(s)");
                if (!selected) return;
                if (listed) {
                    // From now on the workspace's absence means something. One that was just
                    // opened or joined may be missing from the first lists, and without this flag
                    // it would be closed as if access had been withdrawn.
                    self->selectedSeenInList_ = true;
                    // another member rotated the key: catch up before anything is written
                    if (self->state().keyring && openVersion > self->state().activeWmkVersion() && !self->catchingUp_) {
                        // The generation is taken before the work starts, so applyKeyring() can
                        // discard the result if another workspace was opened or this one closed
                        // meanwhile.
                        const auto gen = self->generation_;
                        const auto ring = self->state().keyring;
                        auto repo = self->deps_.repo;
                        self->catchingUp_ = true;
                        tw::then(self.data(),
                                 runInBackground([repo, ring, id = *selected] { return repo->catchUp(id, *ring); }),
                                 [self, gen, id = *selected](const QFuture<WorkspaceKeyring>& f) {
                                     // Cleared before the failure test. If it stayed set after an
                                     // error, no later list could start another catch-up; as it
                                     // is, the next list with a higher version tries again.
                                     self->catchingUp_ = false;
                                     if (auto error = failureOf(f)) {
                                         log("Erreur rattrapage de clé: " + *error);
                                         return;
                                     }
                                     self->applyKeyring(id, gen, std::make_shared<const WorkspaceKeyring>(f.result()));
                                 });
                    }
                } else if (self->selectedSeenInList_) {
                    self->closeDenied(); // the workspace left the user's list
                }
            },
            Qt::QueuedConnection);
    };
    // An error of the list watch is only logged. Unlike those of the open workspace's listeners,
    // it closes nothing, even when access is denied.
    auto onError = [](std::exception_ptr e) { log("Erreur stream workspaces: " + describe(e)); };
    listWatch_ = std::make_shared<UserWorkspacesWatch>(deps_.repo->database(), uid, std::move(onList), std::move(onError));
    // Otherwise the watch only delivers when pollListeners() is called.
    if (deps_.pollOnTheirOwn) listWatch_->start(deps_.pollInterval);
}

// ---- the open workspace ----

void WorkspaceNotifier::startWorkspaceListeners(const std::string& workspaceId,
                                                std::shared_ptr<const WorkspaceKeyring> keyring,
                                                std::uint64_t generation) {
    // Must come before the epoch is read below: stopping raises it, and an epoch read earlier
    // would make the new listeners' deliveries look out of date.
    stopWorkspaceListeners();
    listeners_ = std::make_shared<Listeners>();
    const auto epoch = listenerEpoch_;
    QPointer<WorkspaceNotifier> self(this);
    auto crypto = deps_.crypto;
    auto db = deps_.repo->database();
    const auto uid = currentUser() ? currentUser()->uid : std::string();

    // posts `apply` to the UI thread, for this opening only
    auto post = [self, generation, epoch](auto apply) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, epoch, apply = std::move(apply)]() mutable {
                // Both counters are needed. The generation changes when a workspace is opened,
                // closed or dissolved; the epoch also changes when the listeners are replaced
                // within one opening, as after a key rotation. A delivery decrypted with the
                // former keyring is thus dropped even though its workspace is still open.
                if (self && generation == self->generation_ && epoch == self->listenerEpoch_) apply(*self);
            },
            Qt::QueuedConnection);
    };
    // Makes the error handler of one listener. A loss of access closes the workspace through
    // post(), and other errors are only logged. When several listeners are refused at once, the
    // first closeDenied() raises the generation and the others fail the check in post(), so the
    // closing happens once.
    auto onError = [post](const char* kind) {
        return [post, kind](std::exception_ptr e) {
            log(std::string("Erreur stream ") + kind + ": " + describe(e));
            if (isDenied(e)) post([](WorkspaceNotifier& n) { n.closeDenied(); });
        };
    };

    // Stores a delivery of bundles or folders with what the keyring opens of
    // it; an item that does not open is logged and left out.
    auto storeOpened = [post](auto list, auto idOf, auto open, const char* what, auto listField, auto mapField) {
        // The map's value type follows from what open returns, so one helper serves proofs and
        // folders. The encrypted list is stored whole: of five items with one that does not open,
        // the state gets five encrypted and four decrypted, and code that looks an item up must
        // expect it to be in the first only.
        std::map<std::string, decltype(open(list.front()))> map;
        for (const auto& item : list) {
            try {
                map[idOf(item)] = open(item);
            } catch (const std::exception& e) {
                log(std::string("Erreur déchiffrement ") + what + " " + idOf(item) + ": " + e.what());
            }
        }
        // List and map go into the state together, so an observer does not see the new list beside
        // the former map.
        post([list = std::move(list), map = std::move(map), listField, mapField](WorkspaceNotifier& n) {
            auto s = n.state();
            s.*listField = list;
            s.*mapField = map;
            n.setState(std::move(s));
        });
    };
    listeners_->bundles = workspace_listeners::watchBundles(
        db, workspaceId,
        [storeOpened, keyring, crypto](const std::vector<EncryptedWorkspaceBundle>& list) {
            // The second function captures by reference; that holds because storeOpened has
            // finished opening the items when it returns and only posts the results.
            storeOpened(
                list, [](const EncryptedWorkspaceBundle& b) { return b.bundleId; },
                [&](const EncryptedWorkspaceBundle& b) { return keyring->decryptBundle(*crypto, b).first; }, "bundle",
                &WorkspaceState::encryptedBundles, &WorkspaceState::decryptedBundles);
        },
        onError("bundles"));
    listeners_->directories = workspace_listeners::watchDirectories(
        db, workspaceId,
        [storeOpened, keyring, crypto](const std::vector<TarnwickWorkspaceDirectory>& list) {
            storeOpened(
                list, [](const TarnwickWorkspaceDirectory& d) { return d.id; },
                [&](const TarnwickWorkspaceDirectory& d) { return keyring->decryptDirectory(*crypto, d).first; },
                "dossier", &WorkspaceState::encryptedDirectories, &WorkspaceState::decryptedDirectories);
        },
        onError("dossiers"));
    listeners_->members = workspace_listeners::watchMembers(
        db, workspaceId,
        [post, uid](const std::vector<WorkspaceMember>& list) {
            post([list, uid](WorkspaceNotifier& n) {
                // Checked against the list as delivered, so an empty list also counts as having
                // lost membership. The other members are not stored in that case, because
                // closeDenied() has just cleared them.
                const bool stillMember =
                    std::any_of(list.begin(), list.end(), [&](const WorkspaceMember& m) { return m.uid == uid; });
                if (!stillMember) {
                    n.closeDenied(); // one's own member document left the list
                    return;
                }
                auto s = n.state();
                s.members = list;
                n.setState(std::move(s));
            });
        },
        onError("membres"));
    listeners_->audit = workspace_listeners::watchAuditLog(
        db, workspaceId,
        [post, keyring, crypto](const std::vector<WorkspaceAuditEntry>& list) {
            std::vector<DecryptedAuditEntry> rows;
            rows.reserve(list.size());
            for (const auto& e : list) {
                // A row starts as not decrypted with an empty text. Unlike proofs and folders, an
                // entry that does not open stays in the journal, and rowText() shows it with the
                // undecryptable line.
                DecryptedAuditEntry row{e.actorUid, {}, false, e.timestamp};
                try {
                    // an entry under an older key during a re-encryption still counts as decrypted
                    row.plaintext = keyring->decryptText(*crypto, e.encryptedAction).first;
                    row.isDecrypted = true;
                } catch (const std::exception&) {
                }
                rows.push_back(std::move(row));
            }
            // Rows are decrypted before posting, so the UI thread only stores them.
            post([rows = std::move(rows)](WorkspaceNotifier& n) {
                auto s = n.state();
                s.auditLogs = rows;
                n.setState(std::move(s));
            });
        },
        onError("auditLog"));
    // Started last, once the four listeners are in place. Without pollOnTheirOwn they wait for
    // pollListeners().
    if (deps_.pollOnTheirOwn) listeners_->each([this](FirestoreListener& l) { l.start(deps_.pollInterval); });
}

// The way a newer keyring enters the open workspace, whether it comes from the list's catch-up,
// from an operation that found a newer key or from a revocation.
void WorkspaceNotifier::applyKeyring(const std::string& workspaceId, std::uint64_t generation,
                                     std::shared_ptr<const WorkspaceKeyring> keyring) {
    // The opening that asked for the key may be over. The generation also catches the same
    // workspace opened again, which the identifier alone would let through.
    if (generation != generation_ || state().selectedWorkspaceId != workspaceId) return;
    // Several catch-ups can end in any order. With version 4 active, a late keyring at 3 is
    // ignored, while one at 4 or 5 is applied.
    if (state().keyring && keyring->activeVersion < state().activeWmkVersion()) return;
    auto s = state();
    s.keyring = keyring;
    s.activeWmk = keyring->active();
    setState(std::move(s));
    // The running callbacks captured the former keyring and could not open items written under the
    // new key, so the listeners are replaced. The generation stays the same because the workspace
    // is still the same opening.
    startWorkspaceListeners(workspaceId, keyring, generation);
}

// Closes the open workspace after access was lost: refused or missing documents, one's own member
// entry gone, or the workspace gone from the list. The list itself stays in the state, and its
// watch goes on.
void WorkspaceNotifier::closeDenied() {
    // Raised before anything else so that openings, catch-ups and deliveries still under way for
    // this workspace are discarded when they arrive.
    ++generation_;
    stopWorkspaceListeners();
    auto s = state().copyWith();
    s.selectedWorkspaceId.reset();
    s.members.clear();
    s.encryptedBundles.clear();
    s.decryptedBundles.clear();
    s.encryptedDirectories.clear();
    s.decryptedDirectories.clear();
    s.activeDirectoryId.reset();
    s.auditLogs.clear();
    // The keys leave the state together with the contents they opened; openWorkspace() then
    // returns nothing, and operations on the open workspace are refused.
    s.activeWmk.reset();
    s.keyring.reset();
    s.isLoading = false;
    s.accessDenied = true;
    s.errorMessage = translate("ui.workspace_provider.acces_retire").toStdString();
    selectedSeenInList_ = false;
    setState(std::move(s));
    log("Accès au workspace retiré: fermeture");
}

// Puts a failure where the interface can show it. Creating a workspace, joining one and creating a
// folder use it; moving a proof and changing or deleting a folder only log and return false.
void WorkspaceNotifier::reportError(const std::string& message) {
    auto s = state().copyWith();
    s.errorMessage = message;
    setState(std::move(s));
}

// Opens a workspace in two steps. The state is emptied and marked as loading at once; then a
// background task reaches the key and decrypts the names, and the continuation installs the
// keyring and starts the listeners.
QFuture<void> WorkspaceNotifier::selectWorkspace(const std::string& workspaceId) {
    // Taking a new number makes an opening still in progress lose its turn. If A is chosen and
    // then B, A's result finds a higher generation and changes nothing, whichever finishes first.
    const auto generation = ++generation_;
    stopWorkspaceListeners(); // nothing of the previous workspace reaches the state again
    selectedSeenInList_ = false;
    {
        auto s = state().copyWith();
        s.selectedWorkspaceId = workspaceId;
        s.isLoading = true;
        // Without a keyring, openWorkspace() returns nothing, so operations on the open workspace
        // are refused until the opening has succeeded.
        s.activeWmk.reset();
        s.keyring.reset();
        s.activeDirectoryId.reset();
        s.members.clear();
        s.encryptedBundles.clear();
        s.decryptedBundles.clear();
        s.encryptedDirectories.clear();
        s.decryptedDirectories.clear();
        s.auditLogs.clear();
        s.accessDenied = false;
        setState(std::move(s));
    }
    // What the background task hands to the continuation. The role travels with it because it
    // decides there whether an unfinished re-encryption may be resumed.
    struct Opened {
        WorkspaceModel model;
        WorkspaceKeyring ring;
        WorkspaceRole role = WorkspaceRole::viewer;
    };
    auto deps = deps_;
    auto umk = umk_;
    // Captures copies and the shared key cache instead of the notifier, which belongs to another
    // thread and may be gone before the task ends.
    auto work = runInBackground([deps, umk, workspaceId]() -> Opened {
        if (!deps.repo) throw WorkspaceOperationError("ui.workspace_provider.utilisateur_non_connecte");
        const auto user = deps.user ? deps.user() : std::nullopt;
        if (!user) throw WorkspaceOperationError("ui.workspace_provider.utilisateur_non_connecte");
        const auto key = umk->get(deps);
        const auto member = deps.repo->getMember(workspaceId, user->uid);
        if (!member) throw WorkspaceOperationError("ui.workspace_provider.vous_n_etes_pas_membre");
        auto model = deps.repo->getWorkspace(workspaceId);
        if (!model) throw WorkspaceOperationError("ui.workspace_provider.workspace_introuvable");
        // The workspace document names the key version in force; the member document may hold an
        // older one if the key was rotated while this user was away.
        const auto w = model->wmkVersion;
        if (member->wmkVersion < w) {
            log("Retard de clé détecté (v" + std::to_string(member->wmkVersion) + " < v" + std::to_string(w) +
                "). Lancement de la mise à jour successive...");
        }
        auto ring = deps.repo->reachKeys(workspaceId, *member, key, w, true);
        // Stores the newer key for this member, encrypted with the user's own key. A member at 2
        // in a workspace at 4 is brought to 4 here, so the next opening starts from there; a
        // member already at 4 causes no write.
        if (ring.activeVersion > member->wmkVersion) {
            deps.repo->updateMemberWmk(deps.crypto->encryptWmkWithUmk(ring.active(), key), user->uid,
                                       ring.activeVersion, workspaceId);
            log("Clé mise à jour avec succès vers v" + std::to_string(ring.activeVersion));
        }
        // A name that does not open makes the whole opening fail, whereas the list keeps such a
        // workspace with its encrypted name.
        model->decryptedName = ring.decryptText(*deps.crypto, model->encryptedName, w).first;
        if (model->encryptedDescription && !model->encryptedDescription->empty()) {
            model->decryptedDescription = ring.decryptText(*deps.crypto, *model->encryptedDescription, w).first;
        }
        return Opened{std::move(*model), std::move(ring), member->role};
    });
    return tw::then(this, work, [this, generation, workspaceId](const QFuture<Opened>& done) {
        // Tested before the failure, so an error from an abandoned opening does not appear over
        // the workspace chosen since.
        if (generation != generation_) return; // a later opening or a close took over
        if (auto error = failureOf(done)) {
            auto s = state().copyWith();
            // After a failure the workspace stays selected but has no keyring and no listeners;
            // choosing it again starts a new attempt.
            s.isLoading = false;
            s.errorMessage = *error;
            setState(std::move(s));
            log("Erreur ouverture workspace: " + *error);
            return;
        }
        auto opened = done.result();
        auto ring = std::make_shared<const WorkspaceKeyring>(std::move(opened.ring));
        auto s = state().copyWith();
        // Replaces the entry already in the list with the decrypted one; a workspace that is not
        // listed yet is not added.
        for (auto& w : s.workspaces) {
            if (w.id == workspaceId) w = opened.model;
        }
        s.selectedWorkspaceId = workspaceId;
        s.keyring = ring;
        s.activeWmk = ring->active();
        s.isLoading = false;
        setState(std::move(s));
        // Follows the state update, so the keyring is in place before the first delivery is
        // applied.
        startWorkspaceListeners(workspaceId, ring, generation);
        log("Workspace " + workspaceId + " sélectionné, WMK v" + std::to_string(ring->activeVersion) + " déchiffrée");
        // Reads the keyring back from the state, which is why this comes after setState(). Members
        // and viewers do not resume a re-encryption.
        if (opened.role == WorkspaceRole::owner || opened.role == WorkspaceRole::admin) {
            maybeResumeReencryption(workspaceId, generation);
        }
    });
}

void WorkspaceNotifier::maybeResumeReencryption(const std::string& workspaceId, std::uint64_t) {
    // One re-encryption at a time: while one runs, opening another workspace does not start a
    // second, and the check is made again at a later opening.
    if (reencryption_.isRunning()) return;
    auto repo = deps_.repo;
    auto ring = state().keyring;
    if (!ring) return;
    reencryption_ = runInBackground([repo, ring, workspaceId] {
        // Nothing reads this future's outcome, so errors are caught and logged inside the task.
        // What was left undone is looked for again when an owner or administrator next opens the
        // workspace.
        try {
            if (repo->needsReencryption(workspaceId, *ring)) {
                log("Rechiffrement inachevé trouvé: reprise");
                repo->reencrypt(workspaceId, *ring);
            }
        } catch (const std::exception& e) {
            log(std::string("Erreur rechiffrement: ") + e.what());
        }
    });
}

// No identifier means the root of the vault. The folder is not looked up, so an unknown identifier
// is stored as given.
void WorkspaceNotifier::navigateToDirectory(const std::optional<std::string>& directoryId) {
    auto s = state().copyWith();
    s.activeDirectoryId = directoryId;
    setState(std::move(s));
    log("Navigation vers le dossier: " + directoryId.value_or("null"));
}

// A snapshot for operations: background tasks work from it instead of the state, which may change
// while they run. The generation goes along so that applyKeyring() can tell whether the same
// opening still stands. It is empty when no workspace is selected, its keys are not loaded or
// nobody is signed in.
std::optional<WorkspaceNotifier::Open> WorkspaceNotifier::openWorkspace() const {
    const auto& s = state();
    const auto user = currentUser();
    if (!s.selectedWorkspaceId || !s.keyring || !user || !deps_.repo) return std::nullopt;
    return Open{*s.selectedWorkspaceId, s.keyring, *user, generation_};
}

// ---- creation and joining ----

QFuture<std::optional<std::string>> WorkspaceNotifier::createWorkspace(const std::string& name,
                                                                       const std::optional<std::string>& description,
                                                                       const std::optional<QDateTime>& inviteExpiry) {
    auto deps = deps_;
    auto umk = umk_;
    // Without a date the invitation lasts 604800 seconds, which is 7 × 24 × 3600, seven days from
    // now. The milliseconds are computed here, so the period counts from the call and not from
    // when the background task starts.
    const auto expiryMs = (inviteExpiry ? *inviteExpiry : QDateTime::currentDateTimeUtc().addSecs(604800)).toMSecsSinceEpoch();
    auto work = runInBackground([deps, umk, name, description, expiryMs]() -> std::string {
        if (!deps.repo) throw WorkspaceOperationError("ui.workspace_provider.utilisateur_non_connecte");
        const auto key = umk->get(deps);
        // The code is made before the workspace because it is stored with it, and it is also what
        // the caller gets back to pass on.
        const auto code = deps.crypto->generateInviteCode();
        const auto expiry = FirestoreTimestamp::fromMillis(expiryMs);
        const auto model = deps.repo->createWorkspace(name, description, code, expiry, key);
        log("Workspace créé: " + model.id);
        return code;
    });
    return tw::then(this, work, [this](const QFuture<std::string>& done) -> std::optional<std::string> {
        if (auto error = failureOf(done)) {
            log("Erreur création workspace: " + *error);
            reportError(*error);
            return std::nullopt;
        }
        // The state is left alone on success; the new workspace enters it through the list watch.
        return done.result();
    });
}

QFuture<std::optional<std::string>> WorkspaceNotifier::joinWorkspace(const std::string& code) {
    auto deps = deps_;
    auto umk = umk_;
    auto work = runInBackground([deps, umk, code]() -> WorkspaceModel {
        if (!deps.repo) throw WorkspaceOperationError("ui.workspace_provider.utilisateur_non_connecte");
        const auto key = umk->get(deps);
        auto model = deps.repo->joinWorkspace(code, key);
        const auto user = deps.user ? deps.user() : std::nullopt;
        if (user) {
            if (const auto member = deps.repo->getMember(model.id, user->uid)) {
                // Aims at the version in the member document just written by joining, so the name
                // is opened with the key the new member was given.
                const auto ring = deps.repo->reachKeys(model.id, *member, key, member->wmkVersion, true);
                model.decryptedName = ring.decryptText(*deps.crypto, model.encryptedName).first;
                if (model.encryptedDescription && !model.encryptedDescription->empty()) {
                    model.decryptedDescription = ring.decryptText(*deps.crypto, *model.encryptedDescription).first;
                }
            }
        }
        return model;
    });
    return tw::then(this, work, [this](const QFuture<WorkspaceModel>& done) -> std::optional<std::string> {
        if (auto error = failureOf(done)) {
            log("Erreur joinWorkspace: " + *error);
            reportError(*error);
            return std::nullopt;
        }
        const auto model = done.result();
        auto s = state().copyWith();
        // Removes an entry with the same identifier before adding the new one, so joining a
        // workspace that is already listed does not show it twice.
        s.workspaces.erase(std::remove_if(s.workspaces.begin(), s.workspaces.end(),
                                          [&](const WorkspaceModel& w) { return w.id == model.id; }),
                           s.workspaces.end());
        s.workspaces.push_back(model);
        setState(std::move(s));
        // A new watch replaces the current one. A list that was read before the joining and is
        // still queued would take the workspace out again; the new sequence number drops it.
        if (const auto user = currentUser()) startWorkspacesListener(user->uid);
        return model.id;
    });
}

// ---- proofs ----

QFuture<bool> WorkspaceNotifier::shareBundleToWorkspace(const WorkspaceShareRequest& request) {
    auto deps = deps_;
    auto umk = umk_;
    auto work = runInBackground([deps, umk, request]() -> bool {
        const auto user = deps.user ? deps.user() : std::nullopt;
        if (!user || !deps.repo) throw WorkspaceOperationError("ui.workspace_provider.utilisateur_non_connecte");
        const auto key = umk->get(deps);
        const auto& id = request.workspaceId;
        const auto member = deps.repo->getMember(id, user->uid);
        if (!member) throw WorkspaceOperationError("ui.workspace_provider.vous_n_etes_pas_membre");
        if (member->role == WorkspaceRole::viewer) throw WorkspaceOperationError("ui.workspace_provider.role_insuffisant");
        const auto workspace = deps.repo->getWorkspace(id);
        if (!workspace) throw WorkspaceOperationError("ui.workspace_provider.workspace_introuvable");
        if (member->wmkVersion < workspace->wmkVersion) log("Retard de clé lors du partage. Lancement du catch-up...");
        WorkspaceKeyring ring;
        // Only the missing transition key is given another message here, one that names the
        // version required; any other error passes through unchanged.
        try {
            ring = deps.repo->reachKeys(id, *member, key, workspace->wmkVersion, true);
        } catch (const WorkspaceOperationError& e) {
            if (e.key() == "ui.workspace_provider.cle_de_transition_manquante_pour") {
                throw WorkspaceOperationError("ui.workspace_provider.cle_de_transition_manquante_pour_2",
                                              {{"v", std::to_string(workspace->wmkVersion)}});
            }
            throw;
        }
        // As when opening a workspace, the member's stored key is brought forward, so that later
        // calls need not walk the same versions again.
        if (ring.activeVersion > member->wmkVersion) {
            deps.repo->updateMemberWmk(deps.crypto->encryptWmkWithUmk(ring.active(), key), user->uid, ring.activeVersion, id);
        }
        const auto path = WorkspaceRepository::workspaceDoc(id) + "/bundles/" + request.bundleId;
        EncryptedWorkspaceBundle::Plain plain;
        plain.authorEmail = user->email.empty() ? std::nullopt : std::optional<std::string>(user->email);
        plain.authorUid = user->uid;
        plain.bundleId = request.bundleId;
        plain.description = request.description;
        plain.filePassword = request.filePassword;
        plain.notarisationMap = request.notarisationMap;
        plain.tags = request.tags;
        plain.title = request.title;
        // Each attempt reads the document again and then writes on condition that it has not
        // changed since. A write that loses to another one starts over with the fresh content, and
        // after three losses the share fails.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto existing = deps.repo->database()->get(path);
            if (existing.exists) {
                const auto stored = EncryptedWorkspaceBundle::fromMap(existing.fields);
                // The document is named after the proof, so the same proof shared by someone else
                // sits at the same path; it must not be replaced.
                if (stored.authorUid != user->uid) throw WorkspaceOperationError("ui.workspace_provider.preuve_d_un_autre_auteur");
                // the same author: in place, folder and share date kept, counted once
                try {
                    plain.directoryId = ring.decryptBundle(*deps.crypto, stored).first.directoryId;
                } catch (const WorkspaceDecryptionException&) {
                    // If the stored version cannot be opened, its folder is unknown and the proof
                    // goes to the root instead of failing the share.
                    plain.directoryId.reset();
                }
                auto bundle = EncryptedWorkspaceBundle::createEncrypted(plain, *deps.crypto, ring.active(), ring.activeVersion);
                // The encrypted record is built anew, so the first share's date has to be put back
                // by hand.
                bundle.createdAt = stored.createdAt;
                try {
                    deps.repo->saveBundle(bundle, id, true,
                                          existing.updateTime
                                              ? std::optional(FirestorePrecondition::lastUpdatedAt(*existing.updateTime))
                                              : std::nullopt);
                } catch (const FirestoreError& e) {
                    if (e.status() == "FAILED_PRECONDITION") continue;
                    throw;
                }
                log("Preuve partagée avec succès dans le workspace " + id);
                return true;
            }
            // An earlier attempt may have filled this from a document that has been deleted since.
            // A proof shared as new starts at the root.
            plain.directoryId.reset();
            const auto bundle = EncryptedWorkspaceBundle::createEncrypted(plain, *deps.crypto, ring.active(), ring.activeVersion);
            try {
                // The write must create the document. If someone created it after the read, the
                // write is refused, and the next attempt takes the branch for an existing proof.
                deps.repo->saveBundle(bundle, id, false, FirestorePrecondition::mustExist(false));
            } catch (const FirestoreError& e) {
                if (e.status() == "ALREADY_EXISTS" || e.status() == "FAILED_PRECONDITION") continue; // a share at once
                throw;
            }
            // Written only for a proof that is new in the workspace; sharing it again returns
            // above without a journal entry.
            deps.repo->writeAuditLog(user->uid, WorkspaceAuditEvent::bundleAdded(request.title), ring.active(), id);
            log("Preuve partagée avec succès dans le workspace " + id);
            return true;
        }
        throw std::runtime_error("the shared proof kept changing");
    });
    return tw::then(this, work, [](const QFuture<bool>& done) {
        if (auto error = failureOf(done)) {
            log("Erreur lors du partage de la preuve: " + *error);
            return false;
        }
        return done.result();
    });
}

// Moves a proof to a folder, or to the root when target is empty. The folder is part of the
// encrypted metadata, so a move means decrypting, changing and encrypting it again.
QFuture<bool> WorkspaceNotifier::moveWorkspaceBundle(const std::string& bundleId,
                                                     const std::optional<std::string>& target) {
    const auto open = openWorkspace();
    const auto& s = state();
    // The proof must be in both collections: an item that did not open is in the encrypted list
    // only and cannot be moved.
    const bool stored = std::any_of(s.encryptedBundles.begin(), s.encryptedBundles.end(),
                                    [&](const EncryptedWorkspaceBundle& b) { return b.bundleId == bundleId; });
    if (!open || !stored || !s.decryptedBundles.count(bundleId)) {
        log("Erreur déplacement preuve: " +
            translate(!open ? "ui.workspace_provider.workspace_non_selectionne_ou_non"
                            : "ui.workspace_provider.preuve_dechiffree_introuvable")
                .toStdString());
        return ready(false);
    }
    // Worked out here because the background task does not see the state. No target gives root, a
    // decrypted folder gives its name, and an identifier without a decrypted folder gives unknown,
    // for which the journal shows a general wording.
    AuditDestination destination = AuditDestination::root;
    std::string folderName;
    if (target) {
        const auto it = s.decryptedDirectories.find(*target);
        destination = it == s.decryptedDirectories.end() ? AuditDestination::unknown : AuditDestination::directory;
        if (it != s.decryptedDirectories.end()) folderName = it->second.name;
    }
    auto deps = deps_;
    auto work = runInBackground([deps, open = *open, bundleId, target, destination, folderName]() -> WorkspaceKeyring {
        requireRole(*deps.repo, open.workspaceId, open.user.uid, kEditors);
        // Another member may have rotated the key since the workspace was opened; the write below
        // has to use the newest key.
        const auto ring = deps.repo->catchUp(open.workspaceId, *open.keyring);
        const auto path = WorkspaceRepository::workspaceDoc(open.workspaceId) + "/bundles/" + bundleId;
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Works on the stored document, not on the copy in the state, so that a change made
            // meanwhile by someone else is kept.
            const auto doc = deps.repo->database()->get(path);
            if (!doc.exists) throw WorkspaceOperationError("ui.workspace_provider.preuve_dechiffree_introuvable");
            auto bundle = EncryptedWorkspaceBundle::fromMap(doc.fields);
            auto plain = ring.decryptBundle(*deps.crypto, bundle).first;
            plain.directoryId = target;
            // dates and author kept; labelled with the key that encrypts it
            bundle.encryptedMetadata = deps.crypto->encryptWithWmk(plain.toJson(), ring.active());
            // Has to name the key used on the line before, or readers would try to open the
            // metadata with another version.
            bundle.wmkVersion = ring.activeVersion;
            try {
                deps.repo->saveBundle(bundle, open.workspaceId, true,
                                      doc.updateTime ? std::optional(FirestorePrecondition::lastUpdatedAt(*doc.updateTime))
                                                     : std::nullopt);
            } catch (const FirestoreError& e) {
                if (e.status() == "FAILED_PRECONDITION") continue; // re-encrypted or renamed meanwhile
                throw;
            }
            // Comes after the save succeeded, so an attempt that is repeated leaves no journal
            // entry.
            deps.repo->writeAuditLog(open.user.uid, WorkspaceAuditEvent::bundleMoved(plain.title, destination, folderName),
                                     ring.active(), open.workspaceId);
            return ring;
        }
        throw std::runtime_error("the proof kept changing");
    });
    return tw::then(this, work, [this, open = *open](const QFuture<WorkspaceKeyring>& done) {
        if (auto error = failureOf(done)) {
            log("Erreur déplacement preuve: " + *error);
            return false;
        }
        const auto ring = done.result();
        // The task found a newer key than the one it started with, say 4 instead of 3. Passing it
        // on lets the listeners read what was just written; with an equal version they are not
        // restarted for nothing.
        if (ring.activeVersion > open.keyring->activeVersion) {
            applyKeyring(open.workspaceId, open.generation, std::make_shared<const WorkspaceKeyring>(ring));
        }
        return true;
    });
}

// ---- folders ----

QFuture<bool> WorkspaceNotifier::createWorkspaceDirectory(const std::string& name, const std::string& colorHex,
                                                          const std::optional<std::string>& parentId) {
    setState(state().copyWith());
    const auto open = openWorkspace();
    if (!open) {
        const auto text = translate("ui.workspace_provider.workspace_non_selectionne_ou_non").toStdString();
        log("Erreur création dossier: " + text);
        reportError(text);
        return ready(false);
    }
    auto deps = deps_;
    auto work = runInBackground([deps, open = *open, name, colorHex, parentId]() -> WorkspaceKeyring {
        requireRole(*deps.repo, open.workspaceId, open.user.uid, kEditors);
        const auto ring = deps.repo->catchUp(open.workspaceId, *open.keyring);
        // The identifier is chosen here, before the write, because the document is stored under
        // it.
        const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        const auto directory =
            TarnwickWorkspaceDirectory::createEncrypted({}, colorHex, *deps.crypto, id, name, parentId, ring.active());
        // Creation only: if a document already had this identifier, the write would fail instead
        // of replacing it.
        deps.repo->saveDirectory(directory, open.workspaceId, FirestorePrecondition::mustExist(false));
        deps.repo->writeAuditLog(open.user.uid, WorkspaceAuditEvent::directoryCreated(name), ring.active(), open.workspaceId);
        return ring;
    });
    return tw::then(this, work, [this, open = *open](const QFuture<WorkspaceKeyring>& done) {
        if (auto error = failureOf(done)) {
            log("Erreur création dossier: " + *error);
            reportError(*error);
            return false;
        }
        const auto ring = done.result();
        if (ring.activeVersion > open.keyring->activeVersion) {
            applyKeyring(open.workspaceId, open.generation, std::make_shared<const WorkspaceKeyring>(ring));
        }
        return true;
    });
}

// Changes a folder's name and colour. The record is encrypted as a whole, so the parts that do not
// change have to be gathered and written again with it.
QFuture<bool> WorkspaceNotifier::updateWorkspaceDirectory(const std::string& directoryId, const std::string& colorHex,
                                                          const std::string& name) {
    const auto open = openWorkspace();
    const auto& s = state();
    const auto stored = std::find_if(s.encryptedDirectories.begin(), s.encryptedDirectories.end(),
                                     [&](const TarnwickWorkspaceDirectory& d) { return d.id == directoryId; });
    const auto decrypted = s.decryptedDirectories.find(directoryId);
    if (!open || stored == s.encryptedDirectories.end() || decrypted == s.decryptedDirectories.end()) {
        log("Erreur mise à jour dossier: " +
            translate(!open ? "ui.workspace_provider.workspace_non_selectionne_ou_non"
                            : "ui.workspace_provider.dossier_dechiffre_introuvable")
                .toStdString());
        return ready(false);
    }
    // A copy, because the state may be replaced while the task runs. It supplies the list of
    // proofs and the former name for the journal.
    const auto former = decrypted->second;
    auto deps = deps_;
    auto work = runInBackground([deps, open = *open, directoryId, colorHex, name, former]() -> WorkspaceKeyring {
        requireRole(*deps.repo, open.workspaceId, open.user.uid, kEditors);
        const auto ring = deps.repo->catchUp(open.workspaceId, *open.keyring);
        const auto path = WorkspaceRepository::workspaceDoc(open.workspaceId) + "/directories/" + directoryId;
        const auto doc = deps.repo->database()->get(path);
        if (!doc.exists) throw WorkspaceOperationError("ui.workspace_provider.dossier_dechiffre_introuvable");
        const auto current = TarnwickWorkspaceDirectory::fromMap(doc.fields, directoryId);
        // The parent comes from the document just read, so a folder that was put elsewhere since
        // the last delivery stays there.
        const auto directory = TarnwickWorkspaceDirectory::createEncrypted(former.bundleIds, colorHex, *deps.crypto,
                                                                           directoryId, name, current.parentId, ring.active());
        // Conditional on the update time that was read, but without another attempt: if someone
        // changes the folder in between, the call returns false and the caller may repeat it.
        deps.repo->saveDirectory(directory, open.workspaceId,
                                 doc.updateTime ? std::optional(FirestorePrecondition::lastUpdatedAt(*doc.updateTime))
                                                : std::nullopt);
        // A change of colour alone leaves no trace in the journal.
        if (name != former.name) {
            deps.repo->writeAuditLog(open.user.uid, WorkspaceAuditEvent::directoryRenamed(former.name, name),
                                     ring.active(), open.workspaceId);
        }
        return ring;
    });
    return tw::then(this, work, [this, open = *open](const QFuture<WorkspaceKeyring>& done) {
        if (auto error = failureOf(done)) {
            log("Erreur mise à jour dossier: " + *error);
            return false;
        }
        const auto ring = done.result();
        if (ring.activeVersion > open.keyring->activeVersion) {
            applyKeyring(open.workspaceId, open.generation, std::make_shared<const WorkspaceKeyring>(ring));
        }
        return true;
    });
}

// Deletes a folder of the open workspace. It need not have been decrypted, so a folder that no key
// opens can still be removed.
QFuture<bool> WorkspaceNotifier::deleteWorkspaceDirectory(const std::string& directoryId) {
    const auto open = openWorkspace();
    if (!open) {
        log("Erreur suppression dossier: " + translate("ui.workspace_provider.workspace_non_selectionne_ou_non").toStdString());
        return ready(false);
    }
    const auto& s = state();
    const auto decrypted = s.decryptedDirectories.find(directoryId);
    // The name is taken before deletion, while it is still known; a folder that did not open is
    // entered in the journal under its identifier.
    const std::string auditName = decrypted != s.decryptedDirectories.end() ? decrypted->second.name : directoryId;
    auto deps = deps_;
    auto work = runInBackground([deps, open = *open, directoryId, auditName]() -> WorkspaceKeyring {
        requireRole(*deps.repo, open.workspaceId, open.user.uid, kEditors);
        const auto ring = deps.repo->catchUp(open.workspaceId, *open.keyring);
        deps.repo->deleteDirectory(open.user.uid, directoryId, auditName, ring, open.workspaceId);
        return ring;
    });
    return tw::then(this, work, [this, open = *open, directoryId](const QFuture<WorkspaceKeyring>& done) {
        if (auto error = failureOf(done)) {
            log("Erreur suppression dossier: " + *error);
            return false;
        }
        // Leaves the deleted folder if it is the one on display. The generation test keeps this
        // from moving the user about in a workspace opened since.
        if (open.generation == generation_ && state().activeDirectoryId == directoryId) navigateToDirectory(std::nullopt);
        const auto ring = done.result();
        if (ring.activeVersion > open.keyring->activeVersion) {
            applyKeyring(open.workspaceId, open.generation, std::make_shared<const WorkspaceKeyring>(ring));
        }
        return true;
    });
}

// Dissolves a workspace by identifier, open or not. The owner's role is read from the repository
// before the deletion, not taken from the state.
QFuture<bool> WorkspaceNotifier::dissolveWorkspace(const std::string& workspaceId) {
    auto deps = deps_;
    auto work = runInBackground([deps, workspaceId] {
        const auto user = deps.user ? deps.user() : std::nullopt;
        if (!user || !deps.repo) throw WorkspaceOperationError("ui.workspace_provider.utilisateur_non_connecte");
        const auto me = deps.repo->getMember(workspaceId, user->uid);
        if (!me || me->role != WorkspaceRole::owner) {
            throw WorkspaceOperationError("ui.workspace_provider.seul_le_proprietaire_peut_dissoudre");
        }
        deps.repo->deleteWorkspace(user->uid, workspaceId);
    });
    return tw::then(this, work, [this, workspaceId](const QFuture<void>& done) {
        if (auto error = failureOf(done)) {
            log("Erreur dissolution workspace: " + *error);
            return false;
        }
        // Only the open workspace needs clearing here; for another one, the list watch brings the
        // change.
        if (state().selectedWorkspaceId == workspaceId) {
            ++generation_;
            cancelAllSubscriptions();
            // The list watch is replaced together with the listeners: a list queued before the
            // deletion would still name the workspace, and its old sequence number keeps it out.
            if (const auto user = currentUser()) startWorkspacesListener(user->uid);
            // Starting from an empty state drops the keys and contents of the dissolved workspace
            // at once; only the other workspaces are carried over, read from the former state
            // before it is replaced.
            WorkspaceState fresh;
            for (const auto& w : state().workspaces) {
                if (w.id != workspaceId) fresh.workspaces.push_back(w);
            }
            setState(std::move(fresh));
        }
        return true;
    });
}

// ---- members ----

QFuture<bool> WorkspaceNotifier::revokeMember(const std::string& memberUid) {
    const auto open = openWorkspace();
    if (!open) return ready(false);
    auto deps = deps_;
    auto umk = umk_;
    auto work = runInBackground([deps, umk, open = *open, memberUid]() -> WorkspaceKeyring {
        requireRole(*deps.repo, open.workspaceId, open.user.uid, {WorkspaceRole::owner});
        const auto target = deps.repo->getMember(open.workspaceId, memberUid);
        // The target must be a member, may not be the caller and may not be an owner, so a
        // workspace cannot lose its owner this way.
        if (!target || memberUid == open.user.uid || target->role == WorkspaceRole::owner) {
            throw WorkspaceOperationError("ui.workspace_provider.cible_non_autorisee");
        }
        const auto key = umk->get(deps);
        // The rotation has to start from the newest key; from an outdated one, the new version
        // would not follow the one in force.
        const auto ring = deps.repo->catchUp(open.workspaceId, *open.keyring);
        return deps.repo->revokeMember(open.user.uid, key, memberUid, ring, open.workspaceId);
    });
    return tw::then(this, work, [this, open = *open](const QFuture<WorkspaceKeyring>& done) {
        if (auto error = failureOf(done)) {
            log("Erreur révocation membre: " + *error);
            return false;
        }
        auto ring = std::make_shared<const WorkspaceKeyring>(done.result());
        // Installs the new keyring first, so the listeners can open the items as the re-encryption
        // below rewrites them.
        applyKeyring(open.workspaceId, open.generation, ring);
        // the items follow under the new key; a failure is finished by the next administrator session
        auto repo = deps_.repo;
        const auto id = open.workspaceId;
        reencryption_ = runInBackground([repo, ring, id] {
            try {
                repo->reencrypt(id, *ring);
            } catch (const std::exception& e) {
                log(std::string("Erreur rechiffrement (reprise à la prochaine ouverture): ") + e.what());
            }
        });
        return true;
    });
}

// Changes a member's role. Unlike the other operations it returns the task's own future, so a
// refusal or an error reaches the caller as an exception and is not logged here.
QFuture<void> WorkspaceNotifier::updateMemberRole(const std::string& memberUid, WorkspaceRole role) {
    const auto open = openWorkspace();
    if (!open) {
        // With no workspace open there is nothing to change, and the caller gets a finished future
        // without an error.
        QPromise<void> p;
        p.start();
        p.finish();
        return p.future();
    }
    auto deps = deps_;
    return runInBackground([deps, open = *open, memberUid, role] {
        requireRole(*deps.repo, open.workspaceId, open.user.uid, {WorkspaceRole::owner});
        const auto target = deps.repo->getMember(open.workspaceId, memberUid);
        // never the caller, never an owner, never to owner: a workspace keeps its owner
        if (!target || memberUid == open.user.uid || target->role == WorkspaceRole::owner || role == WorkspaceRole::owner) {
            throw WorkspaceOperationError("ui.workspace_provider.cible_non_autorisee");
        }
        const auto ring = deps.repo->catchUp(open.workspaceId, *open.keyring);
        deps.repo->updateMemberRole(open.user.uid, role, memberUid, ring.active(), ring.activeVersion, open.workspaceId);
    });
}

// Makes a new invitation code that is valid until expiry, for owners and administrators. The
// result is empty when no workspace is open or the operation fails; the failure is logged but not
// put into the state.
QFuture<std::optional<std::string>> WorkspaceNotifier::generateNewInviteCode(const QDateTime& expiry) {
    const auto open = openWorkspace();
    if (!open) return ready(std::optional<std::string>());
    auto deps = deps_;
    const auto ms = expiry.toMSecsSinceEpoch();
    auto work = runInBackground([deps, open = *open, ms]() -> std::string {
        requireRole(*deps.repo, open.workspaceId, open.user.uid, {WorkspaceRole::owner, WorkspaceRole::admin});
        // The invitation is made from the active key and its version, so a rotation by another
        // member has to be caught up first.
        const auto ring = deps.repo->catchUp(open.workspaceId, *open.keyring);
        const auto at = FirestoreTimestamp::fromMillis(ms);
        return deps.repo->generateNewInviteCode(at, ring.active(), ring.activeVersion, open.workspaceId);
    });
    return tw::then(this, work, [](const QFuture<std::string>& done) -> std::optional<std::string> {
        if (auto error = failureOf(done)) {
            log("Erreur génération code: " + *error);
            return std::nullopt;
        }
        return done.result();
    });
}

} // namespace tw
