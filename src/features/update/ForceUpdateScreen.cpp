#include "features/update/ForceUpdateScreen.h"

#include "core/i18n/Translator.h"
#include "core/log/DiagnosticLogger.h"
#include "core/state/ProviderContainer.h"
#include "features/update/UpdateGate.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace tw {

ForceUpdateScreen::ForceUpdateScreen(ProviderContainer& container, OpenExternal openExternal, QWidget* parent)
    : QWidget(parent), openExternal_(std::move(openExternal)) {
    setObjectName(QStringLiteral("ForceUpdateScreen"));
    if (!openExternal_) {
        openExternal_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    const QString link = container.read(updateUrlProvider).trimmed();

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
    card->setMaximumWidth(460);
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setSpacing(16);

    auto* icon = new QLabel(card);
    icon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(56, 56));
    icon->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(icon);

    auto* title = new QLabel(translate(QStringLiteral("update.force.title")), card);
    title->setObjectName(QStringLiteral("title"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    cardLayout->addWidget(title);

    auto* message = new QLabel(translate(QStringLiteral("update.force.message")), card);
    message->setObjectName(QStringLiteral("message"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    cardLayout->addWidget(message);

    if (!link.isEmpty()) {
        auto* button = new QPushButton(translate(QStringLiteral("update.force.button")), card);
        button->setObjectName(QStringLiteral("updateButton"));
        connect(button, &QPushButton::clicked, this, [this, link] { openUpdateLink(link); });
        cardLayout->addWidget(button);
    } else {
        auto* note = new QLabel(translate(QStringLiteral("update.force.no_link")), card);
        note->setObjectName(QStringLiteral("noLink"));
        QFont italic = note->font();
        italic.setItalic(true);
        note->setFont(italic);
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        cardLayout->addWidget(note);
    }

    pageLayout->addWidget(card, 0, Qt::AlignHCenter);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
}

void ForceUpdateScreen::openUpdateLink(const QString& link) {
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid() || url.isEmpty()) {
        return;
    }
    if (!openExternal_(url)) {
        DiagnosticLogger::log("[UPDATE_GATE] Impossible d'ouvrir le lien de mise à jour.");
    }
}

} // namespace tw
