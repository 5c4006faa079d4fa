#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace tw {

// The notice a certified-capture screen shows on this platform: what the
// capture is, why this device cannot make it, and a way to notarise a
// document instead.
class HardwareLimitationsGuard : public QWidget {
    Q_OBJECT
public:
    enum class Icon { CameraOff, MicrophoneOff };

    // `title` and `description` come translated.
    HardwareLimitationsGuard(QString title, QString description, Icon icon, std::function<void()> onBack,
                             std::function<void()> onNotarise, QWidget* parent = nullptr);

    Icon icon() const { return icon_; }
    // A text of the design's key, or of the fallback key when the
    // translations have none for the first (they give the key back).
    static QString translateOr(const char* key, const char* fallbackKey);

private:
    Icon icon_;
};

} // namespace tw
