/*
 * Checks the conversions between typed Firestore values, their REST JSON form and plain JSON,
 * together with timestamps, paths, batch encoding and the choice of endpoint. Everything runs in
 * memory: values go through the free conversion functions, and the batch is encoded but not sent.
 * Two kinds of failure are kept apart: malformed data raises FirestoreFormatError, a malformed
 * path std::invalid_argument. Most tests are tables whose SCOPED_TRACE names the failing row, so a
 * new case usually needs just a new row.
 */
#include "core/firebase/firestore/FirestoreClient.h"
#include "core/firebase/firestore/FirestoreValue.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/firebase/CurrentUser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tw {
namespace {

using nlohmann::json;

// Mixes depths and types, with an empty map and an empty array inside other containers, where a
// converter could easily drop them or turn them into null.
FirestoreValue nested() {
    return FirestoreValue(FirestoreFields{
        {"title", "Contrat"},
        {"empty", FirestoreFields{}},
        {"inner", FirestoreFields{{"list", FirestoreArray{1, "two", nullptr, FirestoreArray{}}}, {"flag", true}}},
    });
}

TEST(FirestoreValueTest, RestFormRoundTripsEveryType) {
    struct Case {
        const char* name;
        FirestoreValue value;
        json expected; // the REST form, where the exact shape matters
    };
    // Integers travel as text because 2^53+1 is the first whole number a double cannot hold.
    // Nanoseconds count forward from the second even before 1970: -1 s plus 500000000 ns is half a
    // second before midnight, 23:59:59.500. The bytes 00 FF 10 give "AP8Q" in base64. Empty
    // containers are written as an empty object, without a "values" or "fields" member.
    const Case cases[] = {
        {"null", FirestoreValue(), {{"nullValue", nullptr}}},
        {"true", FirestoreValue(true), {{"booleanValue", true}}},
        {"2^53+1 stays exact, as text", FirestoreValue(std::int64_t{9007199254740993}),
         {{"integerValue", "9007199254740993"}}},
        {"int64 max", FirestoreValue(std::numeric_limits<std::int64_t>::max()),
         {{"integerValue", "9223372036854775807"}}},
        {"int64 min", FirestoreValue(std::numeric_limits<std::int64_t>::min()),
         {{"integerValue", "-9223372036854775808"}}},
        {"double", FirestoreValue(0.1), {{"doubleValue", 0.1}}},
        {"infinity", FirestoreValue(-std::numeric_limits<double>::infinity()), {{"doubleValue", "-Infinity"}}},
        {"timestamp with nanoseconds", FirestoreValue(FirestoreTimestamp{1700000000, 123456789}),
         {{"timestampValue", "2023-11-14T22:13:20.123456789Z"}}},
        {"timestamp before 1970", FirestoreValue(FirestoreTimestamp{-1, 500000000}),
         {{"timestampValue", "1969-12-31T23:59:59.500Z"}}},
        {"string", FirestoreValue("é ü \"quoted\""), {{"stringValue", "é ü \"quoted\""}}},
        {"bytes", FirestoreValue::bytes({0, 255, 16}), {{"bytesValue", "AP8Q"}}},
        {"empty array", FirestoreValue(FirestoreArray{}), {{"arrayValue", json::object()}}},
        {"empty map", FirestoreValue(FirestoreFields{}), {{"mapValue", json::object()}}},
        {"nested maps and arrays", nested(), json()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json rest = toRestValue(c.value);
        // A default json() is null and marks a row, such as the nested one, that is checked by its
        // round trip alone.
        if (!c.expected.is_null()) {
            EXPECT_EQ(rest, c.expected);
        }
        // through text, as over the wire
        EXPECT_EQ(fromRestValue(json::parse(rest.dump())), c.value);
    }
    // NaN is not equal to itself, so it cannot be a row of the table, which compares with ==.
    EXPECT_TRUE(std::isnan(fromRestValue(toRestValue(FirestoreValue(std::nan("")))).asDouble()));
    // some servers send integers as JSON numbers
    EXPECT_EQ(fromRestValue(json{{"integerValue", 42}}).asInteger(), 42);
}

TEST(FirestoreValueTest, MalformedRestValuesAreRefused) {
    // 9223372036854775808 is one above the int64 maximum and must fail both as text and as a JSON
    // number. "1.5" fails although "-Infinity" is a valid text for a double. A value must also be
    // an object with exactly one type member: two, none or a bare string are refused.
    const char* cases[] = {
        R"({"integerValue": "12a"})",
        R"({"integerValue": ""})",
        R"({"integerValue": "9223372036854775808"})",
        R"({"integerValue": 9223372036854775808})",
        R"({"integerValue": true})",
        R"({"doubleValue": "1.5"})",
        R"({"timestampValue": "2023-13-01T00:00:00Z"})",
        R"({"timestampValue": "2023-01-01 00:00:00"})",
        R"({"bytesValue": "***"})",
        R"({"stringValue": 5})",
        R"({"arrayValue": {"values": {}}})",
        R"({"mapValue": {"fields": {"a": {"oddValue": 1}}}})",
        R"({"stringValue": "a", "booleanValue": true})",
        R"({})",
        R"("text")",
    };
    for (const auto* c : cases) {
        SCOPED_TRACE(c);
        // Each row must itself be valid JSON, since json::parse throws a different exception type
        // and the expectation would then fail.
        EXPECT_THROW(fromRestValue(json::parse(c)), FirestoreFormatError);
    }
}

TEST(FirestoreValueTest, TimestampsParseWithOffsetsAndFractions) {
    struct Case {
        const char* text;
        // nullopt stands for a text the parser must refuse; it reports this by its result, without
        // throwing.
        std::optional<FirestoreTimestamp> expected;
    };
    // The three noon rows are one instant, 1709208000: 14:00 less two hours, and 11:30 plus thirty
    // minutes, because a negative offset is added back. Fractions are padded on the right to nine
    // digits, so .5 is 500000000 ns and .000001 is 1000 ns. A tenth digit is refused, not rounded,
    // and so are a missing zone and a point without digits.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", FirestoreTimestamp{0, 0}},
        {"2024-02-29T12:00:00.5Z", FirestoreTimestamp{1709208000, 500000000}},
        {"2024-02-29T14:00:00+02:00", FirestoreTimestamp{1709208000, 0}},
        {"2024-02-29T11:30:00.000001-00:30", FirestoreTimestamp{1709208000, 1000}},
        {"2024-02-29T12:00:00.1234567891Z", std::nullopt}, // ten fraction digits
        {"2024-02-29T12:00:00", std::nullopt},
        {"2024-02-29T12:00:00.Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FirestoreTimestamp::parseRfc3339(c.text), c.expected);
    }
    // Milliseconds are split by rounding down: -1 ms becomes second -1 plus 999000000 ns. Rounding
    // towards zero would give second 0 and a negative nanosecond part. The way back is -1000 + 999
    // = -1.
    const auto ms = FirestoreTimestamp::fromMillis(-1);
    EXPECT_EQ(ms, (FirestoreTimestamp{-1, 999000000}));
    EXPECT_EQ(ms.toMillis(), -1);
}

TEST(FirestoreValueTest, PlainJsonConversionKeepsIntegersAndRefusesOverflow) {
    // n is 2^53+1, which a detour through double would change to ...992.
    const json plain = json::parse(R"({"n": 9007199254740993, "d": 1.5, "s": "x", "a": [null, true], "m": {"k": -3}})");
    const auto fields = fieldsFromPlainJson(plain);
    // The type is checked as well as the number, because a whole number stored as a Double would
    // be written to Firestore under another type.
    EXPECT_EQ(fields.at("n").type(), FirestoreValue::Type::Integer);
    EXPECT_EQ(fields.at("n").asInteger(), 9007199254740993);
    EXPECT_EQ(fields.at("d").type(), FirestoreValue::Type::Double);
    EXPECT_EQ(toPlainJson(fields), plain);
    // 2^64-1 parses as an unsigned JSON number. It must be refused, as a cast to int64 would turn
    // it into -1.
    EXPECT_THROW(fromPlainJson(json::parse("18446744073709551615")), FirestoreFormatError);
    // The top level has to be an object, since a document is a set of named fields.
    EXPECT_THROW(fieldsFromPlainJson(json::array()), FirestoreFormatError);
    // The accessors do not convert: asking a string for an integer throws.
    EXPECT_THROW(FirestoreValue("x").asInteger(), FirestoreFormatError);
}

TEST(FirestoreValueTest, PathsAndFieldPaths) {
    EXPECT_NO_THROW(requireDocumentPath("users/u1/bundles/h"));
    // A document path has an even number of segments, collection and id in turn, and none may be
    // empty. "users" and "users/u1/bundles" have one and three; the others have an empty segment
    // at the start, middle or end, or no segment at all.
    for (const char* bad : {"users", "users/u1/bundles", "users//x", "/users/u1", "users/u1/", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(requireDocumentPath(bad), std::invalid_argument);
    }
    // The reverse rule: two segments name a document, so they are refused where a collection is
    // wanted.
    EXPECT_THROW(requireCollectionPath("users/u1"), std::invalid_argument);

    struct Case {
        const char* path;
        std::vector<std::string> segments;
    };
    // A segment stands bare if it is made of letters, digits and underscores and does not start
    // with a digit; otherwise it needs backquotes. Inside them a dot is an ordinary character, so
    // `a.b` is one segment, and a backquote is escaped with a backslash.
    const Case cases[] = {
        {"a", {"a"}},
        {"a.b_c.d1", {"a", "b_c", "d1"}},
        {"`my-field`.x", {"my-field", "x"}},
        {"`a.b`", {"a.b"}},
        {"`back\\`tick`", {"back`tick"}},
        {"`1st`", {"1st"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(splitFieldPath(c.path), c.segments);
        // Joining must give back the same text, so each row has to be in the form joinFieldPath
        // writes, with quotes only where they are needed.
        EXPECT_EQ(joinFieldPath(c.segments), c.path);
    }
    for (const char* bad : {"", "a..b", ".a", "a.", "`open"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(splitFieldPath(bad), std::invalid_argument);
    }
}

TEST(FirestoreValueTest, WritesSplitTransformsFromFieldsAndMaskMergedLeaves) {
    FirestoreEndpoint endpoint;
    endpoint.projectId = "p";
    // Encoding needs only the endpoint, for the document names; the other two arguments can be
    // null because the test sends nothing.
    RestFirestoreClient client(nullptr, nullptr, endpoint);
    FirestoreBatch batch;
    // The keys of a merge are field names, and its nested maps are broken down to their leaves.
    // The server-side operations sit among plain values on purpose, one of them inside a map.
    batch.merge("users/u/items/i", {{"a", FirestoreFields{{"b", 1}, {"at", FirestoreValue::serverTimestamp()}}},
                                    {"odd-name", "x"},
                                    {"n", FirestoreValue::increment(std::int64_t{2})}});
    // Here the key "c.d" is a field path and means d inside c, not a field whose name has a dot.
    batch.update("users/u/items/i", {{"c.d", true}, {"hits", FirestoreValue::increment(0.5)}});
    batch.remove("users/u/items/j");
    const auto writes = client.encodeWrites(batch);
    ASSERT_EQ(writes.size(), 3u);

    EXPECT_EQ(writes[0]["update"]["name"], "projects/p/databases/(default)/documents/users/u/items/i");
    // The mask lists a.b and not a, which leaves other members of a untouched on the server. a.at
    // and n are missing from it because they are sent as transforms; a masked path without a value
    // would mean deletion.
    EXPECT_EQ(writes[0]["updateMask"]["fieldPaths"], json({"a.b", "`odd-name`"}));
    EXPECT_EQ(writes[0]["update"]["fields"], json::parse(R"({"a": {"mapValue": {"fields": {"b": {"integerValue": "1"}}}},
                                                              "odd-name": {"stringValue": "x"}})"));
    EXPECT_EQ(writes[0]["updateTransforms"],
              json::parse(R"([{"fieldPath": "a.at", "setToServerValue": "REQUEST_TIME"},
                              {"fieldPath": "n", "increment": {"integerValue": "2"}}])"));
    // A merge may create the document, so it carries no precondition.
    EXPECT_FALSE(writes[0].contains("currentDocument"));

    EXPECT_EQ(writes[1]["updateMask"]["fieldPaths"], json({"c.d"}));
    EXPECT_EQ(writes[1]["update"]["fields"]["c"]["mapValue"]["fields"]["d"], json({{"booleanValue", true}}));
    // An increment keeps its number type: 2 above went out as an integer, 0.5 goes out as a
    // double.
    EXPECT_EQ(writes[1]["updateTransforms"][0]["increment"], json({{"doubleValue", 0.5}}));
    // An update, unlike a merge, must find the document already there.
    EXPECT_EQ(writes[1]["currentDocument"], json({{"exists", true}}));

    // Comparing the whole object shows that a removal carries nothing but the name.
    EXPECT_EQ(writes[2], json({{"delete", "projects/p/databases/(default)/documents/users/u/items/j"}}));
}

TEST(FirestoreValueTest, EndpointFollowsTheEmulatorSetting) {
    struct Case {
        const char* env;
        const char* baseUrl;
    };
    // A bare host gets the http scheme, a host that has one keeps it, and the trailing slash goes,
    // so that a path starting with a slash can be appended. Without the setting the public address
    // is used.
    const Case cases[] = {
        {"FIREBASE_PROJECT_ID=demo\nFIRESTORE_EMULATOR_HOST=127.0.0.1:8080\n", "http://127.0.0.1:8080"},
        {"FIREBASE_PROJECT_ID=demo\nFIRESTORE_EMULATOR_HOST=http://localhost:9/\n", "http://localhost:9"},
        {"FIREBASE_PROJECT_ID=demo\n", FirestoreEndpoint::kPublicBaseUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        if (std::getenv(FirestoreEndpoint::kEmulatorHostKey) && std::string(c.env).find("EMULATOR") == std::string::npos) {
            continue; // the process environment decides then
        }
        Environment env;
        env.loadFromText(c.env);
        const auto endpoint = FirestoreEndpoint::fromEnvironment(env);
        EXPECT_EQ(endpoint.baseUrl, c.baseUrl);
        EXPECT_EQ(endpoint.projectId, "demo");
        EXPECT_EQ(endpoint.documentName("faq/q1"), "projects/demo/databases/(default)/documents/faq/q1");
    }
}

} // namespace
} // namespace tw
