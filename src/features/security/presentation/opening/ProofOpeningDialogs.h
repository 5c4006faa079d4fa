#pragma once

#include "features/security/presentation/proof/ProofExport.h"

#include <QByteArray>
#include <QLabel>
#include <QString>

#include <functional>
#include <optional>

class QFrame;
class QObject;
class QPushButton;
class QWidget;

namespace tw {

class ProgressRing;
namespace platform {
class FileSelectorFacility;
}

// A name on one line, cut with an ellipsis to the width it is given; the
// whole name in its tooltip.
class EntryNameLabel : public QLabel {
public:
    EntryNameLabel(QString text, QWidget* parent);
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString full_;
};

// A full-width primary button that shows a progress ring in place of its
// label while busy.
class BusyButton {
public:
    BusyButton(const QString& label, const char* objectName, QWidget* parent);
    QPushButton* button() const { return button_; }
    void setBusy(bool busy);

private:
    QString label_;
    QPushButton* button_;
    ProgressRing* ring_;
};

// The certificate's password dialog: the trimmed text when confirmed and
// not blank; nothing (no call) otherwise.
void askArchivePassword(QWidget* context, std::function<void(const QString& password)> onConfirmed);

// The certificate's error dialog: the error's text, selectable and copyable.
void showProofPdfError(QWidget* context, const QString& error);

// The container's options sheet; `onExport` only when its button is pressed.
void showPcapOptionsSheet(QWidget* context, PcapExportOptions options,
                          std::function<void(const PcapExportOptions&)> onExport);

// A PDF entry shown in a sheet, without any action but closing it.
void showPdfPreview(QWidget* context, const QString& name, const QByteArray& bytes);

// The platform's save dialog, then the bytes written on a worker to the
// chosen path (a whole file or none). `done` runs on the UI thread while
// `receiver` lives: the path, nothing when cancelled, or the error's text.
struct SaveOutcome {
    std::optional<QString> path;
    QString error;
};
void saveWithDialog(platform::FileSelectorFacility* selector, QWidget* host, const QString& title,
                    const QString& fileName, const QString& extension, QByteArray bytes, QObject* receiver,
                    std::function<void(const SaveOutcome&)> done);

// The same for a file already written (a large export): copied on a worker,
// a piece at a time, to the chosen path through a temporary beside it.
void saveFileWithDialog(platform::FileSelectorFacility* selector, QWidget* host, const QString& title,
                        const QString& fileName, const QString& extension, const QString& sourceFile,
                        QObject* receiver, std::function<void(const SaveOutcome&)> done);

// Writes a whole file through a temporary beside it. Throws std::system_error.
void writeWholeFile(const QString& path, const QByteArray& bytes);

} // namespace tw
