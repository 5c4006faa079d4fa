// Large evidence: peak memory and speed of notarising 256 MiB, 1 GiB and
// 4 GiB of random bytes, each size in a process of its own so that the peak
// (getrusage) is that run's alone, beside:
//   the serial limit: OpenSSL's SHA-256 (EVP, 4 MiB reads) over the archive
//     file the road wrote. The format puts the tag before the ciphertext and
//     the file hash covers both, so the hash cannot start before the last
//     byte is encrypted: the road's core (without Argon2id and upload) is
//     at best that hash plus whatever comes before the tag;
//   memory baseline: the former road, everything in memory at once (input,
//     ZIP, encrypted file, base64 body); only for 256 MiB here;
//   speed baseline: the same file read and zipped single-threaded with zlib
//     at level 6, then AES-256-GCM and SHA-256 in memory;
//   pigz -6 on the same files (random and text), for the deflate throughput;
//   --baseline: the road of another build of this program, alternated with
//     ours in every round.
// The upload goes to a loopback server that reads and discards the body and,
// for the first size, to the stand-in too (which decodes, hashes and keeps
// the archive as the backend does; five runs, median). The deflate
// comparison runs for every size up to 1 GiB. With --rounds N every
// measure is taken N times, alternated, and the medians are printed.
// Targets: peak at most 256 MiB whatever the input; road core at least 0.8x
// the SHA-256 of its archive; deflate at least pigz -6; upload at least
// 200 MB/s; road without Argon2id and upload 4x the speed baseline.
//
//   evidence_bench [--sizes 256,1024,4096] [--dir FOLDER] [--rounds N] [--baseline PROGRAM]
//                  [--standin PROGRAM] [--deflate-only]
// (--standin: another build of the stand-in, to compare two of them;
// --deflate-only: the deflate comparison alone)
#include "../support/BenchFiles.h"
#include "../support/BenchStandin.h"
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/kdf/Argon2id.h"
#include "core/crypto/hash/Sha256.h"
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
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// OpenSSL's SHA-256 of a file read 4 MiB at a time, as `openssl dgst` does.
double shaSeconds(const fs::path& file) {
    const auto t = Clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> buffer(4 << 20);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    return secondsSince(t);
}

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
    const double core = total - argon2 - stages["upload"];
    // The serial limit, over the very file the road wrote (still in the page cache, as it was for the road).
    const double sha = shaSeconds(repository.cacheFileFor(record.fileHash));
    std::printf("total=%.3f argon2id=%.3f zip=%.3f encrypt=%.3f hash=%.3f pipeline=%.3f upload=%.3f core=%.3f "
                "sha=%.3f core_vs_sha=%.2f upload_mbs=%.0f peak_mib=%.0f\n",
                total, argon2, stages["zip"], stages["encrypt"], stages["hash"], stages["zip"] + stages["hash"],
                stages["upload"], core, sha, sha / core, body / 1e6 / stages["upload"], peakMiB());
    box->waitForIdle();
    box->close();
    if (toStandin) {
        standin.terminate();
        standin.waitForFinished(10000);
    }
    return record.status == tw::NotarisationStatus::anchored ? 0 : 1;
}

