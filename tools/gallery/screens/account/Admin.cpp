// The administration dashboard: src/features/admin/screens.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/ui/widgets/ModalCard.h"
#include "features/admin/AdminAccess.h"
#include "features/admin/screens/AdminDashboardScreen.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

namespace tw::gallery {
namespace {

constexpr const char* kAdministrator = "direction@tarnwick.example";
// Has to stay one of the codes listed in configure(), otherwise the unlocked() entries would not
// get past the code field.
constexpr const char* kCode = "480217";

// An authentication state still waiting for its first event.
class WaitingAuthState final : public AuthStateNotifier {
public:
    explicit WaitingAuthState(std::shared_ptr<firebase::FirebaseAuth> auth)
        : AuthStateNotifier(
              std::move(auth), []() -> std::shared_ptr<SecureStorageService> { throw std::runtime_error("no store"); },
              {}) {
        // Runs after the base constructor, so it replaces whatever state that one left.
        setState(AuthStateValue{});
    }
};

// Gives the scene a signed-in user and the access rules to check that user against. Call it before
// anything reads the container. A null email leaves the fake's user untouched.
void configure(Scene& scene, const char* email) {
    auto auth = std::make_shared<FakeFirebaseAuth>();
    if (email != nullptr) auth->user = firebase::AuthUser{"gallery-admin", std::string(email), true, {}};
    scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
    // The administrator's address is the same for every entry, so only the signed-in email decides
    // between the code page and the denied page.
    scene.override(overrideWithValue(adminAccessProvider,
                                     std::make_shared<const AdminAccess>(QString::fromLatin1(kAdministrator),
                                                                         QStringLiteral("480217,3071"))));
    // Lets go of work held by the fake, so that the wait for the thread pool after each picture
    // can end.
    scene.atEnd([auth] { auth->hold->release(); });
}

// Opens the screen through the sidebar's own entry. It calls container(), so every override has to
// be in place before this.
QWidget* dashboard(Scene& scene) {
    return SidebarDestinations::defaults().entries[DesktopSidebar::Administration](scene.container());
}

template <typename W>
W* child(QWidget* screen, const char* name) {
    // Gives null when no descendant has both this type and this name.
    return screen->findChild<W*>(QString::fromLatin1(name));
}

// Enters a code as a user would, and expects the code field and its button to be on the screen.
void typeCode(QWidget* screen, const QString& code) {
    auto* field = child<QLineEdit>(screen, "codeField");
    field->setFocus();
    // Key events go through the field's validator and input mask and emit textEdited, which
    // setText would not.
    QTest::keyClicks(field, code);
    QTest::mouseClick(child<QPushButton>(screen, "confirmButton"), Qt::LeftButton);
    // Handles what the click has queued before the caller goes on.
    QCoreApplication::processEvents();
}

// Scrolls the page so that the widget named `name` is near its top.
void scrollTo(QWidget* screen, const char* name) {
    // Lets pending layout work finish first, as the positions measured below depend on it.
    QCoreApplication::processEvents();
    auto* area = child<QScrollArea>(screen, "adminScroll");
    auto* target = child<QWidget>(screen, name);
    if (area == nullptr || target == nullptr) return;
    // The position is taken within the scrolled content, so the current scroll offset does not
    // matter. A target at 500 scrolls to 488, leaving 12 pixels above it; one at 5 gives -7, which
    // the scroll bar limits to its minimum.
    area->verticalScrollBar()->setValue(target->mapTo(area->widget(), QPoint(0, 0)).y() - 12);
}

// The screen signed in as the administrator, with `steps` once shown.
Builder admin(std::function<void(QWidget*)> steps = {}) {
    return [=](Scene& scene) -> QWidget* {
        configure(scene, kAdministrator);
        // An empty function is not queued, because calling it would throw.
        if (steps) scene.afterShown(steps);
        return dashboard(scene);
    };
}

Builder unlocked(std::function<void(QWidget*)> steps = {}) {
    // Builds on admin(): the code is typed in the step after showing, and the entry's own steps
    // follow in the same step, so they can look for widgets of the unlocked page.
    return admin([=](QWidget* screen) {
        typeCode(screen, QString::fromLatin1(kCode));
        QCoreApplication::processEvents();
        if (steps) steps(screen);
    });
}

void install(Gallery& g) {
    g.add("admin_dashboard_screen", "loading", [](Scene& scene) -> QWidget* {
        configure(scene, kAdministrator);
        // Replaces only the authentication state. The fake set by configure() is still the one
        // read through ref, so both overrides work together.
        scene.override(overrideWith(authStateProvider, [](Ref& ref) -> std::shared_ptr<AuthStateNotifier> {
            return std::make_shared<WaitingAuthState>(ref.watch(firebaseAuthProvider));
        }));
        return dashboard(scene);
    });
    g.add("admin_dashboard_screen", "error", [](Scene& scene) -> QWidget* {
        configure(scene, kAdministrator);
        scene.override(overrideWith(authStateProvider, [](Ref&) -> std::shared_ptr<AuthStateNotifier> {
            // Thrown while the provider creates its value, so the screen meets a failed provider
            // rather than a signed-out user.
            throw std::runtime_error("network-request-failed");
        }));
        return dashboard(scene);
    });
    g.add("admin_dashboard_screen", "denied", [](Scene& scene) -> QWidget* {
        configure(scene, "camille.durand@example.fr");
        return dashboard(scene);
    });
    g.add("admin_dashboard_screen", "denied_letter_case", [](Scene& scene) -> QWidget* {
        // Differs from kAdministrator only by its capital D.
        configure(scene, "Direction@tarnwick.example");
        return dashboard(scene);
    });
    g.add("admin_dashboard_screen", "code", admin());
    g.add("admin_dashboard_screen", "code_required", admin([](QWidget* screen) {
              // Confirms with the field still empty.
              QTest::mouseClick(child<QPushButton>(screen, "confirmButton"), Qt::LeftButton);
          }));
    // Three digits, the start of the listed code 3071. The next entry uses four digits, as many as
    // that code, but not a listed one.
    g.add("admin_dashboard_screen", "code_too_short", admin([](QWidget* screen) { typeCode(screen, QStringLiteral("307")); }));
    g.add("admin_dashboard_screen", "code_wrong", admin([](QWidget* screen) { typeCode(screen, QStringLiteral("1234")); }));
    g.add("admin_dashboard_screen", "code_wrong_then_emptied", admin([](QWidget* screen) {
              typeCode(screen, QStringLiteral("1234"));
              // Empties the field after a refused code and confirms again, to picture what follows
              // an earlier error rather than a first empty attempt.
              child<QLineEdit>(screen, "codeField")->clear();
              QTest::mouseClick(child<QPushButton>(screen, "confirmButton"), Qt::LeftButton);
          }));
    g.add("admin_dashboard_screen", "backup_code_unavailable", admin([](QWidget* screen) {
              QTest::mouseClick(child<QPushButton>(screen, "backupCodeButton"), Qt::LeftButton);
          }));
    g.add("admin_dashboard_screen", "content", unlocked());
    g.add("admin_dashboard_screen", "content_accounts", unlocked([](QWidget* screen) { scrollTo(screen, "foundCount"); }));
    g.add("admin_dashboard_screen", "content_search_and_filter", unlocked([](QWidget* screen) {
              QTest::keyClicks(child<QLineEdit>(screen, "searchField"), QStringLiteral("EXAMPLE"));
              QTest::mouseClick(child<QPushButton>(screen, "planChip_comfort"), Qt::LeftButton);
              auto* sort = child<QComboBox>(screen, "sortOrder");
              // Chosen by its data value, so the entry depends neither on the order of the choices
              // nor on their translated labels.
              sort->setCurrentIndex(sort->findData(QStringLiteral("price_desc")));
              // Scrolled last, because the search and filter can change the height of the page.
              scrollTo(screen, "listTools");
          }));
    g.add("admin_dashboard_screen", "content_nothing_found", unlocked([](QWidget* screen) {
              QTest::keyClicks(child<QLineEdit>(screen, "searchField"), QStringLiteral("nobody@"));
              scrollTo(screen, "listTools");
          }));
    g.add("admin_dashboard_screen", "management_panel", unlocked([](QWidget* screen) {
              QTest::mouseClick(child<QToolButton>(screen, "manageButton"), Qt::LeftButton);
          }));
    g.add("admin_dashboard_screen", "management_panel_moved", unlocked([](QWidget* screen) {
              QTest::mouseClick(child<QToolButton>(screen, "manageButton"), Qt::LeftButton);
              // Gives the sheet opened by the click a chance to appear before it is looked up.
              QCoreApplication::processEvents();
              // Looked up from the window, not among the screen's own children.
              ModalCard* sheet = ModalCard::current(screen->window(), "adminUserManagementSheet");
              for (const char* name : {"creditsSlider", "monthlyQuotaSlider", "priceSlider", "storageLimitSlider"}) {
                  auto* slider = sheet->findChild<QSlider*>(QString::fromLatin1(name));
                  slider->setFocus();
                  // One key press per slider moves each of them off its starting value; the focus
                  // is set first, as for a user at the keyboard.
                  QTest::keyClick(slider, Qt::Key_Right);
              }
          }));
    g.add("admin_dashboard_screen", "applied", unlocked([](QWidget* screen) {
              QTest::mouseClick(child<QToolButton>(screen, "manageButton"), Qt::LeftButton);
              QCoreApplication::processEvents();
              ModalCard* sheet = ModalCard::current(screen->window(), "adminUserManagementSheet");
              auto* credits = sheet->findChild<QSlider*>(QStringLiteral("creditsSlider"));
              credits->setFocus();
              // Page Up moves a slider by its page step, so the credits differ from their starting
              // value when the button below applies them.
              QTest::keyClick(credits, Qt::Key_PageUp);
              QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
          }));
}

} // namespace
// The first argument becomes part of a variable name and the registration's text, so it has to be
// a plain identifier.
TW_GALLERY_SCREENS(admin, install);
} // namespace tw::gallery
