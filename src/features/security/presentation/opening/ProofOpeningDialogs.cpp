/*
 * Builds the dialogs and small widgets used around a proof's archive, and writes chosen files to
 * disk. The dialog functions open a card, fill it, connect its buttons and return at once, so
 * answers come through callbacks after the card is closed. The two save functions ask for a path
 * on the calling thread, then write in the background and report a SaveOutcome holding a path, an
 * error, or neither when the user cancelled. Both write through QSaveFile, so an interrupted write
 * does not replace an existing file.
 */
#include "features/security/presentation/opening/ProofOpeningDialogs.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/log/UncaughtErrors.h"
#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"

#include <QBuffer>
#include <QFile>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace tw {

namespace {

constexpr const char* kBundle = "ui.notarisation_bundle_detail.";
constexpr int kErrorBoxMaxHeight = 250;
// Share of the window's height, not of the screen's, from which the preview's minimum height is
// derived.
constexpr double kPreviewHeightShare = 0.9;

QString bundleText(const char* key, const TranslationArgs& args = {}) {
    return translate(QString::fromLatin1(kBundle) + QString::fromLatin1(key), args);
}

// The icon and title row that heads the certificate's dialogs.
void addHeading(QVBoxLayout* layout, VectorIcon::Shape shape, const QColor& colour, const QString& title) {
    auto* row = new QHBoxLayout();
    row->setSpacing(currentTheme().metrics.gapSmall);
    row->addWidget(new VectorIcon(shape, 28, colour), 0, Qt::AlignTop);
    auto* label = new QLabel(title);
    label->setWordWrap(true);
    setRole(label, "subtitle");
    row->addWidget(label, 1);
    layout->addLayout(row);
}

// The two text buttons at the foot of a dialog, on its right: a key of the
// detail's texts and an object name each.
struct Action {
    const char* key;
    const char* objectName;
};
// Returns the buttons in the order given, first one on the left. They are not connected to
// anything yet; the caller does that.
std::pair<QPushButton*, QPushButton*> addActions(ModalCard* dialog, Action first, Action second) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* a = makeButton(bundleText(first.key), "text", first.objectName, dialog->card());
    auto* b = makeButton(bundleText(second.key), "text", second.objectName, dialog->card());
    row->addWidget(a);
    row->addWidget(b);
    dialog->cardLayout()->addLayout(row);
    return {a, b};
}

} // namespace

// Shows a name cut to the width available, with the whole name as tooltip. The ignored horizontal
// policy and the minimum width of 1 stop a long name from widening the layout around it.
EntryNameLabel::EntryNameLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    setToolTip(full_);
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(full_);
}

void EntryNameLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Elides from the full name, not from the text on display, so a label that grows again gets
    // its hidden characters back.
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, width());
    // Setting text asks for a new layout, so it is skipped when the visible text has not changed.
    if (shown != text()) setText(shown);
}

// Lays a hidden progress ring over the centre of a primary button. The ring's object name is the
// button's name plus "Spinner", so "save" would give "saveSpinner".
BusyButton::BusyButton(const QString& label, const char* objectName, QWidget* parent)
    : label_(label), button_(makeButton(label, "primary", objectName, parent)) {
    auto* layout = new QHBoxLayout(button_);
    layout->setContentsMargins(0, 0, 0, 0);
    ring_ = new ProgressRing(22, button_);
    ring_->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Spinner"));
    layout->addWidget(ring_, 0, Qt::AlignCenter);
    ring_->hide();
}

// Disabling the button blocks further clicks while work runs. The label is emptied so that it does
// not show behind the ring, and is put back from the stored copy afterwards.
void BusyButton::setBusy(bool busy) {
    button_->setEnabled(!busy);
    button_->setText(busy ? QString() : label_);
    ring_->setVisible(busy);
}

