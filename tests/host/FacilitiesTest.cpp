/*
 * Fills a new registry through registerPlatformFacilities and holds it against the fixed name
 * order and the set of facilities expected to answer, then drives the Qt classes for version,
 * folders and preferences directly. The two folder tests change state that belongs to the whole
 * process: Qt's test mode, the environment and the umask. They put it back at their end, so that
 * later tests in the same process start from the usual settings.
 */
#include "core/platform/PlatformRegistry.h"
#include "host/facilities/QtFacilities.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace tw {
namespace {

TEST(HostFacilities, AllTwentyTwoAreRegisteredOnceInTheFixedOrder) {
    platform::FacilityRegistry registry;
    host::registerPlatformFacilities(registry);
    const auto names = registry.registeredNames();
    ASSERT_EQ(names.size(), 22u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], platform::kRegistrationOrder[i]) << i;
    }
    // The set folds duplicates together, so this proves the names distinct even if
    // kRegistrationOrder itself repeated one.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 22u);
    EXPECT_FALSE(registry.registerFacility("preferences", registry.find("url_launcher")))
        << "a name is registered only once";
}

TEST(HostFacilities, BuiltFacilitiesAnswerAndTheOthersSayTheyAreUnavailable) {
    platform::FacilityRegistry registry;
    host::registerPlatformFacilities(registry);
    std::set<std::string> available = {"file_picker",  "file_selector",        "secure_key_storage",
                                       "package_info", "standard_directories", "preferences",
                                       "url_launcher", "firebase_auth", "firebase_remote_config",
                                       // Served inside the library, or needed as an object by a screen.
                                       "cloud_firestore", "firebase_app_check", "firebase_core", "geolocation",
                                       "audio_recording", "web_view"};
    // Device-owner authentication needs PAM in the build.
    if (registry.find("local_auth")->unavailableReason().empty()) available.insert("local_auth");
    // Desktop notifications need a session bus.
    if (QDBusConnection::sessionBus().isConnected()) available.insert("local_notifications");
    for (const char* name : platform::kRegistrationOrder) {
        SCOPED_TRACE(name);
        platform::Facility* f = registry.find(name);
        ASSERT_NE(f, nullptr);
        // The comparison works both ways: a facility that answers without being listed in
        // available fails just as a listed one that does not answer.
        EXPECT_EQ(f->isAvailable(), available.count(name) == 1);
        EXPECT_EQ(f->unavailableReason().empty(), f->isAvailable());
    }
    auto* audio = platform::facility<platform::AudioRecordingFacility>(registry);
    auto recorder = audio->createRecorder();
    EXPECT_FALSE(recorder->hasPermission());
    EXPECT_THROW(recorder->start("/tmp/never.m4a"), platform::FacilityError) << "nothing is ever captured";
    EXPECT_NE(platform::facility<platform::PackageInfoFacility>(registry), nullptr);
    EXPECT_EQ(platform::facility<platform::PackageInfoFacility>(registry)->appName(), QStringLiteral("Tarnwick"));
}

TEST(HostFacilities, TheProgramsVersionIsSetOnTheApplication) {
    host::applyApplicationInfo();
    const QString version = QCoreApplication::applicationVersion();
    EXPECT_EQ(version, host::QtPackageInfo().version());
    EXPECT_FALSE(version.isEmpty());
    EXPECT_NE(version, QStringLiteral("0.0.0")) << "the build's own version, not the fallback";
}

TEST(HostFacilities, DirectoriesAndPreferencesWorkOnThisMachine) {
    // Test mode moves Qt's writable data and configuration locations away from the user's real
    // ones. It holds for the whole process; the checks below are EXPECTs, which carry on after a
    // failure, so the last line still switches it off.
    QStandardPaths::setTestModeEnabled(true);
    host::QtStandardDirectories dirs;
    for (const auto& folder : {dirs.documentsDirectory(), dirs.supportDirectory(), dirs.temporaryDirectory()}) {
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    }
    EXPECT_NE(dirs.documentsDirectory(), dirs.supportDirectory());

    host::QtPreferences prefs;
    prefs.setString(QStringLiteral("tw_test_key"), QStringLiteral("pt"));
    EXPECT_EQ(host::QtPreferences().getString(QStringLiteral("tw_test_key")), QStringLiteral("pt"))
        << "a new instance reads what was saved";
    prefs.remove(QStringLiteral("tw_test_key"));
    EXPECT_FALSE(prefs.getString(QStringLiteral("tw_test_key")).has_value());
    QStandardPaths::setTestModeEnabled(false);
}

