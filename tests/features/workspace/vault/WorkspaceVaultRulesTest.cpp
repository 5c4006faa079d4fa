/*
 * Checks the vault's rules without a window: folder colours, the proofs and folders in view, the
 * breadcrumb trail, role rights and the rows of the folder picker. The tests fill a WorkspaceState
 * by hand through small builders, pass it to one rule and compare the answer. Results are mostly
 * flattened to strings first, so a failed check prints readable ids and their order counts too.
 * Many cases rest on the split between encrypted records and decrypted metadata: an item present
 * only among the encrypted records is one this client could not read.
 */
#include "features/workspace/presentation/vault/WorkspaceVaultRules.h"

#include "core/i18n/Translator.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace workspace_vault;

// Appends the encrypted record in every case, but adds the decrypted entry only when a name is
// given, so a null name makes a folder that is listed yet unreadable. Ids are not checked for
// repeats: a second call with the same id adds another record and overwrites the decrypted entry,
// which the picker test uses to build a cycle.
void addFolder(WorkspaceState& s, const std::string& id, const std::optional<std::string>& parent,
               const std::optional<std::string>& name, const std::string& colour = "#557A61") {
    TarnwickWorkspaceDirectory d;
    d.id = id;
    d.parentId = parent;
    s.encryptedDirectories.push_back(d);
    if (name) s.decryptedDirectories[id] = DecryptedWorkspaceDirectory{*name, colour, {}};
}

// A null plain text leaves the bundle sealed. Its folder is then unknown as well, because
// directoryId is set on the decrypted side only.
void addProof(WorkspaceState& s, const std::string& id, std::optional<DecryptedWorkspaceBundle> plain) {
    EncryptedWorkspaceBundle b;
    b.bundleId = id;
    s.encryptedBundles.push_back(b);
    if (plain) s.decryptedBundles[id] = *plain;
}

DecryptedWorkspaceBundle proof(const std::string& title, const std::optional<std::string>& folder,
                               const std::string& description = "", std::vector<std::string> tags = {}) {
    DecryptedWorkspaceBundle p;
    p.title = title;
    p.description = description;
    p.tags = std::move(tags);
    p.directoryId = folder;
    return p;
}

// Keeps the order of the input, so the comparisons also pin the order in which proofs are listed.
std::vector<std::string> ids(const std::vector<const EncryptedWorkspaceBundle*>& in) {
    std::vector<std::string> out;
    for (const auto* b : in) out.push_back(b->bundleId);
    return out;
}

// Only '#' followed by exactly six hex digits, in either case, is taken as a colour. A wrong
// length, a missing '#', a space or a 0x prefix falls back to the default 0xFF557A61, and the
// result is opaque in each case.
TEST(WorkspaceVaultColour, TextsReadAsOneOpaqueColourOrTheDefault) {
    struct Case {
        const char* text;
        QRgb expected;
    };
    const Case cases[] = {
        {"#557A61", 0xFF557A61}, {"#c0392b", 0xFFC0392B}, {"#C0392B", 0xFFC0392B}, {"#000000", 0xFF000000},
        // five digits would read as 0x0FF12345 (alpha 0x0F): pinned to the default instead
        {"#12345", 0xFF557A61},
        {"#1234567", 0xFF557A61}, {"#FF112233", 0xFF557A61}, {"557A61", 0xFF557A61}, {"#GG0000", 0xFF557A61},
        {"", 0xFF557A61},        {" #557A61", 0xFF557A61}, {"#55 7A61", 0xFF557A61}, {"0xFF557A61", 0xFF557A61},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folderColour(c.text).rgba(), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(folderColour(c.text).alpha(), 255) << c.text;
    }
    EXPECT_EQ(colourText(QColor::fromRgba(0xFF557A61)), "#557a61") << "the dialogs store small letters";
    // The stored text has six digits and no place for alpha, so 0x80ABCDEF keeps only ABCDEF.
    EXPECT_EQ(colourText(QColor::fromRgba(0x80ABCDEF)), "#abcdef") << "alpha dropped";
}

