/*
 * Derives a light colour scheme from one seed colour and installs it for the whole application.
 * buildAppTheme() computes the tones, palette and fonts, and buildStyleSheet() turns a theme into
 * style sheet text by filling in named placeholders. applyAppTheme() registers the fonts, stores
 * the theme in the one shared instance that currentTheme() returns, then sets style, palette, font
 * and style sheet. Widgets join in through their "role" property, which the sheet's selectors
 * match.
 */
#include "core/ui/AppTheme.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

// Resources of a static library are registered explicitly, once.
static void registerUiFontResources() { Q_INIT_RESOURCE(ui_fonts); }

namespace tw {
namespace {

// The seed's hue and saturation at another lightness: a tonal step of the scheme.
QColor tone(const QColor& seed, double lightness, double saturationScale = 1.0) {
    // The seed's own lightness and alpha are read but not used: the caller gives the lightness,
    // and the result is opaque.
    float h = 0, s = 0, l = 0, a = 0;
    seed.getHslF(&h, &s, &l, &a);
    // The cap keeps a scale above 1 within the valid range. For kSeed the saturation is about
    // 0.65, so a scale of 0.4 gives about 0.26, a faint tint of the same hue.
    return QColor::fromHslF(h, std::min(1.0, s * saturationScale), lightness);
}

} // namespace

AppTheme buildAppTheme() {
    AppTheme t;
    t.seed = QColor::fromRgba(AppTheme::kSeed);
    // The seed's lightness is about 0.52; at 0.36 the same hue is dark enough to carry the white
    // onPrimary text.
    t.primary = tone(t.seed, 0.36);
    t.onPrimary = Qt::white;
    t.surface = tone(t.seed, 0.985, 0.4);
    t.onSurface = tone(t.seed, 0.11, 0.3);
    t.outline = tone(t.seed, 0.55, 0.2);
    t.error = QColor::fromRgba(AppTheme::kError);
    t.success = QColor::fromRgba(AppTheme::kSuccess);
    t.onSurfaceVariant = tone(t.seed, 0.35, 0.2);
    t.surfaceContainer = tone(t.seed, 0.955, 0.45);

    // A reference, so the colours below go straight into the returned theme. The tones above must
    // be set first, since the palette copies them.
    QPalette& p = t.palette;
    p.setColor(QPalette::Window, t.surface);
    p.setColor(QPalette::WindowText, t.onSurface);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, tone(t.seed, 0.95, 0.5));
    p.setColor(QPalette::Text, t.onSurface);
    p.setColor(QPalette::PlaceholderText, t.outline);
    p.setColor(QPalette::Button, t.primary);
    p.setColor(QPalette::ButtonText, t.onPrimary);
    // The selection uses the seed itself, which is lighter than primary, and so pairs with the
    // dark onSurface text instead of white.
    p.setColor(QPalette::Highlight, t.seed);
    p.setColor(QPalette::HighlightedText, t.onSurface);
    p.setColor(QPalette::Link, t.primary);
    // Tooltips swap the surface pair: light text on a dark ground.
    p.setColor(QPalette::ToolTipBase, t.onSurface);
    p.setColor(QPalette::ToolTipText, t.surface);
    p.setColor(QPalette::Mid, t.outline);
    // Setting a role without a group fills all groups, so these disabled colours must come after
    // the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.outline);
    p.setColor(QPalette::Disabled, QPalette::Text, t.outline);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.outline);

    // Inter and Fira Code are embedded (registerApplicationFonts); Noto Sans
    // only serves when that failed. Arabic script is named: the system's own
    // choice for Urdu draws its heh goal detached from the word.
    t.font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Noto Sans"), QStringLiteral("Noto Naskh Arabic"),
                        QStringLiteral("sans-serif")});
    t.font.setPointSizeF(10.5);
    t.monospace.setFamilies({QStringLiteral("Fira Code"), QStringLiteral("Noto Sans Mono"), QStringLiteral("monospace")});
    // Lets the font matching look for a fixed-width face when none of the named families is
    // installed.
    t.monospace.setStyleHint(QFont::Monospace);
    return t;
}

