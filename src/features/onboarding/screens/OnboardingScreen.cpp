#include "features/onboarding/screens/OnboardingScreen.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ScreenParts.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

OnboardingScreen::OnboardingScreen(ProviderContainer&, std::function<void()> onCompleted, QWidget* parent)
    : QWidget(parent), onCompleted_(std::move(onCompleted)) {
    setObjectName(QStringLiteral("OnboardingScreen"));
    ScreenColumn parts = makeScreenColumn(this, currentTheme().metrics.contentMaxWidth);
    parts.content->addStretch(1);
    addText(parts.content, translate("ui.onboarding_screen.bienvenue"), "title", "title");
    addText(parts.content, translate("ui.onboarding_screen.presentation"), "body", "presentation");
    parts.content->addSpacing(currentTheme().metrics.gap);
    finishButton_ = makeButton(translate("ui.onboarding_screen.commencer"), "primary", "finishButton", this);
    parts.content->addWidget(finishButton_);
    parts.content->addStretch(1);
    connect(finishButton_, &QPushButton::clicked, this, &OnboardingScreen::finish);
}

void OnboardingScreen::finish() {
    // A second click while the gate moves on must not complete twice.
    if (finished_) return;
    finished_ = true;
    finishButton_->setEnabled(false);
    if (onCompleted_) onCompleted_();
}

} // namespace tw
