// How fast the stand-in takes an anchoring body, without the network or a
// client: the body is fed from memory in the 4 KiB pieces the HTTP server
// hands over, and the archive goes to its temporary file as in service.
//   standin_upload_bench [--mib 256] [--runs 5]
// Prints the rate of each run in MB/s of body, their median, and the peak
// memory the upload added.
#include "framework/http/Upload.h"

#include "../support/BenchFiles.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::size_t mib = 256;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--mib") {
            mib = std::stoul(argv[i + 1]);
        } else if (flag == "--runs") {
            runs = std::stoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "standin_upload_bench: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    std::string body;
    tw::Sha256Digest expected{};
    {
        const tw::Bytes archive = tw::secureRandomBytes(mib << 20);
        expected = tw::sha256(archive);
        body = "{\"fileBytesB64\":\"" + tw::base64Encode(archive) + "\",\"fileHash\":\"" +
               tw::hexEncode(expected.data(), expected.size()) + "\",\"title\":\"t\"}";
    }
    std::printf("body: %zu bytes (archive %zu MiB)\n", body.size(), mib);
    std::vector<double> rates;
    double peak = 0;
    for (int run = 0; run < runs; ++run) {
        const double before = tw::bench::statusMiB("VmRSS:");
        tw::bench::resetPeak();
        const auto start = std::chrono::steady_clock::now();
        {
            tw::standin::UploadBody upload("fileBytesB64");
            for (std::size_t at = 0; at < body.size(); at += 4096) {
                upload.append(body.data() + at, std::min<std::size_t>(4096, body.size() - at));
            }
            upload.finish();
            if (!upload.wellFormed() || !upload.file() || upload.fileDigest() != expected) {
                std::fprintf(stderr, "standin_upload_bench: the archive did not come through\n");
                return 1;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = std::max(peak, tw::bench::statusMiB("VmHWM:") - before);
        rates.push_back(static_cast<double>(body.size()) / 1e6 / seconds);
        std::printf("run %d: %.0f MB/s\n", run + 1, rates.back());
    }
    std::sort(rates.begin(), rates.end());
    std::printf("median: %.0f MB/s, peak added memory: %.0f MiB\n", rates[rates.size() / 2], peak);
    return 0;
}
