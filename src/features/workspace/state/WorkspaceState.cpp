/*
 * Opens workspace text, bundles and folders with whichever held key version fits, and looks up the
 * selected workspace and members in the state. The three decrypt methods share one trial loop,
 * which walks the versions given by order() and returns the plaintext with the version that
 * worked. The lookups return pointers into the containers, to be used only while those stay
 * unchanged.
 */
#include "features/workspace/state/WorkspaceState.h"

#include "features/workspace/data/WorkspaceCryptoService.h"

#include <stdexcept>

namespace tw {

const SecretBytes* WorkspaceKeyring::find(std::int64_t version) const {
    const auto it = keys.find(version);
    return it == keys.end() ? nullptr : &it->second;
}

const SecretBytes& WorkspaceKeyring::active() const {
    const auto* key = find(activeVersion);
    if (!key) throw std::logic_error("no active workspace key");
    return *key;
}

// With keys 1, 2 and 3, carried 2 gives 2, 3, 1; carried 5, which is not held, gives 3, 2, 1, as
// does none. The map is sorted by version, so walking it backwards yields the newest first.
std::vector<std::int64_t> WorkspaceKeyring::order(std::optional<std::int64_t> carried) const {
    std::vector<std::int64_t> out;
    if (carried && keys.count(*carried)) out.push_back(*carried);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        if (!carried || it->first != *carried) out.push_back(it->first);
    }
    return out;
}

namespace {

// Only a decryption failure moves on to the next key; another exception leaves at once. An empty
// keyring ends in the same exception as one where no key fits.
template <typename Open>
auto firstThatOpens(const WorkspaceKeyring& ring, std::optional<std::int64_t> carried, Open open) {
    for (const auto v : ring.order(carried)) {
        try {
            return std::make_pair(open(ring.keys.at(v)), v);
        } catch (const WorkspaceDecryptionException&) {
        }
    }
    throw WorkspaceDecryptionException();
}

} // namespace

std::pair<std::string, std::int64_t> WorkspaceKeyring::decryptText(const WorkspaceCryptoService& crypto,
                                                                   std::string_view blob,
                                                                   std::optional<std::int64_t> carried) const {
    return firstThatOpens(*this, carried, [&](const SecretBytes& k) { return crypto.decryptWithWmk(blob, k); });
}

std::pair<DecryptedWorkspaceBundle, std::int64_t> WorkspaceKeyring::decryptBundle(
    const WorkspaceCryptoService& crypto, const EncryptedWorkspaceBundle& bundle) const {
    return firstThatOpens(*this, bundle.wmkVersion, [&](const SecretBytes& k) { return bundle.decrypt(crypto, k); });
}

std::pair<DecryptedWorkspaceDirectory, std::int64_t> WorkspaceKeyring::decryptDirectory(
    const WorkspaceCryptoService& crypto, const TarnwickWorkspaceDirectory& directory) const {
    return firstThatOpens(*this, std::nullopt, [&](const SecretBytes& k) { return directory.decrypt(crypto, k); });
}

const WorkspaceModel* WorkspaceState::selectedWorkspace() const {
    if (!selectedWorkspaceId) return nullptr;
    for (const auto& w : workspaces) {
        if (w.id == *selectedWorkspaceId) return &w;
    }
    return nullptr;
}

const WorkspaceMember* WorkspaceState::memberFor(const std::string& uid) const {
    for (const auto& m : members) {
        if (m.uid == uid) return &m;
    }
    return nullptr;
}

} // namespace tw
