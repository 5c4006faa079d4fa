#pragma once

#include <QWidget>

#include <memory>

namespace tw {

class EncryptedBox;
class Navigator;
class ProviderContainer;

// The root of the visible tree: the provider container with the opened box
// as its root override, the design-size scaling that follows the window, and
// the one navigator whose bottom page is the first screen.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(std::shared_ptr<EncryptedBox> box, QWidget* parent = nullptr);

    ProviderContainer& container() const { return *container_; }
    Navigator& navigator() const { return *navigator_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ProviderContainer* container_;
    Navigator* navigator_;
};

// Shown after start-up until the screens that choose the first page exist.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderScreen(QWidget* parent = nullptr);
};

} // namespace tw
