/*
 * Tests local authentication from the outside in: the repository that asks a device facility and
 * forwards secrets to a key store, the dialog that checks a typed password, and the facility that
 * opens that dialog. Password checks are passed in as lambdas, so the outcomes right, wrong and
 * failing are chosen by the password text. Dialog tests depend on the Qt event loop: input is
 * queued before a blocking call, or the finished signal is awaited after a submit.
 */
#include "core/i18n/Translator.h"
#include "features/auth/session/LocalAuthRepository.h"
#include "features/auth/SessionTestSupport.h"
#include "features/auth/device/DeviceOwnerDialog.h"
#include "features/auth/device/PamLocalAuth.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace tw {
namespace {

// A device counts as available when either flag is set, and a pass also needs the prompt to
// succeed without throwing. The prompt count tells a refusal made without asking (0) from one made
// after asking (1).
TEST(LocalAuthRepository, AvailabilityAndPromptFollowTheDevice) {
    InMemorySecretStore keys;
    struct Row {
        const char* name;
        bool biometrics;
        bool deviceSupported;
        bool passes;
        bool throwsOnPrompt;
        bool available;
        int prompts;
        bool result;
    };
    const Row rows[] = {
        {"password only: available, the prompt asks for it", false, true, true, false, true, 1, true},
        {"biometrics", true, false, true, false, true, 1, true},
        {"neither: false at once, no prompt", false, false, true, false, false, 0, false},
        {"refused or cancelled prompt", false, true, false, false, true, 1, false},
        {"platform error during the prompt", false, true, true, true, true, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::FakeLocalAuth device;
        device.biometrics = row.biometrics;
        device.deviceSupported = row.deviceSupported;
        device.passes = row.passes;
        device.throwsOnPrompt = row.throwsOnPrompt;
        LocalAuthRepository repo(&device, keys);
        EXPECT_EQ(repo.isBiometricAvailable(), row.available);
        // In the platform error row `passes` is true as well, so the expected false comes from the
        // throw alone; the repository must turn it into false, since an escaping exception would
        // fail the test.
        EXPECT_EQ(repo.authenticateWithBiometrics(), row.result);
        EXPECT_EQ(device.prompts, row.prompts);
        if (row.prompts > 0) {
            EXPECT_EQ(device.lastReason,
                      translate(QStringLiteral("ui.local_auth_repository.veuillez_vous_authentifier_pour_acceder")));
        }
    }
    LocalAuthRepository none(nullptr, keys);
    EXPECT_FALSE(none.isBiometricAvailable());
    EXPECT_FALSE(none.authenticateWithBiometrics()) << "no facility is never a pass";
}

// The null device shows that token storage does not depend on the authentication facility. Store
// errors are passed on here, unlike prompt errors, which become false.
TEST(LocalAuthRepository, KeyStoreItemsPassStraightThroughAndFailuresReachTheCaller) {
    InMemorySecretStore keys;
    LocalAuthRepository repo(nullptr, keys);
    EXPECT_EQ(repo.getSecureToken("email"), std::nullopt);
    // Deleting a key that was never saved is not an error.
    EXPECT_NO_THROW(repo.deleteSecureToken("email"));
    repo.saveSecureToken("email", "a@example.test");
    EXPECT_EQ(repo.getSecureToken("email"), "a@example.test");
    repo.deleteSecureToken("email");
    EXPECT_EQ(repo.getSecureToken("email"), std::nullopt);
    keys.setFailing(true);
    EXPECT_THROW(repo.saveSecureToken("email", "x"), SecretStoreError);
    EXPECT_THROW(repo.getSecureToken("email"), SecretStoreError);
    EXPECT_THROW(repo.deleteSecureToken("email"), SecretStoreError);
}

platform::DeviceOwnerPromptTexts texts() {
    return {QStringLiteral("Title"), QStringLiteral("Please authenticate"), QStringLiteral("Password"),
            QStringLiteral("Wrong"), QStringLiteral("OK"), QStringLiteral("Cancel")};
}

// Types `password` and submits once the dialog shows; returns when the check has answered.
void typeAndSubmit(DeviceOwnerDialog& dialog, const QString& password) {
    bool answered = false;
    // Connected before the submit, so an answer that comes early is not missed.
    QObject::connect(&dialog, &DeviceOwnerDialog::checkFinished, &dialog, [&] { answered = true; });
    dialog.passwordField()->setText(password);
    dialog.submit();
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty()) << "the typed password does not stay in the field";
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
}

TEST(DeviceOwnerDialog, WrongPasswordMayBeRetypedRightOneAcceptsAFailingCheckRejects) {
    std::atomic<int> checks{0};
    std::string seenAccount;
    // The three outcomes drive the dialog differently: true accepts it, false keeps it open for
    // another try, and an exception rejects it and fills `checkError`.
    PasswordCheck check = [&](const std::string& account, const std::string& password) {
        ++checks;
        seenAccount = account;
        if (password == "broken") throw platform::FacilityError("PAM: Authentication service cannot retrieve authentication info");
        return password == "right";
    };
    {
        DeviceOwnerDialog dialog(nullptr, texts(), check, "alice");
        EXPECT_EQ(dialog.reasonLabel()->text(), QStringLiteral("Please authenticate"));
        // `open` returns at once, where `exec` would block before the test could type anything.
        dialog.open();
        typeAndSubmit(dialog, QStringLiteral("wrong"));
        EXPECT_TRUE(dialog.isVisible()) << "a wrong password leaves the dialog open";
        EXPECT_EQ(dialog.errorLabel()->text(), QStringLiteral("Wrong"));
        typeAndSubmit(dialog, QStringLiteral("right"));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.checkError());
        EXPECT_EQ(seenAccount, "alice");
    }
    {
        DeviceOwnerDialog dialog(nullptr, texts(), check, "alice");
        dialog.open();
        typeAndSubmit(dialog, QStringLiteral("broken"));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        ASSERT_TRUE(dialog.checkError());
        EXPECT_EQ(dialog.checkError()->find("broken"), std::string::npos) << "the password is not in the error";
    }
    // One check per submit: "wrong", "right" and "broken" make 3.
    EXPECT_EQ(checks.load(), 3);
}

