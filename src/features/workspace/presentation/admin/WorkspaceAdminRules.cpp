/*
 * Pure decisions and texts for the workspace administration page, computed from the arguments
 * alone with no state kept between calls. adminAccess() comes first, and its result feeds
 * rowFlags(), which settles what each member row offers. The remaining functions turn members,
 * roles, dates and names into what is displayed or compared.
 */
#include "features/workspace/presentation/admin/WorkspaceAdminRules.h"

#include <cstdlib>

namespace tw::workspace_admin {

AdminAccess adminAccess(const WorkspaceState& state, const std::string& signedInUid, const std::string& workspaceId) {
    if (signedInUid.empty() || state.accessDenied) return AdminAccess::Refused;
    if (state.selectedWorkspaceId != workspaceId) return AdminAccess::Refused;
    const WorkspaceMember* viewer = state.memberFor(signedInUid);
    // The role is read only once both the viewer's member record and the selected workspace are
    // present.
    if (viewer == nullptr || state.selectedWorkspace() == nullptr) return AdminAccess::Refused;
    switch (viewer->role) {
    case WorkspaceRole::owner:
        return AdminAccess::Owner;
    case WorkspaceRole::admin:
        return AdminAccess::Admin;
    default:
        return AdminAccess::Refused;
    }
}

RowFlags rowFlags(AdminAccess viewer, const std::string& signedInUid, const WorkspaceMember& member) {
    RowFlags f;
    // The test for an empty uid keeps a signed-out viewer from matching a member whose uid is also
    // empty.
    f.own = !signedInUid.empty() && member.uid == signedInUid;
    // An Admin viewer gets false on every row, and so does an owner on their own row or on another
    // owner's.
    const bool manageable = viewer == AdminAccess::Owner && !f.own && member.role != WorkspaceRole::owner;
    f.canRevoke = manageable;
    f.canChangeRole = manageable;
    return f;
}

QString roleLabel(WorkspaceRole role) {
    switch (role) {
    case WorkspaceRole::owner:
        return QStringLiteral("OWNER");
    case WorkspaceRole::admin:
        return QStringLiteral("ADMIN");
    case WorkspaceRole::member:
        return QStringLiteral("MEMBER");
    case WorkspaceRole::viewer:
        // Leaves the switch for the shared return, which also serves a value outside the enum.
        break;
    }
    return QStringLiteral("VIEWER");
}

QColor roleColour(WorkspaceRole role) {
    switch (role) {
    case WorkspaceRole::owner:
        return QColor::fromRgba(0xFFD4AF37);
    case WorkspaceRole::admin:
        return QColor::fromRgba(0xFF4A90A4);
    case WorkspaceRole::member:
        return QColor::fromRgba(0xFF557A61);
    case WorkspaceRole::viewer:
        break;
    }
    return QColor::fromRgba(0xFF888888);
}

QString avatarLetter(const WorkspaceMember& member) {
    QString source;
    if (member.displayName && !member.displayName->empty()) {
        source = QString::fromStdString(*member.displayName);
    } else {
        source = QString::fromStdString(member.email);
    }
    // Must precede at(0), which needs at least one character.
    if (source.isEmpty()) return {};
    // a whole character, even outside the basic plane
    const int length = source.at(0).isHighSurrogate() && source.size() > 1 ? 2 : 1;
    return source.left(length).toUpper();
}

QString shownName(const WorkspaceMember& member) {
    if (member.displayName) return QString::fromStdString(*member.displayName);
    return QString::fromStdString(member.email);
}

bool chipSelected(const QDateTime& chosen, const QDateTime& now, std::chrono::seconds duration) {
    const qint64 left = now.msecsTo(chosen);
    // For the 7-day chip, 45 s after choosing, `left` is 604755000 against 604800000: 45000 apart,
    // still selected. At exactly 60000 it no longer is.
    return std::llabs(left - static_cast<qint64>(duration.count()) * 1000) < 60 * 1000;
}

QString confirmationName(const WorkspaceModel& workspace) { return QString::fromStdString(workspace.name()); }

// " Acme " matches "Acme", but "acme" does not.
bool dissolutionConfirmed(const QString& typed, const QString& name) { return typed.trimmed() == name.trimmed(); }

} // namespace tw::workspace_admin
