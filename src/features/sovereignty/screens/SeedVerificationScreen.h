#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tw {

class IdentityErrorBox;
class ProviderContainer;
class SeedVerificationController;

// Asks for the words at three positions of the phrase just shown, each among
// four candidates. All right: the phrase is stored for the user, bound to the
// account, and every route above the first is popped so the gate moves on.
// One wrong pick clears every pick; the questions stay the same.
class SeedVerificationScreen : public QWidget {
    Q_OBJECT
public:
    SeedVerificationScreen(ProviderContainer& container, std::string mnemonic, QWidget* parent = nullptr);
    ~SeedVerificationScreen() override;

    const SeedVerificationController& controller() const { return *controller_; }
    // The chip of `word` under the question of `position` (0-based), or none.
    QPushButton* chip(int position, const std::string& word) const;
    void submit();

private:
    void render();

    std::unique_ptr<SeedVerificationController> controller_;
    QStackedWidget* pages_ = nullptr;
    IdentityErrorBox* error_ = nullptr;
    std::map<int, std::vector<std::pair<std::string, QPushButton*>>> chips_;
    QPushButton* finish_ = nullptr;
    bool leaving_ = false;
};

} // namespace tw
