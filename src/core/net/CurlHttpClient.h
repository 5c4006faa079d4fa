#pragma once

#include "core/net/HttpClient.h"

namespace tw::net {

// HttpClient over libcurl. TLS peer and host verification are always on;
// the proxy comes from the usual environment variables (http_proxy,
// https_proxy, no_proxy), except that requests to this machine never go
// through a proxy. Redirects are not followed.
class CurlHttpClient : public HttpClient {
public:
    CurlHttpClient();
    HttpResponse send(const HttpRequest& request) override;
};

} // namespace tw::net
