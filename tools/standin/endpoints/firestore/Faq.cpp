// The FAQ collection's documents, served by the document database endpoints
// (Firestore.cpp, which lets anyone read `faq`, signed in or not). A start
// without FAQ documents in its state seeds four: three published entries in
// French, English and Spanish (one of them without Spanish) and one draft.
// `PUT /__standin/faq` {"documents": {"<id>": {<field>: <REST value>}}}
// replaces them all.
#include "framework/Standin.h"

namespace tw::standin {
namespace {

using nlohmann::json;

// Where Firestore.cpp keeps its documents.
json& documents(json& root) {
    // Indexing creates a missing key as null, and the type tests then turn it into an object. The
    // two key names must match those used by documentsOf() in Firestore.cpp, or the document
    // routes would not find these entries.
    json& mine = root["firestore"];
    if (!mine.is_object()) mine = json::object();
    if (!mine["documents"].is_object()) mine["documents"] = json::object();
    return mine["documents"];
}

// Wraps a string as a typed REST value: text("publie") gives {"stringValue": "publie"}.
json text(const std::string& value) { return {{"stringValue", value}}; }

// Builds the stored form that the document routes read: typed fields plus two times. The times are
// constants, so an entry written here has the same createTime and updateTime at every start.
json stored(json fields) {
    return {{"fields", std::move(fields)},
            {"createTime", "2026-01-05T09:00:00.000000Z"},
            {"updateTime", "2026-01-05T09:00:00.000000Z"}};
}

// Keys are full document paths, "faq/" plus the id, because the store is one flat map shared with
// the other collections.
json seed() {
    json docs = json::object();
    docs["faq/notariser-un-fichier"] = stored({
        {"statut", text("publie")},
        {"ordre", {{"integerValue", "1"}}},
        {"question_fr", text("Comment notarier un fichier ?")},
        {"answer_fr", text("Ouvrez le hub de notarisation, choisissez « Nouvelle notarisation », ajoutez vos fichiers "
                           "et choisissez un mot de passe d'archive. L'application chiffre l'archive, la signe et "
                           "l'ancre pour vous.")},
        {"question_en", text("How do I notarise a file?")},
        {"answer_en", text("Open the notarisation hub, choose \"New notarisation\", add your files and choose an "
                           "archive password. The application encrypts the archive, signs it and anchors it for you.")},
        {"question_es", text("¿Cómo notarizo un archivo?")},
        {"answer_es", text("Abra el centro de notarización, elija «Nueva notarización», añada sus archivos y elija una "
                           "contraseña de archivo. La aplicación cifra el archivo, lo firma y lo ancla por usted.")},
    });
    docs["faq/cout-en-credits"] = stored({
        {"statut", text("publie")},
        {"ordre", {{"integerValue", "2"}}},
        {"question_fr", text("Combien de crédits coûte une preuve ?")},
        {"answer_fr", text("Une preuve coûte un crédit par tranche de 50 Mo de l'archive chiffrée, et au moins un "
                           "crédit.")},
        {"question_en", text("How many credits does a proof cost?")},
        {"answer_en", text("A proof costs one credit per 50 MB of the encrypted archive, and at least one credit.")},
    });
    // The order is a double here and an integer in the other entries. Firestore.cpp gives both
    // number kinds the same rank and compares them by value, so sorting on "ordre" yields 0, 1, 2,
    // 3.7.
    docs["faq/mot-de-passe-perdu"] = stored({
        {"statut", text("publie")},
        {"ordre", {{"doubleValue", 3.7}}},
        {"question_fr", text("J'ai perdu le mot de passe d'une archive")},
        {"answer_fr", text("Les mots de passe des archives restent dans le coffre-fort local de cet appareil : "
                           "ouvrez le coffre-fort et affichez l'onglet des clés.")},
        {"question_en", text("I lost an archive's password")},
        {"answer_en", text("Archive passwords stay in this device's local vault: open the vault and show the keys "
                           "tab.")},
        {"question_es", text("He perdido la contraseña de un archivo")},
        {"answer_es", text("Las contraseñas de los archivos permanecen en la caja fuerte local de este dispositivo: "
                           "abra la caja fuerte y muestre la pestaña de claves.")},
    });
    // Its order of 0 puts the draft ahead of the published entries in a query sorted on "ordre",
    // unless a filter on "statut" leaves it out.
    docs["faq/brouillon"] = stored({
        {"statut", text("brouillon")},
        {"ordre", {{"integerValue", "0"}}},
        {"question_fr", text("Question en cours de rédaction")},
        {"answer_fr", text("Cette réponse n'est pas publiée.")},
    });
    return docs;
}

void install(Standin& standin) {
    standin.state().update([](json& root) {
        json& docs = documents(root);
        for (const auto& [path, doc] : docs.items()) {
            // Leaves the whole callback, not just the loop: a single document under "faq/" is
            // enough to skip seeding, and missing entries are not topped up. Documents of other
            // collections don't count.
            if (path.rfind("faq/", 0) == 0) return;
        }
        // The seed is held in a named value because items() only refers to the object it walks;
        // calling it on a temporary would leave the loop reading a destroyed object.
        const json seeded = seed();
        for (const auto& [path, doc] : seeded.items()) docs[path] = doc;
    });

    standin.control("PUT", "/__standin/faq", [&standin](const Call& call) {
        const json body = call.json();
        if (!body.is_object() || !body.contains("documents") || !body["documents"].is_object()) {
            throw HttpFailure(400, "bad_request", "documents is required");
        }
        standin.state().update([&](json& root) {
            json& docs = documents(root);
            for (auto it = docs.begin(); it != docs.end();) {
                // erase() returns the iterator after the removed entry, so the loop steps forward
                // itself only when it keeps one. Paths outside "faq/" are kept.
                it = it.key().rfind("faq/", 0) == 0 ? docs.erase(it) : std::next(it);
            }
            // Runs in the same update as the removal, so the old set and the new one change over
            // in one step. Ids come without the collection name: "x" is stored as "faq/x".
            for (const auto& [id, fields] : body["documents"].items()) docs["faq/" + id] = stored(fields);
        });
        return Reply::json({{"ok", true}});
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(faq, install);

} // namespace tw::standin
