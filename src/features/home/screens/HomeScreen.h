#pragma once

#include "core/state/ProviderContainer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;
class QScrollArea;
class QLabel;

namespace tw {

class AdaptiveLayout;

// The work every home layout starts after its first frame, in this order and
// waiting for none: proof reload, time-stamp catch-up, billing refresh (then
// the pending first action and the account activation). Tests count them.
struct HomeActions {
    std::function<void(ProviderContainer&)> reloadProofs;
    std::function<void(ProviderContainer&)> catchUpTimestamps;
    std::function<void(ProviderContainer&)> refreshBilling;
    std::function<void(ProviderContainer&, QWidget* context)> activateAccount;
    static HomeActions defaults();
};
extern const Provider<std::shared_ptr<const HomeActions>> homeActionsProvider;

// Screens the home opens that the sidebar does not: the others come from
// `sidebarDestinationsProvider`, so both always open the same screen.
struct HomeScreenFactories {
    using Factory = std::function<QWidget*(ProviderContainer&)>;
    Factory newNotarisation;
    Factory webConstatHub;
    Factory photo;
    Factory video;
    Factory audio;
    static HomeScreenFactories defaults();
};
extern const Provider<std::shared_ptr<const HomeScreenFactories>> homeScreenFactoriesProvider;

// The home the root gate shows once every test passes: the mobile dashboard
// below 1024 wide, the desktop dashboard with the sidebar from 1024.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(ProviderContainer& container, QWidget* parent = nullptr);
    AdaptiveLayout* adaptive() const { return adaptive_; }

private:
    AdaptiveLayout* adaptive_;
};

// What both dashboards share: the start-of-home actions (once per layout,
// after its first frame), the pending first action, and opening a screen
// with the reloads on its return.
class HomeLayoutBase : public QWidget {
    Q_OBJECT
public:
    enum class OnReturn { Nothing, Proofs, ProofsAndBilling };
    // Pushes `page` with the standard transition; the reload runs when its
    // route completes, while this layout still exists.
    void open(QWidget* page, OnReturn onReturn);
    void reloadProofs();
    void refreshBilling();

Q_SIGNALS:
    // The pending first action was acted on (the screen is pushed).
    void pendingActionOpened();

protected:
    HomeLayoutBase(ProviderContainer& container, const QString& objectName, QWidget* parent);
    // Rebuilds the page (the language changed, the session changed).
    virtual void render() = 0;
    ProviderContainer& container_;

private:
    void runStartOfHome();
    void checkPendingAction();
};

class HomeDesktopLayout : public HomeLayoutBase {
    Q_OBJECT
public:
    explicit HomeDesktopLayout(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    void render() override;

private:
    void renderBilling();
    QWidget* buildDashboard();
    QVBoxLayout* page_ = nullptr;
    QWidget* body_ = nullptr;
    QPointer<QWidget> balanceHolder_;
    QPointer<QWidget> depositsHolder_;
};

class HomeMobileLayout : public HomeLayoutBase {
    Q_OBJECT
public:
    explicit HomeMobileLayout(ProviderContainer& container, QWidget* parent = nullptr);
    // Makes `code` the application's language (nothing when it is current).
    void chooseLanguage(const QString& code);

protected:
    void render() override;

private:
    void renderCredits();
    QWidget* buildAppBar();
    QWidget* buildBody();
    QVBoxLayout* page_ = nullptr;
    QWidget* appBar_ = nullptr;
    QWidget* body_ = nullptr;
    QPointer<QWidget> creditsHolder_;
};

// The post-quantum status, by the identity check: operational only when the
// stored phrase is bound to the account.
class QuantumStatusView : public QWidget {
    Q_OBJECT
public:
    enum class Form { Banner, Badge };
    QuantumStatusView(ProviderContainer& container, Form form, QWidget* parent = nullptr);
    int status() const { return status_; }

private:
    void apply(int status);
    Form form_;
    int status_ = 0;
    int generation_ = 0;
    QWidget* dot_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* detail_ = nullptr;
};

} // namespace tw
