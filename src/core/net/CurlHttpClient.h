#pragma once

#include "core/net/HttpClient.h"
#include "core/timing/Clock.h"

#include <memory>

namespace tw::net {

// HttpClient over libcurl. TLS peer and host verification are always on;
// the proxy comes from the usual environment variables (http_proxy,
// https_proxy, no_proxy), except that requests to this machine never go
// through a proxy. Redirects are not followed. Time limits are measured on
// `clock` (checked in libcurl's progress callback); reply sizes are counted
// as the bytes arrive.
class CurlHttpClient : public HttpClient {
public:
    explicit CurlHttpClient(std::shared_ptr<Clock> clock = Clock::system());
    HttpResponse send(const HttpRequest& request) override;

private:
    std::shared_ptr<Clock> clock_;
};

} // namespace tw::net
