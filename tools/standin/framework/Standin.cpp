/*
 * Serves HTTP routes from installed handlers, with a request log and scripted replies in front of
 * them. route() and upload() lead to serve(), which records the request, lets a matching rule
 * delay or replace the answer, calls the handler with a Call and writes its Reply out through
 * apply(). control() bypasses the log and the scripts, since its routes steer them. Registrars
 * collect the endpoint modules that start() installs before it binds; run() then listens until
 * stop() is called, possibly from another thread.
 */
#include "framework/Standin.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace tw::standin {
namespace {

constexpr const char* kControlPrefix = "/__standin/";

nlohmann::json errorBody(const std::string& code, const std::string& message) {
    return {{"error", code}, {"message", message}};
}

constexpr std::size_t kStreamPiece = 1 << 20;

void apply(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.stream) {
        // Shared because the provider must be copyable and is called repeatedly for one reply; its
        // pieces reuse this buffer instead of allocating a new one.
        auto buffer = std::make_shared<std::vector<char>>();
        res.set_content_provider(
            static_cast<std::size_t>(reply.stream->size), reply.contentType,
            [stream = reply.stream, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Caps a piece at 1 MiB. A reply of 2.5 MiB goes out as 1, 1 and 0.5 MiB when each
                // read fills the buffer; a shorter read just leads to more calls, as the next
                // offset follows what was written.
                buffer->resize(std::min(length, kStreamPiece));
                std::size_t n = 0;
                try {
                    n = stream->read(offset, buffer->data(), buffer->size());
                } catch (const std::exception& e) {
                    std::cerr << "tarnwick-standin: a streamed reply failed: " << e.what() << "\n";
                }
                // After an exception n is still 0, so this returns false and httplib aborts the
                // transfer. The status line has already gone out by then, so no error reply can
                // take its place.
                return n > 0 && sink.write(buffer->data(), n);
            });
    } else if (!reply.body.empty() || reply.status != 204) {
        // An empty body is set too unless the status is 204, which must not carry content.
        res.set_content(reply.body, reply.contentType.c_str());
    }
}

Reply replyForFailure(const HttpFailure& failure) {
    if (failure.body()) return Reply::json(*failure.body(), failure.status());
    return Reply::json(errorBody(failure.code(), failure.what()), failure.status());
}

} // namespace

Reply Reply::json(const nlohmann::json& value, int status) {
    return {status, value.dump(), "application/json", {}};
}

Reply Reply::text(std::string body, int status, std::string contentType) {
    return {status, std::move(body), std::move(contentType), {}};
}

Reply Reply::empty(int status) { return {status, "", "application/json", {}}; }

Reply Reply::streamed(ReplyStream stream, std::string contentType, int status) {
    Reply reply{status, "", std::move(contentType), {}};
    reply.stream = std::make_shared<const ReplyStream>(std::move(stream));
    return reply;
}

std::string Call::param(std::size_t i) const {
    return i < request_.matches.size() ? std::string(request_.matches[i]) : std::string();
}

std::string Call::header(const std::string& name) const { return request_.get_header_value(name.c_str()); }

nlohmann::json Call::json() const {
    // An upload route's bytes went to the UploadBody, not to the request, so its text is used when
    // it is available whole.
    const std::string& body = upload_ && upload_->whole() ? *upload_->whole() : request_.body;
    // With exceptions turned off, a parse failure yields a discarded value. An empty body fails in
    // this way too and becomes a 400.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) throw HttpFailure(400, "invalid_json", "the body is not JSON");
    return parsed;
}

std::optional<std::string> Call::user() const {
    const std::string value = request_.get_header_value("Authorization");
    // The scheme and its space take 7 characters, so a value of that length or less carries no
    // token. The check also keeps the substr calls below in range.
    if (value.size() <= 7) return std::nullopt;
    std::string scheme = value.substr(0, 7);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "bearer ") return std::nullopt;
    const auto claims = standin_.tokens().verifyIdToken(value.substr(7));
    if (!claims) return std::nullopt;
    return (*claims)["sub"].get<std::string>();
}

std::string Call::requireUser() const {
    auto uid = user();
    if (!uid) throw HttpFailure(401, "unauthorized", "a valid Bearer ID token is required");
    return *uid;
}

std::string Call::apiKey() const {
    if (std::string key = request_.get_header_value("X-Goog-Api-Key"); !key.empty()) return key;
    // Reads the raw target because httplib merges the fields of a urlencoded form body into the
    // request's params, where a form field named key would look like a query parameter.
    const std::string& target = request_.target;
    const auto mark = target.find('?');
    if (mark == std::string::npos) return {};
    httplib::Params query;
    httplib::detail::parse_query_text(target.substr(mark + 1), query);
    const auto it = query.find("key");
    return it == query.end() ? std::string() : it->second;
}

