#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace tw {

// Plain: the authentication screens; Error red and Success green elsewhere.
enum class SnackKind { Plain, Error, Success };

inline constexpr int kSnackBarMs = 4000;

// A short message at the bottom of the context's window; a new one replaces
// the one on screen, for `durationMs`. Nothing happens without a context.
void showSnackBar(QWidget* context, const QString& text, SnackKind kind = SnackKind::Plain, int durationMs = kSnackBarMs);

// The same on a background of the screen's design; the text is white, or
// dark on a light background.
void showSnackBar(QWidget* context, const QString& text, const QColor& background, int durationMs = kSnackBarMs);

// The snack bar on screen, or none (tests).
QWidget* currentSnackBar();

} // namespace tw
