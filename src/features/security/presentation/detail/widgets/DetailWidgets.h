#pragma once

#include "core/i18n/Translator.h"
#include "core/ui/widgets/VectorIcon.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace tw {

// Small pieces the proof detail and its folder picker share.
namespace detail_colours {
inline constexpr QRgb kRed = 0xFFC93B2B;
inline constexpr QRgb kGreen = 0xFF557A61;
inline constexpr QRgb kAmber = 0xFFB7791F;
inline constexpr QRgb kValueGrey = 0xFF424242;
inline constexpr QRgb kRootGrey = 0xFF888888;
} // namespace detail_colours

// The translation of "ui.notarisation_bundle_detail.<key>".
QString detailText(const char* key, const TranslationArgs& args = {});
// A card tinted with `colour` (8 % background, 30 % border).
QFrame* makeTintedCard(const QColor& colour, const char* objectName, QWidget* parent = nullptr);
// A word-wrapped label in `colour`, bold when asked.
QLabel* makeDetailText(const QString& text, const QColor& colour, int pixelSize, bool bold, const char* objectName,
                       QWidget* parent = nullptr);
// A label showing one icon.
QLabel* makeIconLabel(VectorIcon::Shape shape, int size, const QColor& colour, QWidget* parent = nullptr);
// A flat icon button with a tool tip.
QPushButton* makeIconButton(VectorIcon::Shape shape, const QColor& colour, const QString& toolTip,
                            const char* objectName, QWidget* parent = nullptr);
// Shows or hides the small spinner at the left end of a button.
void setButtonBusy(QPushButton* button, bool busy);

} // namespace tw
