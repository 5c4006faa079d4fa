/*
 * Converts workspace records between Firestore fields and typed values, encrypts and decrypts the
 * metadata of bundles and folders, and builds and parses journal actions. Reading takes two steps:
 * fromMap takes the stored fields with the metadata still encrypted, then decrypt opens it with
 * `wmk` and parses the JSON inside. Writing goes the other way, through createEncrypted and then
 * toMap. Small readers at the top decide what an absent, null or wrongly typed field means, so the
 * fromMap functions mostly just name their fields and defaults. Nothing here keeps mutable state
 * between calls or writes to the database.
 */
#include "features/workspace/data/WorkspaceModels.h"

#include "core/i18n/Translator.h"
#include "features/workspace/data/WorkspaceCryptoService.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tw {

namespace {

using ojson = nlohmann::ordered_json;

// Makes a stored null the same as a missing field, and the readers below rely on that for their
// defaults. The pointer refers into `data`, so it must not outlive the map or a change to that
// entry.
const FirestoreValue* fieldOf(const FirestoreFields& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || it->second.isNull()) return nullptr;
    return &it->second;
}

// The fallback covers only absent and null: a stored empty string is returned as it is. The
// exception carries the field name, so a caller that logs it can tell which field was bad.
std::string textOr(const FirestoreFields& data, const char* key, std::string fallback = {}) {
    const auto* v = fieldOf(data, key);
    if (!v) return fallback;
    if (v->type() != FirestoreValue::Type::String) {
        throw FirestoreFormatError(std::string(key) + " is not text");
    }
    return v->asString();
}

// Tests for presence first, because textOr alone could not tell a missing field from an empty
// text. A wrong type still throws, from textOr.
std::optional<std::string> optionalText(const FirestoreFields& data, const char* key) {
    if (!fieldOf(data, key)) return std::nullopt;
    return textOr(data, key);
}

std::int64_t integerOr(const FirestoreFields& data, const char* key, std::int64_t fallback) {
    const auto* v = fieldOf(data, key);
    if (!v) return fallback;
    // A double is refused even when its value is whole, so 1.0 throws where 1 is read.
    if (v->type() != FirestoreValue::Type::Integer) throw FirestoreFormatError(std::string(key) + " is not an integer");
    return v->asInteger();
}

// A time-stamp, or an integer of milliseconds; absent is the epoch.
FirestoreTimestamp dateOr(const FirestoreFields& data, const char* key) {
    // Keeps the full precision of a time-stamp, unlike workspace_dates::tsToMs, which cuts it to
    // milliseconds. It is also stricter: text in a date field throws here, whereas tsToMs gives 0.
    const auto* v = fieldOf(data, key);
    if (!v) return {};
    if (v->type() == FirestoreValue::Type::Timestamp) return v->asTimestamp();
    if (v->type() == FirestoreValue::Type::Integer) return FirestoreTimestamp::fromMillis(v->asInteger());
    throw FirestoreFormatError(std::string(key) + " is not a date");
}

// The lenient reader: a value of another type counts as absent instead of throwing. That includes
// an integer of milliseconds, which dateOr would accept.
std::optional<FirestoreTimestamp> optionalTimestamp(const FirestoreFields& data, const char* key) {
    const auto* v = fieldOf(data, key);
    if (!v || v->type() != FirestoreValue::Type::Timestamp) return std::nullopt;
    return v->asTimestamp();
}

std::string tr(const char* key) { return translate(key).toStdString(); }

// Plaintext readers: absent or null takes the default, another type throws.
std::string jsonText(const ojson& data, const char* key, std::string fallback = {}) {
    // The contains test has to come first, since operator[] on a const JSON object requires the
    // key to exist.
    if (!data.contains(key) || data[key].is_null()) return fallback;
    return data[key].get<std::string>();
}

std::optional<std::string> jsonOptionalText(const ojson& data, const char* key) {
    if (!data.contains(key) || data[key].is_null()) return std::nullopt;
    return data[key].get<std::string>();
}