TEST(WorkspaceVaultSelection, ProofsOfTheActiveFolderOrOfASearchOverEveryFolder) {
    WorkspaceState s;
    addFolder(s, "A", std::nullopt, std::string("Alpha"));
    addProof(s, "p-root", proof("Constat cuisine", std::nullopt, "Fuite d'eau", {"Sinistre"}));
    addProof(s, "p-a", proof("bail commercial", std::string("A"), "avenant", {"contrat"}));
    addProof(s, "p-hidden", std::nullopt); // not decrypted
    // The folder id matches no record, so this proof shows up neither at the root nor under "A"; a
    // search is the one way to reach it.
    addProof(s, "p-gone", proof("Expertise toiture", std::string("deleted-folder")));
    // The leading space in the description lets the query " indexé" match only if it is used
    // untrimmed. The final plain "e" of "étage" is what the one-letter query finds.
    addProof(s, "p-space", proof("Plan  étage", std::nullopt, " indexé"));

    struct Case {
        std::optional<std::string> active;
        QString query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, "", {"p-root", "p-hidden", "p-space"}},
        {std::string("A"), "", {"p-a"}},
        {std::string("A"), "   ", {"p-a"}},                        // spaces alone are no search
        {std::nullopt, "BAIL", {"p-a"}},                             // capitals find small letters, in another folder
        {std::string("A"), "cuisine", {"p-root"}},                   // whatever the active folder
        {std::nullopt, "sinistre", {"p-root"}},                      // tags
        {std::nullopt, "avenant", {"p-a"}},                          // descriptions
        {std::nullopt, "toiture", {"p-gone"}},                       // a proof of a folder that is gone: only a search
        {std::nullopt, " indexé", {"p-space"}},                      // the untrimmed query
        {std::nullopt, " cuisine", {"p-root"}},
        {std::nullopt, " bail", {}},                                 // no title starts a word with a space before "bail"
        {std::nullopt, "e", {"p-root", "p-a", "p-gone", "p-space"}}, // never the undecrypted proof
    };
    for (const auto& c : cases) {
        s.activeDirectoryId = c.active;
        EXPECT_EQ(ids(bundlesInView(s, c.query)), c.expected) << c.active.value_or("root") << " / \""
                                                                << c.query.toStdString() << '"';
    }
}

TEST(WorkspaceVaultSelection, FoldersOfTheActiveFolderStayInViewDuringASearch) {
    WorkspaceState s;
    addFolder(s, "A", std::nullopt, std::string("Alpha"));
    addFolder(s, "B", std::string("A"), std::string("Bravo"));
    addFolder(s, "C", std::string("A"), std::nullopt);
    addFolder(s, "D", std::nullopt, std::nullopt);
    // Captures the state by reference, so each call reflects the activeDirectoryId set just before
    // it.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto* d : foldersInView(s)) out.push_back(d->id);
        return out;
    };
    // "D" has no decrypted name but is still listed: the parent id comes from the encrypted
    // record, so placing a folder does not need its metadata.
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "D"}));
    s.activeDirectoryId = "A";
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C"}));
    s.activeDirectoryId = "gone";
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(parentOfActive(s), std::nullopt) << "back from a folder that is gone leads to the root";
    s.activeDirectoryId = "B";
    EXPECT_EQ(parentOfActive(s), "A");
    // Without a decrypted entry, a folder gets a translated placeholder name and the default
    // colour.
    EXPECT_EQ(folderName(s, "C"), translate("ui.workspace_vault_screen.dossier_chiffre"));
    EXPECT_EQ(folderColorHex(s, "C"), "#557A61");
}

// Writes each crumb as "id:name". The first crumb has no id and is printed as "root".
std::vector<std::string> trailOf(const WorkspaceState& s) {
    std::vector<std::string> out;
    for (const auto& c : breadcrumbs(s)) out.push_back(c.id.value_or("root") + ":" + c.name.toStdString());
    return out;
}

