#pragma once

#include "core/state/ProviderContainer.h"
#include "features/security/data/records/NotarisationModel.h"

#include <QFuture>

#include <string>

namespace tw {

// Shares a saved proof into one of the user's workspaces: the record's map,
// its archive password and tags from the cloud copy when there is one. True
// when the workspace holds it.
QFuture<bool> shareProofIntoWorkspace(ProviderContainer& container, const NotarisationModel& record,
                                      const std::string& workspaceId);

} // namespace tw
