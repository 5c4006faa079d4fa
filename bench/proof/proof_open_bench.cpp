// Opening a large proof: a proof of 4 GiB of random bytes is notarised
// against the stand-in (proofOnly for the vault road, fullArchive for the
// gateway road), its cached archive removed, then opened as the decryption
// tab does (download, key derivation, decryption, indexing) and exported as
// a proof package. The
// peak resident memory of those steps, above the idle process's, must stay
// at most 256 MiB.
//
//   proof_open_bench [--size-mib 4096] [--dir FOLDER] [--road vault|gateway]
// Skips itself (exit 0, "skipped") without 25 GiB free in the folder (for
// 4 GiB; six times the size and 1 GiB for others).
#include "../support/BenchFiles.h"
#include "../support/BenchStandin.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/proof/OpenedProof.h"
#include "features/security/presentation/proof/ProofArchiveSource.h"
#include "features/security/presentation/proof/ProofExport.h"

#include <QCoreApplication>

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



} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::uint64_t sizeMiB = 4096;
    fs::path work = fs::temp_directory_path() / "tarnwick-proof-open-bench";
    std::string road = "vault";
    // Reads flags in pairs with their values. A last flag without a value is dropped, an unknown
    // flag is skipped along with its value, and a size that is not a number makes std::stoull
    // throw.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--size-mib") sizeMiB = std::stoull(argv[i + 1]);
        if (flag == "--dir") work = argv[i + 1];
        if (flag == "--road") road = argv[i + 1];
    }
    // The folder must exist before its free space can be asked for.
    fs::create_directories(work);
    // Input, the notarised cache, the download, the plain archive and the
    // package side by side: 25 GiB for 4 GiB.
    const std::uint64_t needed = (sizeMiB * 6 + 1024) * kMiB;
    // For the default size this is 4096 * 6 + 1024 = 25,600 MiB, or 25 GiB. Too little space
    // counts as a skip, not a failure, so the exit code stays 0.
    if (fs::space(work).available < needed) {
        std::printf("skipped: less than %llu MiB free in %s\n", static_cast<unsigned long long>(needed / kMiB), work.c_str());
        return 0;
    }
    const double idle = tw::bench::statusMiB("VmRSS:");

    QProcess standin;
    const std::string base = tw::bench::startStandin(standin, TW_STANDIN_EXE);
    // The token is issued for "bench", the same id that the current user below carries.
    const std::string token = tw::bench::standinIdToken(base, "bench");
    const fs::path docs = work / "docs";
    const fs::path privateDir = work / "private";
    fs::create_directories(docs);
    fs::create_directories(privateDir);
    auto box = tw::EncryptedBox::open(work, "box", tw::Bytes(32, 0x42));
    auto storage = std::make_shared<tw::SecureStorageService>(box);
    auto user = std::make_shared<tw::FixedCurrentUser>("bench", token);
    auto requests = std::make_shared<tw::net::BackendRequestBuilder>([base] { return base; },
                                                                      [] { return std::optional<std::string>(); });

    // Declared outside the block because it is what the opening steps need from notarising. The
    // repository and its collaborators made inside are released at the closing brace, before
    // memory is measured.
    tw::NotarisationModel record;
    {
        const fs::path input = work / "evidence.bin";
        tw::bench::writeRandom(input, sizeMiB * kMiB, 9);
        tw::NotarisationRepository::Collaborators c;
        c.http = std::make_shared<tw::net::CurlHttpClient>();
        c.requests = requests;
        c.user = user;
        c.storage = storage;
        c.pqc = std::make_shared<tw::PqcService>();
        c.archive = std::make_shared<tw::ArchiveCryptoService>();
        c.records = std::make_shared<tw::LocalNotarisationStore>(storage, [user] { return user->uid(); });
        // The same folder is used below to find the cached archive and again by the source that
        // fetches it, so all three must agree.
        c.documentsDir = docs;
        tw::NotarisationRepository repository(std::move(c));
        tw::NotariseRequest request;
        request.title = "Benchmark";
        request.fileName = "evidence.zip";
        request.files = {input};
        // Must be the password used further down to derive the key, or the archive could not be
        // opened.
        request.filePassword = kPassword;
        request.recoveryPhrase = kPhrase;
        // Only the exact word "gateway" selects the full archive; any other value, a misspelt one
        // included, takes the vault road. The result line prints the word as it was given.
        request.anchoringType = road == "gateway" ? tw::AnchoringType::fullArchive : tw::AnchoringType::proofOnly;
        record = repository.notariseSync(request);
        // The later steps work from the record and the fetched archive, so the input can go and
        // free its disk space.
        fs::remove(input);
        fs::remove(tw::proofArchiveCachePath(docs, record.fileHash)); // opened from the peer
    }

    // Clears the high-water mark left by notarising. It has to stay after the block above and
    // before the source is created, so that the peak read at the end belongs to opening and
    // packaging alone.
    tw::bench::resetPeak();
    // Memory still held after notarising. It is printed to help explain a high peak but plays no
    // part in the verdict.
    const double before = tw::bench::statusMiB("VmRSS:");
    tw::ProofArchiveSource source({std::make_shared<tw::net::CurlHttpClient>(), requests, user, docs});
    auto t = Clock::now();
    const auto archive = source.fetchSync(record, tw::ArchiveRoad::decryption);
    const double download = secondsSince(t);
    t = Clock::now();
    // The derivation takes the archive file as well as the password, so it can only follow the
    // download. decrypt_s covers this step together with decryption and indexing.
    const tw::SecretBytes key = tw::ArchiveCryptoService::deriveArchiveKeyFromFileSync(archive->path, kPassword);
    const tw::OpenedProof opened = tw::OpenedProof::openSync(key, archive->path, record, privateDir);
    const double decrypt = secondsSince(t);
    t = Clock::now();
    // Built from the fetched archive, not from the opened proof. That proof is still alive here,
    // so the peak includes whatever it keeps in memory.
    const tw::TempFile package =
        tw::buildProofPackageSync(record, archive->path, std::chrono::system_clock::now(), "bench", privateDir);
    const double packaging = secondsSince(t);
    // Read before the report and the shutdown, so neither adds to the peak.
    const double peak = tw::bench::statusMiB("VmHWM:");

    std::printf("road=%s size_mib=%llu download_s=%.1f decrypt_s=%.1f package_s=%.1f entries=%zu idle_mib=%.0f "
                "before_open_mib=%.0f peak_mib=%.0f peak_above_idle_mib=%.0f target_mib=256\n",
                road.c_str(), static_cast<unsigned long long>(sizeMiB), download, decrypt, packaging, opened.names().size(), idle,
                before, peak, peak - idle);
    box->waitForIdle();
    box->close();
    standin.terminate();
    standin.waitForFinished(10000);
    // Measured against the idle process, not against the memory just before opening. With 40 MiB
    // idle, a peak of 290 gives 250 and passes, while 300 gives 260 and fails, even if much of it
    // was already held beforehand.
    const bool ok = peak - idle <= 256;
    std::printf("%s\n", ok ? "1 passed, 0 failed" : "0 passed, 1 failed");
    // The exit code carries the verdict, so a script can tell a miss from a pass; a skipped run
    // looks like a pass here and differs only in its printed line.
    return ok ? 0 : 1;
}
