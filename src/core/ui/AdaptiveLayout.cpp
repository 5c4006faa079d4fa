#include "core/ui/AdaptiveLayout.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace tw {

AdaptiveLayout::AdaptiveLayout(Factory mobile, Factory desktop, QWidget* parent)
    : QWidget(parent), mobile_(std::move(mobile)), desktop_(std::move(desktop)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Nothing is built before the parent has given a width: the first resize
    // event (sent at the latest when the widget is first shown) builds the
    // one child that width calls for.
}

void AdaptiveLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choose(event->size().width());
}

void AdaptiveLayout::choose(int width) {
    const bool desktop = isDesktopWidth(width);
    if (child_ != nullptr && desktop == showingDesktop_) {
        return;
    }
    if (child_ != nullptr) {
        layout()->removeWidget(child_);
        child_->deleteLater();
        child_->hide();
    }
    showingDesktop_ = desktop;
    child_ = desktop ? desktop_() : mobile_();
    layout()->addWidget(child_);
    child_->show();
    Q_EMIT childChanged(desktop);
}

} // namespace tw