std::vector<std::string> jsonTexts(const ojson& data, const char* key) {
    if (!data.contains(key) || data[key].is_null()) return {};
    // The whole array must be text: one number or null among the elements makes the conversion
    // throw.
    return data[key].get<std::vector<std::string>>();
}

ojson parseObject(const std::string& text) {
    // Malformed text throws from parse itself. The check after it catches text that is valid JSON
    // but not an object, such as [] or 5, before the fromMap functions look up keys in it.
    auto parsed = ojson::parse(text);
    if (!parsed.is_object()) throw std::runtime_error("workspace metadata is not a JSON object");
    return parsed;
}

} // namespace

const char* workspaceRoleName(WorkspaceRole role) {
    switch (role) {
    case WorkspaceRole::owner: return "OWNER";
    case WorkspaceRole::admin: return "ADMIN";
    case WorkspaceRole::member: return "MEMBER";
    case WorkspaceRole::viewer: return "VIEWER";
    }
    // Reached only by a value outside the enum, for instance one made by a cast. It gives the same
    // answer that workspaceRoleFromString gives for an unknown name.
    return "VIEWER";
}

WorkspaceRole workspaceRoleFromString(std::string_view text) {
    // Case is ignored but spaces are not trimmed: "Admin" reads as admin, while " ADMIN" falls
    // through to viewer.
    const auto upper = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper();
    if (upper == QLatin1String("OWNER")) return WorkspaceRole::owner;
    if (upper == QLatin1String("ADMIN")) return WorkspaceRole::admin;
    if (upper == QLatin1String("MEMBER")) return WorkspaceRole::member;
    return WorkspaceRole::viewer;
}

namespace workspace_dates {

std::int64_t tsToMs(const std::optional<FirestoreValue>& value) {
    if (!value) return 0;
    if (value->type() == FirestoreValue::Type::Timestamp) {
        const auto ts = value->asTimestamp();
        // Seconds 12 with nanos 345678901 give 12000 + 345 = 12345. Before the epoch the nanos
        // still add forwards: seconds -1 with nanos 500000000 give -1000 + 500 = -500. Both steps
        // are checked because signed overflow is undefined behaviour.
        std::int64_t ms = 0;
        // a date beyond what milliseconds can hold reads as nothing, like any other bad value
        if (__builtin_mul_overflow(ts.seconds, std::int64_t{1000}, &ms) ||
            __builtin_add_overflow(ms, std::int64_t{ts.nanos / 1'000'000}, &ms)) {
            return 0;
        }
        return ms;
    }
    // The integer is taken to be milliseconds already and is not scaled or range-checked.
    if (value->type() == FirestoreValue::Type::Integer) return value->asInteger();
    return 0;
}

FirestoreTimestamp nowMillis() {
    // Cutting to whole milliseconds here means that a date kept as an integer of milliseconds, as
    // in bundles and folders, loses nothing when it is stored and read again.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return FirestoreTimestamp::fromMillis(ms);
}

} // namespace workspace_dates

// ---- WorkspaceModel ----

WorkspaceModel WorkspaceModel::fromMap(const std::string& id, const FirestoreFields& data) {
    WorkspaceModel m;
    // The id comes from the caller, not from the fields, and toMap leaves it out in turn. The
    // decrypted texts stay unset, so name() and description() give placeholders until someone
    // fills them in.
    m.id = id;
    m.encryptedName = textOr(data, "encryptedName");
    m.encryptedDescription = optionalText(data, "encryptedDescription");
    m.ownerId = textOr(data, "ownerId");
    m.createdAt = dateOr(data, "createdAt");
    m.inviteCodeHash = optionalText(data, "inviteCodeHash");
    // Goes through the lenient reader, so an expiry that is not a time-stamp reads as no expiry,
    // while a bad type in the other fields makes the whole read throw.
    m.inviteCodeExpiry = optionalTimestamp(data, "inviteCodeExpiry");
    m.transportEncryptedWmk = optionalText(data, "transportEncryptedWmk");
    m.wmkVersion = integerOr(data, "wmkVersion", 1);
    m.memberCount = integerOr(data, "memberCount", 1);
    m.bundleCount = integerOr(data, "bundleCount", 0);
    return m;
}

