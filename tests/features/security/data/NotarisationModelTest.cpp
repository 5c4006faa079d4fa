/*
 * Checks how a notarisation record is read from a JSON map, written back and copied with changes.
 * Reading is strict about types and identifiers but fills in defaults for absent or null fields,
 * and the two kinds of failure have their own exception types. Most tests start from one of two
 * samples: a map with every field set, or a draft that leaves the optional fields empty. Round
 * trips between the model, its map and its text tie reading and writing together.
 */
#include "features/file_management/data/StrictJson.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/records/ProofIdentifiers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace tw {
namespace {

using Json = nlohmann::json;
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string kTxid = "bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U";

// Milliseconds since the epoch, the same unit as the model's timestamp, so the two can be compared
// directly.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Status and anchoringType hold values that differ from their defaults, so a row that removes one
// can tell the default from the original value. Each call builds a new map that the caller may
// change freely.
Json fullMap() {
    return Json{{"id", kHash},
                {"title", "Contrat"},
                {"description", "Signé"},
                {"fileName", "contrat.zip"},
                {"fileSize", 1234},
                {"fileHash", kHash},
                {"txid", kTxid},
                {"status", "anchored"},
                {"timestamp", 1700000000123},
                {"pqcAlgorithm", "ML-DSA-87"},
                {"publicKey", "ab"},
                {"signature", "cd"},
                {"anchoringType", "fullArchive"},
                {"directoryId", "dir-1"},
                {"tsSignatureB64", "dG9rZW4="},
                {"tsCertificatePdfB64", "cGRm"},
                {"timestampedAt", "2023-11-14T22:13:20Z"},
                {"timestampStatus", "ok"},
                {"tsaProvider", "TSA"},
                {"timestampAddendumTxid", kTxid},
                {"assuranceLevel", "N2"},
                {"hardwareSecurityLevel", "tee"},
                {"hardwareSealPublicJson", "{\"pcap\":1}"}};
}

// Status, anchoringType and the optional fields are left alone on purpose: the exact text expected
// from toJson below relies on their initial values, "pending", "proofOnly" and null.
NotarisationModel draft() {
    NotarisationModel m;
    m.id = kHash;
    m.title = "Brouillon";
    m.fileName = "a.zip";
    m.fileSize = 57;
    m.fileHash = kHash;
    m.timestamp = 1700000000000;
    m.pqcAlgorithm = "ML-DSA-87";
    return m;
}

// Names match with exact case. An unknown status becomes failed and an unknown anchoring type
// becomes proofOnly, so text that is not understood can never claim the stronger state.
TEST(NotarisationEnums, NamesAndTheirFallbacks) {
    EXPECT_EQ(notarisationStatusFromJson("pending"), NotarisationStatus::pending);
    EXPECT_EQ(notarisationStatusFromJson("anchored"), NotarisationStatus::anchored);
    EXPECT_EQ(notarisationStatusFromJson("failed"), NotarisationStatus::failed);
    EXPECT_EQ(notarisationStatusFromJson("Anchored"), NotarisationStatus::failed);
    EXPECT_EQ(notarisationStatusFromJson(""), NotarisationStatus::failed);
    EXPECT_EQ(anchoringTypeFromJson("fullArchive"), AnchoringType::fullArchive);
    EXPECT_EQ(anchoringTypeFromJson("FullArchive"), AnchoringType::proofOnly);
    EXPECT_EQ(anchoringTypeFromJson("proofOnly"), AnchoringType::proofOnly);
    EXPECT_STREQ(notarisationStatusName(NotarisationStatus::failed), "failed");
    EXPECT_STREQ(anchoringTypeName(AnchoringType::fullArchive), "fullArchive");
}

TEST(NotarisationModel, FromMapCases) {
    // A row either has a check for the record that was read or names the failure it expects.
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        // A row with a null check must also set failure: left at none, it would fall into the last
        // branch of the loop and be held to InvalidIdentifierError.
        std::function<void(const NotarisationModel&)> check; // null: the read must fail
        enum { none, typeError, identifierError } failure = none;
    };
    // Absent and null fields fall back, but a value of the wrong type is never converted: "12",
    // 12.5 and even 12.0 all fail as fileSize. A missing status gives pending while an unknown one
    // gives failed, so the two must not be merged. A missing fileHash counts as an identifier
    // error and not as a type error, because the record has no default for it.
    const Case cases[] = {
        {"full map", [](Json&) {},
         [](const NotarisationModel& m) {
             EXPECT_EQ(m.status, NotarisationStatus::anchored);
             EXPECT_EQ(m.anchoringType, AnchoringType::fullArchive);
             EXPECT_EQ(m.txid, kTxid);
             EXPECT_EQ(m.fileSize, 1234);
             EXPECT_EQ(m.timestamp, 1700000000123);
         }},
        {"status missing", [](Json& j) { j.erase("status"); },
         [](const NotarisationModel& m) { EXPECT_EQ(m.status, NotarisationStatus::pending); }},
        {"status null", [](Json& j) { j["status"] = nullptr; },
         [](const NotarisationModel& m) { EXPECT_EQ(m.status, NotarisationStatus::pending); }},
        {"status unknown", [](Json& j) { j["status"] = "archived"; },
         [](const NotarisationModel& m) { EXPECT_EQ(m.status, NotarisationStatus::failed); }},
        {"anchoringType in other case", [](Json& j) { j["anchoringType"] = "FULLARCHIVE"; },
         [](const NotarisationModel& m) { EXPECT_EQ(m.anchoringType, AnchoringType::proofOnly); }},
        {"anchoringType missing", [](Json& j) { j.erase("anchoringType"); },
         [](const NotarisationModel& m) { EXPECT_EQ(m.anchoringType, AnchoringType::proofOnly); }},
        {"pqcAlgorithm missing", [](Json& j) { j.erase("pqcAlgorithm"); },
         [](const NotarisationModel& m) { EXPECT_EQ(m.pqcAlgorithm, "Crystals-Dilithium-5"); }},
        {"timestamp missing",
         [](Json& j) { j.erase("timestamp"); },
         [before = nowMs()](const NotarisationModel& m) {
             // The captured time is taken while the table is built, before any record is read, so
             // a timestamp filled in by the reader must lie between it and the time of this check.
             EXPECT_GE(m.timestamp, before);
             EXPECT_LE(m.timestamp, nowMs());
         }},
        {"texts null",
         [](Json& j) {
             j["title"] = nullptr;
             j["txid"] = nullptr;
             j["directoryId"] = nullptr;
         },
         [](const NotarisationModel& m) {
             // Null means two things here: a required text such as the title becomes empty, while
             // an optional one such as txid becomes absent.
             EXPECT_EQ(m.title, "");
             EXPECT_FALSE(m.txid);
             EXPECT_FALSE(m.directoryId);
         }},
        {"empty txid reads as none",
         [](Json& j) {
             j["txid"] = "";
             j["timestampAddendumTxid"] = "";
         },
         [](const NotarisationModel& m) {
             EXPECT_FALSE(m.txid);
             EXPECT_FALSE(m.timestampAddendumTxid);
         }},
        {"fileSize missing", [](Json& j) { j.erase("fileSize"); },
         [](const NotarisationModel& m) { EXPECT_EQ(m.fileSize, 0); }},
        {"fileSize as text", [](Json& j) { j["fileSize"] = "12"; }, nullptr, Case::typeError},
        {"fileSize fractional", [](Json& j) { j["fileSize"] = Json::parse("12.5"); },
         nullptr, Case::typeError},
        {"fileSize written as 12.0", [](Json& j) { j["fileSize"] = 12.0; }, nullptr, Case::typeError},
        {"timestamp as text", [](Json& j) { j["timestamp"] = "1700000000123"; }, nullptr, Case::typeError},
        {"title as number", [](Json& j) { j["title"] = 5; }, nullptr, Case::typeError},
        {"directoryId as boolean", [](Json& j) { j["directoryId"] = true; }, nullptr, Case::typeError},
        {"status as number", [](Json& j) { j["status"] = 1; }, nullptr, Case::typeError},
        {"hardwareSealPublicJson as object", [](Json& j) { j["hardwareSealPublicJson"] = Json::object(); }, nullptr,
         Case::typeError},
        {"not a map", [](Json& j) { j = Json::array({1}); }, nullptr, Case::typeError},
        {"fileHash missing", [](Json& j) { j.erase("fileHash"); }, nullptr, Case::identifierError},
        {"fileHash upper case", [](Json& j) { j["fileHash"] = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08"; },
         nullptr, Case::identifierError},
        {"fileHash with a path", [](Json& j) { j["fileHash"] = "../../../../etc/passwd"; }, nullptr,
         Case::identifierError},
        {"txid too short", [](Json& j) { j["txid"] = kTxid.substr(1); }, nullptr, Case::identifierError},
        {"txid with a slash", [](Json& j) { j["txid"] = kTxid.substr(1) + "/"; }, nullptr, Case::identifierError},
        {"malformed addendum txid is dropped, the record stays",
         [](Json& j) { j["timestampAddendumTxid"] = "x?y"; },
         [](const NotarisationModel& m) {
             // The addendum id is secondary, so a bad one is dropped while the main txid and the
             // timestamp status survive. The same fault in txid itself refuses the record, as the
             // rows above show.
             EXPECT_FALSE(m.timestampAddendumTxid);
             EXPECT_EQ(m.txid, kTxid);
             EXPECT_EQ(m.timestampStatus, "ok");
         }},
    };
    for (const auto& c : cases) {
        // A fresh map for each row keeps one row's change from leaking into the next.
        Json map = fullMap();
        c.change(map);
        if (c.check) {
            NotarisationModel m;
            // The model is declared outside the macro because the statement inside it has its own
            // scope. ASSERT ends the test on a throw, so the check never runs on a default record
            // that would only add misleading failures.
            ASSERT_NO_THROW(m = NotarisationModel::fromMap(map)) << c.name;
            c.check(m);
        } else if (c.failure == Case::typeError) {
            // The exact exception type matters: a bad hash reported as a type error, or the
            // reverse, fails the row.
            EXPECT_THROW(NotarisationModel::fromMap(map), JsonTypeError) << c.name;
        } else {
            EXPECT_THROW(NotarisationModel::fromMap(map), InvalidIdentifierError) << c.name;
        }
    }
}

TEST(NotarisationModel, MapFormKeepsEveryKeyInOrderAndRoundTrips) {
    const NotarisationModel m = draft();
    const auto map = m.toMap();
    // The order is part of the stored form. A plain nlohmann::json object would sort its keys by
    // name, so the map has to be an ordered_json for this comparison to hold.
    const std::vector<std::string> order = {
        "id", "title", "description", "fileName", "fileSize", "fileHash", "txid", "status", "timestamp",
        "pqcAlgorithm", "publicKey", "signature", "anchoringType", "directoryId", "tsSignatureB64",
        "tsCertificatePdfB64", "timestampedAt", "timestampStatus", "tsaProvider", "timestampAddendumTxid",
        "assuranceLevel", "hardwareSecurityLevel", "hardwareSealPublicJson"};
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, order);
    // Absent optional values are written as null and not left out, which keeps all the keys in
    // every record.
    EXPECT_TRUE(map["txid"].is_null());
    EXPECT_TRUE(map["timestampedAt"].is_null());
    EXPECT_TRUE(map["tsaProvider"].is_null());
    // Compares the whole text, so a change in spacing, key order, number form or null handling
    // shows here even if it would still read back correctly.
    EXPECT_EQ(m.toJson(),
              "{\"id\":\"" + kHash + "\",\"title\":\"Brouillon\",\"description\":\"\",\"fileName\":\"a.zip\","
              "\"fileSize\":57,\"fileHash\":\"" + kHash + "\",\"txid\":null,\"status\":\"pending\","
              "\"timestamp\":1700000000000,\"pqcAlgorithm\":\"ML-DSA-87\",\"publicKey\":\"\",\"signature\":\"\","
              "\"anchoringType\":\"proofOnly\",\"directoryId\":null,\"tsSignatureB64\":null,"
              "\"tsCertificatePdfB64\":null,\"timestampedAt\":null,\"timestampStatus\":null,\"tsaProvider\":null,"
              "\"timestampAddendumTxid\":null,\"assuranceLevel\":null,\"hardwareSecurityLevel\":null,"
              "\"hardwareSealPublicJson\":null}");

