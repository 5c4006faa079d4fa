#pragma once

#include "features/workspace/presentation/hub/WorkspaceScreenSupport.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace tw {

class ProgressRing;

// The form that founds a workspace, then shows its first invitation code
// once. The code lives only in this screen and is never logged.
class CreateWorkspaceScreen : public WorkspaceFormFrame {
    Q_OBJECT
public:
    explicit CreateWorkspaceScreen(ProviderContainer& container, WorkspaceScreenFactories factories = {},
                                   QWidget* parent = nullptr);

    QDateTime chosenExpiry() const { return state_.expiry; }
    bool isBusy() const { return state_.busy; }
    bool hasCode() const { return state_.code.has_value(); }

private:
    struct State {
        bool busy = false;
        QDateTime expiry;
        std::optional<QString> code;
        bool nameError = false;
    };
    void render();
    void chooseExpiry(int option);
    void create();
    void showSuccess();
    QDateTime now() const;

    State state_;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLabel* nameError_ = nullptr;
    std::vector<QPushButton*> chips_;
    QPushButton* createButton_ = nullptr;
    ProgressRing* ring_ = nullptr;
    QWidget* success_ = nullptr;
};

} // namespace tw