std::vector<EndpointModule>& endpointModules() {
    // Built on first use, so registrars that run during static initialization in other source
    // files find it ready, whatever their order.
    static std::vector<EndpointModule> modules;
    return modules;
}

EndpointRegistrar::EndpointRegistrar(const char* name, InstallFunction install) {
    endpointModules().push_back({name, install});
}

// The members are initialized in the order the class declares them: options_ first, then state_,
// which reads the state file path from it, then tokens_, which uses both. Reordering the
// declarations would break this. The exception handler answers what escapes a route, such as an
// exception that control() does not catch.
Standin::Standin(Options options)
    : options_(std::move(options)), state_(options_.stateFile), tokens_(state_, options_.projectId) {
    server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string message = "unknown error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        apply(Reply::json(errorBody("internal", message), 500), res);
    });
}

Standin::~Standin() { stop(); }

void Standin::add(const std::string& method, const std::string& pattern, httplib::Server::Handler handler) {
    if (method == "GET") {
        server_.Get(pattern, std::move(handler));
    } else if (method == "POST") {
        server_.Post(pattern, std::move(handler));
    } else if (method == "PUT") {
        server_.Put(pattern, std::move(handler));
    } else if (method == "PATCH") {
        server_.Patch(pattern, std::move(handler));
    } else if (method == "DELETE") {
        server_.Delete(pattern, std::move(handler));
    } else {
        throw std::invalid_argument("unsupported method " + method);
    }
}

void Standin::route(const std::string& method, const std::string& pattern, Handler handler) {
    // Each handler has its own heap allocation, so the raw pointer captured below stays valid when
    // the vector grows. The vector belongs to the Standin and keeps the handlers for as long as
    // the server has routes to them.
    handlers_.push_back(std::make_unique<Handler>(std::move(handler)));
    const Handler* h = handlers_.back().get();
    add(method, pattern, [this, h](const httplib::Request& req, httplib::Response& res) { serve(req, res, h); });
}

