/*
 * Runs the start-up steps in a fixed order and leaves either the application or an error screen in
 * the host's view. Log, crash hooks and translations come first because later steps report through
 * them; failures in translation or Firebase initialisation end the run with nothing shown, while
 * those in the environment, remote configuration, App Check and notifications are only logged.
 * Steps 8 to 12 share one handler that turns a failure into the error screen. The store goes from
 * lock to key to open box, and the box is then passed to the providers.
 */
#include "main/Startup.h"

#include "core/async/Background.h"

#include "core/config/Environment.h"
#include "core/config/FirebaseOptions.h"
#include "core/crypto/Bytes.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/log/DiagnosticLogger.h"
#include "core/platform/Facilities.h"
#include "core/secrets/KeyStoreItems.h"
#include "core/secrets/SecretStore.h"
#include "core/storage/HiveEncryptionKeyManager.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "core/ui/AppTheme.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "main/CrashHooks.h"
#include "main/MyApp.h"
#include "main/SecureInitializationErrorScreen.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QLayout>
#include <QVBoxLayout>

#include <filesystem>

namespace tw {
namespace {

void log(const std::string& line) { DiagnosticLogger::log(line); }

std::string withTrace(const std::string& prefix, std::exception_ptr error, const std::string& trace) {
    return prefix + CrashHooks::describe(error) + "\n" + trace;
}

// Replaces whatever the view shows with `root`, which the layout then parents to the view. With a
// null view nothing happens, and `root` stays unparented and reachable only through the result.
void install(QWidget* view, QWidget* root) {
    if (view == nullptr) {
        return;
    }
    QLayout* layout = view->layout();
    if (layout == nullptr) {
        layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // `takeAt` hands over the layout item but the item does not own its widget, so the two are
    // released separately. The widget goes through `deleteLater` because one of its own handlers
    // may still be running.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->deleteLater();
        }
        delete item;
    }
    layout->addWidget(root);
    root->show();
}

// The box is never closed: it lives until the process ends, whatever screen
// is shown, and the system releases its lock then. Writes still queued when
// the event loop ends are waited for.
void keepOpenForTheRun(const std::shared_ptr<EncryptedBox>& box) {
    // The vector is allocated and never deleted, so no static destructor releases the boxes while
    // the process is exiting.
    static auto* boxes = new std::vector<std::shared_ptr<EncryptedBox>>();
    boxes->push_back(box);
    if (auto* app = QCoreApplication::instance()) {
        std::weak_ptr<EncryptedBox> weak = box;
        QObject::connect(app, &QCoreApplication::aboutToQuit, [weak] {
            if (auto b = weak.lock()) {
                b->waitForIdle();
            }
        });
    }
}

} // namespace

