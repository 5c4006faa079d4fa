#pragma once

#include <QString>

class QWidget;

namespace tw {
class ProviderContainer;
}

// The one way between the workspace screens. Each function finds the
// application's provider container above `from`.
namespace tw::workspace {

void openWorkspaceVault(QWidget* from, const QString& workspaceId);
void openWorkspaceAdmin(QWidget* from, const QString& workspaceId);
// The details of a proof of the open workspace, over the window of `from`:
// a dialog from 1024 wide, else a bottom sheet. Nothing opens for a proof
// that is not decrypted in the open workspace `workspaceId` (a red notice).
void openWorkspaceProofDetails(QWidget* from, const QString& workspaceId, const QString& proofId);

// The container the screens of `from`'s window read: the nearest ancestor's.
ProviderContainer* providerContainerOf(QWidget* from);

} // namespace tw::workspace
