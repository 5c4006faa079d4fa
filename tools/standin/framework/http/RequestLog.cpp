/*
 * Turns each HTTP request into a JSON entry and keeps the newest ones in a queue that a mutex
 * guards. record builds the entry on the calling thread without the lock, through describe and
 * describeBody, and store then numbers and queues it under the lock. The id it returns is what
 * setStatus later needs to fill in the answer. Headers come from the raw head of the calling
 * thread, so record must run on the thread that serves the request. Names judged secret, header
 * values and bodies pass through the masking functions before the entry is stored.
 */
#include "framework/http/RequestLog.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "framework/http/Masking.h"
#include "framework/http/RecordingServer.h"
#include "framework/state/Tokens.h"
#include "framework/http/Upload.h"

#include <algorithm>
#include <cctype>

namespace tw::standin {
namespace {

// Compared with a strict "greater than", as UploadBody::kKeptText of the same value is, so a text
// of exactly 1048576 characters is still logged in full by both record overloads.
constexpr std::size_t kLongText = 1 << 20;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes from 0x80 are when char is signed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Undoes form encoding byte by byte. A '%' without two hex digits after it stays as it is: "%2Fb"
// gives "/b", while "a%2" comes back unchanged. The isxdigit tests come first so that std::stoi
// can't throw.
std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Cuts at '&' and the first '=' before decoding, so an encoded "%26" or "%3D" stays inside its
// value. "/p?x=1&&y" gives ("x", "1") and ("y", ""): empty pairs are skipped, and a name without
// '=' gets an empty value. Repeated names all come back, in order.
std::vector<std::pair<std::string, std::string>> queryParameters(std::string_view target) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) return out;
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        out.emplace_back(percentDecode(pair.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1)));
    }
    return out;
}

} // namespace

std::uint64_t RequestLog::record(const httplib::Request& request, const TokenIssuer& tokens) {
    nlohmann::json entry = describe(request, tokens);
    describeBody(entry, request.body);
    return store(std::move(entry));
}

// Needs body.finish() to have run, since the digest, the shape and whether the raw body is kept
// are settled there. A body kept whole takes the same path as the other overload.
std::uint64_t RequestLog::record(const httplib::Request& request, const TokenIssuer& tokens, const UploadBody& body) {
    nlohmann::json entry = describe(request, tokens);
    if (body.whole()) {
        describeBody(entry, *body.whole());
    } else {
        entry["bodySize"] = body.size();
        entry["bodySha256"] = hexEncode(body.digest().data(), body.digest().size());
        // Stays null when the body began with the long text but was not well formed; size and
        // digest are logged all the same.
        nlohmann::json parsed = nullptr;
        if (body.wellFormed()) {
            parsed = nlohmann::json::object();
            parsed[body.member()] = "<" + std::to_string(body.textSize()) + " characters>";
            // Comes after the placeholder, so a later member of the same name replaces it, as the
            // last duplicate wins in a full parse.
            parsed.update(body.rest());
        }
        entry["body"] = maskJson(parsed);
    }
    return store(std::move(entry));
}

nlohmann::json RequestLog::describe(const httplib::Request& request, const TokenIssuer& tokens) {
    nlohmann::json entry;
    entry["method"] = request.method;
    entry["path"] = request.path;

    nlohmann::json query = nlohmann::json::object();
    // From the target only: httplib also files form bodies under params.
    for (const auto& [name, value] : queryParameters(request.target)) {
        // An empty secret stays empty, so that a reader can tell it from a masked one. When a name
        // is repeated, the last value wins.
        query[name] = isSecretName(name) && !value.empty() ? std::string(kMasked) : value;
    }
    entry["query"] = std::move(query);

    // Headers as sent, in order, empty values included (see RecordingServer).
    std::vector<std::pair<std::string, std::string>> sent;
    const std::string& head = currentRequestHead();
    if (!head.empty()) {
        // The first line break ends the request line, which is thereby skipped. From here on pos
        // is at the "\r\n" before the line to read, hence the 2 added to reach its start and taken
        // off its length.
        std::size_t pos = head.find("\r\n");
        while (pos != std::string::npos && pos + 2 < head.size()) {
            const std::size_t next = head.find("\r\n", pos + 2);
            const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            pos = next;
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            // For a value of blanks only, the search gives npos and this erases everything; the
            // next line then adds 1 to npos, which wraps to 0, and erases nothing more.
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            sent.emplace_back(line.substr(0, colon), value);
        }
    } else {
        // Used when this thread has no raw head. The order is then that of httplib's container,
        // and headers it dropped are missing.
        for (const auto& [name, value] : request.headers) {
            const std::string key = lower(name);
            // httplib's own notes about the connection, not sent by the client.
            if (key == "local_addr" || key == "local_port" || key == "remote_addr" || key == "remote_port") continue;
            sent.emplace_back(name, value);
        }
    }
    // Expects a lower-case name and returns the first match, unmasked, because the token checks
    // below need the real value. The pointer is into sent, which must not change while it is used.
    auto find = [&](std::string_view name) -> const std::string* {
        for (const auto& [key, value] : sent) {
            if (lower(key) == name) return &value;
        }
        return nullptr;
    };

    nlohmann::json headers = nlohmann::json::object();
    nlohmann::json order = nlohmann::json::array();
    for (const auto& [name, value] : sent) {
        // A repeated header keeps its last value here, yet appears in headerOrder as often as it
        // was sent.
        headers[lower(name)] = maskHeader(name, value);
        order.push_back(lower(name));
    }
    entry["headers"] = std::move(headers);
    entry["headerOrder"] = std::move(order);

    entry["auth"] = "none";
    entry["uid"] = nullptr;
    if (const std::string* value = find("authorization")) {
        std::optional<nlohmann::json> claims;
        // "bearer " has 7 characters, so at least one must follow. Any other scheme, or a bare
        // "Bearer", leaves claims empty and counts as "invalid"; "none" means that there was no
        // such header.
        if (value->size() > 7 && lower(value->substr(0, 7)) == "bearer ") claims = tokens.verifyIdToken(value->substr(7));
        entry["auth"] = claims ? "valid" : "invalid";
        if (claims) entry["uid"] = (*claims)["sub"];
    }
    if (const std::string* value = find("x-firebase-appcheck")) {
        entry["appCheck"] = value->empty() ? "empty" : tokens.verifyAppCheckToken(*value) ? "valid" : "invalid";
    } else {
        entry["appCheck"] = "absent";
    }

    entry["status"] = nullptr;
    return entry;
}

