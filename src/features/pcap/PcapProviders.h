#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class PcapExportService;

// The container export, rebuilt when the signing, identity, storage or
// documents folder it is built from changes.
extern const Provider<std::shared_ptr<PcapExportService>> pcapExportServiceProvider;

} // namespace tw
