// The workspace administration page: src/features/workspace/presentation/admin.
#include "framework/Gallery.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"
#include "core/crypto/SecureRandom.h"
#include "core/i18n/Translator.h"
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/data/WorkspaceRepository.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/admin/WorkspaceAdminScreen.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <stdexcept>
#include <QThreadPool>
#include <QToolButton>

namespace tw::gallery {
namespace {

// Used as the workspace's id, the selected id, the document path and the screen's argument. They
// have to agree for the page to find its workspace.
constexpr const char* kWorkspace = "ws-gallery";
constexpr const char* kOwner = "owner-uid";

WorkspaceMember member(const char* uid, const char* email, std::optional<std::string> name, WorkspaceRole role) {
    WorkspaceMember m;
    m.uid = uid;
    m.email = email;
    m.displayName = std::move(name);
    m.role = role;
    return m;
}

// An entry that could not be read is given with `decrypted` false and an empty text, as the last
// journal line does.
DecryptedAuditEntry entry(const char* actor, std::string plaintext, bool decrypted, std::int64_t minutesAgo) {
    DecryptedAuditEntry e;
    e.actorUid = actor;
    e.plaintext = std::move(plaintext);
    e.isDecrypted = decrypted;
    // Times count back from a fixed moment, 18 December 2026 at 09:30 local time, so the journal
    // does not depend on the clock. 60 minutes ago gives 08:30, and 600 gives 23:30 the day
    // before.
    e.timestamp = FirestoreTimestamp::fromMillis(QDateTime(QDate(2026, 12, 18), QTime(9, 30)).toMSecsSinceEpoch() -
                                                 minutesAgo * 60 * 1000);
    return e;
}

// An open workspace with members of every role and a few journal lines.
WorkspaceState openWorkspace(bool withJournal = true) {
    WorkspaceState s;
    WorkspaceModel w;
    w.id = kWorkspace;
    w.decryptedName = "Cabinet Martin";
    w.ownerId = kOwner;
    s.workspaces.push_back(w);
    // Must name a workspace in the list above; it is the only link between the selection and the
    // model.
    s.selectedWorkspaceId = kWorkspace;
    // Besides covering the roles, these members test the row's text: markup that must appear
    // literally, a very long address, a missing name, and a last member with neither name nor
    // address.
    s.members = {member(kOwner, "claire.martin@cabinet-martin.example", "Claire Martin", WorkspaceRole::owner),
                 member("admin-uid", "paul.durand@cabinet-martin.example", "Paul Durand", WorkspaceRole::admin),
                 member("member-uid", "<b>eve</b>@example.com", "<i>Ève</i> Lambert", WorkspaceRole::member),
                 member("viewer-uid", "observateur.externe.avec.une.adresse.tres.longue@cabinet-martin.example",
                        std::nullopt, WorkspaceRole::viewer),
                 member("blank-uid", "", std::nullopt, WorkspaceRole::viewer)};
    if (withJournal) {
        // Newest first, in three forms: structured JSON events, free text containing markup, and
        // an entry that was not decrypted. The actor of the last one is not among the members, so
        // no name can be found for it.
        s.auditLogs = {
            entry(kOwner, R"({"tw_audit":1,"type":"role_changed","params":{"member":"member-uid","role":"MEMBER"}})", true, 5),
            entry("admin-uid", R"({"tw_audit":1,"type":"invite_code_generated","params":{"expiry":"2026-12-25T09:00:00Z"}})",
                  true, 60),
            entry("member-uid", "<b>Texte libre</b> d'une version précédente", true, 120),
            entry("an-actor-uid-that-is-rather-long-0123456789abcdef0123456789", "", false, 600),
        };
    }
    return s;
}

// Sets what the page shows and who is looking at it. Both overrides must be in place before the
// screen is created; `uid` selects the member, and so the role, from whose side the page is seen.
void showing(Scene& scene, WorkspaceState state, const char* uid) {
    scene.override(overrideWithValue(workspaceProvider, std::make_shared<WorkspaceNotifier>(std::move(state))));
    scene.override(overrideWithValue(firestoreUserProvider,
                                     std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>(uid, "token"))));
}

// Declared ahead because generating() uses it before its definition.
QWidget* screen(Scene& scene);

// The database of the code generation: the owner's member and workspace
// documents, every write accepted and forgotten.
class GalleryDatabase final : public FirestoreClient {
public:
    // Needs at least one workspace, since front() on an empty list is undefined. Each member gets
    // its own document, for example "workspaces/ws-gallery/members/owner-uid", so role lookups
    // find the same people as the page.
    explicit GalleryDatabase(const WorkspaceState& s) {
        docs_["workspaces/" + std::string(kWorkspace)] = s.workspaces.front().toMap();
        for (const auto& m : s.members) docs_["workspaces/" + std::string(kWorkspace) + "/members/" + m.uid] = m.toMap();
    }
    // An unknown path is not an error: the document comes back with its path but without fields,
    // and `exists` keeps its default.
    FirestoreDocument get(const std::string& path) override {
        FirestoreDocument d;
        d.path = path;
        if (const auto it = docs_.find(path); it != docs_.end()) {
            d.exists = true;
            d.fields = it->second;
        }
        return d;
    }
    std::vector<FirestoreDocument> list(const std::string&) override { return {}; }
    std::vector<FirestoreDocument> query(const FirestoreQuery&) override { return {}; }
    std::int64_t count(const FirestoreQuery&) override { return 0; }
    // Writes are dropped, so a later get() still returns the documents seeded by the constructor.
    void commit(const FirestoreBatch&) override {}

private:
    std::map<std::string, FirestoreFields> docs_;
};

// The owner's page whose generation answers: the state with a key, the
// operations over the gallery's database.
Builder generating(std::function<void(QWidget*)> steps) {
    return [=](Scene& scene) -> QWidget* {
        auto state = openWorkspace();
        auto ring = std::make_shared<WorkspaceKeyring>();
        // A fresh random 32-byte key on each build. The version it is filed under and
        // activeVersion must be the same number, or the active key could not be found in the ring.
        ring->keys[1] = SecretBytes(secureRandomBytes(32));
        ring->activeVersion = 1;
        // The same key as in the ring, so whatever is encrypted with one can be read with the
        // other.
        state.activeWmk = ring->keys[1];
        state.keyring = ring;
        WorkspaceNotifier::Deps deps;
        auto crypto = std::make_shared<WorkspaceCryptoService>();
        // The acting user is the owner, whose member document is in the database built below.
        // Another uid would meet that member's role, or no document at all.
        const WorkspaceUserSource user = [] { return std::optional(WorkspaceUser{kOwner, "claire.martin@cabinet-martin.example", std::nullopt}); };
        // The repository and the notifier are given the same crypto service and user source, so
        // both act for one account.
        deps.repo = std::make_shared<WorkspaceRepository>(std::make_shared<GalleryDatabase>(state), crypto, user);
        deps.crypto = crypto;
        deps.user = user;
        deps.pollOnTheirOwn = false;
        // The state is copied and the dependencies are moved, so `deps` must not be used after
        // this point.
        scene.override(overrideWithValue(workspaceProvider, std::make_shared<WorkspaceNotifier>(state, std::move(deps))));
        scene.override(overrideWithValue(firestoreUserProvider,
                                         std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>(kOwner, "token"))));
        // Registered without the test for emptiness that with() makes, so callers must pass real
        // steps.
        scene.afterShown(steps);
        return screen(scene);
    };
}

