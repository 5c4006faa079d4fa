#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tw::bench {

// A line of /proc/self/status (such as "VmRSS:" or "VmHWM:") in MiB, or -1.
inline double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return -1;
}

// Starts VmHWM afresh from the current resident size.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `size` bytes that no compressor shrinks: AES-CTR of zeros under a key of
// `keyByte`, so a run can tell its files from another's.
inline void writeRandom(const std::filesystem::path& path, std::uint64_t size, unsigned char keyByte) {
    constexpr std::size_t kPiece = 8u << 20;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const unsigned char key[16] = {keyByte}, iv[16] = {};
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, iv);
    std::ofstream out(path, std::ios::binary);
    std::vector<unsigned char> zeros(kPiece), piece(kPiece);
    for (std::uint64_t done = 0; done < size;) {
        const int n = static_cast<int>(std::min<std::uint64_t>(piece.size(), size - done));
        int produced = 0;
        EVP_EncryptUpdate(ctx, piece.data(), &produced, zeros.data(), n);
        out.write(reinterpret_cast<const char*>(piece.data()), produced);
        done += static_cast<std::uint64_t>(produced);
    }
    EVP_CIPHER_CTX_free(ctx);
}

} // namespace tw::bench
