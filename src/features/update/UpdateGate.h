#pragma once

#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tw {

// True exactly when the installed build number (a whole number, blanks
// around it allowed) is below a minimum of at least 1. A build number that is
// not a whole number never requires an update.
bool isUpdateRequired(const QString& installedBuildNumber, std::int64_t minimum);

// Where the installed build number comes from: the host's application version
// information, installed by the entry point. Throws when none was installed.
void setInstalledBuildNumberSource(std::function<QString()> source);

// The installed build number as reported (a failed future when it cannot be read).
extern const Provider<QFuture<QString>> installedBuildNumberProvider;
// `min_build_number` of the remote configuration.
extern const Provider<std::int64_t> minBuildNumberProvider;
// Whether this build must be updated; never fails (a failed check is false and logged).
extern const Provider<QFuture<bool>> updateRequiredProvider;
// The update link of the running platform, as configured.
extern const Provider<QString> updateUrlProvider;

} // namespace tw
