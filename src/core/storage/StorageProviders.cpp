/*
 * Defines the box provider, which throws until it is overridden, and the service provider built on
 * it. Reading the service first therefore fails with the box provider's error.
 */
#include "core/storage/StorageProviders.h"

#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"

namespace tw {

const Provider<std::shared_ptr<EncryptedBox>> secureBoxProvider{
    "secureBoxProvider", [](Ref&) -> std::shared_ptr<EncryptedBox> {
        throw ProviderError("[SECURITY] secureBoxProvider must be overridden in main()");
    }};

const Provider<std::shared_ptr<SecureStorageService>> secureStorageServiceProvider{
    "secureStorageServiceProvider",
    [](Ref& ref) { return std::make_shared<SecureStorageService>(ref.watch(secureBoxProvider)); }};

} // namespace tw
