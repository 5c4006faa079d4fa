#include "core/ui/AppTheme.h"

#include <QApplication>
#include <QStyleFactory>

namespace tw {
namespace {

// The seed's hue and saturation at another lightness: a tonal step of the scheme.
QColor tone(const QColor& seed, double lightness, double saturationScale = 1.0) {
    float h = 0, s = 0, l = 0, a = 0;
    seed.getHslF(&h, &s, &l, &a);
    return QColor::fromHslF(h, std::min(1.0, s * saturationScale), lightness);
}

} // namespace

AppTheme buildAppTheme() {
    AppTheme t;
    t.seed = QColor::fromRgba(AppTheme::kSeed);
    t.primary = tone(t.seed, 0.36);
    t.onPrimary = Qt::white;
    t.surface = tone(t.seed, 0.985, 0.4);
    t.onSurface = tone(t.seed, 0.11, 0.3);
    t.outline = tone(t.seed, 0.55, 0.2);
    t.error = QColor::fromRgba(AppTheme::kError);
    t.success = QColor::fromRgba(AppTheme::kSuccess);

    QPalette& p = t.palette;
    p.setColor(QPalette::Window, t.surface);
    p.setColor(QPalette::WindowText, t.onSurface);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, tone(t.seed, 0.95, 0.5));
    p.setColor(QPalette::Text, t.onSurface);
    p.setColor(QPalette::PlaceholderText, t.outline);
    p.setColor(QPalette::Button, t.primary);
    p.setColor(QPalette::ButtonText, t.onPrimary);
    p.setColor(QPalette::Highlight, t.seed);
    p.setColor(QPalette::HighlightedText, t.onSurface);
    p.setColor(QPalette::Link, t.primary);
    p.setColor(QPalette::ToolTipBase, t.onSurface);
    p.setColor(QPalette::ToolTipText, t.surface);
    p.setColor(QPalette::Mid, t.outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.outline);
    p.setColor(QPalette::Disabled, QPalette::Text, t.outline);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.outline);

    // Falls back to the system sans-serif where the font is not installed.
    t.font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Noto Sans"), QStringLiteral("sans-serif")});
    t.font.setPointSizeF(10.5);
    return t;
}

void applyAppTheme(const AppTheme& theme) {
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
}

} // namespace tw
