#pragma once

#include <QString>

class QWidget;

namespace tw::workspace {

// The way between the workspace pages: each pushes its page above `from`
// on the navigator that shows it.
void openWorkspaceVault(QWidget* from, const QString& workspaceId);
void openWorkspaceAdmin(QWidget* from, const QString& workspaceId);
void openWorkspaceProofDetails(QWidget* from, const QString& workspaceId, const QString& proofId);

} // namespace tw::workspace
