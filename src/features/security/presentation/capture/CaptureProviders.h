#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {
class PositionProvider;
namespace platform {
class AudioRecordingFacility;
}

// The platform's audio recorders; none until the entry point installs the
// registered facility (the audio capture screen then holds no recorder).
extern const Provider<platform::AudioRecordingFacility*> audioRecordingFacilityProvider;
// Where the capture screens ask for the device position: Qt Positioning.
extern const Provider<std::shared_ptr<PositionProvider>> capturePositionProvider;

} // namespace tw
