// Large evidence: peak memory and speed of notarising 256 MiB, 1 GiB and
// 4 GiB of random bytes, each size in a process of its own so that the peak
// (getrusage) is that run's alone, beside:
//   memory baseline: the former road, everything in memory at once (input,
//     ZIP, encrypted file, base64 body); only for 256 MiB here;
//   speed baseline: the same file read and zipped single-threaded with zlib
//     at level 6, then AES-256-GCM and SHA-256 in memory;
//   pigz -6 on the same files (random and text), for the deflate throughput.
// The upload goes to a loopback server that reads and discards the body and,
// for the first size, to the stand-in too (which decodes, hashes and keeps
// the archive as the backend does). The deflate comparison runs for every
// size up to 1 GiB.
// Targets: peak at most 256 MiB whatever the input; deflate at least pigz -6;
// upload at least 200 MB/s; road without Argon2id and upload 4x the speed
// baseline.
//
//   evidence_bench [--sizes 256,1024,4096] [--dir FOLDER] [--standin PROGRAM] [--deflate-only]
// (--standin: another build of the stand-in, to compare two of them;
// --deflate-only: the deflate comparison alone)
#include "../support/BenchFiles.h"
#include "../support/BenchStandin.h"
#include "core/crypto/kdf/Argon2id.h"
#include "core/crypto/Encoding.h"
#include "core/files/TempFile.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/archive/NotarisationZipWriter.h"
#include "features/security/data/pqc/PqcService.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}


void writeText(const fs::path& path, std::uint64_t size) {
    static const char* words[] = {"contrat", "bail",  "preuve", "archive", "signature", "horodatage", "fichier",
                                  "date",    "client", "montant", "article", "clause",    "partie",     "annexe"};
    std::ofstream out(path, std::ios::binary);
    std::string block;
    std::uint32_t x = 2463534242u;
    for (std::uint64_t done = 0; done < size;) {
        block.clear();
        while (block.size() < kMiB) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            block += words[x % 14];
            block += (x >> 8) % 11 == 0 ? ".\n" : " ";
            if ((x >> 12) % 7 == 0) block += std::to_string(x % 10000) + " ";
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
        out.write(block.data(), static_cast<std::streamsize>(n));
        done += n;
    }
}

