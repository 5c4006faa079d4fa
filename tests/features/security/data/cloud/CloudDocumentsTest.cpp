/*
 * Checks the JSON form of the cloud documents for proofs and folders, and the encrypted metadata
 * inside them. Plain metadata is written by toJson, encrypted by MetadataCryptoService into a text
 * field of the outer document, and takes the reverse way through fromMap and decrypt. Two kinds of
 * error are kept apart: JsonTypeError for a wrong shape, before or after decryption, and
 * MetadataDecryptionError for a key that does not fit. Missing metadata is no error and gives an
 * untitled entry.
 */
#include "core/i18n/Translator.h"
#include "features/file_management/data/StrictJson.h"
#include "features/security/data/cloud/EncryptedBundleMetadata.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/security/data/cloud/TarnwickDirectory.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tw {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// One static key for the whole file, so the returned reference stays valid and what one call
// encrypts another can open.
const SecretBytes& key() {
    static const SecretBytes k(Bytes(32, 0x5A));
    return k;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The unset optional fields differ: directoryId is written as null, while filePassword and
// notarisationMap are left out.
TEST(CloudDocumentsTest, ProofMetadataJsonHasItsKeysInOrderAndOptionalOnesOnlyWhenSet) {
    DecryptedBundleMetadata atRoot;
    atRoot.title = "Bail";
    EXPECT_EQ(atRoot.toJson(), R"({"title":"Bail","description":"","tags":[],"directoryId":null})");

    DecryptedBundleMetadata full;
    full.title = "T";
    full.description = "D";
    full.tags = {"a", "b"};
    full.directoryId = "f1";
    full.filePassword = "pw";
    // Here z stands before a, and a is null, to show that the nested map is neither sorted nor
    // stripped of its nulls.
    full.notarisationMap = ordered_json::parse(R"({"z":1,"a":null})");
    EXPECT_EQ(full.toJson(),
              R"({"title":"T","description":"D","tags":["a","b"],"directoryId":"f1","filePassword":"pw","notarisationMap":{"z":1,"a":null}})");
    EXPECT_EQ(DecryptedBundleMetadata::fromMap(ordered_json::parse(full.toJson())), full);
}

TEST(CloudDocumentsTest, ProofMetadataReadsDefaultsAndRefusesWrongTypes) {
    const auto empty = DecryptedBundleMetadata::fromMap(ordered_json::object());
    EXPECT_EQ(empty, DecryptedBundleMetadata{});
    // A null reads like a missing member, for required text and lists as well as for the optional
    // fields.
    const auto nulls = DecryptedBundleMetadata::fromMap(
        ordered_json::parse(R"({"title":null,"tags":null,"directoryId":null,"filePassword":null,"notarisationMap":null})"));
    EXPECT_EQ(nulls, DecryptedBundleMetadata{});

    // One wrong element is enough to refuse a list, as in ["a",1]. The last text is an array in
    // place of the whole object.
    for (const char* bad : {R"({"title":5})", R"({"tags":"a"})", R"({"tags":["a",1]})", R"({"directoryId":3})",
                            R"({"filePassword":false})", R"({"notarisationMap":[]})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(DecryptedBundleMetadata::fromMap(ordered_json::parse(bad)), JsonTypeError);
    }
}

TEST(CloudDocumentsTest, ProofDocumentEncryptsAndOpens) {
    MetadataCryptoService crypto;
    DecryptedBundleMetadata metadata;
    metadata.title = "Titre";
    metadata.tags = {"x"};
    metadata.notarisationMap = ordered_json{{"fileHash", "h"}};
    // Taken before the call and compared again after it, so the timestamp has to fall between the
    // two readings; both bounds are inclusive because everything may happen within one
    // millisecond.
    const auto before = nowMs();
    const auto doc = EncryptedBundleMetadata::createEncrypted(key(), "h", crypto, metadata);
    EXPECT_GE(doc.updatedAt, before);
    EXPECT_LE(doc.updatedAt, nowMs());
    EXPECT_EQ(doc.bundleId, "h");
    // The blob can be spliced in without escaping because base64 has no character that JSON would
    // escape.
    EXPECT_EQ(doc.toMap().dump(),
              R"({"bundleId":"h","encryptedMetadata":")" + doc.encryptedMetadata + R"(","updatedAt":)" +
                  std::to_string(doc.updatedAt) + "}");

    // Goes through the dumped text and not the map in memory, so the types have to survive
    // serialisation too.
    const auto read = EncryptedBundleMetadata::fromMap(json::parse(doc.toMap().dump()));
    EXPECT_EQ(read.decrypt(crypto, key()), metadata);
    EXPECT_THROW(read.decrypt(crypto, SecretBytes(Bytes(32, 1))), MetadataDecryptionError);
}

TEST(CloudDocumentsTest, ProofDocumentWithoutMetadataIsTheUntitledEntry) {
    MetadataCryptoService crypto;
    const SecretBytes noKey; // not needed: nothing is decrypted
    for (const char* data : {R"({"bundleId":"h"})", R"({"bundleId":"h","encryptedMetadata":""})"}) {
        SCOPED_TRACE(data);
        const auto opened = EncryptedBundleMetadata::fromMap(json::parse(data)).decrypt(crypto, noKey);
        EXPECT_EQ(opened.title, translate(QStringLiteral("ui.encrypted_metadata_model.sans_titre")).toStdString());
        EXPECT_EQ(opened.description, "");
        EXPECT_TRUE(opened.tags.empty());
        EXPECT_FALSE(opened.directoryId || opened.filePassword || opened.notarisationMap);
    }
}

TEST(CloudDocumentsTest, DocumentFieldsOfTheWrongTypeAreRefused) {
    // other writers' fields are ignored
    EXPECT_NO_THROW(EncryptedBundleMetadata::fromMap(json::parse(R"({"encryptedPdfBackup":"x","pdfBackupUpdatedAt":1})")));
    // 1.5 is a number and still refused: updatedAt has to be an integer.
    for (const char* bad : {R"({"bundleId":1})", R"({"encryptedMetadata":{}})", R"({"updatedAt":"1"})",
                            R"({"updatedAt":1.5})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(EncryptedBundleMetadata::fromMap(json::parse(bad)), JsonTypeError);
    }
}

// The key is right and the decryption succeeds, so the failure concerns the shape of the text and
// has to be JsonTypeError, not MetadataDecryptionError.
TEST(CloudDocumentsTest, DecryptedTextMustBeAJsonObject) {
    MetadataCryptoService crypto;
    for (const char* text : {"not json", "[1,2]", "\"text\"", R"({"title":1})"}) {
        SCOPED_TRACE(text);
        EncryptedBundleMetadata doc;
        doc.encryptedMetadata = crypto.encrypt(text, key());
        EXPECT_THROW(doc.decrypt(crypto, key()), JsonTypeError);
        TarnwickDirectory folder;
        folder.encryptedMetadata = doc.encryptedMetadata;
        // A folder has no title, so the last text is wrong for a proof only and the folder is not
        // expected to refuse it.
        if (std::string(text) != R"({"title":1})") {
            EXPECT_THROW(folder.decrypt(crypto, key()), JsonTypeError);
        }
    }
}

TEST(CloudDocumentsTest, FolderDocumentsReadTheirIdTypesAndMetadata) {
    struct Case {
        const char* data;
        bool ok;
        const char* id;
    };
    // An id inside the data wins over the document id passed as the second argument, which fills
    // in when the member is missing. An id of the wrong type is refused and does not fall back.
    // For refused rows the expected id is unused.
    const Case cases[] = {
        {R"({"id":"own","parentId":null,"updatedAt":5})", true, "own"},
        {R"({"encryptedMetadata":""})", true, "doc-id"},
        {R"({"parentId":"p"})", true, "doc-id"},
        {R"({"updatedAt":"5"})", false, ""},
        {R"({"parentId":4})", false, ""},
        {R"({"id":7})", false, ""},
        {R"({"encryptedMetadata":1})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        if (c.ok) {
            EXPECT_EQ(TarnwickDirectory::fromMap(json::parse(c.data), "doc-id").id, c.id);
        } else {
            EXPECT_THROW(TarnwickDirectory::fromMap(json::parse(c.data), "doc-id"), JsonTypeError);
        }
    }

    MetadataCryptoService crypto;
    // Without encrypted metadata no key is needed, so an empty one will do.
    const auto untitled = TarnwickDirectory::fromMap(json::object(), "d").decrypt(crypto, SecretBytes());
    EXPECT_EQ(untitled.name, translate(QStringLiteral("ui.directory_model.sans_titre")).toStdString());
    EXPECT_EQ(untitled.colorHex, "#557A61");
    EXPECT_TRUE(untitled.bundleIds.empty());

    DecryptedDirectory folder{"Contrats", "#112233", {"h1", "h2"}};
    EXPECT_EQ(folder.toJson(), R"({"name":"Contrats","colorHex":"#112233","bundleIds":["h1","h2"]})");
    TarnwickDirectory stored{"d", crypto.encrypt(folder.toJson(), key())};
    EXPECT_EQ(stored.decrypt(crypto, key()), folder);
    // An empty object gives an empty name, unlike the folder without metadata above, whose name is
    // the translated untitled text. The default colour is the same in both.
    EXPECT_EQ(DecryptedDirectory::fromMap(ordered_json::object()), (DecryptedDirectory{"", "#557A61", {}}));
    EXPECT_THROW(DecryptedDirectory::fromMap(ordered_json::parse(R"({"bundleIds":[1]})")), JsonTypeError);
}

} // namespace
} // namespace tw
