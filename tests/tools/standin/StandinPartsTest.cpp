// The stand-in's building blocks, in process: masking, tokens, state,
// scripts, uploads taken as they arrive.
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "framework/http/Masking.h"
#include "framework/Scripts.h"
#include "framework/state/StateStore.h"
#include "framework/state/Tokens.h"
#include "framework/http/Upload.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tw::standin {
namespace {

TEST(StandinMasking, HeadersKeepEmptinessButNeverTheSecret) {
    struct Case {
        const char* name;
        const char* value;
        const char* shown;
    };
    // The scheme is matched whatever its case and shown as "Bearer", so a log still tells a bearer
    // token from other credentials. Empty values stay empty, which keeps "sent but blank"
    // distinguishable from "sent with a secret".
    const Case cases[] = {
        {"Authorization", "Bearer eyJsecret", "Bearer ***"},
        {"authorization", "bearer eyJsecret", "Bearer ***"},
        {"Authorization", "Bearer ", "Bearer "},
        {"Authorization", "Basic dXNlcjpwdw==", "***"},
        {"Authorization", "", ""},
        {"X-Firebase-AppCheck", "eyJappcheck", "***"},
        {"X-Firebase-AppCheck", "", ""},
        {"X-Goog-Api-Key", "AIzaKey", "***"},
        {"Cookie", "session=abc", "***"},
        {"Content-Type", "application/json", "application/json"},
        {"X-App-Platform", "macos", "macos"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskHeader(c.name, c.value), c.shown) << c.name << ": " << c.value;
    }
}

TEST(StandinMasking, JsonMembersAreMaskedAtAnyDepth) {
    // Secrets are mixed with harmless members at the top level, in an object and in an array
    // inside it. Empty and null secrets must come through unchanged, and so must the e-mail
    // address, promo code and phone number.
    const auto in = nlohmann::json::parse(R"({
        "email": "a@example.org", "password": "hunter2", "promoCode": "SUMMER",
        "nested": {"idToken": "eyJ", "items": [{"smsCode": "123456", "n": 1}], "mfaPendingCredential": "pc"},
        "emptyPassword": "", "nullToken": null, "apiKey": "AIza", "phrase": "abandon abandon",
        "verificationId": "verification-1", "phoneVerificationInfo": {"sessionInfo": "verification-2", "code": "654321"},
        "phoneNumber": "+33699887766"
    })");
    const auto out = maskJson(in);
    EXPECT_EQ(out["email"], "a@example.org");
    EXPECT_EQ(out["promoCode"], "SUMMER");
    EXPECT_EQ(out["password"], "***");
    EXPECT_EQ(out["nested"]["idToken"], "***");
    EXPECT_EQ(out["nested"]["items"][0]["smsCode"], "***");
    EXPECT_EQ(out["nested"]["items"][0]["n"], 1);
    EXPECT_EQ(out["nested"]["mfaPendingCredential"], "***");
    EXPECT_EQ(out["emptyPassword"], "");
    EXPECT_TRUE(out["nullToken"].is_null());
    EXPECT_EQ(out["apiKey"], "***");
    EXPECT_EQ(out["phrase"], "***");
    EXPECT_EQ(out["verificationId"], "***");
    EXPECT_EQ(out["phoneVerificationInfo"]["sessionInfo"], "***");
    EXPECT_EQ(out["phoneVerificationInfo"]["code"], "***");
    EXPECT_EQ(out["phoneNumber"], "+33699887766");
    // Searching the whole output also catches a secret that survived somewhere the checks above do
    // not look.
    for (const char* secret : {"hunter2", "eyJ", "123456", "AIza", "abandon", "verification-", "654321"}) {
        EXPECT_EQ(out.dump().find(secret), std::string::npos) << secret;
    }
}

TEST(StandinMasking, LongStringsAreShortened) {
    const std::string upload(10000, 'A');
    const auto out = maskJson({{"file", upload}});
    EXPECT_LT(out["file"].get<std::string>().size(), 100u);
    // The short form must still tell the original length, here 10000 characters.
    EXPECT_NE(out["file"].get<std::string>().find("10000"), std::string::npos);
}

