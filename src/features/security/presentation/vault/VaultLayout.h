#pragma once

#include "core/i18n/Translator.h"
#include "features/security/presentation/vault/VaultController.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace tw {

class ProviderContainer;

// One layout of the vault with its own controller: the narrow one (title bar,
// restore banner, logout) or the wide one (header with the cloud-only chip
// and a sync button usable while locked, two-column keys tab). The first
// unlock attempt runs once the layout has been shown.
class VaultLayout : public QWidget {
    Q_OBJECT
public:
    VaultLayout(ProviderContainer& container, VaultLayoutKind kind, QWidget* parent = nullptr);

    VaultController& controller() { return *controller_; }
    QTabBar* tabBar() const { return tabs_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString t(const char* mobile, const char* desktop, const TranslationArgs& args = {}) const;
    void render();
    QWidget* buildLocked(const char* objectName);
    void renderArchives();
    void renderKeys();
    QWidget* archiveCard(const NotarisationModel& record);
    QWidget* syncButton(const char* objectName, const QString& text, const QString& busyText);

    ProviderContainer& container_;
    VaultLayoutKind kind_;
    VaultController* controller_;
    bool started_ = false;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* archivesPage_ = nullptr;
    QStackedWidget* keysPage_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* archivesBody_ = nullptr;   // rebuilt
    QVBoxLayout* archivesBodyLayout_ = nullptr;
    QWidget* keysBody_ = nullptr;       // rebuilt
    QVBoxLayout* keysBodyLayout_ = nullptr;
    QWidget* header_ = nullptr;         // wide layout only, rebuilt
    QVBoxLayout* headerLayout_ = nullptr;
    std::set<std::string> openCards_;
};

} // namespace tw
