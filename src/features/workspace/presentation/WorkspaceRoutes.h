#pragma once

#include <QString>

class QWidget;

namespace tw {
class ProviderContainer;
}

// Navigation between the workspace screens: one place, so each screen opens
// the others without knowing how they are built.
namespace tw::workspace {

// Pushes the shared vault of a workspace the caller has opened
// (WorkspaceNotifier::selectWorkspace) above the page of `from`.
void openWorkspaceVault(QWidget* from, const QString& workspaceId);
void openWorkspaceAdmin(QWidget* from, const QString& workspaceId);
void openWorkspaceProofDetails(QWidget* from, const QString& workspaceId, const QString& proofId);

// The vault with the shell's sidebar and these routes (what openWorkspaceVault pushes).
QWidget* makeWorkspaceVaultScreen(ProviderContainer& container, const QString& workspaceId);

// The application's provider container as seen from `from`: the nearest
// ancestor naming one in its "twProviderContainer" property, or holding one
// as a direct child (the application's root widget); none otherwise.
ProviderContainer* providerContainerFor(QWidget* from);

} // namespace tw::workspace
