/*
 * Gathers a saved proof into one share request and passes it to the workspace state, whose future
 * becomes the result. The cloud copy is looked up first in a try block of its own, so an exception
 * there costs only the tags and the archive password and the share still goes ahead. When the
 * workspaces cannot be reached, the caller gets an already finished future holding false, not an
 * exception.
 */
#include "features/security/presentation/detail/actions/DetailWorkspaceShare.h"

#include "core/log/Console.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/workspace/state/WorkspaceProviders.h"

namespace tw {

QFuture<bool> shareProofIntoWorkspace(ProviderContainer& container, const NotarisationModel& record,
                                      const std::string& workspaceId) {
    WorkspaceShareRequest request;
    request.bundleId = record.fileHash;
    request.description = record.description;
    request.title = record.title;
    request.notarisationMap = record.toMap();
    request.workspaceId = workspaceId;
    try {
        if (auto sync = container.read(fileManagementProvider)) {
            if (const auto* cloud = sync->state().decryptedBundles.find(record.fileHash)) {
                request.tags = cloud->tags;
                // An empty password counts as none: the request's field is then left untouched.
                if (cloud->filePassword && !cloud->filePassword->empty()) request.filePassword = cloud->filePassword;
            }
        }
    } catch (const std::exception& e) {
        consoleLine(std::string("[EXPLORER] No cloud copy for the share: ") + e.what());
    }
    try {
        auto workspaces = container.read(workspaceProvider);
        if (!workspaces) return QtFuture::makeReadyFuture(false);
        return workspaces->shareBundleToWorkspace(request);
    } catch (const std::exception& e) {
        consoleLine(std::string("[EXPLORER] Workspaces unavailable: ") + e.what());
        return QtFuture::makeReadyFuture(false);
    }
}

} // namespace tw
