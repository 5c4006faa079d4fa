#pragma once

#include "core/crypto/Bytes.h"
#include "core/state/ProviderContainer.h"
#include "features/security/data/EncryptedBundleMetadata.h"
#include "features/security/data/TarnwickDirectory.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// The signed-in user's cloud folders and proof metadata, and the metadata key
// they are read with. The lists stay empty until the cloud listeners fill them.
struct FileManagementState {
    bool isLoading = false;
    // Why the build failed (the key could not be derived); nothing otherwise.
    std::exception_ptr error;
    std::optional<std::string> uid;
    std::optional<SecretBytes> metadataKey;
    std::vector<DecryptedDirectory> directories;
    std::vector<DecryptedBundleMetadata> bundles;
};

class FileManagementNotifier : public StateNotifier<FileManagementState> {
public:
    FileManagementNotifier() : StateNotifier<FileManagementState>(FileManagementState{}) {}

    // Derives the key of `phrase` off the UI thread; loading until then, an
    // error state when the derivation fails. Without a phrase: empty at once.
    void start(std::optional<std::string> uid, std::optional<std::string> phrase);
};

// Rebuilt (a new notifier) whenever the signed-in user or the stored phrase
// changes, and when the phrase import invalidates it.
extern const Provider<std::shared_ptr<FileManagementNotifier>> fileManagementProvider;

} // namespace tw
