/*
 * Builds a blocking card whose content is settled once, in the constructor, by the configured
 * update link: a link gives a button, an empty one gives a note and nothing to press. A click goes
 * through openUpdateLink, which parses the text and hands it to the injected opener, or to the
 * desktop's own when the caller gave none.
 */
#include "features/update/ForceUpdateScreen.h"

#include "core/i18n/Translator.h"
#include "core/log/DiagnosticLogger.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/GateCard.h"
#include "features/update/UpdateGate.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QFrame>
#include <QVBoxLayout>

namespace tw {

ForceUpdateScreen::ForceUpdateScreen(ProviderContainer& container, OpenExternal openExternal, QWidget* parent)
    : QWidget(parent), openExternal_(std::move(openExternal)) {
    setObjectName(QStringLiteral("ForceUpdateScreen"));
    if (!openExternal_) {
        // Set before a button exists, so openUpdateLink can call openExternal_ without testing it;
        // calling an empty std::function would throw.
        openExternal_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    // Trimmed so that a link made of blanks counts as none. The button captures this text by value
    // and keeps it for the life of the screen.
    const QString link = container.read(updateUrlProvider).trimmed();

    const GateCard gate = makeGateCard(this, QColor(0xF7, 0xF5, 0xF0));
    QFrame* card = gate.card;
    QVBoxLayout* cardLayout = gate.layout;
    addGateHeading(gate, QStyle::SP_BrowserReload, translate(QStringLiteral("update.force.title")),
                   translate(QStringLiteral("update.force.message")));

    if (!link.isEmpty()) {
        auto* button = new QPushButton(translate(QStringLiteral("update.force.button")), card);
        button->setObjectName(QStringLiteral("updateButton"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setRole(button, "primary");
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
}

void ForceUpdateScreen::openUpdateLink(const QString& link) {
    const QUrl url(link, QUrl::TolerantMode);
    // Leaves before the opener is called, so an unusable link is not logged.
    if (!url.isValid() || url.isEmpty()) {
        return;
    }
    if (!openExternal_(url)) {
        DiagnosticLogger::log("[UPDATE_GATE] Impossible d'ouvrir le lien de mise à jour.");
    }
}

} // namespace tw
