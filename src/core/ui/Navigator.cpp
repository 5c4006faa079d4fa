/*
 * Keeps a vector of routes beside the pages of a QStackedWidget, the last route being the one
 * shown. push opens a promise for each route and hands out its future; every removal goes through
 * removeAt, which takes the entry off the vector, completes the promise and then drops the page,
 * after a fade if the top route has one. So routes_ is already up to date while a leaving page may
 * still be fading.
 */
#include "core/ui/Navigator.h"

#include <QGraphicsOpacityEffect>
#include <QPromise>
#include <QPropertyAnimation>

#include <algorithm>

namespace tw {

// Ties a route to the promise behind the future that push returned. The page itself is a plain
// pointer and is not owned here.
struct Navigator::Entry {
    std::unique_ptr<PageRoute> route;
    QPromise<QVariant> result;
};

std::unique_ptr<PageRoute> createDesktopRoute(QWidget* page) {
    auto route = std::make_unique<PageRoute>();
    route->page = page;
    route->forwardTransitionMs = 0;
    route->reverseTransitionMs = 0;
    return route;
}

std::unique_ptr<PageRoute> createPageRoute(QWidget* page) {
    auto route = std::make_unique<PageRoute>();
    route->page = page;
    return route;
}

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {}

Navigator::~Navigator() {
    // Routes still open finish without a result; a QPromise destroyed unfinished would cancel its
    // future instead.
    for (auto& e : routes_) {
        e->result.finish();
    }
}

Navigator* Navigator::of(QWidget* page) {
    // The search starts at the parent, so a navigator passed in is never its own answer.
    for (QWidget* w = page ? page->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
    }
    return nullptr;
}

QWidget* Navigator::topPage() const { return routes_.empty() ? nullptr : routes_.back()->route->page; }

QFuture<QVariant> Navigator::push(std::unique_ptr<PageRoute> route) {
    auto entry = std::make_unique<Entry>();
    entry->route = std::move(route);
    entry->result.start();
    QFuture<QVariant> future = entry->result.future();
    // Page and duration are read before the entry moves into routes_, which leaves `entry` null.
    QWidget* page = entry->route->page;
    const int ms = entry->route->forwardTransitionMs;
    routes_.push_back(std::move(entry));
    addWidget(page);
    setCurrentWidget(page);
    if (ms > 0) {
        fade(page, true, ms, {});
    }
    return future;
}

QFuture<QVariant> Navigator::pushReplacement(std::unique_ptr<PageRoute> route) {
    if (routes_.size() <= 1) {
        return push(std::move(route));
    }
    // The new page is in place before the old one leaves, so the stack never
    // shows the page below for a moment.
    const std::size_t old = routes_.size() - 1;
    routes_[old]->route->reverseTransitionMs = 0;
    QFuture<QVariant> future = push(std::move(route));
    // push only appends, so the index still holds: with A, B on the stack old is 1, the push gives
    // A, B, C, and this leaves A, C.
    removeAt(old, {});
    return future;
}

bool Navigator::pop(const QVariant& result) {
    if (routes_.size() <= 1) {
        return false;
    }
    removeAt(routes_.size() - 1, result);
    return true;
}

bool Navigator::close(QWidget* page, const QVariant& result) {
    // Starts at 1, so the bottom route is never matched.
    for (std::size_t i = 1; i < routes_.size(); ++i) {
        if (routes_[i]->route->page == page) {
            removeAt(i, result);
            return true;
        }
    }
    return false;
}

bool Navigator::contains(QWidget* page) const {
    return std::any_of(routes_.begin(), routes_.end(), [page](const auto& e) { return e->route->page == page; });
}

Navigator* Navigator::of(const QWidget* widget) {
    for (QWidget* w = widget != nullptr ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w)) {
            return nav;
        }
    }
    return nullptr;
}

void Navigator::removeAt(std::size_t index, const QVariant& result) {
    const bool top = index + 1 == routes_.size();
    std::unique_ptr<Entry> entry = std::move(routes_[index]);
    // Off the stack before the future completes, so code that reacts to the result already sees
    // depth() and topPage() without this page.
    routes_.erase(routes_.begin() + static_cast<std::ptrdiff_t>(index));
    QWidget* page = entry->route->page;
    // Only the page the user sees leaves with its transition.
    const int ms = top ? entry->route->reverseTransitionMs : 0;
    entry->result.addResult(result);
    entry->result.finish();
    auto remove = [this, page = QPointer<QWidget>(page)] {
        if (page) {
            removeWidget(page);
            page->deleteLater();
        }
        // The page to show is looked up when the removal runs, not before the fade, since other
        // routes may have come or gone in between.
        if (!routes_.empty()) {
            setCurrentWidget(routes_.back()->route->page);
        }
    };
    if (ms > 0) {
        fade(page, false, ms, remove);
    } else {
        remove();
    }
}

void Navigator::popToBottom() {
    while (routes_.size() > 1) {
        // The gate's new screen must be what the user sees at once.
        routes_.back()->route->reverseTransitionMs = 0;
        pop();
    }
}

void Navigator::fade(QWidget* page, bool in, int ms, std::function<void()> done) {
    auto* effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    // As a child of the page the animation dies with it, so the lambda's plain page pointer is not
    // used after the page is gone.
    auto* animation = new QPropertyAnimation(effect, "opacity", page);
    animation->setDuration(ms);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    QObject::connect(animation, &QPropertyAnimation::finished, this, [page, in, done = std::move(done)] {
        // Only a fade-in drops the effect; after a fade-out it stays at opacity 0, so the page
        // does not flash back before it is removed.
        if (in) {
            page->setGraphicsEffect(nullptr);
        }
        if (done) {
            done();
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace tw
