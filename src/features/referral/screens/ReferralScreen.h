#pragma once

#include "core/state/ProviderContainer.h"
#include "features/referral/ReferralModels.h"

#include <QFuture>
#include <QString>
#include <QWidget>

#include <optional>

namespace tw {

// The signed-in user's referral code with copy and share, the referral
// counters, why free credits are refused, and the entry to apply a code
// while that is still allowed. One layout, at most 640 wide. The summary is
// fetched at every opening, after a retry and after a code was applied.
class ReferralScreen : public QWidget {
    Q_OBJECT
public:
    explicit ReferralScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // Fetches the summary again.
    void reload();

private:
    void showBody(QWidget* body);
    QWidget* content(const ReferralSummary& summary);
    QWidget* message(const QString& text, bool withRetry);

    ProviderContainer& container_;
    QWidget* body_ = nullptr;
    int generation_ = 0;
};

// The code dialog over `context`'s window: true when a code was applied,
// false on Cancel, none when dismissed otherwise. Closed with `context`.
QFuture<std::optional<bool>> showReferralCodeDialog(ProviderContainer& container, QWidget* context);

// The message of an apply outcome.
QString referralApplyMessage(const ReferralApplyResult& result);

// The start-of-home hook: activates the account once, refreshes the billing
// state when credits were added and says how many, over the window that
// `context` was in when the wait began (even if `context` is gone by then).
void runAccountActivation(ProviderContainer& container, QWidget* context);

} // namespace tw
