/*
 * Builds three pieces around the capture screen: a notice for narrow windows, a dialog that asks
 * for the archive password twice, and a dialog that shows the sealed record. Each is laid out once
 * in its constructor. In the password dialog, the button and the Return key both lead to confirm,
 * which checks the two texts, closes the dialog and then emits the trimmed password. Accepting and
 * rejecting both pass through done, where the fields are emptied. The success dialog changes
 * nothing itself: it emits donePressed and leaves closing to the receiver.
 */
#include "features/web_constat/screens/ConstatWidgets.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/web_constat/presentation/WebConstatState.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

WebConstatMobileLayout::WebConstatMobileLayout(std::function<void()> onBack, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WebConstatMobileLayout"));
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gap, theme.metrics.gapSmall);
    auto* back = makeBackButton(QString(), bar);
    back->setObjectName(QStringLiteral("noticeBack"));
    // The callback is copied into the connection because the constructor's parameter is gone by
    // the time of a click. With an empty callback the button does nothing.
    connect(back, &QToolButton::clicked, this, [onBack] {
        if (onBack) onBack();
    });
    barLayout->addWidget(back);
    auto* barTitle = new QLabel(translate("web_constat.title"), bar);
    barTitle->setObjectName(QStringLiteral("noticeBarTitle"));
    barTitle->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    barLayout->addWidget(barTitle, 1);
    outer->addWidget(bar);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(theme.metrics.pagePadding, theme.metrics.pagePadding, theme.metrics.pagePadding,
                               theme.metrics.pagePadding);
    column->setSpacing(theme.metrics.gap);
    // One part of stretch above and two below place the block above the middle: 300 spare pixels
    // become 100 above and 200 below.
    column->addStretch(1);
    auto* tile = new QFrame(body);
    tile->setObjectName(QStringLiteral("noticeIconBox"));
    tile->setFixedSize(96, 96);
    // The rule is tied to the object name because a bare background rule would also apply to the
    // icon inside the tile.
    tile->setStyleSheet(QStringLiteral("#noticeIconBox { background: rgba(212, 175, 55, 0.15); border-radius: 24px; }"));
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->addWidget(new VectorIcon(VectorIcon::Shape::Desktop, 48, QColor::fromRgba(kConstatGold), tile), 0,
                          Qt::AlignCenter);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    addText(column, translate("web_constat.title"), "title", "noticeTitle");
    addText(column, translate("web_constat.desktop_only"), "body", "noticeText");
    column->addStretch(2);
    outer->addWidget(body, 1);
}

namespace {

// A password field with its eye button; masked until the eye is pressed.
QLineEdit* passwordRow(QVBoxLayout* layout, const QString& label, const char* fieldName, const char* eyeName,
                       QWidget* parent) {
    // The row is added to the caller's layout and only the field is returned; the eye button is
    // fully wired here, so the dialog has nothing more to do for it.
    auto* caption = new QLabel(label, parent);
    caption->setWordWrap(true);
    caption->setStyleSheet(QStringLiteral("font-weight: 600;"));
    layout->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(fieldName));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(translate("web_constat.finalize.password_hint"));
    field->setMinimumHeight(40);
    // Masked text never goes to the input method's learning or suggestions.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    row->addWidget(field, 1);
    auto* eye = new QToolButton(parent);
    eye->setObjectName(QString::fromLatin1(eyeName));
    eye->setCheckable(true);
    eye->setAutoRaise(true);
    eye->setIconSize(QSize(20, 20));
    const QColor grey = currentTheme().onSurfaceVariant;
    // Captures by value, since the copy stored in the connection outlives this function. The icon
    // shows what a press will do: the crossed eye while the text is readable, the open eye while
    // it is masked.
    auto paintEye = [eye, grey](bool shown) {
        eye->setIcon(shown ? QIcon(VectorIcon::pixmap(VectorIcon::Shape::EyeOff, 20, grey, 2.0))
                           : QIcon(VectorIcon::pixmap(VectorIcon::Shape::Eye, 20, grey, 2.0)));
    };
    // Needed once by hand: toggled fires on changes, not for the initial unchecked state.
    paintEye(false);
    // With the field as context and the eye as sender, the connection ends when either of them is
    // destroyed, so the lambda never touches a deleted widget.
    QObject::connect(eye, &QToolButton::toggled, field, [field, paintEye](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        paintEye(shown);
    });
    row->addWidget(eye);
    layout->addLayout(row);
    return field;
}

} // namespace