// Returns before the user answers. The callback runs on a non-empty password, after the dialog is
// closed; cancelling or confirming an empty field closes the dialog without calling it.
void askArchivePassword(QWidget* context, std::function<void(const QString&)> onConfirmed) {
    const AppTheme& theme = currentTheme();
    ModalCard* dialog = ModalCard::open(context, /*dismissible=*/true, "proofPdfPasswordDialog");
    QVBoxLayout* layout = dialog->cardLayout();
    addHeading(layout, VectorIcon::Shape::Lock, theme.seed, bundleText("cle_de_dechiffrement"));
    addText(layout, bundleText("saisissez_votre_phrase_secrete_pour"), "body", "proofPdfPasswordText")
        ->setAlignment(Qt::AlignLeft);
    auto* field = new QLineEdit(dialog->card());
    field->setObjectName(QStringLiteral("proofPdfPasswordField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(bundleText("cle_secrete"));
    field->setMinimumHeight(theme.metrics.controlHeight);
    layout->addWidget(field);
    auto [cancel, confirm] = addActions(dialog, {"annuler", "proofPdfPasswordCancel"}, {"confirmer", "proofPdfPasswordConfirm"});
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    auto accept = [dialog, field, onConfirmed] {
        // As typed: the opening tries it exactly, then trimmed.
        const QString password = field->text();
        // The text is read before closing because the field belongs to the card. Closing before
        // the callback keeps this dialog from staying over whatever the callback opens.
        dialog->close();
        if (!password.isEmpty()) onConfirmed(password);
    };
    QObject::connect(confirm, &QPushButton::clicked, dialog, accept);
    // The Return key and the confirm button share one handler, so both follow the same rule for an
    // empty field.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, accept);
    field->setFocus();
}

void showProofPdfError(QWidget* context, const QString& error) {
    const AppTheme& theme = currentTheme();
    ModalCard* dialog = ModalCard::open(context, /*dismissible=*/true, "proofPdfErrorDialog");
    QVBoxLayout* layout = dialog->cardLayout();
    addHeading(layout, VectorIcon::Shape::ErrorCircle, theme.error, bundleText("une_erreur_est_survenue"));
    addText(layout, bundleText("details_de_l_erreur"), "caption", "proofPdfErrorLabel")->setAlignment(Qt::AlignLeft);
    // Built once and used for both the box and the copy button, so the clipboard receives the text
    // that is displayed.
    const QString text = bundleText("erreur_lors_du_chiffrement_ou", {{QStringLiteral("e"), error}});
    auto* box = new QPlainTextEdit(text, dialog->card());
    box->setObjectName(QStringLiteral("proofPdfErrorText"));
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setRole(box, "codeBox");
    // Height follows the line breaks plus four spare lines, held between 80 and 250. With a line
    // spacing of 16, no break gives 64, raised to 80; two breaks give 96; twenty give 384, cut to
    // 250, and the box scrolls. Lines wrapped by the box's width are not counted.
    const int lines = box->fontMetrics().lineSpacing() * (text.count(QLatin1Char('\n')) + 4);
    box->setFixedHeight(std::min(kErrorBoxMaxHeight, std::max(80, lines)));
    layout->addWidget(box);
    auto [copy, close] = addActions(dialog, {"copier_l_erreur", "proofPdfErrorCopyButton"},
                                    {"fermer", "proofPdfErrorCloseButton"});
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, text] {
        logUncaught(copyWithFeedback(dialog, text, bundleText("message_d_erreur_copie_dans")));
    });
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
}

