#pragma once

#include "features/security/presentation/notarise/layouts/NewNotarisationLayout.h"

namespace tw {

// Below 1024 wide: one scrolling column (import zone with the total size,
// form, anchoring choice, password, cost card). Files can only be added.
class NewNotarisationMobileLayout : public NewNotarisationLayout {
    Q_OBJECT
public:
    NewNotarisationMobileLayout(NewNotarisationFlow& flow, std::shared_ptr<BillingController> billing, Actions actions,
                                QWidget* parent = nullptr);

private:
    void renderOwn(const NotarisationBudget& budget) override;
    ImportZone* zone_ = nullptr;
};

} // namespace tw
