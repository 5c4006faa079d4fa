#include "features/security/data/pqc/PqcProviders.h"

#include "core/crypto/bip39/PhraseText.h"
#include "features/sovereignty/SovereigntyProviders.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tw {

const Provider<std::shared_ptr<PqcService>> pqcServiceProvider{
    "pqcServiceProvider", [](Ref&) { return std::make_shared<PqcService>(PqcMlDsaService{}, PqcDilithiumService{}); }};

const Provider<QFuture<std::optional<std::string>>> sovereignPqcPublicKeyProvider{
    "sovereignPqcPublicKeyProvider", [](Ref& ref) -> QFuture<std::optional<std::string>> {
        // The phrase is per user: rebuilt with the identity state, which the
        // session invalidates when the user changes and the phrase screens
        // when a phrase is stored.
        ref.watch(sovereignIdentityStateProvider);
        const auto phrase = ref.watch(sovereignIdentityServiceProvider)->getMnemonic();
        if (!phrase || bip39::trimLowerPhrase(*phrase).empty()) {
            return QtFuture::makeReadyFuture(std::optional<std::string>());
        }
        const auto service = ref.watch(pqcServiceProvider);
        return QtConcurrent::run([service, phrase = *phrase]() mutable {
            std::optional<std::string> publicKey = service->deriveSigningKey(phrase).publicKey();
            secureWipe(phrase);
            return publicKey;
        });
    }};

} // namespace tw
