#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <mutex>

namespace tw::standin {

class TokenIssuer;

// Every request that reached a peer route, as tests read it back: method,
// path, query, headers (names in lower case), body, what the stand-in made of
// the tokens, and the status it answered. Secrets are masked before an entry
// is stored; nothing secret is kept.
//
// Entry: {"id", "method", "path", "query": {..}, "headers": {..},
//         "headerOrder": [names in the order sent],
//         "body": JSON or null, "bodySize", "bodySha256",
//         "auth": "none"|"valid"|"invalid", "uid": text or null,
//         "appCheck": "absent"|"empty"|"valid"|"invalid", "status": number or null}
class RequestLog {
public:
    std::uint64_t record(const httplib::Request& request, const TokenIssuer& tokens);
    void setStatus(std::uint64_t id, int status);
    // Entries with an id above `after`, oldest first.
    nlohmann::json entries(std::uint64_t after = 0) const;
    void clear();

    static constexpr std::size_t kMaxEntries = 10000;

private:
    mutable std::mutex mutex_;
    std::uint64_t lastId_ = 0;
    std::deque<nlohmann::json> entries_;
};

} // namespace tw::standin