WebConstatPasswordDialog::WebConstatPasswordDialog(QWidget* messageContext, QWidget* parent)
    : QDialog(parent), messageContext_(messageContext) {
    setObjectName(QStringLiteral("webConstatPasswordDialog"));
    setModal(true);
    setWindowTitle(translate("web_constat.finalize.password_dialog_title"));
    const AppTheme& theme = currentTheme();
    // The margins are added on top so that the content keeps its 420 pixels whatever the theme's
    // gap is. A gapLarge of 24 would give a dialog 468 wide.
    setFixedWidth(420 + 2 * theme.metrics.gapLarge);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gap);
    layout->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new VectorIcon(VectorIcon::Shape::Lock, 24, QColor::fromRgba(kConstatGold), this), 0, Qt::AlignTop);
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("passwordDialogTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    auto* info = new QFrame(this);
    info->setObjectName(QStringLiteral("passwordInfo"));
    // Limited to this frame by name, so the tint and the rounded corners are not repeated on the
    // icon and the label inside it.
    info->setStyleSheet(QStringLiteral("#passwordInfo { background: rgba(212, 175, 55, 0.12); border-radius: 8px; }"));
    auto* infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(10, 8, 10, 8);
    infoLayout->addWidget(new VectorIcon(VectorIcon::Shape::Info, 18, QColor::fromRgba(kConstatGold), info), 0, Qt::AlignTop);
    auto* infoText = new QLabel(translate("web_constat.finalize.password_info"), info);
    infoText->setWordWrap(true);
    setRole(infoText, "caption");
    infoLayout->addWidget(infoText, 1);
    layout->addWidget(info);

    // Both rows come from the same helper, so each has its own eye and can be unmasked without
    // revealing the other.
    password_ = passwordRow(layout, translate("web_constat.finalize.password_label"), "passwordField", "passwordEye", this);
    confirmation_ = passwordRow(layout, translate("web_constat.finalize.confirm_password_label"),
                                "confirmPasswordField", "confirmPasswordEye", this);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = makeButton(translate("web_constat.finalize.password_cancel"), "text", "passwordCancel", this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    auto* ok = makeButton(translate("web_constat.finalize.password_confirm"), "primary", "passwordConfirm", this);
    // Return in a field already calls confirm through returnPressed. An auto-default button in a
    // dialog can be clicked by the same key press, which would run confirm twice.
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &WebConstatPasswordDialog::confirm);
    actions->addWidget(ok);
    layout->addLayout(actions);
    // Return in either field submits the pair, so confirm must cope with a second field that is
    // still empty; the check decides what happens then.
    connect(password_, &QLineEdit::returnPressed, this, &WebConstatPasswordDialog::confirm);
    connect(confirmation_, &QLineEdit::returnPressed, this, &WebConstatPasswordDialog::confirm);
}

// When the check fails, the message depends on its result and the dialog stays open with both
// texts in place, so the user can correct them. Nothing is emitted in that case.
void WebConstatPasswordDialog::confirm() {
    const ArchivePasswordCheck check = checkArchivePassword(password_->text(), confirmation_->text());
    if (check != ArchivePasswordCheck::ok) {
        showSnackBar(messageContext_, translate(archivePasswordMessageKey(check)), SnackKind::Error);
        return;
    }
    // Copied out before accept, because accept runs done and done clears both fields. Read
    // afterwards, the password would be empty.
    const QString password = password_->text().trimmed();
    accept();
    // Emitted last, so whatever the receiver starts runs with the dialog already closed. Deletion
    // on close is deferred to the event loop, so the object still exists at this point.
    Q_EMIT passwordGiven(password);
}

// accept and reject both arrive here, so confirming, cancelling and pressing Escape all clear the
// fields. A new way of closing must come through here as well to keep that rule.
void WebConstatPasswordDialog::done(int result) {
    // Nothing typed stays behind once the dialog is gone.
    password_->clear();
    confirmation_->clear();
    // The base call hides the dialog and emits finished; coming last, it lets listeners see fields
    // that are already empty.
    QDialog::done(result);
}

