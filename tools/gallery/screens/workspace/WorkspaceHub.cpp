// Screens of src/features/workspace/presentation/hub: the hub, creation, joining.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/i18n/Translator.h"
#include "features/auth/AuthProviders.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/hub/CreateWorkspaceScreen.h"
#include "features/workspace/presentation/hub/JoinWorkspaceScreen.h"
#include "features/workspace/presentation/hub/WorkspaceHubScreen.h"

#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>

namespace tw::gallery {
namespace {

// Scenes for the hub, creation and joining screens are assembled from two independent parts: the
// state the notifier starts with, and canned answers for the operations. Each builder signs in a
// fake user, installs both parts, and only then creates the screen, so the screen finds them from
// its first read. Steps that type or press buttons run after the screen is shown. A failure is
// therefore prepared in two places: the message already sits in the state, while the operation
// answers without a value.
constexpr std::int64_t kNow = 1773482400000; // 14/03/2026 10:00 UTC

void signIn(Scene& scene) {
    auto auth = std::make_shared<FakeFirebaseAuth>();
    auth->user = firebase::AuthUser{"gallery-user", "camille.durand@example.fr", true, {}};
    scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
    // The capture keeps the fake alive until the scene ends, and the release lets go of any call
    // it is still holding.
    scene.atEnd([auth] { auth->hold->release(); });
}

// A null name or description leaves the decrypted field unset, whereas "" sets it to an empty
// text. The second workspace below uses "" for its description and the third uses null for both
// fields.
WorkspaceModel workspace(const char* id, const char* name, const char* description, std::int64_t members,
                         std::int64_t proofs) {
    WorkspaceModel w;
    w.id = id;
    w.encryptedName = "sealed";
    if (name != nullptr) w.decryptedName = name;
    if (description != nullptr) w.decryptedDescription = description;
    w.memberCount = members;
    w.bundleCount = proofs;
    return w;
}

WorkspaceState someWorkspaces() {
    WorkspaceState s;
    // The rows cover different layouts: a long name with an empty description, a missing name, and
    // tags that reveal whether text is shown literally or read as markup. The counts include 0 and
    // 1 as well as larger numbers, for the singular and plural wordings.
    s.workspaces = {
        workspace("ws-1", "Cabinet juridique Brelvoy", "Preuves du dossier Tosquel", 3, 12),
        workspace("ws-2", "Étude notariale des Trois-Rivières et associés, bureau principal de la rue du Grand-Marché",
                  "", 7, 148),
        workspace("ws-3", nullptr, nullptr, 2, 0), // its key does not open: the placeholder name
        workspace("ws-4", "<b>Équipe</b> audit", "Texte <i>tel quel</i>", 1, 1),
    };
    return s;
}

void showState(Scene& scene, WorkspaceState state) {
    // The notifier is created when the provider is first read, from a copy of the state held by
    // the lambda.
    scene.override(overrideWith(workspaceProvider, [state](Ref&) { return std::make_shared<WorkspaceNotifier>(state); }));
}

// Operations that answer at once, or hold their answer until the scene ends.
struct Ops {
    // Applies to create and join only; select answers at once in either case.
    bool hold = false;
    // What create answers. Left unset, the operation finishes without a code.
    std::optional<std::string> code;
    // What join answers, with the same meaning when unset.
    std::optional<std::string> joined;
};

void overrideOps(Scene& scene, Ops o) {
    // The promises live in a shared list because a QPromise destroyed before it finishes cancels
    // its future, which would end the waiting state the scene wants to show.
    auto held = std::make_shared<std::vector<std::shared_ptr<QPromise<std::optional<std::string>>>>>();
    auto ops = std::make_shared<WorkspaceScreenOps>();
    auto answer = [held, o](std::optional<std::string> value) {
        // Without hold the future is already finished when the screen receives it. With hold the
        // value is not used: the future stays running until the scene ends.
        if (!o.hold) return QtFuture::makeReadyFuture(value);
        auto p = std::make_shared<QPromise<std::optional<std::string>>>();
        // A future reports itself as running only once its promise has been started.
        p->start();
        held->push_back(p);
        return p->future();
    };
    ops->select = [](ProviderContainer&, const std::string&) { return QtFuture::makeReadyFuture(); };
    // The arguments are ignored, so the answer depends on the scene's Ops and not on what was
    // typed into the form.
    ops->create = [answer, o](ProviderContainer&, const std::string&, const std::optional<std::string>&, const QDateTime&) {
        return answer(o.code);
    };
    ops->join = [answer, o](ProviderContainer&, const std::string&) { return answer(o.joined); };
    scene.override(overrideWithValue(workspaceScreenOpsProvider, std::shared_ptr<const WorkspaceScreenOps>(ops)));
    // Finishes whatever is still pending, so no future outlives the scene unfinished. The list is
    // empty unless hold was set.
    scene.atEnd([held] {
        for (auto& p : *held) p->finish();
    });
    // The clock starts at kNow instead of the machine's time, so dates counted from it do not
    // change from day to day.
    scene.override(overrideWithValue(
        workspaceClockProvider,
        std::shared_ptr<Clock>(std::make_shared<ManualClock>(ManualClock::TimePoint(std::chrono::milliseconds(kNow))))));
}

WorkspaceScreenFactories factories() {
    WorkspaceScreenFactories f;
    // The account's address is looked up when the sidebar is built, not when the factory is made,
    // so signIn() has to come first.
    f.sidebar = [](ProviderContainer& c) -> QWidget* {
        return new DesktopSidebar(c, DesktopSidebar::Workspaces, sidebarAccount(c).email, false);
    };
    return f;
}

Builder hub(WorkspaceState state) {
    return [=](Scene& scene) -> QWidget* {
        signIn(scene);
        showState(scene, state);
        overrideOps(scene, {});
        // The hub is opened through the application's own table of sidebar destinations, while the
        // other two screens are constructed directly with factories().
        return SidebarDestinations::defaults().entries[DesktopSidebar::Workspaces](scene.container());
    };
}

using Step = std::function<void(QWidget*)>;

// The state's message after a failed operation, in the scene's language.
struct FailedWith {
    const char* key;
};

WorkspaceState stateOf(std::optional<FailedWith> failed) {
    WorkspaceState s;
    // The state stores finished text rather than a key, so the translation is settled at this
    // moment.
    if (failed) s.errorMessage = translate(failed->key).toStdString();
    return s;
}

Builder create(Ops ops, std::optional<FailedWith> failed = {}, Step step = {}) {
    return [=](Scene& scene) -> QWidget* {
        signIn(scene);
        // stateOf() is called inside the builder and not at registration; otherwise the message
        // would be translated before the scene's language is in place.
        showState(scene, stateOf(failed));
        overrideOps(scene, ops);
        // An empty std::function throws when called, so a scene without a step registers nothing.
        if (step) scene.afterShown(step);
        return new CreateWorkspaceScreen(scene.container(), factories());
    };
}

// Works like create(), with the same order of overrides; the answer that matters here is
// Ops::joined.
Builder join(Ops ops, std::optional<FailedWith> failed = {}, Step step = {}) {
    return [=](Scene& scene) -> QWidget* {
        signIn(scene);
        showState(scene, stateOf(failed));
        overrideOps(scene, ops);
        if (step) scene.afterShown(step);
        return new JoinWorkspaceScreen(scene.container(), factories());
    };
}

// The field must exist under this object name, since the result is used without a check. Typing
// key by key goes through the field's validators and its textEdited signal, which setText() would
// bypass.
void typeInto(QWidget* screen, const char* field, const QString& text) {
    auto* edit = screen->findChild<QLineEdit*>(QString::fromLatin1(field));
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

void press(QWidget* screen, const char* button) {
    QTest::mouseClick(screen->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

// Takes 0 to 4 groups, the size of the array. With 2, "k7qm" goes into codeField0 and "4TZP" into
// codeField1, and the others stay empty.
void fillCode(QWidget* screen, int groups) {
    // The first group is in lower case, so the scenes show how the field treats small letters.
    const char* parts[] = {"k7qm", "4TZP", "9XHA", "2WCE"};
    // The temporary byte array behind constData() lives until the end of the full expression,
    // which covers the whole call to typeInto().
    for (int i = 0; i < groups; ++i) typeInto(screen, QStringLiteral("codeField%1").arg(i).toLatin1().constData(),
                                              QString::fromLatin1(parts[i]));
}


void install(Gallery& g) {
    g.add("workspace_hub_screen", "empty", hub({}));
    g.add("workspace_hub_screen", "list", hub(someWorkspaces()));
    g.add("workspace_hub_screen", "error", [](Scene& scene) -> QWidget* {
        signIn(scene);
        // The exception is thrown while the provider is being built, so the screen gets no
        // notifier at all, unlike a state that carries an error message.
        scene.override(overrideWith(workspaceProvider, [](Ref&) -> std::shared_ptr<WorkspaceNotifier> {
            throw std::runtime_error("PERMISSION_DENIED");
        }));
        overrideOps(scene, {});
        return SidebarDestinations::defaults().entries[DesktopSidebar::Workspaces](scene.container());
    });

    g.add("create_workspace_screen", "default", create({}));
    // Pressed with the name field still empty, to bring up the form's own check.
    g.add("create_workspace_screen", "name_required", create({}, {}, [](QWidget* s) { press(s, "createButton"); }));
    g.add("create_workspace_screen", "no_expiry_chosen", create({}, {}, [](QWidget* s) {
              QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("expiryChip3")), Qt::LeftButton);
              typeInto(s, "nameField", QStringLiteral("Cabinet juridique Brelvoy"));
          }));
    // The single true sets Ops::hold, so the press starts an operation that stays pending while
    // the scene is shown.
    g.add("create_workspace_screen", "creating", create({true}, {}, [](QWidget* s) {
              typeInto(s, "nameField", QStringLiteral("Cabinet juridique Brelvoy"));
              press(s, "createButton");
          }));
    // The message is in the state before the press; create then answers at once without a code.
    g.add("create_workspace_screen", "failed", create({}, FailedWith{"ui.workspace_provider.seed_phrase_non_configuree"}, [](QWidget* s) {
              typeInto(s, "nameField", QStringLiteral("Cabinet juridique Brelvoy"));
              press(s, "createButton");
          }));
    // The second value is Ops::code, so the operation succeeds immediately with this invitation
    // code.
    g.add("create_workspace_screen", "created", create({false, "K7QM-4TZP-9XHA-2WCE"}, {}, [](QWidget* s) {
              typeInto(s, "nameField", QStringLiteral("Cabinet juridique Brelvoy"));
              press(s, "createButton");
          }));

    g.add("join_workspace_screen", "default", join({}));
    g.add("join_workspace_screen", "partial", join({}, {}, [](QWidget* s) { fillCode(s, 2); }));
    g.add("join_workspace_screen", "complete", join({}, {}, [](QWidget* s) { fillCode(s, 4); }));
    g.add("join_workspace_screen", "joining", join({true}, {}, [](QWidget* s) {
              fillCode(s, 4);
              press(s, "joinButton");
          }));
    g.add("join_workspace_screen", "failed", join({}, FailedWith{"ui.workspace_repository.code_d_invitation_invalide_ou"}, [](QWidget* s) {
              fillCode(s, 4);
              press(s, "joinButton");
          }));
    // Differs from "failed" only in the state: join again answers without a value, but there is no
    // message to show, which leaves the screen to its default text.
    g.add("join_workspace_screen", "failed_default_text", join({}, {}, [](QWidget* s) {
              fillCode(s, 4);
              press(s, "joinButton");
          }));
}

} // namespace
TW_GALLERY_SCREENS(workspace_hub, install);
} // namespace tw::gallery
