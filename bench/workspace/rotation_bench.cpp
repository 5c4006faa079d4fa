// Revoking a member of a workspace holding 1,000 shared proofs (about 20 KB
// each, as a proof record with its key and signature makes them) and 200
// folders, against the stand-in: from the call until the rotation's first
// batch has committed and every item has been re-encrypted under the new key,
// with the owner's workspace open and its listeners running. Meanwhile a 5 ms
// timer on the UI thread records the longest gap between two of its ticks.
// Targets: the whole revocation within 10 s, no UI-thread stall above 50 ms.
#include "../support/BenchStandin.h"
#include "../support/UiStallProbe.h"
#include "core/async/Background.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/data/WorkspaceRepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using nlohmann::json;
constexpr int kProofs = 1000;
constexpr int kFolders = 200;
constexpr int kRuns = 3;
constexpr double kStallLimitMs = 50;
constexpr double kRevokeLimitMs = 10000;

// Set by main before the first run; client and post read it, so neither may be called earlier.
std::string baseUrl;

std::shared_ptr<tw::RestFirestoreClient> client(const std::string& uid) {
    tw::FirestoreEndpoint e;
    e.baseUrl = baseUrl;
    e.projectId = "tarnwick-standin";
    e.timeout = std::chrono::seconds(60);
    return std::make_shared<tw::RestFirestoreClient>(
        std::make_shared<tw::net::CurlHttpClient>(),
        std::make_shared<tw::FixedCurrentUser>(uid, tw::bench::standinIdToken(baseUrl, uid)), e);
}

std::shared_ptr<tw::WorkspaceRepository> repo(const std::string& uid) {
    return std::make_shared<tw::WorkspaceRepository>(client(uid), std::make_shared<tw::WorkspaceCryptoService>(),
                                                     [uid] { return tw::WorkspaceUser{uid, uid + "@example.org", std::nullopt}; });
}

// Sends the 1,200 documents of a run in one request, which needs the long timeout. Any status but
// 200 throws, so no run is timed on fixtures that were refused.
void post(const json& documents) {
    tw::net::CurlHttpClient http;
    tw::net::HttpRequest request;
    request.method = "POST";
    request.url = baseUrl + "/__standin/firestore/documents";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json{{"documents", documents}}.dump();
    request.timeout = std::chrono::minutes(2);
    if (http.send(request).status != 200) throw std::runtime_error("the stand-in refused the fixtures");
}

struct Run {
    double revokeMs = 0;
    double stallMs = 0;
    std::size_t written = 0;
};

