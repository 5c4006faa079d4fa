/*
 * Runs the whole start-up sequence against the rig and checks where it ends: in the application,
 * or at the error screen when the key, a folder or the store's lock cannot be used. The numbered
 * steps in the log show how far a run came, while the key store and the vault files show what it
 * left behind. Later tests follow the opened box and the session into the application's providers
 * and its first screen. Logger, translator and environment are shared by the process, so tests
 * that start twice or change the language reset them.
 */
#include "StartupFixture.h"
#include "gate/GateTestSupport.h"

#include "core/crypto/Encoding.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "main/MyApp.h"
#include "main/SecureInitializationErrorScreen.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace tw {
namespace {

using Steps = std::vector<std::string>;

TEST(StartupSequence, LogsEveryStepInOrderWithAndWithoutEnvFile) {
    struct Case {
        const char* name;
        std::optional<std::string> env;
        Steps steps;
    };
    // The two runs differ in step 4 alone: "4a" when the text of an environment file is there,
    // "4b" and "4c" when it is not.
    const Case cases[] = {
        {"with .env", std::string("ZEP_BACKEND_URL=http://127.0.0.1:1\n"),
         {"1", "2", "3", "4", "4a", "5", "5a", "6", "7", "7a", "8", "8a", "9", "9a", "10", "10a", "11", "11a", "11b",
          "12", "13"}},
        {"without .env", std::nullopt,
         {"1", "2", "3", "4", "4b", "4c", "5", "5a", "6", "7", "7a", "8", "8a", "9", "9a", "10", "10a", "11", "11a",
          "11b", "12", "13"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::StartupRig rig;
        rig.envText = c.env;
        const StartupResult result = rig.run();
        EXPECT_EQ(result.outcome, StartupOutcome::Application) << result.error;
        EXPECT_EQ(rig.startupSteps(), c.steps);
        EXPECT_TRUE(Environment::instance().isInitialized()) << "later reads find an initialised environment";
        EXPECT_EQ(Environment::instance().get("ZEP_BACKEND_URL").has_value(), c.env.has_value());
        EXPECT_TRUE(rig.logged("Échec d'initialisation de Remote Config (Non bloquant): "))
            << "remote configuration is not built yet and says so";
        EXPECT_TRUE(std::filesystem::exists(rig.documents() / "tarnwick_secure_vault.twbox"));
        EXPECT_TRUE(std::filesystem::exists(rig.documents() / "tarnwick_secure_vault.lock"));
        EXPECT_TRUE(FirebaseApp::isInitialized());
        EXPECT_NE(qobject_cast<MyApp*>(result.root.data()), nullptr);
    }
}

TEST(StartupEnvFile, ReadsTheNamedFileAndTreatsMissingOrEmptyAsAbsent) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> content;
        bool expected;
    };
    const Case cases[] = {{"present", std::string("ZEP_BACKEND_URL=x\n"), true},
                          {"empty", std::string("  \n"), false},
                          {"missing", std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".env");
        if (c.content) {
            test::writeFile(file, Bytes(c.content->begin(), c.content->end()));
        }
        // For the missing case nothing was written, so the variable names a path that does not
        // exist.
        qputenv("TARNWICK_ENV_FILE", QByteArray::fromStdString(file.string()));
        const auto text = readDefaultEnvFile();
        EXPECT_EQ(text.has_value(), c.expected);
        if (c.expected) {
            EXPECT_EQ(*text, *c.content);
        }
    }
    // The variable belongs to the process and would otherwise point later start-ups at a deleted
    // folder.
    qunsetenv("TARNWICK_ENV_FILE");
}

TEST(StartupSequence, FirstStartCreatesTheKeyAndTheAppReachesTheBoxThroughProviders) {
    test::StartupRig rig;
    const StartupResult result = rig.run();
    ASSERT_EQ(result.outcome, StartupOutcome::Application) << result.error;
    const auto stored = rig.secrets.items().at("tarnwick_hive_key");
    // 32 bytes in base64 make 44 characters: ten groups of three bytes and two bytes left over
    // fill eleven groups of four, the last one padded with a single "=".
    EXPECT_EQ(stored.size(), 44u);
    EXPECT_EQ(stored.back(), '=');

    auto* app = qobject_cast<MyApp*>(result.root.data());
    ASSERT_NE(app, nullptr);
    // The provider must give the very box that start-up opened, not a second one on the same
    // files.
    EXPECT_EQ(app->container().read(secureBoxProvider), result.box);
    auto storage = app->container().read(secureStorageServiceProvider);
    test::await(storage->saveSecureData("k", "v"));
    // Written through the service and read from the box itself, which shows that both use the same
    // entry name.
    EXPECT_EQ(result.box->get("k"), "v");
    EXPECT_EQ(rig.view.window()->windowTitle(), QStringLiteral("Tarnwick"));
    result.box->close();
}

TEST(StartupSequence, SecondStartReadsTheSameKeyAndKeepsTheData) {
    test::StartupRig rig;
    {
        auto first = rig.run();
        ASSERT_EQ(first.outcome, StartupOutcome::Application);
        test::await(first.box->put("kept", "yes"));
        // The box is closed before the next start because an open one keeps the store held, and
        // the second start would end at the error screen.
        first.box->close();
    }
    const auto key = rig.secrets.items().at("tarnwick_hive_key");
    // The rig's constructor has reset the logger once already; the second start on the same rig
    // needs it done again.
    DiagnosticLogger::resetForTesting();
    auto second = rig.run();
    ASSERT_EQ(second.outcome, StartupOutcome::Application) << second.error;
    // An unchanged key is what makes the old entry readable: a fresh one could not decrypt the
    // vault of the first run.
    EXPECT_EQ(rig.secrets.items().at("tarnwick_hive_key"), key);
    EXPECT_EQ(second.box->get("kept"), "yes");
    second.box->close();
}

TEST(StartupSequence, UnusableKeyStopsAtTheErrorScreenAndLeavesTheItem) {
    struct Case {
        const char* name;
        std::string item;
        bool failingStore;
        const char* lastStep;
    };
    // Text that cannot be decoded stops at step 10. The 16-byte key decodes well and is refused
    // one step later, at 11, for its length.
    const Case cases[] = {
        {"not base64url", "***not-base64url***", false, "10"},
        {"16-byte key", base64UrlEncode(Bytes(16, 7)), false, "11"},
        {"key store down", "", true, "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::StartupRig rig;
        if (!c.item.empty()) {
            rig.secrets.write("tarnwick_hive_key", c.item);
        }
        // Switched on after the item is written, and off again before the items are looked at, so
        // the failure touches the start-up alone.
        rig.secrets.setFailing(c.failingStore);
        const StartupResult result = rig.run();
        rig.secrets.setFailing(false);
        EXPECT_EQ(result.outcome, StartupOutcome::ErrorScreen);
        EXPECT_FALSE(result.storeLockedByAnotherProcess);
        EXPECT_EQ(rig.startupSteps().back(), c.lastStep);
        EXPECT_TRUE(rig.logged("CRITICAL STARTUP ERROR: "));
        EXPECT_NE(qobject_cast<SecureInitializationErrorScreen*>(result.root.data()), nullptr);
        if (!c.item.empty()) {
            EXPECT_EQ(rig.secrets.items().at("tarnwick_hive_key"), c.item) << "the stored item is never replaced";
        } else {
            // With the key store down the run must not leave a new key behind either.
            EXPECT_EQ(rig.secrets.items().count("tarnwick_hive_key"), 0u);
        }
        // No vault file may appear without a usable key.
        EXPECT_FALSE(std::filesystem::exists(rig.documents() / "tarnwick_secure_vault.twbox"));
    }
}

TEST(StartupSequence, UnusableDocumentsFolderIsToldByTheLogFile) {
    // The support folder works; the documents folder cannot be made.
    class NoDocuments final : public platform::StandardDirectoriesFacility {
    public:
        explicit NoDocuments(test::TempDirectories& inner) : inner_(inner) {}
        bool isAvailable() const override { return true; }
        std::filesystem::path documentsDirectory() override {
            throw platform::FacilityError("cannot create the documents folder");
        }
        std::filesystem::path supportDirectory() override { return inner_.supportDirectory(); }
        std::filesystem::path temporaryDirectory() override { return inner_.temporaryDirectory(); }

    private:
        test::TempDirectories& inner_;
    };
    test::StartupRig rig;
    NoDocuments directories(rig.directories);
    auto deps = rig.deps();
    // Replaces the directories alone; the support folder still comes from the rig, so
    // rig.logFile() names the right file.
    deps.directories = &directories;
    const StartupResult result = runStartup(deps);
    EXPECT_EQ(result.outcome, StartupOutcome::ErrorScreen);
    ASSERT_TRUE(std::filesystem::exists(rig.logFile()));
    const Steps steps = rig.startupSteps();
    // Guards front and back below, which are undefined on an empty list.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "1");
    // The last step logged is the one that needed the documents folder, so the log tells how far
    // the run came.
    EXPECT_EQ(steps.back(), "9");
    EXPECT_TRUE(rig.logged("CRITICAL STARTUP ERROR: "));
}

TEST(StartupSequence, StoreHeldByAnotherCopyIsReportedAsAlreadyRunning) {
    test::StartupRig rig;
    // This result stays alive with its box open through the second start, and that is what keeps
    // the store held.
    auto first = rig.run();
    ASSERT_EQ(first.outcome, StartupOutcome::Application);
    DiagnosticLogger::resetForTesting();
    // The refused start gets a view of its own, as the first application is still using the rig's.
    QWidget otherView;
    auto deps = rig.deps();
    deps.view = &otherView;
    const StartupResult second = runStartup(deps);
    EXPECT_EQ(second.outcome, StartupOutcome::ErrorScreen);
    EXPECT_TRUE(second.storeLockedByAnotherProcess) << second.error;
    // Refused as designed: told as information, not as a critical error.
    EXPECT_TRUE(rig.logged("[STARTUP] INFO: "));
    EXPECT_FALSE(rig.logged("CRITICAL"));
    auto* screen = qobject_cast<SecureInitializationErrorScreen*>(second.root.data());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->actionButton()->text(), translate(QStringLiteral("ui.main.quitter")));
    // The refused start must leave the first copy working: its box still answers, here with
    // nothing for an unknown name.
    EXPECT_TRUE(first.box->get("anything") == std::nullopt);
    first.box->close();
}

TEST(StartupSequence, ACopyStartedWhileTheStoreIsHeldNeverCreatesAKey) {
    test::StartupRig rig;
    // Another copy owns the store but has not stored its key yet.
    BoxLock held = BoxLock::acquire(rig.directories.documentsDirectory(), "tarnwick_secure_vault");
    const StartupResult result = rig.run();
    EXPECT_EQ(result.outcome, StartupOutcome::ErrorScreen);
    EXPECT_TRUE(result.storeLockedByAnotherProcess) << result.error;
    // The lock has to be taken before the key is looked for. A key stored by the refused copy
    // could clash with the one the holder is about to store.
    EXPECT_TRUE(rig.secrets.items().empty());
}

TEST(StartupSequence, SavedLanguageIsUsedForTheScreens) {
    // A language without a translation falls back to French, and a regional code is cut to its
    // language, "pt-BR" to "pt".
    const std::pair<const char*, const char*> cases[] = {{"de", "fr"}, {"pt-BR", "pt"}, {"en", "en"}};
    for (const auto& [saved, expected] : cases) {
        SCOPED_TRACE(saved);
        test::StartupRig rig;
        rig.preferences.setString(QStringLiteral("locale"), QString::fromLatin1(saved));
        auto result = rig.run();
        EXPECT_EQ(Translator::instance().language(), QString::fromLatin1(expected));
        if (result.box) {
            result.box->close();
        }
    }
    // The translator is shared by the process, so the French that other tests expect is put back.
    Translator::instance().load(QStringLiteral("fr"));
}

TEST(StorageProvidersTest, BoxProviderWithoutTheRootOverrideFails) {
    ProviderContainer container;
    try {
        container.read(secureBoxProvider);
        FAIL() << "read without override succeeded";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "[SECURITY] secureBoxProvider must be overridden in main()");
    }
    // The storage service is built on the box, so the missing override surfaces here as well,
    // wrapped as a provider error.
    EXPECT_THROW(container.read(secureStorageServiceProvider), ProviderError);
}

} // namespace
} // namespace tw

