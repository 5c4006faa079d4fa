#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tw {

class ProviderContainer;

// The first-run walk-through of nine pages. Finishing stores the answers in
// the key store (and the wish to start with a notarisation) and, once every
// write succeeded, calls `onCompleted`; a failed write keeps the screen.
class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 9;
    static constexpr int kCommitmentPage = 5;
    static constexpr int kLastPage = 8;

    OnboardingScreen(ProviderContainer& container, std::function<void()> onCompleted, QWidget* parent = nullptr);

    int currentPage() const { return page_; }
    const std::optional<QString>& role() const { return role_; }
    const std::optional<QString>& need() const { return need_; }
    const std::optional<QString>& commitment() const { return commitment_; }
    int demoStep() const { return demoStep_; }
    int planStep() const { return planStep_; }

    // Next page (nothing on the last one).
    void next();
    // Writes the answers; `startNotarisation` also leaves the pending first action.
    void finishOnboarding(bool startNotarisation = false);

Q_SIGNALS:
    void pageChanged(int page);
    // Every write of a finish ended; `succeeded` when all of them did.
    void finishEnded(bool succeeded);

private:
    void onPageChanged(int page);
    void selectCommitment(const QString& key);
    void chooseRole(const QString& key);
    void chooseNeed(const QString& key);
    void render();
    QWidget* buildPage(int index);
    void startDemoAnimation();
    void startPlanAnimation();

    ProviderContainer& container_;
    std::function<void()> onCompleted_;
    int page_ = 0;
    std::optional<QString> role_;
    std::optional<QString> need_;
    std::optional<QString> commitment_;
    bool commitmentAdvancing_ = false;
    int demoStep_ = -1;
    int planStep_ = -1;
    QWidget* dots_ = nullptr;
    QToolButton* skip_ = nullptr;
    QWidget* skipSpace_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QPushButton* next_ = nullptr;
};

} // namespace tw
