#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class WebConstatService;

// The web capture's one service, over the local store, the signed-in user,
// the backend transport and the application documents folder.
extern const Provider<std::shared_ptr<WebConstatService>> webConstatServiceProvider;

} // namespace tw
