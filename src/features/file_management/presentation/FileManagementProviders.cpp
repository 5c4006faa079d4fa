#include "features/file_management/presentation/FileManagementProviders.h"

#include "core/async/Background.h"
#include "features/security/data/MetadataCryptoService.h"
#include "features/sovereignty/SovereigntyProviders.h"

namespace tw {

void FileManagementNotifier::start(std::optional<std::string> uid, std::optional<std::string> phrase) {
    if (!uid || !phrase) {
        setState(FileManagementState{});
        return;
    }
    FileManagementState loading;
    loading.isLoading = true;
    loading.uid = uid;
    setState(std::move(loading));
    runInBackground([phrase = std::move(*phrase)]() mutable {
        SecretBytes key = MetadataCryptoService::deriveKeyNow(phrase);
        secureWipe(phrase);
        return key;
    }).then(this, [this, uid](QFuture<SecretBytes> done) {
        FileManagementState next;
        next.uid = uid;
        try {
            next.metadataKey = done.result();
        } catch (...) {
            next.error = std::current_exception();
        }
        setState(std::move(next));
    });
}

const Provider<std::shared_ptr<FileManagementNotifier>> fileManagementProvider{
    "fileManagementProvider", [](Ref& ref) {
        // The identity state is discarded when the user changes or a phrase is stored.
        ref.watch(sovereignIdentityStateProvider);
        const auto phrases = ref.watch(sovereignIdentityServiceProvider);
        const auto uid = ref.watch(currentUidSourceProvider)();
        auto notifier = std::make_shared<FileManagementNotifier>();
        notifier->start(uid, phrases->hasMnemonic() ? phrases->getMnemonic() : std::nullopt);
        return notifier;
    }};

} // namespace tw
