/*
 * Builds the whole blocking screen in the constructor: a tinted card holding a badge, three
 * translated texts and one button, stacked in the order they are added. The texts are looked up
 * once, here. Control leaves the screen only through closeApp_, which the button runs.
 */
#include "core/security/CompromisedDeviceScreen.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/GateCard.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QFrame>
#include <QStyle>
#include <QVBoxLayout>

namespace tw {

CompromisedDeviceScreen::CompromisedDeviceScreen(std::function<void()> closeApp, QWidget* parent)
    : QWidget(parent), closeApp_(std::move(closeApp)) {
    setObjectName(QStringLiteral("CompromisedDeviceScreen"));
    // Calling an empty std::function throws std::bad_function_call, so the default has to be in
    // place before a click can reach it.
    if (!closeApp_) {
        closeApp_ = [] { QCoreApplication::exit(0); };
    }
    const GateCard gate = makeGateCard(this, QColor(0x1C, 0x1A, 0x17));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0xF7, 0xF5, 0xF0));
    setPalette(pal);
    QFrame* card = gate.card;
    // QLabel derives from QFrame, so the first rule matches the labels too; their transparent
    // background keeps the card's tint from being painted a second time behind each text.
    card->setStyleSheet(QStringLiteral("QFrame { background: rgba(255, 255, 255, 20); border-radius: 16px; }"
                                       "QLabel { color: #F7F5F0; background: transparent; }"));
    QVBoxLayout* cardLayout = gate.layout;

    auto* badge = new QLabel(card);
    badge->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(56, 56));
    badge->setAlignment(Qt::AlignCenter);
    // Half of 80 is the 40px radius, which makes a circle; 12px of padding on each side leaves 80
    // - 24 = 56px, the size of the icon.
    badge->setFixedSize(80, 80);
    badge->setStyleSheet(QStringLiteral("background: #C86B5A; border-radius: 40px; padding: 12px;"));
    cardLayout->addWidget(badge, 0, Qt::AlignHCenter);

    // Captures by reference, so it must not outlive this constructor.
    auto addText = [&](const char* name, const char* key, const QString& style) {
        auto* label = new QLabel(translate(QString::fromLatin1(key)), card);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        if (!style.isEmpty()) {
            label->setStyleSheet(style);
        }
        cardLayout->addWidget(label);
    };
    addText("title", "ui.compromised_device_screen.terminal_compromis",
            QStringLiteral("font-size: 20px; font-weight: bold;"));
    addText("subtitle", "ui.compromised_device_screen.modele_zero_trust_active", QStringLiteral("color: #C9A227;"));
    addText("explanation", "ui.compromised_device_screen.tarnwick_a_detecte_que_votre", QString());

    auto* quit = new QPushButton(translate(QStringLiteral("ui.compromised_device_screen.quitter_l_application")), card);
    quit->setObjectName(QStringLiteral("quitButton"));
    quit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setRole(quit, "primary");
    connect(quit, &QPushButton::clicked, this, [this] { closeApp_(); });
    cardLayout->addWidget(quit);
}

} // namespace tw
