/*
 * Provides the shared look of the sign-in screens: a tinted button, a painted backdrop, a
 * translucent panel and a text field. The fixed colours carry their own alpha, and the theme
 * supplies the accent, text colour and spacing. The button, panel and field are styled by sheets
 * keyed to their object names, so each name must be given at construction and not changed later.
 * The backdrop uses no sheet and paints itself.
 */
#include "features/auth/screens/GlassAuthButton.h"

#include "core/ui/AppTheme.h"

#include <QFrame>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace tw {
namespace {
constexpr int kButtonHeight = 56;
// Less than half the height, so the ends are not full half circles: 56 - 2 * 24 leaves 8 straight
// pixels on each side.
constexpr int kButtonRadius = 24;
constexpr int kButtonFontPx = 16;
// Frosted glass tinted with the gold, so that it reads on the white cards too.
constexpr QRgb kGlassFill = 0x40D4AF37;
// The top byte is the alpha: 0x40 makes the fill about 25% opaque, 0x66 the pressed fill 40% and
// 0x99 this border 60%.
constexpr QRgb kGlassBorder = 0x99D4AF37;
constexpr QRgb kGlassPressed = 0x66D4AF37;
constexpr QRgb kBackdropTop = 0xFFFBF6E6;
constexpr QRgb kBackdropBottom = 0xFFF1E2B3;
// White at rising opacity: 0xB3 is about 70% for the panel, 0xCC 80% for its border and 0xE6 90%
// for a field.
constexpr QRgb kPanelFill = 0xB3FFFFFF;
constexpr QRgb kPanelBorder = 0xCCFFFFFF;
constexpr QRgb kFieldFill = 0xE6FFFFFF;
} // namespace

GlassAuthButton::GlassAuthButton(const QString& label, std::function<void()> action, const char* objectName,
                                 QWidget* parent)
    : QPushButton(label, parent), action_(std::move(action)) {
    const AppTheme& theme = currentTheme();
    setObjectName(QString::fromLatin1(objectName));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kButtonHeight);
    // The font family comes from here alone; the sheet below sets only size and weight.
    QFont f = theme.font;
    f.setPixelSize(kButtonFontPx);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    const QString name = objectName;
    // Each arg() call fills the lowest marker left, so the calls must follow the order %1 to %8;
    // the first one fills all three uses of %1. HexArgb keeps the alpha, which a plain name()
    // would drop.
    setStyleSheet(QStringLiteral("QPushButton#%1 { border-radius: %2px; border: 1px solid %3; background: %4; color: %5;"
                                 " font-size: %6px; font-weight: 600; padding: 0 16px; }"
                                 "QPushButton#%1:pressed { background: %7; }"
                                 "QPushButton#%1:focus { border: 2px solid %8; }")
                      .arg(name)
                      .arg(kButtonRadius)
                      .arg(QColor::fromRgba(kGlassBorder).name(QColor::HexArgb))
                      .arg(QColor::fromRgba(kGlassFill).name(QColor::HexArgb))
                      .arg(theme.onSurface.name())
                      .arg(kButtonFontPx)
                      .arg(QColor::fromRgba(kGlassPressed).name(QColor::HexArgb))
                      .arg(theme.seed.name()));
    // Reads action_ at the time of the click, so setAction() takes effect without a new
    // connection. An empty action is ignored.
    connect(this, &QPushButton::clicked, this, [this] {
        if (action_) action_();
    });
}

AuthBackdrop::AuthBackdrop(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, false); }

// Paints two layers: an opaque vertical gradient, then a glow near the top right corner that lets
// it show through.
void AuthBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wash(0, 0, 0, height());
    wash.setColorAt(0, QColor::fromRgba(kBackdropTop));
    wash.setColorAt(1, QColor::fromRgba(kBackdropBottom));
    p.fillRect(rect(), wash);
    QColor glow = currentTheme().seed;
    glow.setAlpha(70);
    // The centre and radius scale with the widget: at 400 by 800 the centre is (340, 96) and the
    // radius 360. Beyond the radius only the wash is seen.
    QRadialGradient spot(QPointF(width() * 0.85, height() * 0.12), std::max(width(), height()) * 0.45);
    spot.setColorAt(0, glow);
    spot.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), spot);
}

// Returns the layout to fill, which belongs to the new panel. The panel is not placed in any
// layout of the parent; a caller that needs to do so gets it through panelOut, which may be null.
QVBoxLayout* makeFrostedPanel(QWidget* parent, const char* objectName, QWidget** panelOut) {
    const AppTheme& theme = currentTheme();
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(objectName));
    panel->setAttribute(Qt::WA_StyledBackground);
    // The name in the selector matters: QLabel derives from QFrame, so a bare QFrame rule would
    // also give labels inside the panel a fill and a border.
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                             .arg(QString::fromLatin1(objectName))
                             .arg(QColor::fromRgba(kPanelFill).name(QColor::HexArgb))
                             .arg(QColor::fromRgba(kPanelBorder).name(QColor::HexArgb))
                             .arg(theme.metrics.radius * 2));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge);
    layout->setSpacing(theme.metrics.gap);
    if (panelOut) *panelOut = panel;
    return layout;
}

QLineEdit* makeAuthField(VectorIcon::Shape icon, const QString& label, bool isPassword, const char* objectName,
                         QWidget* parent) {
    const AppTheme& theme = currentTheme();
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setPlaceholderText(label);
    // The placeholder disappears once text is typed; the accessible name keeps the field
    // identified for screen readers.
    field->setAccessibleName(label);
    field->setMinimumHeight(theme.metrics.controlHeight + 4);
    field->addAction(QIcon(VectorIcon::pixmap(icon, 20, theme.onSurfaceVariant, 2.0)), QLineEdit::LeadingPosition);
    if (isPassword) {
        field->setEchoMode(QLineEdit::Password);
        // Hints for on-screen keyboards: no word suggestions and no automatic capital that would
        // alter the password.
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    // 8226 is the decimal code point of the bullet; it has an effect only in password echo mode.
    field->setStyleSheet(QStringLiteral("QLineEdit#%1 { background: %2; border: 1px solid %3; border-radius: %4px;"
                                        " padding: 0 12px; font-size: %5px; lineedit-password-character: 8226; }"
                                        "QLineEdit#%1:focus { border: 2px solid %6; }")
                             .arg(QString::fromLatin1(objectName))
                             .arg(QColor::fromRgba(kFieldFill).name(QColor::HexArgb))
                             .arg(theme.outline.name())
                             .arg(theme.metrics.radius)
                             .arg(theme.type.body + 1)
                             .arg(theme.seed.name()));
    return field;
}

} // namespace tw