TEST(StandinTokens, EachKindVerifiesOnlyAsItself) {
    StateStore state(std::nullopt);
    TokenIssuer issuer(state, "proj");
    const auto id = issuer.issueIdToken("uid-1").token;
    // Both tokens come from one issuer and one state, so when they are swapped below only their
    // kind can make them fail.
    const auto appCheck = issuer.issueAppCheckToken("1:123:ios:abc").token;

    const auto claims = issuer.verifyIdToken(id);
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["sub"], "uid-1");
    EXPECT_EQ((*claims)["user_id"], "uid-1");
    EXPECT_EQ((*claims)["aud"], "proj");
    EXPECT_TRUE(issuer.verifyAppCheckToken(appCheck));

    EXPECT_FALSE(issuer.verifyIdToken(appCheck));
    EXPECT_FALSE(issuer.verifyAppCheckToken(id));
}

TEST(StandinTokens, RejectsTamperedExpiredForeignAndMalformedTokens) {
    StateStore state(std::nullopt);
    TokenIssuer issuer(state, "proj");
    StateStore otherState(std::nullopt);
    TokenIssuer other(otherState, "proj");

    std::string tampered = issuer.issueIdToken("uid-1").token;
    // Whatever the last character was, it changes: 'A' becomes 'B' and anything else becomes 'A'.
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    // Same signature, another payload: a uid swapped by the client.
    const auto good = issuer.issueIdToken("uid-1").token;
    const auto swapped = issuer.issueIdToken("uid-2").token;
    // With "h.p1.s1" and "h.p2.s2" this builds "h.p2.s1": the middle part is cut from the first
    // dot up to, but not including, the last one.
    const std::string payloadSwap =
        good.substr(0, good.find('.')) + swapped.substr(swapped.find('.'), swapped.rfind('.') - swapped.find('.')) +
        good.substr(good.rfind('.'));

    // The third case has a lifetime of zero seconds. The fourth comes from an issuer with the same
    // project name but its own state, so a matching audience alone must not be enough. The rest
    // have no parts, or three or four meaningless ones.
    const std::string cases[] = {
        tampered,
        payloadSwap,
        issuer.issueIdToken("uid-1", nlohmann::json::object(), std::chrono::seconds(0)).token,
        other.issueIdToken("uid-1").token,
        "",
        "not-a-token",
        "a.b.c",
        "a.b.c.d",
    };
    for (const auto& token : cases) EXPECT_FALSE(issuer.verifyIdToken(token)) << token;
}

TEST(StandinState, TokenSecretAndDataSurviveARestartWithTheSameFile) {
    test::TempDir dir;
    const auto file = dir / "state.json";
    std::string token;
    {
        // The inner scope destroys this store before the file is opened again, which plays the
        // part of a restart.
        StateStore state(file);
        TokenIssuer issuer(state, "proj");
        token = issuer.issueIdToken("uid-1").token;
        state.update([](nlohmann::json& root) { root["billing"]["uid-1"] = {{"profile", {{"credits", 3}}}}; });
    }
    StateStore state(file);
    TokenIssuer issuer(state, "proj");
    EXPECT_TRUE(issuer.verifyIdToken(token));
    // The lambda returns its value by copy, so nothing refers into the store's data once read() is
    // over.
    EXPECT_EQ(state.read([](const nlohmann::json& root) { return root["billing"]["uid-1"]["profile"]["credits"]; }), 3);
}

TEST(StandinState, MalformedFileIsRefusedAndLeftAsItWas) {
    test::TempDir dir;
    // The first text is not JSON at all; the other two are valid JSON whose root is not an object,
    // and are refused just the same.
    for (const std::string text : {"{not json", "[1, 2]", "\"text\""}) {
        const auto file = dir / "state.json";
        { std::ofstream(file) << text; }
        // The temporary stream above closes at the end of its statement, so the text is on disk
        // before the store opens it.
        EXPECT_THROW(StateStore{file}, std::runtime_error) << text;
        const auto bytes = test::readFile(file);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    }
}

