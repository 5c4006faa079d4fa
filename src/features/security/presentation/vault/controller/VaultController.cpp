/*
 * Holds the state behind one vault layout and reports alterations through changed(). The record
 * list and the file state come from watched providers: a record change is passed straight on as
 * changed(), while a file change goes through loadCloud(), which decides whether the cloud map in
 * state_ is replaced. A manual synchronisation takes a copy of that map to a background worker and
 * comes back to a continuation that ends in fail() or in the success message, both clearing
 * isSyncing. Gate prompts and background work can outlive the controller, so code after them
 * checks a QPointer first.
 */
#include "features/security/presentation/vault/controller/VaultController.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/firebase/auth/FirebaseAuth.h"
#include "core/i18n/Translator.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/auth/AuthProviders.h"
#include "features/file_management/presentation/DeletedProofsStore.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "features/sovereignty/SovereigntyProviders.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tw {
namespace {

// Empty both without an auth service and without a user. Read afresh at each call, so callers can
// compare it with a uid remembered earlier.
std::optional<std::string> signedInUid(ProviderContainer& container) {
    const auto auth = container.read(firebaseAuthProvider);
    const auto user = auth ? auth->currentUser() : std::nullopt;
    return user ? std::optional(user->uid) : std::nullopt;
}

// Carries the worker's result to the continuation. When error is set, counts still holds its
// zeros, because it is assigned only after the run has returned.
struct SyncOutcome {
    VaultSyncCounts counts;
    std::optional<QString> error;
};

} // namespace

// The view is also the QObject parent, so the controller is deleted together with its layout.
VaultController::VaultController(ProviderContainer& container, VaultLayoutKind kind, QWidget* view)
    : QObject(view), container_(container), kind_(kind), view_(view), gate_(container.read(vaultGateProvider)) {
    // watch() hands back the current notifier for the first followList(); the callback repeats
    // that for a replacement, and emits changed() because the new list may hold other records.
    followList(container_.watch<std::shared_ptr<LocalNotarisationsNotifier>>(
        localNotarisationsProvider, this, [this](const std::shared_ptr<LocalNotarisationsNotifier>& list) {
            followList(list);
            Q_EMIT changed();
        }));
    // Reading it starts the automatic synchronisation of the signed-in user.
    followFiles(container_.watch<std::shared_ptr<FileManagementNotifier>>(
        fileManagementProvider, this, [this](const std::shared_ptr<FileManagementNotifier>& files) { followFiles(files); }));
}

// The old connection goes first, even when the new list is null; otherwise a replaced notifier
// that is still alive would keep triggering changed().
void VaultController::followList(const std::shared_ptr<LocalNotarisationsNotifier>& list) {
    disconnect(listConnection_);
    if (list) listConnection_ = connect(list.get(), &Notifier::stateChanged, this, &VaultController::changed);
}

void VaultController::followFiles(std::shared_ptr<FileManagementNotifier> files) {
    disconnect(filesConnection_);
    files_ = std::move(files);
    if (files_) filesConnection_ = connect(files_.get(), &Notifier::stateChanged, this, &VaultController::loadCloud);
    // Another user: nothing of the last one's stays shown.
    const auto uid = signedInUid(container_);
    // Only a change of uid clears the state: going from "a" to signed out or to "b" does, while a
    // new notifier for the same "a" keeps revealed passwords and open panels.
    if (uid != filesUid_) {
        filesUid_ = uid;
        state_.isPhraseRevealed = false;
        state_.revealedPasswords.clear();
        state_.openPasswordPanels.clear();
        state_.cloud.reset();
    }
    // Must come after filesUid_ is updated, since loadCloud() compares the loading state's uid
    // with it.
    loadCloud();
}

const char* VaultController::key(const char* mobile, const char* desktop) const {
    return kind_ == VaultLayoutKind::Mobile ? mobile : desktop;
}