TEST(WorkspaceVaultBreadcrumbs, TheTrailWalksUpAndStopsOnLoopsAndUnreadFolders) {
    WorkspaceState s;
    EXPECT_EQ(trailOf(s), (std::vector<std::string>{"root:Racine"}));

    addFolder(s, "A", std::nullopt, std::string("Alpha"));
    addFolder(s, "B", std::string("A"), std::string("Bravo"));
    addFolder(s, "C", std::string("B"), std::string("Charlie"));
    s.activeDirectoryId = "C";
    EXPECT_EQ(trailOf(s), (std::vector<std::string>{"root:Racine", "A:Alpha", "B:Bravo", "C:Charlie"}));

    // a loop written by another client: X -> Y -> X
    addFolder(s, "X", std::string("Y"), std::string("Xray"));
    addFolder(s, "Y", std::string("X"), std::string("Yankee"));
    s.activeDirectoryId = "X";
    // From X the walk goes to its parent Y, whose parent X was already seen, so it stops there.
    // Turned to run from the top down, that gives Y and then X.
    EXPECT_EQ(trailOf(s), (std::vector<std::string>{"root:Racine", "Y:Yankee", "X:Xray"}));
    addFolder(s, "S", std::string("S"), std::string("Self"));
    s.activeDirectoryId = "S";
    EXPECT_EQ(trailOf(s), (std::vector<std::string>{"root:Racine", "S:Self"}));

    // an ancestor without decrypted metadata ends the walk
    addFolder(s, "U", std::nullopt, std::nullopt);
    addFolder(s, "V", std::string("U"), std::string("Victor"));
    s.activeDirectoryId = "V";
    EXPECT_EQ(trailOf(s), (std::vector<std::string>{"root:Racine", "V:Victor"}));
    // When the active folder itself is unread the walk ends before its first step, leaving the
    // root crumb alone.
    s.activeDirectoryId = "U";
    EXPECT_EQ(trailOf(s), (std::vector<std::string>{"root:Racine"}));
}

TEST(WorkspaceVaultRoles, OnlyOwnersAdminsAndMembersEditFolders) {
    WorkspaceState s;
    for (auto [uid, role] : {std::pair{"o", WorkspaceRole::owner}, std::pair{"a", WorkspaceRole::admin},
                             std::pair{"m", WorkspaceRole::member}, std::pair{"v", WorkspaceRole::viewer}}) {
        WorkspaceMember m;
        m.uid = uid;
        m.role = role;
        s.members.push_back(m);
    }
    EXPECT_TRUE(canEditFolders(s, "o"));
    EXPECT_TRUE(canEditFolders(s, "a"));
    EXPECT_TRUE(canEditFolders(s, "m"));
    EXPECT_FALSE(canEditFolders(s, "v"));
    // A uid with no member entry gets no rights, and the empty uid below is treated the same way.
    EXPECT_FALSE(canEditFolders(s, "stranger"));
    EXPECT_TRUE(canAdminister(s, "a"));
    EXPECT_FALSE(canAdminister(s, "m"));
    EXPECT_FALSE(canAdminister(s, ""));
}

// ---- the folder picker ----

struct PickerFixture {
    WorkspaceState s;
    PickerInput in() const { return {&s.encryptedDirectories, &s.decryptedDirectories}; }
};

// Draws a row as one dot per level of depth, the key, and "+" if it has children: "..B+" is folder
// B at depth 2 with something below it.
std::vector<std::string> rowsOf(const std::vector<PickerRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        out.push_back(std::string(r.depth, '.') + r.key() + (r.hasChildren ? "+" : ""));
    }
    return out;
}

TEST(WorkspaceFolderPicker, AWorkspaceWithoutFoldersShowsTheRootAlone) {
    PickerFixture f;
    const auto expanded = pickerInitiallyExpanded(f.in(), std::nullopt);
    EXPECT_EQ(expanded, (std::set<std::string>{"root"}));
    EXPECT_EQ(rowsOf(pickerRows(f.in(), expanded, "")), (std::vector<std::string>{"root"}));
    EXPECT_EQ(pickerPath(f.in(), std::nullopt), translate("ui.workspace_vault_screen.racine_du_coffre"));
}