TEST(StandinScripts, MalformedRulesAreRefused) {
    // A rule needs exactly one of path and pathPrefix, a count of at least one, a plausible status
    // and a delay that is not negative. Members of the wrong type must also end in
    // invalid_argument, not in an exception of the JSON library.
    const char* cases[] = {
        R"([])",
        R"({})",
        R"({"path": "/a", "pathPrefix": "/b"})",
        R"({"path": "/a", "times": 0})",
        R"({"path": "/a", "status": 42})",
        R"({"path": "/a", "delayMs": -1})",
        R"({"path": "/a", "status": "503"})",
        R"({"path": 7})",
    };
    for (const char* text : cases) {
        EXPECT_THROW(ScriptRule::fromJson(nlohmann::json::parse(text)), std::invalid_argument) << text;
    }
}

TEST(StandinScripts, RulesMatchByMethodAndPathAndWearOut) {
    Scripts scripts;
    scripts.add(ScriptRule::fromJson({{"method", "GET"}, {"path", "/billing/info"}, {"status", 503}, {"times", 2}}));
    scripts.add(ScriptRule::fromJson({{"pathPrefix", "/vault/"}, {"status", 404}}));

    // Neither of these matches, by method or by exact path, so they must not use up the first
    // rule's two turns.
    EXPECT_FALSE(scripts.take("POST", "/billing/info"));
    EXPECT_FALSE(scripts.take("GET", "/billing/info/x"));
    EXPECT_EQ(scripts.take("GET", "/billing/info")->status, 503);
    EXPECT_EQ(scripts.take("GET", "/billing/info")->status, 503);
    EXPECT_FALSE(scripts.take("GET", "/billing/info"));
    // A rule without "times" does not wear out, as three takes in a row show.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scripts.take("DELETE", "/vault/download/ab")->status, 404);
    // The prefix ends in a slash, so "/vaults" is outside it.
    EXPECT_FALSE(scripts.take("GET", "/vaults"));
}

// Everything fed, `piece` bytes at a time; nothing when refused.
std::optional<Bytes> streamDecode(std::string_view text, std::size_t piece) {
    Base64Stream stream;
    // Sized for the whole text up front, because each feed() writes directly behind the bytes of
    // the one before.
    Bytes out(Base64Stream::maxOutput(text.size()) + 3);
    std::size_t size = 0;
    // `piece` must be at least 1, or a text that is not empty would loop forever. The last part
    // may be shorter, and an empty text is never fed.
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::string_view part = text.substr(at, piece);
        size += stream.feed(part, out.data() + size);
    }
    // Only here is the text as a whole judged; bytes already written for a text that turns out
    // invalid are thrown away.
    if (!stream.finish()) return std::nullopt;
    out.resize(size);
    return out;
}

TEST(StandinUpload, Base64StreamAcceptsExactlyWhatBase64DecodeAccepts) {
    // Valid texts stand beside wrong padding, padding in the middle, cut groups, leftover bits,
    // white space, quotes and the URL alphabet. No expected values are listed: base64Decode is the
    // reference.
    std::vector<std::string> texts = {"",     "QQ==", "QUI=",     "QUJD",     "QUJDRA==", "QR==",     "QUJ=",
                                      "A===", "====", "AAAA=",    "AA=A",     "AA==AAAA", "A",        "AAA",
                                      "AA",   "%%%",  "QUJD\n",   "QUJD QUJD", "////",    "-_-_",     "QUJDRA=",
                                      "QUJDR===", "\"QUJD"};
    // Lengths 0 to 11 meet each of the three padding forms four times.
    for (std::size_t n = 0; n < 12; ++n) texts.push_back(base64Encode(secureRandomBytes(n)));
    for (const std::string& text : texts) {
        const auto expected = base64Decode(text);
        // Going one past the length feeds the text in a single piece too, and gives the empty text
        // its one round.
        for (std::size_t piece = 1; piece <= text.size() + 1; ++piece) {
            EXPECT_EQ(streamDecode(text, piece), expected) << "'" << text << "' in pieces of " << piece;
        }
    }
    // Long texts go 32 characters at a time where they can: every value of
    // the alphabet, and one odd character (each side of every range, padding,
    // bytes from 0x80) at any place of such a run or its edges.
    Bytes all;
    for (int round = 0; round < 3; ++round) {
        // Multiplying by 7, an odd number, reaches each of the 256 byte values once per round, in
        // an order other than counting up.
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b * 7 + round));
    }
    // 768 bytes are a multiple of 3, so this is 1024 characters without padding.
    const std::string plain = base64Encode(all);
    // The first 100 characters are 25 full groups and so still valid; 98 bytes give 132 characters
    // ending in one "=".
    std::vector<std::string> longTexts = {plain, plain.substr(0, 100), base64Encode(secureRandomBytes(98))};
    // 31 and 32, like 63 and 64, lie on the two sides of a run's edge when the text is fed whole.
    // With 15 odd characters at 9 places this adds 135 texts.
    for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{31}, std::size_t{32}, std::size_t{63},
                                 std::size_t{64}, std::size_t{95}, std::size_t{200}, plain.size() - 33}) {
        for (const char odd : {'@', '[', '`', '{', '.', ':', ',', '*', '=', '-', '_', '\n', '\0', '\x80', '\xff'}) {
            std::string text = plain;
            text[at] = odd;
            longTexts.push_back(text);
        }
    }
    for (const std::string& text : longTexts) {
        const auto expected = base64Decode(text);
        // Pieces of 1 and 7 are shorter than a run, 33 is a run and one character, and 64 is
        // exactly two runs.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{33}, std::size_t{64}, text.size()}) {
            EXPECT_EQ(streamDecode(text, piece), expected) << "'" << text << "' in pieces of " << piece;
        }
    }
}

