#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace tw {

class IdentityErrorBox;
class ProviderContainer;
class SeedImportController;
class VectorIcon;

// The phrase field: shown in clear for typing and pasting, but nothing
// leaves it for the clipboard or a drag.
class PhraseInput : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PhraseInput(QWidget* parent = nullptr);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Restores an existing phrase on this device. The phrase is stored only when
// it belongs to the signed-in account, or when the account has nothing to
// compare it with (then it is bound); afterwards every route above the first
// is popped.
class SeedImportScreen : public QWidget {
    Q_OBJECT
public:
    explicit SeedImportScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~SeedImportScreen() override;

    const SeedImportController& controller() const { return *controller_; }
    void restore();

private:
    void onTextChanged();
    void render();
    void renderWords();

    std::unique_ptr<SeedImportController> controller_;
    IdentityErrorBox* error_ = nullptr;
    PhraseInput* input_ = nullptr;
    QLabel* count_ = nullptr;
    VectorIcon* countCheck_ = nullptr;
    VectorIcon* countInfo_ = nullptr;
    QWidget* words_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QPushButton* restore_ = nullptr;
    QWidget* checking_ = nullptr;
    std::optional<std::vector<std::string>> shownWords_;
    bool leaving_ = false;
};

} // namespace tw
