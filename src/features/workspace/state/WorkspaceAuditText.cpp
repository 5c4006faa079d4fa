/*
 * Turns a decrypted audit journal text into the line a user reads. rowText() starts from a journal
 * row and passes its plaintext to describePlaintext(), which lets older free text through, decodes
 * structured events and hands them to describe(). Translation and date format come in as
 * functions, so the same path runs with the application's own or with others given by the caller.
 */
#include "features/workspace/state/WorkspaceAuditText.h"

#include "core/i18n/Translator.h"

#include <QRegularExpression>

namespace tw::workspace_audit_text {

std::optional<nlohmann::ordered_json> structured(std::string_view text) {
    // The first character is tested before parsing, so ordinary sentences and empty texts never
    // reach the JSON parser.
    if (text.empty() || text.front() != '{') return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // line treats as plain text.
    auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("tw_audit")) return std::nullopt;
    return parsed;
}

std::string describe(const WorkspaceAuditEvent& event, const Translate& translate, const FormatDate& formatDate) {
    Args args = event.params;
    // Reads the event's original parameters, not the edited copy in args, so a replaced
    // "destination" cannot affect a later lookup. A missing name gives an empty string.
    auto param = [&](const std::string& name) -> std::string {
        for (const auto& [k, v] : event.params) {
            if (k == name) return v;
        }
        return {};
    };
    auto setArg = [&](const std::string& name, const std::string& value) {
        for (auto& [k, v] : args) {
            if (k == name) {
                v = value;
                return;
            }
        }
        args.emplace_back(name, value);
    };
    if (event.type == WorkspaceAuditEventType::inviteCodeGenerated) {
        const auto text = param("expiry");
        const auto at = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
        // A text that is not an ISO date is shown as it was stored.
        setArg("expiry", at.isValid() ? formatDate(at.toLocalTime()) : text);
    } else if (event.type == WorkspaceAuditEventType::bundleMoved) {
        const auto destination = param("destination");
        if (destination == "directory") {
            // The kind of destination is replaced by the folder's own name, so {destination} in
            // the translation prints that name instead of "directory".
            setArg("destination", param("directory"));
        } else if (destination == "root") {
            setArg("destination", translate("ui.workspace_audit.root", {}));
        } else {
            setArg("destination", translate("ui.workspace_audit.unknown_directory", {}));
        }
    }
    const auto line = QString::fromStdString(translate(std::string("ui.workspace_audit.") + auditWireName(event.type), args));
    static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z0-9_]+\\}"));
    // A placeholder without a parameter is cut out: "Moved {title}" without a title becomes "Moved
    // ".
    return QString(line).remove(placeholder).toStdString();
}

std::string describePlaintext(std::string_view text, const Translate& translate, const FormatDate& formatDate) {
    if (!structured(text)) return std::string(text);
    const auto event = WorkspaceAuditEvent::decode(text);
    if (!event) return translate("ui.workspace_audit.unsupported_event", {});
    return describe(*event, translate, formatDate);
}

Translate appTranslate() {
    return [](const std::string& key, const Args& args) {
        TranslationArgs qargs;
        for (const auto& [k, v] : args) qargs.emplace_back(QString::fromStdString(k), QString::fromStdString(v));
        return tw::translate(QString::fromStdString(key), qargs).toStdString();
    };
}

FormatDate appFormatDate() {
    return [](const QDateTime& local) { return local.toString(QStringLiteral("dd/MM/yyyy HH:mm")).toStdString(); };
}

std::string rowText(const DecryptedAuditEntry& entry) {
    if (!entry.isDecrypted) return tw::translate("ui.workspace_audit.undecryptable").toStdString();
    return describePlaintext(entry.plaintext, appTranslate(), appFormatDate());
}

} // namespace tw::workspace_audit_text
