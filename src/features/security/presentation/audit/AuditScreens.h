#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tw {

class AuditArchive;
class AuditController;
class ProviderContainer;
struct AuditState;

// The public verifier of an anchored proof, read by its transaction id; it
// works without a signed-in user. Everything it holds goes with it.
class AuditScreen : public QWidget {
    Q_OBJECT
public:
    // Builds the wide frame's sidebar (entry 3 selected); none: no sidebar.
    using SidebarFactory = std::function<QWidget*(ProviderContainer&)>;
    static constexpr int kWideFrom = 1024;
    static constexpr int kContentMaxWidth = 800;
    // The preview sheet's share of the window's height: opening, and the
    // range its handle drags it through.
    static constexpr double kPreviewOpenFraction = 0.8;
    static constexpr double kPreviewMinFraction = 0.5;
    static constexpr double kPreviewMaxFraction = 0.95;

    explicit AuditScreen(ProviderContainer& container, SidebarFactory sidebar = {}, QWidget* parent = nullptr);
    ~AuditScreen() override;

    AuditController* controller() const { return controller_; }

    void startAudit();
    void resetAudit();
    void decryptArchive();
    void previewEntry(std::size_t index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void updateFrame();
    QWidget* buildInputCard();
    QWidget* buildReportCard(const AuditState& s);
    QWidget* buildProofOnlyCard();
    QWidget* buildStep2Card(const AuditState& s);
    QWidget* buildStep3Card(const AuditState& s);
    QWidget* buildFileListCard(const AuditState& s);
    QWidget* buildCaptureReport(const AuditState& s);
    void showKeyDialog();
    void showHtmlSource(const QString& source);
    void exportPdf();

    ProviderContainer& container_;
    SidebarFactory sidebarFactory_;
    AuditController* controller_;
    QWidget* sidebarHost_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* appBar_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* refreshAction_ = nullptr;
    QLineEdit* txid_ = nullptr;
    QLineEdit* expectedHash_ = nullptr;
    QLineEdit* expectedKey_ = nullptr;
    QWidget* options_ = nullptr;
    QLabel* optionsToggle_ = nullptr;
    QPushButton* start_ = nullptr;
    QWidget* startRing_ = nullptr;
    QLineEdit* password_ = nullptr;
    QWidget* dynamic_ = nullptr;
    QVBoxLayout* dynamicLayout_ = nullptr;
    QPointer<QWidget> fileListCard_;
    std::shared_ptr<const AuditArchive> fileListOf_;
    // Screenshots decoded once per decrypted archive.
    std::shared_ptr<const AuditArchive> shotsOf_;
    std::map<std::size_t, QImage> shots_;
};

} // namespace tw
