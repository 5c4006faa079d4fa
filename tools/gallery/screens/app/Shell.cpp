// The shell's screens and widgets: src/features/shell, src/features/home,
// src/features/onboarding, the colour picker of src/core/ui/widgets.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ViverovColorPicker.h"
#include "features/auth/AuthProviders.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace tw::gallery {
namespace {

// Puts a fake with a fixed user behind firebaseAuthProvider. Callers run it before they make their
// widget, so that what the widget reads from the container is already the fake.
void signIn(Scene& scene, const char* email) {
    auto auth = std::make_shared<FakeFirebaseAuth>();
    auth->user = firebase::AuthUser{"gallery-user", email, true, {}};
    scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
    // The capture keeps the fake alive until the scene ends, when its hold is released.
    scene.atEnd([auth] { auth->hold->release(); });
}

// The entry is an index into the default destinations. install() passes DesktopSidebar values, so
// their numbers must match the order of the entries; a negative value would turn into a huge
// index.
Builder destination(int entry) {
    return [=](Scene& scene) -> QWidget* {
        signIn(scene, "camille.durand@example.fr");
        return SidebarDestinations::defaults().entries[static_cast<std::size_t>(entry)](scene.container());
    };
}

// The sidebar on its own, beside an empty page, with the administration entry.
Builder administratorSidebar(const char* email) {
    // Only the pointer to the email is copied, not its characters, so the text must outlive the
    // Builder; a string literal does.
    return [=](Scene& scene) -> QWidget* {
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new DesktopSidebar(scene.container(), DesktopSidebar::Administration, QString::fromUtf8(email),
                                          true, page));
        // The stretch takes the width that is left, so the sidebar is not spread over the page.
        row->addStretch(1);
        return page;
    };
}

// The picker as a folder dialog holds it: a panel of the dialog's width.
Builder colourPicker(const QColor& initial, std::function<void(ViverovColorPicker*)> act = {}) {
    // Capturing by value copies the colour itself although initial is a reference, so a temporary
    // QColor may be passed.
    return [=](Scene& scene) -> QWidget* {
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        auto* outer = new QVBoxLayout(page);
        auto* panel = new QFrame(page);
        setRole(panel, "panel");
        panel->setMaximumWidth(360);
        auto* inner = new QVBoxLayout(panel);
        inner->setContentsMargins(20, 20, 20, 20);
        // The picker's callback does nothing: a chosen colour shows only in the picker itself. The
        // panel is its parent and owns it.
        auto* picker = new ViverovColorPicker(initial, [](const QColor&) {}, panel);
        inner->addWidget(picker);
        // Equal stretches above and below centre the panel vertically, while the alignment centres
        // it across the page.
        outer->addStretch(1);
        outer->addWidget(panel, 0, Qt::AlignHCenter);
        outer->addStretch(1);
        // Calling an empty std::function throws, so a picture without an action registers nothing.
        // The raw picker pointer stays good while the page that holds it lives.
        if (act) scene.afterShown([act, picker](QWidget*) { act(picker); });
        return page;
    };
}

void install(Gallery& g) {
    g.add("desktop_sidebar", "administrator_long_email",
          administratorSidebar("camille.durand-de-la-fontaine.notaire@etude-exemple-tres-longue.fr"));
    // The email is a null QString, and the flag that administratorSidebar() sets to true is false
    // here.
    g.add("desktop_sidebar", "no_email", [](Scene& scene) -> QWidget* {
        auto* page = new QWidget;
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new DesktopSidebar(scene.container(), DesktopSidebar::Billing, QString(), false, page));
        row->addStretch(1);
        return page;
    });
    g.add("titled_page", "audit", destination(DesktopSidebar::Audit));
    g.add("titled_page", "admin_dashboard", destination(DesktopSidebar::Administration));
    g.add("viverov_color_picker", "default_folder_colour", colourPicker(QColor(0x55, 0x7A, 0x61)));
    g.add("viverov_color_picker", "custom_hue", colourPicker(QColor(0x55, 0x7A, 0x61), [](ViverovColorPicker* picker) {
              // The bar is used without a check, so the picker must have a child named hueBar. The
              // click falls at two thirds of its width and half its height: on a bar 300 wide and
              // 20 high, at (200, 10).
              auto* bar = picker->findChild<QWidget*>(QStringLiteral("hueBar"));
              QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 2 / 3, bar->height() / 2));
          }));
    g.add("viverov_color_picker", "typed_code", colourPicker(QColor(0xD4, 0xAF, 0x37), [](ViverovColorPicker* picker) {
              auto* field = picker->findChild<QLineEdit*>(QStringLiteral("hexField"));
              // Selecting the old code first makes the typed keys replace it. They arrive one by
              // one, so the field passes through partial codes such as "c2" before it holds
              // "c27d56".
              field->selectAll();
              QTest::keyClicks(field, QStringLiteral("c27d56"));
          }));
}

} // namespace
TW_GALLERY_SCREENS(shell, install);
} // namespace tw::gallery