void Standin::upload(const std::string& pattern, const std::string& member, Handler handler) {
    handlers_.push_back(std::make_unique<Handler>(std::move(handler)));
    const Handler* h = handlers_.back().get();
    server_.Post(pattern, [this, h, member](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& reader) {
        UploadBody body(member);
        std::string failure;
        // The whole body is read even after a failure: a reply sent over
        // unread data would be lost to a connection reset.
        const bool received = reader([&](const char* data, std::size_t size) {
            if (failure.empty()) {
                try {
                    body.append(data, size);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }
            // Returning true keeps httplib reading. Once failure is set, further pieces are
            // dropped without reaching the UploadBody.
            return true;
        });
        if (!received) {
            res.status = 400; // the connection broke: nobody is left to answer
            return;
        }
        if (failure.empty()) {
            try {
                body.finish();
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        if (!failure.empty()) {
            // serve() is not reached on this path, so the entry is made here. The UploadBody is
            // left out of it because it is incomplete, and no script rule is used up.
            const std::uint64_t id = log_.record(req, tokens_);
            log_.setStatus(id, 500);
            apply(Reply::json(errorBody("internal", failure), 500), res);
            return;
        }
        serve(req, res, h, &body);
    });
}

void Standin::control(const std::string& method, const std::string& pattern, Handler handler) {
    if (!pattern.starts_with(kControlPrefix)) throw std::invalid_argument("control routes live under /__standin/");
    add(method, pattern, [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        Reply reply;
        try {
            reply = handler(Call(req, *this));
        } catch (const HttpFailure& failure) {
            reply = replyForFailure(failure);
        } catch (const std::invalid_argument& e) {
            // ScriptRule::fromJson() reports a malformed rule with this exception type, so the
            // caller gets a 400 with the reason. Other exceptions pass on to the server's
            // exception handler and become a 500.
            reply = Reply::json(errorBody("bad_request", e.what()), 400);
        }
        apply(reply, res);
    });
}

void Standin::serve(const httplib::Request& req, httplib::Response& res, const Handler* handler,
                    const UploadBody* upload) {
    // An unknown path under the control prefix gets here through the fallback. It is answered with
    // 404 but leaves no log entry and takes no rule; its id stays 0, which is not used.
    const bool logged = !req.path.starts_with(kControlPrefix);
    const std::uint64_t id = logged ? (upload ? log_.record(req, tokens_, *upload) : log_.record(req, tokens_)) : 0;
    const auto rule = logged ? scripts_.take(req.method, req.path) : std::nullopt;
    // The wait happens before the handler runs, so the endpoint's state changes come after the
    // delay. A rule without a status then falls through to the handler.
    if (rule) scripts_.wait(*rule);

    Reply reply;
    if (rule && rule->status) {
        reply = {*rule->status, rule->body, rule->contentType, rule->headers};
    } else if (handler == nullptr) {
        reply = Reply::json(errorBody("not_found", "no such endpoint: " + req.method + " " + req.path), 404);
    } else {
        try {
            reply = (*handler)(Call(req, *this, upload));
        } catch (const HttpFailure& failure) {
            reply = replyForFailure(failure);
        } catch (const std::exception& e) {
            reply = Reply::json(errorBody("internal", e.what()), 500);
        }
    }
    // Set before the reply is sent, so a test that has its answer finds the status in the log.
    if (logged) log_.setStatus(id, reply.status);
    apply(reply, res);
}

void Standin::installControlEndpoints() {
    control("GET", "/__standin/health", [](const Call&) { return Reply::json({{"ok", true}}); });

    // An ID token for a uid, as the sign-in endpoints hand out.
    control("POST", "/__standin/id-token", [this](const Call& call) {
        const auto body = call.json();
        if (!body.is_object() || !body.contains("uid") || !body["uid"].is_string() || body["uid"].get<std::string>().empty()) {
            throw HttpFailure(400, "bad_request", "uid (text) is required");
        }
        const auto ttl = std::chrono::seconds(body.value("ttlSeconds", 3600));
        const auto issued = tokens_.issueIdToken(body["uid"].get<std::string>(),
                                                 body.value("claims", nlohmann::json::object()), ttl);
        return Reply::json({{"idToken", issued.token}, {"expiresAt", issued.expiresAt}, {"uid", body["uid"]}});
    });

    control("GET", "/__standin/requests", [this](const Call& call) {
        std::uint64_t after = 0;
        if (call.request().has_param("after")) {
            try {
                // Text without a leading number and values too large for 64 bits both throw, and
                // both become a 400.
                after = std::stoull(call.request().get_param_value("after"));
            } catch (const std::exception&) {
                throw HttpFailure(400, "bad_request", "after must be a number");
            }
        }
        return Reply::json({{"requests", log_.entries(after)}});
    });
    control("DELETE", "/__standin/requests", [this](const Call&) {
        log_.clear();
        return Reply::json({{"ok", true}});
    });

    control("POST", "/__standin/script", [this](const Call& call) {
        scripts_.add(ScriptRule::fromJson(call.json()));
        return Reply::json({{"ok", true}});
    });
    control("DELETE", "/__standin/script", [this](const Call&) {
        // Requests already waiting keep their own copy of the rule, so this does not end a hang;
        // the release route does.
        scripts_.clear();
        return Reply::json({{"ok", true}});
    });
    control("POST", "/__standin/script/release", [this](const Call&) {
        scripts_.release();
        return Reply::json({{"ok", true}});
    });

    control("POST", "/__standin/shutdown", [this](const Call&) {
        // Runs on its own thread so that the handler can return its reply without waiting for the
        // shutdown.
        std::thread([this] { stop(); }).detach();
        return Reply::json({{"ok", true}});
    });
}

void Standin::installFallback() {
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        // The null handler makes serve() answer 404. Going through serve() still logs the request
        // and lets a rule script a path that has no endpoint.
        add(method, "/.*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res, nullptr); });
    }
}

int Standin::start() {
    auto modules = endpointModules();
    // Registration order depends on static initialization across source files. Sorting a copy by
    // name makes the install order stable, which matters because httplib uses the first pattern
    // that matches.
    std::sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    installControlEndpoints();
    for (const auto& module : modules) module.install(*this);
    // Must come last: its pattern matches every path and would hide routes added after it.
    installFallback();

    if (options_.port == 0) {
        const int port = server_.bind_to_any_port(options_.host);
        if (port <= 0) throw std::runtime_error("cannot bind " + options_.host);
        // Stored so that options() reports the port really bound instead of 0.
        options_.port = port;
    } else if (!server_.bind_to_port(options_.host, options_.port)) {
        throw std::runtime_error("cannot bind " + options_.host + ":" + std::to_string(options_.port));
    }
    return options_.port;
}

void Standin::run() {
    // The flag is set before stopRequested_ is read, while stop() writes and reads the two in the
    // opposite order. So either run() sees the request and does not listen, or stop() sees that
    // run() was entered and waits for it.
    runEntered_ = true;
    if (!stopRequested_) server_.listen_after_bind();
    runFinished_ = true;
}

void Standin::stop() {
    stopRequested_ = true;
    // Wakes hanging requests first; their worker threads would otherwise stay blocked and keep the
    // server from finishing.
    scripts_.stop();
    // A stop that comes while run() is starting up waits for the server to
    // be listening, or it would be lost and run() would never return.
    for (int i = 0; i < 2000 && runEntered_ && !runFinished_ && !server_.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server_.stop();
}

} // namespace tw::standin