TEST(PamLocalAuth, AuthenticateShowsTheDialogOnlyWhenTheDeviceCanCheck) {
    int checks = 0;
    PasswordCheck check = [&](const std::string&, const std::string& password) {
        ++checks;
        if (password == "broken") throw platform::FacilityError("PAM: module failure");
        return password == "right";
    };
    // The second argument decides whether the device is supported. When it says no, `authenticate`
    // returns false before the password check is reached, so the count stays 0.
    PamLocalAuth unsupported(check, [] { return false; }, "alice");
    EXPECT_FALSE(unsupported.canCheckBiometrics());
    EXPECT_FALSE(unsupported.isDeviceSupported());
    EXPECT_FALSE(unsupported.authenticate(nullptr, texts())) << "nothing to check with is never a pass";
    EXPECT_EQ(checks, 0);

    PamLocalAuth supported(check, [] { return true; }, "alice");
    const auto answer = [](const QString& password) {
        // `authenticate` blocks until the dialog closes, so the answer must be queued first; the
        // zero timer fires once the prompt's event loop runs. The password is captured by value
        // because `answer` has returned by then.
        QTimer::singleShot(0, [password] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<DeviceOwnerDialog*>(w); dialog && dialog->isVisible()) {
                    dialog->passwordField()->setText(password);
                    dialog->submit();
                }
            }
        });
    };
    answer(QStringLiteral("right"));
    EXPECT_TRUE(supported.authenticate(nullptr, texts()));
    answer(QStringLiteral("broken"));
    EXPECT_THROW(supported.authenticate(nullptr, texts()), platform::FacilityError)
        << "a failing check is a platform error, not a refusal";
    EXPECT_EQ(checks, 2);
}

TEST(PamLocalAuth, AScreenDeletedWhileItsPromptIsOpenTakesThePromptAlongAsADismissal) {
    // The gate replaces the unlock screen inside the prompt's own event loop.
    PamLocalAuth supported([](const std::string&, const std::string&) { return true; }, [] { return true; }, "alice");
    auto* screen = new QWidget;
    screen->show();
    QPointer<QWidget> prompt;
    bool found = false;
    QTimer::singleShot(0, screen, [screen, &prompt, &found] {
        prompt = screen->findChild<DeviceOwnerDialog*>();
        // Recorded before the delete, because a `QPointer` that never found a dialog and one whose
        // dialog was destroyed are both null afterwards.
        found = !prompt.isNull();
        delete screen;
    });
    EXPECT_FALSE(supported.authenticate(screen, texts()));
    EXPECT_TRUE(found) << "the prompt is a child of its screen";
    EXPECT_TRUE(prompt.isNull()) << "the prompt went with its screen";
}

TEST(PamLocalAuth, TheBuildReportsWhetherItCanCheckAtAll) {
    PamLocalAuth real;
    // The reason is empty exactly when checking is available. The branch below runs where it is
    // not, and there a direct password check must throw instead of returning false.
    EXPECT_EQ(real.unavailableReason().empty(), real.isAvailable());
    if (!real.isAvailable()) {
        EXPECT_FALSE(real.isDeviceSupported());
        EXPECT_THROW(pamCheckPassword("tarnwick", "nobody", "x"), platform::FacilityError);
    }
    EXPECT_FALSE(currentAccountName().empty());
}

} // namespace
} // namespace tw
