/*
 * Shows why start-up failed and offers one button, whose meaning is fixed at construction by
 * `alreadyRunning`. In the ordinary case a click asks for confirmation, wipes the key store,
 * deletes the open boxes and quits; when another copy holds the store, it quits at once. The work
 * itself is done by the callbacks in `ErrorScreenActions`, and an empty callback is skipped,
 * except that a missing confirmation falls back to the built-in dialog.
 */
#include "main/SecureInitializationErrorScreen.h"

#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/ui/AppTheme.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {
namespace {

// A shield outline in the accent gold.
class ShieldIcon : public QWidget {
public:
    explicit ShieldIcon(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(96, 96); }

protected:
    // Coordinates are fractions of the widget's size. At 96 by 96 the path starts at the top point
    // (48, 7.68), goes to the right shoulder (82.56, 21.12) and curves down to the tip (48,
    // 88.32). No brush is set, so only the outline is drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(AppTheme::kSeed), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double w = width(), h = height();
        QPainterPath path;
        path.moveTo(w * 0.5, h * 0.08);
        path.lineTo(w * 0.86, h * 0.22);
        path.cubicTo(w * 0.86, h * 0.58, w * 0.72, h * 0.80, w * 0.5, h * 0.92);
        // Mirrors the right side: the x fractions 0.86 and 0.72 become 0.14 and 0.28, which sum to
        // 1 in pairs. Change both curves together to keep the shield symmetrical.
        path.cubicTo(w * 0.28, h * 0.80, w * 0.14, h * 0.58, w * 0.14, h * 0.22);
        path.closeSubpath();
        p.drawPath(path);
    }
};

} // namespace

// The strings and callbacks are moved into the members, so the body has to read `error_` and
// `stackTrace_`, not the emptied parameters.
SecureInitializationErrorScreen::SecureInitializationErrorScreen(QString error, QString stackTrace, bool alreadyRunning,
                                                                 ErrorScreenActions actions, QWidget* parent)
    : QWidget(parent), error_(std::move(error)), stackTrace_(std::move(stackTrace)), alreadyRunning_(alreadyRunning),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("SecureInitializationErrorScreen"));
    // A child widget does not paint its palette's window colour unless this is set; without it the
    // white chosen below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* icon = new ShieldIcon(this);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = new QLabel(translate(QStringLiteral("ui.main.coffre_fort_securise")), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* subtitle = new QLabel(translate(QStringLiteral("ui.main.erreur_d_initialisation_du_stockage")), this);
    subtitle->setStyleSheet(QStringLiteral("color: #C93B2B; font-weight: 600;"));
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);

    auto* explanation = new QLabel(alreadyRunning_ ? translate(QStringLiteral("ui.main.application_deja_ouverte"))
                                                   : translate(QStringLiteral("ui.main.une_erreur_est_survenue_lors")),
                                   this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    layout->addWidget(explanation);

    auto* details = new QPlainTextEdit(this);
    details->setReadOnly(true);
    details->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The error and the trace are inserted into the translated text through its named
    // placeholders. The field is read-only plain text, so the content can be selected and copied
    // but not edited.
    details->setPlainText(translate(QStringLiteral("ui.main.details_techniques"),
                                    {{QStringLiteral("error"), error_}, {QStringLiteral("stackTrace"), stackTrace_}}));
    details->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid #C9C2B0; border-radius: 8px; }"));
    details_ = details;
    // The stretch factor of 1 gives the details the spare height, while the other rows keep their
    // natural size.
    layout->addWidget(details, 1);

    button_ = new QPushButton(alreadyRunning_ ? translate(QStringLiteral("ui.main.quitter"))
                                             : translate(QStringLiteral("ui.main.reinitialiser_le_stockage_quitter")),
                              this);
    button_->setObjectName(QStringLiteral("errorScreenAction"));
    button_->setMinimumHeight(48);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: #D4AF37; color: #1F1A0E; border: none; "
                                          "border-radius: 10px; font-weight: 600; }"));
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, &SecureInitializationErrorScreen::onButton);
}

QString SecureInitializationErrorScreen::detailsText() const {
    // The cast is sound because the constructor stores nothing but a `QPlainTextEdit` in
    // `details_`.
    return static_cast<QPlainTextEdit*>(details_)->toPlainText();
}

bool SecureInitializationErrorScreen::askConfirmation(QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, translate(QStringLiteral("ui.main.confirmer_reinitialisation_titre")),
                    translate(QStringLiteral("ui.main.confirmer_reinitialisation_message")), QMessageBox::NoButton,
                    parent);
    auto* confirm =
        box.addButton(translate(QStringLiteral("ui.main.confirmer_reinitialisation_bouton")), QMessageBox::DestructiveRole);
    auto* cancel = box.addButton(translate(QStringLiteral("ui.main.annuler")), QMessageBox::RejectRole);
    // Enter and Escape both lead to the cancel button, so confirming takes a deliberate choice of
    // the destructive one.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Compares the button itself, since with custom buttons the value returned by `exec` is not a
    // standard button code.
    return box.clickedButton() == confirm;
}

void SecureInitializationErrorScreen::onButton() {
    auto quit = [this] {
        if (actions_.quit) {
            actions_.quit();
        }
    };
    if (alreadyRunning_) {
        // The other copy is using the store: nothing here may touch it.
        quit();
        return;
    }
    // The injected confirmation wins; the dialog is used when none was given. A refusal leaves the
    // screen as it was, with the button still enabled.
    const bool confirmed = actions_.confirmWipe ? actions_.confirmWipe(this) : askConfirmation(this);
    if (!confirmed) {
        return;
    }
    // Disabled before the wipe so that a second click cannot start it again.
    button_->setEnabled(false);
    // Qt does not support exceptions leaving a slot, so both handlers stop them here. After a
    // failure the reason goes to the console and the run still ends through `quit`.
    try {
        // If this step throws, control jumps to the handlers and the boxes stay on disk.
        if (actions_.wipeKeyStore) {
            actions_.wipeKeyStore();
        }
        // Reached only when the key-store step succeeded.
        if (actions_.deleteOpenBoxes) {
            actions_.deleteOpenBoxes();
        }
    } catch (const std::exception& e) {
        consoleLine(std::string("[SECURITY] Réinitialisation du stockage incomplète: ") + e.what());
    } catch (...) {
        consoleLine("[SECURITY] Réinitialisation du stockage incomplète.");
    }
    quit();
}

} // namespace tw
