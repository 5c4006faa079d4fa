#pragma once

#include <QWidget>

namespace tw {

class ProviderContainer;

// The home dashboard the root gate shows once every test passes: the
// mobile layout below 1024 wide, the desktop layout with the sidebar and
// its home entry selected from 1024. The dashboards fill it later.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(ProviderContainer& container, QWidget* parent = nullptr);
};

class HomeMobileLayout : public QWidget {
    Q_OBJECT
public:
    explicit HomeMobileLayout(QWidget* parent = nullptr);
};

class HomeDesktopLayout : public QWidget {
    Q_OBJECT
public:
    explicit HomeDesktopLayout(ProviderContainer& container, QWidget* parent = nullptr);
};

} // namespace tw
