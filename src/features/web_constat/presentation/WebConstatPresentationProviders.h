#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class WebConstatHubNotifier;
class WebConstatNotifier;

// The capture wizard, alive for the whole run; cleared only when the
// signed-in user changes.
extern const Provider<std::shared_ptr<WebConstatNotifier>> webConstatProvider;
// The device's capture list, alive for the whole run; re-read after each
// sealing and when the signed-in user changes.
extern const Provider<std::shared_ptr<WebConstatHubNotifier>> webConstatHubProvider;

// What the provider connects a new wizard to: the list's refresh after each
// sealing, the reset on a change of user (for overrides that build their own).
void wireWebConstatNotifier(Ref& ref, const std::shared_ptr<WebConstatNotifier>& notifier);

} // namespace tw
