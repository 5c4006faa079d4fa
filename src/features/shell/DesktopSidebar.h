#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace tw {

class ProviderContainer;

// The navigation column of the desktop layouts. Each desktop screen places
// it at its left edge with its own entry selected. Entry 0 returns to the
// root gate's screen (the home) by removing every route above the gate;
// entries 1 to 7 open their screen with a desktop route that replaces the
// current one, and never the gate's route (above the gate they are pushed).
// The referral and help entries push their screen with an ordinary route.
class DesktopSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    enum Entry { Home = 0, Hub, Workspaces, Audit, HashVerifier, Billing, Vault, Administration };

    // `email` may be empty; `isAdministrator` shows the administration entry.
    DesktopSidebar(ProviderContainer& container, int selectedIndex, QString email, bool isAdministrator,
                   QWidget* parent = nullptr);

    int selectedIndex() const { return selected_; }

    // What choosing entry `index` does (nothing for the current entry, for
    // an unknown index, or for the administration entry without the flag).
    void navigate(int index);
    void openReferral();
    void openHelp();

    // The avatar's letter: the e-mail's first character in upper case, "U" without one.
    static QString avatarLetter(const QString& email);

private:
    ProviderContainer& container_;
    int selected_;
    bool isAdministrator_;
};

// One entry of the sidebar: icon and label; highlighted when selected, a
// faint background under the mouse pointer; a tap anywhere runs its action.
class SidebarItem : public QWidget {
    Q_OBJECT
public:
    SidebarItem(int icon, const QString& label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }
    QString label() const { return label_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    void animateTo(double target);
    int icon_;
    QString label_;
    bool selected_;
    bool hovered_ = false;
    double hoverLevel_ = 0; // 0 to 1, animated
    std::function<void()> onTap_;
};

} // namespace tw
