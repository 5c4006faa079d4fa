/*
 * Pins down the key handling of WorkspaceCryptoService: invite codes with the hashes and keys
 * derived from them, the cipher for text fields, and the wrapping of workspace keys. The layers
 * build on each other: a wrapped key is base64 text put through the field cipher, and the
 * transport form has the same size under a key derived from the code and the workspace id. Known
 * answers fix the derivations, round trips show that paired methods match, and tables of refused
 * input fix the exception a caller gets.
 */
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/Encoding.h"
#include "features/workspace/data/WorkspaceCryptoService.h"

#include <gtest/gtest.h>

#include <set>

namespace tw {
namespace {

SecretBytes keyOf(std::uint8_t fill) { return SecretBytes(Bytes(32, fill)); }

// nonce | tag | ciphertext of `plain` under `key`, as the field cipher lays it out.
std::string sealRaw(const Bytes& plain, const SecretBytes& key) {
    const Bytes nonce(12, 7);
    // The cipher returns the ciphertext with its 16-byte tag at the end; the two inserts below put
    // the tag in front. Two bytes of plaintext give 12 + 16 + 2 = 30 bytes before base64. The
    // tests need this for blobs that encryptWithWmk does not yield, such as a sealed empty text.
    const Bytes sealed = aes256GcmEncrypt(ByteView(key.data(), key.size()), nonce, {}, plain);
    Bytes out = nonce;
    out.insert(out.end(), sealed.end() - 16, sealed.end());
    out.insert(out.end(), sealed.begin(), sealed.end() - 16);
    return base64Encode(out);
}

TEST(WorkspaceCrypto, JoinTokenLabelAndDerivationsAreFrozenByKnownAnswers) {
    // Computed independently (Python hashlib.sha256 / hashlib.pbkdf2_hmac).
    // Changing the label or a derivation locks every member out of joining.
    EXPECT_EQ(WorkspaceCryptoService::kJoinTokenLabel, "tarnwick-workspace-join/v1/");
    EXPECT_EQ(WorkspaceCryptoService::kTransportSaltPrefix.size(), 31u);
    const std::string code = "ABCD-EFGH-JKLM-NPQR";
    EXPECT_EQ(WorkspaceCryptoService::hashInviteCode(code),
              "7cf629bb82226bfb6356859edb341b8f36a74d8997c4fe385dbef6dc85c5c4bb");
    EXPECT_EQ(WorkspaceCryptoService::joinToken(code),
              "429ea96d1352a0ffbc10ee8e370b54d1feb8fdfd8536bf159e27e6df8fbf5b4d");
    EXPECT_EQ(WorkspaceCryptoService::inviteJoinHash(code),
              "122c4884df76417799e56cd6156eba0891692da08a529cda5daa61e356a3645c");
    EXPECT_EQ(hexEncode(WorkspaceCryptoService::deriveTransportKey(code, "ws-known-answer").bytes()),
              "152aa6f760980e3e4c8363eb48687bfab6d4ccf9d3ab7fb01fae47d49b3fba6d");
    EXPECT_EQ(hexEncode(WorkspaceCryptoService::deriveTransportKey(code, "ws-other").bytes()),
              "8abb1bc170da2d69625f29d7574dea437347881488f2df2a4deb05d1b7b68ecb")
        << "the workspace id is part of the salt";
}

TEST(WorkspaceCrypto, CodeNormalisationTable) {
    const std::string code = "ABCD-EFGH-JKLM-NPQR";
    const auto hash = WorkspaceCryptoService::hashInviteCode(code);
    const auto token = WorkspaceCryptoService::joinToken(code);
    struct Case {
        const char* name;
        std::string form;
        bool same;
    };
    // Dashes are dropped wherever they stand and case is folded, so the third row reduces to
    // ABCDEFGHJKLMNPQR. Blanks are kept and change the hash.
    const Case cases[] = {
        {"lower case", "abcd-efgh-jklm-npqr", true},
        {"without dashes", "ABCDEFGHJKLMNPQR", true},
        {"mixed, extra dashes", "-abCD--EFgh-jklmNPQR-", true},
        {"blanks instead of dashes", "ABCD EFGH JKLM NPQR", false},
        {"a trailing blank", "ABCD-EFGH-JKLM-NPQR ", false},
        {"another symbol", "ABCD-EFGH-JKLM-NPQS", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkspaceCryptoService::hashInviteCode(c.form) == hash, c.same);
        EXPECT_EQ(WorkspaceCryptoService::joinToken(c.form) == token, c.same);
        EXPECT_EQ(WorkspaceCryptoService::inviteJoinHash(c.form) == WorkspaceCryptoService::inviteJoinHash(code), c.same);
    }
    // the transport key follows the same normalisation (one derivation each: 100,000 rounds)
    const auto key = WorkspaceCryptoService::deriveTransportKey(code, "w");
    EXPECT_EQ(WorkspaceCryptoService::deriveTransportKey("abcdefghjklmnpqr", "w").bytes(), key.bytes());
    EXPECT_NE(WorkspaceCryptoService::deriveTransportKey("ABCD EFGH JKLM NPQR", "w").bytes(), key.bytes());
    // the join hash hashes the token's hex text, not its digest bytes
    EXPECT_EQ(WorkspaceCryptoService::inviteJoinHash(code), WorkspaceCryptoService::sha256Hex(token));
}

TEST(WorkspaceCrypto, GeneratedCodesUseTheAlphabetInFourGroups) {
    const WorkspaceCryptoService crypto;
    std::set<std::string> seen;
    std::set<char> symbols;
    for (int i = 0; i < 300; ++i) {
        const auto code = crypto.generateInviteCode();
        // Four groups of four symbols and three dashes make 19 characters, which puts the dashes
        // at 4, 9 and 14. A wrong length ends the test, as the positions below would mean nothing.
        ASSERT_EQ(code.size(), 19u) << code;
        for (std::size_t p = 0; p < code.size(); ++p) {
            if (p == 4 || p == 9 || p == 14) {
                EXPECT_EQ(code[p], '-') << code;
            } else {
                EXPECT_NE(WorkspaceCryptoService::kInviteAlphabet.find(code[p]), std::string_view::npos) << code;
                symbols.insert(code[p]);
            }
        }
        seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 300u);
    // 300 codes of 16 symbols give about 150 draws for each of the 32 symbols under an even
    // choice, so a symbol missing by chance is practically impossible.
    EXPECT_EQ(symbols.size(), 32u) << "4,800 draws reach every symbol";
    for (char banned : {'I', 'O', '0', '1'}) EXPECT_EQ(symbols.count(banned), 0u);
    const auto a = crypto.generateWmk();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a.bytes(), crypto.generateWmk().bytes());
}

TEST(WorkspaceCrypto, FieldCipherEdgeCases) {
    const WorkspaceCryptoService crypto;
    const auto key = keyOf(1);
    const auto other = keyOf(2);

    // Empty text is not sealed at all, so decryption has no tag to check and the key plays no
    // part.
    EXPECT_EQ(crypto.encryptWithWmk("", key), "");
    EXPECT_EQ(crypto.decryptWithWmk("", other), "") << "the empty blob under any key";

    const std::string text = "Équipe juridique — 東京";
    const auto blob = crypto.encryptWithWmk(text, key);
    EXPECT_NE(blob, crypto.encryptWithWmk(text, key)) << "a fresh nonce every time";
    // The text has 21 characters but 28 bytes in UTF-8, and the blob adds 12 for the nonce and 16
    // for the tag: 56 bytes here.
    EXPECT_EQ(base64Decode(blob)->size(), 28 + text.size());
    EXPECT_EQ(crypto.decryptWithWmk(blob, key), text);

    // 28 bytes with a valid tag: the empty plaintext
    EXPECT_EQ(crypto.decryptWithWmk(sealRaw({}, key), key), "");

    // Each row is opened with `other`. 27 bytes is one short of nonce plus tag, and the last row
    // is sealed under `other` itself, so its tag holds and the bytes are refused as text.
    const std::pair<const char*, std::string> refused[] = {
        {"27 bytes", base64Encode(Bytes(27, 1))},
        {"another key", blob},
        {"altered ciphertext", [&] {
             auto raw = *base64Decode(blob);
             raw.back() ^= 1;
             return base64Encode(raw);
         }()},
        {"not base64", "%%%not base64"},
        {"plaintext not UTF-8", sealRaw(Bytes{0xff, 0xfe}, other)},
    };
    for (const auto& [name, b] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(crypto.decryptWithWmk(b, other), WorkspaceDecryptionException);
    }
    try {
        crypto.decryptWithWmk(blob, other);
    } catch (const WorkspaceDecryptionException& e) {
        EXPECT_STREQ(e.what(), "WorkspaceDecryptionException") << "callers never see the cause";
    }
    // encryption passes the cipher's own error on for a key of the wrong size
    EXPECT_ANY_THROW(crypto.encryptWithWmk("x", SecretBytes(Bytes(16, 1))));
}

TEST(WorkspaceCrypto, WrappedKeysAreNinetySixCharactersAndOpenOnlyAsThirtyTwoBytes) {
    const WorkspaceCryptoService crypto;
    const auto umk = keyOf(3);
    const auto wmk = crypto.generateWmk();
    const auto wrapped = crypto.encryptWmkWithUmk(wmk, umk);
    // 32 key bytes are 44 base64 characters; with nonce and tag that is 72 bytes, or 96 characters
    // once encoded again.
    EXPECT_EQ(wrapped.size(), 96u);
    EXPECT_EQ(crypto.decryptWmkWithUmk(wrapped, umk).bytes(), wmk.bytes());

    // An empty blob is valid for a text field but not for a key. A 33-byte key also encodes to 44
    // characters, so its blob is 96 long like a good one and the wrong size shows up only after
    // decoding.
    const std::pair<const char*, std::string> refused[] = {
        {"empty wrapped key", ""},
        {"another user's key", crypto.encryptWmkWithUmk(wmk, keyOf(4))},
        {"16 bytes wrapped", crypto.encryptWithWmk(base64Encode(Bytes(16, 9)), umk)},
        {"33 bytes wrapped", crypto.encryptWithWmk(base64Encode(Bytes(33, 9)), umk)},
        {"27-byte blob", base64Encode(Bytes(27, 0))},
    };
    for (const auto& [name, w] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(crypto.decryptWmkWithUmk(w, umk), WorkspaceDecryptionException);
    }
    // The blob opens, but its content is not base64; an exception type of its own tells this apart
    // from a wrong length.
    EXPECT_THROW(crypto.decryptWmkWithUmk(crypto.encryptWithWmk("not base64!", umk), umk), WorkspaceKeyFormatError);

    // a rotation record: the new key wrapped under the previous one
    const auto next = crypto.generateWmk();
    EXPECT_EQ(crypto.decryptWmkWithUmk(crypto.encryptWmkWithUmk(next, wmk), wmk).bytes(), next.bytes());

    // transport form: the code in any spelling, only for its own workspace
    const auto transport = crypto.encryptWmkWithTransportKey(wmk, "ABCD-EFGH-JKLM-NPQR", "ws-1");
    EXPECT_EQ(transport.size(), 96u);
    EXPECT_EQ(crypto.decryptWmkWithTransportKey(transport, "abcdefghjklmnpqr", "ws-1").bytes(), wmk.bytes());
    EXPECT_THROW(crypto.decryptWmkWithTransportKey(transport, "ABCD-EFGH-JKLM-NPQR", "ws-2"),
                 WorkspaceDecryptionException);
}

} // namespace
} // namespace tw
