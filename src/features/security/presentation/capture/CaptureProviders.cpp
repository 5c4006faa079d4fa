/*
 * Gives the capture screens their two platform services through the container: a null audio
 * facility as default, which readers must test, and a position provider made by LocationService.
 */
#include "features/security/presentation/capture/CaptureProviders.h"

#include "core/platform/Facilities.h"
#include "features/file_management/data/LocationService.h"

namespace tw {

const Provider<platform::AudioRecordingFacility*> audioRecordingFacilityProvider{
    "audioRecordingFacilityProvider", [](Ref&) -> platform::AudioRecordingFacility* { return nullptr; }};

const Provider<std::shared_ptr<PositionProvider>> capturePositionProvider{
    "capturePositionProvider", [](Ref&) { return LocationService::qtPositionProvider(); }};

} // namespace tw
