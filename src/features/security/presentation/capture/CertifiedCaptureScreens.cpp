/*
 * Builds the photo, video and audio capture screens on one shared constructor. It starts a capture
 * session, asks for a position for video and audio, then fills the screen with a hardware notice
 * whose two callbacks lead back here. One callback closes the screen, the other puts the
 * notarisation screen in its place. The audio screen adds a recorder and an endless animation,
 * which the shared destructor releases.
 */
#include "features/security/presentation/capture/CertifiedCaptureScreens.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/Navigator.h"
#include "features/attestation/AttestationProviders.h"
#include "features/attestation/CaptureSealer.h"
#include "features/attestation/CaptureSession.h"
#include "features/file_management/data/LocationService.h"
#include "features/security/presentation/capture/CaptureProviders.h"
#include "features/security/presentation/capture/HardwareLimitationsGuard.h"
#include "features/security/presentation/notarise/NewNotarisationScreen.h"

#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tw {

CertifiedCaptureScreen::CertifiedCaptureScreen(ProviderContainer& container, Kind kind, QWidget* parent)
    : QWidget(parent), container_(&container) {
    // The sealer of this platform seals nothing; the session keeps only the nonce.
    const std::shared_ptr<const CaptureSealer> sealer = container.read(captureSealerProvider);
    // The sealer is dereferenced at once, so its provider must not yield null.
    session_ = CaptureSession::forSealer(container.read(arweaveNonceSourceProvider), *sealer);
    session_->start();
    if (kind != Kind::Photo) fetchGps();

    struct Row {
        const char* title;
        const char* description;
        HardwareLimitationsGuard::Icon icon;
    };
    // Photo and Video are tested by name and any other kind gets the audio texts, so a new Kind
    // needs its own branch here. The row holds translation keys, translated only when the guard is
    // built.
    const Row row = kind == Kind::Photo ? Row{"ui.certified_photo_screen.photos_terrain_certifiees",
                                              "ui.certified_photo_screen.la_capture_de_photos_terrain",
                                              HardwareLimitationsGuard::Icon::CameraOff}
                    : kind == Kind::Video ? Row{"ui.certified_video_screen.video_terrain_certifiee",
                                                "ui.certified_video_screen.l_enregistrement_de_video_terrain",
                                                HardwareLimitationsGuard::Icon::CameraOff}
                                          : Row{"ui.certified_audio_screen.dictaphone_ia_certifie",
                                                "ui.certified_audio_screen.l_enregistrement_audio_certifie_et",
                                                HardwareLimitationsGuard::Icon::MicrophoneOff};
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    guard_ = new HardwareLimitationsGuard(
        translate(row.title), translate(row.description), row.icon,
        [this] {
            // The navigator is looked up at the click, not during construction; with none found,
            // the click does nothing.
            if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
        },
        [this] { replaceWithNotarisation(); }, this);
    layout->addWidget(guard_);
}

CertifiedCaptureScreen::~CertifiedCaptureScreen() {
    // Only the audio screen sets the animation, so the pointer is null for photo and video.
    // Resetting an empty recorder is harmless.
    if (wave_) wave_->stop();
    recorder_.reset();
}

void CertifiedCaptureScreen::fetchGps() {
    // Counted before the attempt, so a request that fails at once still counts.
    ++positionRequests_;
    std::shared_ptr<PositionProvider> provider;
    try {
        provider = container_->read(capturePositionProvider);
        // Neither the position nor a refusal is kept or shown.
        tw::then(this, LocationService::getCurrentLocation(provider), [this](QFuture<LocationData> done) {
            // Waiting on a finished future rethrows its stored exception; catching it here keeps a
            // refused position from escaping into the event loop. The outer catch sees only what
            // is thrown while the request is being made.
            try {
                done.waitForFinished();
            } catch (...) {
            }
            update();
        });
    } catch (const std::exception& e) {
        consoleLine(std::string("[CAPTURE] Position unavailable: ") + e.what());
    }
}

void CertifiedCaptureScreen::replaceWithNotarisation() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !container_) return;
    // In this screen's place: leaving the new screen goes back to our opener.
    navigator->push(createPageRoute(new NewNotarisationScreen(*container_)));
    // Closed after the push, so the new screen is already in the navigator when this one leaves
    // it.
    navigator->close(this);
}

CertifiedPhotoScreen::CertifiedPhotoScreen(ProviderContainer& container, QWidget* parent)
    : CertifiedCaptureScreen(container, Kind::Photo, parent) {
    setObjectName(QStringLiteral("CertifiedPhotoScreen"));
}

CertifiedVideoScreen::CertifiedVideoScreen(ProviderContainer& container, QWidget* parent)
    : CertifiedCaptureScreen(container, Kind::Video, parent) {
    setObjectName(QStringLiteral("CertifiedVideoScreen"));
}

CertifiedAudioScreen::CertifiedAudioScreen(ProviderContainer& container, QWidget* parent)
    : CertifiedCaptureScreen(container, Kind::Audio, parent) {
    setObjectName(QStringLiteral("CertifiedAudioScreen"));
    // The facility may be null or report itself unavailable; either way the recorder stays empty
    // and the screen still opens.
    if (platform::AudioRecordingFacility* audio = container.read(audioRecordingFacilityProvider)) {
        if (audio->isAvailable()) recorder_ = audio->createRecorder();
    }
    // One second out and one back, without end; it drives nothing visible here.
    wave_ = new QVariantAnimation(this);
    // The value climbs from 0 to 1 in the first 1000 ms and falls back in the next 1000: 0.5 at
    // 500 ms and again at 1500 ms. Equal start and end values let the loop restart without a jump.
    wave_->setDuration(2000);
    wave_->setStartValue(0.0);
    wave_->setKeyValueAt(0.5, 1.0);
    wave_->setEndValue(0.0);
    wave_->setLoopCount(-1);
    wave_->start();
}

} // namespace tw
