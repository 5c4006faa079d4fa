#pragma once

#include "features/security/presentation/audit/verifier/HashVerifierState.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QAction;
class QFrame;
class QVBoxLayout;

namespace tw {

class ProviderContainer;
class ProgressRing;
class ElidedLabel;

// The file hash verifier: pick a file, read its SHA-256, compare it with an
// expected value, decrypt an archive and save the result. An AdaptiveLayout
// of the mobile and desktop layouts over the run's one HashVerifierNotifier.
class HashVerifierScreen : public QWidget {
    Q_OBJECT
public:
    // Builds the desktop layout's sidebar (entry 4 selected, no administration
    // entry); none: the page alone.
    using SidebarFactory = std::function<QWidget*(ProviderContainer&)>;
    explicit HashVerifierScreen(ProviderContainer& container, SidebarFactory sidebar = {}, QWidget* parent = nullptr);
};

// A button whose icon a small spinner replaces while its work runs.
class BusyButton;

// What both layouts share: the four steps, drawn from the notifier's state.
// The fields and flags belong to the layout; the expected-hash field starts
// with the state's expected hash, so another layout or a reopened screen
// compares what it shows.
class HashVerifierLayout : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Mobile, Desktop };
    static constexpr int kCopiedMarkMs = 2000;
    static constexpr int kDesktopCardWidth = 680;
    static constexpr int kDesktopSnackMs = 5000;
    static constexpr int kMobileSnackMs = 3000;

    bool copied() const { return copied_; }
    bool passwordVisible() const { return passwordVisible_; }

protected:
    HashVerifierLayout(ProviderContainer& container, Kind kind, QWidget* parent);
    // The steps, in one card (desktop) or one card each (mobile).
    void buildSteps(QVBoxLayout* desktopCard);
    QWidget* buildRestartControl();
    void render();
    void resizeEvent(QResizeEvent* event) override;

    ProviderContainer& container_;
    Kind kind_;
    std::shared_ptr<HashVerifierNotifier> notifier_;
    QVBoxLayout* body_ = nullptr; // where the mobile cards go

private:
    QString fileNameLine(const QString& name) const;
    QString fileSizeLine(std::uint64_t size) const;
    void pick();
    void copyHash();
    void decrypt();
    void save();
    void restart();

    bool copied_ = false;
    bool passwordVisible_ = false;

    BusyButton* import_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QWidget* fileNameRow_ = nullptr;
    ElidedLabel* fileName_ = nullptr;
    QWidget* fileSizeRow_ = nullptr;
    ElidedLabel* fileSize_ = nullptr;
    QFrame* error_ = nullptr;
    QList<QWidget*> hashParts_;    // steps 2 and 3 (and the mobile cards)
    QList<QWidget*> decryptParts_; // step 4
    QPlainTextEdit* hashBox_ = nullptr;
    QToolButton* copy_ = nullptr;
    QLineEdit* expectedLine_ = nullptr;
    QPlainTextEdit* expectedText_ = nullptr;
    QPushButton* compare_ = nullptr;
    QFrame* match_ = nullptr;
    QLineEdit* password_ = nullptr;
    QAction* eye_ = nullptr;
    BusyButton* decrypt_ = nullptr;
    QFrame* decryptError_ = nullptr;
    QPushButton* rehash_ = nullptr;
    QFrame* success_ = nullptr;
    QPushButton* save_ = nullptr;
    QWidget* savedRow_ = nullptr;
    ElidedLabel* savedPath_ = nullptr;
    QWidget* restart_ = nullptr;
};

class HashVerifierDesktopLayout : public HashVerifierLayout {
    Q_OBJECT
public:
    HashVerifierDesktopLayout(ProviderContainer& container, const HashVerifierScreen::SidebarFactory& sidebar,
                              QWidget* parent = nullptr);
};

class HashVerifierMobileLayout : public HashVerifierLayout {
    Q_OBJECT
public:
    explicit HashVerifierMobileLayout(ProviderContainer& container, QWidget* parent = nullptr);
};

} // namespace tw
