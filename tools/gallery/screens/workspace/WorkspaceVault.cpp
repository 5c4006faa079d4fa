// Screens of src/features/workspace/presentation/vault.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "features/auth/AuthProviders.h"
#include "features/shell/DesktopSidebar.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/WorkspaceRoutes.h"
#include "features/workspace/presentation/vault/WorkspaceDirectoryPickerSheet.h"
#include "features/workspace/presentation/vault/WorkspaceFolderDialogs.h"
#include "features/workspace/presentation/vault/WorkspaceVaultScreen.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <stdexcept>

namespace tw::gallery {
namespace {

// Vault scenes start from a hand-made WorkspaceState, in which an encrypted folder or proof may
// have a decrypted counterpart under the same id; one without it stands for an item whose key does
// not open. Variants change the role, the open folder or a flag before the state goes to vault(),
// which signs in, installs a notifier with that state and creates the screen. Steps run once the
// screen is shown, and those that open dialogs use the notifier from the same container, so dialog
// and screen share one state.
constexpr std::int64_t kNow = 1773482400000; // 14/03/2026 10:00 UTC
// In milliseconds, like kNow, so ages can be subtracted directly: kNow - 26 * kHour is 13 March
// 2026, 08:00 UTC.
constexpr std::int64_t kHour = 3600000;
// Shared by the signed-in user, the first member and the author of proof b1. If these differed,
// the role passed to filled() would not belong to the user looking at the screen.
constexpr const char* kMe = "gallery-user";

WorkspaceMember member(const std::string& uid, const std::string& email, WorkspaceRole role) {
    WorkspaceMember m;
    m.uid = uid;
    m.email = email;
    m.role = role;
    return m;
}

// An empty name adds only the encrypted entry, with no decrypted one. A parent of nullopt places
// the folder at the root.
void addFolder(WorkspaceState& s, const std::string& id, const std::optional<std::string>& parent, const std::string& name,
               const std::string& colour, std::int64_t updatedAt) {
    TarnwickWorkspaceDirectory d;
    d.id = id;
    d.parentId = parent;
    d.updatedAt = updatedAt;
    s.encryptedDirectories.push_back(d);
    if (!name.empty()) s.decryptedDirectories[id] = DecryptedWorkspaceDirectory{name, colour, {}};
}

// Passing nullopt for the plain part leaves the proof undecrypted, as with b3. Creation and update
// times are set to the same value.
void addProof(WorkspaceState& s, const std::string& id, const std::string& author, std::int64_t createdAt,
              std::optional<DecryptedWorkspaceBundle> plain) {
    EncryptedWorkspaceBundle b;
    b.bundleId = id;
    b.authorUid = author;
    b.createdAt = b.updatedAt = createdAt;
    s.encryptedBundles.push_back(b);
    if (plain) s.decryptedBundles[id] = *plain;
}

DecryptedWorkspaceBundle plain(const std::string& title, const std::string& description, std::vector<std::string> tags,
                               const std::optional<std::string>& folder, const char* anchoring) {
    DecryptedWorkspaceBundle p;
    p.title = title;
    p.description = description;
    p.tags = std::move(tags);
    p.directoryId = folder;
    // A null anchoring leaves the proof without any notarisation record, which is different from a
    // record with an empty type.
    if (anchoring) p.notarisationMap = nlohmann::ordered_json{{"anchoringType", anchoring}};
    return p;
}

// A workspace of four members with folders two levels deep and proofs at the root and in "Sinistres".
WorkspaceState filled(WorkspaceRole myRole) {
    WorkspaceState s;
    s.selectedWorkspaceId = "ws-gallery";
    // Only the first member's role varies; the others stay admin, member and viewer, so the list
    // shows the same mix beside any role of the user.
    s.members = {member(kMe, "camille.durand@example.fr", myRole), member("u2", "l.martin@example.fr", WorkspaceRole::admin),
                 member("u3", "s.bernard@example.fr", WorkspaceRole::member),
                 member("u4", "a.petit@example.fr", WorkspaceRole::viewer)};
    addFolder(s, "f-sin", std::nullopt, "Sinistres 2026", "#c0392b", kNow - 2 * kHour);
    addFolder(s, "f-con", std::nullopt, "Contrats et avenants signés", "#2e86c1", kNow - 30 * 24 * kHour);
    // The folder that cannot be read: it has an id but no name or colour, and its update time is
    // 0.
    addFolder(s, "f-enc", std::nullopt, "", "", 0);
    // The parent id must match a folder added to the same state. This one and the next sit under
    // "f-sin", giving the second level.
    addFolder(s, "f-cui", std::string("f-sin"), "Cuisine", "#d4ac0d", kNow - 5 * kHour);
    addFolder(s, "f-toi", std::string("f-sin"), "Toiture", "#557a61", kNow - 9 * kHour);
    addProof(s, "b1", kMe, kNow - 3 * kHour,
             plain("Constat dégât des eaux — cuisine", "Photos prises avant l'intervention du plombier, fuite sous l'évier et traces au plafond du voisin.",
                   {"sinistre", "eau"}, std::nullopt, "fullArchive"));
    addProof(s, "b2", "u2", kNow - 26 * kHour, plain("Bail commercial — avenant n°2", "", {"bail"}, std::nullopt, "proofOnly"));
    // No title, tags or folder are known for this proof, only its id, author and dates.
    addProof(s, "b3", "u3", kNow - 50 * kHour, std::nullopt);
    // The one proof placed inside a folder, and it has no notarisation record. "move_picker"
    // relies on it being in "f-sin".
    addProof(s, "b4", "u2", kNow - 70 * kHour,
             plain("Expertise toiture", "Rapport de l'expert mandaté par l'assureur.", {"toiture"}, std::string("f-sin"), nullptr));
    return s;
}

void signIn(Scene& scene) {
    // The Firestore user and the authentication user are separate providers, so both are
    // overridden and given the same uid.
    scene.override(overrideWithValue(firestoreUserProvider,
                                     std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>(kMe, "token"))));
    auto auth = std::make_shared<FakeFirebaseAuth>();
    auth->user = firebase::AuthUser{kMe, "camille.durand@example.fr", true, {}};
    scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
    scene.atEnd([auth] { auth->hold->release(); });
    // The screen gets its sidebar through this factory; the address is written out and must match
    // the one of the signed-in user above.
    scene.override(overrideWithValue(workspace::workspaceSidebarProvider,
                                     workspace::WorkspaceSidebarFactory([](ProviderContainer& c) -> QWidget* {
                                         return new DesktopSidebar(c, DesktopSidebar::Workspaces,
                                                                   QStringLiteral("camille.durand@example.fr"), false);
                                     })));
}

Builder vault(WorkspaceState state, std::function<void(Scene&, QWidget*)> then = {}) {
    return [state = std::move(state), then](Scene& scene) -> QWidget* {
        signIn(scene);
        // The captured state is const inside the builder, so it cannot be moved from, and a second
        // run of the scene starts from the same data.
        auto notifier = std::make_shared<WorkspaceNotifier>(state);
        // A ready instance is installed rather than a factory, so notifierOf() gives steps the
        // very notifier the screen uses.
        scene.override(overrideWithValue(workspaceProvider, notifier));
        // The same id as selectedWorkspaceId in filled(). The "empty" and "loading" states do not
        // set that field.
        QWidget* screen = workspace::makeWorkspaceVaultScreen(scene.container(), QStringLiteral("ws-gallery"));
        // Wraps the step so that it also receives the scene, which is captured by reference and
        // must still exist when the step runs.
        if (then) scene.afterShown([&scene, then](QWidget* s) { then(scene, s); });
        return screen;
    };
}

// The id should be one that filled() adds: "f-sin" opens a first-level folder, "f-cui" and "f-toi"
// open folders inside it.
WorkspaceState inFolder(std::string id, WorkspaceRole role) {
    auto s = filled(role);
    s.activeDirectoryId = std::move(id);
    return s;
}

void typeSearch(QWidget* screen, const QString& text) {
    auto* field = screen->findChild<QLineEdit*>(QStringLiteral("vaultSearch"));
    // setText() replaces the whole text in one change and emits textChanged, but not textEdited. A
    // missing field leaves the screen as it was.
    if (field) field->setText(text);
}

std::shared_ptr<WorkspaceNotifier> notifierOf(Scene& scene) { return scene.container().read(workspaceProvider); }

void install(Gallery& g) {
    const char* screen = "workspace_vault_screen";
    g.add(screen, "root_owner", vault(filled(WorkspaceRole::owner)));
    g.add(screen, "folder_viewer", vault(inFolder("f-sin", WorkspaceRole::viewer)));
    g.add(screen, "subfolder_member", vault(inFolder("f-cui", WorkspaceRole::member)));
    g.add(screen, "empty", vault(WorkspaceState{}));
    {
        // Everything but the flag keeps its default, so there is no content to show behind the
        // loading state.
        WorkspaceState loading;
        loading.isLoading = true;
        g.add(screen, "loading", vault(loading));
    }
    {
        auto denied = filled(WorkspaceRole::member);
        // The folders and proofs stay in the state next to the message, so the scene shows which
        // of the two the screen puts first.
        denied.errorMessage = "Vous n'êtes plus membre de cet espace de travail.";
        g.add(screen, "denied", vault(denied));
    }
    // Does not go through vault(), which would install a working notifier; here building the
    // provider throws.
    g.add(screen, "provider_error", [](Scene& scene) -> QWidget* {
        signIn(scene);
        scene.override(overrideWith(workspaceProvider, [](Ref&) -> std::shared_ptr<WorkspaceNotifier> {
            throw std::runtime_error("phrase de récupération illisible");
        }));
        return workspace::makeWorkspaceVaultScreen(scene.container(), QStringLiteral("ws-gallery"));
    });
    {
        auto many = filled(WorkspaceRole::member);
        for (int i = 0; i < 70; ++i) {
            // Continues the ages after b4, the oldest proof at 70 hours: n0 is 80 hours old and
            // n69 is 149. Ids count from 0 and titles from 1, so n0 is "n°1". With the four from
            // filled(), the state holds 74 proofs.
            addProof(many, "n" + std::to_string(i), "u3", kNow - (80 + i) * kHour,
                     plain("Relevé de compteur n°" + std::to_string(i + 1), "", {}, std::nullopt, "proofOnly"));
        }
        // Goes to the bottom after the screen is shown, so the scene displays the end of the long
        // list rather than its start.
        g.add(screen, "long_folder", vault(many, [](Scene&, QWidget* s) {
                  if (auto* area = s->findChild<QScrollArea*>(QStringLiteral("vaultContent"))) {
                      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                  }
              }));
    }
    // The capitals differ in case from the folder "Toiture" and the proof "Expertise toiture".
    // Both lie under "f-sin" while the root is open, so the scene also shows how far down the
    // search reaches.
    g.add(screen, "search_results", vault(filled(WorkspaceRole::owner), [](Scene&, QWidget* s) { typeSearch(s, "TOIT"); }));
    // No folder or proof in filled() contains this text, and "f-toi" holds no proof of its own.
    g.add(screen, "search_no_results",
          vault(inFolder("f-toi", WorkspaceRole::owner), [](Scene&, QWidget* s) { typeSearch(s, "facture 2019"); }));
    g.add(screen, "create_folder", vault(filled(WorkspaceRole::admin), [](Scene& scene, QWidget* s) {
              workspace_vault::showCreateDirectoryDialog(s, notifierOf(scene));
          }));
    g.add(screen, "folder_options", vault(filled(WorkspaceRole::member), [](Scene& scene, QWidget* s) {
              // The cast is unchecked. It holds because the step receives the widget that vault()
              // got from makeWorkspaceVaultScreen().
              auto* v = static_cast<WorkspaceVaultScreen*>(s);
              // The name and colour are passed separately from the id, so they have to repeat what
              // filled() gave "f-sin".
              workspace_vault::showFolderOptions(s, notifierOf(scene), v->isDesktop(), "f-sin",
                                                 QStringLiteral("Sinistres 2026"), "#c0392b");
          }));
    g.add(screen, "rename_folder", vault(filled(WorkspaceRole::member), [](Scene& scene, QWidget* s) {
              workspace_vault::showRenameFolderDialog(s, notifierOf(scene), "f-con",
                                                      QStringLiteral("Contrats et avenants signés"), "#2e86c1");
          }));
    g.add(screen, "delete_folder", vault(filled(WorkspaceRole::member), [](Scene& scene, QWidget* s) {
              // This folder is not empty: it contains two subfolders and the proof b4, so the
              // question concerns a deletion that affects more than the folder itself.
              workspace_vault::confirmAndDeleteFolder(s, notifierOf(scene), "f-sin", QStringLiteral("Sinistres 2026"));
          }));
    g.add(screen, "move_picker", vault(filled(WorkspaceRole::member), [](Scene& scene, QWidget* s) {
              // b4 already lies in "f-sin", so the picker opens for a proof that has a current
              // folder, while b1 in the next scene is at the root.
              workspace_vault::showMoveBundleDialog(s, notifierOf(scene), "b4");
          }));
    g.add(screen, "move_picker_search", vault(filled(WorkspaceRole::member), [](Scene& scene, QWidget* s) {
              workspace_vault::showMoveBundleDialog(s, notifierOf(scene), "b1");
              // The picker is looked for from the window, since it need not be a child of the
              // screen. Among the readable folder names only "Contrats et avenants signés"
              // contains "ra".
              if (auto* field = s->window()->findChild<QLineEdit*>(QStringLiteral("pickerSearch"))) field->setText("ra");
          }));
}

} // namespace

TW_GALLERY_SCREENS(workspace_vault, install);

} // namespace tw::gallery
