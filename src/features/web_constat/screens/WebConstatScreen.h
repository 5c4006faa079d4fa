#pragma once

#include <QWidget>

namespace tw {

class AdaptiveLayout;
class ProviderContainer;

// The web capture wizard: the notice below 1,024 pixels, the wizard above.
// Closes itself with true after a sealing's done action, without a result
// otherwise.
class WebConstatScreen : public QWidget {
    Q_OBJECT
public:
    explicit WebConstatScreen(ProviderContainer& container, QWidget* parent = nullptr);
    AdaptiveLayout* adaptiveLayout() const { return adaptive_; }

private:
    AdaptiveLayout* adaptive_ = nullptr;
};

// The device's captures: the notice below 1,024 pixels, the list above.
class WebConstatHubScreen : public QWidget {
    Q_OBJECT
public:
    explicit WebConstatHubScreen(ProviderContainer& container, QWidget* parent = nullptr);
    AdaptiveLayout* adaptiveLayout() const { return adaptive_; }

private:
    AdaptiveLayout* adaptive_ = nullptr;
};

} // namespace tw