// A missing service, a throwing read and an empty phrase all give the same translated message.
// isPhraseRevealed is not consulted here, so the caller has to check it before showing the result.
QString VaultController::phraseText() const {
    std::optional<std::string> phrase;
    try {
        if (auto service = container_.read(sovereignIdentityServiceProvider)) phrase = service->getMnemonic();
    } catch (const std::exception&) {
        phrase.reset();
    }
    if (phrase && !phrase->empty()) return QString::fromStdString(*phrase);
    return translate(key("ui.local_vault_screen.aucune_identite_souveraine_configuree",
                         "ui.local_vault_desktop_layout.aucune_identite_souveraine_configuree"));
}

// Copies the whole vector; recordList() shares it instead.
std::vector<NotarisationModel> VaultController::records() const { return *recordList(); }

// Never returns null: without a list or a state, callers get one shared empty vector and can
// dereference the result directly.
NotarisationList VaultController::recordList() const {
    const auto list = container_.read(localNotarisationsProvider);
    if (list && list->state()) return list->state();
    static const NotarisationList none = std::make_shared<const std::vector<NotarisationModel>>();
    return none;
}

void VaultController::authenticate() {
    QPointer<VaultController> self(this);
    // The prompt runs its own event loop, in which a resize may delete this
    // layout and its controller: nothing of theirs is used until it returns.
    const VaultGate gate = gate_;
    const bool passed = gate.pass(view_);
    if (!self) return; // closed while the prompt was shown
    // A failed prompt also writes false, so failing it on an unlocked vault locks it.
    state_.isUnlocked = passed;
    if (!passed)
        showSnackBar(view_, translate(key("ui.local_vault_screen.authentification_biometrique_requise_pou",
                                          "ui.local_vault_desktop_layout.authentification_biometrique_requise_pou")),
                     SnackKind::Error);
    Q_EMIT changed();
}

void VaultController::revealPhrase() {
    QPointer<VaultController> self(this);
    const VaultGate gate = gate_; // as in authenticate()
    const bool passed = gate.pass(view_);
    if (!self) return;
    // Unlike in authenticate(), a failure leaves the state alone: a phrase already revealed stays
    // revealed.
    if (passed) {
        state_.isPhraseRevealed = true;
    } else {
        showSnackBar(view_, translate(key("ui.local_vault_screen.authentification_biometrique_echouee_pou",
                                          "ui.local_vault_desktop_layout.authentification_biometrique_echouee")),
                     SnackKind::Error);
    }
    Q_EMIT changed();
}

void VaultController::hidePhrase() {
    state_.isPhraseRevealed = false;
    Q_EMIT changed();
}

// Does nothing while locked. erase() doubles as the test for an open panel: a count of 1 means it
// was open and is now closed, 0 means it has to be opened.
void VaultController::togglePassword(const std::string& fileHash) {
    if (!state_.isUnlocked) return;
    if (state_.openPasswordPanels.erase(fileHash) > 0) {
        Q_EMIT changed();
        return;
    }
    // Read again at every opening: a password restored meanwhile shows.
    std::optional<std::string> password;
    try {
        password = container_.read(secureStorageServiceProvider)
                       ->readSecureData(LocalNotarisationStore::passwordKey(fileHash, signedInUid(container_)));
    } catch (const std::exception&) {
        password.reset();
    }
    // A missing or unreadable password is kept as an empty string, so the panel opens either way.
    // Stored before changed() so that a redraw finds the entry.
    state_.revealedPasswords[fileHash] = password.value_or(std::string());
    state_.openPasswordPanels.insert(fileHash);
    Q_EMIT changed();
}

// Works while locked too, and emits changed() even when no panel was open for this hash.
void VaultController::closePassword(const std::string& fileHash) {
    state_.openPasswordPanels.erase(fileHash);
    Q_EMIT changed();
}