WebConstatSuccessDialog::WebConstatSuccessDialog(const WebConstatModel& record, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("webConstatSuccessDialog"));
    setModal(true);
    setWindowTitle(translate("web_constat.finalize.success_title"));
    const AppTheme& theme = currentTheme();
    // The presence of a transaction id is the sole test. It selects the icon's colour, green with
    // an id and gold without, and which of the two last lines the box gets.
    const bool anchored = record.txid.has_value();
    const int width = 440;
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gap);
    layout->setSpacing(theme.metrics.gap);
    auto* titleRow = new QHBoxLayout;
    const QColor accent = QColor::fromRgba(anchored ? kConstatGreen : kConstatGold);
    auto* icon = new VectorIcon(VectorIcon::Shape::Verified, 28, accent, this);
    icon->setObjectName(QStringLiteral("successIcon"));
    // Also stored as a property, so the chosen colour can be read from the widget without looking
    // at its pixels.
    icon->setProperty("accent", accent);
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("successTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto* text = new QLabel(translate("web_constat.finalize.success_desc"), this);
    text->setObjectName(QStringLiteral("successText"));
    text->setWordWrap(true);
    setRole(text, "body");
    layout->addWidget(text);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("successBox"));
    box->setStyleSheet(QStringLiteral("#successBox { background: white; border: 1px solid %1; border-radius: 8px; }")
                           .arg(theme.outline.name()));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    boxLayout->setSpacing(4);
    // The width left for a line of text: the dialog less its two side margins, less the box's own
    // 12 pixels on either side. With a gapLarge of 24 this is 440 - 48 - 24 = 368.
    const int inner = width - 2 * theme.metrics.gapLarge - 24;
    QFont mono = theme.monospace;
    mono.setPixelSize(12);
    // The label may hold a shortened text, so the whole value also goes into the tooltip and the
    // "fullText" property. References are captured because the lambda is used only inside this
    // constructor.
    auto monoLine = [&](const QString& value, const char* name, bool gold) {
        auto* label = new QLabel(box);
        label->setObjectName(QString::fromLatin1(name));
        label->setProperty("fullText", value);
        label->setToolTip(value);
        // The same font, bold or not, is set on the label and used for measuring below. Bold text
        // is wider, so measuring with the plain font could let a line run past the box.
        QFont f = mono;
        f.setBold(gold);
        label->setFont(f);
        // Fingerprints and transaction ids read from left to right even when the interface runs
        // the other way.
        label->setLayoutDirection(Qt::LeftToRight);
        label->setStyleSheet(gold ? QStringLiteral("color: %1;").arg(QColor::fromRgba(kConstatGold).name())
                                  : QStringLiteral("color: %1;").arg(theme.onSurface.name()));
        label->setText(QFontMetrics(f).elidedText(value, Qt::ElideRight, inner));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        boxLayout->addWidget(label);
    };
    auto* hashLabel = new QLabel(translate("web_constat.finalize.hash_label"), box);
    setRole(hashLabel, "caption");
    boxLayout->addWidget(hashLabel);
    monoLine(QString::fromStdString(record.fileHash), "successHash", false);
    boxLayout->addSpacing(4);
    auto* txLabel = new QLabel(translate("web_constat.finalize.txid_label"), box);
    setRole(txLabel, "caption");
    boxLayout->addWidget(txLabel);
    // The optional is read only in this branch, where it is known to hold a value. The other
    // branch uses the same object name, so a lookup of "successTxid" finds a label either way.
    if (anchored) {
        monoLine(QString::fromStdString(*record.txid), "successTxid", true);
    } else {
        auto* none = new QLabel(translate("ui.web_constat_desktop_layout.non_disponible_brouillon_local"), box);
        // This line is a sentence and not an identifier, so it wraps where the monospace lines are
        // cut short.
        none->setObjectName(QStringLiteral("successTxid"));
        none->setWordWrap(true);
        none->setStyleSheet(QStringLiteral("color: #8a8a8a; font-size: 12px;"));
        boxLayout->addWidget(none);
    }
    layout->addWidget(box);
    auto* done = makeButton(translate("web_constat.finalize.button_done"), "primary", "successDone", this);
    // Pressing the button emits the signal without accepting the dialog, so it stays on screen
    // until the receiver hides it.
    connect(done, &QPushButton::clicked, this, &WebConstatSuccessDialog::donePressed);
    layout->addWidget(done);
}

} // namespace tw
