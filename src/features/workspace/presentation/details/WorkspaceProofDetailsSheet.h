#pragma once

#include "core/state/ProviderContainer.h"
#include "features/workspace/data/WorkspaceModels.h"
#include "features/workspace/presentation/details/WorkspaceProofArchive.h"
#include "features/workspace/presentation/details/WorkspaceProofExtraction.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tw {

class ModalCard;
namespace net {
class CancelToken;
}

// How the sheet opens a shared proof (download, check, decryption, entries),
// run on a worker. The default builds the download from the signed-in user,
// the backend requests and the private temporary folder; tests and the
// gallery put their own in its place.
using WorkspaceProofOpener = std::function<WorkspaceProofOpening(
    const std::optional<nlohmann::ordered_json>& notarisationMap, const std::string& password,
    const std::shared_ptr<net::CancelToken>& cancel)>;
extern const Provider<WorkspaceProofOpener> workspaceProofOpenerProvider;

// One proof shared into the open workspace: its shared metadata, the shared
// archive password, its anchoring record and the files of its archive, which
// it fetches from the moment it is shown and extracts into a chosen folder.
// Everything fetched lives as long as the sheet: the checked ciphertext in a
// temporary file, the decrypted entries in memory; the local archive cache
// is neither read nor written.
class WorkspaceProofDetailsSheet : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool isLoading = false;
        std::optional<QString> errorMessage;
        std::vector<std::string> fileNames;
        // Each name once, decrypted, in memory until the sheet closes.
        std::shared_ptr<const WorkspaceProofContents> fileContents = std::make_shared<WorkspaceProofContents>();
        bool showKey = false;
        bool extracting = false;
    };

    WorkspaceProofDetailsSheet(ProviderContainer& container, DecryptedWorkspaceBundle bundle, QDateTime sharedAt,
                               bool isDialog, QWidget* parent = nullptr);
    ~WorkspaceProofDetailsSheet() override;

    const State& state() const { return state_; }
    // The handle's strip that drags the bottom sheet; none in the dialog.
    QWidget* grip() const { return grip_; }

    // The bottom sheet's share of the window's height while dragged by its handle.
    static constexpr double kOpenFraction = 0.85;
    static constexpr double kMinFraction = 0.5;
    static constexpr double kMaxFraction = 0.95;

Q_SIGNALS:
    void closeRequested();

private:
    void build();
    void downloadAndDecrypt();
    void extractAllFiles();
    void askBeforeReplacing(const QString& folder, const std::vector<std::string>& existing);
    void writeInto(const QString& folder);
    void render();
    QWidget* section(QVBoxLayout* body, const QString& title, const char* objectName);
    void addMetaRow(QVBoxLayout* card, const QString& label, const QString& value);
    void addCopyRow(QVBoxLayout* card, const QString& label, const QString& value, const char* objectName);

    ProviderContainer& container_;
    const DecryptedWorkspaceBundle bundle_;
    const QDateTime sharedAt_;
    const bool isDialog_;
    State state_;
    std::shared_ptr<TempFile> download_; // the checked ciphertext, until the sheet closes
    std::shared_ptr<net::CancelToken> cancel_;

    QWidget* grip_ = nullptr;
    QLabel* keyText_ = nullptr;
    QToolButton* reveal_ = nullptr;
    QWidget* filesCard_ = nullptr;
    QVBoxLayout* filesLayout_ = nullptr;
};

// Shows the sheet over the window of `from` and returns its card: a dialog
// 640 wide (isDialog, the desktop layout) or a bottom sheet at 85% of the
// window's height. It goes with `from`.
ModalCard* showWorkspaceProofDetails(ProviderContainer& container, QWidget* from, DecryptedWorkspaceBundle bundle,
                                     QDateTime sharedAt, bool isDialog);

} // namespace tw