// One upload body and what UploadBody must report for it. The flags are checked in order, and the
// first false one ends the checks, so later fields then hold placeholders.
struct Shape {
    std::string label;
    std::string body;
    // True when the body opens with the named member and its value is a text.
    bool leading;
    // Says whether the JSON as a whole is sound; a body can be well formed although its archive
    // text is not base64.
    bool wellFormed;
    std::optional<std::string> file; // the decoded text, when base64
    // The members other than the leading archive; a second one of the same name counts among them.
    nlohmann::json rest;
};

TEST(StandinUpload, BodiesAreSplitAsTheyArriveWhateverThePieces) {
    // In the escaped case the text reads "////AA==" once unescaped, which decodes to three 0xff
    // bytes and a zero. The explicit length 4 is needed because that zero would otherwise end the
    // string.
    const Shape shapes[] = {
        {"archive then members", R"({"f":"QUJD","a":1,"b":"x"})", true, true, "ABC", {{"a", 1}, {"b", "x"}}},
        {"archive alone", R"({"f":"QUJD"})", true, true, "ABC", nlohmann::json::object()},
        {"spaces around", "{\"f\":\"QUJD\" ,\n \"a\": 1 } ", true, true, "ABC", {{"a", 1}}},
        {"escaped slashes and letters", R"({"f":"\/\/\/\/\u0041\u0041==","a":1})", true, true, std::string("\xff\xff\xff\0", 4),
         {{"a", 1}}},
        {"not base64", R"({"f":"QUJ","a":1})", true, true, std::nullopt, {{"a", 1}}},
        {"escaped non-ASCII", R"({"f":"QUJ\u00e9","a":1})", true, true, std::nullopt, {{"a", 1}}},
        {"second archive member", R"({"f":"QUJD","f":"RA=="})", true, true, "ABC", {{"f", "RA=="}}},
        {"text never closed", R"({"f":"QUJD)", true, false, std::nullopt, nullptr},
        {"nothing after the text", R"({"f":"QUJD")", true, false, std::nullopt, nullptr},
        {"broken escape", R"({"f":"QU\xJD"})", true, false, std::nullopt, nullptr},
        {"garbage after the text", R"({"f":"QUJD"]})", true, false, std::nullopt, nullptr},
        {"archive not first", R"({"a":1,"f":"QUJD"})", false, false, std::nullopt, nullptr},
        {"archive not a text", R"({"f":5})", false, false, std::nullopt, nullptr},
        {"shorter than the start", R"({"f")", false, false, std::nullopt, nullptr},
        {"empty", "", false, false, std::nullopt, nullptr},
    };
    for (const Shape& shape : shapes) {
        // One byte at a time splits every escape and keyword, three splits them unevenly, and the
        // last size hands over the body at once.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, shape.body.size() + 1}) {
            const std::string where = shape.label + " in pieces of " + std::to_string(piece);
            UploadBody body("f");
            for (std::size_t at = 0; at < shape.body.size(); at += piece) {
                const std::string part = shape.body.substr(at, piece);
                body.append(part.data(), part.size());
            }
            body.finish();
            // Size and digest are those of the raw bytes as they arrived, so they must be right
            // even for bodies that are broken or of another shape.
            EXPECT_EQ(body.size(), shape.body.size()) << where;
            EXPECT_EQ(body.digest(), sha256(shape.body)) << where;
            EXPECT_EQ(body.leading(), shape.leading) << where;
            // Short texts and other shapes are kept whole, to be read as before.
            ASSERT_TRUE(body.whole()) << where;
            EXPECT_EQ(*body.whole(), shape.body) << where;
            if (!shape.leading) continue;
            EXPECT_EQ(body.wellFormed(), shape.wellFormed) << where;
            if (!shape.wellFormed) continue;
            EXPECT_EQ(body.rest(), shape.rest) << where;
            // Asserted, not just expected, since the lines below use the file.
            ASSERT_EQ(body.file() != nullptr, shape.file.has_value()) << where;
            if (!shape.file) continue;
            Bytes stored(body.file()->size());
            EXPECT_EQ(body.file()->read(0, stored.data(), stored.size()), stored.size()) << where;
            EXPECT_EQ(std::string(stored.begin(), stored.end()), *shape.file) << where;
            // This digest covers the decoded bytes, while digest() above covers the JSON around
            // them as well.
            EXPECT_EQ(body.fileDigest(), sha256(stored)) << where;
        }
    }
}

