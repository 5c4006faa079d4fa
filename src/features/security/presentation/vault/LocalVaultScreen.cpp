/*
 * Switches between a narrow vault layout kept for the screen's life and a wide one made when
 * needed, choosing again at each show and resize.
 */
#include "features/security/presentation/vault/LocalVaultScreen.h"

#include <QStackedLayout>

namespace tw {

LocalVaultScreen::LocalVaultScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), stack_(new QStackedLayout(this)),
      mobile_(new VaultLayout(container, VaultLayoutKind::Mobile)) {
    setObjectName(QStringLiteral("localVaultScreen"));
    stack_->addWidget(mobile_);
}

void LocalVaultScreen::showEvent(QShowEvent* event) {
    // The window may differ from the one the last resize saw, so the choice is made again.
    chooseLayout();
    QWidget::showEvent(event);
}

void LocalVaultScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout();
}

void LocalVaultScreen::chooseLayout() {
    // The whole window decides, not the room this screen is given.
    const bool wide = window()->width() >= kDesktopMinWidth;
    if (wide && !desktop_) {
        desktop_ = new LocalVaultDesktopLayout(container_);
        stack_->addWidget(desktop_);
        stack_->setCurrentWidget(desktop_);
    } else if (!wide && desktop_) {
        stack_->setCurrentWidget(mobile_);
        stack_->removeWidget(desktop_);
        desktop_->deleteLater();
        // Cleared at once, although the widget is deleted later: the next wide resize must build a
        // new one.
        desktop_ = nullptr;
    }
}

} // namespace tw
