#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreClient.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/net/CurlHttpClient.h"
#include "features/help/data/FaqRepository.h"
#include "support/StandinSuite.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using Doc = std::pair<std::string, FirestoreFields>;

// Takes the fields by value and adds the status, so each case spells out only what it is about.
// Documents that must stay hidden are written without this helper.
FirestoreFields published(FirestoreFields fields) {
    fields["statut"] = "publie";
    return fields;
}

// What a list shows to a reader of `language`: "position:question|answer" per entry.
std::vector<std::string> shown(const std::vector<FaqEntry>& entries, const std::string& language) {
    // An entry at position 0 with question "How?" and answer "Like so." becomes "0:How?|Like so.".
    // The entries are not sorted here, so the order compared is the parser's own.
    std::vector<std::string> out;
    for (const FaqEntry& e : entries) {
        out.push_back(std::to_string(e.position) + ":" + e.question(language) + "|" + e.answer(language));
    }
    return out;
}

// One row of the table: documents in the order the query would return them, the reader's language,
// and the lines expected in display order.
struct ParseCase {
    const char* name;
    std::vector<Doc> documents;
    std::string language;
    std::vector<std::string> expected;
};

TEST(FaqParse, KeepsPublishedCompleteEntriesByPositionInTheReadersLanguage) {
    // The status comparison is exact: "Publie" with a capital, the number 1 and a missing status
    // all hide the entry. In the white-space case the second document has both texts in Spanish
    // and is left out even for a Spanish reader, because an entry needs French or English to count
    // as complete.
    const std::vector<ParseCase> cases = {
        {"nothing published", {}, "fr", {}},
        {"a status other than publie hides the entry even when the query returned it",
         {{"a", {{"statut", "brouillon"}, {"question_fr", "Q"}, {"answer_fr", "R"}}},
          {"b", {{"statut", "Publie"}, {"question_fr", "Q"}, {"answer_fr", "R"}}},
          {"c", {{"statut", 1}, {"question_fr", "Q"}, {"answer_fr", "R"}}},
          {"d", {{"question_fr", "Q"}, {"answer_fr", "R"}}}},
         "fr",
         {}},
        {"English only is shown in English to a French reader",
         {{"a", published({{"question_en", "How?"}, {"answer_en", "Like so."}})}},
         "fr",
         {"0:How?|Like so."}},
        {"each text falls back on its own: Spanish question, French answer",
         {{"a", published({{"question_fr", "Comment ?"}, {"answer_fr", "Ainsi."}, {"question_es", "¿Cómo?"}})}},
         "es",
         {"0:¿Cómo?|Ainsi."}},
        {"English before French when the language is missing",
         {{"a", published({{"question_fr", "Q fr"}, {"answer_fr", "R fr"}, {"question_en", "Q en"}, {"answer_en", "R en"}})}},
         "de",
         {"0:Q en|R en"}},
        {"an answer that is only white space leaves the entry out",
         {{"a", published({{"question_fr", "Q"}, {"answer_fr", "  \n\t "}})},
          {"b", published({{"question_es", "Q"}, {"answer_es", "R"}})}},
         "es",
         {}},
        {"texts are trimmed; fields that are not text are skipped",
         {{"a", published({{"question_fr", "  Q  "}, {"answer_fr", "\nR\n"}, {"question_en", 3}, {"answer_en", nullptr}})}},
         "en",
         {"0:Q|R"}},
        {"ordre 2, absent and 1 come as absent (0), 1, 2",
         {{"two", published({{"ordre", 2}, {"question_fr", "deux"}, {"answer_fr", "R"}})},
          {"none", published({{"question_fr", "zéro"}, {"answer_fr", "R"}})},
          {"one", published({{"ordre", 1}, {"question_fr", "un"}, {"answer_fr", "R"}})}},
         "fr",
         {"0:zéro|R", "1:un|R", "2:deux|R"}},
        {"a fractional ordre is truncated toward zero",
         {{"a", published({{"ordre", 2.9}, {"question_fr", "a"}, {"answer_fr", "R"}})},
          {"b", published({{"ordre", -1.5}, {"question_fr", "b"}, {"answer_fr", "R"}})}},
         "fr",
         {"-1:b|R", "2:a|R"}},
        {"texts from the cloud are kept as they are, markup included",
         {{"a", published({{"question_fr", "<b>Gras</b> ?"}, {"answer_fr", "<a href='x'>lien</a>"}})}},
         "fr",
         {"0:<b>Gras</b> ?|<a href='x'>lien</a>"}},
    };
    for (const ParseCase& c : cases) {
        // Names the failing row in the output, since every row fails on the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(FaqRepository::parse(c.documents), c.language), c.expected);
    }
}

TEST(FaqParse, AnOrdreThatIsNotANumberFailsTheWholeLoad) {
    // A missing ordre counts as 0, but one that is present must be a real number: the text "1",
    // null, true and NaN are each refused.
    for (const FirestoreValue& bad : {FirestoreValue("1"), FirestoreValue(nullptr), FirestoreValue(true),
                                      FirestoreValue(std::numeric_limits<double>::quiet_NaN())}) {
        // The valid document comes first and is still not returned: one bad ordre throws for the
        // whole list, so no partial list reaches the reader.
        const std::vector<Doc> docs = {{"good", published({{"question_fr", "Q"}, {"answer_fr", "R"}})},
                                       {"bad", published({{"ordre", bad}, {"question_fr", "Q"}, {"answer_fr", "R"}})}};
        EXPECT_THROW(FaqRepository::parse(docs), FaqFormatError) << firestoreTypeName(bad.type());
    }
    // An unpublished document is never read, whatever its ordre.
    EXPECT_NO_THROW(FaqRepository::parse({{"draft", {{"statut", "brouillon"}, {"ordre", "x"}}}}));
}

