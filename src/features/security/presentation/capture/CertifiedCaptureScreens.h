#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QVariantAnimation;

namespace tw {

class CaptureSession;
class HardwareLimitationsGuard;
class ProviderContainer;
namespace platform {
class AudioRecorder;
}

// What the three certified-capture screens share: on opening, a capture
// session fetching a fresh gateway nonce (and, for video and audio, one
// position request); they show the hardware notice, whose button puts the
// new-notarisation screen in their place. Nothing of the preparation
// reaches the user; it ends when the screen closes.
class CertifiedCaptureScreen : public QWidget {
    Q_OBJECT
public:
    ~CertifiedCaptureScreen() override;

    CaptureSession* session() const { return session_.get(); }
    HardwareLimitationsGuard* guard() const { return guard_; }
    // Position requests made (at most one).
    int positionRequests() const { return positionRequests_; }

protected:
    enum class Kind { Photo, Video, Audio };
    CertifiedCaptureScreen(ProviderContainer& container, Kind kind, QWidget* parent);

private:
    void fetchGps();
    void replaceWithNotarisation();

    QPointer<ProviderContainer> container_;
    std::unique_ptr<CaptureSession> session_;
    HardwareLimitationsGuard* guard_ = nullptr;
    int positionRequests_ = 0;

protected:
    std::unique_ptr<platform::AudioRecorder> recorder_;
    QVariantAnimation* wave_ = nullptr;
};

class CertifiedPhotoScreen : public CertifiedCaptureScreen {
    Q_OBJECT
public:
    explicit CertifiedPhotoScreen(ProviderContainer& container, QWidget* parent = nullptr);
};

class CertifiedVideoScreen : public CertifiedCaptureScreen {
    Q_OBJECT
public:
    explicit CertifiedVideoScreen(ProviderContainer& container, QWidget* parent = nullptr);
};

// Also holds an audio recorder and a one-second wave animation, released on closing.
class CertifiedAudioScreen : public CertifiedCaptureScreen {
    Q_OBJECT
public:
    explicit CertifiedAudioScreen(ProviderContainer& container, QWidget* parent = nullptr);
    bool holdsRecorder() const { return recorder_ != nullptr; }
    QVariantAnimation* wave() const { return wave_; }
};

} // namespace tw
