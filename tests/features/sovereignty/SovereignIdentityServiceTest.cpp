/*
 * Tests how a recovery phrase is cleaned, validated, generated and stored, with a real encrypted
 * box in a temporary folder. The service asks for the signed-in user on each call and stores the
 * phrase under a key ending in that user's id, so a test switches accounts just by assigning uid.
 * A phrase under the older key without an id is offered as a candidate and has to be adopted
 * explicitly. Some tests write through the storage service directly, to plant values that saving
 * would refuse.
 */
#include "core/crypto/SecureRandom.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tw;
using tw::test::await;

namespace {

// Valid as it stands: the last word carries the checksum, so ending with "year" instead of
// "yellow" makes the phrase invalid.
const std::string kPhrase12 = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const std::string kPhrase24 =
    "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic "
    "avoid letter advice cage absurd amount doctor acoustic bless";

// A real encrypted store in a temporary folder and a switchable signed-in user.
struct Fixture : ::testing::Test {
    tw::test::TempDir dir;
    // A new random key for each test. The members below are built in this order, each from the one
    // before, and the folder has to exist first.
    std::shared_ptr<EncryptedBox> box = EncryptedBox::open(dir.path(), "vault", secureRandomBytes(32));
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(box);
    std::optional<std::string> uid = std::string("alice");
    // The lambda reads uid when it is called, not when the service is built, so a later change
    // takes effect at once.
    SovereignIdentityService service{storage, [this] { return uid; }};

    // Runs before the members are destroyed, so the box is closed while its folder still exists.
    ~Fixture() override { box->close(); }
};

} // namespace

TEST(SovereignIdentityCleaning, CleansToLowerCaseWordsWithSingleBlanks) {
    // Any run of blanks, Unicode ones included, becomes one space, and blanks at either end go.
    // Text made of blanks alone becomes empty.
    const struct {
        const char* input;
        const char* cleaned;
    } cases[] = {
        {"  Legal   WINNER\tthank\n\nyear\r\n wave ", "legal winner thank year wave"},
        {"\xC2\xA0word\xE2\x80\x83two\xE3\x80\x80", "word two"}, // no-break, em and ideographic spaces
        {"\xEF\xBB\xBFone\xE2\x80\xA8two", "one two"},           // byte-order mark, line separator
        {"", ""},
        {" \t\n ", ""},
        {"already clean", "already clean"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SovereignIdentityService::cleanMnemonic(c.input), c.cleaned) << c.input;
    }
}

