#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QProcess;

namespace tw::test {

// The stand-in server as a child process on a free loopback port, for the
// duration of a test; stopped by the destructor.
class StandinProcess {
public:
    struct Options {
        std::optional<std::filesystem::path> stateFile;
        std::vector<std::string> appCheckDebugTokens;
        std::vector<std::string> extraArgs;
    };

    StandinProcess();
    explicit StandinProcess(Options options);
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const; // http://127.0.0.1:<port>

    // Test controls (/__standin/...). Each throws std::runtime_error when
    // the stand-in does not answer 200.
    std::string issueIdToken(const std::string& uid, int ttlSeconds = 3600);
    nlohmann::json requests(); // the request log, oldest first
    void clearRequests();
    void script(const nlohmann::json& rule);
    void clearScripts();
    void release();
    nlohmann::json control(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nlohmann::json());

    // Stops the process (SIGTERM, then SIGKILL); returns its exit code.
    int stop();

    // Path of the stand-in program of this build.
    static std::string executable();

private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};

} // namespace tw::test
