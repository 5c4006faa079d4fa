#pragma once

#include "core/ui/Navigator.h"

#include <QFuture>
#include <QLabel>
#include <QSize>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace tw::test {

// A shown window holding a navigator: at the bottom a label that stands for
// the page the screen is opened from (`below`), above it `page` in a route
// that `route` makes.
struct NavigatorHost {
    QWidget window;
    Navigator* navigator;
    QFuture<QVariant> pushed; // what the page answers when popped

    NavigatorHost(QSize size, QWidget* page, const QString& below = QStringLiteral("home"),
                  std::unique_ptr<PageRoute> (*route)(QWidget*) = createDesktopRoute)
        : navigator(new Navigator(&window)) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        navigator->push(createDesktopRoute(new QLabel(below)));
        pushed = navigator->push(route(page));
        window.resize(size);
        window.show();
    }
    QWidget* top() const { return navigator->topPage(); }
};

} // namespace tw::test
