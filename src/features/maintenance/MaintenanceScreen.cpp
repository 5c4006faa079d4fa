/*
 * Builds the maintenance card and keeps a refresher running for as long as the screen exists. The
 * timer and the application's lifecycle signal both lead to the refresher, which calls the action
 * held by the container. The screen does not read the maintenance flag itself.
 */
#include "features/maintenance/MaintenanceScreen.h"

#include "core/i18n/Translator.h"
#include "core/lifecycle/AppLifecycle.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/GateCard.h"
#include "features/maintenance/MaintenanceMode.h"
#include "features/maintenance/MaintenanceRefresher.h"

#include <QLabel>
#include <QProgressBar>
#include <QFrame>
#include <QVBoxLayout>

namespace tw {

MaintenanceScreen::MaintenanceScreen(ProviderContainer& container, std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("MaintenanceScreen"));
    ProviderContainer* c = &container;
    // The action is looked up in the container at each run, so the container must outlive the
    // refresher. As a child of the screen, the refresher is deleted with it.
    refresher_ = new MaintenanceRefresher([c] { return c->read(maintenanceRefreshActionProvider)(); },
                                          MaintenanceRefresher::kInterval, std::move(clock), this);
    refresher_->start();
    // A return to the foreground as the whole application sees it (focus back, not minimised, session unlocked).
    connect(container.read(appLifecycleProvider).get(), &AppLifecycle::stateChanged, refresher_,
            [refresher = refresher_](AppLifecycleState, AppLifecycleState current) {
                // Only the change to Resumed is passed on, translated to the Qt state that
                // onLifecycle() acts on. The refresher is the connection's context, so the link
                // ends when it is destroyed.
                if (current == AppLifecycleState::Resumed) refresher->onLifecycle(Qt::ApplicationActive);
            });

    const GateCard gate = makeGateCard(this, QColor(0xF7, 0xF5, 0xF0));
    gate.card->setObjectName(QStringLiteral("maintenanceCard"));
    QFrame* card = gate.card;
    QVBoxLayout* cardLayout = gate.layout;
    addGateHeading(gate, QStyle::SP_MessageBoxWarning, translate(QStringLiteral("maintenance.title")),
                   translate(QStringLiteral("maintenance.message")));

    auto* progress = new QProgressBar(card);
    progress->setRange(0, 0); // indeterminate
    progress->setTextVisible(false);
    progress->setMaximumSize(120, 6);
    cardLayout->addWidget(progress, 0, Qt::AlignHCenter);
}

// Stops the ticks before the base class deletes the child refresher, whose own destructor calls
// stop() again without effect.
MaintenanceScreen::~MaintenanceScreen() { refresher_->stop(); }

} // namespace tw
