// The host program: owns the application object and the one main window,
// registers the platform facilities, then loads the application library at
// run time and runs its entry point. Closing the window ends the process.

#include "core/log/Console.h"
#include "core/platform/PlatformRegistry.h"
#include "host/MainWindow.h"
#include "host/facilities/QtFacilities.h"

#include <QApplication>
#include <QLibrary>
#include <QTimer>

int main(int argc, char** argv) {
    // Qt WebEngine (the web capture's browser, in the library) shares the
    // window's OpenGL contexts: this must be set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    tw::host::applyApplicationInfo();
    QApplication::setQuitOnLastWindowClosed(true);

    // The facilities outlive the window, whose widgets may still use them
    // while they are torn down.
    tw::platform::FacilityRegistry registry;
#ifdef TW_E2E_HOOK
    // Test builds only: a scripted driver registers its stand-ins for the
    // facilities it replaces first (a name is registered once), then drives
    // the window once the application is shown.
    using E2ePrepare = void (*)(tw::platform::Registry*);
    using E2eRun = void (*)(tw::platform::Registry*, QWidget*);
    E2eRun e2eRun = nullptr;
    const QString e2eDriver = qEnvironmentVariable("TARNWICK_E2E_DRIVER");
    QLibrary e2eLibrary(e2eDriver);
    if (!e2eDriver.isEmpty()) {
        auto prepare = reinterpret_cast<E2ePrepare>(e2eLibrary.resolve("tarnwick_e2e_prepare"));
        e2eRun = reinterpret_cast<E2eRun>(e2eLibrary.resolve("tarnwick_e2e_run"));
        if (prepare == nullptr || e2eRun == nullptr) {
            tw::consoleLine("[HOST] Cannot load the test driver: " + e2eLibrary.errorString().toStdString());
            return 3;
        }
        prepare(&registry);
    }
#endif
    tw::host::registerPlatformFacilities(registry);
    tw::host::MainWindow window;

    // Never unloaded: the library's code runs until the process ends.
    QLibrary library(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                     QLatin1String(tw::platform::kAppLibraryName));
    auto entry = reinterpret_cast<tw::platform::AppEntryFunction>(library.resolve(tw::platform::kAppEntrySymbol));
    if (entry == nullptr) {
        tw::consoleLine("[HOST] Cannot load the application library: " + library.errorString().toStdString());
    }

    // For unattended runs (tests, CI): close the window, as a user would,
    // once start-up is done and the window is on screen.
    const bool closeAfterStartup = qEnvironmentVariableIntValue("TARNWICK_CLOSE_AFTER_STARTUP") == 1;
    bool started = false;
    bool exposed = false;
    auto maybeClose = [&] {
        if (closeAfterStartup && started && exposed) {
            tw::consoleLine("[HOST] Closing the main window after start-up.");
            QTimer::singleShot(0, &window, &QWidget::close);
        }
    };
    QObject::connect(&window, &tw::host::MainWindow::firstExposed, &window, [&] {
        tw::consoleLine("[HOST] Main window shown.");
        exposed = true;
        maybeClose();
    });

    window.show();
    QTimer::singleShot(0, &window, [&] {
        if (entry != nullptr) {
            const int outcome = entry(&registry, window.applicationView());
            tw::consoleLine("[HOST] Application entry point returned " + std::to_string(outcome) + ".");
        }
#ifdef TW_E2E_HOOK
        if (e2eRun != nullptr) e2eRun(&registry, window.applicationView());
#endif
        started = true;
        maybeClose();
    });
    return app.exec();
}
