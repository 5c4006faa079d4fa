#pragma once

#include "core/state/ProviderContainer.h"

#include <QString>

#include <functional>

class QWidget;

namespace tw::workspace {

// Moves between the workspace screens. `from` is a widget of the screen that
// asks; its navigator shows the new page, and the provider container comes
// from the nearest workspace screen above it (see attachContainer), else from
// the application's root widget.
void openWorkspaceVault(QWidget* from, const QString& workspaceId);
// As openWorkspaceVault, but the vault takes the place of `from`'s page, so
// going back from it returns to the page below (the join screen's road).
void replaceWithWorkspaceVault(QWidget* from, const QString& workspaceId);
void openWorkspaceAdmin(QWidget* from, const QString& workspaceId);
// The details of a proof of the open workspace, over the window of `from`:
// a dialog from 1024 wide, else a bottom sheet. Nothing opens for a proof
// that is not decrypted in the open workspace `workspaceId` (a red notice).
void openWorkspaceProofDetails(QWidget* from, const QString& workspaceId, const QString& proofId);

// The vault as the routes build it: with the sidebar of
// workspaceSidebarProvider, these routes, and its container attached.
QWidget* makeWorkspaceVaultScreen(ProviderContainer& container, const QString& workspaceId);

// A workspace screen records the container it was built with, so that the
// routes it starts can build their screens with it.
void attachContainer(QWidget* screen, ProviderContainer& container);
// The recorded container of the nearest widget up the parents; else the
// container the application's root widget holds as a direct child.
ProviderContainer* containerOf(const QWidget* widget);

// The desktop sidebar of the pages these routes open, with the workspaces
// entry selected; none by default (no sidebar). The entry point installs the
// shell's, which this module cannot reach (the shell opens the hub).
using WorkspaceSidebarFactory = std::function<QWidget*(ProviderContainer&)>;
extern const Provider<WorkspaceSidebarFactory> workspaceSidebarProvider;

} // namespace tw::workspace