namespace {
// Built on first use, so currentTheme() works before applyAppTheme(). Later themes are assigned
// into this same object, so references handed out earlier show the new values.
AppTheme& installedTheme() {
    static AppTheme theme = buildAppTheme();
    return theme;
}
// Alpha is written as 0 to 255, the way the colour stores it: kSeed becomes rgba(212, 175, 55,
// 255).
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

const AppTheme& currentTheme() { return installedTheme(); }

// Depends only on the theme passed in and installs nothing. A new placeholder in the text needs an
// entry in the table below, or it stays in the sheet unreplaced.
QString buildStyleSheet(const AppTheme& t) {
    const AppTheme::Metrics& m = t.metrics;
    const AppTheme::TypeScale& y = t.type;
    QString css = QStringLiteral(R"(
QLabel[role="title"] { font-size: %TITLE%px; font-weight: 700; color: %ON_SURFACE%; }
QLabel[role="subtitle"] { font-size: %SUBTITLE%px; color: %ON_SURFACE_VARIANT%; }
QLabel[role="body"] { font-size: %BODY%px; color: %ON_SURFACE%; }
QLabel[role="caption"] { font-size: %CAPTION%px; color: %ON_SURFACE_VARIANT%; }
QLabel[role="error"] { font-size: %BODY%px; font-weight: 700; color: %ERROR%; }
QLabel[role="mono"] { font-family: "%MONO%"; font-size: %CAPTION%px; color: %ON_SURFACE%; }
QPushButton[role="primary"] { min-height: %CONTROL%px; border: none; border-radius: %RADIUS%px;
    background: %PRIMARY%; color: %ON_PRIMARY%; font-size: %BUTTON%px; font-weight: 600; padding: 0 %GAP%px; }
QPushButton[role="primary"]:hover { background: %PRIMARY_HOVER%; }
QPushButton[role="primary"]:focus { border: 2px solid %SEED%; }
QPushButton[role="primary"]:disabled { background: %OUTLINE%; color: %SURFACE%; }
QPushButton[role="text"] { min-height: 40px; border: none; background: transparent; color: %PRIMARY%;
    font-size: %BUTTON%px; font-weight: 600; padding: 0 %GAP_SMALL%px; }
QPushButton[role="text"]:hover { text-decoration: underline; }
QPushButton[role="text"]:disabled { color: %OUTLINE%; }
QToolButton[role="icon"] { border: none; background: transparent; border-radius: 20px; }
QToolButton[role="icon"]:hover { background: %CONTAINER%; }
QFrame[role="panel"] { background: %CONTAINER%; border-radius: %RADIUS%px; }
QFrame[role="details"] { background: %BASE%; border: 1px solid %OUTLINE%; border-radius: %RADIUS_SMALL%px; }
QLineEdit[role="codeBox"] { min-height: %CODE_BOX%px; max-height: %CODE_BOX%px; border: 1px solid %OUTLINE%;
    border-radius: %RADIUS_SMALL%px; background: %BASE%; color: %ON_SURFACE%; font-size: %CODE%px; font-weight: 600; }
QLineEdit[role="codeBox"]:focus { border: 2px solid %SEED%; }
)");
    // The closing percent sign is part of each name, so %RADIUS% cannot match inside
    // %RADIUS_SMALL% and the order of entries does not matter. With the default sizes, "%TITLE%px"
    // becomes "24px". The hover colour is primary with its brightness divided by 1.15, and
    // value(0) gives an empty string if the monospace font lists no family.
    const std::pair<const char*, QString> values[] = {
        {"%TITLE%", QString::number(y.title)},       {"%SUBTITLE%", QString::number(y.subtitle)},
        {"%BODY%", QString::number(y.body)},         {"%CAPTION%", QString::number(y.caption)},
        {"%BUTTON%", QString::number(y.button)},     {"%CODE%", QString::number(y.code)},
        {"%CONTROL%", QString::number(m.controlHeight)}, {"%CODE_BOX%", QString::number(m.codeBoxHeight)},
        {"%RADIUS_SMALL%", QString::number(m.radiusSmall)}, {"%RADIUS%", QString::number(m.radius)},
        {"%GAP_SMALL%", QString::number(m.gapSmall)}, {"%GAP%", QString::number(m.gap)},
        {"%ON_SURFACE_VARIANT%", rgba(t.onSurfaceVariant)}, {"%ON_SURFACE%", rgba(t.onSurface)},
        {"%ON_PRIMARY%", rgba(t.onPrimary)},         {"%PRIMARY_HOVER%", rgba(t.primary.darker(115))},
        {"%PRIMARY%", rgba(t.primary)},              {"%ERROR%", rgba(t.error)},
        {"%OUTLINE%", rgba(t.outline)},              {"%SURFACE%", rgba(t.surface)},
        {"%CONTAINER%", rgba(t.surfaceContainer)},   {"%BASE%", rgba(t.palette.color(QPalette::Base))},
        {"%SEED%", rgba(t.seed)},                    {"%MONO%", t.monospace.families().value(0)},
    };
    for (const auto& [name, value] : values) css.replace(QLatin1String(name), value);
    return css;
}

void setRole(QWidget* widget, const char* role) {
    // Must be set before the polish below, which matches the sheet's role selectors against it.
    widget->setProperty("role", QString::fromLatin1(role));
    // A widget already polished keeps its old look until polished again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void fillBackground(QWidget* widget, const QColor& colour) {
    // A plain child widget does not paint its window colour by default and would show its parent
    // through, so the palette change alone would have no visible effect.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
}

bool registerApplicationFonts() {
    // The static initialiser runs once and its result is kept, so a failure is also remembered and
    // later calls do not try again.
    static const bool registered = [] {
        // The resource paths below can be found only after this.
        registerUiFontResources();
        bool all = true;
        const QDir faces(QStringLiteral(":/assets/fonts/ui"));
        for (const QString& name : faces.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files)) {
            // The call stands left of the && so that one failed face does not stop the others from
            // being added.
            all = QFontDatabase::addApplicationFont(faces.filePath(name)) >= 0 && all;
        }
        // A missing or empty folder runs the loop zero times and leaves the flag true, so it is
        // checked separately.
        return all && !faces.isEmpty();
    }();
    return registered;
}

void applyAppTheme(const AppTheme& theme) {
    // Comes before the font is set, because the theme names the embedded families.
    registerApplicationFonts();
    installedTheme() = theme;
    // Null if the style is not available; the current style then stays. Otherwise the application
    // takes ownership.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    // The style sheet belongs to the application instance, so it is skipped when there is no
    // QApplication.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(buildStyleSheet(theme));
    }
}

} // namespace tw
