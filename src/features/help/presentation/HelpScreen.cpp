/*
 * Builds the help menu as a column of tiles, each joining an icon and two translation keys to an
 * action. Most tiles push a new page through the Navigator, while the store tile hands a URL to
 * the platform launcher and reports failure in a snack bar. Tiles keep keys rather than texts, so
 * a language change only has to run retranslate() on the screen, which passes it on to every tile.
 */
#include "features/help/presentation/HelpScreen.h"

#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/help/presentation/FaqScreen.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/help/presentation/HelpParts.h"
#include "features/help/presentation/HelpProviders.h"
#include "features/help/presentation/SupportReportScreen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tw {
namespace {

constexpr int kMaxWidth = 640;
constexpr int kTileIcon = 28;

} // namespace

// The two keys are stored as bare pointers and read again on each language change, so they must
// outlive the tile. String literals do.
HelpTile::HelpTile(VectorIcon::Shape glyph, const char* titleKey, const char* subtitleKey, QWidget* parent)
    : HelpClickable(parent), titleKey_(titleKey), subtitleKey_(subtitleKey) {
    const AppTheme& theme = currentTheme();
    // Qt style sheets write the "::" of a namespaced class as "--", so this selector matches
    // tw::HelpTile. Renaming the class or its namespace means changing the selector too.
    setStyleSheet(QStringLiteral("tw--HelpTile { background: %1; border: 1px solid %2; border-radius: %3px; }"
                                 "tw--HelpTile:focus { border: 2px solid %4; }")
                      .arg(QColor(kHelpCardBackground).name(), theme.outline.name())
                      .arg(theme.metrics.radius)
                      .arg(QColor(kHelpGold).name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme.metrics.gap, theme.metrics.gap, theme.metrics.gap, theme.metrics.gap);
    row->setSpacing(theme.metrics.gap);
    row->addWidget(new VectorIcon(glyph, kTileIcon, QColor(kHelpGold), this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("tileTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 600; color: %2;")
                              .arg(theme.type.subtitle)
                              .arg(theme.onSurface.name()));
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("tileSubtitle"));
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setWordWrap(true);
    setRole(subtitle_, "caption");
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    row->addWidget(new VectorIcon(VectorIcon::Shape::ChevronForward, 20, theme.onSurfaceVariant, this), 0, Qt::AlignVCenter);
    // The labels are empty until this call, so it has to follow the creation of both.
    retranslate();
}

// The accessible name and description are copied from the labels, which keeps a screen reader in
// step with the visible language.
void HelpTile::retranslate() {
    title_->setText(translate(titleKey_));
    subtitle_->setText(translate(subtitleKey_));
    setAccessibleName(title_->text());
    setAccessibleDescription(subtitle_->text());
}

HelpScreen::HelpScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("HelpScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeHelpColumn(this, kMaxWidth);
    title_ = addHelpTitleBar(screen, this, translate("support.help.title")).title;
    screen.content->setSpacing(theme.metrics.gap - 4);

    // This lambda captures locals by reference and is only called inside the constructor. The
    // action it receives is stored in the connection and runs later, so an action must capture
    // what it needs by value or through this.
    auto addTile = [&](const char* name, VectorIcon::Shape glyph, const char* title, const char* subtitle,
                       std::function<void()> action) {
        auto* tile = new HelpTile(glyph, title, subtitle, screen.column);
        tile->setObjectName(QString::fromLatin1(name));
        connect(tile, &HelpTile::activated, this, std::move(action));
        screen.content->addWidget(tile);
    };
    // The page is created on the click, so each visit starts with a fresh screen.
    addTile("helpTileFaq", VectorIcon::Shape::Faq, "support.help.faq", "support.help.faq_desc",
            [this] { open(new FaqScreen(container_)); });
    addTile("helpTileBug", VectorIcon::Shape::Bug, "support.help.report_bug", "support.help.report_bug_desc",
            [this] { open(new SupportReportScreen(container_, SupportReportKind::bug)); });
    addTile("helpTileFeedback", VectorIcon::Shape::Feedback, "support.help.feedback", "support.help.feedback_desc",
            [this] { open(new SupportReportScreen(container_, SupportReportKind::feedback)); });
    // No in-app store here: the tile opens the download page, and only when one is set.
    const QUrl page = container_.read(helpDownloadPageProvider);
    // The setting is read once, here. Without a page the tile is never created, and a later change
    // of the setting does not add it to an open screen.
    if (!page.isEmpty()) {
        addTile("helpTileStore", VectorIcon::Shape::StarOutline, "support.help.rate_store", "support.help.rate_store_desc", [this, page] {
            // The launcher is read at the click, not at construction, so one installed after the
            // screen was built is still found.
            platform::UrlLauncherFacility* launcher = container_.read(helpUrlLauncherProvider);
            bool opened = false;
            try {
                // The checks run left to right and stop at the first false, so a null launcher is
                // never dereferenced. No launcher, an unavailable one, a refused URL and an
                // exception all lead to the same error message.
                opened = launcher != nullptr && launcher->isAvailable() && launcher->openUrl(page);
            } catch (const std::exception&) {
                opened = false;
            }
            if (!opened) showSnackBar(this, translate("support.help.rate_store_error"), SnackKind::Error);
        });
    }
    screen.content->addStretch(1);
    connect(&Translator::instance(), &Translator::languageChanged, this, &HelpScreen::retranslate);
}

void HelpScreen::retranslate() {
    title_->setText(translate("support.help.title"));
    // The search goes through nested children as well, which is needed because the tiles sit in
    // the inner column and not directly under the screen.
    for (HelpTile* tile : findChildren<HelpTile*>()) tile->retranslate();
}

// Takes over a page that has no parent yet. It goes to the navigator in a route, or is deleted
// when this screen is not inside a navigator, so it does not leak.
void HelpScreen::open(QWidget* page) {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->push(createPageRoute(page));
    } else {
        delete page;
    }
}

} // namespace tw
