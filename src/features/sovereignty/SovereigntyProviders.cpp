/*
 * Wires the phrase service to storage and the uid source, and computes whether the signed-in user
 * has a valid phrase. When one is stored the state provider answers at once. Otherwise it gives
 * the device-wide phrase to the matcher on a worker, and a continuation adopts it if it matches
 * and the user is still the same. With the default uid source and matcher there is no user and no
 * check, so the state is false.
 */
#include "features/sovereignty/SovereigntyProviders.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/crypto/Bytes.h"
#include "core/log/Console.h"
#include "core/storage/StorageProviders.h"

namespace tw {

const Provider<CurrentUidSource> currentUidSourceProvider{
    "currentUidSourceProvider", [](Ref&) -> CurrentUidSource { return [] { return std::optional<std::string>(); }; }};

const Provider<std::shared_ptr<SovereignIdentityService>> sovereignIdentityServiceProvider{
    "sovereignIdentityServiceProvider", [](Ref& ref) {
        return std::make_shared<SovereignIdentityService>(ref.watch(secureStorageServiceProvider),
                                                          ref.watch(currentUidSourceProvider));
    }};

const Provider<LegacyPhraseMatcher> legacyPhraseMatcherProvider{"legacyPhraseMatcherProvider",
                                                                [](Ref&) { return LegacyPhraseMatcher(); }};

const Provider<QFuture<bool>> sovereignIdentityStateProvider{
    "sovereignIdentityStateProvider", [](Ref& ref) -> QFuture<bool> {
        const auto service = ref.watch(sovereignIdentityServiceProvider);
        // A user who already holds a valid phrase stops here, so the device-wide one cannot
        // replace it.
        if (service->hasMnemonic()) return QtFuture::makeReadyFuture(true);
        const auto matcher = ref.watch(legacyPhraseMatcherProvider);
        const auto uid = ref.watch(currentUidSourceProvider)();
        auto legacy = service->legacyMnemonicCandidate();
        // The matcher must judge the same text that adoption will store, and adoptLegacyMnemonic()
        // stores the cleaned form.
        if (legacy) *legacy = SovereignIdentityService::cleanMnemonic(*legacy);
        if (!matcher || !uid || uid->empty() || !legacy) return QtFuture::makeReadyFuture(false);
        // Kept so that the continuation can ask who is signed in at that moment and compare it
        // with the uid captured before the check.
        const CurrentUidSource uidSource = ref.watch(currentUidSourceProvider);
        return tw::then(&ref.container(), runInBackground([matcher, uid = *uid, legacy = std::move(*legacy)]() mutable {
                   const bool matches = matcher(uid, legacy);
                   secureWipe(legacy);
                   return matches;
               }),
                  [service, uidSource, uid = *uid](QFuture<bool> checked) -> QFuture<bool> {
                      bool matches = false;
                      try {
                          // result() rethrows what the worker threw. The failure is logged and
                          // matches stays false, so a check that could not be made never leads to
                          // adoption.
                          matches = checked.result();
                      } catch (const std::exception& e) {
                          consoleLine(std::string("[IDENTITY] Vérification impossible : ") + e.what());
                      }
                      // The user may have changed while the check ran: the copy is for the checked uid only.
                      if (!matches || uidSource() != uid) return QtFuture::makeReadyFuture(false);
                      // Two failure paths need handling: a missing user or phrase throws here
                      // before a future exists, while a failed write arrives through the future
                      // and is caught by onFailed.
                      try {
                          return service->adoptLegacyMnemonic()
                              .then([service] {
                                  consoleLine("[IDENTITY] Phrase de l'appareil reprise pour le compte connecté");
                                  // Reads the phrase back, so the state reports what storage now
                                  // holds for the current user instead of assuming it from the
                                  // finished write.
                                  return service->hasMnemonic();
                              })
                              .onFailed([](const std::exception& e) {
                                  // The device-wide value stays: the next start tries again.
                                  consoleLine(std::string("[IDENTITY] Reprise de la phrase reportée : ") + e.what());
                                  return false;
                              });
                      } catch (const std::exception& e) {
                          consoleLine(std::string("[IDENTITY] Reprise de la phrase reportée : ") + e.what());
                          return QtFuture::makeReadyFuture(false);
                      }
                  });
    }};

// Discarded at each change of user.
const PerUserState sovereignIdentityStateIsPerUser{sovereignIdentityStateProvider};

} // namespace tw
