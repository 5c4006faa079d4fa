#pragma once

#include "core/state/ProviderContainer.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace tw {

// The screens the desktop sidebar opens, built on demand. Each screen
// family replaces its titled page here once it is built.
struct SidebarDestinations {
    using Factory = std::function<QWidget*(ProviderContainer&)>;
    // Indexed by the sidebar entry; entry 0 (the home) is the gate's screen, never built here.
    std::array<Factory, 8> entries;
    Factory referral;
    Factory help;

    static SidebarDestinations defaults();
};

extern const Provider<std::shared_ptr<const SidebarDestinations>> sidebarDestinationsProvider;

// The billing screen with the shell's sidebar; what the recharge links of
// the notarisation screens open (billingScreenFactoryProvider).
QWidget* makeBillingScreen(ProviderContainer& container);

// What the sidebar shows of the signed-in account.
struct SidebarAccount {
    QString email;
    bool isAdministrator = false;
};
// From the signed-in user (empty without one) and the administrator setting
// (`adminAccessProvider`).
SidebarAccount sidebarAccount(ProviderContainer& container);

// The administrator setting: `TARNWICK_ADMIN_EMAILS` of the deployment's
// .env, e-mail addresses separated by commas; an e-mail must equal one of
// them character for character, letter case included (see AdminAccess).
bool isConfiguredAdministrator(const QString& email, const QString& setting);
bool isConfiguredAdministrator(const QString& email);

// A page's centred column with its title and a short notice; with
// `withBack`, a back arrow that closes the TitledPage holding it.
QWidget* makeTitledColumn(const QString& titleKey, bool withBack);

// Stands for a screen of the sidebar that its subsystem fills later: its
// title and a short notice; on the desktop with the sidebar and its entry
// selected, else (and for pages without an entry) with a back arrow when
// there is a route to go back to.
class TitledPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNoEntry = -1;
    TitledPage(ProviderContainer& container, const QString& objectName, const QString& titleKey,
               int sidebarEntry = kNoEntry, QWidget* parent = nullptr);
};

} // namespace tw
