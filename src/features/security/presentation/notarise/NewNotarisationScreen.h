#pragma once

#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace tw {

class AdaptiveLayout;
class BillingController;
class NewNotarisationLayout;
class NotarisationResultDialog;
class ProviderContainer;

// Where a signed-in user turns picked files into a proof. Takes nothing but
// the container; opened by the home screens, the hub and the capture notices
// on a route of their navigator. Returns true to its opener through the
// result dialog's button, nothing when left with the back button (which
// works during a run and does not stop it).
class NewNotarisationScreen : public QWidget {
    Q_OBJECT
public:
    explicit NewNotarisationScreen(ProviderContainer& container, QWidget* parent = nullptr);
    NewNotarisationScreen(ProviderContainer& container, NewNotarisationFlow::Options options,
                          QWidget* parent = nullptr);
    ~NewNotarisationScreen() override;

    NewNotarisationFlow& flow() { return *flow_; }
    // The layout shown (null before the first layout pass).
    NewNotarisationLayout* currentLayout() const;
    NotarisationResultDialog* resultDialog() const;

    // The start action: the form's rules, then the flow's run.
    void startNotarisation(bool saveAsDraft);

Q_SIGNALS:
    // The screen is leaving: true after the result dialog, false on back.
    void closing(bool result);

private:
    void leave(bool result);
    void showResult(const NotarisationModel& record);
    void openBilling();

    QPointer<ProviderContainer> container_;
    NewNotarisationFlow* flow_;
    std::shared_ptr<BillingController> billing_;
    AdaptiveLayout* adaptive_ = nullptr;
    QPointer<NotarisationResultDialog> dialog_;
};

} // namespace tw
