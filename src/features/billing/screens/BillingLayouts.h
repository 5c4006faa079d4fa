#pragma once

#include "features/billing/BillingInfo.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include <QAbstractButton>

namespace tw {

// What the layouts hand back to the billing screen.
struct BillingActions {
    std::function<void(const QString& packId, const QString& packName)> buyPack;
    std::function<void(QWidget* card)> cancelSubscription;
    std::function<void()> contactSales;
    std::function<void(int tab)> tabChanged; // the history tab shown, kept by the screen
};

// Both layouts draw the same figures from a BillingInfo and compute nothing
// else; while the screen is busy every offer button and the cancel button
// are disabled.
class BillingLayout : public QWidget {
    Q_OBJECT
public:
    void setProcessing(bool processing);
    bool isProcessing() const { return processing_; }

protected:
    explicit BillingLayout(QWidget* parent) : QWidget(parent) {}
    void addActionButton(QAbstractButton* button) { actionButtons_.emplace_back(button); }
    bool processing_ = false;

private:
    std::vector<QPointer<QAbstractButton>> actionButtons_;
};

// Below 1024 wide: a back button and one scrolling column.
class BillingMobileLayout : public BillingLayout {
    Q_OBJECT
public:
    BillingMobileLayout(const BillingInfo& info, int tab, bool processing, BillingActions actions,
                        std::function<void()> back, QWidget* parent = nullptr);
};

// From 1024 wide: the sidebar (entry 5), the header with the e-mail, and two columns.
class BillingDesktopLayout : public BillingLayout {
    Q_OBJECT
public:
    BillingDesktopLayout(const BillingInfo& info, int tab, bool processing, BillingActions actions,
                         const QString& userEmail, QWidget* sidebar, QWidget* parent = nullptr);
};

} // namespace tw
