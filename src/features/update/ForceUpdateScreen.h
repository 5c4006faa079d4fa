#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

namespace tw {

class ProviderContainer;

// The blocking update screen: its only action opens the configured update
// link outside the application.
class ForceUpdateScreen : public QWidget {
    Q_OBJECT
public:
    // Opens a link in the system's browser or store; false when nothing took it.
    using OpenExternal = std::function<bool(const QUrl&)>;

    explicit ForceUpdateScreen(ProviderContainer& container, OpenExternal openExternal = {}, QWidget* parent = nullptr);

    // Parses the link leniently (nothing happens when it cannot be parsed) and
    // opens it; a link the platform cannot open is logged.
    void openUpdateLink(const QString& link);

private:
    OpenExternal openExternal_;
};

} // namespace tw
