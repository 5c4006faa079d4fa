/*
 * Starts the child process, learns its port from what it prints, then steers it over loopback
 * HTTP. The constructor returns only once port_ is set, so the other methods can rely on it. The
 * named controls are thin wrappers around control(), which turns a missing reply or a status other
 * than 200 into an exception.
 */
#include "support/StandinProcess.h"

#include <QProcess>
#include <QRegularExpression>

#include <httplib.h>

#include <stdexcept>

#ifndef TW_STANDIN_EXE
#error "TW_STANDIN_EXE must name the stand-in program"
#endif

namespace tw::test {
namespace {

// Start-up allowance of a child process on a busy machine; not a test time.
constexpr int kStartMs = 20000;

} // namespace

std::string StandinProcess::executable() { return TW_STANDIN_EXE; }

StandinProcess::StandinProcess() : StandinProcess(Options{}) {}

StandinProcess::StandinProcess(Options options) : process_(std::make_unique<QProcess>()) {
    // Port 0 asks for a free port; the number really bound is read back from the output below.
    QStringList args{"--port", "0", "--exit-with-parent"};
    if (options.stateFile) args << "--state" << QString::fromStdString(options.stateFile->string());
    for (const auto& token : options.appCheckDebugTokens) args << "--app-check-debug-token" << QString::fromStdString(token);
    for (const auto& arg : options.extraArgs) args << QString::fromStdString(arg);

    // Error output goes straight to the test's own stderr, while standard output stays readable
    // here for the port line.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QString::fromStdString(executable()), args);
    if (!process_->waitForStarted(kStartMs)) throw std::runtime_error("stand-in did not start: " + executable());

    static const QRegularExpression ready(R"(listening on http://127\.0\.0\.1:(\d+))");
    QByteArray seen;
    while (port_ == 0) {
        // Lines already buffered are taken first, since waitForReadyRead() waits for new data. The
        // time limit applies to each wait, not to the whole loop.
        if (!process_->canReadLine() && !process_->waitForReadyRead(kStartMs)) {
            // The destructor does not run when this constructor throws, so the child is ended
            // here.
            process_->kill();
            process_->waitForFinished();
            throw std::runtime_error("stand-in did not report its port; it printed: " + seen.toStdString());
        }
        while (process_->canReadLine()) {
            const QByteArray line = process_->readLine();
            seen += line;
            const auto match = ready.match(QString::fromUtf8(line));
            // A line ending in ":49152" sets port_ to 49152, which ends the outer loop; other
            // lines leave it at 0.
            if (match.hasMatch()) port_ = match.captured(1).toInt();
        }
    }
}

StandinProcess::~StandinProcess() { stop(); }

int StandinProcess::stop() {
    // A second call, such as the destructor's after an explicit stop(), just returns the exit code
    // again.
    if (!process_ || process_->state() == QProcess::NotRunning) return process_ ? process_->exitCode() : 0;
    process_->terminate();
    if (!process_->waitForFinished(kStartMs)) {
        process_->kill();
        process_->waitForFinished();
    }
    return process_->exitCode();
}

std::string StandinProcess::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

nlohmann::json StandinProcess::control(const std::string& method, const std::string& path, const nlohmann::json& body) {
    httplib::Client client("127.0.0.1", port_);
    // A null body is sent as empty text, not as the word "null". GET and DELETE ignore the body
    // altogether.
    const std::string text = body.is_null() ? std::string() : body.dump();
    auto send = [&]() -> httplib::Result {
        if (method == "GET") return client.Get(path);
        if (method == "POST") return client.Post(path, text, "application/json");
        if (method == "PUT") return client.Put(path, text, "application/json");
        if (method == "DELETE") return client.Delete(path);
        throw std::invalid_argument("method " + method);
    };
    const httplib::Result result = send();
    // The result is false when no HTTP reply came at all; a reply with an error status is handled
    // next.
    if (!result) throw std::runtime_error("stand-in control " + path + " failed: " + httplib::to_string(result.error()));
    if (result->status != 200) {
        throw std::runtime_error("stand-in control " + path + " answered " + std::to_string(result->status) + ": " +
                                 result->body);
    }
    return nlohmann::json::parse(result->body);
}

std::string StandinProcess::issueIdToken(const std::string& uid, int ttlSeconds) {
    return control("POST", "/__standin/id-token", {{"uid", uid}, {"ttlSeconds", ttlSeconds}})["idToken"].get<std::string>();
}

nlohmann::json StandinProcess::requests() { return control("GET", "/__standin/requests")["requests"]; }
void StandinProcess::clearRequests() { control("DELETE", "/__standin/requests"); }
void StandinProcess::script(const nlohmann::json& rule) { control("POST", "/__standin/script", rule); }
void StandinProcess::clearScripts() { control("DELETE", "/__standin/script"); }
// An explicit empty object, because the default null body would send no JSON.
void StandinProcess::release() { control("POST", "/__standin/script/release", nlohmann::json::object()); }

} // namespace tw::test
