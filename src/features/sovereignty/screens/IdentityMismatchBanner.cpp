/*
 * Builds a warning card that starts hidden, then follows the binding status to decide whether it
 * shows. The watched value is itself a future, so each update is judged at once and, if still
 * pending, again when it ends. generation_ numbers the updates so that a late result cannot
 * override a newer one.
 */
#include "features/sovereignty/screens/IdentityMismatchBanner.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/sovereignty/identity/IdentityProviders.h"
#include "features/sovereignty/screens/IdentityWidgets.h"
#include "features/sovereignty/screens/SeedImportScreen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

IdentityMismatchBanner::IdentityMismatchBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(&container) {
    setObjectName(QStringLiteral("IdentityMismatchBanner"));
    const AppTheme& theme = currentTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* card = new QFrame(this);
    card_ = card;
    card->setObjectName(QStringLiteral("mismatchCard"));
    QColor border(kIdentityWarningRed);
    border.setAlphaF(0.4f);
    // The border is written as HexArgb because the plain name() drops the alpha: 0.4 becomes 66 in
    // hexadecimal. The selector names the card, so the rule does not spread to the labels inside,
    // which are frames too.
    card->setStyleSheet(QStringLiteral("QFrame#mismatchCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
                            .arg(QColor(kIdentityPaleRed).name(), border.name(QColor::HexArgb))
                            .arg(theme.metrics.radius));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(theme.metrics.gap, theme.metrics.gap, theme.metrics.gap, theme.metrics.gapSmall);
    layout->setSpacing(theme.metrics.gapSmall);
    auto* row = new QHBoxLayout;
    row->setSpacing(theme.metrics.gapSmall + 4);
    row->addWidget(new VectorIcon(VectorIcon::Shape::KeyOff, 24, QColor(kIdentityWarningRed), card), 0, Qt::AlignTop);
    auto* text = new QLabel(translate(QStringLiteral("sovereignty.identity.mismatch_banner")), card);
    text->setObjectName(QStringLiteral("mismatchText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("border: none;"));
    setRole(text, "body");
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* action = makeButton(translate(QStringLiteral("sovereignty.identity.mismatch_banner_action")), "text",
                              "mismatchAction", card);
    connect(action, &QPushButton::clicked, this, &IdentityMismatchBanner::openImport);
    layout->addWidget(action, 0, Qt::AlignRight);
    outer->addWidget(card);

    // Only the card is hidden, not the banner: with no margins around it the layout then takes no
    // room.
    card_->hide();
    // Comes last because the first status is applied at once and needs card_.
    watchStatus();
}

void IdentityMismatchBanner::watchStatus() {
    if (!container_) return;
    const auto show = [this](const QFuture<std::optional<IdentityBindingStatus>>& status) {
        // If update 1 is pending when update 2 arrives, the counter is 2; the late end of update 1
        // compares 1 with 2 and changes nothing.
        const int generation = ++generation_;
        card_->setVisible(identityMismatchBannerVisible(status));
        if (status.isFinished()) return;
        // A computation that ends later decides then, unless a newer one replaced it.
        tw::onFailed(this, tw::then(this, QFuture<std::optional<IdentityBindingStatus>>(status),
                [this, generation, status](const std::optional<IdentityBindingStatus>&) {
                // Asks the same predicate again, now with the finished future, so both moments
                // follow one rule.
                if (generation == generation_) card_->setVisible(identityMismatchBannerVisible(status));
            }), [this, generation] {
                // A status that could not be computed gives no warning.
                if (generation == generation_) card_->hide();
            });
    };
    // The lambda serves twice: as the listener for later values and, here, for the value that
    // watch() returns now.
    show(container_->watch<QFuture<std::optional<IdentityBindingStatus>>>(identityBindingStatusProvider, this, show));
}

void IdentityMismatchBanner::openImport() {
    Navigator* navigator = Navigator::of(this);
    // Does nothing when the banner sits under no navigator or the container is gone.
    if (!navigator || !container_) return;
    navigator->push(createPageRoute(new SeedImportScreen(*container_)));
}

} // namespace tw
