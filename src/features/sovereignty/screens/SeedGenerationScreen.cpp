/*
 * Draws a fresh phrase while the screen is being built, shows its words in a numbered two-column
 * grid and passes a copy to the quiz once the user says it is written down. The constructor fills
 * mnemonic_ before it makes any widget, because the grid is split from that string.
 * openVerification() later hands on the same string, so the quiz asks about the words that were
 * shown. The destructor wipes it.
 */
#include "features/sovereignty/screens/SeedGenerationScreen.h"

#include "core/crypto/Bytes.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/sovereignty/screens/IdentityWidgets.h"
#include "features/sovereignty/screens/SeedVerificationScreen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>

namespace tw {

SeedGenerationScreen::SeedGenerationScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(&container), mnemonic_(container.read(phraseGeneratorProvider)()) {
    setObjectName(QStringLiteral("SeedGenerationScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(this, theme.metrics.contentMaxWidth);

    auto* back = makeBackButton(translate(QStringLiteral("sovereignty.identity.back")), this);
    connect(back, &QToolButton::clicked, this, [this] {
        // Looked up at the click and not in the constructor, since the screen is built before it
        // is pushed onto a navigator.
        if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
    });
    screen.topBar->addWidget(back, 0, Qt::AlignLeft);

    addText(screen.content, translate(QStringLiteral("sovereignty.generation.title")), "title", "title");
    addText(screen.content, translate(QStringLiteral("sovereignty.generation.subtitle")), "subtitle", "subtitle");

    auto* notice = new QFrame(screen.column);
    notice->setObjectName(QStringLiteral("screenshotNotice"));
    setRole(notice, "panel");
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(theme.metrics.gap, theme.metrics.gapSmall + 4, theme.metrics.gap, theme.metrics.gapSmall + 4);
    noticeRow->setSpacing(theme.metrics.gapSmall + 4);
    noticeRow->addWidget(new VectorIcon(VectorIcon::Shape::Shield, 22, theme.primary, notice), 0, Qt::AlignTop);
    auto* noticeText = new QLabel(translate(QStringLiteral("sovereignty.generation.warning_screenshot")), notice);
    noticeText->setObjectName(QStringLiteral("screenshotWarning"));
    noticeText->setWordWrap(true);
    setRole(noticeText, "body");
    noticeRow->addWidget(noticeText, 1);
    screen.content->addWidget(notice);

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("phraseGrid"));
    grid->setSpacing(theme.metrics.gapSmall);
    // Splits on single spaces and drops empty parts, so a doubled or trailing space gives no blank
    // cell and shifts no position.
    const QStringList words = QString::fromStdString(mnemonic_).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < words.size(); ++i) {
        // Fills row by row: index 5, the sixth word, lands in row 2, column 1.
        grid->addWidget(new PhraseWordCell(i, words[i], QColor(), screen.column), i / 2, i % 2);
    }
    screen.content->addLayout(grid);
    screen.content->addSpacing(theme.metrics.gapSmall);

    auto* written = makeButton(translate(QStringLiteral("sovereignty.generation.button_written")), "primary",
                               "writtenButton", screen.column);
    written->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Check, 18, theme.onPrimary, devicePixelRatioF())));
    connect(written, &QPushButton::clicked, this, &SeedGenerationScreen::openVerification);
    screen.content->addWidget(written);
    screen.content->addStretch(1);
}

// The wipe sits in the destructor body because members are still alive there; the string frees its
// buffer afterwards.
SeedGenerationScreen::~SeedGenerationScreen() { secureWipe(mnemonic_); }

void SeedGenerationScreen::openVerification() {
    Navigator* navigator = Navigator::of(this);
    // container_ is a QPointer and turns null if the container goes first, while the quiz needs a
    // reference to a live one.
    if (!navigator || !container_) return;
    // The phrase is copied, not moved: this screen keeps its own, so another click after coming
    // back asks about the same words.
    navigator->push(createPageRoute(new SeedVerificationScreen(*container_, mnemonic_)));
}

} // namespace tw
