#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <QDialog>

class QPushButton;

namespace tw {

// The end of a successful run: an anchored proof (green, with its txid) or a
// local draft (gold, no txid). Only its button closes it.
class NotarisationResultDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr QRgb kGold = 0xFFD4AF37;
    static constexpr QRgb kGreen = 0xFF557A61;

    NotarisationResultDialog(const NotarisationModel& record, QWidget* parent);
    bool isDraft() const { return draft_; }
    QPushButton* doneButton() const { return done_; }

Q_SIGNALS:
    void donePressed();

protected:
    void reject() override {} // neither Escape nor a click outside closes it

private:
    bool draft_;
    QPushButton* done_;
};

} // namespace tw
