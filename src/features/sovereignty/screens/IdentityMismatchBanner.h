#pragma once

#include <QPointer>
#include <QWidget>

namespace tw {

class ProviderContainer;

// The warning that the phrase on this device is not the one the signed-in
// account is bound to, with a way to import the right one. Watches the
// binding status itself; it takes no room unless the status is exactly a
// mismatch, so a home layout can always hold one.
class IdentityMismatchBanner : public QWidget {
    Q_OBJECT
public:
    explicit IdentityMismatchBanner(ProviderContainer& container, QWidget* parent = nullptr);

    // Pushes the phrase import screen.
    void openImport();

private:
    void watchStatus();

    QPointer<ProviderContainer> container_;
    QWidget* card_ = nullptr;
    int generation_ = 0;
};

} // namespace tw
