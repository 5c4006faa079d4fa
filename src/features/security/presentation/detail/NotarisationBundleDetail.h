#pragma once

#include "features/file_management/data/LocalDirectoryModel.h"
#include "features/security/data/records/NotarisationModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

class QComboBox;

namespace tw {

class ElidedLabel;
class ProofOpening;
class ProviderContainer;

// The detail of one proof, opened by the hub: a header and three tabs (the
// proof with its status, fields, time-stamp and actions; the decryption tab
// of ProofOpening; the management tab: title, description, folder, deletion).
// The hub owns the record, the folder list and the callbacks; the detail
// shows this record while it is open and never reloads it.
class NotarisationBundleDetail : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void()>;
    // Closes whatever hosts the detail (the hub's sheet or dialog).
    using Close = std::function<void()>;

    NotarisationBundleDetail(ProviderContainer& container, NotarisationModel record,
                             std::vector<LocalDirectoryModel> directories, Changed onChanged, Close close,
                             QWidget* parent = nullptr);
    ~NotarisationBundleDetail() override;

    static constexpr int kTabsHeight = 420;
    enum Tab { ProofTab = 0, DecryptionTab = 1, ManagementTab = 2 };

    struct State {
        std::optional<std::string> selectedDirectoryId; // none: the root
        std::optional<std::string> selectedWorkspaceId;
        bool isSaving = false;
        bool isAnchoring = false;
        bool isExportingToken = false;
        bool isDeleting = false;
    };
    const State& state() const { return state_; }
    const NotarisationModel& record() const { return record_; }
    ProofOpening* opening() const { return opening_; }
    void selectTab(Tab tab);

    // The actions behind the buttons.
    void finaliseDraft();
    void exportTimestampToken();
    void showCertificate();
    void showDirectoryPicker();
    void saveMetadataChanges();
    void deleteNotarisation();

private:
    QWidget* buildProofTab(bool isDraft);
    QWidget* buildManagementTab();
    QWidget* buildCryptoField(const char* name, const QString& label, const QString& value, const QString& linkUrl,
                              std::function<void()> onCopy);
    QWidget* buildTimestampBadge();
    QWidget* buildCatchUpNotice();
    QWidget* buildStatusCard(bool isDraft);
    QWidget* buildDraftCost();
    QWidget* buildAnchoredActions();
    QWidget* scrolling(QWidget* content);
    void showResumptionSuccessDialog(const NotarisationModel& anchored);
    void copyToClipboard(const QString& text, const QString& message);
    void closeDetail();
    void render();
    void renderManagement();
    void shareSaved(const NotarisationModel& saved, const std::string& workspaceId);
    double balance();

    ProviderContainer& container_;
    NotarisationModel record_;
    std::vector<LocalDirectoryModel> directories_;
    Changed onChanged_;
    Close close_;
    ProofOpening* opening_ = nullptr;
    State state_;
    bool closed_ = false;
    std::optional<double> lastBalance_;

    QTabBar* tabBar_ = nullptr;
    QStackedWidget* tabs_ = nullptr;
    // Proof tab, draft.
    QLabel* balanceText_ = nullptr;
    QPushButton* recharge_ = nullptr;
    QPushButton* finalise_ = nullptr;
    QPushButton* exportToken_ = nullptr;
    // Proof tab, anchored.
    QPushButton* pdf_ = nullptr;
    QPushButton* pcap_ = nullptr;
    QPushButton* download_ = nullptr;
    // Management tab.
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QPushButton* folderRow_ = nullptr;
    QLabel* folderIcon_ = nullptr;
    QLabel* folderName_ = nullptr;
    ElidedLabel* folderPath_ = nullptr;
    QWidget* workspaceBlock_ = nullptr;
    QComboBox* workspacePicker_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace tw
