#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace tw {

// The application's look: a light colour scheme from the gold seed, the
// default font, and the sizes every screen shares. Screens take colours and
// sizes from here (or from constants of their own feature when the design
// gives them), never as literals scattered through their code; most widgets
// only need a role (see setRole), which the application style sheet styles.
struct AppTheme {
    static constexpr QRgb kSeed = 0xFFD4AF37;
    static constexpr QRgb kError = 0xFFC93B2B;
    static constexpr QRgb kSuccess = 0xFF557A61;
    static constexpr QRgb kToast = 0xEE1A1A2E; // the copy toast's pill
    static constexpr QRgb kSnackBar = 0xFF323232; // plain snack bars
    static constexpr int kAnimationMs = 200;

    // Logical pixels.
    struct Metrics {
        int gapSmall = 8;
        int gap = 16;
        int gapLarge = 24;
        int pagePadding = 24;
        int radius = 12;
        int radiusSmall = 8;
        int controlHeight = 48;
        int codeBoxHeight = 56;
        int codeBoxSpacing = 6;
        int contentMaxWidth = 460; // centred forms and gate cards
        int iconLarge = 64;
        int iconSmall = 16;
    };
    // Font pixel sizes.
    struct TypeScale {
        int title = 24;
        int subtitle = 15;
        int body = 14;
        int button = 15;
        int caption = 12;
        int code = 22;
    };

    QColor seed;
    QColor primary;   // buttons and accents, dark enough for white text
    QColor onPrimary;
    QColor surface;
    QColor onSurface;
    QColor outline;
    QColor error;
    QColor success;
    QColor onSurfaceVariant; // secondary text
    QColor surfaceContainer; // panels on the surface
    QPalette palette;
    QFont font;
    QFont monospace;
    Metrics metrics;
    TypeScale type;
};

AppTheme buildAppTheme();

// The theme installed by applyAppTheme (buildAppTheme() before that).
const AppTheme& currentTheme();

// The application style sheet: every role's look, from the theme.
QString buildStyleSheet(const AppTheme& theme);

// Roles the style sheet knows, set as the widget's "role" property:
// labels "title", "subtitle", "body", "caption", "error", "mono";
// buttons "primary", "text", "icon"; frames "panel", "details";
// line edits "codeBox".
void setRole(QWidget* widget, const char* role);
// Paints `widget`'s own background in `colour` (the window colour of its palette).
void fillBackground(QWidget* widget, const QColor& colour);

// Registers the embedded interface faces (Inter, Fira Code) with the font
// database; idempotent. Returns false when one of them could not be added.
// Scripts Inter lacks (Arabic, Devanagari, Bengali, CJK) still come from
// the system's fonts through the usual fallback.
bool registerApplicationFonts();

// Installs the theme for the whole process (faces, style, palette, font,
// style sheet).
void applyAppTheme(const AppTheme& theme);

} // namespace tw
