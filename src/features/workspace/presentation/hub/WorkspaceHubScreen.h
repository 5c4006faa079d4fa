#pragma once

#include "features/workspace/presentation/hub/WorkspaceScreenSupport.h"

#include <QWidget>

#include <memory>

class QLabel;
class QMargins;
class QStackedWidget;
class QToolButton;

namespace tw {

class AdaptiveLayout;
class CardListPage;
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

// What both layouts share: the provider they watch, its redraws, the pages
// of their body (the empty view each builds, the cards, the error) and the
// screens they open.
class WorkspaceHubLayoutBase : public QWidget {
    Q_OBJECT
protected:
    WorkspaceHubLayoutBase(ProviderContainer& container, WorkspaceScreenFactories factories, bool desktop,
                           QWidget* parent);
    // Adds the list and error pages to body_, after the layout's empty view.
    void addListAndErrorPages(const QMargins& listPadding);
    // The error, the empty view or the cards, as the provider stands.
    void render();
    virtual QString loadErrorText() const = 0;
    // After each render: whether the cards are shown.
    virtual void listShown(bool /*shown*/) {}
    virtual void open(const std::string& workspaceId) = 0;
    void openCreate();
    void openJoin();
    void refresh();
    // Null when the provider could not be read; errorText_ then says why.
    std::shared_ptr<WorkspaceNotifier> notifier_;
    QString errorText_;
    ProviderContainer& container_;
    WorkspaceScreenFactories factories_;
    QStackedWidget* body_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* error_ = nullptr;
    CardListPage* list_ = nullptr;

private:
    void attach(std::shared_ptr<WorkspaceNotifier> notifier);
    QWidget* buildCard(const WorkspaceModel& workspace, int index);
    QMetaObject::Connection connection_;
    bool desktop_;
};

// The narrow layout: title bar with back, refresh and add, then the cards.
class WorkspaceHubMobileLayout : public WorkspaceHubLayoutBase {
    Q_OBJECT
public:
    WorkspaceHubMobileLayout(ProviderContainer& container, WorkspaceScreenFactories factories, QWidget* parent = nullptr);

private:
    QString loadErrorText() const override;
    void listShown(bool shown) override;
    void back();
    void showAddMenu();
    void open(const std::string& workspaceId) override;

    QToolButton* refresh_ = nullptr;
    QToolButton* add_ = nullptr;
    bool opening_ = false;
};

// The desktop layout: sidebar, header with create and join, then the cards.
class WorkspaceHubDesktopLayout : public WorkspaceHubLayoutBase {
    Q_OBJECT
public:
    WorkspaceHubDesktopLayout(ProviderContainer& container, WorkspaceScreenFactories factories,
                              QWidget* parent = nullptr);

private:
    QString loadErrorText() const override;
    void open(const std::string& workspaceId) override;
};

} // namespace tw
