/*
 * Opens modal cards for a host widget and ends them in different ways, checking what their closed
 * signal reports. A card is opened under a name and can be found again through the window and that
 * name, while callers put their content into its inner card. Deleting the host removes the card
 * without a signal; an answer or a dismissal emits closed with one number. The last test checks
 * that a card adapts to content added after opening.
 */
#include "core/ui/widgets/ModalCard.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace tw {
namespace {

TEST(ModalCardTest, ACardGoesWithTheScreenItWasOpenedForAndTheWindowStays) {
    QWidget window;
    window.resize(390, 844);
    auto* screen = new QWidget(&window);
    window.show();
    int acted = 0;
    // The card is tied to the screen's lifetime, though it is looked up through the window below.
    ModalCard* card = ModalCard::open(screen, /*dismissible=*/false, "screenDialog");
    auto* button = new QPushButton(QStringLiteral("OK"), card->card());
    card->cardLayout()->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, screen, [&acted] { ++acted; });
    QPointer<ModalCard> alive(card);
    bool closedSignal = false;
    // Connected without a context object, so the lambda would still run if closed were emitted
    // while the screen was being destroyed.
    QObject::connect(card, &ModalCard::closed, [&closedSignal] { closedSignal = true; });

    delete screen; // the gate replaced the screen while its dialog was open
    // Hidden is enough at this point; the deferred deletions sent below must then destroy the card
    // itself.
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

// Every way a card ends, and the result its caller hears.
TEST(ModalCardTest, ClosedCarriesTheAnswerOrZeroWhenDismissed) {
    // One way to end a card, or to try to. The act receives the open card, and heard is the only
    // result that closed may deliver.
    struct Case {
        const char* name;
        bool dismissible;
        std::function<void(ModalCard*)> act;
        std::optional<int> heard; // none: the card stays open
    };
    // The first answer wins: close(2) followed by close(5) reports just 2. Escape and a click
    // beside the card report 0, as close() without an argument does, but only when the card is
    // dismissible. The clicks go to the ModalCard itself at (2, 2), near its corner and outside
    // the inner card.
    const std::vector<Case> cases = {
        {"an answer", false, [](ModalCard* c) { c->close(3); }, 3},
        {"close without an answer", true, [](ModalCard* c) { c->close(); }, 0},
        {"a second close changes nothing", true, [](ModalCard* c) { c->close(2); c->close(5); }, 2},
        {"Escape on a dismissible card", true, [](ModalCard* c) { QTest::keyClick(c, Qt::Key_Escape); }, 0},
        {"Escape on a card that must be answered", false, [](ModalCard* c) { QTest::keyClick(c, Qt::Key_Escape); }, std::nullopt},
        {"a click beside a dismissible card", true, [](ModalCard* c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(2, 2)); }, 0},
        {"a click beside a card that must be answered", false,
         [](ModalCard* c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(2, 2)); }, std::nullopt},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(390, 844);
        window.show();
        ModalCardLook look;
        look.takeFocus = true;
        ModalCard* card = ModalCard::open(&window, c.dismissible, "answerDialog", look);
        card->cardLayout()->addWidget(new QPushButton(QStringLiteral("OK"), card->card()));
        // Collects every emission instead of the last value, so a second closed signal would show
        // up as an extra element.
        std::vector<int> heard;
        QObject::connect(card, &ModalCard::closed, [&heard](int result) { heard.push_back(result); });
        c.act(card);
        if (c.heard) {
            EXPECT_EQ(heard, std::vector<int>{*c.heard}) << c.name;
            EXPECT_EQ(ModalCard::current(&window, "answerDialog"), nullptr) << c.name;
        } else {
            EXPECT_TRUE(heard.empty()) << c.name;
            // An ignored dismissal must leave the very same card registered under its name, not
            // merely stay silent.
            EXPECT_EQ(ModalCard::current(&window, "answerDialog"), card) << c.name;
        }
    }
}

// A card sized before its content was shown would cut it: it grows once the
// caller's widgets are in, within one pass of the event loop.
TEST(ModalCardTest, ACentredCardTakesTheHeightOfWhatIsAddedAfterOpening) {
    QWidget window;
    window.resize(390, 844);
    window.show();
    ModalCard* card = ModalCard::open(&window, true, "tallDialog");
    auto* tall = new QFrame(card->card());
    tall->setMinimumHeight(300);
    card->cardLayout()->addWidget(tall);
    // The first pass can queue further layout work, which the second one delivers before the
    // height is read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(card->card()->height(), 300);
    // Growing must not push the card past the window's lower edge; 300 px of content fits well
    // within 844.
    EXPECT_LE(card->card()->geometry().bottom(), window.height());
}

} // namespace
} // namespace tw