// The road as it was before the ZIP was encrypted while it was made: the
// plain ZIP to a file, then read back and encrypted 4 MiB at a time into the
// archive file, then that file read back and hashed, one thread each step.
// Prints the same pipeline's time as "zip" + "hash" of the road (no
// Argon2id, signing key or upload).
int childFormer(const fs::path& file, const fs::path& work) {
    fs::create_directories(work);
    tw::NotarisationZipWriter zip;
    zip.addFile("files/" + file.filename().string(), file);
    zip.add("metadata.json", tw::Bytes(200, '{'));
    const tw::SecretBytes key(tw::Bytes(32, 7));
    const tw::Bytes header = tw::ArchiveCryptoService::buildHeaderV2(tw::Bytes(16, 3));
    const tw::Bytes nonce(12, 5);
    constexpr std::size_t kPiece = 4 << 20;
    auto t = Clock::now();
    tw::TempFile plain = tw::TempFile::create(work);
    const std::uint64_t plainSize = zip.encodeTo(plain.fd());
    const double zipped = secondsSince(t);
    t = Clock::now();
    tw::TempFile sealed = tw::TempFile::create(work);
    tw::Bytes start = header;
    start.insert(start.end(), nonce.begin(), nonce.end());
    start.resize(start.size() + 16);
    tw::writeAt(sealed.fd(), start.data(), start.size(), 0);
    tw::Aes256GcmStream gcm(tw::Aes256GcmStream::Mode::Encrypt, key.bytes(), nonce, header);
    tw::Bytes in(kPiece), out(kPiece);
    for (std::uint64_t done = 0; done < plainSize;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, plainSize - done));
        tw::readAt(plain.fd(), in.data(), n, done);
        gcm.update({in.data(), n}, {out.data(), n});
        tw::writeAt(sealed.fd(), out.data(), n, start.size() + done);
        done += n;
    }
    std::uint8_t tag[16];
    gcm.finishEncrypt(tag);
    tw::writeAt(sealed.fd(), tag, 16, header.size() + nonce.size());
    plain.remove();
    const double encrypted = secondsSince(t);
    t = Clock::now();
    const std::uint64_t size = start.size() + plainSize;
    tw::Sha256Hasher hasher;
    for (std::uint64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - at));
        tw::readAt(sealed.fd(), in.data(), n, at);
        hasher.update(in.data(), n);
        at += n;
    }
    (void)hasher.finish();
    const double hashed = secondsSince(t);
    std::printf("zip=%.3f encrypt=%.3f hash=%.3f pipeline=%.3f peak_mib=%.0f\n", zipped, encrypted, hashed,
                zipped + encrypted + hashed, peakMiB());
    return 0;
}

// The road's one pass (reading, ZIP, cipher, up to the tag) writing to
// /dev/null: what it costs without putting 1 GiB into the page cache; and
// the ZIP alone.
int childSealNull(const fs::path& file, bool zipFirst) {
    tw::NotarisationZipWriter zip;
    zip.addFile("files/" + file.filename().string(), file);
    zip.add("metadata.json", tw::Bytes(200, '{'));
    // The ZIP alone, to /dev/null too: what the cipher adds to it. The
    // second of the two runs finds its memory already mapped.
    const auto zipAlone = [&] {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const auto t = Clock::now();
        zip.encodeTo(null);
        ::close(null);
        return secondsSince(t);
    };
    const auto seal = [&] {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        tw::ArchiveCryptoService::SealTimes times;
        try {
            tw::ArchiveCryptoService::encryptZipToFileSync(tw::SecretBytes(tw::Bytes(32, 7)), tw::Bytes(16, 3),
                                                           tw::Bytes(12, 5), zip, null, &times);
        } catch (const std::exception&) {
            // The hash cannot read /dev/null back; the pass before it is what is timed.
        }
        ::close(null);
        return std::chrono::duration<double>(times.seal).count();
    };
    double zipOnly = 0, sealed = 0;
    if (zipFirst) {
        zipOnly = zipAlone();
        sealed = seal();
    } else {
        sealed = seal();
        zipOnly = zipAlone();
    }
    std::printf("seal_null=%.3f zip_null=%.3f peak_mib=%.0f\n", sealed, zipOnly, peakMiB());
    return 0;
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

// "key=value" pairs of a child's line.
std::map<std::string, double> fieldsOf(const std::string& line) {
    std::map<std::string, double> fields;
    std::stringstream words(line);
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        if (eq == std::string::npos) continue;
        try {
            fields[word.substr(0, eq)] = std::stod(word.substr(eq + 1));
        } catch (const std::exception&) {
        }
    }
    return fields;
}

