#include "features/sovereignty/SovereigntyProviders.h"

#include "core/storage/StorageProviders.h"

namespace tw {

const Provider<CurrentUidSource> currentUidSourceProvider{
    "currentUidSourceProvider", [](Ref&) -> CurrentUidSource { return [] { return std::optional<std::string>(); }; }};

const Provider<std::shared_ptr<SovereignIdentityService>> sovereignIdentityServiceProvider{
    "sovereignIdentityServiceProvider", [](Ref& ref) {
        return std::make_shared<SovereignIdentityService>(ref.watch(secureStorageServiceProvider),
                                                          ref.watch(currentUidSourceProvider));
    }};

const Provider<QFuture<bool>> sovereignIdentityStateProvider{
    "sovereignIdentityStateProvider",
    [](Ref& ref) { return QtFuture::makeReadyFuture(ref.watch(sovereignIdentityServiceProvider)->hasMnemonic()); }};

} // namespace tw
