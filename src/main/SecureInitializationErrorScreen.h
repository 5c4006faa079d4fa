#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class QLabel;

namespace tw {

// What the error screen's button does, step by step; injected so that the
// screen does not reach the key store, the box or the window itself.
struct ErrorScreenActions {
    // Asks for an explicit confirmation that names what will be lost.
    std::function<bool(QWidget* parent)> confirmWipe;
    // Deletes the application's key-store items; throws on failure.
    std::function<void()> wipeKeyStore;
    // Deletes the boxes that are open, with their lock files; throws on failure.
    std::function<void()> deleteOpenBoxes;
    // Ends the run.
    std::function<void()> quit;
};

// The screen shown when the encrypted store could not be opened at start-up.
// When another copy of the application holds the store, it says so and offers
// only to quit: wiping would destroy the data that copy is using.
class SecureInitializationErrorScreen : public QWidget {
    Q_OBJECT
public:
    SecureInitializationErrorScreen(QString error, QString stackTrace, bool alreadyRunning,
                                    ErrorScreenActions actions, QWidget* parent = nullptr);

    QPushButton* actionButton() const { return button_; }
    QString detailsText() const;

    // The default confirmation: a modal dialog, "Cancel" by default.
    static bool askConfirmation(QWidget* parent);

private:
    void onButton();
    QString error_;
    QString stackTrace_;
    bool alreadyRunning_;
    ErrorScreenActions actions_;
    QPushButton* button_ = nullptr;
    QWidget* details_ = nullptr;
};

} // namespace tw
