/*
 * Builds the root widget around a provider container and a navigator, then pushes the gate as the
 * bottom route. The container must exist before the gate and outlive the screens, which sets the
 * order of both construction and destruction. Resizes of this widget update the shared
 * `DesignScale`.
 */
#include "main/MyApp.h"

#include "core/lifecycle/AppLifecycle.h"
#include "core/ui/DesignScale.h"
#include "core/ui/Navigator.h"
#include "main/gate/AuthChecker.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace tw {

MyApp::MyApp(std::vector<ProviderOverride> overrides, GateScreenFactories screens, QWidget* parent)
    : QWidget(parent), container_(new ProviderContainer(std::move(overrides), this)), navigator_(new Navigator(this)) {
    setObjectName(QStringLiteral("MyApp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator_);
    gate_ = new AuthChecker(*container_, *navigator_, std::move(screens));
    navigator_->push(createDesktopRoute(gate_));
}

// The container was created first, so Qt's own clean-up of children would reach it before the
// navigator. Deleting the navigator by hand also takes it off the child list, so it is not deleted
// twice.
MyApp::~MyApp() {
    // The screens read the container until they are gone: they go first.
    delete navigator_;
}

void MyApp::followDesktopLifecycle(QWidget* mainWindow) {
    // Not stored: this object is passed as the parent and takes care of its lifetime.
    new DesktopLifecycleSource(*container_->read(appLifecycleProvider), mainWindow, this);
}

void MyApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    DesignScale::setCurrent(DesignScale(QSizeF(event->size())));
}

} // namespace tw