// Creates, fills and opens a workspace of its own, then times one revocation in it. The run number
// is part of both user ids, so no run meets the users of an earlier one.
Run once(int run) {
    const tw::WorkspaceCryptoService crypto;
    const std::string owner = "owner-" + std::to_string(run), gone = "gone-" + std::to_string(run);
    const auto ownerUmk = crypto.generateWmk(), goneUmk = crypto.generateWmk();
    auto ownerRepo = repo(owner);
    const auto code = crypto.generateInviteCode();
    auto expiry = tw::FirestoreTimestamp::now();
    expiry.seconds += 3600;
    const auto model = ownerRepo->createWorkspace("Bench", std::nullopt, code, expiry, ownerUmk);
    repo(gone)->joinWorkspace(code, goneUmk);
    // The fixtures must be encrypted under the key the workspace really uses, so it is unwrapped
    // from the owner's member record instead of being generated here.
    const auto wmk = crypto.decryptWmkWithUmk(ownerRepo->getMember(model.id, owner)->encryptedWmk, ownerUmk);

    const std::string base = "workspaces/" + model.id;
    json docs = json::object();
    for (int i = 0; i < kProofs; ++i) {
        char hash[65];
        // Gives 64 hex digits and the terminating zero, which fill the 65 bytes exactly. Counting
        // from i + 1, proof 0 ends in 1 and proof 255 in 100.
        std::snprintf(hash, sizeof hash, "%064x", i + 1);
        tw::EncryptedWorkspaceBundle::Plain p;
        p.bundleId = hash;
        p.authorUid = owner;
        p.title = "Proof " + std::to_string(i);
        p.description = std::string(200, 'd');
        p.filePassword = "password-" + std::to_string(i);
        // Five proofs fall to each folder: proof 437 goes to folder-37, an id the next loop
        // creates.
        p.directoryId = "folder-" + std::to_string(i % kFolders);
        p.notarisationMap = nlohmann::ordered_json{{"id", hash}, {"fileHash", hash},
                                                   {"publicKey", std::string(5184, 'a')}, {"signature", std::string(9254, 'b')}};
        docs[base + "/bundles/" + hash] = tw::toRestFields(tw::EncryptedWorkspaceBundle::createEncrypted(p, crypto, wmk, 1).toMap());
    }
    for (int i = 0; i < kFolders; ++i) {
        const std::string id = "folder-" + std::to_string(i);
        docs[base + "/directories/" + id] = tw::toRestFields(
            tw::TarnwickWorkspaceDirectory::createEncrypted({}, "#557A61", crypto, id, "Folder " + std::to_string(i),
                                                            std::nullopt, wmk).toMap());
    }
    post(docs);

    tw::WorkspaceNotifier::Deps deps;
    deps.repo = ownerRepo;
    deps.crypto = std::make_shared<tw::WorkspaceCryptoService>();
    deps.user = [owner] { return std::optional(tw::WorkspaceUser{owner, owner + "@example.org", std::nullopt}); };
    deps.phrase = [] { return std::optional<std::string>("phrase"); };
    // Ignores the phrase and returns the key made above, so the phrase can be any text and
    // deriving a key adds nothing to the timings.
    deps.deriveUmk = [ownerUmk](const std::string&) { return ownerUmk; };
    deps.pollInterval = std::chrono::seconds(1);
    tw::WorkspaceNotifier notifier(deps);
    notifier.build();
    tw::awaitWithEvents(notifier.selectWorkspace(model.id));
    if (!notifier.state().activeWmk) throw std::runtime_error("the workspace did not open");

    // Started only now, so that seeding and opening do not count as stalls of the revocation.
    tw::bench::UiStallProbe probe;
    probe.start();

    QElapsedTimer clock;
    clock.start();
    // The end of revokeMember is not the end of the work: the future from reencryption, asked for
    // afterwards, covers the items still to be rewritten. Both waits keep this thread's event loop
    // running, without which the probe's timer could not tick.
    if (!tw::awaitWithEvents(notifier.revokeMember(gone))) throw std::runtime_error("the revocation failed");
    tw::awaitWithEvents(notifier.reencryption());
    Run r;
    r.revokeMs = clock.nsecsElapsed() / 1e6;
    probe.stop();
    r.stallMs = probe.worstStallMs();
    // Checked after the clock is read, so it adds no measured time; a run that left items behind
    // throws instead of passing as a fast one.
    if (ownerRepo->needsReencryption(model.id, *notifier.state().keyring)) throw std::runtime_error("items left behind");
    return r;
}

} // namespace

// The verdict rests on the worst values, and the two maxima may come from different runs. A value
// equal to its limit still passes: 10,000 ms with 50 ms gives exit code 0, with 50.1 ms it gives
// 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QProcess standin;
    baseUrl = tw::bench::startStandin(standin, TW_STANDIN_EXE);
    double worstRevoke = 0, worstStall = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto r = once(run);
        std::printf("run %d: revocation with re-encryption %.0f ms, longest UI hold %.1f ms\n", run + 1, r.revokeMs, r.stallMs);
        worstRevoke = std::max(worstRevoke, r.revokeMs);
        worstStall = std::max(worstStall, r.stallMs);
    }
    std::printf("Revocation of %d proofs and %d folders: worst %.0f ms (limit %.0f ms): %s\n", kProofs, kFolders, worstRevoke,
                kRevokeLimitMs, worstRevoke <= kRevokeLimitMs ? "met" : "NOT MET");
    std::printf("Longest hold of the UI thread: %.1f ms (limit %.0f ms): %s\n", worstStall, kStallLimitMs,
                worstStall <= kStallLimitMs ? "met" : "NOT MET");
    standin.terminate();
    standin.waitForFinished(5000);
    return worstRevoke <= kRevokeLimitMs && worstStall <= kStallLimitMs ? 0 : 1;
}
