/*
 * Turns deployment settings and build data into values the help screens read through the provider
 * container. The download page passes from the environment through downloadPageFrom(), and a
 * failure on the way ends as an empty QUrl, not as an exception. The version text is a future,
 * because the build number arrives asynchronously, and there a failure travels inside the future.
 */
#include "features/help/presentation/HelpProviders.h"

#include "core/config/Environment.h"
#include "core/net/HttpClient.h"
#include "core/platform/Facilities.h"
#include "features/update/UpdateGate.h"

#include <QCoreApplication>

namespace tw {

namespace {
constexpr const char* kDownloadPageSetting = "TARNWICK_DOWNLOAD_PAGE_URL";
}

const Provider<platform::UrlLauncherFacility*> helpUrlLauncherProvider{
    "helpUrlLauncherProvider", [](Ref&) -> platform::UrlLauncherFacility* { return nullptr; }};

// Blank text, malformed text and an address without a host give an empty URL. What remains must
// still pass checkUrlAllowed(), which refuses by throwing.
QUrl downloadPageFrom(const QString& setting) {
    const QString text = setting.trimmed();
    if (text.isEmpty()) return {};
    // Strict parsing rejects malformed text instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    try {
        net::checkUrlAllowed(url.toString(QUrl::FullyEncoded).toStdString());
    } catch (const std::exception&) {
        return {};
    }
    return url;
}

const Provider<QUrl> helpDownloadPageProvider{"helpDownloadPageProvider", [](Ref&) {
                                                  std::optional<std::string> setting;
                                                  try {
                                                      setting = Environment::instance().get(kDownloadPageSetting);
                                                  } catch (const std::exception&) {
                                                      // No deployment settings loaded: no page.
                                                  }
                                                  return setting ? downloadPageFrom(QString::fromStdString(*setting))
                                                                 : QUrl();
                                              }};

const Provider<QFuture<QString>> supportAppVersionProvider{
    "supportAppVersionProvider", [](Ref& ref) -> QFuture<QString> {
        const QString version = QCoreApplication::applicationVersion();
        // The missing version is reported inside the continuation, so callers meet it as a failed
        // future and not as an exception while reading the provider.
        return ref.watch(installedBuildNumberProvider).then([version](const QString& build) {
            if (version.isEmpty()) throw std::runtime_error("the application version is unknown");
            return version + QLatin1Char('+') + build;
        });
    }};

} // namespace tw
