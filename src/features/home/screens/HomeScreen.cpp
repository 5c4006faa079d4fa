#include "features/home/screens/HomeScreen.h"

#include "core/ui/AdaptiveLayout.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tw {
namespace {
constexpr const char* kTitle = "ui.home_screen.tableau_de_bord";
}

HomeScreen::HomeScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveLayout([] { return new HomeMobileLayout; },
                                         [&container] { return new HomeDesktopLayout(container); }, this));
}

HomeMobileLayout::HomeMobileLayout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomeMobileLayout"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeTitledColumn(QString::fromLatin1(kTitle), false));
}

HomeDesktopLayout::HomeDesktopLayout(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomeDesktopLayout"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const SidebarAccount account = sidebarAccount(container);
    row->addWidget(new DesktopSidebar(container, DesktopSidebar::Home, account.email, account.isAdministrator, this));
    row->addWidget(makeTitledColumn(QString::fromLatin1(kTitle), false), 1);
}

} // namespace tw