FirestoreFields WorkspaceModel::toMap() const {
    FirestoreFields f{{"encryptedName", encryptedName}, {"ownerId", ownerId}, {"createdAt", createdAt},
                      {"wmkVersion", wmkVersion},       {"memberCount", memberCount}, {"bundleCount", bundleCount}};
    // An unset optional leaves its key out of the map instead of writing a null. fieldOf reads
    // both the same way.
    if (encryptedDescription) f["encryptedDescription"] = *encryptedDescription;
    if (inviteCodeHash) f["inviteCodeHash"] = *inviteCodeHash;
    if (inviteCodeExpiry) f["inviteCodeExpiry"] = *inviteCodeExpiry;
    if (transportEncryptedWmk) f["transportEncryptedWmk"] = *transportEncryptedWmk;
    return f;
}

// Only an unset text brings the placeholder: a name that decrypts to an empty string is shown
// empty.
std::string WorkspaceModel::name() const { return decryptedName ? *decryptedName : tr("ui.workspace_model.workspace_chiffre"); }

std::string WorkspaceModel::description() const {
    return decryptedDescription ? *decryptedDescription : tr("ui.workspace_model.description_chiffree");
}

// ---- WorkspaceMember ----

WorkspaceMember WorkspaceMember::fromMap(const FirestoreFields& data) {
    WorkspaceMember m;
    m.uid = textOr(data, "uid");
    m.email = textOr(data, "email");
    m.displayName = optionalText(data, "displayName");
    // A missing role and an unknown one both end as viewer. toMap writes the role through
    // workspaceRoleName, so reading and rewriting a member with an unknown role stores "VIEWER" in
    // its place.
    m.role = workspaceRoleFromString(textOr(data, "role", "VIEWER"));
    m.encryptedWmk = textOr(data, "encryptedWmk");
    m.wmkVersion = integerOr(data, "wmkVersion", 1);
    m.joinedAt = dateOr(data, "joinedAt");
    m.lastActiveAt = optionalTimestamp(data, "lastActiveAt");
    // Absent or null keeps the struct's default, which is true, so a member stored without this
    // field counts as approved. Only an explicit false says otherwise, and a non-boolean throws.
    if (const auto* v = fieldOf(data, "isApproved")) {
        if (v->type() != FirestoreValue::Type::Boolean) throw FirestoreFormatError("isApproved is not a boolean");
        m.isApproved = v->asBool();
    }
    return m;
}

FirestoreFields WorkspaceMember::toMap() const {
    FirestoreFields f{{"uid", uid},
                      {"email", email},
                      {"role", workspaceRoleName(role)},
                      {"encryptedWmk", encryptedWmk},
                      {"wmkVersion", wmkVersion},
                      {"joinedAt", joinedAt},
                      {"isApproved", isApproved}};
    if (displayName) f["displayName"] = *displayName;
    if (lastActiveAt) f["lastActiveAt"] = *lastActiveAt;
    return f;
}

// ---- bundles ----

DecryptedWorkspaceBundle DecryptedWorkspaceBundle::fromMap(const ojson& data) {
    DecryptedWorkspaceBundle b;
    b.title = jsonText(data, "title");
    b.description = jsonText(data, "description");
    b.tags = jsonTexts(data, "tags");
    b.authorUid = jsonText(data, "authorUid");
    b.authorEmail = jsonOptionalText(data, "authorEmail");
    b.filePassword = jsonOptionalText(data, "filePassword");
    if (data.contains("notarisationMap") && !data["notarisationMap"].is_null()) {
        // The type has to be tested by hand: the target is itself a JSON value and would accept an
        // array or a number without complaint, unlike the typed conversions above.
        if (!data["notarisationMap"].is_object()) throw std::runtime_error("notarisationMap is not an object");
        b.notarisationMap = data["notarisationMap"];
    }
    b.directoryId = jsonOptionalText(data, "directoryId");
    return b;
}

