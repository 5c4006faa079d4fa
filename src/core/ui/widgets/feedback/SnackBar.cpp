/*
 * Shows one message bar at a time at the bottom of a window and removes it after the given time.
 * The overload taking a kind only picks a background and passes on to the one taking a colour,
 * which replaces the current bar and starts the timer. The bar derives its text colour from the
 * background and places itself again when the window is resized.
 */
#include "core/ui/widgets/feedback/SnackBar.h"

#include "core/ui/AppTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace tw {
namespace {

QPointer<QWidget>& current() {
    static QPointer<QWidget> bar;
    return bar;
}

// Relative luminance (sRGB), to keep the text readable on any background.
double luminance(const QColor& c) {
    const auto linear = [](double v) { return std::pow(v, 2.2); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

class SnackBarWidget : public QWidget {
public:
    SnackBarWidget(QWidget* window, const QString& text, const QColor& background) : QWidget(window) {
        const AppTheme& theme = currentTheme();
        // Pure red has a luminance of about 0.21 and gets white text; pure yellow has about 0.93
        // and gets dark text.
        const QColor foreground = luminance(background) > 0.4 ? QColor(0x1A, 0x1A, 0x1A) : QColor(Qt::white);
        setObjectName(QStringLiteral("snackBar"));
        // A QWidget subclass needs this attribute to paint a style sheet background.
        setAttribute(Qt::WA_StyledBackground);
        // arg() fills the lowest-numbered marker first, so the values follow the numbers and not
        // the text, where %4 stands before %3.
        setStyleSheet(QStringLiteral("#snackBar { background: %1; border-radius: %2px; }"
                                     "QLabel { color: %4; font-size: %3px; background: transparent; }")
                          .arg(background.name())
                          .arg(theme.metrics.radiusSmall)
                          .arg(theme.type.body)
                          .arg(foreground.name()));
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
        const int width = std::min(currentTheme().metrics.contentMaxWidth + 2 * margin, window->width() - 2 * margin);
        // Wrapped text makes the height depend on the width, so the width is settled first; longer
        // text grows the bar upwards from its bottom margin.
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
        setGeometry((window->width() - width) / 2, window->height() - margin - height, width, height);
    }
};

} // namespace

QWidget* currentSnackBar() { return current().data(); }

void showSnackBar(QWidget* context, const QString& text, SnackKind kind, int durationMs) {
    const AppTheme& theme = currentTheme();
    showSnackBar(context, text,
                 kind == SnackKind::Error     ? theme.error
                 : kind == SnackKind::Success ? theme.success
                                              : QColor::fromRgba(AppTheme::kSnackBar),
                 durationMs);
}

void showSnackBar(QWidget* context, const QString& text, const QColor& background, int durationMs) {
    if (context == nullptr) return;
    if (QWidget* old = current().data()) {
        old->hide();
        old->deleteLater();
    }
    // The bar belongs to the window, so it stays when only a child widget given as context is
    // destroyed.
    auto* bar = new SnackBarWidget(context->window(), text, background);
    current() = bar;
    bar->show();
    bar->raise();
    // With bar as the receiver, the call is dropped if the bar is deleted earlier. Each timer acts
    // on its own bar, so that of a replaced bar cannot hide its successor. The slot empties itself
    // once the bar is destroyed.
    QTimer::singleShot(durationMs, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
}

} // namespace tw