void RequestLog::describeBody(nlohmann::json& entry, const std::string& body) {
    entry["bodySize"] = body.size();
    if (body.empty()) {
        entry["bodySha256"] = nullptr;
    } else {
        const Sha256Digest digest = sha256(body);
        entry["bodySha256"] = hexEncode(digest.data(), digest.size());
    }
    nlohmann::json parsed;
    // A cheap test first: only a large body that opens with a member name is worth cutting. The
    // name is read from the body itself, as no caller tells it here.
    if (body.size() > kLongText && body.starts_with("{\"")) {
        const auto quote = body.find('"', 2);
        const std::string name = quote == std::string::npos ? std::string() : body.substr(2, quote - 2);
        if (auto split = splitLeadingText(body, name); split && split->text.size() > kLongText) {
            parsed = nlohmann::json::object();
            parsed[name] = "<" + std::to_string(split->text.size()) + " characters>";
            parsed.update(split->rest);
        }
    }
    // Still null when nothing was cut. Parsing without exceptions marks bad JSON as discarded, and
    // the next line logs that as null; an empty body is null too.
    if (parsed.is_null() && !body.empty()) parsed = nlohmann::json::parse(body, nullptr, false);
    entry["body"] = parsed.is_discarded() ? nlohmann::json(nullptr) : maskJson(parsed);
}

std::uint64_t RequestLog::store(nlohmann::json entry) {
    std::lock_guard lock(mutex_);
    // Numbering and queueing share one lock, so entries_ is always in rising order of id. The
    // first id is 1.
    entry["id"] = ++lastId_;
    entries_.push_back(std::move(entry));
    if (entries_.size() > kMaxEntries) entries_.pop_front();
    return lastId_;
}

// The match is exact, with no blanks allowed around the name or colon. For {"a":"QUJD","b":1} and
// the name "a", head has 6 characters, the closing quote is at 10, text is QUJD and rest is parsed
// from {"b":1}. The text is a view into body, which must outlive it.
std::optional<LeadingText> splitLeadingText(const std::string& body, const std::string& name) {
    const std::string head = "{\"" + name + "\":\"";
    if (name.empty() || !body.starts_with(head)) return std::nullopt;
    const auto end = body.find('"', head.size());
    // A backslash would make the text an escaped one: not ours to cut.
    if (end == std::string::npos || body.find('\\', head.size()) < end) return std::nullopt;
    const std::string_view after = std::string_view(body).substr(end + 1);
    std::string restText;
    if (after == "}") {
        restText = "{}";
    } else if (after.starts_with(",")) {
        restText = "{" + std::string(after.substr(1));
    } else {
        return std::nullopt;
    }
    auto rest = nlohmann::json::parse(restText, nullptr, false);
    // A second member of the same name is refused: in an ordinary parse it would replace the
    // leading text.
    if (!rest.is_object() || rest.contains(name)) return std::nullopt;
    return LeadingText{std::string_view(body).substr(head.size(), end - head.size()), std::move(rest)};
}

void RequestLog::setStatus(std::uint64_t id, int status) {
    std::lock_guard lock(mutex_);
    // Searches from the newest entry, where a request just answered is likely to be. An id already
    // pushed out or cleared matches nothing, and the status is dropped silently.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if ((*it)["id"].get<std::uint64_t>() == id) {
            (*it)["status"] = status;
            return;
        }
    }
}

// Entries are copied under the lock, so the result stays valid while other threads go on
// recording. Ids start at 1, so the default of 0 returns all that are held.
nlohmann::json RequestLog::entries(std::uint64_t after) const {
    std::lock_guard lock(mutex_);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& entry : entries_) {
        if (entry["id"].get<std::uint64_t>() > after) out.push_back(entry);
    }
    return out;
}

// lastId_ is kept, so ids are not reused and an `after` value that a reader remembers still works.
void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace tw::standin
