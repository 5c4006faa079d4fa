#pragma once

#include "../HubFixture.h"
#include "core/ui/Navigator.h"
#include "features/security/presentation/hub/screens/HubScreenFactories.h"
#include "features/security/presentation/hub/screens/NotarisationHubScreen.h"

#include <QVBoxLayout>

namespace tw::test {

// The hub's screen over the fixture's model and clock, in a window of its own
// on a navigator above a bottom page.
class HubScreenFixture : public HubFixture {
protected:
    // The screen in a shown window of that width.
    NotarisationHubScreen* place(int width, HubScreenFactories factories) {
        // The fixture owns the hub; the screen is gone before it is.
        shared_ = std::shared_ptr<NotarisationHubModel>(hub_.get(), [](NotarisationHubModel*) {});
        container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(notarisationHubProvider, shared_),
            overrideWithValue(hubClockProvider, std::shared_ptr<Clock>(clock_)),
        });
        window_ = std::make_unique<QWidget>();
        window_->resize(width, 844);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator_ = new Navigator(window_.get());
        layout->addWidget(navigator_);
        navigator_->push(createDesktopRoute(new QWidget));
        auto* screen = new NotarisationHubScreen(*container_, std::move(factories));
        navigator_->push(createDesktopRoute(screen));
        window_->show();
        return screen;
    }

    // The screen's own factories, but the billing refresh that would reach a peer.
    static HubScreenFactories quietFactories() {
        auto f = HubScreenFactories::defaults();
        f.refreshBilling = [](ProviderContainer&) {};
        return f;
    }

    std::shared_ptr<NotarisationHubModel> shared_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
    Navigator* navigator_ = nullptr;
};

} // namespace tw::test
