#pragma once

// The typed facilities that the application library calls. Each interface is
// served on Linux by the host's Qt implementation (src/host/facilities).

#include "core/platform/PlatformRegistry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class QWidget;

namespace tw {
class SecretStore;
namespace firebase {
class FirebaseAuth;
struct RestAuthConfig;
} // namespace firebase
}

namespace tw::platform {

// A facility could not do what was asked (no such folder, no display, …).
class FacilityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opening one or several files.
class FilePickerFacility : public Facility {
public:
    static constexpr const char* kName = "file_picker";
    // The chosen files; empty when the user cancels. `filters` as in Qt's file dialogs ("PDF (*.pdf)").
    virtual QStringList pickFiles(QWidget* parent, const QString& title, const QStringList& filters,
                                  bool allowMultiple) = 0;
};

// Choosing a folder or a file name to save to.
class FileSelectorFacility : public Facility {
public:
    static constexpr const char* kName = "file_selector";
    // Nothing when the user cancels.
    virtual std::optional<QString> chooseDirectory(QWidget* parent, const QString& title) = 0;
    virtual std::optional<QString> chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                                  const QStringList& filters) = 0;
};

// Text items in the system key store, all grouped under the application's
// secure-storage service name.
class SecureKeyStorageFacility : public Facility {
public:
    static constexpr const char* kName = "secure_key_storage";
    virtual SecretStore& store() = 0;
};

// Name and version of the running program.
class PackageInfoFacility : public Facility {
public:
    static constexpr const char* kName = "package_info";
    virtual QString appName() const = 0;
    virtual QString packageName() const = 0;
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
};

// The application's folders. Each call creates the folder when it is missing;
// throws FacilityError when it cannot.
class StandardDirectoriesFacility : public Facility {
public:
    static constexpr const char* kName = "standard_directories";
    virtual std::filesystem::path documentsDirectory() = 0;
    virtual std::filesystem::path supportDirectory() = 0;
    virtual std::filesystem::path temporaryDirectory() = 0;
};

// Small user preferences (plain text values); not for secrets.
class PreferencesFacility : public Facility {
public:
    static constexpr const char* kName = "preferences";
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

// Opening an address in the external browser or mail program.
class UrlLauncherFacility : public Facility {
public:
    static constexpr const char* kName = "url_launcher";
    // False when no program accepted the address.
    virtual bool openUrl(const QUrl& url) = 0;
};

// Texts of the device-owner prompt, already translated by the caller.
struct DeviceOwnerPromptTexts {
    QString title;
    QString reason;
    QString passwordLabel;
    QString wrongPassword;
    QString confirm;
    QString cancel;
};

// Checking that the person at the machine is its owner (biometrics, or the
// password of the account that runs the application).
class LocalAuthFacility : public Facility {
public:
    static constexpr const char* kName = "local_auth";
    // Throw FacilityError when the platform cannot be asked.
    virtual bool canCheckBiometrics() = 0;
    virtual bool isDeviceSupported() = 0;
    // True when the owner passed the prompt, false when refused or cancelled.
    // Throws FacilityError on a platform failure. Call on the UI thread.
    virtual bool authenticate(QWidget* parent, const DeviceOwnerPromptTexts& texts) = 0;
};

// One recording of the microphone, released when destroyed.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // Whether this recorder may capture sound here (permission and a capture backend).
    virtual bool hasPermission() = 0;
    // Starts recording into `file`; throws FacilityError when capture is not possible.
    virtual void start(const std::filesystem::path& file) = 0;
    // Ends the recording; nothing when none runs.
    virtual void stop() = 0;
};

// Audio recorders. A screen creates one with its state and releases it when it closes.
class AudioRecordingFacility : public Facility {
public:
    static constexpr const char* kName = "audio_recording";
    virtual std::unique_ptr<AudioRecorder> createRecorder() = 0;
};

// A facility whose service lives inside the application library (its own
// REST clients, Qt Positioning): registered as available so the registry
// tells what the running application offers; the library reaches the
// service through its own providers, not through this object.
class LibraryServedFacility final : public Facility {
public:
    explicit LibraryServedFacility(std::string servedBy) : servedBy_(std::move(servedBy)) {}
    bool isAvailable() const override { return true; }
    const std::string& servedBy() const { return servedBy_; }

private:
    std::string servedBy_;
};

// The hosted authentication client of the default application.
class FirebaseAuthFacility : public Facility {
public:
    static constexpr const char* kName = "firebase_auth";
    // A client over `config` that keeps its session in `secrets`; both are
    // the caller's and must outlive the client.
    virtual std::shared_ptr<firebase::FirebaseAuth> open(const firebase::RestAuthConfig& config,
                                                         SecretStore& secrets) = 0;
};

} // namespace tw::platform

#include <QHash>

namespace tw::platform {

// Preferences kept in memory; for tests and for a run without a settings file.
class InMemoryPreferences final : public PreferencesFacility {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> getString(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    QHash<QString, QString> values_;
};

} // namespace tw::platform
