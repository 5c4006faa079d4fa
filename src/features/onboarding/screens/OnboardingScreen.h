#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace tw {

class ProviderContainer;

// The first-run onboarding. Finishing it calls `onCompleted` once; its pages
// and answers come later.
class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    OnboardingScreen(ProviderContainer& container, std::function<void()> onCompleted, QWidget* parent = nullptr);

private:
    void finish();
    std::function<void()> onCompleted_;
    QPushButton* finishButton_;
    bool finished_ = false;
};

} // namespace tw
