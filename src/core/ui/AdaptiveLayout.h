#pragma once

#include <QWidget>

#include <functional>

namespace tw {

// Shows a mobile or a desktop version of a screen by the width its parent
// gives it (not the window's): desktop from 1024 wide. Only the child for the
// current width is built, by its factory, once that width is known (the first
// layout pass); the one that disappears is destroyed with its state.
class AdaptiveLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesktopMinWidth = 1024;
    using Factory = std::function<QWidget*()>;

    AdaptiveLayout(Factory mobile, Factory desktop, QWidget* parent = nullptr);

    static bool isDesktopWidth(double width) { return width >= kDesktopMinWidth; }

    bool showsDesktop() const { return showingDesktop_; }
    // Null until the first layout pass.
    QWidget* currentChild() const { return child_; }

Q_SIGNALS:
    void childChanged(bool desktop);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose(int width);
    Factory mobile_;
    Factory desktop_;
    QWidget* child_ = nullptr;
    bool showingDesktop_ = false;
};

} // namespace tw