void VaultController::loadCloud() {
    std::optional<VaultCloudMap> cloud = files_ ? vaultCloudMapOf(files_->state()) : std::nullopt;
    // The provider's map is the signed-in user's only: a rebuild follows each change of user.
    if (cloud && files_->state().uid != signedInUid(container_)) cloud.reset();
    // While it reloads (a new pass), the map last shown stays.
    if (!cloud && files_ && files_->state().isLoading && files_->state().uid == filesUid_) return;
    // An empty map arriving here clears the shown one: either the files state belongs to another
    // uid, or it has no map and is not loading for the current user.
    state_.cloud = std::move(cloud);
    Q_EMIT changed();
}

// Common error exit of synchronise(); clearing isSyncing here is what lets the next attempt start.
void VaultController::fail(const QString& error) {
    showSnackBar(view_,
                 translate(key("ui.local_vault_screen.echec_de_la_synchronisation",
                               "ui.local_vault_desktop_layout.erreur_de_synchronisation"),
                           {{QStringLiteral("e"), error}}),
                 SnackKind::Error);
    state_.isSyncing = false;
    Q_EMIT changed();
}

void VaultController::synchronise() {
    if (state_.isSyncing) return;
    // Set before the checks below, so each way out from here on has to clear it again, or later
    // calls would return at once.
    state_.isSyncing = true;
    Q_EMIT changed();
    const auto uid = signedInUid(container_);
    if (!uid) {
        fail(QStringLiteral("Exception: ") + translate(key("ui.local_vault_screen.utilisateur_non_connecte",
                                                          "ui.local_vault_desktop_layout.utilisateur_non_connecte")));
        return;
    }
    // The desktop works on the map it shows, empty before the first load.
    if (kind_ == VaultLayoutKind::Mobile && !state_.cloud) {
        fail(QStringLiteral("Exception: ") + translate("ui.local_vault_screen.service_de_fichiers_indisponible"));
        return;
    }
    // Read before the worker starts: it captures shared pointers and copies, and touches neither
    // the container nor this controller.
    auto store = container_.read(notarisationRecordStoreProvider);
    auto storage = container_.read(secureStorageServiceProvider);
    auto cloud = container_.read(vaultCloudProvider);
    auto list = container_.read(localNotarisationsProvider);
    auto deletions = container_.read(deletedProofsStoreProvider);
    QPointer<VaultController> self(this);
    // Tied to the list rather than to this controller, and the continuation holds the list's
    // shared pointer, so the list outlives the run even if the layout is gone.
    tw::then(list.get(), runInBackground([uid = *uid, map = cloudMap(), store, storage, cloud, deletions]() {
        SyncOutcome outcome;
        try {
            // The restore rule of the automatic synchronisation: never a proof deleted here.
            const std::set<std::string> deleted = deletions ? deletions->deletedFor(uid) : std::set<std::string>{};
            outcome.counts = synchroniseAndRestore(uid, map, *store, *storage, *cloud, deleted);
        } catch (const std::exception& e) {
            // Turned into text here, so that a failed run reaches the same continuation as a
            // successful one.
            outcome.error = QString::fromUtf8(e.what());
        }
        return outcome;
    }), [self, list](const SyncOutcome& outcome) {
        // The list is refreshed even when the vault was closed meanwhile.
        if (!outcome.error) list->refresh();
        if (!self) return;
        if (outcome.error) {
            self->fail(*outcome.error);
            return;
        }
        showSnackBar(self->view_, vaultSyncMessage(outcome.counts, self->kind_), SnackKind::Success);
        self->state_.isSyncing = false;
        // Emitted before loadCloud(), which may return without a signal while the files are
        // reloading.
        Q_EMIT self->changed();
        self->loadCloud();
    });
}

// The label fills the placeholder of the confirmation text; it is not part of what is copied.
void VaultController::copy(const QString& text, const QString& label) {
    copyWithFeedback(view_, text,
                     translate(key("ui.local_vault_screen.copie", "ui.local_vault_desktop_layout.copie"),
                               {{QStringLiteral("label"), label}}));
}

} // namespace tw
