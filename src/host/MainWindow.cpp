/*
 * Builds the main window around one central view and emits firstExposed once, when the window is
 * first really on screen.
 */
#include "host/MainWindow.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace tw::host {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), view_(new QWidget(this)) {
    setWindowTitle(QStringLiteral("Tarnwick"));
    setObjectName(QStringLiteral("TarnwickMainWindow"));
    view_->setObjectName(QStringLiteral("applicationView"));
    setCentralWidget(view_);
    resize(1280, 820);
    setMinimumSize(390, 600);
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (!exposed_ && (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest ||
                      event->type() == QEvent::Paint || event->type() == QEvent::Show)) {
        // A Show event can come before the native window is exposed, so the event type alone is
        // not enough; later events repeat the check.
        if (windowHandle() != nullptr && windowHandle()->isExposed()) {
            exposed_ = true;
            // The zero timer emits the signal from the event loop, after this handler has
            // returned. The flag is set first, so only one is queued.
            QTimer::singleShot(0, this, &MainWindow::firstExposed);
        }
    }
    return handled;
}

} // namespace tw::host
