#pragma once

#include "framework/http/RecordingServer.h"
#include "framework/http/RequestLog.h"
#include "framework/Scripts.h"
#include "framework/state/StateStore.h"
#include "framework/state/Tokens.h"
#include "framework/http/Upload.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::standin {

class Standin;

// A reply body produced while it is sent, for bodies too large to hold:
// `read` fills up to `max` bytes from `offset` and returns how many (0 ends
// the reply as a failure; it may also throw).
struct ReplyStream {
    std::uint64_t size = 0;
    std::function<std::size_t(std::uint64_t offset, char* out, std::size_t max)> read;
};

// A reply of an endpoint.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<const ReplyStream> stream; // instead of `body`

    static Reply json(const nlohmann::json& value, int status = 200);
    static Reply text(std::string body, int status = 200, std::string contentType = "text/plain");
    static Reply empty(int status);
    static Reply streamed(ReplyStream stream, std::string contentType, int status = 200);
};

// Thrown by an endpoint to answer with an error; the body is
// {"error": code, "message": message} unless `body` is given.
class HttpFailure : public std::runtime_error {
public:
    HttpFailure(int status, std::string code, const std::string& message = {})
        : std::runtime_error(message.empty() ? code : message), status_(status), code_(std::move(code)) {}
    HttpFailure(int status, nlohmann::json body)
        : std::runtime_error("failure"), status_(status), body_(std::move(body)) {}
    int status() const { return status_; }
    const std::string& code() const { return code_; }
    const std::optional<nlohmann::json>& body() const { return body_; }

private:
    int status_;
    std::string code_;
    std::optional<nlohmann::json> body_;
};

// One request as an endpoint sees it.
class Call {
public:
    Call(const httplib::Request& request, Standin& standin, const UploadBody* upload = nullptr)
        : request_(request), standin_(standin), upload_(upload) {}

    const httplib::Request& request() const { return request_; }
    // The body of an upload route (see Standin::upload); null elsewhere.
    const UploadBody* upload() const { return upload_; }
    Standin& standin() const { return standin_; }
    // Capture group i of the route's pattern (1-based).
    std::string param(std::size_t i) const;
    std::string header(const std::string& name) const;
    // The body parsed as JSON; HttpFailure 400 when it is not.
    nlohmann::json json() const;
    // The uid of a valid "Authorization: Bearer <ID token>" this stand-in
    // issued; nothing otherwise.
    std::optional<std::string> user() const;
    // As user(), but HttpFailure 401 when there is none.
    std::string requireUser() const;
    // The hosted services' API key: the X-Goog-Api-Key header, else the
    // address's `key` parameter (never a form body's); empty when neither.
    std::string apiKey() const;

private:
    const httplib::Request& request_;
    Standin& standin_;
    const UploadBody* upload_;
};

using Handler = std::function<Reply(const Call&)>;

struct Options {
    std::string host = "127.0.0.1";
    int port = 0; // 0: any free port
    std::optional<std::filesystem::path> stateFile;
    std::string projectId = "tarnwick-standin";
    std::vector<std::string> appCheckDebugTokens;
};

class Standin {
public:
    explicit Standin(Options options);
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // Routes of the product's peers: logged, open to scripted replies.
    void route(const std::string& method, const std::string& pattern, Handler handler);
    // A POST route of a peer whose body may be hundreds of MiB: taken as it
    // arrives into an UploadBody (`member` is its leading base64 text) that
    // the handler reads through call.upload(). Logged and scripted as route().
    void upload(const std::string& pattern, const std::string& member, Handler handler);
    // Routes under /__standin/ for tests and scripts: not logged, never scripted.
    void control(const std::string& method, const std::string& pattern, Handler handler);

    // Installs every registered endpoint module, the control endpoints and
    // the fallback, binds and returns the port.
    int start();
    // Serves until stop(); call after start().
    void run();
    void stop();

    const Options& options() const { return options_; }
    TokenIssuer& tokens() { return tokens_; }
    StateStore& state() { return state_; }
    RequestLog& log() { return log_; }
    Scripts& scripts() { return scripts_; }

private:
    void serve(const httplib::Request& req, httplib::Response& res, const Handler* handler,
               const UploadBody* upload = nullptr);
    void installControlEndpoints();
    void installFallback();
    void add(const std::string& method, const std::string& pattern, httplib::Server::Handler handler);

    Options options_;
    StateStore state_;
    TokenIssuer tokens_;
    RequestLog log_;
    Scripts scripts_;
    RecordingServer server_;
    std::vector<std::unique_ptr<Handler>> handlers_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> runEntered_{false};
    std::atomic<bool> runFinished_{false};
};

// Endpoint modules: one file per peer or area under endpoints/<family>/, each ending
// with TW_STANDIN_ENDPOINTS(name, installFunction).
using InstallFunction = void (*)(Standin&);
struct EndpointModule {
    std::string name;
    InstallFunction install;
};
std::vector<EndpointModule>& endpointModules();
struct EndpointRegistrar {
    EndpointRegistrar(const char* name, InstallFunction install);
};

} // namespace tw::standin

#define TW_STANDIN_ENDPOINTS(name, install) \
    static ::tw::standin::EndpointRegistrar tw_standin_registrar_##name(#name, install)
