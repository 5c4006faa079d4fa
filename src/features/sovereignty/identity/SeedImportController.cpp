/*
 * Restores an identity from typed words in stages: they are joined and validated, a key is derived
 * and compared with the account in the background, then the phrase is saved and, for an unbound
 * account, bound. Each stage leads to the next or ends in fail() or succeed(), which both wipe
 * phrase_ and finish the promise in running_. phrase_ must therefore survive from restore() until
 * the save has been started in store().
 */
#include "features/sovereignty/identity/SeedImportController.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/log/Console.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/sovereignty/binding/IdentityBindingService.h"
#include "features/sovereignty/identity/IdentityProviders.h"
#include "features/workspace/state/WorkspaceProviders.h"

#include <QRegularExpression>
#include <QString>

namespace tw {

namespace {

// What the worker hands back to the UI thread. The key travels with the status so that a later
// binding need not derive it again, and it is shared so that copying the result does not copy the
// key bytes.
struct Evaluated {
    IdentityBindingStatus status = IdentityBindingStatus::unknown;
    std::shared_ptr<const SecretBytes> key;
};

} // namespace

SeedImportController::SeedImportController(ProviderContainer& container)
    : StateNotifier<SeedImportState>(SeedImportState{}), container_(&container) {}

SeedImportController::~SeedImportController() { secureWipe(phrase_); }

// Changes a copy and hands it over whole, so several fields changed together go out in one
// setState call.
void SeedImportController::update(const std::function<void(SeedImportState&)>& change) {
    SeedImportState next = state();
    change(next);
    setState(std::move(next));
}

void SeedImportController::setText(std::string_view text) {
    const QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    update([&](SeedImportState& s) {
        s.enteredWords.clear();
        if (trimmed.isEmpty()) {
            s.errorKey.reset();
            return;
        }
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // Any run of blanks, tabs or line breaks counts as one separator: "alpha  beta" followed
        // by a line break and "gamma" gives three words.
        for (const auto& w : trimmed.split(blanks, Qt::SkipEmptyParts)) s.enteredWords.push_back(w.toStdString());
    });
}

// Only the number of words is tested here; whether they form a valid phrase is decided in
// restore().
bool SeedImportController::canRestore() const { return !state().isLoading && state().enteredWords.size() == kWordCount; }

// Needs running_, so it may be called only after restore() has created the promise. The entered
// words stay in the state, so the user can correct them and try again.
void SeedImportController::fail(const char* key) {
    // The wipe comes first because clear() only resets the length and may leave the characters in
    // the buffer.
    secureWipe(phrase_);
    phrase_.clear();
    update([key](SeedImportState& s) {
        s.isLoading = false;
        s.errorKey = key;
    });
    running_->finish();
}

QFuture<void> SeedImportController::restore() {
    // After a success restored stays true, so a further call gets the finished future and stores
    // nothing again.
    if (state().isLoading || state().restored) return running_ ? running_->future() : QtFuture::makeReadyFuture();
    running_ = std::make_shared<QPromise<void>>();
    running_->start();
    // Taken before the checks below, because they may finish the promise at once; the caller then
    // receives a future that is already complete.
    const QFuture<void> done = running_->future();
    update([](SeedImportState& s) {
        s.errorKey.reset();
        s.isLoading = true;
        s.evaluation.reset();
    });

    phrase_.clear();
    // Rebuilds the phrase with exactly one blank between words, whatever white space was typed.
    for (const auto& w : state().enteredWords) phrase_ += (phrase_.empty() ? "" : " ") + w;
    if (!SovereignIdentityService::validateMnemonic(phrase_)) {
        fail(kErrorInvalid);
        return done;
    }
    const auto uid = container_ ? container_->read(currentUidSourceProvider)() : std::nullopt;
    if (!uid || uid->empty()) {
        consoleLine("[IDENTITY] Restauration impossible : aucun utilisateur connecté");
        fail(kErrorGeneric);
        return done;
    }
    const auto service = container_->read(identityBindingServiceProvider);
    // The lambda is mutable so that it can wipe its own copy of the phrase once the key exists;
    // phrase_ stays intact for the save that follows.
    tw::then(this, runInBackground([service, uid = *uid, phrase = phrase_]() mutable {
        Evaluated out;
        out.key = std::make_shared<const SecretBytes>(MetadataCryptoService::deriveKeyNow(phrase));
        secureWipe(phrase);
        out.status = service->evaluate(uid, *out.key);
        return out;
    }), [this, uid = *uid](QFuture<Evaluated> evaluated) {
        Evaluated result;
        try {
            result = evaluated.result();
        } catch (const std::exception& e) {
            consoleLine(std::string("[IDENTITY] Restauration impossible : ") + e.what());
            fail(kErrorGeneric);
            return;
        }
        // Published before the decision, so the answer is in the state for refused phrases too.
        update([&](SeedImportState& s) { s.evaluation = result.status; });
        switch (result.status) {
        case IdentityBindingStatus::mismatch: fail(kErrorMismatch); return;
        // An account that could not be compared is refused like a mismatch, only with another
        // message: nothing is written on a guess.
        case IdentityBindingStatus::unknown: fail(kErrorUnverified); return;
        case IdentityBindingStatus::matches:
        case IdentityBindingStatus::unbound: store(uid, result.status, result.key); return;
        }
    });
    return done;
}

void SeedImportController::store(const std::string& uid, IdentityBindingStatus status,
                                 std::shared_ptr<const SecretBytes> key) {
    // Checked for this account: never stored for a user who signed in meanwhile.
    if (!container_ || container_->read(currentUidSourceProvider)() != uid) {
        consoleLine("[IDENTITY] Restauration impossible : l'utilisateur a changé");
        fail(kErrorGeneric);
        return;
    }
    QFuture<void> saved;
    try {
        // The save can fail in two ways: by throwing here, or later through the returned future,
        // which the onFailed below handles.
        saved = container_->read(sovereignIdentityServiceProvider)->saveMnemonic(phrase_);
    } catch (const std::exception& e) {
        consoleLine(std::string("[IDENTITY] Restauration impossible : ") + e.what());
        fail(kErrorGeneric);
        return;
    }
    tw::onFailed(this, tw::then(this, saved,
              [this, uid, status, key] {
                  // A matching account is already bound to this phrase, so only an unbound one
                  // goes on to the binding.
                  if (status != IdentityBindingStatus::unbound) {
                      succeed();
                      return;
                  }
                  if (!container_) {
                      succeed();
                      return;
                  }
                  const auto service = container_->read(identityBindingServiceProvider);
                  tw::then(this, runInBackground([service, uid, key] { service->bind(uid, *key); }),
                          [this](QFuture<void> bound) {
                          try {
                              // The future has already ended when this runs, so the call does not
                              // block; it is there to rethrow a failed binding. That failure is
                              // only logged because the phrase is already saved.
                              bound.waitForFinished();
                          } catch (const std::exception& e) {
                              consoleLine(std::string("[IDENTITY] Liaison reportée : ") + e.what());
                          } catch (...) {
                              consoleLine("[IDENTITY] Liaison reportée : erreur inconnue");
                          }
                          succeed();
                      });
              }), [this](const std::exception& e) {
            consoleLine(std::string("[IDENTITY] Restauration impossible : ") + e.what());
            fail(kErrorGeneric);
        });
}

// Invalidates the dependent providers before restored is published, so whoever reacts to the flag
// finds them already reset. isLoading is left set, which keeps canRestore() false after a success.
void SeedImportController::succeed() {
    secureWipe(phrase_);
    phrase_.clear();
    if (container_) {
        container_->invalidate(sovereignIdentityStateProvider);
        container_->invalidate(identityBindingStatusProvider);
        container_->invalidate(fileManagementProvider);
        container_->invalidate(workspaceProvider);
    }
    update([](SeedImportState& s) { s.restored = true; });
    running_->finish();
}

} // namespace tw
