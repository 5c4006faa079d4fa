#include "NotariseUiFixture.h"

#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/attestation/ArweaveNonceService.h"
#include "features/attestation/AttestationProviders.h"
#include "features/attestation/CaptureSession.h"
#include "features/file_management/data/LocationService.h"
#include "features/security/presentation/capture/CaptureProviders.h"
#include "features/security/presentation/capture/CertifiedCaptureScreens.h"
#include "features/security/presentation/capture/HardwareLimitationsGuard.h"
#include "features/security/presentation/notarise/NewNotarisationScreen.h"

#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>

#include <atomic>

namespace tw {
namespace {

using test::waitUntil;

// Answers at once with no nonce, so a screen has to cope without one. The counter is atomic, so
// calls from another thread would be counted correctly too.
class CountingNonces final : public NonceSource {
public:
    std::atomic<int> calls{0};
    QFuture<std::optional<ArweaveNonce>> latest() override {
        ++calls;
        return QtFuture::makeReadyFuture(std::optional<ArweaveNonce>());
    }
};

// Location services switched off.
class NoPosition final : public PositionProvider {
public:
    int checks = 0;
    bool isLocationServiceEnabled() override {
        ++checks;
        return false;
    }
    LocationPermission checkPermission() override { return LocationPermission::denied; }
    QFuture<LocationPermission> requestPermission() override {
        return QtFuture::makeReadyFuture(LocationPermission::denied);
    }
    QFuture<LocationData> currentPosition(std::chrono::milliseconds) override {
        return QtFuture::makeReadyFuture(LocationData{});
    }
};

// Counts the recorders alive at the moment, not those ever made: the constructor adds one and the
// destructor takes it away, so 0 after use proves the release.
class CountingAudio final : public platform::AudioRecordingFacility {
public:
    struct Recorder final : platform::AudioRecorder {
        explicit Recorder(std::atomic<int>& live) : live_(live) { ++live_; }
        ~Recorder() override { --live_; }
        bool hasPermission() override { return false; }
        void start(const std::filesystem::path&) override {}
        void stop() override {}
        // Refers to the facility's counter, so the facility must outlive its recorders; the
        // fixture holds it as a member for that reason.
        std::atomic<int>& live_;
    };
    std::atomic<int> live{0};
    bool isAvailable() const override { return true; }
    std::unique_ptr<platform::AudioRecorder> createRecorder() override { return std::make_unique<Recorder>(live); }
};

class CertifiedCaptureTest : public test::NotariseUiFixture {
protected:
    ProviderContainer& captureContainer() {
        container();
        container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(secureStorageServiceProvider, storage_),
            overrideWithValue(arweaveNonceSourceProvider, std::shared_ptr<NonceSource>(nonces_)),
            overrideWithValue(capturePositionProvider, std::shared_ptr<PositionProvider>(position_)),
            overrideWithValue(audioRecordingFacilityProvider, static_cast<platform::AudioRecordingFacility*>(&audio_)),
        });
        return *container_;
    }
    std::shared_ptr<CountingNonces> nonces_ = std::make_shared<CountingNonces>();
    std::shared_ptr<NoPosition> position_ = std::make_shared<NoPosition>();
    CountingAudio audio_;
};

TEST_F(CertifiedCaptureTest, EachScreenPreparesQuietlyAndShowsItsNotice) {
    struct Row {
        const char* name;
        std::function<CertifiedCaptureScreen*(ProviderContainer&)> make;
        const char* titleKey;
        HardwareLimitationsGuard::Icon icon;
        // How often the screen must ask for the position on opening: the photo screen does not,
        // video and audio ask once.
        int positionRequests;
    };
    const Row rows[] = {
        {"photo", [](ProviderContainer& c) { return new CertifiedPhotoScreen(c); },
         "ui.certified_photo_screen.photos_terrain_certifiees", HardwareLimitationsGuard::Icon::CameraOff, 0},
        {"video", [](ProviderContainer& c) { return new CertifiedVideoScreen(c); },
         "ui.certified_video_screen.video_terrain_certifiee", HardwareLimitationsGuard::Icon::CameraOff, 1},
        {"audio", [](ProviderContainer& c) { return new CertifiedAudioScreen(c); },
         "ui.certified_audio_screen.dictaphone_ia_certifie", HardwareLimitationsGuard::Icon::MicrophoneOff, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same counter serves all rows, so it is reset to make the expected 1 hold for each
        // screen alone.
        nonces_->calls = 0;
        ProviderContainer& c = captureContainer();
        // Declared inside the loop, so the window and its screen are gone before the next row
        // replaces the container they use.
        test::Host host;
        CertifiedCaptureScreen* screen = row.make(c);
        host.navigator->push(createDesktopRoute(screen));
        QTest::qWait(20);
        EXPECT_EQ(nonces_->calls.load(), 1);
        // The pending nonce is set even though the source had none to give: the request itself is
        // on record.
        ASSERT_TRUE(screen->session()->pendingNonce().has_value());
        EXPECT_EQ(screen->positionRequests(), row.positionRequests);
        EXPECT_EQ(screen->guard()->icon(), row.icon);
        EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("noticeTitle"))->text(), translate(row.titleKey));
        EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("noticeHintText"))->text(),
                  translate("notarisation.terrain.desktop_alternative_hint"));
        EXPECT_EQ(currentSnackBar(), nullptr); // a refused position says nothing
    }
}

TEST(HardwareLimitationsGuardTexts, EachTextFallsBackOnItsOwn) {
    // The texts must be loaded, since the fallback depends on whether a key exists in the current
    // language.
    Translator::instance().load(QStringLiteral("fr"));
    EXPECT_EQ(HardwareLimitationsGuard::translateOr("notarisation.terrain.desktop_alternative_button",
                                                    "ui.hardware_limitations_guard.notariser_un_document"),
              translate("notarisation.terrain.desktop_alternative_button"));
    // The first key has no text, so the second one is used; in the call above both exist and the
    // first wins.
    EXPECT_EQ(HardwareLimitationsGuard::translateOr("notarisation.terrain.no_such_text",
                                                    "ui.hardware_limitations_guard.utilisez_le_coffre_fort_de"),
              translate("ui.hardware_limitations_guard.utilisez_le_coffre_fort_de"));
}

TEST_F(CertifiedCaptureTest, NoticeButtonPutsTheNotarisationScreenInPlaceAndReleasesTheRecorder) {
    ProviderContainer& c = captureContainer();
    test::Host host;
    auto* screen = new CertifiedAudioScreen(c);
    host.navigator->push(createDesktopRoute(screen));
    // The recorder is held from the opening on, although it reports no permission and nothing is
    // recorded.
    EXPECT_TRUE(screen->holdsRecorder());
    EXPECT_EQ(audio_.live.load(), 1);
    // A QPointer turns null when its object is destroyed, so the wait below can tell that the
    // animation is gone and not merely stopped.
    QPointer<QVariantAnimation> wave = screen->wave();
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->state(), QAbstractAnimation::Running);
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("notariseDocumentButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        // Sent at each poll because the page is deleted later and not at the click; its
        // destruction is what frees the recorder and the animation.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed route's page
        return audio_.live.load() == 0 && !wave;
    }));
    EXPECT_EQ(host.navigator->depth(), 2); // the opener, then the new screen in the capture's place
    // The depth alone would not tell which page took the place, so the type of the top one is
    // checked too.
    EXPECT_NE(qobject_cast<NewNotarisationScreen*>(host.navigator->topPage()), nullptr);
}

} // namespace
} // namespace tw