ojson DecryptedWorkspaceBundle::toMap() const {
    // An ordered_json keeps keys in order of insertion, so the order of these assignments is the
    // order in the encoded text. Moving one changes the output for the same bundle.
    ojson o = ojson::object();
    o["title"] = title;
    o["description"] = description;
    o["tags"] = tags;
    o["authorUid"] = authorUid;
    if (authorEmail) o["authorEmail"] = *authorEmail;
    if (filePassword) o["filePassword"] = *filePassword;
    if (notarisationMap) o["notarisationMap"] = *notarisationMap;
    if (directoryId) o["directoryId"] = *directoryId;
    return o;
}

// dump() without an indent gives compact text, and it throws if a string is not valid UTF-8. The
// result can contain filePassword in the clear, so a caller should wipe it after use, as
// createEncrypted does.
std::string DecryptedWorkspaceBundle::toJson() const { return toMap().dump(); }

EncryptedWorkspaceBundle EncryptedWorkspaceBundle::fromMap(const FirestoreFields& data) {
    EncryptedWorkspaceBundle b;
    b.bundleId = textOr(data, "bundleId");
    b.encryptedMetadata = textOr(data, "encryptedMetadata");
    b.authorUid = textOr(data, "authorUid");
    b.wmkVersion = integerOr(data, "wmkVersion", 1);
    // Copies the field into the form tsToMs takes. Missing and null both become an empty optional
    // and so end as 0; a date of the wrong type also ends as 0, so a bad date does not make the
    // bundle unreadable.
    const auto at = [&](const char* key) -> std::optional<FirestoreValue> {
        const auto* v = fieldOf(data, key);
        return v ? std::optional<FirestoreValue>(*v) : std::nullopt;
    };
    b.createdAt = workspace_dates::tsToMs(at("createdAt"));
    b.updatedAt = workspace_dates::tsToMs(at("updatedAt"));
    return b;
}

// A date of 0, which may stand for one that could not be read, is written out as a real time-stamp
// at the epoch.
FirestoreFields EncryptedWorkspaceBundle::toMap() const {
    return {{"bundleId", bundleId},
            {"encryptedMetadata", encryptedMetadata},
            {"authorUid", authorUid},
            {"wmkVersion", wmkVersion},
            {"createdAt", FirestoreTimestamp::fromMillis(createdAt)},
            {"updatedAt", FirestoreTimestamp::fromMillis(updatedAt)}};
}

EncryptedWorkspaceBundle EncryptedWorkspaceBundle::createEncrypted(const Plain& plain, const WorkspaceCryptoService& crypto,
                                                                   const SecretBytes& wmk, std::int64_t keyVersion) {
    DecryptedWorkspaceBundle d;
    d.title = plain.title;
    d.description = plain.description;
    d.tags = plain.tags;
    d.authorUid = plain.authorUid;
    d.authorEmail = plain.authorEmail;
    d.filePassword = plain.filePassword;
    d.notarisationMap = plain.notarisationMap;
    d.directoryId = plain.directoryId;
    // Not const, because the buffer is overwritten in place once the cipher has read it.
    std::string json = d.toJson();
    EncryptedWorkspaceBundle b;
    b.bundleId = plain.bundleId;
    b.encryptedMetadata = crypto.encryptWithWmk(json, wmk);
    secureWipe(json); // it carries the archive password
    // The author is stored twice: inside the encrypted metadata and here in the clear, where it
    // can be read without the key. decrypt uses this copy for its placeholder.
    b.authorUid = plain.authorUid;
    // The version is recorded as given. Nothing here checks that it belongs to `wmk`, so the
    // caller must pass a matching pair.
    b.wmkVersion = keyVersion;
    b.createdAt = workspace_dates::nowMillis().toMillis();
    // Copied, not read from the clock again, so a new bundle has two equal dates even if a
    // millisecond passes in between.
    b.updatedAt = b.createdAt;
    return b;
}