void waitForCode(QWidget* s) {
    // Ends as soon as the panel exists, or after 200 rounds. Each round waits at most 20 ms for
    // the pool, so about four seconds in all, and less when the pool is already idle. On giving up
    // it returns quietly and the scene shows the page as it stands.
    for (int i = 0; i < 200 && s->findChild<QWidget*>(QStringLiteral("codePanel")) == nullptr; ++i) {
        QThreadPool::globalInstance()->waitForDone(20);
        // Results of pool work reach the widgets through the event loop, which stands still during
        // the wait above. Without this call the panel could never appear.
        QCoreApplication::processEvents();
    }
}

QWidget* screen(Scene& scene) {
    // The page receives a function for its sidebar instead of a widget, so the account is read
    // from the container at the time the sidebar is built.
    return new WorkspaceAdminScreen(scene.container(), QString::fromLatin1(kWorkspace), [](ProviderContainer& c) -> QWidget* {
        const SidebarAccount account = sidebarAccount(c);
        return new DesktopSidebar(c, DesktopSidebar::Workspaces, account.email, account.isAdministrator);
    });
}

Builder with(WorkspaceState state, const char* uid, std::function<void(QWidget*)> steps = {}) {
    return [=](Scene& scene) -> QWidget* {
        // `state` is copied again on each build, so one builder can be run more than once without
        // an earlier scene having changed it.
        showing(scene, state, uid);
        if (steps) scene.afterShown(steps);
        return screen(scene);
    };
}

// Finds a descendant by type and object name, and gives null when either does not match.
template <typename W>
W* child(QWidget* screen, const char* name) {
    return screen->findChild<W*>(QString::fromLatin1(name));
}

void scrollTo(QWidget* screen, const char* name) {
    // Positions are meaningful only after layout, so pending events are handled before anything is
    // measured.
    QCoreApplication::processEvents();
    auto* area = child<QScrollArea>(screen, "adminScroll");
    auto* target = child<QWidget>(screen, name);
    if (area == nullptr || target == nullptr) return;
    // The target's position is taken inside the scrolled content and not the window, so it does
    // not depend on the current scroll. Twelve pixels stay free above it: a section at 900 scrolls
    // to 888, and one at 5 asks for -7, which the bar clamps to 0.
    area->verticalScrollBar()->setValue(target->mapTo(area->widget(), QPoint(0, 0)).y() - 12);
}

