#pragma once

#include "core/i18n/Translator.h"
#include "features/security/presentation/vault/controller/VaultController.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace tw {

class ProviderContainer;
class VaultArchiveDelegate;
class VaultArchiveList;
class VaultArchiveListModel;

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
    // The archive list (rows painted as they scroll into view; an open card is a widget of its row).
    VaultArchiveList* archiveList() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString t(const char* mobile, const char* desktop, const TranslationArgs& args = {}) const;
    void render();
    QWidget* buildLocked(const char* objectName);
    void renderArchives();
    // The search over the list: only the rows change, cards are built for
    // open rows alone.
    void applySearch();
    void showMessages(const QString& query);
    // Builds the open cards of the shown rows; `rebuild`: also those already built.
    void refreshOpenCards(bool rebuild);
    void toggleCard(const std::string& fileHash);
    QWidget* openCardHolder(const NotarisationModel& record);
    QWidget* restoreBanner(int missing);
    void renderKeys();
    QString cardCaption(const NotarisationModel& record) const;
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
    QStackedWidget* archivesStack_ = nullptr; // the messages, or the list
    QWidget* archivesBody_ = nullptr;   // rebuilt: banner and the empty or no-result texts
    QVBoxLayout* archivesBodyLayout_ = nullptr;
    QVBoxLayout* listBannerLayout_ = nullptr; // rebuilt: the narrow layout's restore banner over the list
    VaultArchiveList* list_ = nullptr;
    VaultArchiveListModel* model_ = nullptr;
    VaultArchiveDelegate* delegate_ = nullptr;
    QWidget* stamp_ = nullptr; // the closed card the delegate paints with, never shown
    int missing_ = 0;
    QWidget* keysBody_ = nullptr;       // rebuilt
    QVBoxLayout* keysBodyLayout_ = nullptr;
    QWidget* header_ = nullptr;         // wide layout only, rebuilt
    QVBoxLayout* headerLayout_ = nullptr;
    std::set<std::string> openCards_;
};

} // namespace tw