// Sets environment variables for one scope and restores them after.
class ScopedEnv {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change. A null value unsets the variable, and nullopt records that it was unset, as
    // opposed to empty.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Newest first, because one name can be set several times. TARNWICK_DOCUMENTS_DIR below
        // goes unset, then chosen, then home, saving its original value, nullopt and chosen;
        // undoing in reverse ends on the original, while going forward would leave it at chosen.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::filesystem::perms modeOf(const std::filesystem::path& p) {
    // The mask keeps the nine read, write and execute bits and drops the sticky bit, so a folder
    // of mode 1777 reads as 0777.
    return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
}

TEST(HostFacilities, TheApplicationsOwnFoldersAreForItsOwnerOnly) {
    namespace fs = std::filesystem;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const fs::path h = home.path().toStdString();
    // Declared after home, so the environment is restored before the temporary folder is deleted.
    ScopedEnv env;
    env.set("HOME", h.c_str());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "TARNWICK_DOCUMENTS_DIR"}) env.set(name, nullptr);
    // With 022 a plainly created folder gets 0777 less 022, which is 0755, so the 0700 expected
    // below has to be asked for explicitly.
    const mode_t mask = ::umask(022);
    const fs::perms tempBefore = modeOf(QDir::tempPath().toStdString());

    host::QtStandardDirectories dirs;
    const fs::path documents = dirs.documentsDirectory();
    const fs::path support = dirs.supportDirectory();
    EXPECT_EQ(documents, h / "Documents" / "Tarnwick");
    EXPECT_EQ(support.parent_path(), h / ".local" / "share");
    for (const auto& folder : {documents, support}) EXPECT_EQ(modeOf(folder), fs::perms(0700)) << folder;
    // Their parents are the user's, left as the system makes them.
    EXPECT_EQ(modeOf(h / "Documents"), fs::perms(0755));
    EXPECT_EQ(modeOf(h / ".local" / "share"), fs::perms(0755));

    // Left open by an earlier build: narrowed at the next start.
    for (const auto& folder : {documents, support}) fs::permissions(folder, fs::perms(0755));
    // The same object is asked again, so the mode must be set at each call, not just when the
    // folder is created.
    dirs.documentsDirectory();
    dirs.supportDirectory();
    for (const auto& folder : {documents, support}) EXPECT_EQ(modeOf(folder), fs::perms(0700)) << folder;

    // A chosen documents folder: its leaf only; never the home folder itself.
    const fs::path chosen = h / "elsewhere" / "store";
    // dirs was built before this change, so the variable has to be read at the call.
    env.set("TARNWICK_DOCUMENTS_DIR", chosen.c_str());
    EXPECT_EQ(dirs.documentsDirectory(), chosen);
    EXPECT_EQ(modeOf(chosen), fs::perms(0700));
    EXPECT_EQ(modeOf(h / "elsewhere"), fs::perms(0755));
    // QTemporaryDir makes its folder 0700; widening it first makes an unwanted narrowing visible.
    fs::permissions(h, fs::perms(0755));
    env.set("TARNWICK_DOCUMENTS_DIR", h.c_str());
    dirs.documentsDirectory();
    EXPECT_EQ(modeOf(h), fs::perms(0755));

    dirs.temporaryDirectory();
    EXPECT_EQ(modeOf(QDir::tempPath().toStdString()), tempBefore) << "the system's temporary folder is not ours";
    ::umask(mask);
}

} // namespace
} // namespace tw
