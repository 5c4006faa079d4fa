#include "features/security/presentation/audit/AuditScreens.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace tw {
namespace {

// A titled page with a back arrow (shown when something lies beneath it).
void buildTitledPage(QWidget* page, VectorIcon::Shape icon, const QString& title, const QString& notice) {
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(page, theme.metrics.contentMaxWidth);
    auto* back = makeBackButton(translate("ui.audit_screen.retour"), page);
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (Navigator* navigator = Navigator::of(page)) navigator->close(page);
    });
    screen.topBar->addWidget(back, 0, Qt::AlignLeft);
    screen.content->addWidget(new VectorIcon(icon, theme.metrics.iconLarge, theme.seed, screen.column), 0, Qt::AlignHCenter);
    addText(screen.content, title, "title", "title");
    addText(screen.content, notice, "subtitle", "notice");
}

} // namespace

AuditScreen::AuditScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AuditScreen"));
    buildTitledPage(this, VectorIcon::Shape::Shield, translate("ui.audit_screen.titre"),
                    translate("ui.audit_screen.bientot_disponible"));
}

} // namespace tw