// Loopback HTTP server that reads each request body and throws it away.
class DiscardServer {
public:
    DiscardServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                serve(client);
                ::close(client);
            }
        });
    }
    ~DiscardServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    static void serve(int client) {
        std::vector<char> buffer(1 << 20);
        std::string head;
        std::size_t end = std::string::npos;
        std::uint64_t body = 0;
        while (end == std::string::npos) {
            const auto n = ::recv(client, buffer.data(), buffer.size(), 0);
            if (n <= 0) return;
            head.append(buffer.data(), static_cast<std::size_t>(n));
            end = head.find("\r\n\r\n");
        }
        std::uint64_t expected = 0;
        for (const char* name : {"Content-Length:", "content-length:"}) {
            if (const auto at = head.find(name); at != std::string::npos) expected = std::stoull(head.substr(at + 15));
        }
        body = head.size() - end - 4;
        while (body < expected) {
            const auto n = ::recv(client, buffer.data(), buffer.size(), 0);
            if (n <= 0) return;
            body += static_cast<std::uint64_t>(n);
        }
        const std::string reply = "{\"txid\":\"" + std::string(43, 'B') + "\"}";
        const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
        ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// One notarisation on the streamed road, uploaded to the discarding server
// or to the stand-in; prints "key=value" pairs.
int childRoad(const fs::path& file, const fs::path& work, const std::string& standinProgram) {
    const bool toStandin = !standinProgram.empty();
    std::optional<DiscardServer> sink;
    QProcess standin;
    std::string base;
    std::string token = "token";
    if (toStandin) {
        base = tw::bench::startStandin(standin, standinProgram.c_str());
        token = tw::bench::standinIdToken(base, "bench");
    } else {
        base = sink.emplace().baseUrl();
    }
    fs::create_directories(work / "docs");
    auto box = tw::EncryptedBox::open(work, "box", tw::Bytes(32, 0x42));
    auto storage = std::make_shared<tw::SecureStorageService>(box);
    auto user = std::make_shared<tw::FixedCurrentUser>("bench", token);
    std::map<std::string, double> stages;
    tw::NotarisationRepository::Options options;
    options.stageTimer = [&stages](const char* stage, std::chrono::nanoseconds time) {
        stages[stage] += std::chrono::duration<double>(time).count();
    };
    tw::NotarisationRepository::Collaborators c;
    c.http = std::make_shared<tw::net::CurlHttpClient>();
    c.requests = std::make_shared<tw::net::BackendRequestBuilder>([base] { return base; },
                                                                   [] { return std::optional<std::string>(); });
    c.user = user;
    c.storage = storage;
    c.pqc = std::make_shared<tw::PqcService>();
    c.archive = std::make_shared<tw::ArchiveCryptoService>();
    c.records = std::make_shared<tw::LocalNotarisationStore>(storage, [user] { return user->uid(); });
    c.documentsDir = work / "docs";
    tw::NotarisationRepository repository(std::move(c), options);
    tw::NotariseRequest request;
    request.title = "Benchmark";
    request.fileName = file.filename().string();
    request.files = {file};
    request.filePassword = "correct horse battery staple";
    request.recoveryPhrase = kPhrase;

    auto t = Clock::now();
    const std::string pw = request.filePassword;
    (void)tw::argon2id(std::span(reinterpret_cast<const std::uint8_t*>(pw.data()), pw.size()), tw::Bytes(16, 3),
                       tw::ArchiveCryptoService::kWriteParams);
    const double argon2 = secondsSince(t);
    t = Clock::now();
    const tw::NotarisationModel record = repository.notariseSync(request);
    const double total = secondsSince(t);
    const double body = static_cast<double>((record.fileSize + 2) / 3 * 4);
    std::printf("total=%.3f argon2id=%.3f zip=%.3f encrypt=%.3f upload=%.3f core=%.3f upload_mbs=%.0f peak_mib=%.0f\n",
                total, argon2, stages["zip"], stages["encrypt"], stages["upload"], total - argon2 - stages["upload"],
                body / 1e6 / stages["upload"], peakMiB());
    box->waitForIdle();
    box->close();
    if (toStandin) {
        standin.terminate();
        standin.waitForFinished(10000);
    }
    return record.status == tw::NotarisationStatus::anchored ? 0 : 1;
}

tw::Bytes readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    tw::Bytes data(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return data;
}

// The former road: input, ZIP, encrypted file and base64 body in memory at once.
int childMemory(const fs::path& file) {
    const auto t = Clock::now();
    tw::NotarisationZipWriter zip;
    zip.add("files/" + file.filename().string(), readWhole(file));
    const tw::Bytes plain = zip.encode();
    const tw::EncryptedPayload payload = tw::ArchiveCryptoService::encryptArchiveWithPasswordSync("pw", plain);
    const std::string body = "{\"fileBytesB64\":\"" + tw::base64Encode(payload.file) + "\"}";
    std::printf("total=%.3f body=%zu peak_mib=%.0f\n", secondsSince(t), body.size(), peakMiB());
    return 0;
}

// Single-threaded zlib level 6, AES-256-GCM and SHA-256, in memory.
int childSpeed(const fs::path& file) {
    const auto t = Clock::now();
    tw::NotarisationZipWriter zip({6, std::size_t(1) << 40, 1, false});
    zip.add("files/" + file.filename().string(), readWhole(file));
    const tw::Bytes plain = zip.encode();
    const unsigned char key[32] = {1}, iv[12] = {2};
    tw::Bytes cipher(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    for (std::size_t at = 0; at < plain.size(); at += 1u << 30) {
        const int len = static_cast<int>(std::min<std::size_t>(1u << 30, plain.size() - at));
        EVP_EncryptUpdate(ctx, cipher.data() + at, &n, plain.data() + at, len);
    }
    EVP_EncryptFinal_ex(ctx, cipher.data() + plain.size(), &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, cipher.data() + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(cipher.data(), cipher.size(), digest, &len, EVP_sha256(), nullptr);
    std::printf("total=%.3f peak_mib=%.0f\n", secondsSince(t), peakMiB());
    return 0;
}

// Runs this program again with `args`; its output line and its own peak memory.
std::string runChild(const std::string& self, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        std::vector<char*> argv{const_cast<char*>(self.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " (failed)";
    return out + " rusage_peak_mib=" + std::to_string(usage.ru_maxrss / 1024);
}

// pigz is the deflate comparison's reference; without it there is nothing to compare with.
bool pigzInstalled() { return std::system("command -v pigz >/dev/null 2>&1") == 0; }

double timeCommand(const std::string& command) {
    const auto t = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return secondsSince(t);
}

double zipSeconds(const fs::path& file, const fs::path& work) {
    tw::NotarisationZipWriter zip;
    zip.addFile("files/" + file.filename().string(), file);
    tw::TempFile out = tw::TempFile::create(work);
    const auto t = Clock::now();
    zip.encodeTo(out.fd());
    return secondsSince(t);
}

// The road and its baselines for one size, each in a process of its own.
void roads(const std::string& self, const fs::path& file, std::uint64_t mib, bool first, const fs::path& dir,
           const std::string& standinProgram) {
    const std::string work = (dir / ("work_" + std::to_string(mib))).string();
    const auto size = static_cast<unsigned long long>(mib);
    std::printf("%5llu MiB road:            %s\n", size, runChild(self, {"--child", "road", file.string(), work}).c_str());
    fs::remove_all(work);
    if (first) {
        std::printf("%5llu MiB road, stand-in:  %s\n", size,
                    runChild(self, {"--child", "road-standin", file.string(), work, standinProgram}).c_str());
        fs::remove_all(work);
    }
    if (mib <= 256) {
        std::printf("%5llu MiB memory baseline: %s\n", size, runChild(self, {"--child", "memory", file.string()}).c_str());
        std::printf("%5llu MiB speed baseline:  %s\n", size, runChild(self, {"--child", "speed", file.string()}).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--child" && args[1] == "road") return childRoad(args[2], args[3], {});
    if (args.size() == 5 && args[0] == "--child" && args[1] == "road-standin") {
        return childRoad(args[2], args[3], args[4]);
    }
    if (args.size() == 3 && args[0] == "--child" && args[1] == "memory") return childMemory(args[2]);
    if (args.size() == 3 && args[0] == "--child" && args[1] == "speed") return childSpeed(args[2]);

    std::vector<std::uint64_t> sizesMiB = {256, 1024, 4096};
    fs::path dir = fs::temp_directory_path() / ("tw-evidence-bench-" + std::to_string(::getpid()));
    std::string standinProgram = TW_STANDIN_EXE;
    bool deflateOnly = false;
    // Flags in any order: a lone --deflate-only must not shift the others
    // (an ignored --sizes would write the 4 GiB file).
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--deflate-only") {
            deflateOnly = true;
        } else if (args[i] == "--dir" && hasValue) {
            dir = args[++i];
        } else if (args[i] == "--standin" && hasValue) {
            standinProgram = args[++i];
        } else if (args[i] == "--sizes" && hasValue) {
            sizesMiB.clear();
            std::stringstream list(args[++i]);
            for (std::string item; std::getline(list, item, ',');) sizesMiB.push_back(std::stoull(item));
        } else {
            std::fprintf(stderr, "evidence_bench: unknown argument %s\n", args[i].c_str());
            return 2;
        }
    }
    fs::create_directories(dir);
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::printf("threads: %u\n", std::thread::hardware_concurrency());
    const bool pigz = pigzInstalled();
    if (!pigz) std::printf("pigz is not installed: the deflate lines give our figures only, no ratio\n");
    for (const std::uint64_t mib : sizesMiB) {
        const fs::path file = dir / ("random_" + std::to_string(mib) + ".bin");
        tw::bench::writeRandom(file, mib * kMiB, 7);
        if (!deflateOnly) roads(self, file, mib, mib == sizesMiB.front(), dir, standinProgram);
        if (mib <= 1024) {
            const fs::path text = dir / "text.txt";
            writeText(text, mib * kMiB);
            // Ours writes its archive to a file, as the road does; pigz is
            // timed writing to a file in the same folder and to /dev/null.
            const fs::path pigzOut = dir / "pigz.gz";
            for (const fs::path& f : {file, text}) {
                const double ours = zipSeconds(f, dir);
                if (!pigz) {
                    const double mb = static_cast<double>(mib * kMiB) / 1e6;
                    std::printf("deflate %-16s ours %.3f s (%.0f MB/s); no comparison: pigz is not installed "
                                "(scripts/setup.sh installs it)\n",
                                f.filename().c_str(), ours, mb / ours);
                    continue;
                }
                const double pigzFile = timeCommand("pigz -6 -c '" + f.string() + "' > '" + pigzOut.string() + "'");
                fs::remove(pigzOut);
                const double pigzNull = timeCommand("pigz -6 -c '" + f.string() + "' > /dev/null");
                const double mb = static_cast<double>(mib * kMiB) / 1e6;
                if (pigzFile < 0 || pigzNull < 0) {
                    std::printf("deflate %-16s ours %.3f s (%.0f MB/s); no comparison: pigz failed\n",
                                f.filename().c_str(), ours, mb / ours);
                    continue;
                }
                std::printf("deflate %-16s ours %.3f s (%.0f MB/s); pigz -6 to a file %.3f s (%.0f MB/s), to /dev/null "
                            "%.3f s (%.0f MB/s): %.2fx / %.2fx pigz\n",
                            f.filename().c_str(), ours, mb / ours, pigzFile, mb / pigzFile, pigzNull, mb / pigzNull,
                            pigzFile / ours,
                            pigzNull / ours);
            }
            fs::remove(text);
        }
        fs::remove(file);
    }
    fs::remove_all(dir);
    return 0;
}
