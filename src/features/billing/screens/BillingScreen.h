#pragma once

#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw {

class BillingController;
class BillingLayout;
class ModalCard;

// What the billing screen takes from the shell: the desktop sidebar with the
// billing entry selected (none: the desktop layout goes without).
struct BillingScreenFactories {
    std::function<QWidget*(ProviderContainer&)> sidebar;
};

// The account's credits and subscription: one of two layouts over the one
// billing state, the purchase loop through the promo-code dialog, the
// cancellation and the quote e-mail. Refreshes the state after its first
// frame and whenever the application comes back to the foreground.
class BillingScreen : public QWidget {
    Q_OBJECT
public:
    explicit BillingScreen(ProviderContainer& container, BillingScreenFactories factories = {},
                           QWidget* parent = nullptr);
    ~BillingScreen() override;

    bool isProcessing() const { return processing_; }

    // The purchase loop: the promo-code dialog, the checkout, the dialog
    // again after a refused promo or affiliate code.
    void buyPack(const QString& packId, const QString& packName);
    // The confirmation, then the cancellation; notices shown over `context`.
    void confirmCancelSubscription(QWidget* context);
    // The quote request e-mail in the mail program.
    void launchSupportEmail();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void refreshBilling();
    void setProcessing(bool processing);
    void promptPurchase(const QString& packId, const QString& packName, const QString& lastCode);
    QWidget* buildBody();

    ProviderContainer& container_;
    BillingScreenFactories factories_;
    std::shared_ptr<BillingController> controller_;
    QWidget* body_ = nullptr;
    QWidget* busyLayer_ = nullptr;
    QPointer<BillingLayout> layout_;
    QPointer<ModalCard> cancelDialog_;
    bool processing_ = false;
    int historyTab_ = 0;
};

// The message of a checkout error code.
QString checkoutErrorMessage(const std::string& code);

// The promo-code dialog over `context`'s window: the code trimmed (maybe
// empty) on continue or Enter, none on cancel or a click outside. Closed
// with `context`.
QFuture<std::optional<QString>> showPromoCodeDialog(QWidget* context, const QString& initialCode);

} // namespace tw
