#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tw::standin {

class TokenIssuer;
class UploadBody;

// A JSON object body whose first member is a long text (an archive in
// base64): that text, without copying it, and the other members parsed.
// Nothing when the body has another shape; the caller then parses it whole.
struct LeadingText {
    std::string_view text;
    nlohmann::json rest;
};
std::optional<LeadingText> splitLeadingText(const std::string& body, const std::string& name);

// Every request that reached a peer route, as tests read it back: method,
// path, query, headers (names in lower case), body, what the stand-in made of
// the tokens, and the status it answered. Secrets are masked before an entry
// is stored; nothing secret is kept.
//
// A body whose first member is a text of more than 1 MiB is logged with
// that member as "<N characters>": an archive would fill the memory.
//
// Entry: {"id", "method", "path", "query": {..}, "headers": {..},
//         "headerOrder": [names in the order sent],
//         "body": JSON or null, "bodySize", "bodySha256",
//         "auth": "none"|"valid"|"invalid", "uid": text or null,
//         "appCheck": "absent"|"empty"|"valid"|"invalid", "status": number or null}
class RequestLog {
public:
    std::uint64_t record(const httplib::Request& request, const TokenIssuer& tokens);
    // A body taken as it arrived: logged as if it had been held.
    std::uint64_t record(const httplib::Request& request, const TokenIssuer& tokens, const UploadBody& body);
    void setStatus(std::uint64_t id, int status);
    // Entries with an id above `after`, oldest first.
    nlohmann::json entries(std::uint64_t after = 0) const;
    void clear();

    static constexpr std::size_t kMaxEntries = 10000;

private:
    static nlohmann::json describe(const httplib::Request& request, const TokenIssuer& tokens);
    static void describeBody(nlohmann::json& entry, const std::string& body);
    std::uint64_t store(nlohmann::json entry);

    mutable std::mutex mutex_;
    std::uint64_t lastId_ = 0;
    std::deque<nlohmann::json> entries_;
};

} // namespace tw::standin