TEST(SovereignIdentityValidation, AcceptsOnlyValidEnglishPhrases) {
    // Each refused phrase breaks one rule: checksum, word count, word list or presence. The messy
    // one is accepted because validation cleans its input first.
    const struct {
        const char* what;
        std::string phrase;
        bool valid;
    } cases[] = {
        {"twelve words", kPhrase12, true},
        {"twenty-four words", kPhrase24, true},
        {"messy spacing and capitals", "  LEGAL winner\t\tthank\nyear wave sausage worth useful legal winner thank Yellow ",
         true},
        {"checksum mismatch", "legal winner thank year wave sausage worth useful legal winner thank year", false},
        {"eleven words", "legal winner thank year wave sausage worth useful legal winner thank", false},
        {"thirteen words", kPhrase12 + " yellow", false},
        {"word outside the list", "legal winner thank year wave sausage worth useful legal winner thank yello", false},
        {"empty", "", false},
        {"white space only", " \t\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SovereignIdentityService::validateMnemonic(c.phrase), c.valid) << c.what;
    }
}

TEST(SovereignIdentityGeneration, GivesDistinctValidTwelveWordPhrases) {
    const std::string a = SovereignIdentityService::generateMnemonic();
    const std::string b = SovereignIdentityService::generateMnemonic();
    // Twelve words hold 128 random bits, so an equal pair would point to a broken generator rather
    // than to chance.
    EXPECT_NE(a, b);
    for (const auto& p : {a, b}) {
        std::istringstream words(p);
        int count = 0;
        for (std::string w; words >> w;) {
            ++count;
        }
        EXPECT_EQ(count, 12);
        // Already in cleaned form, so a generated phrase is stored exactly as it was shown.
        EXPECT_EQ(SovereignIdentityService::cleanMnemonic(p), p);
        EXPECT_TRUE(SovereignIdentityService::validateMnemonic(p));
    }
}

TEST_F(Fixture, SaveStoresTheCleanedPhraseUnderTheUsersKey) {
    EXPECT_FALSE(service.getMnemonic().has_value());
    EXPECT_FALSE(service.hasMnemonic());
    await(service.saveMnemonic("  LEGAL winner\tthank\n year wave sausage worth useful legal winner thank yellow "));
    EXPECT_EQ(service.getMnemonic(), kPhrase12);
    EXPECT_EQ(storage->readSecureData("user_mnemonic_alice"), kPhrase12);
    // Saving leaves the key without an id alone; that one is reserved for the older device-wide
    // phrase.
    EXPECT_FALSE(storage->readSecureData("user_mnemonic").has_value());
    EXPECT_TRUE(service.hasMnemonic());

    await(service.saveMnemonic(kPhrase24)); // overwrites
    EXPECT_EQ(service.getMnemonic(), kPhrase24);
}

TEST_F(Fixture, InvalidPhraseRaisesAndLeavesTheStoredValue) {
    await(service.saveMnemonic(kPhrase12));
    // Empty, blank, and twelve known words with a wrong checksum: all three are refused with the
    // same message.
    for (const std::string bad : {"", "   ", "legal winner thank year wave sausage worth useful legal winner thank year"}) {
        // The refusal is thrown by the call itself, before there is anything to await.
        try {
            (void)service.saveMnemonic(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid BIP-39 mnemonic phrase");
        }
    }
    EXPECT_EQ(service.getMnemonic(), kPhrase12);
}

TEST_F(Fixture, StoredTextIsReturnedAsStoredButOnlyAValidOneCounts) {
    // Written past the service's validation, to show that reading hands back the text untouched
    // while hasMnemonic judges it.
    await(storage->saveSecureData("user_mnemonic_alice", "   "));
    EXPECT_EQ(service.getMnemonic(), "   ");
    EXPECT_FALSE(service.hasMnemonic());
    await(storage->saveSecureData("user_mnemonic_alice", "Legal winner thank year wave sausage worth useful legal winner thank yellow"));
    EXPECT_TRUE(service.hasMnemonic()); // validity is judged on the cleaned text
    await(storage->saveSecureData("user_mnemonic_alice", "not a phrase"));
    EXPECT_FALSE(service.hasMnemonic());
}

// The mended fault: one user's phrase must never reach another account on the device.
TEST_F(Fixture, PhrasesAreKeptPerUserAndSurviveAChangeOfUser) {
    await(service.saveMnemonic(kPhrase12));
    // Same service and same box: nothing but the user's id changes.
    uid = "bob";
    EXPECT_FALSE(service.getMnemonic().has_value());
    EXPECT_FALSE(service.hasMnemonic());
    await(service.saveMnemonic(kPhrase24));
    // Both phrases stay in the box side by side, so going back and forth finds each one again.
    uid = "alice";
    EXPECT_EQ(service.getMnemonic(), kPhrase12);
    uid = "bob";
    EXPECT_EQ(service.getMnemonic(), kPhrase24);
}

TEST_F(Fixture, NobodySignedInSeesNoPhraseAndCannotStoreOne) {
    await(service.saveMnemonic(kPhrase12));
    uid.reset();
    EXPECT_FALSE(service.getMnemonic().has_value());
    EXPECT_FALSE(service.hasMnemonic());
    // The phrase is valid, so the error can come from the missing user alone.
    EXPECT_THROW((void)service.saveMnemonic(kPhrase24), NoSignedInUserError);
    // An empty id counts as nobody, otherwise a key with an empty ending would be read.
    uid = "";
    EXPECT_FALSE(service.getMnemonic().has_value());
}

TEST_F(Fixture, DeviceWidePhraseOfAnEarlierBuildIsOnlyAdoptedOnRequest) {
    // Plants a phrase under the key without an id, with alice signed in.
    await(storage->saveSecureData("user_mnemonic", kPhrase12));
    // Never shown to, or used for, whoever signs in.
    EXPECT_FALSE(service.getMnemonic().has_value());
    EXPECT_FALSE(service.hasMnemonic());
    EXPECT_EQ(service.legacyMnemonicCandidate(), kPhrase12);

    // Once the identity check says it matches this account, it becomes the user's own.
    await(service.adoptLegacyMnemonic());
    EXPECT_EQ(service.getMnemonic(), kPhrase12);
    EXPECT_EQ(storage->readSecureData("user_mnemonic"), kPhrase12); // left in place: nothing lost
    // Adoption copied the phrase to alice's key alone, so the next account still starts without
    // one.
    uid = "bob";
    EXPECT_FALSE(service.getMnemonic().has_value());
}

TEST_F(Fixture, InvalidOrMissingDeviceWidePhraseIsNotACandidate) {
    EXPECT_FALSE(service.legacyMnemonicCandidate().has_value());
    // With nothing stored, adoption fails in the same way as for an invalid phrase.
    EXPECT_THROW((void)service.adoptLegacyMnemonic(), std::invalid_argument);
    await(storage->saveSecureData("user_mnemonic", "garbage words"));
    EXPECT_FALSE(service.legacyMnemonicCandidate().has_value());
    // The stored words are still invalid here, yet the missing user is what gets reported: that
    // check comes first.
    uid.reset();
    EXPECT_THROW((void)service.adoptLegacyMnemonic(), NoSignedInUserError);
}

TEST_F(Fixture, StateProviderFollowsInvalidation) {
    // The container shares the fixture's box and user, but builds its own service from them.
    ProviderContainer container({overrideWithValue(secureBoxProvider, box),
                                 overrideWithValue(currentUidSourceProvider, CurrentUidSource([this] { return uid; }))});
    EXPECT_FALSE(await(container.read(sovereignIdentityStateProvider)));
    await(container.read(sovereignIdentityServiceProvider)->saveMnemonic(kPhrase12));
    // Kept until invalidated, as the screens that store a phrase do.
    EXPECT_FALSE(await(container.read(sovereignIdentityStateProvider)));
    // Forces the next read to compute the state again, now with the phrase in the box.
    container.invalidate(sovereignIdentityStateProvider);
    EXPECT_TRUE(await(container.read(sovereignIdentityStateProvider)));
}

TEST(SovereigntyProviders, WithoutASessionNobodyIsSignedIn) {
    ProviderContainer container;
    // The provider gives a function, so it is called here; with no override it reports no user.
    EXPECT_FALSE(container.read(currentUidSourceProvider)().has_value());
}
