// Auditing a full archive: a proof of 1 GiB of random bytes is notarised
// against the stand-in (fullArchive), then audited from the stand-in's
// gateway as the audit screen does (download scanned as it arrives, hashed,
// signature checked) and decrypted. Reported against the targets:
//   - peak resident memory above the idle process: at most 256 MiB;
//   - audit time against `curl | sha256sum` of the same download: at most 1.5x;
//   - longest stall of the UI thread (a 5 ms timer's gaps): at most 50 ms.
// The two 500 ms pauses between steps are timers, set to 0 here.
//
//   audit_bench [--size-mib 1024] [--dir FOLDER]
// Skips itself (exit 0, "skipped") without five times the size free.
#include "../support/BenchFiles.h"
#include "../support/BenchStandin.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/state/ProviderContainer.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "core/arweave/ArweaveGateway.h"
#include "core/config/Environment.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/audit/AuditController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kPassword = "correct horse battery staple";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }



// Runs the event loop until `done`, measuring the longest gap between two
// ticks of a 5 ms timer: how long the UI thread was kept from its events.
template <typename Done>
double runMeasuringStalls(Done done) {
    QElapsedTimer since;
    since.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, since.elapsed());
        since.restart();
    });
    tick.start();
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return static_cast<double>(longest);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::uint64_t sizeMiB = 1024;
    fs::path work = fs::temp_directory_path() / "tarnwick-audit-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--size-mib") sizeMiB = std::stoull(argv[i + 1]);
        if (flag == "--dir") work = argv[i + 1];
    }
    fs::create_directories(work);
    const std::uint64_t needed = (sizeMiB * 5 + 1024) * kMiB;
    if (fs::space(work).available < needed) {
        std::printf("skipped: less than %llu MiB free in %s\n", static_cast<unsigned long long>(needed / kMiB), work.c_str());
        fs::remove_all(work);
        return 0;
    }
    const double idle = tw::bench::statusMiB("VmRSS:");

    QProcess standin;
    const std::string base = tw::bench::startStandin(standin, TW_STANDIN_EXE);
    const std::string token = tw::bench::standinIdToken(base, "bench");
    const fs::path docs = work / "docs";
    fs::create_directories(docs);
    auto box = tw::EncryptedBox::open(work, "box", tw::Bytes(32, 0x42));
    auto storage = std::make_shared<tw::SecureStorageService>(box);
    auto user = std::make_shared<tw::FixedCurrentUser>("bench", token);
    auto requests = std::make_shared<tw::net::BackendRequestBuilder>([base] { return base; },
                                                                      [] { return std::optional<std::string>(); });
    tw::NotarisationModel record;
    {
        const fs::path input = work / "evidence.bin";
        tw::bench::writeRandom(input, sizeMiB * kMiB, 7);
        tw::NotarisationRepository::Collaborators c;
        c.http = std::make_shared<tw::net::CurlHttpClient>();
        c.requests = requests;
        c.user = user;
        c.storage = storage;
        c.pqc = std::make_shared<tw::PqcService>();
        c.archive = std::make_shared<tw::ArchiveCryptoService>();
        c.records = std::make_shared<tw::LocalNotarisationStore>(storage, [user] { return user->uid(); });
        c.documentsDir = docs;
        tw::NotarisationRepository repository(std::move(c));
        tw::NotariseRequest request;
        request.title = "Benchmark";
        request.fileName = "evidence.zip";
        request.files = {input};
        request.filePassword = kPassword;
        request.recoveryPhrase = kPhrase;
        request.anchoringType = tw::AnchoringType::fullArchive;
        record = repository.notariseSync(request);
        fs::remove(input);
        fs::remove(tw::proofArchiveCachePath(docs, record.fileHash));
    }
    const std::string url = base + "/raw/" + *record.txid;

    // The reference: the same download through curl into sha256sum.
    auto t = Clock::now();
    QProcess curl;
    curl.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("curl -sS '%1' | sha256sum > /dev/null")
                                                                .arg(QString::fromStdString(url))});
    curl.waitForFinished(-1);
    const double reference = secondsSince(t);

    // The audit reads its gateway from the deployment's settings, as the application does.
    tw::Environment::instance().loadFromText("ARWEAVE_DATA_GATEWAY_URL=" + base + "\n");
    tw::ProviderContainer container(std::vector<tw::ProviderOverride>{
        tw::overrideWithValue(tw::auditHttpClientProvider,
                              std::shared_ptr<tw::net::HttpClient>(std::make_shared<tw::net::CurlHttpClient>())),
        tw::overrideWithValue(tw::auditWorkRootProvider, work / "audit")});
    double auditSeconds = 0, decryptSeconds = 0, auditStall = 0, decryptStall = 0, peak = 0;
    bool verified = false, decrypted = false;
    {
        tw::AuditController controller(container);
        controller.setStepPause(0);
        tw::bench::resetPeak();
        t = Clock::now();
        QFuture<void> audited = controller.startAudit(QString::fromStdString(*record.txid), {}, {});
        auditStall = runMeasuringStalls([&] { return audited.isFinished(); });
        auditSeconds = secondsSince(t);
        verified = controller.state().signatureVerified;
        t = Clock::now();
        QFuture<void> opened = controller.decryptArchive(QString::fromLatin1(kPassword));
        decryptStall = runMeasuringStalls([&] { return opened.isFinished(); });
        decryptSeconds = secondsSince(t);
        decrypted = controller.state().decodedArchive != nullptr;
        peak = tw::bench::statusMiB("VmHWM:");
    }
    const double ratio = auditSeconds / std::max(reference, 0.001);
    std::printf("size_mib=%llu curl_sha256sum_s=%.2f audit_s=%.2f ratio=%.2f (target 1.5) decrypt_s=%.2f "
                "verified=%d decrypted=%d idle_mib=%.0f peak_mib=%.0f peak_above_idle_mib=%.0f (target 256) "
                "ui_stall_ms audit=%.0f decrypt=%.0f (target 50)\n",
                static_cast<unsigned long long>(sizeMiB), reference, auditSeconds, ratio, decryptSeconds, verified,
                decrypted, idle, peak, peak - idle, auditStall, decryptStall);
    box->waitForIdle();
    box->close();
    standin.terminate();
    standin.waitForFinished(10000);
    fs::remove_all(work);
    const bool ok = verified && decrypted && peak - idle <= 256 && ratio <= 1.5 && std::max(auditStall, decryptStall) <= 50;
    std::printf("%s\n", ok ? "1 passed, 0 failed" : "0 passed, 1 failed");
    return ok ? 0 : 1;
}
