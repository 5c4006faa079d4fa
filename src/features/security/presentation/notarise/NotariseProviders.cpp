/*
 * Defines what three replaceable dependencies give by default: no open dialog, no save dialog and
 * no billing screen. The defaults are null pointers or an empty function, so a reader must test
 * the value before using it.
 */
#include "features/security/presentation/notarise/NotariseProviders.h"

#include "core/platform/Facilities.h"

namespace tw {

const Provider<platform::FilePickerFacility*> filePickerFacilityProvider{
    "filePickerFacilityProvider", [](Ref&) -> platform::FilePickerFacility* { return nullptr; }};
const Provider<platform::FileSelectorFacility*> fileSelectorFacilityProvider{
    "fileSelectorFacilityProvider", [](Ref&) -> platform::FileSelectorFacility* { return nullptr; }};

} // namespace tw

namespace tw {
const Provider<ScreenFactory> billingScreenFactoryProvider{"billingScreenFactoryProvider",
                                                           [](Ref&) { return ScreenFactory(); }};
} // namespace tw
