#pragma once

#include "core/platform/Facilities.h"
#include "core/secrets/KeychainSecretStore.h"

#include <QSettings>

#include <memory>

namespace tw::host {

class QtFilePicker final : public platform::FilePickerFacility {
public:
    bool isAvailable() const override { return true; }
    QStringList pickFiles(QWidget* parent, const QString& title, const QStringList& filters,
                          bool allowMultiple) override;
};

class QtFileSelector final : public platform::FileSelectorFacility {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget* parent, const QString& title) override;
    std::optional<QString> chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                          const QStringList& filters) override;
};

class KeychainFacility final : public platform::SecureKeyStorageFacility {
public:
    bool isAvailable() const override { return true; }
    SecretStore& store() override { return store_; }

private:
    KeychainSecretStore store_;
};

class QtPackageInfo final : public platform::PackageInfoFacility {
public:
    bool isAvailable() const override { return true; }
    QString appName() const override;
    QString packageName() const override;
    QString version() const override;
    QString buildNumber() const override;
};

// Documents: <documents>/Tarnwick; support: the application data folder;
// temporary: the system's. Overridable for tests through TARNWICK_DOCUMENTS_DIR.
class QtStandardDirectories final : public platform::StandardDirectoriesFacility {
public:
    bool isAvailable() const override { return true; }
    std::filesystem::path documentsDirectory() override;
    std::filesystem::path supportDirectory() override;
    std::filesystem::path temporaryDirectory() override;
};

class QtPreferences final : public platform::PreferencesFacility {
public:
    QtPreferences();
    bool isAvailable() const override { return true; }
    std::optional<QString> getString(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    std::unique_ptr<QSettings> settings_;
};

class QtUrlLauncher final : public platform::UrlLauncherFacility {
public:
    bool isAvailable() const override { return true; }
    bool openUrl(const QUrl& url) override;
};

// Recorders that can be created and released (the audio capture screen holds
// one) but never capture: this build has no audio capture backend, so
// `hasPermission` is false and `start` throws.
class NoCaptureAudioRecording final : public platform::AudioRecordingFacility {
public:
    bool isAvailable() const override { return true; }
    std::unique_ptr<platform::AudioRecorder> createRecorder() override;
};

// The program's version on the application object, where the library reads
// it (the remote configuration request sends it).
void applyApplicationInfo();

// Registers every facility, in the fixed order, with the host's registry.
void registerPlatformFacilities(platform::FacilityRegistry& registry);

} // namespace tw::host
