#pragma once

#include <QPointer>
#include <QWidget>

#include <string>

namespace tw {

class ProviderContainer;

// Shows a phrase generated for this screen alone, once, for the user to write
// down, then leads to the quiz that stores it. The phrase lives in this
// screen's memory only: it is not stored, logged, selectable or copyable, and
// a new visit of the screen generates a new one.
class SeedGenerationScreen : public QWidget {
    Q_OBJECT
public:
    explicit SeedGenerationScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~SeedGenerationScreen() override;

    // Pushes the quiz about this screen's phrase.
    void openVerification();

private:
    QPointer<ProviderContainer> container_;
    std::string mnemonic_;
};

} // namespace tw
