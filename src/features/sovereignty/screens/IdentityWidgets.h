#pragma once

#include "core/state/ProviderContainer.h"
#include "core/ui/widgets/layout/FlowLayout.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/sovereignty/identity/SeedVerificationController.h"

#include <QColor>
#include <QFrame>
#include <QLayout>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tw {

// The warning red and its pale ground of the identity screens' error boxes and banner.
inline constexpr QRgb kIdentityWarningRed = 0xFFC94A4A;
inline constexpr QRgb kIdentityPaleRed = 0xFFFDF2F2;
// The green of a complete phrase.
inline constexpr QRgb kIdentityGreen = 0xFF2A6753;

// Where a new phrase comes from (a secure 12-word phrase); the gallery shows a fake one.
extern const Provider<std::function<std::string()>> phraseGeneratorProvider;
// The generator each verification quiz draws its questions with.
extern const Provider<std::function<QuizRandom()>> quizRandomProvider;

// "01" to "12": a phrase position as the user counts it, on two digits.
QString phrasePositionLabel(int index);

// A red error line with its icon on a pale red ground; hidden while it has no text.
class IdentityErrorBox : public QFrame {
    Q_OBJECT
public:
    explicit IdentityErrorBox(QWidget* parent = nullptr);
    void setMessage(const std::optional<std::string>& key);
    QString text() const;

private:
    QLabel* text_;
};

// One cell of a phrase grid: the position and the word, never selectable.
class PhraseWordCell : public QFrame {
    Q_OBJECT
public:
    PhraseWordCell(int index, const QString& word, QColor accent, QWidget* parent = nullptr);
};

// A small question over the whole window: a title, a text and one button per
// answer. The card's closed(int) carries the answer given to
// addChoiceAnswer, or 0 when it was dismissed (Escape, a click beside it).
ModalCard* openChoiceDialog(QWidget* context, const QString& title, const QString& body);
// `answer` must be above 0. Buttons come in the order added, at the end of the line.
QPushButton* addChoiceAnswer(ModalCard* dialog, const QString& text, const char* role, int answer,
                             const char* objectName, std::optional<QColor> colour = std::nullopt);

} // namespace tw
