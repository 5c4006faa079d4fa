#pragma once

#include "core/ui/widgets/VectorIcon.h"

#include <QColor>
#include <QFrame>
#include <QLabel>

#include <functional>

class QBoxLayout;
class QMouseEvent;
class QPaintEvent;
class QTimerEvent;
class QVariantAnimation;

namespace tw::home {

inline constexpr QRgb kGold = 0xFFD4AF37;
inline constexpr QRgb kDark = 0xFF1A1A1A;
inline constexpr QRgb kBackground = 0xFFF5F5F0;
inline constexpr QRgb kBorder = 0xFFE2E2D3;
inline constexpr QRgb kGrey = 0xFF757575;
inline constexpr QRgb kLightGrey = 0xFFB0B0A8;
inline constexpr QRgb kRed = 0xFFC93B2B;
inline constexpr QRgb kGreen = 0xFF4CAF50;
inline constexpr QRgb kOrange = 0xFFE67E22;
inline constexpr QRgb kDarkCard = 0xFF1F1F24;

// A label of the dashboards: plain text, given size and colour, optionally bold.
QLabel* label(const QString& text, int size, QRgb colour, bool bold, const char* objectName, QWidget* parent,
              bool wrap = false);

// A card with a rounded border; the whole card runs `onTap` when clicked
// (pointer cursor), or nothing when `onTap` is empty.
class TapCard : public QFrame {
public:
    TapCard(QRgb background, QRgb border, std::function<void()> onTap, const char* objectName, QWidget* parent);
    void setOnTap(std::function<void()> onTap);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onTap_;
};

// A thin horizontal bar filled to `fraction` (0 to 1) in gold.
class Gauge : public QWidget {
public:
    Gauge(double fraction, int height, QRgb track, QWidget* parent);
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    QRgb track_;
};

// An indeterminate thin bar (a gold segment sliding along its track).
class LoadingBar : public QWidget {
public:
    explicit LoadingBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int phase_ = 0;
};

// The green dot whose opacity pulses between 0.2 and 1 (1.8 s each way,
// ease in and out), with a glow of half that opacity.
class PulsingDot : public QWidget {
public:
    PulsingDot(QRgb colour, bool pulsing, QWidget* parent);
    void setColour(QRgb colour, bool pulsing);
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* animation_;
    QRgb colour_;
    double opacity_ = 1.0;
};

// An icon in a round or square tinted badge.
QWidget* iconBadge(VectorIcon::Shape shape, QRgb colour, QRgb background, int size, bool round, QWidget* parent);

} // namespace tw::home
