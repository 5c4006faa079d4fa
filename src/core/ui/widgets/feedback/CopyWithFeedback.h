#pragma once

#include "core/timing/Clock.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace tw {

// The one way the application copies a value: the clipboard gets the text,
// the platform a selection tick, and the window a short toast with the
// (already translated) message, announced to screen readers. Fails, before
// any feedback, when the clipboard write fails.
QFuture<void> copyWithFeedback(QWidget* context, const QString& text, const QString& message);

// Shows the copy toast over `overlay` (a window): the one toast of the
// application replaces any earlier one at once and lives 1,800 ms.
void showCopiedToast(QWidget* overlay, const QString& message, Qt::LayoutDirection direction);

// The toast on screen, or none.
QWidget* currentCopiedToast();

inline constexpr int kCopiedToastMs = 1800;
inline constexpr int kCopiedToastEnterMs = 180;

// Seams of the process-wide toast, for tests and the screen gallery.
struct CopyFeedbackHooks {
    std::shared_ptr<Clock> clock;                               // the toast's life
    std::function<void(const QString&)> writeClipboard;         // throws on failure
    std::function<void()> haptic;                               // selection tick
};
void setCopyFeedbackHooks(CopyFeedbackHooks hooks);
// Back to the system clock, the system clipboard and no haptics (none on this platform).
void resetCopyFeedbackHooks();

} // namespace tw
