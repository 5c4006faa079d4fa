#pragma once

#include "core/state/ProviderContainer.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace tw {
namespace platform {
class FilePickerFacility;
class FileSelectorFacility;
}

// The platform's file-open dialog; none until the entry point installs the
// registered facility. Screens that pick files read it at each pick, so a
// test or the gallery can put a scripted dialog in its place.
extern const Provider<platform::FilePickerFacility*> filePickerFacilityProvider;
// The platform's save dialog, the same way (none until installed).
extern const Provider<platform::FileSelectorFacility*> fileSelectorFacilityProvider;

} // namespace tw

namespace tw {
// Builds the credits and purchase screen that the recharge links open; none
// until the billing screens exist (the link then opens nothing).
using ScreenFactory = std::function<QWidget*(ProviderContainer&)>;
extern const Provider<ScreenFactory> billingScreenFactoryProvider;
} // namespace tw
