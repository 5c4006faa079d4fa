#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class MetadataCryptoService;
class ProofBackupService;

// The metadata cipher shared by the cloud features; it holds no key.
extern const Provider<std::shared_ptr<MetadataCryptoService>> metadataCryptoServiceProvider;
// The proof backup over the shared database client, its user and the secure storage.
extern const Provider<std::shared_ptr<ProofBackupService>> proofBackupServiceProvider;

} // namespace tw
