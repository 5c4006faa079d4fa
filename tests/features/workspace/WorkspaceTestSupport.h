#pragma once

#include "core/crypto/SecureRandom.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/net/CurlHttpClient.h"
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/workspace/data/WorkspaceRepository.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "support/StandinSuite.h"

#include <QCoreApplication>

#include <memory>
#include <string>

namespace tw::test {

// One stand-in per suite; accounts by name, each with its own ID token.
class WorkspaceSuite : public StandinSuite {
protected:
    static FirestoreEndpoint endpoint() {
        FirestoreEndpoint e;
        e.baseUrl = standin_->baseUrl();
        e.projectId = "tarnwick-standin";
        e.timeout = std::chrono::seconds(30);
        return e;
    }
    // A uid of this test alone, so documents never carry over between tests.
    static std::string uidOf(const std::string& name) {
        // Needs a running test: current_test_info() is null outside one, for instance in
        // suite-wide setup. "ana" in a test called Foo gives "ana-Foo".
        std::string uid = name + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The uid goes into document paths, where the "/" of a parameterised test name would start
        // a new segment. The cast matters because isalnum is undefined for negative char values.
        for (char& c : uid) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        }
        return uid;
    }
    static std::shared_ptr<RestFirestoreClient> client(const std::string& uid) {
        return std::make_shared<RestFirestoreClient>(std::make_shared<net::CurlHttpClient>(),
                                                     std::make_shared<FixedCurrentUser>(uid, standin_->issueIdToken(uid)),
                                                     endpoint());
    }
    static std::shared_ptr<WorkspaceRepository> repo(const std::string& uid, const std::string& email = "") {
        return std::make_shared<WorkspaceRepository>(client(uid), std::make_shared<WorkspaceCryptoService>(),
                                                     [uid, email] { return WorkspaceUser{uid, email, std::nullopt}; });
    }
    // Past the rules: fixtures of another client's making.
    static void seed(const std::string& path, const FirestoreFields& fields) {
        standin_->control("POST", "/__standin/firestore/documents", {{"documents", {{path, toRestFields(fields)}}}});
    }
    static void seedMany(const nlohmann::json& documents) {
        standin_->control("POST", "/__standin/firestore/documents", {{"documents", documents}});
    }
    static void unseed(const std::string& path) {
        // Same call as seed(), with null in place of the fields to remove the document.
        standin_->control("POST", "/__standin/firestore/documents", {{"documents", {{path, nullptr}}}});
    }
    // The stored fields, read past the rules; nothing when absent.
    static std::optional<FirestoreFields> raw(const std::string& path) {
        try {
            const auto stored = standin_->control("GET", "/__standin/firestore/documents/" + path);
            return fromRestFields(stored.value("fields", nlohmann::json::object()));
        } catch (const std::runtime_error&) {
            // Any runtime_error from the control call counts as absent, so an empty result alone
            // does not tell a missing document from a failed request.
            return std::nullopt;
        }
    }
    // A signed-in session's notifier: that user, with a phrase whose user key
    // derives to `umk`, polling only when the test asks.
    static WorkspaceNotifier::Deps sessionDeps(std::shared_ptr<WorkspaceRepository> repository, const std::string& uid,
                                               const std::string& email, const SecretBytes& umk) {
        WorkspaceNotifier::Deps deps;
        deps.repo = std::move(repository);
        deps.crypto = std::make_shared<WorkspaceCryptoService>();
        deps.user = [uid, email] { return std::optional(WorkspaceUser{uid, email, std::nullopt}); };
        deps.phrase = [] { return std::optional<std::string>("phrase"); };
        // The phrase is ignored, so a test picks the user key directly and two sessions share one
        // by passing the same umk.
        deps.deriveUmk = [umk](const std::string&) { return umk; };
        deps.pollOnTheirOwn = false;
        return deps;
    }
    static std::shared_ptr<WorkspaceNotifier> startSession(WorkspaceNotifier::Deps deps) {
        auto n = std::make_shared<WorkspaceNotifier>(std::move(deps));
        n->build();
        return n;
    }
    static SecretBytes randomKey() { return SecretBytes(secureRandomBytes(32)); }
    static FirestoreTimestamp inSeconds(std::int64_t s) {
        auto t = FirestoreTimestamp::now();
        t.seconds += s;
        // Dropping the fraction leaves whole seconds, so the result can lie up to one second
        // earlier than now plus s.
        t.nanos = 0;
        return t;
    }
    // The commits the stand-in received since the log was last cleared, oldest first.
    static std::vector<nlohmann::json> commits() {
        std::vector<nlohmann::json> out;
        for (const auto& r : standin_->requests()) {
            // Firestore's REST commit is a POST to a path ending in ":commit"; reads and other
            // calls in the log are passed over.
            if (r.value("method", "") == "POST" && r.value("path", "").ends_with(":commit")) out.push_back(r);
        }
        return out;
    }
};

} // namespace tw::test
