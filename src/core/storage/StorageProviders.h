#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class EncryptedBox;
class SecureStorageService;

// The open encrypted box. It has no value of its own: the entry point opens the
// box and installs it as a root override; any other read fails.
extern const Provider<std::shared_ptr<EncryptedBox>> secureBoxProvider;

// One SecureStorageService over the box, built at first read and kept for the
// life of the container.
extern const Provider<std::shared_ptr<SecureStorageService>> secureStorageServiceProvider;

} // namespace tw
