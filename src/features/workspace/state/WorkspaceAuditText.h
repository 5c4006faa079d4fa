#pragma once

#include "features/workspace/data/WorkspaceModels.h"
#include "features/workspace/state/WorkspaceState.h"

#include <QDateTime>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::workspace_audit_text {

using Args = std::vector<std::pair<std::string, std::string>>;
using Translate = std::function<std::string(const std::string& key, const Args& args)>;
using FormatDate = std::function<std::string(const QDateTime& local)>;

// A text that begins with "{" and parses to an object with a tw_audit member.
std::optional<nlohmann::ordered_json> structured(std::string_view text);
// The line of an event: its translation with the parameters, a parseable
// expiry as a local date, a move's destination named, and every placeholder
// left unfilled removed.
std::string describe(const WorkspaceAuditEvent& event, const Translate& translate, const FormatDate& formatDate);
// A plain or unreadable text unchanged, an unknown type or marker as the
// unsupported-event line, else describe().
std::string describePlaintext(std::string_view text, const Translate& translate, const FormatDate& formatDate);

// With the application's translations and "dd/MM/yyyy HH:mm".
Translate appTranslate();
FormatDate appFormatDate();
// A journal row's main text (the undecryptable line for a row no key opened).
std::string rowText(const DecryptedAuditEntry& entry);

} // namespace tw::workspace_audit_text