// Returns nothing when the file is missing, unreadable or holds only white space, so the caller
// has one case to handle. For example, a file with just two newlines counts as absent and leads to
// step 4b.
std::optional<std::string> readDefaultEnvFile() {
    QString path = qEnvironmentVariable("TARNWICK_ENV_FILE");
    // A variable that is set but empty counts as unset, and the file beside the executable is
    // used.
    if (path.isEmpty()) {
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/.env");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // `readAll` has no way to signal a failure in its return value, so the file's error state is
    // checked afterwards; a partial read is discarded.
    if (file.error() != QFile::NoError || bytes.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return bytes.toStdString();
}

// The outcome tells the caller what is on screen: `root` is set for the application and the error
// screen and stays unset when nothing is shown. `deps` is used during the call, and what a screen
// needs later is copied into it.
StartupResult runStartup(StartupDependencies& deps) {
    StartupResult result;

    // 1. The log comes first so that every later step leaves a trace.
    std::filesystem::path documents;
    try {
        if (deps.directories == nullptr) {
            throw std::runtime_error("standard directories facility missing");
        }
        const std::filesystem::path support = deps.directories->supportDirectory();
        // The documents folder only matters here for an old copy of the log;
        // when it is unusable, step 9 reports it and the log must be there to say so.
        try {
            documents = deps.directories->documentsDirectory();
        } catch (const std::exception&) {
            documents.clear();
        }
        DiagnosticLogger::init(support, documents);
    } catch (const std::exception& e) {
        // Goes to the console because the log file is what failed to open. Start-up continues; if
        // the directories facility is missing, step 9 meets the same problem and shows the error
        // screen.
        consoleLine(std::string("[DIAGNOSTIC] Échec d'initialisation du fichier de log: ") + e.what());
    }
    applyAppTheme(buildAppTheme());
    log("[STARTUP] 1. Liaison UI et DiagnosticLogger prêts.");

    // 2.
    CrashHooks::install();
    log("[STARTUP] 2. Gestionnaires de crash globaux enregistrés.");

    // 3.
    try {
        Translator::instance().initialize(deps.preferences);
        log("[STARTUP] 3. Localisation initialisée (langue : " + Translator::instance().language().toStdString() +
            ").");
    } catch (...) {
        log(withTrace("Échec d'initialisation de la localisation: ", std::current_exception(), CrashHooks::stackTrace()));
        // No error screen is built here, since it takes its own texts from the translator that has
        // just failed.
        result.outcome = StartupOutcome::NothingShown;
        result.error = CrashHooks::describe(std::current_exception());
        return result;
    }

    // 4.
    log("[STARTUP] 4. Début du chargement du fichier .env.");
    bool envLoaded = false;
    try {
        // An injected reader replaces the default one entirely. A reader or parser that throws
        // ends up in the same place as an absent file, with `envLoaded` false.
        if (auto text = deps.readEnvFile ? deps.readEnvFile() : readDefaultEnvFile()) {
            Environment::instance().loadFromText(*text);
            envLoaded = true;
            log("[STARTUP] 4a. Fichier .env chargé avec succès.");
        }
    } catch (...) {
        envLoaded = false;
    }
    if (!envLoaded) {
        log("[STARTUP] 4b. Fichier .env absent ou illisible (Non bloquant). Tentative d'initialisation vide.");
        try {
            // A lone comment line gives the environment a valid text with no keys. If even this
            // fails, the error is logged and start-up goes on.
            Environment::instance().loadFromText("# placeholder");
            log("[STARTUP] 4c. Environnement initialisé avec le contenu de secours (aucune clé).");
        } catch (...) {
            log(withTrace("Échec d'initialisation de l'environnement: ", std::current_exception(),
                          CrashHooks::stackTrace()));
        }
    }

    // 5.
    log("[STARTUP] 5. Début de l'initialisation Firebase.");
    try {
        FirebaseApp::initializeApp(FirebaseOptions::currentPlatform());
        log("[STARTUP] 5a. Firebase initialisé avec succès.");
    } catch (...) {
        log(withTrace("CRITICAL: Échec d'initialisation de Firebase: ", std::current_exception(),
                      CrashHooks::stackTrace()));
        result.outcome = StartupOutcome::NothingShown;
        result.error = CrashHooks::describe(std::current_exception());
        return result;
    }

    // 6.
    log("[STARTUP] 6. Configuration de Firebase Remote Config.");
    // The bootstrap is optional, and whatever it throws stays within this step.
    try {
        if (deps.remoteConfig) {
            deps.remoteConfig->configureAndActivate();
        }
        log("[STARTUP] 6a. Firebase Remote Config activé avec succès.");
    } catch (...) {
        log(withTrace("Échec d'initialisation de Remote Config (Non bloquant): ", std::current_exception(),
                      CrashHooks::stackTrace()));
    }

    // 7.
    log("[STARTUP] 7. Activation de Firebase App Check.");
    try {
        if (deps.appCheck) {
            deps.appCheck->activateSafe();
        }
        log("[STARTUP] 7a. Firebase App Check activé ou ignoré de façon sécurisée.");
    } catch (...) {
        log(withTrace("Échec inattendu lors de l'activation de Firebase App Check (Non bloquant): ",
                      std::current_exception(), CrashHooks::stackTrace()));
    }

    // 8 to 12: one handler; a failure shows the error screen.
    try {
        log("[STARTUP] 8. Initialisation explicite de Google Sign-In.");
        log("[STARTUP] 8a. Google Sign-In init ignoré sur plateforme desktop (non supporté).");

        log("[STARTUP] 9. Initialisation du stockage chiffré (dossier des documents de l'application).");
        if (deps.directories == nullptr) {
            throw std::runtime_error("standard directories facility missing");
        }
        // Asked for again because step 1 swallowed a failure here. For example, an unusable
        // documents folder leaves an empty path at step 1 and start-up goes on, but here the
        // exception leads to the error screen.
        documents = deps.directories->documentsDirectory();
        std::filesystem::create_directories(documents);
        log("[STARTUP] 9a. Stockage chiffré prêt.");

        log("[STARTUP] 10. Accès au trousseau pour la clé de chiffrement du stockage.");
        if (deps.secrets == nullptr) {
            throw std::runtime_error("secure key storage facility missing");
        }
        // The store's lock comes first: two copies starting on a machine
        // without a key would otherwise each create one, and the second
        // would replace the key the first has started to write under.
        BoxLock storeLock = BoxLock::acquire(documents, kSecureBoxName);
        // Built while `storeLock` is held, so the lookup and a possible creation of the key happen
        // under the lock.
        HiveEncryptionKeyManager keyManager(*deps.secrets);
        Bytes key = awaitWithEvents(keyManager.getOrCreateEncryptionKey());
        log("[STARTUP] 10a. Clé de chiffrement Keychain résolue avec succès.");

        log("[STARTUP] 11. Ouverture du stockage chiffré.");
        try {
            // The held lock is moved into the opening call, not released and taken again, so no
            // other copy can slip in between creating the key and opening the box.
            result.box = EncryptedBox::open(documents, kSecureBoxName, key, std::move(storeLock));
        } catch (...) {
            // The key is wiped on the failing path as well as after success; otherwise its bytes
            // would stay in this buffer's memory while the exception travels on.
            secureWipe(key);
            throw;
        }
        secureWipe(key);
        // Done before the remaining steps, which can throw: if step 12 fails, the box stays open
        // and `result.box` lets the error screen delete it.
        keepOpenForTheRun(result.box);
        log("[STARTUP] 11a. Stockage chiffré ouvert.");
        try {
            // A missing service is turned into an exception so that it takes the same logged,
            // non-blocking path as a failed `init`.
            if (!deps.notifications) {
                throw ServiceUnavailableError("no notification service");
            }
            deps.notifications->init();
            log("[STARTUP] 11b. NotificationService initialisé.");
        } catch (...) {
            log("[STARTUP] 11b. NotificationService init échoué (non bloquant): " +
                CrashHooks::describe(std::current_exception()));
        }

        log("[STARTUP] 12. Lancement final de l'UI de l'application.");
        std::vector<ProviderOverride> overrides{overrideWithValue(secureBoxProvider, result.box),
                                               overrideWithValue(notarisationDocumentsDirectoryProvider, documents)};
        // Dereferencing `secrets` is valid because step 10 has thrown if it was null. A throw from
        // the callback reaches the shared handler with the box already open.
        if (deps.sessionOverrides) {
            for (auto& o : deps.sessionOverrides(*deps.secrets)) {
                overrides.push_back(std::move(o));
            }
        }
        // Created without a parent; `install` gives it one when there is a view.
        auto* app = new MyApp(std::move(overrides));
        if (deps.view != nullptr) {
            deps.view->window()->setWindowTitle(QStringLiteral("Tarnwick"));
            app->followDesktopLifecycle(deps.view->window());
        }
        install(deps.view, app);
        result.root = app;
        result.outcome = StartupOutcome::Application;
        log("[STARTUP] 13. Arbre de l'application installé.");
    } catch (...) {
        // Kept in a variable because the error is described, rethrown for its type and logged in
        // turn.
        const std::exception_ptr error = std::current_exception();
        const std::string trace = CrashHooks::stackTrace();
        result.error = CrashHooks::describe(error);
        // Rethrowing is how the type is tested. A `BoxLockedError` from step 10, for example, sets
        // the flag, is logged as information and gives a screen that can only quit; any other type
        // leaves the flag false and is logged as critical.
        try {
            std::rethrow_exception(error);
        } catch (const BoxLockedError&) {
            result.storeLockedByAnotherProcess = true;
        } catch (...) {
        }
        if (result.storeLockedByAnotherProcess) {
            // Another copy is running: refused as designed, nothing went wrong.
            log("[STARTUP] INFO: " + result.error);
        } else {
            log("CRITICAL STARTUP ERROR: " + result.error + "\nStack trace:\n" + trace);
        }

        ErrorScreenActions actions;
        // May be empty, in which case the screen uses its own dialog.
        actions.confirmWipe = deps.confirmWipe;
        SecretStore* secrets = deps.secrets;
        // Captures the store pointer and not `deps`, because the button can be clicked long after
        // the caller's `deps` has gone. The null check matters when step 10 failed for lack of
        // that very facility; the throw then stops the wipe before the boxes.
        actions.wipeKeyStore = [secrets] {
            if (secrets == nullptr) {
                throw std::runtime_error("secure key storage facility missing");
            }
            deleteApplicationKeyStoreItems(*secrets);
        };
        // Null when the failure came before the box was opened, for instance at step 9, and the
        // deletion then does nothing. The captured copy shares ownership, so the box is still
        // valid at the click.
        std::shared_ptr<EncryptedBox> box = result.box;
        actions.deleteOpenBoxes = [box] {
            if (box) {
                box->deleteFromDisk();
            }
        };
        actions.quit = deps.quit;
        auto* screen = new SecureInitializationErrorScreen(QString::fromStdString(result.error),
                                                           QString::fromStdString(trace),
                                                           result.storeLockedByAnotherProcess, std::move(actions));
        // The error screen goes through the same replacement as the application, so the view holds
        // one root whichever path was taken.
        install(deps.view, screen);
        result.root = screen;
        result.outcome = StartupOutcome::ErrorScreen;
    }
    return result;
}

} // namespace tw