struct Series {
    std::vector<double> values;
    void add(double v) {
        if (v >= 0) values.push_back(v);
    }
    double median() const {
        if (values.empty()) return -1;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::string range() const {
        if (values.empty()) return "n/a";
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.3f (%.3f to %.3f)", median(), *lo, *hi);
        return text;
    }
};

// The road (ours, the former pipeline, and the other build's when given) for one round.
void roadRound(const std::string& self, const std::string& baseline, const fs::path& file, const fs::path& work,
               int round, std::map<std::string, Series>& series) {
    const auto one = [&](const std::string& program, const std::string& child, const std::string& name) {
        const std::string line = runChild(program, {"--child", child, file.string(), work.string()});
        fs::remove_all(work);
        std::printf("  round %d %-8s %s\n", round + 1, name.c_str(), line.c_str());
        std::fflush(stdout);
        const auto f = fieldsOf(line);
        for (const char* key : {"core", "sha", "zip", "encrypt", "hash", "pipeline", "upload_mbs", "rusage_peak_mib"}) {
            if (f.contains(key)) series[name + "." + key].add(f.at(key));
        }
    };
    // Alternated: no road always runs on a page cache warmed by another.
    if (round % 2 == 1) {
        if (!baseline.empty()) one(baseline, "road", "baseline");
        one(self, "former", "former");
    }
    one(self, "road", "ours");
    {
        // Alternated too: the second of the two in a process finds its memory mapped.
        const std::string line = runChild(self, {"--child", round % 2 ? "zip-null" : "seal-null", file.string()});
        std::printf("  round %d %-8s %s\n", round + 1, "to null", line.c_str());
        const auto f = fieldsOf(line);
        if (f.contains("seal_null")) series["ours.seal_null"].add(f.at("seal_null"));
        if (f.contains("zip_null")) series["ours.zip_null"].add(f.at("zip_null"));
    }
    if (round % 2 == 0) {
        one(self, "former", "former");
        if (!baseline.empty()) one(baseline, "road", "baseline");
    }
}

void deflateRound(const fs::path& file, const fs::path& dir, bool pigz, std::map<std::string, Series>& series) {
    const std::string name = file.filename().string();
    series["ours." + name].add(zipSeconds(file, dir));
    if (!pigz) return;
    // Ours writes its archive to a file, as the road does; pigz is timed
    // writing to a file in the same folder and to /dev/null.
    const fs::path pigzOut = dir / "pigz.gz";
    series["pigz-file." + name].add(timeCommand("pigz -6 -c '" + file.string() + "' > '" + pigzOut.string() + "'"));
    fs::remove(pigzOut);
    series["pigz-null." + name].add(timeCommand("pigz -6 -c '" + file.string() + "' > /dev/null"));
}

void printDeflate(std::uint64_t mib, const std::string& name, bool pigz, std::map<std::string, Series>& series) {
    const double mb = static_cast<double>(mib * kMiB) / 1e6;
    const Series& ours = series["ours." + name];
    if (!pigz) {
        std::printf("deflate %-16s ours %s s (%.0f MB/s); no comparison: pigz is not installed "
                    "(scripts/setup.sh installs it)\n",
                    name.c_str(), ours.range().c_str(), mb / ours.median());
        return;
    }
    const Series& toFile = series["pigz-file." + name];
    const Series& toNull = series["pigz-null." + name];
    if (toFile.values.empty() || toNull.values.empty()) {
        std::printf("deflate %-16s ours %s s; no comparison: pigz failed\n", name.c_str(), ours.range().c_str());
        return;
    }
    std::printf("deflate %-16s ours %s s (%.0f MB/s); pigz -6 to a file %s s, to /dev/null %s s: "
                "%.2fx / %.2fx pigz (medians)\n",
                name.c_str(), ours.range().c_str(), mb / ours.median(), toFile.range().c_str(), toNull.range().c_str(),
                toFile.median() / ours.median(), toNull.median() / ours.median());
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
    if (args.size() == 4 && args[0] == "--child" && args[1] == "former") return childFormer(args[2], args[3]);
    if (args.size() == 3 && args[0] == "--child" && args[1] == "seal-null") return childSealNull(args[2], false);
    if (args.size() == 3 && args[0] == "--child" && args[1] == "zip-null") return childSealNull(args[2], true);
    if (args.size() == 3 && args[0] == "--child" && args[1] == "speed") return childSpeed(args[2]);

    std::vector<std::uint64_t> sizesMiB = {256, 1024, 4096};
    fs::path dir = fs::temp_directory_path() / ("tw-evidence-bench-" + std::to_string(::getpid()));
    std::string standinProgram = TW_STANDIN_EXE;
    std::string baseline;
    bool deflateOnly = false;
    int rounds = 1;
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
        } else if (args[i] == "--baseline" && hasValue) {
            baseline = fs::canonical(args[++i]).string();
        } else if (args[i] == "--rounds" && hasValue) {
            rounds = std::max(1, std::stoi(args[++i]));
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
    std::printf("threads: %u, rounds: %d%s\n", std::thread::hardware_concurrency(), rounds,
                baseline.empty() ? "" : (", baseline: " + baseline).c_str());
    const bool pigz = pigzInstalled();
    if (!pigz) std::printf("pigz is not installed: the deflate lines give our figures only, no ratio\n");
    for (const std::uint64_t mib : sizesMiB) {
        const auto size = static_cast<unsigned long long>(mib);
        const fs::path file = dir / ("random_" + std::to_string(mib) + ".bin");
        tw::bench::writeRandom(file, mib * kMiB, 7);
        const fs::path text = dir / ("text_" + std::to_string(mib) + ".txt");
        const bool deflate = mib <= 1024;
        if (deflate) writeText(text, mib * kMiB);
        const fs::path work = dir / ("work_" + std::to_string(mib));
        std::map<std::string, Series> series;
        for (int round = 0; round < rounds; ++round) {
            if (!deflateOnly) roadRound(self, baseline, file, work, round, series);
            if (deflate) {
                deflateRound(file, dir, pigz, series);
                deflateRound(text, dir, pigz, series);
            }
        }
        if (!deflateOnly) {
            const Series& core = series["ours.core"];
            const Series& sha = series["ours.sha"];
            std::printf("%5llu MiB road core %s s, SHA-256 of its archive %s s: %.2fx the serial limit "
                        "(median; target 0.8x); zip+cipher %.3f (%.3f writing to /dev/null, the ZIP alone %.3f), hash %.3f, "
                        "peak %.0f MiB\n",
                        size, core.range().c_str(), sha.range().c_str(), sha.median() / core.median(),
                        series["ours.zip"].median(), series["ours.seal_null"].median(), series["ours.zip_null"].median(),
                        series["ours.hash"].median(),
                        series["ours.rusage_peak_mib"].median());
            std::printf("%5llu MiB ZIP, cipher and hash: one pass %s s, former three passes %s s: %.2fx faster "
                        "(medians)\n",
                        size, series["ours.pipeline"].range().c_str(), series["former.pipeline"].range().c_str(),
                        series["former.pipeline"].median() / series["ours.pipeline"].median());
            if (!baseline.empty()) {
                const Series& base = series["baseline.core"];
                std::printf("%5llu MiB baseline build's road core %s s: ours takes %.2fx its time (medians)\n", size,
                            base.range().c_str(), core.median() / base.median());
            }
            if (mib == sizesMiB.front()) {
                Series upload;
                for (int run = 0; run < 5; ++run) {
                    const std::string line =
                        runChild(self, {"--child", "road-standin", file.string(), work.string(), standinProgram});
                    fs::remove_all(work);
                    std::printf("  stand-in run %d %s\n", run + 1, line.c_str());
                    const auto f = fieldsOf(line);
                    if (f.contains("upload_mbs")) upload.add(f.at("upload_mbs"));
                }
                std::printf("%5llu MiB upload to the stand-in: median %.0f MB/s of five (target 200)\n", size,
                            upload.median());
            }
            if (mib <= 256) {
                std::printf("%5llu MiB memory baseline: %s\n", size,
                            runChild(self, {"--child", "memory", file.string()}).c_str());
                std::printf("%5llu MiB speed baseline:  %s\n", size,
                            runChild(self, {"--child", "speed", file.string()}).c_str());
            }
        }
        if (deflate) {
            printDeflate(mib, file.filename().string(), pigz, series);
            printDeflate(mib, text.filename().string(), pigz, series);
            fs::remove(text);
        }
        fs::remove(file);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