TEST(StandinUpload, ALongArchiveGoesToTheFileOnly) {
    const Bytes archive = secureRandomBytes(UploadBody::kKeptText); // 4/3 of that in base64
    const std::string text = "{\"fileBytesB64\":\"" + base64Encode(archive) + "\",\"fileHash\":\"h\"}";
    UploadBody body("fileBytesB64");
    // The pieces do not line up with the JSON: the archive text starts and ends in the middle of
    // one.
    for (std::size_t at = 0; at < text.size(); at += 4096) {
        const std::string part = text.substr(at, 4096);
        body.append(part.data(), part.size());
    }
    body.finish();
    // The text is a third longer than the archive's kKeptText bytes, so no whole copy is kept,
    // unlike with the short bodies above.
    EXPECT_FALSE(body.whole());
    EXPECT_TRUE(body.wellFormed());
    // Counts the base64 characters, neither the decoded bytes nor the JSON around them.
    EXPECT_EQ(body.textSize(), base64Encode(archive).size());
    EXPECT_EQ(body.rest(), nlohmann::json({{"fileHash", "h"}}));
    EXPECT_EQ(body.digest(), sha256(text));
    ASSERT_TRUE(body.file());
    EXPECT_EQ(body.fileDigest(), sha256(archive));
    Bytes stored(archive.size());
    ASSERT_EQ(body.file()->read(0, stored.data(), stored.size()), stored.size());
    EXPECT_EQ(stored, archive);
}

// A connection that breaks mid-body drops its upload unfinished: the threads
// working on it stop, wherever they are, with their queues full or empty.
TEST(StandinUpload, AnUnfinishedBodyIsDroppedAtAnyPoint) {
    // 6 MiB of bytes become 8 MiB of base64 behind a six-character opening. The closing quote and
    // brace are left out, so even the full text is unfinished.
    const std::string text = "{\"f\":\"" + base64Encode(secureRandomBytes(6 << 20));
    // Cut at 3, the body stops inside the member's name; at 5000, it stops 904 bytes into the
    // second piece.
    for (const std::size_t cut : {std::size_t{3}, std::size_t{5000}, std::size_t{1} << 20, text.size()}) {
        // Destroyed at the end of each round without finish(); a destructor that waited for more
        // input would hang the test here.
        UploadBody body("f");
        for (std::size_t at = 0; at < cut; at += 4096) body.append(text.data() + at, std::min<std::size_t>(4096, cut - at));
        EXPECT_EQ(body.size(), cut);
    }
}

} // namespace
} // namespace tw::standin
