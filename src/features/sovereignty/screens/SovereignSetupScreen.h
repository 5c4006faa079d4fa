#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QPushButton;

namespace tw {

class IdentitySetupController;
class ProviderContainer;

// The first screen of the identity, shown by the root gate while the device
// holds no phrase for the user: create a new phrase (once the account is
// known to own none) or import one. It stores nothing; the pushed screens
// store the phrase and return to the gate, which then moves on.
class SovereignSetupScreen : public QWidget {
    Q_OBJECT
public:
    // What the existing-identity dialog answers (0: closed without an answer).
    enum ExistingIdentityChoice { ImportPhrase = 1, PhraseLost = 2 };

    explicit SovereignSetupScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~SovereignSetupScreen() override;

    bool isLoading() const;
    // The continue button: checks the account, then opens what fits.
    void generate();
    void openImport();

private:
    void render();
    void askAboutExistingIdentity();
    void confirmLostPhrase();
    void open(QWidget* screen);

    QPointer<ProviderContainer> container_;
    std::unique_ptr<IdentitySetupController> controller_;
    QPushButton* continue_ = nullptr;
};

} // namespace tw
