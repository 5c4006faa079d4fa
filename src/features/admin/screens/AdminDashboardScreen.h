#pragma once

#include "features/admin/AdminAccess.h"
#include "features/admin/AdminUsers.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tw {

class AuthStateNotifier;
class ModalCard;
class ProviderContainer;

// The administrators' dashboard: a gate in front (waiting, error, denied
// page, access-code screen) and, once a code is accepted during this visit,
// a local preview of business figures and sample accounts that can be
// adjusted in memory. Nothing is read from or written to any store or peer.
class AdminDashboardScreen : public QWidget {
    Q_OBJECT
public:
    // The wide layout's sidebar: administration entry selected, for this e-mail.
    using SidebarFactory = std::function<QWidget*(ProviderContainer&, const QString& email)>;

    explicit AdminDashboardScreen(ProviderContainer& container, SidebarFactory sidebar = {}, QWidget* parent = nullptr);
    ~AdminDashboardScreen() override;

    AdminGateView view() const { return view_; }
    bool isUnlocked() const { return state_.isUnlocked; }
    bool isDesktop() const { return state_.isDesktop; }
    const std::vector<AdminUserItem>& users() const { return state_.users; }
    const AdminListQuery& listQuery() const { return state_.query; }
    // The rows the list shows, in its order.
    std::vector<std::size_t> filteredAndSortedUsers() const;

private:
    struct State {
        bool isDesktop = false;
        bool isUnlocked = false;
        bool codeError = false;     // the last confirmed code was not accepted
        QString code;               // the code field's text
        QString validationKey;      // the validator's message, shown until the next confirm
        AdminListQuery query;
        std::vector<AdminUserItem> users = sampleAdminUsers();
    };

    // The widgets of the content on screen (none while locked).
    struct ContentRefs {
        QPointer<QLineEdit> search;
        QPointer<QLabel> count;
        QPointer<QVBoxLayout> list;
        QPointer<QWidget> listBox;
        std::vector<QPointer<QPushButton>> chips;
        QPointer<QComboBox> sort;
    };

    void followAuth(const std::shared_ptr<AuthStateNotifier>& notifier);
    void rebuild();
    void render();
    void close();

    QWidget* buildLoadingScreen();
    QWidget* buildErrorScreen();
    QWidget* buildAccessDeniedScreen();
    QWidget* buildZeroTrustVerificationScreen(const QString& email);
    QWidget* buildDashboardContent();
    QWidget* buildContentLayout(bool desktop);
    QWidget* buildPage(bool desktop);
    QWidget* buildUserTile(std::size_t row);

    void confirmCode();
    void lock();
    void renderCode();
    void renderUsers();
    void openUserManagementPanel(std::size_t row);
    QString planLabel(const QString& plan) const;

    ProviderContainer& container_;
    SidebarFactory sidebar_;
    std::shared_ptr<AuthStateNotifier> auth_;
    QString authError_;
    QString email_;
    State state_;
    AdminGateView view_ = AdminGateView::Loading;
    QVBoxLayout* root_ = nullptr;
    QPointer<QWidget> current_;
    QString codeEmail_; // the e-mail the code screen on show was built for
    ContentRefs content_;
    // The code screen's widgets, while it is shown.
    QPointer<QLineEdit> codeField_;
    QPointer<QLabel> validatorLine_;
    QPointer<QLabel> codeErrorLine_;
    QPointer<ModalCard> panel_;
};

} // namespace tw
