/*
 * Gives tests a scratch folder, the places of their data files, whole-file reading and writing,
 * and hex decoding. Errors are thrown, except while a TempDir is being destroyed, where they are
 * ignored.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tw::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = fs::temp_directory_path() / ("tw-test-" + std::to_string(rd()));
        // False means the name is already taken, so another random number is tried; other failures
        // throw.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have removed its own rights on the folder, which would stop remove_all(). The
    // error_code forms keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// The fallback is relative to the working directory, so the variables matter when tests run
// elsewhere.
static fs::path fromEnv(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return fs::path(value != nullptr ? value : fallback);
}

fs::path vectorsDir() { return fromEnv("TW_VECTORS_DIR", "tests/vectors"); }
fs::path fixturesDir() { return fromEnv("TW_FIXTURES_DIR", "tests/fixtures"); }

std::vector<std::uint8_t> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::uint8_t> fromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Two digits make one byte: "0aff" gives 10, 255.
        out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

} // namespace tw::test
