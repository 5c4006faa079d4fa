/*
 * Implements the desktop side of the platform facilities with Qt and POSIX calls, and registers
 * them under fixed names. Dialogs turn a cancelled choice into an empty result, while a folder
 * that cannot be provided raises FacilityError. The documents and support folders go through one
 * helper that creates them for their owner only and tightens an existing one unless it is shared;
 * the temporary folder is merely made to exist. Functions without an implementation here are
 * registered as unavailable with a reason, and those served by a library with a description of
 * how.
 */
#include "host/facilities/QtFacilities.h"

#include "core/firebase/auth/RestFirebaseAuthFacility.h"
#include "core/firebase/remote_config/RemoteConfigFacility.h"
#include "core/notifications/dbus/FreedesktopNotifications.h"
#include "core/review/StoreReviewFacility.h"
#include "features/auth/device/PamLocalAuth.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#ifndef TARNWICK_VERSION
// Used only when the build defines no version; the value must be a string literal, since version()
// passes it to QStringLiteral.
#define TARNWICK_VERSION "0.0.0"
#endif
#ifndef TARNWICK_BUILD_NUMBER
#define TARNWICK_BUILD_NUMBER "0"
#endif

namespace tw::host {
namespace {

// For a folder whose permissions are left alone. mkpath also succeeds when the folder already
// exists, so repeated calls are harmless.
std::filesystem::path ensureFolder(const QString& path, const char* what) {
    if (path.isEmpty()) {
        throw platform::FacilityError(std::string("no ") + what + " folder on this system");
    }
    if (!QDir().mkpath(path)) {
        throw platform::FacilityError(std::string("cannot create the ") + what + " folder " + path.toStdString());
    }
    return std::filesystem::path(path.toStdString());
}

// Folders the application must never narrow: shared by other programs or users.
bool isSharedFolder(const std::filesystem::path& folder, const struct stat& st) {
    if ((st.st_mode & S_ISVTX) != 0) return true; // sticky: a temporary folder
    std::error_code ignored;
    const auto canonical = std::filesystem::weakly_canonical(folder, ignored);
    // An overridden documents path can name one of these directly, for example the home folder.
    // Closing that to its owner would affect other programs, so it is matched here and keeps its
    // mode.
    for (const QString& shared : {QDir::homePath(), QDir::rootPath(), QDir::tempPath(), QStringLiteral("/tmp"),
                                  QStringLiteral("/var/tmp"),
                                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)}) {
        if (shared.isEmpty()) continue;
        // Both sides are resolved before comparing, so a symbolic link to the home folder is
        // recognised as the home folder. Only the folder itself matches: a sub-folder of a listed
        // one is not shared.
        if (std::filesystem::weakly_canonical(std::filesystem::path(shared.toStdString()), ignored) == canonical) {
            return true;
        }
    }
    return false;
}

// One of the application's own folders: its parents as the system makes
// them, the folder itself for its owner only, tightened at every start when
// an earlier build left it open.
std::filesystem::path ensurePrivateFolder(const QString& path, const char* what) {
    if (path.isEmpty()) {
        throw platform::FacilityError(std::string("no ") + what + " folder on this system");
    }
    // Cleaning drops a trailing slash, which would otherwise make the folder its own parent:
    // "/a/b/" has the parent "/a/b", but "/a/b" has "/a". Without it, mkpath below would create
    // the private folder itself with default permissions.
    const std::filesystem::path folder(QDir::cleanPath(path).toStdString());
    if (folder.has_parent_path() && !QDir().mkpath(QString::fromStdString(folder.parent_path().string()))) {
        throw platform::FacilityError(std::string("cannot create the ") + what + " folder " + path.toStdString());
    }
    // The mode is given at creation, so a new folder is at no moment open to others; the umask can
    // only remove bits. EEXIST is accepted because the folder normally remains from an earlier
    // start.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw platform::FacilityError(std::string("cannot create the ") + what + " folder " + path.toStdString() + ": " +
                                      std::error_code(errno, std::generic_category()).message());
    }
    struct stat st {};
    // EEXIST also arises when a plain file has the name, so the type is checked here. stat follows
    // links, so a link to a folder passes.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw platform::FacilityError(std::string("the ") + what + " folder " + path.toStdString() + " is not a folder");
    }
    // Mode 0755 & 077 is 055, so group and others have access and the mode becomes 0755 & 07700 =
    // 0700. A folder already at 0700 gives 0 and is not touched. The owner test skips folders of
    // other users, whose mode an ordinary process may not change.
    if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0 && !isSharedFolder(folder, st)) {
        ::chmod(folder.c_str(), st.st_mode & 07700);
    }
    return folder;
}

} // namespace

QStringList QtFilePicker::pickFiles(QWidget* parent, const QString& title, const QStringList& filters,
                                    bool allowMultiple) {
    // Qt's file dialogs expect several filters in one string, separated by two semicolons.
    const QString filter = filters.join(QStringLiteral(";;"));
    if (allowMultiple) {
        return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
    }
    const QString file = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    // A cancelled dialog returns an empty string; it becomes an empty list, not a list holding one
    // empty name.
    return file.isEmpty() ? QStringList() : QStringList{file};
}

std::optional<QString> QtFileSelector::chooseDirectory(QWidget* parent, const QString& title) {
    const QString dir = QFileDialog::getExistingDirectory(parent, title);
    return dir.isEmpty() ? std::nullopt : std::optional<QString>(dir);
}