// Offers the container export with an optional telemetry part. Closing the sheet any other way
// than with the export button does not call onExport.
void showPcapOptionsSheet(QWidget* context, PcapExportOptions options,
                          std::function<void(const PcapExportOptions&)> onExport) {
    ModalCard* sheet = ModalCard::open(context, /*dismissible=*/true, "pcapExportSheet");
    sheet->placeAsBottomSheet();
    QVBoxLayout* layout = sheet->cardLayout();
    addText(layout, translate("pcap_export.title"), "subtitle", "pcapExportTitle");
    addText(layout, translate("pcap_export.desc"), "body", "pcapExportDescription");
    auto* row = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* label = new QLabel(translate("pcap_export.telemetry_label"));
    label->setWordWrap(true);
    setRole(label, "body");
    // The caption explains either what the option adds or why the switch below it is disabled.
    auto* subtitle = new QLabel(translate(options.telemetryAvailable ? "pcap_export.telemetry_desc"
                                                                     : "pcap_export.telemetry_unavailable"));
    subtitle->setObjectName(QStringLiteral("pcapTelemetrySubtitle"));
    subtitle->setWordWrap(true);
    setRole(subtitle, "caption");
    texts->addWidget(label);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* toggle = new QCheckBox(sheet->card());
    toggle->setObjectName(QStringLiteral("pcapTelemetrySwitch"));
    // Telemetry is left out unless the user turns it on, even when it is available.
    toggle->setChecked(false);
    toggle->setEnabled(options.telemetryAvailable);
    toggle->setAccessibleName(label->text());
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    auto* exportButton = makeButton(translate("pcap_export.export"), "primary", "pcapExportButton", sheet->card());
    layout->addWidget(exportButton);
    QObject::connect(exportButton, &QPushButton::clicked, sheet, [sheet, toggle, options, onExport] {
        PcapExportOptions chosen = options;
        // Starts from a copy of the given options and changes one field. Availability is tested
        // again, so the choice cannot be true for a record without telemetry, whatever the switch
        // says.
        chosen.withTelemetry = options.telemetryAvailable && toggle->isChecked();
        // The switch has been read by now, so the sheet can go before the export begins.
        sheet->close();
        onExport(chosen);
    });
}

// Shows PDF bytes in a bottom sheet. The context must not be null, as its window gives the preview
// its height. The bytes may be released after the call, because the buffer holds its own copy.
void showPdfPreview(QWidget* context, const QString& name, const QByteArray& bytes) {
    ModalCard* sheet = ModalCard::open(context, /*dismissible=*/true, "proofPdfPreviewSheet");
    sheet->placeAsBottomSheet();
    QVBoxLayout* layout = sheet->cardLayout();
    layout->addWidget(makeDragHandle(sheet->card()), 0, Qt::AlignHCenter);
    auto* header = new QHBoxLayout();
    // The elided label takes the free width of the header, so a long file name leaves room for the
    // close button.
    auto* title = new EntryNameLabel(name, sheet->card());
    title->setObjectName(QStringLiteral("proofPdfPreviewTitle"));
    setRole(title, "subtitle");
    header->addWidget(title, 1);
    auto* close = new QToolButton(sheet->card());
    close->setObjectName(QStringLiteral("proofPdfPreviewClose"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(bundleText("fermer"));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 18px; border: none; padding: 4px; }")
                             .arg(currentTheme().onSurface.name()));
    header->addWidget(close);
    layout->addLayout(header);
    layout->addWidget(makeDivider(sheet->card()));

    // The document reads from this buffer while pages are drawn, not just during load. Making both
    // children of the sheet keeps them alive as long as the view and frees them with it.
    auto* buffer = new QBuffer(sheet);
    buffer->setData(bytes);
    // The device has to be open for reading before the document loads from it.
    buffer->open(QIODevice::ReadOnly);
    auto* document = new QPdfDocument(sheet);
    document->load(buffer);
    auto* view = new QPdfView(sheet->card());
    view->setObjectName(QStringLiteral("proofPdfPreview"));
    view->setDocument(document);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    const QWidget* window = context->window();
    // For a window 1000 high this gives 900 - 140 = 760. It is a minimum, and the stretch factor
    // lets the view take more.
    view->setMinimumHeight(static_cast<int>(window->height() * kPreviewHeightShare) - 140);
    layout->addWidget(view, 1);
    QObject::connect(close, &QToolButton::clicked, sheet, [sheet] { sheet->close(); });
}

// Writes the whole content or throws with the path and the reason. The callers catch this inside
// their background tasks and turn it into text.
void writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The tests run in order and stop at the first failure. A short write counts as one, and the
    // target is replaced by commit alone, so a full disk leaves an earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    }
}

