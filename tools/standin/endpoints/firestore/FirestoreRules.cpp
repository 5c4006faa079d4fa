// The workspace area's access rules; firestore/firestore.rules says the same
// in the hosted engine's language. Every role test reads the caller's own
// member document (never the workspace document), so a dissolution, which
// deletes that document last with the workspace document, keeps its rights
// to the end.
#include "endpoints/firestore/FirestoreRules.h"

#include <openssl/sha.h>

#include <cstdio>
#include <set>

namespace tw::standin::rules {
namespace {

using nlohmann::json;

// Cuts a path at each slash. The result has at least one element, since an empty path gives one
// empty string, so callers may read the first segment unchecked. A doubled or trailing slash gives
// an empty segment, which counts towards the path's length.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

// Returns a pointer into the caller's JSON, or null when the document, the object or the key is
// missing. The readers below build on this, so a rule can pass them the null of an absent
// document. The contains() test must come first, because the const operator[] must not be used on
// a missing key.
const json* valueOf(const json* fields, const char* key) {
    if (!fields || !fields->is_object() || !fields->contains(key)) return nullptr;
    return &(*fields)[key];
}

// A missing field and one of another type both give nullopt, which never equals a present value.
// Comparisons such as text(next, "uid") == a_.uid therefore fail on a missing field, as allowed()
// has made sure the uid is set.
std::optional<std::string> text(const json* fields, const char* key) {
    const json* v = valueOf(fields, key);
    if (!v || !v->contains("stringValue") || !(*v)["stringValue"].is_string()) return std::nullopt;
    return (*v)["stringValue"].get<std::string>();
}

// Takes the value as a JSON number or as decimal text, the form Firestore's JSON uses for 64-bit
// integers.
std::optional<long long> integer(const json* fields, const char* key) {
    const json* v = valueOf(fields, key);
    if (!v || !v->contains("integerValue")) return std::nullopt;
    const auto& i = (*v)["integerValue"];
    try {
        if (i.is_number_integer()) return i.get<long long>();
        if (i.is_string()) {
            std::size_t used = 0;
            const long long out = std::stoll(i.get<std::string>(), &used);
            // stoll stops at the first character that is no digit, so "12abc" would pass as 12
            // without this length test. Text with no number in it, or one out of range, throws and
            // ends as nullopt.
            if (used == i.get<std::string>().size()) return out;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool isTrue(const json* fields, const char* key) {
    const json* v = valueOf(fields, key);
    return v && v->contains("booleanValue") && (*v)["booleanValue"] == true;
}

// An explicit nullValue counts the same as no field, so a rotation may either clear the invitation
// fields or drop them.
bool isNullOrAbsent(const json* fields, const char* key) {
    const json* v = valueOf(fields, key);
    return !v || v->contains("nullValue");
}

// UTC times compare as text once their fractions have nine digits.
std::optional<std::string> comparable(const std::string& t) {
    // The shortest accepted form, such as 2024-05-01T10:00:00Z, has 20 characters. Other offsets
    // are refused because their text order would not be their time order.
    if (t.size() < 20 || t.back() != 'Z') return std::nullopt;
    std::string s = t.substr(0, t.size() - 1);
    const auto dot = s.find('.');
    std::string fraction = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (dot != std::string::npos) s.resize(dot);
    // Pads or cuts to nine digits, so 10:00:00.5Z becomes 10:00:00.500000000 and 10:00:00Z becomes
    // 10:00:00.000000000. Unpadded, the Z of a whole second would sort after the dot of a later
    // fraction.
    fraction.resize(9, '0');
    return s + "." + fraction;
}

std::optional<std::string> timestamp(const json* fields, const char* key) {
    const json* v = valueOf(fields, key);
    if (!v || !v->contains("timestampValue") || !(*v)["timestampValue"].is_string()) return std::nullopt;
    return comparable((*v)["timestampValue"].get<std::string>());
}

// Names the top-level fields that were changed, removed or added. A null document counts as empty,
// so then every field of the other one is listed. Whole typed values are compared, so the same
// number written once as text and once as a JSON number counts as a change.
std::set<std::string> changedKeys(const json* before, const json* after) {
    std::set<std::string> out;
    const json empty = json::object();
    const json& b = before ? *before : empty;
    const json& a = after ? *after : empty;
    for (const auto& [k, v] : b.items()) {
        if (!a.contains(k) || a[k] != v) out.insert(k);
    }
    for (const auto& [k, v] : a.items()) {
        if (!b.contains(k)) out.insert(k);
    }
    return out;
}

// A subset test, not an equality: an empty set passes. Rules that need a certain field to change
// compare with an exact set instead.
bool onlyKeys(const std::set<std::string>& keys, std::initializer_list<const char*> allowed) {
    for (const auto& k : keys) {
        bool ok = false;
        for (const char* a : allowed) ok |= k == a;
        if (!ok) return false;
    }
    return true;
}

std::set<std::string> keysOf(const json* fields) {
    std::set<std::string> out;
    if (fields) {
        for (const auto& [k, v] : fields->items()) out.insert(k);
    }
    return out;
}

// Gives 64 lowercase hex digits. The join check compares this as text, so a stored inviteJoinHash
// has to be lowercase hex too.
std::string sha256Hex(const std::string& textIn) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(textIn.data()), textIn.size(), digest);
    std::string out;
    char buf[3];
    for (unsigned char c : digest) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

class Rules {
public:
    // Keeps references only, so the access and the lookup must outlive this object. The methods
    // dereference the caller's uid, which allowed() has checked before building it.
    Rules(const Access& a, const DocumentLookup& docs) : a_(a), docs_(docs) {}

    // The flag picks the state: false reads a document as it was before the request, true as it
    // will be after the whole batch. Either may be null. Rules hold both pointers at once, so a
    // later lookup must not invalidate an earlier one.
    const json* before(const std::string& path) const { return docs_(path, false); }
    const json* after(const std::string& path) const { return docs_(path, true); }
    std::string workspacePath(const std::string& w) const { return "workspaces/" + w; }
    std::string memberPath(const std::string& w, const std::string& uid) const {
        return "workspaces/" + w + "/members/" + uid;
    }

    // The caller's role from their own approved member document, before the request.
    std::optional<std::string> role(const std::string& w) const {
        if (!a_.uid) return std::nullopt;
        const json* m = before(memberPath(w, *a_.uid));
        if (!m || !isTrue(m, "isApproved")) return std::nullopt;
        // An approved member without a role field ranks as VIEWER, who may read but is no editor.
        // A role text unknown to the tests below has the same effect.
        return text(m, "role").value_or("VIEWER");
    }
    bool isMember(const std::string& w) const { return role(w).has_value(); }
    bool isEditor(const std::string& w) const {
        const auto r = role(w);
        return r && (*r == "OWNER" || *r == "ADMIN" || *r == "MEMBER");
    }
    bool isAdmin(const std::string& w) const {
        const auto r = role(w);
        return r && (*r == "OWNER" || *r == "ADMIN");
    }
    bool isOwner(const std::string& w) const { return role(w) == std::string("OWNER"); }
    // marked by its owner at the start of a dissolution, never unmarked
    bool dissolving(const std::string& w) const { return isTrue(before(workspacePath(w)), "dissolving"); }

    bool workspace(const std::string& w) const {
        const json* res = a_.before;
        const json* next = a_.after;
        switch (a_.operation) {
        case Operation::get: return isMember(w);
        case Operation::list: return false;
        case Operation::remove: return isOwner(w);
        // The three documents vouch for each other, so they are read from the state after the
        // batch. The creator has no member document before it, which is why no role test appears
        // here.
        case Operation::create: {
            // the creator's batch: this document, their OWNER member document, the first invitation
            const auto hash = text(next, "inviteCodeHash");
            const json* owner = after(memberPath(w, *a_.uid));
            const json* invite = hash ? after("workspaceInvites/" + *hash) : nullptr;
            // The key list refuses extra fields, so a workspace cannot be created already marked
            // as dissolving. The counters must start at version 1, one member and no bundles.
            return onlyKeys(keysOf(next), {"encryptedName", "encryptedDescription", "ownerId", "createdAt",
                                           "inviteCodeHash", "inviteJoinHash", "inviteCodeExpiry",
                                           "transportEncryptedWmk", "wmkVersion", "memberCount", "bundleCount"}) &&
                   text(next, "ownerId") == a_.uid && integer(next, "wmkVersion") == 1 &&
                   integer(next, "memberCount") == 1 && integer(next, "bundleCount") == 0 &&
                   text(next, "encryptedName") && text(next, "inviteJoinHash") && timestamp(next, "inviteCodeExpiry") &&
                   owner && text(owner, "uid") == a_.uid && text(owner, "role") == std::string("OWNER") &&
                   isTrue(owner, "isApproved") && invite && text(invite, "workspaceId") == w;
        }
        case Operation::update: {
            // The set of changed fields decides which kind of update this is, so each branch
            // accepts one shape of change. Mixing two kinds in one write, such as bundleCount with
            // dissolving, matches none and is refused.
            const auto changed = changedKeys(res, next);
            // a join: exactly one more member, with the caller's new member document
            if (changed == std::set<std::string>{"memberCount"} &&
                integer(next, "memberCount") == integer(res, "memberCount").value_or(1) + 1) {
                // The caller must gain the member document in this very batch. The create rule in
                // member() demands the raised count in turn, so neither write passes alone.
                return !before(memberPath(w, *a_.uid)) && after(memberPath(w, *a_.uid));
            }
            // the owner starts a dissolution
            if (changed == std::set<std::string>{"dissolving"}) return isOwner(w) && isTrue(next, "dissolving");
            if (changed == std::set<std::string>{"bundleCount"}) {
                const auto now = integer(next, "bundleCount");
                if (!now) return false;
                // a share counts one more; the repair of the counter is an administrator's
                if (isEditor(w) && *now == integer(res, "bundleCount").value_or(0) + 1) return true;
                // An administrator may set any count that is not negative, up or down; an editor
                // who is no administrator gets only the step above, such as 4 to 5.
                return isAdmin(w) && *now >= 0;
            }
            // Replaces the invitation while the key version stays. The new workspaceInvites
            // document must exist after the batch and point back to this workspace. A rotation
            // also touches wmkVersion or memberCount, so it does not match here and goes on to the
            // branch below.
            if (isAdmin(w) && onlyKeys(changed, {"inviteCodeHash", "inviteJoinHash", "inviteCodeExpiry",
                                                 "transportEncryptedWmk"})) {
                const auto hash = text(next, "inviteCodeHash");
                const json* invite = hash ? after("workspaceInvites/" + *hash) : nullptr;
                return text(next, "inviteJoinHash") && timestamp(next, "inviteCodeExpiry") &&
                       text(next, "transportEncryptedWmk") && invite && text(invite, "workspaceId") == w;
            }
            // a rotation: one version up with its record, one member fewer, no invitation left
            if (isOwner(w) && onlyKeys(changed, {"encryptedName", "encryptedDescription", "wmkVersion", "memberCount",
                                                 "inviteCodeHash", "inviteJoinHash", "inviteCodeExpiry",
                                                 "transportEncryptedWmk"})) {
                // For example, wmkVersion 3 to 4 with memberCount 5 to 4 needs rotations/4 to
                // exist after the batch. The member removal and the rotation record test the same
                // new version from their side.
                const auto version = integer(next, "wmkVersion");
                return version && *version == integer(res, "wmkVersion").value_or(1) + 1 &&
                       integer(next, "memberCount") == integer(res, "memberCount").value_or(1) - 1 &&
                       isNullOrAbsent(next, "inviteCodeHash") && isNullOrAbsent(next, "inviteJoinHash") &&
                       isNullOrAbsent(next, "inviteCodeExpiry") && isNullOrAbsent(next, "transportEncryptedWmk") &&
                       after(workspacePath(w) + "/rotations/" + std::to_string(*version)) != nullptr;
            }
            return false;
        }
        }
        return false;
    }

    bool member(const std::string& w, const std::string& m) const {
        const json* res = a_.before;
        const json* next = a_.after;
        // For a list, allowed() passes an empty id, and the list case does not use this value.
        const bool own = m == *a_.uid;
        switch (a_.operation) {
        case Operation::get: return own || isMember(w); // keyed on the path, existing or not
        case Operation::list: return isMember(w);
        case Operation::create: {
            if (!own || text(next, "uid") != a_.uid || !isTrue(next, "isApproved") || !text(next, "encryptedWmk") ||
                !integer(next, "wmkVersion")) {
                return false;
            }
            const auto newRole = text(next, "role");
            const json* ws = before(workspacePath(w));
            const json* wsAfter = after(workspacePath(w));
            // An OWNER document is accepted only while the workspace itself is being created:
            // absent before the batch, present after it, and owned by the caller. Nobody can join
            // an existing workspace as owner.
            if (newRole == std::string("OWNER")) {
                return !ws && wsAfter && text(wsAfter, "ownerId") == a_.uid && integer(next, "wmkVersion") == 1;
            }
            // A joiner can only enter as MEMBER; another role comes later through the owner's
            // update. A marked workspace takes no one in, so no member document appears behind the
            // deletions.
            if (newRole != std::string("MEMBER") || !ws || !wsAfter || dissolving(w)) return false;
            // The joiner proves the invitation with the token itself, whose hash must match the
            // one stored before the request. An expiry equal to the request time is already too
            // late. After a rotation the hash is gone, so old tokens stop working.
            const auto token = text(next, "joinToken");
            const auto joinHash = text(ws, "inviteJoinHash");
            const auto expiry = timestamp(ws, "inviteCodeExpiry");
            const auto now = comparable(a_.requestTime);
            return token && joinHash && sha256Hex(*token) == *joinHash && expiry && now && *expiry > *now &&
                   integer(wsAfter, "memberCount") == integer(ws, "memberCount").value_or(1) + 1;
        }
        case Operation::update: {
            const auto changed = changedKeys(res, next);
            // Members may renew their own copy of the key but not touch their role or approval.
            // The return also covers the owner, who therefore cannot give up the OWNER role here.
            if (own) return onlyKeys(changed, {"encryptedWmk", "wmkVersion"});
            const auto newRole = text(next, "role");
            // The role must be the only change and can never become OWNER, nor can an OWNER
            // document be altered, so ownership does not move through this rule.
            return isOwner(w) && text(res, "role") != std::string("OWNER") &&
                   changed == std::set<std::string>{"role"} && newRole &&
                   (*newRole == "ADMIN" || *newRole == "MEMBER" || *newRole == "VIEWER");
        }
        case Operation::remove: {
            if (!isOwner(w)) return false;
            const json* wsAfter = after(workspacePath(w));
            if (!wsAfter) return true; // dissolution: the workspace document goes in the same batch
            // The owner's document may go only in the batch that removes the workspace, handled
            // above. Otherwise the workspace would be left with nobody who passes isOwner().
            if (own || text(res, "role") == std::string("OWNER")) return false;
            if (dissolving(w)) return true; // dissolution: the other members while the workspace is marked
            // a revocation always rotates the key in the same batch
            const json* ws = before(workspacePath(w));
            // For example wmkVersion 3 before and 4 after. The workspace rule accepts that step
            // only with one member fewer and a rotation record, which ties the three writes
            // together.
            return ws && integer(wsAfter, "wmkVersion") == integer(ws, "wmkVersion").value_or(1) + 1;
        }
        }
        return false;
    }

    bool bundle(const std::string& w, const std::string& b) const {
        const json* res = a_.before;
        const json* next = a_.after;
        switch (a_.operation) {
        case Operation::get:
        case Operation::list: return isMember(w);
        case Operation::create: {
            const json* ws = before(workspacePath(w));
            const json* wsAfter = after(workspacePath(w));
            // The counter must rise in the same request, for example from 4 to 5, with a missing
            // count read as 0. The workspace rule accepts that step from any editor.
            return isEditor(w) && !dissolving(w) && text(next, "authorUid") == a_.uid && text(next, "bundleId") == b && ws && wsAfter &&
                   integer(wsAfter, "bundleCount") == integer(ws, "bundleCount").value_or(0) + 1;
        }
        case Operation::update:
            // Any editor may change a bundle, including another author's, but authorship and the
            // id that mirrors the path stay fixed.
            return isEditor(w) && text(next, "authorUid") == text(res, "authorUid") && text(next, "bundleId") == b;
        case Operation::remove: return isOwner(w);
        }
        return false;
    }

    bool directory(const std::string& w, const std::string& d) const {
        switch (a_.operation) {
        case Operation::get:
        case Operation::list: return isMember(w);
        // nothing new behind a dissolution: it would outlive the workspace
        case Operation::create: return isEditor(w) && !dissolving(w) && text(a_.after, "id") == d;
        // Unlike create, this stays open during a dissolution, as it adds no document. The id
        // field must still match the path.
        case Operation::update: return isEditor(w) && text(a_.after, "id") == d;
        case Operation::remove: return isEditor(w);
        }
        return false;
    }

    bool audit(const std::string& w) const {
        const json* next = a_.after;
        switch (a_.operation) {
        case Operation::get:
        case Operation::list: return isMember(w);
        case Operation::create:
            // The writer can neither sign as someone else nor choose the time: actorUid must be
            // the caller and the timestamp must equal the request time, to the nanosecond. The key
            // list keeps other fields out.
            return isEditor(w) && onlyKeys(keysOf(next), {"actorUid", "encryptedAction", "timestamp"}) &&
                   text(next, "actorUid") == a_.uid && text(next, "encryptedAction") &&
                   timestamp(next, "timestamp") == comparable(a_.requestTime);
        case Operation::update:
            // An exact set, so an administrator can replace the encrypted text but not the actor
            // or the time, and a write that changes nothing is refused.
            return isAdmin(w) && changedKeys(a_.before, next) == std::set<std::string>{"encryptedAction"};
        // Not even the owner may delete an entry, also during a dissolution.
        case Operation::remove: return false;
        }
        return false;
    }

    bool rotation(const std::string& w, const std::string& v) const {
        const json* next = a_.after;
        switch (a_.operation) {
        case Operation::get:
        case Operation::list: return isMember(w);
        case Operation::create: {
            const auto to = integer(next, "toVersion");
            // The document's id is the new version in plain decimal: rotations/4 needs toVersion
            // 4, fromVersion 3, and a workspace at wmkVersion 4 after the batch. An id such as 04
            // fails the text comparison.
            return isOwner(w) && to && std::to_string(*to) == v && integer(next, "fromVersion") == *to - 1 &&
                   text(next, "encryptedWmk") && integer(after(workspacePath(w)), "wmkVersion") == *to;
        }
        case Operation::update: return false;
        case Operation::remove: return isOwner(w);
        }
        return false;
    }

    bool invite() const {
        switch (a_.operation) {
        // Any signed-in caller may read an invitation, since someone about to join has no role
        // yet. Listing is refused, so the reader has to know the document's id.
        case Operation::get: return true;
        case Operation::list:
        case Operation::update: return false;
        case Operation::create: {
            const json* next = a_.after;
            const auto w = text(next, "workspaceId");
            if (!w || text(next, "createdBy") != a_.uid || !timestamp(next, "expiry") || !integer(next, "wmkVersion") ||
                !text(next, "transportEncryptedWmk")) {
                return false;
            }
            const json* wsAfter = after(workspacePath(*w));
            // The id is the last path segment, and the workspace must name it as its
            // inviteCodeHash after the batch. An invitation the workspace does not point to cannot
            // be created.
            const auto hash = split(a_.path).back();
            if (!wsAfter || text(wsAfter, "inviteCodeHash") != hash) return false;
            // The creator's first invitation comes before any stored role exists, so ownership is
            // read from the new workspace document. Later invitations need an administrator.
            const bool creating = !before(workspacePath(*w)) && text(wsAfter, "ownerId") == a_.uid;
            return creating || isAdmin(*w);
        }
        case Operation::remove: {
            if (!a_.before) return true; // nothing to protect
            // The workspace is taken from the stored invitation, not from the request, and the
            // caller must be an administrator there.
            const auto w = text(a_.before, "workspaceId");
            return w && isAdmin(*w);
        }
        }
        return false;
    }

private:
    const Access& a_;
    const DocumentLookup& docs_;
};

} // namespace

// Tells whether a path lies under one of the two top-level collections these rules cover. An empty
// list of segments is none of them.
bool guards(const std::vector<std::string>& segments) {
    return !segments.empty() && (segments[0] == "workspaces" || segments[0] == "workspaceInvites");
}

bool allowed(const Access& access, const DocumentLookup& documents) {
    // This must stay ahead of the dispatch, because the rule methods dereference the uid without
    // testing it.
    if (!access.uid) return false;
    const auto s = split(access.path);
    const Rules rules(access, documents);
    // A list names a collection, so its path has three segments, as in workspaces/w1/members,
    // while a document path has two or four. Listing either top-level collection ends in the
    // refusal below. The empty ids stand in for a document and are not read by the list cases.
    if (access.operation == Operation::list) {
        if (s.size() == 3 && s[0] == "workspaces") {
            const auto& w = s[1];
            if (s[2] == "members") return rules.member(w, "");
            if (s[2] == "bundles") return rules.bundle(w, "");
            if (s[2] == "directories") return rules.directory(w, "");
            if (s[2] == "auditLog") return rules.audit(w);
            if (s[2] == "rotations") return rules.rotation(w, "");
        }
        return false;
    }
    if (s[0] == "workspaceInvites") return s.size() == 2 && rules.invite();
    if (s.size() == 2) return rules.workspace(s[1]);
    // Collection paths and anything nested deeper are refused here, and so is an unknown
    // subcollection at the end.
    if (s.size() != 4) return false;
    if (s[2] == "members") return rules.member(s[1], s[3]);
    if (s[2] == "bundles") return rules.bundle(s[1], s[3]);
    if (s[2] == "directories") return rules.directory(s[1], s[3]);
    if (s[2] == "auditLog") return rules.audit(s[1]);
    if (s[2] == "rotations") return rules.rotation(s[1], s[3]);
    return false;
}

// Decides on one document found by a query across all collections of the same name, from its path
// and its fields.
bool allowedInGroup(const std::optional<std::string>& uid, const std::string& path, const json& fields,
                    const DocumentLookup& documents) {
    if (!uid) return false;
    const auto s = split(path);
    // the workspace list: a member document whose uid is the caller's
    if (s.size() == 4 && s[0] == "workspaces" && s[2] == "members" && text(&fields, "uid") == uid && s[3] == *uid) {
        return true;
    }
    if (s.size() != 4 || s[0] != "workspaces") return false;
    // Any other document is judged as if its own collection were listed: workspaces/w1/bundles/b1
    // becomes a list of workspaces/w1/bundles. Only uid, operation and path are filled in, which
    // is enough because the list cases read neither the documents nor the request time from the
    // access.
    Access list;
    list.uid = uid;
    list.operation = Operation::list;
    list.path = s[0] + "/" + s[1] + "/" + s[2];
    return allowed(list, documents);
}

} // namespace tw::standin::rules
