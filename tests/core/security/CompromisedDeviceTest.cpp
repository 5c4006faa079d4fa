#include "core/security/CompromisedDeviceScreen.h"
#include "core/security/SecurityService.h"

#include "support/TestSupport.h"

#include <QLabel>
#include <QPromise>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tw {
namespace {

class CountingCheck : public SecurityService {
public:
    int calls = 0;
    bool answer = true;
    // Returns a future that is already finished, so the caller gets the answer without an event
    // loop, and counts the call.
    QFuture<bool> checkJailbroken() override {
        ++calls;
        QPromise<bool> p;
        p.start();
        p.addResult(answer);
        p.finish();
        return p.future();
    }
};

TEST(CompromisedDevice, DesktopCheckAnswersFalseAtOnceAndTheAnswerIsKept) {
    ProviderContainer desktop;
    QFuture<bool> answer = desktop.read(isDeviceCompromisedProvider);
    EXPECT_TRUE(answer.isFinished());
    EXPECT_FALSE(answer.result());

    auto check = std::make_shared<CountingCheck>();
    // The override needs the base pointer type, while check keeps the derived one so that calls
    // can be read afterwards.
    ProviderContainer withCheck({overrideWithValue(securityServiceProvider, std::shared_ptr<SecurityService>(check))});
    EXPECT_TRUE(test::await(withCheck.read(isDeviceCompromisedProvider)));
    withCheck.read(isDeviceCompromisedProvider);
    EXPECT_EQ(check->calls, 1) << "computed once per run";
}

TEST(CompromisedDevice, ScreenShowsItsTextsAndItsOnlyButtonEndsTheApplication) {
    int closes = 0;
    CompromisedDeviceScreen screen([&] { ++closes; });
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("title"))->text(),
              QStringLiteral("ui.compromised_device_screen.terminal_compromis"));
    const auto buttons = screen.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace tw
