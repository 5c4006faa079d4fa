/*
 * Hosts the capture wizard and the capture list as two screens of the same shape. Each constructor
 * makes one leave callback with closer() and gives an AdaptiveLayout two builders, one for the
 * mobile notice and one for the desktop page. Both builders share that callback, so either version
 * closes the whole screen and not just itself.
 */
#include "features/web_constat/screens/WebConstatScreen.h"

#include "core/state/ProviderContainer.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/web_constat/screens/ConstatWidgets.h"
#include "features/web_constat/screens/WebConstatDesktopLayout.h"
#include "features/web_constat/screens/WebConstatHubDesktopLayout.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tw {
namespace {

// The QPointer turns null when the screen is destroyed, so a late call does nothing. The navigator
// is looked up at call time because this runs inside the constructors, when the screen may not yet
// sit under one.
std::function<void(QVariant)> closer(QWidget* screen) {
    QPointer<QWidget> page(screen);
    return [page](const QVariant& result) {
        if (!page) return;
        if (Navigator* navigator = Navigator::of(page.data())) navigator->close(page.data(), result);
    };
}

} // namespace

WebConstatScreen::WebConstatScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WebConstatScreen"));
    fillBackground(this, currentTheme().surface);
    // Read once, not watched; an empty phrase is refused by the sealing.
    QString mnemonic;
    // If the lookup throws or there is no phrase, the mnemonic stays empty and the screen still
    // opens.
    try {
        if (auto phrase = container.read(sovereignIdentityServiceProvider)->getMnemonic()) {
            mnemonic = QString::fromStdString(*phrase);
        }
    } catch (const std::exception&) {
    }
    auto leave = closer(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ProviderContainer* c = &container;
    // The builders capture by value, so they do not depend on this constructor's locals. The
    // container is held by pointer and must outlive them.
    adaptive_ = new AdaptiveLayout([leave]() -> QWidget* { return new WebConstatMobileLayout([leave] { leave({}); }); },
                                   [c, mnemonic, leave]() -> QWidget* {
                                       return new WebConstatDesktopLayout(*c, mnemonic, leave);
                                   },
                                   this);
    adaptive_->setObjectName(QStringLiteral("adaptiveLayout"));
    layout->addWidget(adaptive_);
}

WebConstatHubScreen::WebConstatHubScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WebConstatHubScreen"));
    fillBackground(this, currentTheme().surface);
    auto leave = closer(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ProviderContainer* c = &container;
    // The mobile layout's callback takes no argument, so a small wrapper supplies an empty result.
    adaptive_ = new AdaptiveLayout([leave]() -> QWidget* { return new WebConstatMobileLayout([leave] { leave({}); }); },
                                   [c, leave]() -> QWidget* { return new WebConstatHubDesktopLayout(*c, leave); }, this);
    adaptive_->setObjectName(QStringLiteral("adaptiveLayout"));
    layout->addWidget(adaptive_);
}

} // namespace tw
