/*
 * Shows a short message in a strip near the bottom of a window, one at a time for the whole
 * program. showSnackBar makes the strip a child of the context's window, keeps it in one shared
 * pointer and starts the timer that hides and deletes it. The strip filters its window's events to
 * follow resizes.
 */
#include "core/ui/widgets/SnackBar.h"

#include "core/ui/AppTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace tw {
namespace {

// Turns null by itself once the bar is destroyed, be it by the timer or along with its window.
QPointer<QWidget>& current() {
    static QPointer<QWidget> bar;
    return bar;
}

class SnackBarWidget : public QWidget {
public:
    SnackBarWidget(QWidget* window, const QString& text, SnackKind kind) : QWidget(window) {
        const AppTheme& theme = currentTheme();
        const QColor background = kind == SnackKind::Error     ? theme.error
                                  : kind == SnackKind::Success ? theme.success
                                                               : QColor::fromRgba(AppTheme::kSnackBar);
        setObjectName(QStringLiteral("snackBar"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#snackBar { background: %1; border-radius: %2px; }"
                                     "QLabel { color: white; font-size: %3px; background: transparent; }")
                          .arg(background.name())
                          .arg(theme.metrics.radiusSmall)
                          .arg(theme.type.body));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(theme.metrics.gap, 14, theme.metrics.gap, 14);
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("message"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label);
        window->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, event);
    }

private:
    void place() {
        const QWidget* window = parentWidget();
        const int margin = currentTheme().metrics.gap;
        // With a margin of 16 and a content width of 600, a window 400 wide gives min(632, 368) =
        // 368, and one 1000 wide gives 632 at x = 184.
        const int width = std::min(currentTheme().metrics.contentMaxWidth + 2 * margin, window->width() - 2 * margin);
        // The label wraps, so the height depends on the width just chosen.
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
        setGeometry((window->width() - width) / 2, window->height() - margin - height, width, height);
    }
};

} // namespace

QWidget* currentSnackBar() { return current().data(); }

void showSnackBar(QWidget* context, const QString& text, SnackKind kind, int durationMs) {
    if (context == nullptr) return;
    if (QWidget* old = current().data()) {
        old->hide();
        old->deleteLater();
    }
    auto* bar = new SnackBarWidget(context->window(), text, kind);
    current() = bar;
    bar->show();
    bar->raise();
    // With the bar as context, the lambda is dropped if the bar is destroyed first.
    QTimer::singleShot(durationMs, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
}

} // namespace tw
