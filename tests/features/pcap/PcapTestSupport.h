#pragma once

#include "core/crypto/Bytes.h"
#include "features/pcap/PcapExportService.h"
#include "features/security/data/records/NotarisationModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tw {
class EncryptedBox;
class SecureStorageService;
} // namespace tw

namespace tw::test {

inline constexpr const char* kPcapPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr const char* kPcapOtherPhrase = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";

// An anchored record signed with the key of kPcapPhrase, as the notarise
// operation leaves it, without a time-stamp token.
NotarisationModel anchoredPcapRecord();

// Writes a real container into the fuzz corpus when TW_PCAP_WRITE_SEEDS
// names it (the corpus folder); does nothing otherwise.
void keepAsSeed(const std::string& name, const Bytes& container);

// The message of the exception of type E that `f` throws.
template <typename E>
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no error of that type>";
}

// A local store (with kPcapPhrase stored for kUid), a documents folder, and
// the export service over them for the signed-in kUid.
class PcapStoreFixture : public ::testing::Test {
protected:
    static constexpr const char* kUid = "alice";

    void SetUp() override;
    void TearDown() override;

    void storePhrase(const std::string& phrase);
    PcapExportService service();

    TempDir dir_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<SecureStorageService> storage_;
    std::filesystem::path docs_;
};

} // namespace tw::test
