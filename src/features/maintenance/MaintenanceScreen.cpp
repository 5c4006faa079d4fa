#include "features/maintenance/MaintenanceScreen.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/GateCard.h"
#include "features/maintenance/MaintenanceMode.h"
#include "features/maintenance/MaintenanceRefresher.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QFrame>
#include <QVBoxLayout>

namespace tw {

MaintenanceScreen::MaintenanceScreen(ProviderContainer& container, std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("MaintenanceScreen"));
    ProviderContainer* c = &container;
    refresher_ = new MaintenanceRefresher([c] { return c->read(maintenanceRefreshActionProvider)(); },
                                          MaintenanceRefresher::kInterval, std::move(clock), this);
    refresher_->start();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, refresher_, &MaintenanceRefresher::onLifecycle);
    }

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

MaintenanceScreen::~MaintenanceScreen() { refresher_->stop(); }

} // namespace tw