namespace tw {
namespace {

TEST(StartupSequence, TheSessionIsInstalledAndTheGateChoosesTheFirstScreen) {
    test::StartupRig rig;
    auto auth = std::make_shared<test::FakeFirebaseAuth>();
    auto deps = rig.deps();
    SecretStore* handedStore = nullptr;
    // Notes which store start-up hands over, so that it can be compared with the rig's below.
    deps.sessionOverrides = [&](SecretStore& secrets) {
        handedStore = &secrets;
        return sessionProviderOverrides(auth, secrets, nullptr);
    };
    const StartupResult result = runStartup(deps);
    ASSERT_EQ(result.outcome, StartupOutcome::Application) << result.error;
    EXPECT_EQ(handedStore, &rig.secrets) << "the session keeps its items in the application's key store";
    auto* app = qobject_cast<MyApp*>(result.root.data());
    ASSERT_NE(app, nullptr);
    ProviderContainer& c = app->container();
    EXPECT_EQ(c.read(firebaseAuthProvider), auth);
    EXPECT_EQ(c.read(credentialStoreProvider), &rig.secrets);
    EXPECT_EQ(c.read(notarisationDocumentsDirectoryProvider), rig.documents());
    EXPECT_EQ(c.read(currentUidSourceProvider)(), std::nullopt);
    auth->signIn("uid-7");
    // The provider yields a function that asks for the user when called, so the sign-in shows
    // without any override being replaced.
    EXPECT_EQ(c.read(currentUidSourceProvider)(), "uid-7") << "the phrase is read for the signed-in user";

    // The gate is the bottom route and reacts to the session.
    EXPECT_EQ(app->navigator().depth(), 1);
    EXPECT_EQ(app->navigator().currentWidget(), &app->gate());
    // The second-factor answer may arrive after start-up has returned, so the choice is awaited
    // instead of read once.
    EXPECT_TRUE(test::waitUntil([&] { return app->gate().choice().screen == GateScreen::MfaEnrollment; }))
        << gateScreenName(app->gate().choice().screen);
    result.box->close();
}

} // namespace
} // namespace tw