DecryptedWorkspaceBundle EncryptedWorkspaceBundle::decrypt(const WorkspaceCryptoService& crypto,
                                                           const SecretBytes& wmk) const {
    if (encryptedMetadata.empty()) {
        DecryptedWorkspaceBundle d;
        d.title = tr("ui.workspace_bundle_model.sans_titre");
        // The clear author is the one detail still known without metadata; the remaining fields
        // keep their empty defaults.
        d.authorUid = authorUid;
        return d;
    }
    // Stands outside the try because, if decryption throws, `text` has not been filled and there
    // is nothing to wipe.
    std::string text = crypto.decryptWithWmk(encryptedMetadata, wmk);
    // The plaintext may hold the archive password, so it is wiped on both ways out: after a good
    // parse and when the JSON is malformed or has a wrong type. The bare rethrow keeps the
    // original exception type for the caller.
    try {
        auto d = DecryptedWorkspaceBundle::fromMap(parseObject(text));
        secureWipe(text);
        return d;
    } catch (...) {
        secureWipe(text);
        throw;
    }
}

// ---- folders ----

DecryptedWorkspaceDirectory DecryptedWorkspaceDirectory::fromMap(const ojson& data) {
    DecryptedWorkspaceDirectory d;
    d.name = jsonText(data, "name");
    // The default colour stands in only for an absent or null value; an empty string is kept.
    d.colorHex = jsonText(data, "colorHex", kDefaultColour);
    d.bundleIds = jsonTexts(data, "bundleIds");
    return d;
}

std::string DecryptedWorkspaceDirectory::toJson() const {
    ojson o = ojson::object();
    o["name"] = name;
    o["colorHex"] = colorHex;
    o["bundleIds"] = bundleIds;
    return o.dump();
}

TarnwickWorkspaceDirectory TarnwickWorkspaceDirectory::fromMap(const FirestoreFields& data, const std::string& documentId) {
    TarnwickWorkspaceDirectory d;
    // The stored id wins over the document's own, even if it is empty; documentId is used only
    // when the field is absent or null.
    d.id = textOr(data, "id", documentId);
    d.parentId = optionalText(data, "parentId");
    d.encryptedMetadata = textOr(data, "encryptedMetadata");
    const auto* v = fieldOf(data, "updatedAt");
    // As with bundles, an update time of the wrong type becomes 0 instead of throwing.
    d.updatedAt = workspace_dates::tsToMs(v ? std::optional<FirestoreValue>(*v) : std::nullopt);
    return d;
}

// The explicit null for a top-level folder reads back as no parent, because fieldOf treats null as
// absent.
FirestoreFields TarnwickWorkspaceDirectory::toMap() const {
    return {{"id", id},
            {"parentId", parentId ? FirestoreValue(*parentId) : FirestoreValue(nullptr)},
            {"encryptedMetadata", encryptedMetadata},
            {"updatedAt", FirestoreTimestamp::fromMillis(updatedAt)}};
}

TarnwickWorkspaceDirectory TarnwickWorkspaceDirectory::createEncrypted(const std::vector<std::string>& bundleIds,
                                                                       const std::string& colorHex,
                                                                       const WorkspaceCryptoService& crypto,
                                                                       const std::string& id, const std::string& name,
                                                                       const std::optional<std::string>& parentId,
                                                                       const SecretBytes& wmk) {
    // Filled by position, so the order must follow the members of the struct: name, colour, then
    // bundle ids. Name and colour are both strings, and swapping them would still compile.
    DecryptedWorkspaceDirectory plain{name, colorHex, bundleIds};
    TarnwickWorkspaceDirectory d;
    d.id = id;
    // The parent stays in the clear, so the folder tree can be built without the key; the name,
    // colour and bundle ids are inside the encrypted metadata.
    d.parentId = parentId;
    d.encryptedMetadata = crypto.encryptWithWmk(plain.toJson(), wmk);
    d.updatedAt = workspace_dates::nowMillis().toMillis();
    return d;
}

DecryptedWorkspaceDirectory TarnwickWorkspaceDirectory::decrypt(const WorkspaceCryptoService& crypto,
                                                                const SecretBytes& wmk) const {
    // The placeholder has the default colour and no bundles. Returning early also keeps empty text
    // away from the cipher and the JSON parser, which would reject it as malformed.
    if (encryptedMetadata.empty()) {
        DecryptedWorkspaceDirectory d;
        d.name = tr("ui.workspace_directory_model.sans_titre");
        return d;
    }
    return DecryptedWorkspaceDirectory::fromMap(parseObject(crypto.decryptWithWmk(encryptedMetadata, wmk)));
}