TEST(WorkspaceFolderPicker, TreeSearchAndPathsWithALoopAndOrphans) {
    PickerFixture f;
    addFolder(f.s, "A", std::nullopt, std::string("alpha"));
    addFolder(f.s, "B", std::string("A"), std::string("Bravo"));
    addFolder(f.s, "K", std::string("B"), std::string("Kilo"));
    addFolder(f.s, "Z", std::nullopt, std::string("Zèbre Rapide"));
    addFolder(f.s, "E", std::nullopt, std::nullopt); // not decrypted
    addFolder(f.s, "O", std::string("missing"), std::string("Orphan"));
    addFolder(f.s, "L1", std::string("L2"), std::string("Loop one"));
    addFolder(f.s, "L2", std::string("L1"), std::string("Loop two"));
    // This record puts A below K while the first keeps it at the top, giving the cycle A, B, K, A.
    // It is also why K has a "+" in the rows below.
    addFolder(f.s, "A", std::string("K"), std::string("alpha")); // a second record under an id met before

    // The chosen folder and its ancestors start open along with the root. K lies below B and stays
    // closed.
    const auto expanded = pickerInitiallyExpanded(f.in(), std::string("B"));
    EXPECT_EQ(expanded, (std::set<std::string>{"root", "A", "B"}));
    // names compared in small letters; the undecrypted folder under its placeholder ("Dossier chiffré")
    EXPECT_EQ(rowsOf(pickerRows(f.in(), expanded, "")),
              (std::vector<std::string>{"root+", ".A+", "..B+", "...K+", ".E", ".Z"}));
    // expanding K lists the repeated A once more, without going down into it again
    auto deeper = expanded;
    deeper.insert("K");
    EXPECT_EQ(rowsOf(pickerRows(f.in(), deeper, "")),
              (std::vector<std::string>{"root+", ".A+", "..B+", "...K+", "....A+", ".E", ".Z"}));
    // collapsing the root hides everything; expanding it again keeps the folders' own state
    auto collapsed = expanded;
    collapsed.erase("root");
    EXPECT_EQ(rowsOf(pickerRows(f.in(), collapsed, "")), (std::vector<std::string>{"root+"}));

    EXPECT_EQ(pickerPath(f.in(), std::string("B")), "Racine > alpha > Bravo");
    EXPECT_EQ(pickerPath(f.in(), std::string("A")), "Racine > alpha");
    EXPECT_EQ(pickerPath(f.in(), std::string("O")), "Racine > Orphan") << "a missing parent ends the walk";
    // L1's parent is L2, and L2's parent is L1 again, so each name is written once.
    EXPECT_EQ(pickerPath(f.in(), std::string("L1")), "Racine > Loop two > Loop one") << "ends at the first repeat";
    // An unknown id still gets its separator, followed by an empty name.
    EXPECT_EQ(pickerPath(f.in(), std::string("nowhere")), "Racine > ");

    // searches: flat, in list order, depth 1, parents' paths below
    EXPECT_EQ(rowsOf(pickerRows(f.in(), expanded, "ra")), (std::vector<std::string>{"root+", ".B", ".Z"}));
    // The root is searched by its shown name, not by its key, so "root" finds nothing.
    EXPECT_EQ(rowsOf(pickerRows(f.in(), expanded, "root")), (std::vector<std::string>{}));
    EXPECT_EQ(rowsOf(pickerRows(f.in(), expanded, "LOOP")), (std::vector<std::string>{".L1", ".L2"}))
        << "loops and orphans are found by a search";
    EXPECT_EQ(rowsOf(pickerRows(f.in(), expanded, "orph")), (std::vector<std::string>{".O"}));
    const auto placeholder = translate("ui.workspace_vault_screen.dossier_chiffre_2");
    // Takes the start of the translated placeholder in capitals, so the check follows the
    // translation instead of fixed words.
    const auto found = pickerRows(f.in(), expanded, placeholder.left(4).toUpper());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().key(), "E");
    EXPECT_EQ(found.back().colorHex, "#557A61");
    EXPECT_TRUE(pickerRows(f.in(), expanded, "qqq").empty());
    // The space before "Rapide" matches, while "Bravo" and the root's name have no space before
    // their "ra".
    EXPECT_EQ(rowsOf(pickerRows(f.in(), expanded, " ra")), (std::vector<std::string>{".Z"})) << "the query is not trimmed";
}

} // namespace
} // namespace tw
