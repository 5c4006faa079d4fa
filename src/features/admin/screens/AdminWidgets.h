#pragma once

#include "core/i18n/Translator.h"

#include <QColor>
#include <QWidget>

namespace tw::admin_ui {

// Colours of the dashboard's design.
inline constexpr QRgb kGold = 0xFFD4AF37;
inline constexpr QRgb kGreen = 0xFF557A61;
inline constexpr QRgb kBlue = 0xFF4A90A4;
inline constexpr QRgb kTerracotta = 0xFFE07A5F;
inline constexpr QRgb kGrey = 0xFF888888;
inline constexpr QRgb kInk = 0xFF1A1A2E;       // selected chips, strong texts
inline constexpr QRgb kTrack = 0xFFEFECE4;     // empty part of bars, light chips
inline constexpr QRgb kCardBorder = 0xFFE6E1D3;
inline constexpr QRgb kDeniedBackground = 0xFF0F0F17;

// A bar whose fill starts at the leading edge and covers `fraction` of its
// width, over a light track; mirrored right to left.
class FillBar : public QWidget {
    Q_OBJECT
public:
    FillBar(double fraction, QColor colour, int height, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    QColor colour_;
};

// The text of `ui.admin_dashboard_screen.<key>`.
QString adminText(const char* key, const TranslationArgs& args = {});

// A round, lightly tinted badge holding an icon.
QWidget* makeIconDisc(int shape, const QColor& colour, int size, double tint, QWidget* parent);

} // namespace tw::admin_ui
