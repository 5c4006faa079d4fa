#include "features/maintenance/MaintenanceScreen.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "features/maintenance/MaintenanceMode.h"
#include "features/maintenance/MaintenanceRefresher.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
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

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF7, 0xF5, 0xF0));
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addStretch(1);
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("maintenanceCard"));
    card->setMaximumWidth(460);
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setSpacing(16);

    auto* icon = new QLabel(card);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(56, 56));
    icon->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(icon);

    auto* title = new QLabel(translate(QStringLiteral("maintenance.title")), card);
    title->setObjectName(QStringLiteral("title"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    cardLayout->addWidget(title);

    auto* message = new QLabel(translate(QStringLiteral("maintenance.message")), card);
    message->setObjectName(QStringLiteral("message"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    cardLayout->addWidget(message);

    auto* progress = new QProgressBar(card);
    progress->setRange(0, 0); // indeterminate
    progress->setTextVisible(false);
    progress->setMaximumSize(120, 6);
    cardLayout->addWidget(progress, 0, Qt::AlignHCenter);

    pageLayout->addWidget(card, 0, Qt::AlignHCenter);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
}

MaintenanceScreen::~MaintenanceScreen() { refresher_->stop(); }

} // namespace tw
