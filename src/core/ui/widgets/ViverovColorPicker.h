#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;

namespace tw {

// The folder colour picker of the folder dialogs: seven muted presets, a hue
// bar (fixed saturation and brightness) and a six-digit hexadecimal field.
// Every change made in the picker is reported at once, with an opaque colour.
// The initial colour is read once; the host's later changes do not move it.
class ViverovColorPicker : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const QColor&)>;

    static constexpr int kHueBarHeight = 14;
    static constexpr int kThumbSize = 18;
    static constexpr double kHueSaturation = 0.65;
    static constexpr double kHueValue = 0.75;

    ViverovColorPicker(const QColor& initial, OnChanged onChanged, QWidget* parent = nullptr);

    // The presets, in their order.
    static const std::vector<QColor>& presets();
    // Six upper-case hexadecimal digits of red, green and blue, without "#".
    static QString colorToHex(const QColor& colour);
    // The colour of the hue bar at `position` along a bar `width` wide; none for a width of 0 or less.
    static std::optional<QColor> hueBarColour(double position, double width);

    QColor currentColor() const { return current_; }
    // Hue in degrees (0 to 360) of the current colour.
    double currentHue() const;

private:
    class HueBar;
    friend class HueBar;

    void updateColor(const QColor& colour);
    void onHexChanged(const QString& text);
    void render();

    QColor current_;
    OnChanged onChanged_;
    QLineEdit* hex_ = nullptr;
    QWidget* swatch_ = nullptr;
    HueBar* hueBar_ = nullptr;
    std::vector<QWidget*> presetDiscs_;
    bool writingHex_ = false;
};

} // namespace tw
