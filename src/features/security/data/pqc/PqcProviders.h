#pragma once

#include "core/state/ProviderContainer.h"
#include "features/security/data/pqc/PqcService.h"

#include <QFuture>

#include <memory>
#include <optional>
#include <string>

namespace tw {

extern const Provider<std::shared_ptr<PqcService>> pqcServiceProvider;

// The signed-in user's public key (lower-case hexadecimal), or nothing when no phrase is
// stored or the stored text is blank. The key is generated on a worker thread.
extern const Provider<QFuture<std::optional<std::string>>> sovereignPqcPublicKeyProvider;

} // namespace tw