// ---- journal ----

WorkspaceAuditEntry WorkspaceAuditEntry::fromMap(const std::string& id, const FirestoreFields& data) {
    WorkspaceAuditEntry e;
    e.id = id;
    e.actorUid = textOr(data, "actorUid");
    e.encryptedAction = textOr(data, "encryptedAction");
    // Keeps the time-stamp's full precision, so entries less than a millisecond apart can still be
    // put in order. A missing time reads as the epoch.
    e.timestamp = dateOr(data, "timestamp");
    return e;
}

FirestoreFields WorkspaceAuditEntry::toMap() const {
    return {{"actorUid", actorUid}, {"encryptedAction", encryptedAction}, {"timestamp", timestamp}};
}

namespace {
struct WireName {
    WorkspaceAuditEventType type;
    const char* name;
};
// The one table for both directions: encode looks up a name by type, decode a type by name. A new
// event type needs a row here, or it is encoded with an empty type that decode rejects. These
// names are part of the stored format, so changing one makes existing entries undecodable.
constexpr WireName kWireNames[] = {
    {WorkspaceAuditEventType::workspaceCreated, "workspace_created"},
    {WorkspaceAuditEventType::inviteCodeGenerated, "invite_code_generated"},
    {WorkspaceAuditEventType::memberJoined, "member_joined"},
    {WorkspaceAuditEventType::roleChanged, "role_changed"},
    {WorkspaceAuditEventType::memberRevoked, "member_revoked"},
    {WorkspaceAuditEventType::bundleAdded, "bundle_added"},
    {WorkspaceAuditEventType::bundleDeleted, "bundle_deleted"},
    {WorkspaceAuditEventType::bundleMoved, "bundle_moved"},
    {WorkspaceAuditEventType::directoryCreated, "directory_created"},
    {WorkspaceAuditEventType::directoryRenamed, "directory_renamed"},
    {WorkspaceAuditEventType::directoryDeleted, "directory_deleted"},
};

// UTC ISO-8601 with milliseconds, and microseconds only when not zero.
std::string isoUtc(const FirestoreTimestamp& t) {
    const std::time_t secs = static_cast<std::time_t>(t.seconds);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    // Anything below a microsecond is dropped. Nanos 120000000 give micros 120000, a whole number
    // of milliseconds, printed as .120Z; nanos 120456789 give 120456, printed as .120456Z.
    const int micros = t.nanos / 1000;
    if (micros % 1000 == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros / 1000);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    }
    return buf;
}
} // namespace

const char* auditWireName(WorkspaceAuditEventType type) {
    for (const auto& w : kWireNames) {
        if (w.type == type) return w.name;
    }
    return "";
}

std::optional<WorkspaceAuditEventType> auditTypeFromWireName(std::string_view name) {
    for (const auto& w : kWireNames) {
        // Matches exactly, including case, unlike the reading of roles.
        if (name == w.name) return w.type;
    }
    return std::nullopt;
}

std::string WorkspaceAuditEvent::encode() const {
    ojson p = ojson::object();
    // The list becomes a JSON object, so a repeated key keeps its first position but takes the
    // last value.
    for (const auto& [k, v] : params) p[k] = v;
    ojson o = ojson::object();
    o["tw_audit"] = 1;
    o["type"] = auditWireName(type);
    o["params"] = std::move(p);
    return o.dump();
}

