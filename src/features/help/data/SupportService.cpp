/*
 * Sends a support report to the backend and reduces whatever happens to one of four results.
 * submit checks the user, fills the request input, sends the built request and maps the status
 * through resultOfStatus; an exception on that path is logged by type and becomes a failure. The
 * provider yields a factory that wires a service to the current user, a new HTTP client and a
 * request builder.
 */
#include "features/help/data/SupportService.h"

#include "core/config/BackendSettings.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/log/Console.h"
#include "core/net/AppCheckHelper.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/net/HttpClient.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace tw {
namespace {

// "tw::net::HttpTimeoutError" -> "HttpTimeoutError": the type, never the message.
std::string typeNameOf(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the mangled name when demangling fails. The text is copied here because the
    // buffer, allocated with malloc, is freed on the next line; free accepts null.
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    std::free(demangled);
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void logFailure(const std::string& typeName) { consoleLine("[SUPPORT] Envoi impossible : " + typeName); }

} // namespace

SupportService::SupportService(std::shared_ptr<CurrentUser> user, std::shared_ptr<net::HttpClient> http,
                               std::shared_ptr<net::BackendRequestBuilder> requests, std::chrono::milliseconds timeout)
    : user_(std::move(user)), http_(std::move(http)), requests_(std::move(requests)), timeout_(timeout) {}

SupportSubmitResult SupportService::resultOfStatus(int status) {
    switch (status) {
    case 201: return SupportSubmitResult::sent;
    case 400: return SupportSubmitResult::invalid;
    case 429: return SupportSubmitResult::rateLimited;
    default: return SupportSubmitResult::failed;
    }
}

SupportSubmitResult SupportService::submit(const SupportReport& report) const {
    try {
        // Returns before a token is asked for, and without a log line.
        if (!user_ || !user_->uid()) return SupportSubmitResult::failed;
        net::BackendRequestInput input;
        input.idToken = user_->idToken(false);
        input.jsonBody = report.toJson().dump();
        input.timeout = timeout_;
        const net::HttpResponse response =
            http_->send(requests_->build(net::BackendCall::SupportReport, std::move(input)));
        return resultOfStatus(response.status);
    } catch (const std::exception& e) {
        // Caught by reference, so typeid gives the thrown type and not std::exception.
        logFailure(typeNameOf(typeid(e)));
    } catch (...) {
        logFailure("unknown");
    }
    return SupportSubmitResult::failed;
}

const Provider<SupportServiceFactory> supportServiceFactoryProvider{
    "supportServiceFactoryProvider", [](Ref& ref) -> SupportServiceFactory {
        // Watched, so the factory follows a change of user; a service already made keeps the one
        // it was given.
        std::shared_ptr<CurrentUser> user = ref.watch(firestoreUserProvider);
        return [user] {
            // The address is taken once, as the service is made.
            std::string base;
            try {
                base = BackendSettings::backendBaseUrl();
            } catch (const std::exception&) {
                // A base address that cannot be read does not stop the service from being made.
                base = BackendSettings::defaultBackendUrl();
            }
            // The first callback returns the address captured above; the second asks for an App
            // Check token each time it is called.
            auto requests = std::make_shared<net::BackendRequestBuilder>(
                [base] { return base; }, [] { return net::AppCheckHelper::getTokenSafe(); });
            return std::make_shared<SupportService>(user, std::make_shared<net::CurlHttpClient>(), std::move(requests));
        };
    }};

} // namespace tw
