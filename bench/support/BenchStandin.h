#pragma once

#include "core/net/CurlHttpClient.h"

#include <QProcess>

#include <nlohmann/json.hpp>

#include <regex>
#include <stdexcept>
#include <string>

namespace tw::bench {

// Starts the stand-in program on a free loopback port; gives its base URL.
inline std::string startStandin(QProcess& process, const char* executable) {
    process.setProgram(QString::fromUtf8(executable));
    process.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(10000)) throw std::runtime_error("stand-in did not start");
    std::string line;
    // Output can arrive in pieces, and half a line could hold half a port number, so reading goes
    // on until a newline. Ten seconds of silence or an early exit also ends the loop; the pattern
    // below then decides.
    while (line.find('\n') == std::string::npos && process.waitForReadyRead(10000)) {
        line += process.readAllStandardOutput().toStdString();
    }
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) {
        throw std::runtime_error("stand-in did not tell its port: " + line);
    }
    return m[0];
}

// An ID token of the stand-in for `uid`, valid for a day.
inline std::string standinIdToken(const std::string& baseUrl, const std::string& uid) {
    net::CurlHttpClient http;
    net::HttpRequest request;
    request.method = "POST";
    request.url = baseUrl + "/__standin/id-token";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = nlohmann::json{{"uid", uid}, {"ttlSeconds", 86400}}.dump();
    return nlohmann::json::parse(http.send(request).body)["idToken"];
}

} // namespace tw::bench
