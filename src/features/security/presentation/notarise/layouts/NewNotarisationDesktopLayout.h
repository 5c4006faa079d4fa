#pragma once

#include "features/security/presentation/notarise/layouts/NewNotarisationLayout.h"

class QProgressBar;

namespace tw {

// From 1024 wide: the form pane (import zone with hover, the picked files
// with their sizes and remove buttons, the form) beside a dark settings pane
// (anchoring choice, storage quota with the projection, cost card at the bottom).
class NewNotarisationDesktopLayout : public NewNotarisationLayout {
    Q_OBJECT
public:
    using RemoveFile = std::function<void(int index)>;

    NewNotarisationDesktopLayout(NewNotarisationFlow& flow, std::shared_ptr<BillingController> billing, Actions actions,
                                 RemoveFile remove, QWidget* parent = nullptr);

    ImportZone* importZone() const { return zone_; }

private:
    void renderOwn(const NotarisationBudget& budget) override;
    void renderFiles();

    RemoveFile remove_;
    ImportZone* zone_ = nullptr;
    QLabel* filesHeader_ = nullptr;
    QWidget* fileRows_ = nullptr;
    std::vector<std::filesystem::path> shownFiles_;
    bool shownBusy_ = false;
    QWidget* quota_ = nullptr;
    QLabel* quotaText_ = nullptr;
    QProgressBar* quotaBar_ = nullptr;
    QWidget* projection_ = nullptr;
    QLabel* projectionText_ = nullptr;
};

} // namespace tw
