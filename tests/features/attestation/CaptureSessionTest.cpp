/*
 * Checks how a capture session obtains its nonce and what the provider container hands out when
 * hardware attestation is unsupported. However often a session is started, it asks its source
 * once, and a source that throws leaves it with an empty nonce. The provider test reads its
 * objects through containers, while the gateway address comes from the process-wide Environment,
 * so settings are loaded before a container is read and reset at the end.
 */
#include "features/attestation/AttestationProviders.h"
#include "features/attestation/CaptureSealer.h"
#include "features/attestation/CaptureSession.h"

#include "core/config/Environment.h"
#include "core/crypto/SecureRandom.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "support/StandinProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tw {
namespace {

// Counts on the thread that calls latest(), then throws inside the background work, so the error
// travels in the returned future and not straight to the caller.
class FailingSource : public NonceSource {
public:
    QFuture<std::optional<ArweaveNonce>> latest() override {
        ++calls;
        return runInBackground([]() -> std::optional<ArweaveNonce> { throw std::runtime_error("gateway gone"); });
    }
    int calls = 0;
};

CaptureSealer unsupportedSealer() {
    CaptureSealer sealer;
    sealer.attestation = std::make_shared<UnsupportedHardwareAttestation>();
    sealer.keyStore = std::make_shared<SecureEnrolledKeyStore>(nullptr);
    return sealer;
}

TEST(CaptureSession, StartFetchesTheNonceOnceAndAtOnce) {
    test::StandinProcess standin;
    auto source = std::make_shared<ArweaveNonceService>(std::make_shared<net::CurlHttpClient>(), standin.baseUrl());
    auto session = CaptureSession::forSealer(source, unsupportedSealer());
    EXPECT_FALSE(session->pendingNonce().has_value());

    session->start();
    ASSERT_TRUE(session->pendingNonce().has_value());
    // This start comes while the fetch may still be running, the next one after it has finished;
    // neither may send another /info request.
    session->start();
    const auto nonce = test::await(*session->pendingNonce());
    ASSERT_TRUE(nonce.has_value());
    EXPECT_GT(nonce->height, 0);
    session->start();

    int infoCalls = 0;
    for (const auto& entry : standin.requests()) infoCalls += entry.value("path", std::string()) == "/info" ? 1 : 0;
    EXPECT_EQ(infoCalls, 1);
    EXPECT_TRUE(session->items().empty());
}

TEST(CaptureSession, AFailingSourceEndsInNoNonce) {
    auto source = std::make_shared<FailingSource>();
    auto session = CaptureSession::forSealer(source, unsupportedSealer());
    session->start();
    session->start();
    // The source's exception has to arrive here as an empty nonce, and the second start must not
    // have asked the source again.
    EXPECT_FALSE(test::await(*session->pendingNonce()).has_value());
    EXPECT_EQ(source->calls, 1);
}

TEST(AttestationProviders, ThisPlatformAttestsNothingAndReadsTheGatewaySetting) {
    test::TempDir dir;
    auto box = EncryptedBox::open(dir.path(), "attestation", secureRandomBytes(32));
    Environment::instance().resetForTesting();
    Environment::instance().loadFromText("ARWEAVE_GATEWAY_URL=https://gateway.example/\n");
    {
        std::vector<ProviderOverride> overrides;
        overrides.push_back(overrideWithValue(secureBoxProvider, box));
        ProviderContainer container(std::move(overrides));

        auto attestation = container.read(hardwareAttestationProvider);
        EXPECT_FALSE(attestation->isSupported());
        // A second read gives the same object, which is why the sealer below can be compared by
        // pointer with the separately read parts.
        EXPECT_EQ(attestation, container.read(hardwareAttestationProvider));

        auto sealer = container.read(captureSealerProvider);
        EXPECT_EQ(sealer->platform, "macos");
        EXPECT_EQ(sealer->attestation, attestation);
        EXPECT_EQ(sealer->keyStore, container.read(enrolledKeyStoreProvider));
        EXPECT_FALSE(sealer->keyStore->enrolledKeyId().has_value());
        EXPECT_FALSE(sealer->canSeal());

        auto source = std::dynamic_pointer_cast<ArweaveNonceService>(container.read(arweaveNonceSourceProvider));
        ASSERT_NE(source, nullptr);
        // The setting ends in a slash, yet the address has just one before "info".
        EXPECT_EQ(source->infoUrl(), "https://gateway.example/info");
        EXPECT_EQ(source->timeout(), std::chrono::seconds(8));
    }
    Environment::instance().resetForTesting();
    // Only an unrelated setting is loaded now. A fresh container still supplies a nonce service,
    // but one without an address.
    Environment::instance().loadFromText("IP_LOOKUP_URL=https://ip.example\n");
    {
        std::vector<ProviderOverride> overrides;
        overrides.push_back(overrideWithValue(secureBoxProvider, box));
        ProviderContainer container(std::move(overrides));
        auto source = std::dynamic_pointer_cast<ArweaveNonceService>(container.read(arweaveNonceSourceProvider));
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(source->infoUrl().has_value());
    }
    Environment::instance().resetForTesting();
}

} // namespace
} // namespace tw