    // The draft covers the path through null values; the full record below covers the one where
    // every field is set.
    EXPECT_EQ(NotarisationModel::fromMap(map), m);
    const NotarisationModel full = NotarisationModel::fromMap(fullMap());
    // Goes through a plain Json, which sorts the keys, so reading may not depend on their order.
    EXPECT_EQ(NotarisationModel::fromMap(Json::parse(full.toJson())), full);
    // Parsing as ordered_json keeps the order of the text, so equal dumps mean that toJson and
    // toMap agree on order as well as on values.
    EXPECT_EQ(full.toMap().dump(), nlohmann::ordered_json::parse(full.toJson()).dump());
}

TEST(NotarisationModel, CopyWithReplacesOnlyWhatIsGiven) {
    const NotarisationModel filed = NotarisationModel::fromMap(fullMap());
    // With no fields given, the copy must equal its source in every field.
    EXPECT_EQ(filed.copyWith(), filed);

    // An optional field needs three states: left out keeps the old value, none() clears it and
    // to() sets a new one. A bare optional could not tell "keep" from "clear".
    const auto root = filed.copyWith({.directoryId = NullableUpdate<std::string>::none()});
    EXPECT_FALSE(root.directoryId);
    EXPECT_EQ(root.title, filed.title);
    EXPECT_EQ(filed.copyWith({.directoryId = NullableUpdate<std::string>::to("dir-2")}).directoryId, "dir-2");

    const auto renamed = filed.copyWith({.title = "Nouveau"});
    EXPECT_EQ(renamed.title, "Nouveau");
    // The rename must not clear the folder, which is what would happen if a field left out were
    // taken as none.
    EXPECT_EQ(renamed.directoryId, filed.directoryId);

    NotarisationModel d = draft();
    // Two optional fields are filled first, so the copy below has something to lose if copyWith
    // forgets to carry a field over.
    d.tsCertificatePdfB64 = "cGRm";
    d.hardwareSealPublicJson = "{}";
    // Designated initialisers must follow the declaration order of the struct, so txid has to come
    // before status.
    const auto anchored = d.copyWith({.txid = kTxid, .status = NotarisationStatus::anchored});
    EXPECT_EQ(anchored.txid, kTxid);
    EXPECT_EQ(anchored.status, NotarisationStatus::anchored);
    EXPECT_EQ(anchored.tsCertificatePdfB64, "cGRm");
    EXPECT_EQ(anchored.hardwareSealPublicJson, "{}");
    EXPECT_EQ(anchored.fileHash, d.fileHash);
    // The copy keeps the original time and does not take a new one when the status changes.
    EXPECT_EQ(anchored.timestamp, d.timestamp);
}

} // namespace
} // namespace tw
