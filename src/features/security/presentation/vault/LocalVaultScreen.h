#pragma once

#include "features/security/presentation/vault/VaultLayout.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace tw {

class ProviderContainer;

// The wide layout: a state of its own, created anew at every switch to a
// wide window, so each switch starts locked and asks again.
class LocalVaultDesktopLayout : public VaultLayout {
    Q_OBJECT
public:
    explicit LocalVaultDesktopLayout(ProviderContainer& container, QWidget* parent = nullptr)
        : VaultLayout(container, VaultLayoutKind::Desktop, parent) {}
};

// The local vault. Its own (narrow) layout lives as long as the screen and
// asks for the unlock the first time it is shown; from a window 1024 wide
// the desktop layout is shown instead. Closing the screen forgets every
// secret it revealed.
class LocalVaultScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesktopMinWidth = 1024;

    explicit LocalVaultScreen(ProviderContainer& container, QWidget* parent = nullptr);

    VaultLayout* mobileLayout() const { return mobile_; }
    // Null while the narrow layout is shown.
    LocalVaultDesktopLayout* desktopLayout() const { return desktop_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void chooseLayout();

    ProviderContainer& container_;
    QStackedLayout* stack_;
    VaultLayout* mobile_;
    QPointer<LocalVaultDesktopLayout> desktop_;
};

} // namespace tw