TEST(FaqEntryText, FallsBackToEnglishThenFrenchThenNothing) {
    // Question and answer have different languages on purpose. For "zh" the question falls back to
    // English, while the answer, which has no English text, goes on to French. The unknown field
    // "autre" does no harm.
    FaqEntry entry = FaqEntry::fromMap({{"question_fr", "Qfr"}, {"question_en", "Qen"}, {"question_ru", "Qru"},
                                        {"answer_fr", "Rfr"}, {"ordre", 7}, {"autre", "ignoré"}});
    EXPECT_EQ(entry.position, 7);
    EXPECT_EQ(entry.question("ru"), "Qru");
    EXPECT_EQ(entry.question("zh"), "Qen");
    EXPECT_EQ(entry.answer("zh"), "Rfr");
    EXPECT_TRUE(entry.isComplete());
    // With no fields at all, a text comes back as an empty string and does not throw.
    const FaqEntry empty = FaqEntry::fromMap({});
    EXPECT_EQ(empty.question("fr"), "");
    EXPECT_FALSE(empty.isComplete());
    EXPECT_FALSE(FaqEntry::fromMap({{"question_ru", "Q"}, {"answer_ru", "R"}}).isComplete())
        << "complete means French or English";
}

// Against the stand-in's database, with nobody signed in: help is offered signed out.
class FaqStandinTest : public test::StandinSuite {
protected:
    std::shared_ptr<FirestoreClient> client(std::shared_ptr<CurrentUser> user = std::make_shared<FixedCurrentUser>()) {
        FirestoreEndpoint endpoint;
        endpoint.baseUrl = standin_->baseUrl();
        endpoint.projectId = "tarnwick-test";
        return std::make_shared<RestFirestoreClient>(std::make_shared<net::CurlHttpClient>(), user, endpoint);
    }
    // Sets the FAQ documents on the server, given as document id to fields in Firestore's REST
    // form, where each value is wrapped in its type.
    void putFaq(const nlohmann::json& documents) { standin_->control("PUT", "/__standin/faq", {{"documents", documents}}); }
    static nlohmann::json text(const std::string& s) { return {{"stringValue", s}}; }
};

TEST_F(FaqStandinTest, SignedOutReadsThePublishedEntriesWithAQueryOnStatut) {
    // Both number types are covered: integerValue travels as a string in the REST form, and the
    // double 1.5 is truncated to 1. So "a" comes before "b" at position 2. In English "a" still
    // shows its French texts, having no others.
    putFaq({{"b", {{"statut", text("publie")}, {"ordre", {{"integerValue", "2"}}}, {"question_fr", text("Deux")},
                   {"answer_fr", text("R2")}, {"question_en", text("Two")}, {"answer_en", text("A2")}}},
            {"a", {{"statut", text("publie")}, {"ordre", {{"doubleValue", 1.5}}}, {"question_fr", text("Un")},
                   {"answer_fr", text("R1")}}},
            {"draft", {{"statut", text("brouillon")}, {"question_fr", text("Brouillon")}, {"answer_fr", text("R")}}}});
    const auto entries = FaqRepository(client()).fetchPublished();
    EXPECT_EQ(shown(entries, "en"), (std::vector<std::string>{"1:Un|R1", "2:Two|A2"}));

    const auto log = standin_->requests();
    // A single request proves that the load is one query, not a listing followed by a read per
    // document.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["status"], 200);
    EXPECT_NE(log[0]["path"].get<std::string>().find(":runQuery"), std::string::npos) << log[0]["path"];
    // The filter is searched as text, so the test does not depend on how the condition is nested
    // in the query.
    const auto where = log[0]["body"]["structuredQuery"]["where"].dump();
    EXPECT_NE(where.find("statut"), std::string::npos) << where;
    EXPECT_NE(where.find("publie"), std::string::npos) << where;
}

TEST_F(FaqStandinTest, AnUnreadableDocumentOrAFailedQueryFailsTheLoad) {
    // The ordre arrives as text from the server, so the parser's format error must pass through
    // fetchPublished unchanged and not turn into an empty list.
    putFaq({{"a", {{"statut", text("publie")}, {"ordre", text("premier")}, {"question_fr", text("Q")},
                   {"answer_fr", text("R")}}}});
    EXPECT_THROW(FaqRepository(client()).fetchPublished(), FaqFormatError);
    standin_->script({{"pathPrefix", "/v1/"}, {"status", 503}, {"body", {{"error", {{"code", 503}, {"status", "UNAVAILABLE"}, {"message", "down"}}}}}});
    // Accepts any exception type: what counts is that a server failure is not shown as an empty
    // help page.
    EXPECT_ANY_THROW(FaqRepository(client()).fetchPublished());
}

TEST_F(FaqStandinTest, OnlyTheFaqIsOpenToReadersWithoutASession) {
    // The public read does not open anything else, nor writes to the FAQ.
    EXPECT_THROW(client()->list("users/someone/bundles"), FirestoreError);
    EXPECT_THROW(client()->get("workspaces/w"), FirestoreError);
    EXPECT_THROW(client()->set("faq/x", {{"statut", "publie"}}), FirestoreError);
    // The counterpart of the refusals above: the same kind of client can list the FAQ, so they
    // come from the access rules and not from a client that cannot connect.
    EXPECT_NO_THROW(client()->list("faq"));
}

} // namespace
} // namespace tw
