#pragma once

#include "core/crypto/Encoding.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/net/CurlHttpClient.h"
#include "features/auth/SessionTestSupport.h"
#include "features/security/data/cloud/MetadataCryptoService.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

namespace tw::test {

// Stops the shared stand-in at the end of the run.
class IdentityStandinEnvironment : public ::testing::Environment {
public:
    void TearDown() override { sessionStandinSlot().reset(); }
};
[[maybe_unused]] inline const auto* const kIdentityStandinEnvironment =
    ::testing::AddGlobalTestEnvironment(new IdentityStandinEnvironment);

inline const std::string kPhraseA = "legal winner thank year wave sausage worth useful legal winner thank yellow";
inline const std::string kPhraseB = "letter advice cage absurd amount doctor acoustic avoid letter advice cage above";

// The two phrases' metadata keys, derived once for the whole program.
inline const SecretBytes& keyA() {
    static const SecretBytes key = MetadataCryptoService::deriveKeyNow(kPhraseA);
    return key;
}
inline const SecretBytes& keyB() {
    static const SecretBytes key = MetadataCryptoService::deriveKeyNow(kPhraseB);
    return key;
}

// A uid of its own for each test, so documents never carry over.
inline std::string testUid(const std::string& tag = "u") {
    std::string uid = tag + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                      std::to_string(QCoreApplication::applicationPid());
    for (char& c : uid) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    }
    return uid;
}

inline FirestoreEndpoint standinFirestoreEndpoint(const std::string& baseUrl = sessionStandin().baseUrl()) {
    FirestoreEndpoint endpoint;
    endpoint.baseUrl = baseUrl;
    endpoint.projectId = "tarnwick-standin";
    endpoint.timeout = std::chrono::seconds(20);
    return endpoint;
}

inline std::shared_ptr<RestFirestoreClient> firestoreAs(std::shared_ptr<CurrentUser> user,
                                                        const FirestoreEndpoint& endpoint = standinFirestoreEndpoint()) {
    return std::make_shared<RestFirestoreClient>(std::make_shared<net::CurlHttpClient>(), std::move(user), endpoint);
}

inline std::shared_ptr<RestFirestoreClient> firestoreFor(const std::string& uid) {
    return firestoreAs(std::make_shared<FixedCurrentUser>(uid, sessionStandin().issueIdToken(uid)));
}

// A workspace key wrapped under a user key, as a workspace member's document holds it.
inline std::string wrapWorkspaceKey(const Bytes& wmk, const SecretBytes& umk) {
    return MetadataCryptoService().encrypt(base64Encode(wmk), umk);
}

// Writes a document past the database's rules (a fixture of another client's making).
inline void seedDocument(const std::string& path, const FirestoreFields& fields) {
    sessionStandin().control("POST", "/__standin/firestore/documents", {{"documents", {{path, toRestFields(fields)}}}});
}

// Everything written to the console (standard error) and the diagnostic log
// from now on, to show that a secret never reaches either.
class OutputWatch {
public:
    OutputWatch() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~OutputWatch() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::fclose(file_);
    }
    OutputWatch(const OutputWatch&) = delete;
    OutputWatch& operator=(const OutputWatch&) = delete;

    std::string console() const {
        std::fflush(stderr);
        std::string out;
        std::rewind(file_);
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
        return out;
    }
    bool mentions(const std::string& secret) const {
        return console().find(secret) != std::string::npos || log_.mentions(secret);
    }

private:
    LogWatch log_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// The database refuses the next `times` commits.
inline void refuseCommits(int times = 1) {
    sessionStandin().script({{"method", "POST"},
                             {"pathPrefix", "/v1/projects/tarnwick-standin/databases/(default)/documents:commit"},
                             {"times", times},
                             {"status", 403},
                             {"body",
                              {{"error",
                                {{"code", 403}, {"message", "Missing or insufficient permissions."},
                                 {"status", "PERMISSION_DENIED"}}}}}});
}

// The next read of a document under `path` (relative to the database) finds the service down.
inline void failNextRead(const std::string& path) {
    sessionStandin().script({{"method", "GET"},
                             {"pathPrefix", "/v1/projects/tarnwick-standin/databases/(default)/documents/" + path},
                             {"times", 1},
                             {"status", 503},
                             {"body", {{"error", {{"code", 503}, {"message", "down"}, {"status", "UNAVAILABLE"}}}}}});
}

} // namespace tw::test
