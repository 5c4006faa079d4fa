#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tw {

class BusyButton;
class ProofDecryptionController;
class ProviderContainer;

// The decryption tab: the archive password, then the decrypted files with
// their previews and the extraction into a chosen folder. Shows the
// controller's state; a decryption made by the certificate run appears here
// too. Scrolls inside the box the detail gives it.
class ProofDecryptionTab : public QWidget {
    Q_OBJECT
public:
    ProofDecryptionTab(ProviderContainer& container, ProofDecryptionController& controller, QWidget* parent = nullptr);
    ~ProofDecryptionTab() override;

private:
    struct State {
        bool decrypting = false;
        bool decrypted = false;
        bool extracting = false;
    };
    void render();
    void renderFiles();
    void decrypt();
    void extract();
    void preview(const QString& name);

    ProviderContainer& container_;
    QPointer<ProofDecryptionController> controller_;
    State state_;
    QWidget* lockedView_ = nullptr;
    QWidget* openedView_ = nullptr;
    QLineEdit* password_ = nullptr;
    std::unique_ptr<BusyButton> decryptButton_;
    std::unique_ptr<BusyButton> extractButton_;
    QWidget* fileList_ = nullptr;
    QVBoxLayout* fileRows_ = nullptr;
    bool filesShown_ = false;
};

} // namespace tw
