#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace tw {

// The application's look: a light colour scheme from the gold seed and the
// default font. Screens set their own colours and fonts where they differ.
struct AppTheme {
    static constexpr QRgb kSeed = 0xFFD4AF37;
    static constexpr QRgb kError = 0xFFC93B2B;
    static constexpr QRgb kSuccess = 0xFF557A61;
    static constexpr int kAnimationMs = 200;

    QColor seed;
    QColor primary;   // buttons and accents, dark enough for white text
    QColor onPrimary;
    QColor surface;
    QColor onSurface;
    QColor outline;
    QColor error;
    QColor success;
    QPalette palette;
    QFont font;
};

AppTheme buildAppTheme();

// Installs the theme for the whole process (style, palette, font).
void applyAppTheme(const AppTheme& theme);

} // namespace tw