// Drives the real dialog step by step: scroll to the section, press the button, type the name and,
// if asked, confirm.
void openDissolve(QWidget* screen, const QString& typed, bool confirm) {
    scrollTo(screen, "dangerSection");
    QTest::mouseClick(child<QPushButton>(screen, "dissolveButton"), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The dialog is looked up from the window and not among the page's children. If it did not
    // open, the remaining steps are skipped.
    auto* card = ModalCard::current(screen->window(), "dissolveDialog");
    if (card == nullptr) return;
    auto* field = card->findChild<QLineEdit*>(QStringLiteral("dissolveNameField"));
    // Sends one key event per character, so the field reacts as it does to a person typing. An
    // empty string sends nothing and leaves the dialog as it opened.
    QTest::keyClicks(field, typed);
    if (confirm) {
        QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("confirmDissolveButton")), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
}

void install(Gallery& g) {
    g.add("workspace_admin_screen", "owner", with(openWorkspace(), kOwner));
    g.add("workspace_admin_screen", "owner_journal", with(openWorkspace(), kOwner, [](QWidget* s) {
              scrollTo(s, "journalSection");
          }));
    g.add("workspace_admin_screen", "owner_sensitive_zone", with(openWorkspace(), kOwner, [](QWidget* s) {
              scrollTo(s, "dangerSection");
          }));
    // The uid belongs to the member with the admin role in openWorkspace(); the same data is seen
    // with other rights.
    g.add("workspace_admin_screen", "admin", with(openWorkspace(), "admin-uid"));
    g.add("workspace_admin_screen", "empty_journal", with(openWorkspace(false), kOwner, [](QWidget* s) {
              scrollTo(s, "journalSection");
          }));
    // Same workspace again, seen by an ordinary member.
    g.add("workspace_admin_screen", "refused_member", with(openWorkspace(), "member-uid"));
    // Only the selected id is known and the list is empty, as before any data has arrived.
    WorkspaceState loading;
    loading.selectedWorkspaceId = kWorkspace;
    loading.isLoading = true;
    g.add("workspace_admin_screen", "loading", with(loading, kOwner));
    g.add("workspace_admin_screen", "error", [](Scene& scene) -> QWidget* {
        // The provider itself throws when it is read, so the page meets a failed provider and not
        // a state that carries an error.
        scene.override(overrideWith(workspaceProvider, [](Ref&) -> std::shared_ptr<WorkspaceNotifier> {
            throw std::runtime_error(translate("ui.workspace_provider.utilisateur_non_connecte").toStdString());
        }));
        return screen(scene);
    });
    g.add("workspace_admin_screen", "chip_24h", with(openWorkspace(), kOwner, [](QWidget* s) {
              QTest::mouseClick(child<QPushButton>(s, "chip_24h"), Qt::LeftButton);
          }));
    // Here the notifier is built from the state alone, with no key and no dependencies, unlike in
    // generating(). The click therefore cannot produce a code.
    g.add("workspace_admin_screen", "generation_failed", with(openWorkspace(), kOwner, [](QWidget* s) {
              QTest::mouseClick(child<QPushButton>(s, "generateButton"), Qt::LeftButton);
              QCoreApplication::processEvents();
          }));
    g.add("workspace_admin_screen", "code_shown", generating([](QWidget* s) {
              QTest::mouseClick(child<QPushButton>(s, "generateButton"), Qt::LeftButton);
              waitForCode(s);
          }));
    g.add("workspace_admin_screen", "code_shown_30j", generating([](QWidget* s) {
              // The duration is chosen before the generation starts, since the request is made
              // with the choice of that moment.
              QTest::mouseClick(child<QPushButton>(s, "chip_30j"), Qt::LeftButton);
              QTest::mouseClick(child<QPushButton>(s, "generateButton"), Qt::LeftButton);
              waitForCode(s);
          }));
    g.add("workspace_admin_screen", "revoke_dialog", with(openWorkspace(), kOwner, [](QWidget* s) {
              // Several rows may carry this button; findChild returns a single match. It is a
              // QToolButton, so a search for QPushButton would return null.
              QTest::mouseClick(child<QToolButton>(s, "revokeButton"), Qt::LeftButton);
          }));
    g.add("workspace_admin_screen", "dissolve_dialog", with(openWorkspace(), kOwner, [](QWidget* s) {
              openDissolve(s, QString(), false);
          }));
    g.add("workspace_admin_screen", "dissolve_dialog_typed", with(openWorkspace(), kOwner, [](QWidget* s) {
              // The workspace's name with extra spaces around it; the next scene keeps the spacing
              // right and changes the letter case instead.
              openDissolve(s, QStringLiteral("  Cabinet Martin "), false);
          }));
    g.add("workspace_admin_screen", "dissolve_dialog_wrong_case", with(openWorkspace(), kOwner, [](QWidget* s) {
              openDissolve(s, QStringLiteral("cabinet martin"), false);
          }));
    // the gallery's workspace has nobody signed in to the database: the dissolution fails
    g.add("workspace_admin_screen", "dissolve_failed", with(openWorkspace(), kOwner, [](QWidget* s) {
              // The exact name is typed here, so the confirmation button can be pressed and the
              // attempt really runs.
              openDissolve(s, QStringLiteral("Cabinet Martin"), true);
          }));
}

} // namespace

TW_GALLERY_SCREENS(workspace_admin, install);

} // namespace tw::gallery