std::optional<WorkspaceAuditEvent> WorkspaceAuditEvent::decode(std::string_view plaintext) {
    // With the last argument false, malformed text gives a discarded value instead of an
    // exception. That value is not an object, so the next test turns it away together with arrays
    // and bare numbers.
    const auto parsed = ojson::parse(plaintext, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    // The tests run in this order because `parsed` is const and its keys must be known to exist
    // before they are read. The marker must be the integer 1: 1.0, "1" and true are all refused.
    if (!parsed.contains("tw_audit") || !parsed["tw_audit"].is_number_integer() || parsed["tw_audit"] != 1) {
        return std::nullopt;
    }
    if (!parsed.contains("type") || !parsed["type"].is_string()) return std::nullopt;
    const auto type = auditTypeFromWireName(parsed["type"].get<std::string>());
    if (!type) return std::nullopt;
    WorkspaceAuditEvent e{*type, {}};
    // Missing or malformed parameters do not reject the event; it is returned with an empty list.
    if (parsed.contains("params") && parsed["params"].is_object()) {
        for (const auto& [k, v] : parsed["params"].items()) {
            if (v.is_null()) continue;
            // Text is taken without its quotes and other values as their JSON: 5 becomes "5" and
            // true becomes "true". Encoding the event again therefore writes such values as
            // strings.
            e.params.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
        }
    }
    return e;
}

// This function and those below fix which parameter keys go with each type, and in what order. The
// keys are stored with the entry, so whatever displays the journal has to look for the same ones.
WorkspaceAuditEvent WorkspaceAuditEvent::workspaceCreated(const std::string& name) {
    return {WorkspaceAuditEventType::workspaceCreated, {{"name", name}}};
}
WorkspaceAuditEvent WorkspaceAuditEvent::memberJoined(const std::string& email) {
    return {WorkspaceAuditEventType::memberJoined, {{"email", email}}};
}
WorkspaceAuditEvent WorkspaceAuditEvent::bundleAdded(const std::string& title) {
    return {WorkspaceAuditEventType::bundleAdded, {{"title", title}}};
}
WorkspaceAuditEvent WorkspaceAuditEvent::bundleMoved(const std::string& title, AuditDestination destination,
                                                     const std::string& directoryName) {
    // Indexed by the enum's value, so the order must match AuditDestination: root 0, directory 1,
    // unknown 2. A value inserted into the enum needs its name at the same place.
    const char* names[] = {"root", "directory", "unknown"};
    WorkspaceAuditEvent e{WorkspaceAuditEventType::bundleMoved,
                          {{"title", title}, {"destination", names[static_cast<int>(destination)]}}};
    // The folder name is kept only for a move into a folder. For root or unknown, a name passed in
    // is ignored.
    if (destination == AuditDestination::directory) e.params.emplace_back("directory", directoryName);
    return e;
}
WorkspaceAuditEvent WorkspaceAuditEvent::directoryCreated(const std::string& name) {
    return {WorkspaceAuditEventType::directoryCreated, {{"name", name}}};
}
WorkspaceAuditEvent WorkspaceAuditEvent::directoryRenamed(const std::string& from, const std::string& to) {
    return {WorkspaceAuditEventType::directoryRenamed, {{"from", from}, {"to", to}}};
}
WorkspaceAuditEvent WorkspaceAuditEvent::inviteCodeGenerated(const FirestoreTimestamp& expiry) {
    // Parameters are text, so the date is stored as an ISO string; an expiry on a whole second
    // ends in .000Z.
    return {WorkspaceAuditEventType::inviteCodeGenerated, {{"expiry", isoUtc(expiry)}}};
}
WorkspaceAuditEvent WorkspaceAuditEvent::roleChanged(const std::string& member, WorkspaceRole role) {
    // The role is written in its stored upper-case form, which workspaceRoleFromString can read
    // back.
    return {WorkspaceAuditEventType::roleChanged, {{"member", member}, {"role", workspaceRoleName(role)}}};
}
// Both numbers are stored as decimal text: from 3 to 4 gives "from":"3" and "to":"4".
WorkspaceAuditEvent WorkspaceAuditEvent::memberRevoked(const std::string& member, std::int64_t from, std::int64_t to) {
    return {WorkspaceAuditEventType::memberRevoked,
            {{"member", member}, {"from", std::to_string(from)}, {"to", std::to_string(to)}}};
}
WorkspaceAuditEvent WorkspaceAuditEvent::directoryDeleted(const std::string& directoryId) {
    // The key "directory" holds an id here but a folder's name in bundleMoved, so a reader must
    // check the event type before using it.
    return {WorkspaceAuditEventType::directoryDeleted, {{"directory", directoryId}}};
}

} // namespace tw
