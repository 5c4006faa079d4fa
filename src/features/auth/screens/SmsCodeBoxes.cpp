/*
 * Spreads a short code over single-character inputs that behave like one field. A change in any
 * box reaches onChanged(), which moves the focus and then, if no box is empty, emits completed();
 * listeners fetch the text through code(). The boxes are the sole store of the digits.
 */
#include "features/auth/screens/SmsCodeBoxes.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace tw {

SmsCodeBoxes::SmsCodeBoxes(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("codeBoxes"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(currentTheme().metrics.codeBoxSpacing);
    for (int i = 0; i < kLength; ++i) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("codeBox%1").arg(i));
        box->setAccessibleName(translate(QStringLiteral("ui.sms_code_boxes.chiffre"), {{QStringLiteral("n"), QString::number(i + 1)}}));
        box->setMaxLength(1);
        box->setAlignment(Qt::AlignCenter);
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        box->setMinimumWidth(36);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setRole(box, "codeBox");
        // textChanged also fires for text set by code, so filling the boxes programmatically moves
        // the focus and can emit completed() too.
        connect(box, &QLineEdit::textChanged, this, [this, i] { onChanged(i); });
        row->addWidget(box, 1);
        boxes_[static_cast<std::size_t>(i)] = box;
    }
    setFocusProxy(boxes_[0]);
}

// Empty boxes add nothing and leave no gap: with the third of 123456 missing, the result is
// "12456".
QString SmsCodeBoxes::code() const {
    QString joined;
    for (const QLineEdit* box : boxes_) joined += box->text();
    return joined;
}

bool SmsCodeBoxes::isComplete() const {
    return std::all_of(boxes_.begin(), boxes_.end(), [](const QLineEdit* b) { return !b->text().isEmpty(); });
}

void SmsCodeBoxes::onChanged(int index) {
    const bool filled = !boxes_[static_cast<std::size_t>(index)]->text().isEmpty();
    if (filled && index < kLength - 1) {
        boxes_[static_cast<std::size_t>(index + 1)]->setFocus(Qt::OtherFocusReason);
    } else if (!filled && index > 0) {
        boxes_[static_cast<std::size_t>(index - 1)]->setFocus(Qt::OtherFocusReason);
    }
    if (isComplete()) Q_EMIT completed();
}

} // namespace tw
