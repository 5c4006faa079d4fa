#include "main/MyApp.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/storage/StorageProviders.h"
#include "core/ui/DesignScale.h"
#include "core/ui/Navigator.h"

#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tw {

MyApp::MyApp(std::shared_ptr<EncryptedBox> box, QWidget* parent)
    : QWidget(parent),
      container_(new ProviderContainer({overrideWithValue(secureBoxProvider, std::move(box))}, this)),
      navigator_(new Navigator(this)) {
    setObjectName(QStringLiteral("MyApp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator_);
    navigator_->push(createDesktopRoute(new PlaceholderScreen()));
}

void MyApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    DesignScale::setCurrent(DesignScale(QSizeF(event->size())));
}

PlaceholderScreen::PlaceholderScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PlaceholderScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* title = new QLabel(translate(QStringLiteral("ui.placeholder_screen.titre")), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* message = new QLabel(translate(QStringLiteral("ui.placeholder_screen.message")), this);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    layout->addStretch(1);
}

} // namespace tw
