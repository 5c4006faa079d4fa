// Backend, support: POST /support/report for the signed-in user. A report
// is checked as the backend does (kind, message length after trimming, a
// rating of 1 to 5 on feedback only) and kept under state "supportReports"
// with the uid that sent it; a refused one answers 400 "invalid_report".
// Rate limits and failures are scripted through /__standin/script.
#include "framework/Standin.h"

#include <chrono>

namespace tw::standin {
namespace {

constexpr const char* kStateKey = "supportReports";

// Characters (code points) of UTF-8 text without leading and trailing white space.
std::size_t trimmedLength(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::size_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    }
    return count;
}

[[noreturn]] void invalid(const std::string& why) { throw HttpFailure(400, "invalid_report", why); }

void check(const nlohmann::json& body) {
    if (!body.is_object()) invalid("the report is a JSON object");
    for (const char* member : {"kind", "message", "appVersion", "platform", "locale"}) {
        if (!body.contains(member) || !body[member].is_string()) invalid(std::string(member) + " is required");
    }
    const std::string kind = body["kind"];
    if (kind != "bug" && kind != "feedback") invalid("unknown kind");
    const std::size_t length = trimmedLength(body["message"]);
    if (length > 4000 || (kind == "bug" && length < 10)) invalid("message length");
    if (body.contains("rating")) {
        const auto& rating = body["rating"];
        if (kind != "feedback" || !rating.is_number_integer() || rating.get<int>() < 1 || rating.get<int>() > 5) {
            invalid("rating");
        }
    }
}

void install(Standin& standin) {
    standin.route("POST", "/support/report", [&standin](const Call& call) {
        const std::string uid = call.requireUser();
        const nlohmann::json body = call.json();
        check(body);
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        const std::size_t id = standin.state().update([&](nlohmann::json& root) {
            nlohmann::json& reports = root[kStateKey];
            if (!reports.is_array()) reports = nlohmann::json::array();
            reports.push_back({{"uid", uid}, {"receivedAt", now}, {"report", body}});
            return reports.size();
        });
        return Reply::json({{"ok", true}, {"id", std::to_string(id)}}, 201);
    });

    standin.control("GET", "/__standin/support/reports", [&standin](const Call&) {
        return Reply::json(standin.state().read([](const nlohmann::json& root) {
            return nlohmann::json{{"reports", root.contains(kStateKey) ? root[kStateKey] : nlohmann::json::array()}};
        }));
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(support, install);

} // namespace tw::standin
