#pragma once

#include "features/file_management/presentation/FileManagementProviders.h"

#include <string>
#include <utility>

namespace tw {

// A synchronisation that shows the state it is given and never listens, for
// the gallery's previews and for tests of the screens that read it.
class FixedFileManagementNotifier final : public FileManagementNotifier {
public:
    void show(FileManagementState state) { setState(std::move(state)); }

    // The opened state of `uid` holding `bundles`, keyed by their bundleId.
    template <typename Bundles>
    void showBundles(const std::string& uid, const Bundles& bundles) {
        FileManagementState state;
        state.uid = uid;
        state.metadataKey = SecretBytes(32);
        for (const auto& [bundleId, metadata] : bundles) state.decryptedBundles.put(bundleId, metadata);
        show(std::move(state));
    }
};

} // namespace tw
