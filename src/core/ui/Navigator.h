#pragma once

#include <QFuture>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <memory>
#include <vector>

class QPropertyAnimation;

namespace tw {

// A page on the navigator's stack and how it enters and leaves.
struct PageRoute {
    QWidget* page = nullptr;
    int forwardTransitionMs = 300;
    int reverseTransitionMs = 300;
};

// The route of the desktop layouts: the page is shown at once when pushed
// and gone at once when popped. The result type is read by the caller from
// the QVariant that push's future yields.
std::unique_ptr<PageRoute> createDesktopRoute(QWidget* page);

// An ordinary route with the default fade transition.
std::unique_ptr<PageRoute> createPageRoute(QWidget* page);

// A stack of full pages; the top one is shown. Routes with a transition
// fade the page in and out; pages leave the stack (and are deleted) when popped.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Completes with the value given to pop (an invalid QVariant for none).
    QFuture<QVariant> push(std::unique_ptr<PageRoute> route);
    // Replaces the top route by `route`: the old page leaves at once (its
    // future completes without a value) and the routes below stay. The
    // bottom route is never replaced: above it, `route` is pushed instead.
    QFuture<QVariant> pushReplacement(std::unique_ptr<PageRoute> route);
    // Removes the top page; false when only the bottom page is left.
    bool pop(const QVariant& result = {});
    // Removes every page above the bottom one.
    void popToBottom();
    // Removes the route of `page` wherever it is on the stack, for a screen
    // that closes itself. False, and nothing removed, when the route is gone
    // already or is the bottom one.
    bool close(QWidget* page, const QVariant& result = {});
    bool contains(QWidget* page) const;

    // The navigator that holds `widget`, or null.
    static Navigator* of(const QWidget* widget);

    int depth() const { return static_cast<int>(routes_.size()); }
    // The navigator that shows `page` (its nearest ancestor), or none.
    static Navigator* of(QWidget* page);
    QWidget* topPage() const;

private:
    struct Entry;
    void fade(QWidget* page, bool in, int ms, std::function<void()> done);
    void removeAt(std::size_t index, const QVariant& result);
    std::vector<std::unique_ptr<Entry>> routes_;
};

} // namespace tw
