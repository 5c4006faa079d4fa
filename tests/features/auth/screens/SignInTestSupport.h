#pragma once

#include "core/crypto/SecureRandom.h"
#include "core/i18n/Translator.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/MfaTestSupport.h"
#include "features/auth/session/SessionState.h"
#include "features/auth/screens/signin/LoginScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tw::test {

// One run of the application's session over the stand-in, shown in a window
// whose navigator's bottom page stands for the root gate's screen.
struct ScreenSession {
    TempDir dir;
    InMemorySecretStore sessionKeys;
    InMemorySecretStore credentials;
    FakeLocalAuth prompt;
    std::shared_ptr<firebase::RestFirebaseAuth> auth;
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    Navigator* navigator = nullptr;

    struct Options {
        // Where the authentication service is (the stand-in by default).
        std::optional<firebase::RestAuthConfig> authConfig;
        // The SMS service (one over the stand-in by default).
        std::function<std::shared_ptr<MfaService>(std::shared_ptr<firebase::FirebaseAuth>)> mfa;
        std::vector<ProviderOverride> extra;
    };

    explicit ScreenSession(Options options = {}, QSize size = {390, 844}) {
        Translator::instance().load(QStringLiteral("fr"));
        sessionStandin().clearScripts();
        auth = std::make_shared<firebase::RestFirebaseAuth>(options.authConfig.value_or(standinAuthConfig()), sessionKeys,
                                                            std::make_shared<net::CurlHttpClient>());
        auto overrides = sessionProviderOverrides(auth, credentials, &prompt);
        overrides.push_back(overrideWithValue(secureBoxProvider,
                                              EncryptedBox::open(dir.path(), "session", secureRandomBytes(32))));
        overrides.push_back(overrideWithValue(mfaServiceProvider, options.mfa ? options.mfa(auth)
                                                                              : standinMfaService(auth, std::make_shared<RecordingClient>())));
        QPromise<QString> version;
        version.start();
        version.addResult(QStringLiteral("v1.4.0 (57)"));
        version.finish();
        overrides.push_back(overrideWithValue(appVersionLabelProvider, version.future()));
        for (auto& o : options.extra) overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        navigator = new Navigator(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        window.resize(size);
    }
    ~ScreenSession() {
        // Relays and token writes of this session end before its client goes.
        waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        delete navigator;
        container.reset();
    }

    // Shows `screen` as the bottom page, as the gate would.
    template <typename S>
    S* show(S* screen) {
        navigator->push(createDesktopRoute(screen));
        window.show();
        // Keys go to the focused widget, which only an active window has.
        QApplication::setActiveWindow(&window);
        QTest::qWait(20);
        return screen;
    }

    AuthController& controller() { return *container->read(authControllerProvider); }
    bool unlocked() { return container->read(isAppUnlockedProvider)->state(); }
};

template <typename W = QWidget>
W* child(QWidget* parent, const char* name) {
    W* found = parent->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Clicks into a field and types into it as a user would.
inline void typeInto(QWidget* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    field->setFocus();
    QTest::keyClicks(field, text);
}

inline void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

// A dialog drawn in the window is sized once its content is in; a user sees it after that.
inline bool laidOut(QWidget* dialog) {
    return waitUntil([dialog] {
        for (auto* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(dialog) && button->height() == 0) return false;
        }
        return true;
    });
}

inline QString snackText() {
    QWidget* bar = currentSnackBar();
    return bar ? bar->findChild<QLabel*>(QStringLiteral("message"))->text() : QString();
}

} // namespace tw::test
