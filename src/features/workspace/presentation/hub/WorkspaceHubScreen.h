#pragma once

#include "features/workspace/presentation/hub/WorkspaceScreenSupport.h"

#include <QWidget>

#include <memory>

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QToolButton;

namespace tw {

class AdaptiveLayout;
class WorkspaceNotifier;
struct WorkspaceModel;

// The entry to the workspaces: the signed-in user's list, opening one in its
// vault, creating and joining. The narrow layout below 1024 wide, the
// desktop layout (with the sidebar) from 1024.
class WorkspaceHubScreen : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceHubScreen(ProviderContainer& container, WorkspaceScreenFactories factories = {},
                                QWidget* parent = nullptr);
    AdaptiveLayout* adaptive() const { return adaptive_; }

private:
    AdaptiveLayout* adaptive_;
};

// What both layouts share: the provider they watch, its redraws, and the
// screens they open.
class WorkspaceHubLayoutBase : public QWidget {
    Q_OBJECT
protected:
    WorkspaceHubLayoutBase(ProviderContainer& container, WorkspaceScreenFactories factories, QWidget* parent);
    virtual void render() = 0;
    void openCreate();
    void openJoin();
    void refresh();
    // Null when the provider could not be read; errorText_ then says why.
    std::shared_ptr<WorkspaceNotifier> notifier_;
    QString errorText_;
    ProviderContainer& container_;
    WorkspaceScreenFactories factories_;

private:
    void attach(std::shared_ptr<WorkspaceNotifier> notifier);
    QMetaObject::Connection connection_;
};

// The narrow layout: title bar with back, refresh and add, then the cards.
class WorkspaceHubMobileLayout : public WorkspaceHubLayoutBase {
    Q_OBJECT
public:
    WorkspaceHubMobileLayout(ProviderContainer& container, WorkspaceScreenFactories factories, QWidget* parent = nullptr);

private:
    void render() override;
    void back();
    void showAddMenu();
    QWidget* buildCard(const WorkspaceModel& workspace, int index);
    void open(const std::string& workspaceId);

    QToolButton* refresh_ = nullptr;
    QToolButton* add_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* listPage_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    bool opening_ = false;
};

// The desktop layout: sidebar, header with create and join, then the cards.
class WorkspaceHubDesktopLayout : public WorkspaceHubLayoutBase {
    Q_OBJECT
public:
    WorkspaceHubDesktopLayout(ProviderContainer& container, WorkspaceScreenFactories factories,
                              QWidget* parent = nullptr);

private:
    void render() override;
    QWidget* buildCard(const WorkspaceModel& workspace, int index);
    void open(const std::string& workspaceId);

    QStackedWidget* body_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* listPage_ = nullptr;
    QVBoxLayout* list_ = nullptr;
};

} // namespace tw
