#pragma once

#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QString>
#include <QUrl>

namespace tw {

namespace platform {
class UrlLauncherFacility;
}

// Where the help screen opens the application's page; none until the entry
// point installs the platform's facility.
extern const Provider<platform::UrlLauncherFacility*> helpUrlLauncherProvider;

// The page the rating tile opens. Linux has no in-app store: the project's
// download page, a setting (`TARNWICK_DOWNLOAD_PAGE_URL`, https, or http to
// this machine). Empty when unset or not such an address: the tile is hidden.
extern const Provider<QUrl> helpDownloadPageProvider;
QUrl downloadPageFrom(const QString& setting);

// "version+build" of the running application (2.4.1+57); fails when the
// version information cannot be read.
extern const Provider<QFuture<QString>> supportAppVersionProvider;

} // namespace tw