std::optional<QString> QtFileSelector::chooseSaveFile(QWidget* parent, const QString& title,
                                                      const QString& suggestedName, const QStringList& filters) {
    // The dialog opens in the download folder with the suggested name filled in; the user may
    // change both.
    const QString start =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(suggestedName);
    const QString file = QFileDialog::getSaveFileName(parent, title, start, filters.join(QStringLiteral(";;")));
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

QString QtPackageInfo::appName() const { return QStringLiteral("Tarnwick"); }
QString QtPackageInfo::packageName() const { return QStringLiteral("app.tarnwick.desktop"); }
QString QtPackageInfo::version() const { return QStringLiteral(TARNWICK_VERSION); }
QString QtPackageInfo::buildNumber() const { return QStringLiteral(TARNWICK_BUILD_NUMBER); }

std::filesystem::path QtStandardDirectories::documentsDirectory() {
    const QString overridden = qEnvironmentVariable("TARNWICK_DOCUMENTS_DIR");
    if (!overridden.isEmpty()) {
        return ensurePrivateFolder(overridden, "documents");
    }
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The empty case is kept apart because appending to it would give "/Tarnwick", a folder at the
    // file system root. Passed on empty, it raises FacilityError instead.
    return ensurePrivateFolder(docs.isEmpty() ? QString() : docs + QStringLiteral("/Tarnwick"), "documents");
}

std::filesystem::path QtStandardDirectories::supportDirectory() {
    // Qt builds this location from the organisation and application names, so they must be set
    // before the first call or the folder changes.
    return ensurePrivateFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), "application support");
}

std::filesystem::path QtStandardDirectories::temporaryDirectory() {
    return ensureFolder(QStandardPaths::writableLocation(QStandardPaths::TempLocation), "temporary");
}

QtPreferences::QtPreferences()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarnwick"),
                                            QStringLiteral("preferences"))) {}

std::optional<QString> QtPreferences::getString(const QString& key) const {
    const QVariant v = settings_->value(key);
    // An absent key gives an invalid variant. Testing that, rather than for an empty text, keeps a
    // stored empty string distinct from no value.
    if (!v.isValid()) {
        return std::nullopt;
    }
    return v.toString();
}

void QtPreferences::setString(const QString& key, const QString& value) {
    settings_->setValue(key, value);
    // Writes the change out now instead of leaving it to Qt's later automatic sync, so a crash
    // soon afterwards does not lose it.
    settings_->sync();
}

void QtPreferences::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
}

// An invalid URL is refused before it reaches the desktop. True means the request was handed over,
// not that a page was shown.
bool QtUrlLauncher::openUrl(const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); }

namespace {

// Stands in where recording is not offered: permission reads as refused, and a caller that starts
// anyway gets a FacilityError. stop() does nothing, so cleanup code may call it without a
// recording.
class NoCaptureRecorder final : public platform::AudioRecorder {
public:
    bool hasPermission() override { return false; }
    void start(const std::filesystem::path&) override {
        throw platform::FacilityError("audio capture is not offered on this desktop build");
    }
    void stop() override {}
};

} // namespace

void applyApplicationInfo() {
    QCoreApplication::setApplicationVersion(QtPackageInfo().version());
}

std::unique_ptr<platform::AudioRecorder> NoCaptureAudioRecording::createRecorder() {
    return std::make_unique<NoCaptureRecorder>();
}

void registerPlatformFacilities(platform::FacilityRegistry& registry) {
    using platform::LibraryServedFacility;
    using platform::UnavailableFacility;
    // The three helpers differ in what they report: the first two append their reason to the name,
    // as in "the share sheet is not built yet", while the third passes its text unchanged.
    auto notYet = [](const char* what) {
        return std::make_unique<UnavailableFacility>(std::string(what) + " is not built yet");
    };
    auto inactive = [](const char* what) {
        return std::make_unique<UnavailableFacility>(std::string(what) + " is inactive on this desktop build");
    };
    auto library = [](const char* how) { return std::make_unique<LibraryServedFacility>(how); };
    // The fixed registration order. Docs/ARCHITECTURE.md records the Linux decision for each.
    registry.adopt("cloud_firestore", library("the document database client over its REST API"));
    registry.adopt("file_picker", std::make_unique<QtFilePicker>());
    registry.adopt("file_selector", std::make_unique<QtFileSelector>());
    registry.adopt("firebase_app_check", library("App Check tokens over REST with the debug provider"));
    registry.adopt("firebase_auth", std::make_unique<firebase::RestFirebaseAuthFacility>());
    registry.adopt("firebase_core", library("the hosted-services options of the deployment"));
    registry.adopt("firebase_remote_config", std::make_unique<platform::RestRemoteConfigFacility>());
    registry.adopt("web_view", library("Qt WebEngine in an off-the-record profile per capture view"));
    registry.adopt("local_notifications", std::make_unique<FreedesktopNotifications>());
    registry.adopt("secure_key_storage", std::make_unique<KeychainFacility>());
    registry.adopt("geolocation", library("Qt Positioning; no position source reads as location services off"));
    registry.adopt("google_sign_in", inactive("Google Sign-In"));
    registry.adopt("store_review", std::make_unique<platform::NoStoreReview>());
    registry.adopt("local_auth", std::make_unique<PamLocalAuth>());
    registry.adopt("screenshot_prevention", inactive("screenshot prevention"));
    registry.adopt("package_info", std::make_unique<QtPackageInfo>());
    registry.adopt("standard_directories", std::make_unique<QtStandardDirectories>());
    registry.adopt("printing", notYet("printing and PDF preview"));
    registry.adopt("audio_recording", std::make_unique<NoCaptureAudioRecording>());
    registry.adopt("share", notYet("the share sheet"));
    registry.adopt("preferences", std::make_unique<QtPreferences>());
    registry.adopt("url_launcher", std::make_unique<QtUrlLauncher>());
}

} // namespace tw::host
