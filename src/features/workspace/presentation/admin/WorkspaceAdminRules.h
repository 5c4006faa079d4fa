#pragma once

#include "features/workspace/data/WorkspaceModels.h"
#include "features/workspace/state/WorkspaceState.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace tw::workspace_admin {

// What the signed-in user may see of the administration page, decided anew
// from the current state at every redraw. A page opened for another
// workspace than the one open in the state is refused too.
enum class AdminAccess { Refused, Admin, Owner };
AdminAccess adminAccess(const WorkspaceState& state, const std::string& signedInUid, const std::string& workspaceId);

// What one member row offers: the own-row badge, and for an owner looking at
// another member who is not an owner, the role menu and the revoke button.
struct RowFlags {
    bool own = false;
    bool canRevoke = false;
    bool canChangeRole = false;
    bool operator==(const RowFlags&) const = default;
};
RowFlags rowFlags(AdminAccess viewer, const std::string& signedInUid, const WorkspaceMember& member);

// The fixed label and colour of a role.
QString roleLabel(WorkspaceRole role);
QColor roleColour(WorkspaceRole role);
// The roles the menu offers, in its order (never the owner).
inline constexpr std::array<WorkspaceRole, 3> kMenuRoles{WorkspaceRole::admin, WorkspaceRole::member, WorkspaceRole::viewer};

// The avatar's letter: the display name's first character, else the
// e-mail's, upper-cased; empty with neither.
QString avatarLetter(const WorkspaceMember& member);
// The row's first line: the display name when present, else the e-mail.
QString shownName(const WorkspaceMember& member);

// The expiry chips, with fixed labels.
struct ExpiryChip {
    const char* label;
    std::chrono::seconds duration;
};
inline constexpr std::array<ExpiryChip, 3> kExpiryChips{{{"24h", std::chrono::seconds(86400)},
                                                          {"7j", std::chrono::seconds(604800)},
                                                          {"30j", std::chrono::seconds(2592000)}}};
inline constexpr std::chrono::seconds kDefaultExpiry{604800};
// Selected while (chosen - now) is within 60 s of the chip's duration.
bool chipSelected(const QDateTime& chosen, const QDateTime& now, std::chrono::seconds duration);

// The name the dissolution asks for: the decrypted name, else the
// translation of the encrypted-workspace text.
QString confirmationName(const WorkspaceModel& workspace);
// Both trimmed, then compared exactly (letter case and inner spaces count).
bool dissolutionConfirmed(const QString& typed, const QString& name);

} // namespace tw::workspace_admin
