#pragma once

#include "features/admin/AdminUsers.h"

#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace tw {

// The adjustment of one account: credits, monthly allowance, price and
// storage limit on sliders that snap to their divisions. It edits copies of
// the row's values; a slider never moved leaves its value as the row had it.
// Apply hands the four values back; cancel discards them.
class AdminUserManagementPanel : public QWidget {
    Q_OBJECT
public:
    using Apply = std::function<void(double credits, int monthlyQuota, double price, double storageLimit)>;

    AdminUserManagementPanel(const AdminUserItem& user, Apply onApply, QWidget* parent = nullptr);

    double credits() const { return credits_; }
    int monthlyQuota() const { return monthlyQuota_; }
    double price() const { return price_; }
    double storageLimit() const { return storageLimit_; }

Q_SIGNALS:
    // Cancel pressed, or apply pressed after the values were handed back.
    void finished();

private:
    QSlider* addSliderRow(const char* labelKey, const char* objectName, QRgb colour, const AdminSliderScale& scale,
                          double value, QLabel** valueLabel);
    void render();

    Apply onApply_;
    double credits_;
    int monthlyQuota_;
    double price_;
    double storageLimit_;
    QLabel* creditsValue_ = nullptr;
    QLabel* quotaValue_ = nullptr;
    QLabel* priceValue_ = nullptr;
    QLabel* storageValue_ = nullptr;
};

} // namespace tw
