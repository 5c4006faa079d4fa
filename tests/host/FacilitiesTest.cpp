#include "core/platform/PlatformRegistry.h"
#include "host/facilities/QtFacilities.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QStandardPaths>

#include <gtest/gtest.h>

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

} // namespace
} // namespace tw
