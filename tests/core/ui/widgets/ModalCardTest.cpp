#include "core/ui/widgets/ModalCard.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(ModalCardTest, ACardGoesWithTheScreenItWasOpenedForAndTheWindowStays) {
    QWidget window;
    window.resize(390, 844);
    auto* screen = new QWidget(&window);
    window.show();
    int acted = 0;
    ModalCard* card = ModalCard::open(screen, /*dismissible=*/false, "screenDialog");
    auto* button = new QPushButton(QStringLiteral("OK"), card->card());
    card->cardLayout()->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, screen, [&acted] { ++acted; });
    QPointer<ModalCard> alive(card);
    bool closedSignal = false;
    QObject::connect(card, &ModalCard::closed, [&closedSignal] { closedSignal = true; });

    delete screen; // the gate replaced the screen while its dialog was open
    EXPECT_TRUE(alive.isNull() || !alive->isVisible()) << "the card is gone at once";
    EXPECT_EQ(ModalCard::current(&window, "screenDialog"), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(closedSignal) << "nothing is told about a screen half destroyed";
    EXPECT_EQ(acted, 0);

    // A card opened for the window itself closes as usual.
    ModalCard* own = ModalCard::open(&window, true, "windowDialog");
    QPointer<ModalCard> ownAlive(own);
    own->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ownAlive.isNull());
}

} // namespace
} // namespace tw