// Asks where to save, then writes the bytes in the background. Early exits call done before this
// function returns, while a write calls it later, so callers must be ready for both.
void saveWithDialog(platform::FileSelectorFacility* selector, QWidget* host, const QString& title,
                    const QString& fileName, const QString& extension, QByteArray bytes, QObject* receiver,
                    std::function<void(const SaveOutcome&)> done) {
    if (selector == nullptr || !selector->isAvailable()) {
        done({std::nullopt, translate("proof_open.no_save_dialog")});
        return;
    }
    std::optional<QString> path;
    try {
        // The filter is built from the extension: "pdf" gives "PDF (*.pdf)".
        path = selector->chooseSaveFile(host, title, fileName,
                                        {QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension)});
    } catch (const std::exception& e) {
        done({std::nullopt, QString::fromUtf8(e.what())});
        return;
    }
    if (!path || path->isEmpty()) {
        // Cancelling yields an outcome with neither path nor error, which callers read as nothing
        // to report.
        done({});
        return;
    }
    // The bytes are moved into the task rather than shared with the caller, whose own variable may
    // be gone when the write starts.
    tw::then(receiver, runInBackground([path = *path, bytes = std::move(bytes)]() -> SaveOutcome {
        try {
            writeWholeFile(path, bytes);
            return {path, {}};
        } catch (const std::exception& e) {
            return {std::nullopt, QString::fromUtf8(e.what())};
        }
    }), [done](const SaveOutcome& outcome) { done(outcome); });
}

// Does the same for content already in a file, copying it piece by piece so that a large package
// is not loaded into memory. The source file must stay in place until done is called.
void saveFileWithDialog(platform::FileSelectorFacility* selector, QWidget* host, const QString& title,
                        const QString& fileName, const QString& extension, const QString& sourceFile,
                        QObject* receiver, std::function<void(const SaveOutcome&)> done) {
    if (selector == nullptr || !selector->isAvailable()) {
        done({std::nullopt, translate("proof_open.no_save_dialog")});
        return;
    }
    std::optional<QString> path;
    try {
        path = selector->chooseSaveFile(host, title, fileName,
                                        {QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension)});
    } catch (const std::exception& e) {
        done({std::nullopt, QString::fromUtf8(e.what())});
        return;
    }
    if (!path || path->isEmpty()) {
        done({});
        return;
    }
    QFuture<SaveOutcome> copy = runInBackground([path = *path, sourceFile]() -> SaveOutcome {
        QFile in(sourceFile);
        QSaveFile out(path);
        // Returning early discards the unfinished output, since QSaveFile drops its temporary file
        // when it is destroyed without a commit.
        if (!in.open(QIODevice::ReadOnly)) return {std::nullopt, QStringLiteral("%1: %2").arg(sourceFile, in.errorString())};
        if (!out.open(QIODevice::WriteOnly)) return {std::nullopt, QStringLiteral("%1: %2").arg(path, out.errorString())};
        // One buffer of 1 << 20 = 1,048,576 bytes serves the whole copy. It is left uninitialised
        // because read fills it, and only the n bytes just read are written.
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        // A 2.5 MiB source takes full reads of 1 MiB twice, then one of 0.5 MiB, and the next
        // returns 0 and ends the loop. A read error gives -1 and ends it too, so the source's
        // error state is examined afterwards, before the commit.
        for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;) {
            if (out.write(buffer.constData(), n) != n) return {std::nullopt, QStringLiteral("%1: %2").arg(path, out.errorString())};
        }
        if (in.error() != QFileDevice::NoError || !out.commit()) {
            return {std::nullopt, QStringLiteral("%1: %2").arg(path, out.errorString())};
        }
        return {path, {}};
    });
    static_cast<void>(tw::then(receiver, copy, [done](const SaveOutcome& outcome) { done(outcome); }));
}

} // namespace tw
