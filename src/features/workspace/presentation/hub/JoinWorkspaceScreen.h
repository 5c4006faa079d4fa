#pragma once

#include "features/workspace/presentation/hub/WorkspaceScreenSupport.h"

#include <QString>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

class ProgressRing;

// Where an invitation code is typed, in four groups of four symbols; a
// successful join opens the workspace and puts its vault in this page's place.
class JoinWorkspaceScreen : public WorkspaceFormFrame {
    Q_OBJECT
public:
    explicit JoinWorkspaceScreen(ProviderContainer& container, WorkspaceScreenFactories factories = {},
                                 QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }
    CodeGroups groups() const;

private:
    void render();
    void segmentChanged(int index);
    void join();

    std::array<QLineEdit*, 4> fields_{};
    QWidget* errorPanel_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* joinButton_ = nullptr;
    ProgressRing* ring_ = nullptr;
    bool busy_ = false;
    std::optional<QString> error_;
};

} // namespace tw
