/*
 * Draws the audit screen from the AuditController's state and sends the user's actions back to it.
 * The input card is built once; each changed() signal leads to render(), which rebuilds the cards
 * below it from AuditState. The password field, the file list of an unchanged archive and the
 * decoded screenshots are carried over between redraws. Previews and screenshots are read and
 * decoded on a worker, then shown by continuations tied to the widget that waits for them. The
 * widgets hold no audit result of their own, so a change of outcome has to pass through the
 * controller.
 */
#include "features/security/presentation/audit/AuditScreens.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/audit/AuditController.h"

#include <QBuffer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace tw {

namespace {

// Keys are given without their common prefix: t("fermer") looks up "ui.audit_screen.fermer".
QString t(const char* key) { return translate(QStringLiteral("ui.audit_screen.") + QLatin1String(key)); }
QString t(const char* key, const TranslationArgs& args) {
    return translate(QStringLiteral("ui.audit_screen.") + QLatin1String(key), args);
}

// The border colours are for card(). The others pair a strong colour for text and icons with a
// pale one for the box behind it, as in kRed on kRedBack.
const QColor kErrorBorder(0xF5, 0xB7, 0xB1);
const QColor kSuccessBorder(0xB7, 0xDF, 0xC0);
const QColor kNeutralBorder(0xE0, 0xE0, 0xE0);
const QColor kGold(0xB8, 0x86, 0x0B);
const QColor kGoldBack(0xFF, 0xF8, 0xE1);
const QColor kRed(0xC9, 0x3B, 0x2B);
const QColor kRedBack(0xFD, 0xEC, 0xEA);
const QColor kGreen(0x55, 0x7A, 0x61);
const QColor kGreenBack(0xE8, 0xF3, 0xEB);
const QColor kAmberBack(0xFF, 0xF3, 0xCD);
const QColor kGrey(0x9E, 0x9E, 0x9E);

// The style hint lets Qt pick another fixed-width font where Fira Code is not installed. The size
// is in pixels, like the sizes in the style sheets here.
QFont monoFont(int size = 13) {
    QFont f(QStringLiteral("Fira Code"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(size);
    return f;
}

// "/home/me/a.bin" gives "a.bin"; a path without a slash comes back whole, and one that ends in a
// slash gives an empty text.
QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Left to right inside any text (hashes, keys, sizes, ids).
QString ltr(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

// An invalid colour, the default, leaves the colour out of the style sheet so the inherited one
// applies. The font size lives in that style sheet too: a caller that adds a style has to append
// to styleSheet(), or the size and weight are lost.
QLabel* label(const QString& text, QWidget* parent, const char* objectName = nullptr, int px = 14, bool bold = false,
              const QColor& colour = QColor()) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (objectName) l->setObjectName(QLatin1String(objectName));
    QString css = QStringLiteral("font-size: %1px;").arg(px);
    if (bold) css += QStringLiteral(" font-weight: 700;");
    if (colour.isValid()) css += QStringLiteral(" color: %1;").arg(colour.name());
    l->setStyleSheet(css);
    return l;
}

// A step card: rounded, white, its border telling the state.
QFrame* card(QWidget* parent, const char* objectName, bool hasError = false, bool isSuccess = false) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(objectName));
    // An error takes precedence over success when both flags are set.
    const QColor border = hasError ? kErrorBorder : isSuccess ? kSuccessBorder : kNeutralBorder;
    // The selector names this one frame. A bare QFrame rule would also reach the QLabels inside,
    // since QLabel derives from QFrame, and give each of them a border. The object name therefore
    // has to be valid as a style sheet id.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 2px solid %2; border-radius: 12px; }")
                             .arg(QLatin1String(objectName), border.name()));
    // The callers cast frame->layout() to QVBoxLayout without a check, so the layout installed
    // here must stay of that type.
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    return frame;
}

QWidget* stepHeader(const QString& number, const QString& title, QWidget* parent, const QColor& titleColour = QColor()) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* badge = new QLabel(number, row);
    badge->setObjectName(QStringLiteral("stepBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(28, 28);
    // The radius of 14 is half the fixed size of 28, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 14px; font-weight: 700;")
                             .arg(currentTheme().primary.name()));
    h->addWidget(badge, 0, Qt::AlignTop);
    h->addWidget(label(title, row, "stepTitle", 17, true, titleColour), 1);
    return row;
}

// A tinted line of text for a status or a result. With an icon the text starts beside it; without
// one it is centred. The colour fg serves both text and icon.
QFrame* box(const QString& text, const QColor& fg, const QColor& bg, QWidget* parent, const char* objectName,
            std::optional<VectorIcon::Shape> icon = std::nullopt) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(objectName));
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }")
                             .arg(QLatin1String(objectName), bg.name()));
    auto* h = new QHBoxLayout(frame);
    h->setContentsMargins(12, 10, 12, 10);
    if (icon) h->addWidget(new VectorIcon(*icon, 20, fg, frame), 0, Qt::AlignTop);
    auto* l = label(text, frame, "boxText", 14, false, fg);
    if (!icon) l->setAlignment(Qt::AlignCenter);
    h->addWidget(l, 1);
    return frame;
}

QToolButton* iconButton(VectorIcon::Shape shape, const QString& tip, QWidget* parent, const char* objectName) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(objectName));
    b->setIcon(QIcon(VectorIcon::pixmap(shape, 20, currentTheme().onSurfaceVariant, 2.0)));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Acts just on a busy button, which it disables and relabels; otherwise the button keeps its text
// and state. Since render() rebuilds the cards, nothing has to switch a busy button back.
QPushButton* busyButton(QPushButton* button, bool busy, const QString& busyText) {
    if (busy) {
        button->setEnabled(false);
        button->setText(busyText);
    }
    return button;
}

// An image that fits its view and zooms with the wheel up to four times.
class ZoomView : public QGraphicsView {
public:
    explicit ZoomView(const QImage& image, QWidget* parent) : QGraphicsView(parent) {
        setObjectName(QStringLiteral("auditImagePreview"));
        auto* scene = new QGraphicsScene(this);
        // The scene takes ownership of the item, and the view owns the scene as its parent, so
        // closing the preview frees the picture as well.
        scene->addItem(new QGraphicsPixmapItem(QPixmap::fromImage(image)));
        setScene(scene);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setRenderHint(QPainter::SmoothPixmapTransform);
        setFrameShape(QFrame::NoFrame);
    }

protected:
    // Fits the whole image into the new size and records that scale in fit_. wheelEvent measures
    // its limits from it, so the fit has to come before the record.
    void resizeEvent(QResizeEvent* event) override {
        QGraphicsView::resizeEvent(event);
        fitInView(sceneRect(), Qt::KeepAspectRatio);
        fit_ = transform().m11();
    }
    void wheelEvent(QWheelEvent* event) override {
        const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
        // The range is absolute while scale() multiplies, hence the division below. With fit_ 0.5
        // the range is 0.5 to 2.0: from 1.8 one step up asks for 2.25, is held at 2.0, and s
        // becomes about 1.11.
        const double next = std::clamp(transform().m11() * factor, fit_, fit_ * 4.0);
        const double s = next / transform().m11();
        scale(s, s);
    }

private:
    double fit_ = 1.0;
};

} // namespace

AuditScreen::AuditScreen(ProviderContainer& container, SidebarFactory sidebar, QWidget* parent)
    : QWidget(parent), container_(container), sidebarFactory_(std::move(sidebar)),
      controller_(new AuditController(container, this)) {
    // The widgets that render() and updateFrame() touch are created in this constructor, so both
    // calls stand at its end. The controller is a child of the screen and is destroyed with it.
    setObjectName(QStringLiteral("AuditScreen"));
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    sidebarHost_ = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(sidebarHost_);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(sidebarHost_);

    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    root->addWidget(main, 1);

    // The narrow frame's bar: back arrow, centred title, reset action.
    appBar_ = new QWidget(main);
    appBar_->setObjectName(QStringLiteral("auditAppBar"));
    auto* bar = new QHBoxLayout(appBar_);
    bar->setContentsMargins(8, 6, 8, 6);
    back_ = makeBackButton(t("fermer"), appBar_);
    // The navigator is looked up at the click, not now: during construction the screen may not
    // have been placed in one yet.
    connect(back_, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
    });
    bar->addWidget(back_);
    auto* title = label(t("verificateur_universel"), appBar_, "auditTitle", 18, true);
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(title, 1);
    refreshAction_ = iconButton(VectorIcon::Shape::Restore, t("nouvelle_recherche"), appBar_, "auditRefreshAction");
    connect(refreshAction_, &QToolButton::clicked, this, &AuditScreen::resetAudit);
    bar->addWidget(refreshAction_);
    mainLayout->addWidget(appBar_);

    auto* scroll = new QScrollArea(main);
    scroll->setObjectName(QStringLiteral("auditScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    fillBackground(page, theme.surface);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(16, 16, 16, 24);
    auto* column = new QWidget(page);
    column->setMaximumWidth(kContentMaxWidth);
    // Ignored makes the layout disregard the column's own width hint, so a long line of content
    // cannot set the column's width; the maximum above caps it in a wide window.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pageLayout->addStretch(0);
    pageLayout->addWidget(column, 1);
    pageLayout->addStretch(0);
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    auto* intro = label(t("saisissez_un_txid_arweave_ou"), column, "auditIntro", 15, false, theme.onSurfaceVariant);
    intro->setAlignment(Qt::AlignCenter);
    content->addWidget(intro);
    content->addWidget(buildInputCard());
    // Holder of the cards that render() throws away and rebuilds. The input card stays outside it,
    // so typed text and focus survive a redraw.
    dynamic_ = new QWidget(column);
    dynamicLayout_ = new QVBoxLayout(dynamic_);
    dynamicLayout_->setContentsMargins(0, 0, 0, 0);
    dynamicLayout_->setSpacing(16);
    content->addWidget(dynamic_);
    content->addStretch(1);
    scroll->setWidget(page);
    mainLayout->addWidget(scroll, 1);

    // The password field outlives the redraws of step 3.
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("auditPassword"));
    password_->setPlaceholderText(t("cle_secrete_de_dechiffrement"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMinimumHeight(theme.metrics.controlHeight);
    connect(password_, &QLineEdit::returnPressed, this, &AuditScreen::decryptArchive);
    password_->hide();

    // Each state change redraws the screen. The signal does not cover the state the controller
    // starts with, so the first drawing is asked for directly.
    connect(controller_, &AuditController::changed, this, &AuditScreen::render);
    render();
    updateFrame();
}

AuditScreen::~AuditScreen() = default;

// Built once. Later changes to this card are made in render(), which enables the fields, shows the
// options, writes the toggle's text and switches the progress ring.
QWidget* AuditScreen::buildInputCard() {
    const AppTheme& theme = currentTheme();
    QFrame* frame = card(this, "auditInputCard");
    auto* v = static_cast<QVBoxLayout*>(frame->layout());
    v->addWidget(stepHeader(QStringLiteral("1"), t("verification_blockchain"), frame));
    v->addWidget(label(t("saisissez_le_txid_blockchain_pour"), frame, "inputText", 14, false, theme.onSurfaceVariant));
    v->addWidget(label(t("txid_blockchain"), frame, "txidLabel", 13, true));
    txid_ = new QLineEdit(frame);
    txid_->setObjectName(QStringLiteral("auditTxid"));
    txid_->setPlaceholderText(t("ex_2ydybnxoig6kfeem7gubfr"));
    txid_->setFont(monoFont(14));
    txid_->setMinimumHeight(theme.metrics.controlHeight);
    // Ids, hashes and keys read left to right even when the interface runs right to left; the two
    // optional fields below are set the same way.
    txid_->setLayoutDirection(Qt::LeftToRight);
    connect(txid_, &QLineEdit::returnPressed, this, &AuditScreen::startAudit);
    v->addWidget(txid_);

    // A wrapping link: the longer languages need two lines on a phone.
    optionsToggle_ = new QLabel(frame);
    optionsToggle_->setObjectName(QStringLiteral("auditOptionsToggle"));
    optionsToggle_->setWordWrap(true);
    optionsToggle_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // linkActivated comes from a link in rich text. The label is still empty here: render() writes
    // the link, because its wording follows showOptions.
    optionsToggle_->setTextFormat(Qt::RichText);
    optionsToggle_->setCursor(Qt::PointingHandCursor);
    connect(optionsToggle_, &QLabel::linkActivated, this,
            [this] { controller_->setShowOptions(!controller_->state().showOptions); });
    v->addWidget(optionsToggle_);

    // Hiding this block does not empty it: startAudit() passes on both texts whether or not the
    // options are shown.
    options_ = new QWidget(frame);
    auto* o = new QVBoxLayout(options_);
    o->setContentsMargins(0, 0, 0, 0);
    o->addWidget(label(t("empreinte_sha_256_attendue_optionnel"), options_, "expectedHashLabel", 13, true));
    expectedHash_ = new QLineEdit(options_);
    expectedHash_->setObjectName(QStringLiteral("auditExpectedHash"));
    expectedHash_->setPlaceholderText(t("collez_le_hash_sha_256"));
    expectedHash_->setFont(monoFont(13));
    expectedHash_->setLayoutDirection(Qt::LeftToRight);
    expectedHash_->setMinimumHeight(theme.metrics.controlHeight);
    o->addWidget(expectedHash_);
    o->addWidget(label(t("cle_publique_de_l_auteur"), options_, "expectedKeyLabel", 13, true));
    expectedKey_ = new QLineEdit(options_);
    expectedKey_->setObjectName(QStringLiteral("auditExpectedKey"));
    expectedKey_->setPlaceholderText(t("collez_la_cle_publique_post"));
    expectedKey_->setFont(monoFont(13));
    expectedKey_->setLayoutDirection(Qt::LeftToRight);
    expectedKey_->setMinimumHeight(theme.metrics.controlHeight);
    o->addWidget(expectedKey_);
    v->addWidget(options_);

    auto* startRow = new QWidget(frame);
    auto* sr = new QHBoxLayout(startRow);
    sr->setContentsMargins(0, 0, 0, 0);
    start_ = makeButton(t("lancer_l_audit"), "primary", "auditStart", startRow);
    start_->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::ShieldCheck, 20, theme.onPrimary, 2.0)));
    connect(start_, &QPushButton::clicked, this, &AuditScreen::startAudit);
    sr->addWidget(start_, 1);
    // Takes the place of the button's text while an audit runs; render() shows it and blanks the
    // label together.
    startRing_ = new ProgressRing(24, startRow);
    startRing_->setFixedSize(24, 24);
    sr->addWidget(startRing_);
    v->addWidget(startRow);
    return frame;
}

// Hands over the texts as typed and drops the returned future: progress and outcome reach the
// screen as states through changed().
void AuditScreen::startAudit() {
    controller_->startAudit(txid_->text(), expectedHash_->text(), expectedKey_->text());
}

// The fields are cleared here because render() does not touch their text; the controller's reset
// then takes care of the rest of the screen.
void AuditScreen::resetAudit() {
    txid_->clear();
    expectedHash_->clear();
    expectedKey_->clear();
    password_->clear();
    controller_->resetAudit();
}

// The Return key and the button both arrive here. A decryption that is running or an archive that
// is already open makes the call do nothing, so a second Return does not start the work twice.
void AuditScreen::decryptArchive() {
    const AuditState& s = controller_->state();
    if (s.isDecrypting || s.decodedArchive) return;
    controller_->decryptArchive(password_->text());
}

void AuditScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateFrame();
}

// Chooses between the wide frame with a sidebar and the narrow one with a top bar. It runs after a
// resize and after a redraw, since the width, the navigator and the audit's state all have a say.
void AuditScreen::updateFrame() {
    const bool wide = width() >= kWideFrom;
    // The sidebar is made the first time the window is wide enough, then kept and merely hidden
    // when it narrows. Without a factory none is made.
    if (wide && !sidebar_ && sidebarFactory_) {
        sidebar_ = sidebarFactory_(container_);
        sidebarHost_->layout()->addWidget(sidebar_);
    }
    sidebarHost_->setVisible(wide && sidebar_ != nullptr);
    // Without a sidebar (opened from the sign-in screen) the bar stays, for its way back.
    appBar_->setVisible(!wide || sidebar_ == nullptr);
    Navigator* navigator = Navigator::of(this);
    // The arrow shows when closing would lead somewhere: the navigator holds this screen and has
    // more than one page.
    back_->setVisible(navigator != nullptr && navigator->depth() > 1 && navigator->contains(this));
    const AuditState& s = controller_->state();
    // The same condition as for the new search button at the foot of render(): there is something
    // to clear once a download is done or an error is shown.
    refreshAction_->setVisible(s.downloadDone || s.hasError);
}

// Brings the whole screen in line with the state. Step 1 is updated in place; below it, the
// widgets worth keeping are first moved out, the old cards are removed, and new ones are added as
// far as the audit has come.
void AuditScreen::render() {
    const AuditState& s = controller_->state();
    const AppTheme& theme = currentTheme();

    // Step 1.
    txid_->setEnabled(!s.isAuditing);
    expectedHash_->setEnabled(!s.isAuditing);
    expectedKey_->setEnabled(!s.isAuditing);
    options_->setVisible(s.showOptions);
    // The translated text is escaped because it goes into HTML. The three values are filled in by
    // one arg() call, so a percent sign followed by a digit in a translation is not taken for a
    // placeholder.
    optionsToggle_->setText(QStringLiteral("<a href=\"toggle\" style=\"color:%1; text-decoration:none; font-weight:600;\">%2 %3</a>")
                                .arg(theme.primary.name(),
                                     (s.showOptions ? t("masquer_les_options_complementaires")
                                                    : t("options_de_verification_complementaires")).toHtmlEscaped(),
                                     s.showOptions ? QStringLiteral("▴") : QStringLiteral("▾")));
    start_->setEnabled(!s.isAuditing);
    start_->setText(s.isAuditing ? QString() : t("lancer_l_audit"));
    startRing_->setVisible(s.isAuditing);

    // Everything below step 1 is drawn again; the password field and the
    // file list of the same archive (thousands of rows) are kept.
    password_->setParent(this);
    // The field has to leave the step 3 card before the loop below schedules that card for
    // deletion, since a parent deletes its children. buildStep3Card() takes it in again and shows
    // it.
    password_->hide();
    // Like the password field, the list is taken out ahead of the clearing loop, which would
    // otherwise delete it.
    if (fileListCard_) {
        dynamicLayout_->removeWidget(fileListCard_);
        fileListCard_->setParent(this);
        fileListCard_->hide();
        // Compares the archive objects themselves: the list belongs to the one it was built from,
        // and a new decryption or a reset gives another pointer or none.
        if (fileListOf_ != s.decodedArchive) {
            fileListCard_->deleteLater();
            fileListCard_ = nullptr;
        }
    }
    // deleteLater() and not delete, because a redraw can be set off by a click on one of these
    // widgets, whose handler is then still running. They are hidden at once so that old and new
    // cards do not show together. takeAt() hands over the layout item, which is deleted apart from
    // its widget.
    while (QLayoutItem* item = dynamicLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Screenshots are kept by capture index, which means something for one archive alone, so
    // another archive empties the cache.
    if (s.decodedArchive != shotsOf_) {
        shotsOf_ = s.decodedArchive;
        shots_.clear();
    }

    if (s.isAuditing || s.downloadDone || s.hasError) dynamicLayout_->addWidget(buildReportCard(s));
    // The archive's steps wait for the signature: before it is verified the screen offers neither
    // saving nor decrypting. A proof-only record has no archive, so a notice stands in for those
    // steps.
    if (s.signatureVerified) {
        if (s.isProofOnly) {
            dynamicLayout_->addWidget(buildProofOnlyCard());
        } else {
            dynamicLayout_->addWidget(buildStep2Card(s));
            dynamicLayout_->addWidget(buildStep3Card(s));
            if (s.decodedArchive) {
                // A manifest turns step 4 into the capture report; without one the same step is
                // the plain file list.
                if (s.constatJson) {
                    dynamicLayout_->addWidget(buildCaptureReport(s));
                } else {
                    // Built again only when the code above has dropped it, so typing errors, saves
                    // and other state changes do not refill a table of thousands of rows.
                    if (!fileListCard_) {
                        fileListCard_ = buildFileListCard(s);
                        fileListOf_ = s.decodedArchive;
                    }
                    // The kept card was parked under the screen and hidden; it needs its parent,
                    // its place in the layout and its visibility back.
                    fileListCard_->setParent(dynamic_);
                    dynamicLayout_->addWidget(fileListCard_);
                    fileListCard_->show();
                }
            }
        }
    }
    if (s.downloadDone || s.hasError) {
        auto* again = makeButton(t("nouvelle_recherche"), "text", "auditNewSearch", dynamic_);
        again->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Restore, 18, theme.primary, 2.0)));
        connect(again, &QPushButton::clicked, this, &AuditScreen::resetAudit);
        dynamicLayout_->addWidget(again, 0, Qt::AlignHCenter);
    }
    // The reset action in the top bar depends on the state just drawn, so the frame is settled
    // last.
    updateFrame();
}

// Shows the three checks, the status line and, as they become known, the fingerprint and the
// signer's key. A part appears when its own check has passed, so an audit that fails late still
// shows what was established before.
QWidget* AuditScreen::buildReportCard(const AuditState& s) {
    const AppTheme& theme = currentTheme();
    QFrame* frame = card(dynamic_, "auditReportCard", s.hasError, s.signatureVerified);
    auto* v = static_cast<QVBoxLayout*>(frame->layout());
    auto* header = new QWidget(frame);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->addWidget(new VectorIcon(VectorIcon::Shape::Verified, 24, s.hasError ? kRed : theme.primary, header));
    hh->addWidget(label(t("rapport_d_audit_en_temps"), header, "reportTitle", 17, true, s.hasError ? kRed : QColor()), 1);
    v->addWidget(header);

    // One line of the report. A step that is done counts as done even if a later one failed; with
    // neither flag it is waiting and drawn in grey. The stepState property holds the same choice
    // as a word.
    const auto step = [&](const QString& text, bool done, bool failed, const char* name) {
        auto* row = new QWidget(frame);
        row->setObjectName(QLatin1String(name));
        row->setProperty("stepState", done ? "done" : failed ? "failed" : "waiting");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        const VectorIcon::Shape shape =
            done ? VectorIcon::Shape::CheckCircle : failed ? VectorIcon::Shape::ErrorCircle : VectorIcon::Shape::Info;
        h->addWidget(new VectorIcon(shape, 20, done ? kGreen : failed ? kRed : kGrey, row));
        h->addWidget(label(text, row, "stepLabel", 14, done, done ? theme.onSurface : failed ? kRed : kGrey), 1);
        v->addWidget(row);
    };
    // The error is pinned on the first step not completed. With hasError and downloadDone set but
    // hashVerified not, the download shows done, the fingerprint failed and the signature still
    // waiting.
    step(t("telechargement_depuis_la_blockchain"), s.downloadDone, s.hasError && !s.downloadDone, "stepDownload");
    step(s.isProofOnly ? t("empreinte_sha_256_ancree_sur") : t("verification_du_hash_sha_256"), s.hashVerified,
         s.hasError && s.downloadDone && !s.hashVerified, "stepFingerprint");
    step(t("validation_de_la_signature_post"), s.signatureVerified, s.hasError && s.hashVerified && !s.signatureVerified,
         "stepSignature");
    v->addWidget(box(s.statusMessage, s.hasError ? kRed : kGold, s.hasError ? kRedBack : kGoldBack, frame, "auditStatus"));

    if (s.hashVerified && s.fileHash) {
        v->addWidget(label(t("empreinte_numerique_sha_256"), frame, "fingerprintTitle", 15, true));
        v->addWidget(label(t("voici_l_empreinte_unique_de"), frame, "fingerprintText", 13, false, theme.onSurfaceVariant));
        auto* row = new QWidget(frame);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // Breakable every 8 digits so a narrow window wraps it; copies take the text itself.
        QString wrapped;
        // A fingerprint of 64 digits becomes eight groups, each followed by a zero-width space,
        // which shows nothing but allows a line break.
        for (qsizetype i = 0; i < s.fileHash->size(); i += 8) wrapped += s.fileHash->mid(i, 8) + QChar(0x200B);
        auto* hash = new QLabel(wrapped, row);
        hash->setObjectName(QStringLiteral("auditFingerprint"));
        hash->setFont(monoFont(12));
        hash->setWordWrap(true);
        hash->setTextInteractionFlags(Qt::TextSelectableByMouse);
        hash->setLayoutDirection(Qt::LeftToRight);
        h->addWidget(hash, 1);
        auto* copy = iconButton(VectorIcon::Shape::Copy, t("copier"), row, "copyFingerprint");
        // The handler keeps its own copy of the fingerprint, as the controller replaces its state
        // as a whole and a reference into it would not last.
        connect(copy, &QToolButton::clicked, this,
                [this, text = *s.fileHash] { copyWithFeedback(this, text, t("empreinte_sha_256_copiee")); });
        h->addWidget(copy);
        v->addWidget(row);
        // Without a value there was no comparison and no banner appears; a value decides between
        // the matching and the warning one.
        if (s.expectedHashMatches) {
            v->addWidget(*s.expectedHashMatches
                             ? box(t("fichier_integre_l_empreinte_correspond"), kGreen, kGreenBack, frame, "hashMatchBanner",
                                   VectorIcon::Shape::CheckCircle)
                             : box(t("alerte_d_integrite_le_fichier"), kRed, kRedBack, frame, "hashMismatchBanner",
                                   VectorIcon::Shape::Warning));
        }
    }
    if (s.signatureVerified && s.publicKey) {
        // The algorithm stays optional on its way to displayName(), which is thereby told that the
        // record names none.
        std::optional<std::string> algorithm;
        if (s.pqcAlgorithm) algorithm = s.pqcAlgorithm->toStdString();
        const QString display = QString::fromStdString(PqcService::displayName(algorithm));
        auto* title = new QWidget(frame);
        auto* th = new QHBoxLayout(title);
        th->setContentsMargins(0, 0, 0, 0);
        th->addWidget(label(t("cle_publique_du_signataire", {{QStringLiteral("PqcService"), display}}), title,
                            "signerTitle", 15, true), 1);
        th->addWidget(new VectorIcon(VectorIcon::Shape::Verified, 20, kGreen, title));
        v->addWidget(title);
        v->addWidget(label(t("signature_post_quantique_validee_mathema"), frame, "signerText", 13, false,
                           theme.onSurfaceVariant));
        // A reference into the state, good for building the card. The copy handler below captures
        // it by value and so owns its text.
        const QString& key = *s.publicKey;
        // A key of 41 characters is shown as its first and last ten; one of 40 is shown whole.
        // Copying and the dialog use the full key in both cases.
        const QString shown = audit::isAbbreviatedKey(key)
                                  ? t("pub_dili5", {{QStringLiteral("substring"), key.left(10)},
                                                    {QStringLiteral("substring2"), key.right(10)}})
                                  : key;
        auto* row = new QWidget(frame);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* keyLabel = new QLabel(ltr(shown), row);
        keyLabel->setObjectName(QStringLiteral("auditPublicKey"));
        keyLabel->setFont(monoFont(12));
        h->addWidget(keyLabel, 1);
        auto* view = iconButton(VectorIcon::Shape::Eye, t("cle_publique", {{QStringLiteral("PqcService"), display}}), row,
                                "viewPublicKey");
        connect(view, &QToolButton::clicked, this, &AuditScreen::showKeyDialog);
        h->addWidget(view);
        auto* copy = iconButton(VectorIcon::Shape::Copy, t("copier"), row, "copyPublicKey");
        connect(copy, &QToolButton::clicked, this,
                [this, key] { copyWithFeedback(this, key, t("cle_publique_de_l_auteur_2")); });
        h->addWidget(copy);
        v->addWidget(row);
        if (s.expectedKeyMatches) {
            v->addWidget(*s.expectedKeyMatches
                             ? box(t("auteur_authentifie_la_cle_correspond"), kGreen, kGreenBack, frame, "keyMatchBanner",
                                   VectorIcon::Shape::CheckCircle)
                             : box(t("auteur_non_reconnu_la_cle"), kRed, kRedBack, frame, "keyMismatchBanner",
                                   VectorIcon::Shape::Warning));
        }
    }
    return frame;
}

// Takes the place of steps 2 and 3 for a record without an archive. It depends on no state beyond
// render()'s decision to show it.
QWidget* AuditScreen::buildProofOnlyCard() {
    auto* frame = new QFrame(dynamic_);
    frame->setObjectName(QStringLiteral("auditProofOnlyCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#auditProofOnlyCard { background: %1; border-radius: 12px; }")
                             .arg(kAmberBack.name()));
    auto* h = new QHBoxLayout(frame);
    h->setContentsMargins(20, 18, 20, 18);
    h->setSpacing(14);
    h->addWidget(new VectorIcon(VectorIcon::Shape::Lock, 28, kGold, frame), 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->addWidget(label(t("preuve_seule"), frame, "proofOnlyTitle", 16, true));
    v->addWidget(label(t("le_fichier_source_est_conserve"), frame, "proofOnlyText", 14));
    h->addLayout(v, 1);
    return frame;
}

// Offers the encrypted archive as it came from the gateway, independent of the password. The card
// turns green once a copy is saved, and the button stays usable for a further copy.
QWidget* AuditScreen::buildStep2Card(const AuditState& s) {
    const AppTheme& theme = currentTheme();
    QFrame* frame = card(dynamic_, "auditStep2Card", false, s.savedArchivePath.has_value());
    auto* v = static_cast<QVBoxLayout*>(frame->layout());
    v->addWidget(stepHeader(QStringLiteral("2"), t("telecharger_l_archive_chiffree"), frame));
    v->addWidget(label(t("l_archive_bin_est_le"), frame, "step2Text", 14, false, theme.onSurfaceVariant));
    auto* save = makeButton(t("telecharger_l_archive_bin"), "primary", "auditSaveArchive", frame);
    save->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Download, 20, theme.onPrimary, 2.0)));
    // The busy look comes from the state: starting a save publishes isSavingArchive, the redraw
    // builds this button disabled, and the end of the save builds it enabled again.
    busyButton(save, s.isSavingArchive, t("enregistrement"));
    connect(save, &QPushButton::clicked, this, [this] { controller_->saveEncryptedArchive(txid_->text(), this); });
    v->addWidget(save);
    if (s.savedArchivePath) {
        v->addWidget(box(ltr(lastComponent(*s.savedArchivePath)), kGreen, kGreenBack, frame, "savedArchiveLine",
                         VectorIcon::Shape::CheckCircle));
    }
    return frame;
}

// Goes through three looks: the password with a decrypt button, the same with an error, and the
// success line with a button to save the ZIP. A failed attempt keeps the field and the button, so
// another password can be tried.
QWidget* AuditScreen::buildStep3Card(const AuditState& s) {
    const AppTheme& theme = currentTheme();
    const bool succeeded = s.decryptedZip && !s.decryptFailed;
    QFrame* frame = card(dynamic_, "auditStep3Card", s.decryptFailed, succeeded);
    auto* v = static_cast<QVBoxLayout*>(frame->layout());
    v->addWidget(stepHeader(QStringLiteral("3"), t("dechiffrer_et_sauvegarder"), frame));
    v->addWidget(label(t("l_archive_est_chiffree_en"), frame, "step3Text", 14, false, theme.onSurfaceVariant));
    v->addWidget(label(t("mot_de_passe"), frame, "passwordLabel", 13, true));
    auto* row = new QWidget(frame);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // Takes the one lasting password field into this new row, so its text is still there after a
    // redraw. render() takes it out again before the card goes.
    password_->setParent(row);
    password_->setEchoMode(s.showPassword ? QLineEdit::Normal : QLineEdit::Password);
    // Locked during a decryption, so the text does not change under it, and after success, when
    // there is nothing left to decrypt.
    password_->setEnabled(!s.isDecrypting && !s.decodedArchive);
    password_->show();
    h->addWidget(password_, 1);
    auto* eye = iconButton(VectorIcon::Shape::Eye, QString(), row, "auditShowPassword");
    connect(eye, &QToolButton::clicked, this, [this] { controller_->setShowPassword(!controller_->state().showPassword); });
    h->addWidget(eye);
    v->addWidget(row);
    if (!succeeded) {
        auto* decrypt = makeButton(t("dechiffrer_l_archive"), "primary", "auditDecrypt", frame);
        decrypt->setStyleSheet(QStringLiteral("background: %1;").arg(kGreen.name()));
        decrypt->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::LockOpen, 20, Qt::white, 2.0)));
        busyButton(decrypt, s.isDecrypting, t("dechiffrement"));
        connect(decrypt, &QPushButton::clicked, this, &AuditScreen::decryptArchive);
        v->addWidget(decrypt);
    }
    if (s.decryptFailed) {
        v->addWidget(box(s.decryptMessage, kRed, kRedBack, frame, "decryptError", VectorIcon::Shape::ErrorCircle));
    }
    if (succeeded) {
        v->addWidget(box(s.decryptMessage, kGreen, kGreenBack, frame, "decryptSuccess", VectorIcon::Shape::CheckCircle));
        // The button doubles as the result line: it shows that saving is under way, then the saved
        // file's name, and until then the offer to save.
        const QString text = s.isSavingDecrypted    ? t("enregistrement")
                             : s.savedDecryptedPath ? ltr(lastComponent(*s.savedDecryptedPath))
                                                    : t("enregistrer_l_archive_dechiffree_zip");
        auto* save = makeButton(text, "text", "auditSaveDecrypted", frame);
        save->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Save, 18, theme.primary, 2.0)));
        // One save per decryption: once a path is recorded the button merely shows the name. It
        // also waits for decodedArchive, so a ZIP that has not been opened is not offered.
        save->setEnabled(!s.isSavingDecrypted && !s.savedDecryptedPath && s.decodedArchive);
        connect(save, &QPushButton::clicked, this, [this] { controller_->saveDecryptedZip(this); });
        v->addWidget(save);
    }
    return frame;
}

// Row numbers are entry indexes: the click handler passes the row straight on to the archive.
// Sorting or filtering the table would need a mapping between the two.
QWidget* AuditScreen::buildFileListCard(const AuditState& s) {
    QFrame* frame = card(dynamic_, "auditFileListCard", false, true);
    auto* v = static_cast<QVBoxLayout*>(frame->layout());
    v->addWidget(stepHeader(QStringLiteral("4"), t("parcourir_les_fichiers"), frame));
    const auto& entries = s.decodedArchive->entries();
    // An item view: ten thousand entries cost nothing until they show.
    auto* table = new QTableWidget(static_cast<int>(entries.size()), 4, frame);
    table->setObjectName(QStringLiteral("auditFileList"));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFrameShape(QFrame::NoFrame);
    table->setStyleSheet(QStringLiteral("QTableWidget::item { border-bottom: 1px solid #EEEEEE; }"));
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
    table->setColumnWidth(2, 40);
    table->setColumnWidth(3, 40);
    const QColor iconColour = currentTheme().onSurfaceVariant;
    // The icons are drawn once and shared by the rows, since QIcon copies share their data;
    // drawing them per row would repeat the work for each entry.
    const QIcon fileIcon(VectorIcon::pixmap(VectorIcon::Shape::File, 18, iconColour, 2.0));
    const QIcon eyeIcon(VectorIcon::pixmap(VectorIcon::Shape::Eye, 18, iconColour, 2.0));
    const QIcon saveIcon(VectorIcon::pixmap(VectorIcon::Shape::Download, 18, iconColour, 2.0));
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        // The name is outside input read through c_str(), so the shown text ends at a zero byte if
        // it contains one. The archive's own name is unchanged.
        auto* name = new QTableWidgetItem(fileIcon, QString::fromUtf8(entries[static_cast<std::size_t>(i)].name.c_str()));
        table->setItem(i, 0, name);
        auto* size = new QTableWidgetItem(ltr(audit::sizeText(entries[static_cast<std::size_t>(i)].size)));
        size->setForeground(iconColour);
        table->setItem(i, 1, size);
        auto* eye = new QTableWidgetItem(eyeIcon, QString());
        eye->setToolTip(t("apercu"));
        table->setItem(i, 2, eye);
        auto* save = new QTableWidgetItem(saveIcon, QString());
        save->setToolTip(t("telecharger"));
        table->setItem(i, 3, save);
    }
    const int rowHeight = 40;
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Grows with the list up to 12 rows and scrolls beyond: 3 entries give 124 pixels, 100 entries
    // give 484. The extra 4 keep the last row clear of the edge.
    table->setFixedHeight(std::min<int>(static_cast<int>(entries.size()), 12) * rowHeight + 4);
    // Column 3 saves the entry; a click on the name, the size or the eye opens the preview.
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (row < 0) return;
        const auto index = static_cast<std::size_t>(row);
        if (column == 3) {
            QFuture<void> saved = controller_->saveEntry(index, this);
            // Bound to the screen, so a failure is reported there. A cancelled file dialog is not
            // a failure and shows nothing.
            tw::onFailed(this, saved, [this](const std::exception& e) {
                showSnackBar(this, t("erreur_lors_de_la_sauvegarde", {{QStringLiteral("e"), QString::fromUtf8(e.what())}}),
                             SnackKind::Error);
            });
        } else {
            previewEntry(index);
        }
    });
    v->addWidget(table);
    return frame;
}

// Opens the sheet at once with a progress ring, then fills its body when the worker has read the
// entry. The kind of preview is chosen from the name, and content that does not fit it ends in a
// notice.
void AuditScreen::previewEntry(std::size_t index) {
    // An own share of the archive: the worker can finish reading even if a reset drops it from the
    // state meanwhile.
    const std::shared_ptr<const AuditArchive> archive = controller_->state().decodedArchive;
    if (!archive || index >= archive->entries().size()) return;
    const AuditArchive::Entry entry = archive->entries()[index];
    const AppTheme& theme = currentTheme();
    ModalCardLook look;
    look.background = QColor(Qt::white);
    ModalCard* sheet = ModalCard::openSheet(this, kPreviewOpenFraction, 960, "auditPreviewSheet", look);
    QVBoxLayout* v = sheet->cardLayout();
    // The strip around the handle is what the user takes to resize the sheet.
    auto* grip = new QWidget(sheet->card());
    grip->setObjectName(QStringLiteral("previewGrip"));
    auto* gripLayout = new QVBoxLayout(grip);
    gripLayout->setContentsMargins(0, 8, 0, 8);
    gripLayout->addWidget(makeDragHandle(grip), 0, Qt::AlignHCenter);
    v->addWidget(grip);
    sheet->setDragGrip(grip, kPreviewMinFraction, kPreviewMaxFraction);
    auto* header = new QWidget(sheet->card());
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(16, 0, 16, 8); // the name clear of the sheet's edge
    auto* names = new QVBoxLayout;
    auto* name = new ElidedLabel(QString::fromUtf8(entry.name.c_str()), header);
    name->setObjectName(QStringLiteral("previewName"));
    names->addWidget(name);
    QLabel* size = label(ltr(audit::sizeText(entry.size)), header, "previewSize", 12, false, theme.onSurfaceVariant);
    // Under the name on its side; the isolated Latin text would otherwise set its own.
    size->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
    names->addWidget(size);
    h->addLayout(names, 1);
    auto* copy = iconButton(VectorIcon::Shape::Copy, t("copier"), header, "previewCopy");
    // Stays hidden until a text has loaded, because there is nothing to copy from an image, a PDF
    // or a notice.
    copy->hide();
    h->addWidget(copy);
    auto* save = iconButton(VectorIcon::Shape::Download, t("telecharger"), header, "previewSave");
    connect(save, &QToolButton::clicked, this, [this, sheet, index] {
        // The sheet makes way for the file dialog. The save and its error message hang on the
        // screen, which is still there after the sheet is gone.
        sheet->close();
        QFuture<void> saved = controller_->saveEntry(index, this);
        tw::onFailed(this, saved, [this](const std::exception& e) {
            showSnackBar(this, t("erreur_lors_de_la_sauvegarde", {{QStringLiteral("e"), QString::fromUtf8(e.what())}}),
                         SnackKind::Error);
        });
    });
    h->addWidget(save);
    auto* close = iconButton(VectorIcon::Shape::Close, t("fermer"), header, "previewClose");
    connect(close, &QToolButton::clicked, sheet, &ModalCard::close);
    h->addWidget(close);
    v->addWidget(header);
    v->addWidget(makeDivider(sheet->card()));
    auto* body = new QWidget(sheet->card());
    body->setObjectName(QStringLiteral("previewBody"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // Stands in the body until the result arrives, and is hidden first by the continuation
    // whatever the outcome.
    auto* ring = new ProgressRing(32, body);
    ring->setFixedSize(32, 32);
    bodyLayout->addWidget(ring, 0, Qt::AlignCenter);
    v->addWidget(body, 1);

    // Read (bounded) and decoded on a worker; shown if the sheet is still open.
    struct Loaded {
        audit::PreviewKind kind = audit::PreviewKind::text;
        QImage image;
        QByteArray bytes;
        std::optional<QString> text;
        bool tooLarge = false;
    };
    const audit::PreviewKind kind = audit::previewKindOf(entry.name);
    QFuture<Loaded> loaded = runInBackground([archive, index, kind, entryName = entry.name]() {
        Loaded out;
        out.kind = kind;
        // Asked before reading, so that a large entry gets its own message. readSync() would
        // refuse it too, but as an exception, which is shown as an unreadable entry.
        if (archive->entries()[index].size > audit::kMaxPreviewBytes) {
            out.tooLarge = true;
            return out;
        }
        Bytes content = archive->readSync(index);
        if (kind == audit::PreviewKind::image) {
            // Decoded into a QImage, which may be used off the UI thread; the QPixmap is made
            // later in ZoomView, on the UI thread. The size fits an int, as the read is bounded to
            // 64 MiB.
            out.image.loadFromData(content.data(), static_cast<int>(content.size()));
        } else if (kind == audit::PreviewKind::pdf) {
            // This constructor copies the data, which is necessary because content ends with the
            // worker's function.
            out.bytes = QByteArray(reinterpret_cast<const char*>(content.data()), static_cast<qsizetype>(content.size()));
        } else {
            out.text = audit::previewText(entryName, content);
        }
        return out;
    });
    tw::then(body, loaded, [body, bodyLayout, ring, copy, sheet](QFuture<Loaded> done) {
        ring->hide();
        Loaded result;
        bool failed = false;
        try {
            // result() throws again what the worker threw, so a damaged entry arrives here and
            // becomes a notice.
            result = done.result();
        } catch (const std::exception&) {
            failed = true;
        }
        // Fills the body with an icon, a title and a reason in place of a preview. The stretches
        // above and below centre it vertically.
        const auto notice = [&](const char* titleKey, const char* textKey) {
            auto* box = new QWidget(body);
            auto* l = new QVBoxLayout(box);
            l->addStretch(1);
            l->addWidget(new VectorIcon(VectorIcon::Shape::File, 64, kGrey, box), 0, Qt::AlignHCenter);
            auto* title = label(t(titleKey), box, "previewNoticeTitle", 16, true);
            title->setAlignment(Qt::AlignCenter);
            l->addWidget(title);
            auto* text = label(t(textKey), box, "previewNoticeText", 13, false, kGrey);
            text->setAlignment(Qt::AlignCenter);
            l->addWidget(text);
            l->addStretch(1);
            bodyLayout->addWidget(box, 1);
        };
        // The order matters: failures first, then the preview by kind. An image that could not be
        // decoded has no text either and so falls through to the notice for binary files, as does
        // a text entry that is not UTF-8. An empty text file still counts as text.
        if (failed || result.tooLarge) {
            notice("apercu_non_disponible", failed ? "entree_illisible" : "fichier_trop_volumineux_pour_l_apercu");
        } else if (result.kind == audit::PreviewKind::image && !result.image.isNull()) {
            bodyLayout->addWidget(new ZoomView(result.image, body), 1);
        } else if (result.kind == audit::PreviewKind::pdf) {
            // The document reads from this buffer, so the buffer has to outlive it being shown.
            // Both belong to the body and last until the sheet is closed.
            auto* buffer = new QBuffer(body);
            buffer->setData(result.bytes);
            buffer->open(QIODevice::ReadOnly);
            auto* document = new QPdfDocument(body);
            document->load(buffer);
            auto* view = new QPdfView(body);
            view->setObjectName(QStringLiteral("auditPdfPreview"));
            view->setDocument(document);
            view->setPageMode(QPdfView::PageMode::MultiPage);
            view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
            bodyLayout->addWidget(view, 1);
        } else if (result.text) {
            auto* text = new QPlainTextEdit(body);
            text->setObjectName(QStringLiteral("previewText"));
            text->setReadOnly(true);
            text->setFont(monoFont(12));
            text->setPlainText(*result.text);
            text->setLayoutDirection(Qt::LeftToRight);
            bodyLayout->addWidget(text, 1);
            // The copy button gets its action here, together with the text it copies, so it cannot
            // be pressed before there is one.
            copy->show();
            QObject::connect(copy, &QToolButton::clicked, sheet, [sheet, shown = *result.text] {
                copyWithFeedback(sheet, shown, t("contenu_copie_dans_le_presse"));
            });
        } else {
            notice("apercu_non_disponible", "ce_type_de_fichier_binaire");
        }
    });
}

// Shows the key in full where the report may shorten it. The state is read at the click, and
// without a key nothing opens.
void AuditScreen::showKeyDialog() {
    const AuditState& s = controller_->state();
    if (!s.publicKey) return;
    std::optional<std::string> algorithm;
    if (s.pqcAlgorithm) algorithm = s.pqcAlgorithm->toStdString();
    const QString display = QString::fromStdString(PqcService::displayName(algorithm));
    ModalCard* dialog = ModalCard::open(this, true, "auditKeyDialog");
    QVBoxLayout* v = dialog->cardLayout();
    v->addWidget(label(t("cle_publique", {{QStringLiteral("PqcService"), display}}), dialog->card(), "keyDialogTitle", 17, true));
    auto* text = new QPlainTextEdit(*s.publicKey, dialog->card());
    text->setObjectName(QStringLiteral("keyDialogText"));
    text->setReadOnly(true);
    text->setFont(monoFont(12));
    text->setMinimumHeight(240);
    text->setLayoutDirection(Qt::LeftToRight);
    v->addWidget(text, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* copy = makeButton(t("copier"), "text", "keyDialogCopy", dialog->card());
    // The dialog is the context and the key is captured by value, so a later change of the audit's
    // state does not affect an open dialog.
    connect(copy, &QPushButton::clicked, dialog,
            [dialog, key = *s.publicKey] { copyWithFeedback(dialog, key, t("cle_publique_copiee")); });
    actions->addWidget(copy);
    auto* close = makeButton(t("fermer"), "text", "keyDialogClose", dialog->card());
    connect(close, &QPushButton::clicked, dialog, &ModalCard::close);
    actions->addWidget(close);
    v->addLayout(actions);
}

namespace {

// A missing or null member gives the fallback. Strings come back without quotes and other values
// as their JSON text, so 5 gives "5" and true gives "true". An empty string is a value and does
// not bring in the fallback.
QString jsonText(const nlohmann::json& object, const char* key, const QString& fallback) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// The sign is written out for zero and above, as a negative number brings its own: 12 gives "+12
// ms", 0 gives "+0 ms" and -7 gives "-7 ms".
QString ntpText(std::int64_t ms) {
    return (ms >= 0 ? QStringLiteral("+") : QString()) + QString::number(ms) + QStringLiteral(" ms");
}

} // namespace

// Lays out the archive's manifest as a report: general facts, the environment of the capture, then
// a block for each capture with its screenshot. The manifest is outside input, so members are read
// with a type check or a fallback and a wrong one does not stop the drawing.
QWidget* AuditScreen::buildCaptureReport(const AuditState& s) {
    const AppTheme& theme = currentTheme();
    const nlohmann::json& m = *s.constatJson;
    QFrame* frame = card(dynamic_, "auditCaptureReport", false, true);
    auto* v = static_cast<QVBoxLayout*>(frame->layout());

    auto* header = new QWidget(frame);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->addWidget(stepHeader(QStringLiteral("4"), t("rapport_de_constat_web_nf"), header), 1);
    hh->addWidget(new VectorIcon(VectorIcon::Shape::Globe, 22, theme.primary, header));
    auto* pdf = makeButton(s.isExportingPdf ? t("export") : t("exporter_pdf"), "text", "auditExportPdf", header);
    pdf->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Pdf, 18, theme.primary, 2.0)));
    pdf->setEnabled(!s.isExportingPdf);
    connect(pdf, &QPushButton::clicked, this, &AuditScreen::exportPdf);
    v->addWidget(header);
    v->addWidget(pdf, 0, Qt::AlignRight);

    // A line of name and value. The fixed width of the names lines the values up in a column, both
    // in the card itself and inside the capture blocks.
    const auto row = [&](QVBoxLayout* into, QWidget* parent, const QString& name, const QString& value, bool copyable,
                         bool mono) {
        auto* r = new QWidget(parent);
        auto* h = new QHBoxLayout(r);
        h->setContentsMargins(0, 2, 0, 2);
        auto* l = label(name, r, "rowLabel", 13, true, theme.onSurfaceVariant);
        l->setFixedWidth(140);
        l->setWordWrap(true);
        h->addWidget(l, 0, Qt::AlignTop);
        // The direction marks are for display alone; the copy button below takes the value without
        // them.
        auto* value_ = new ElidedLabel(mono ? ltr(value) : value, r);
        value_->setObjectName(QStringLiteral("rowValue"));
        if (mono) value_->setFont(monoFont(12));
        h->addWidget(value_, 1);
        if (copyable) {
            auto* copy = iconButton(VectorIcon::Shape::Copy, t("copier"), r, "rowCopy");
            connect(copy, &QToolButton::clicked, this, [this, value] { copyWithFeedback(this, value, t("copie")); });
            h->addWidget(copy);
        }
        into->addWidget(r);
    };

    const QString title = jsonText(m, "title", t("constat_web"));
    row(v, frame, t("titre_du_constat"), title, false, false);
    const QString stamp = jsonText(m, "timestamp", QString());
    if (!stamp.isEmpty()) row(v, frame, t("horodatage"), stamp, false, false);
    row(v, frame, t("norme"), jsonText(m, "norm", QStringLiteral("AFNOR NF Z67-147")), false, false);
    row(v, frame, QStringLiteral("TXID Arweave"), txid_->text().trimmed(), true, true);

    // contains() has to come first: m is const, and operator[] on a const object is undefined for
    // a missing key. Anything but an object becomes an empty one, so the lines below show their
    // fallbacks.
    const nlohmann::json audit =
        m.contains("auditReport") && m["auditReport"].is_object() ? m["auditReport"] : nlohmann::json::object();
    v->addWidget(label(t("audit_environnemental"), frame, "environmentHeading", 15, true));
    row(v, frame, t("adresse_ip_publique"), jsonText(audit, "ipAddress", QStringLiteral("N/A")), false, false);
    // Stays 0, shown as "+0 ms", when the member is missing or is not a whole number.
    std::int64_t ntp = 0;
    if (const auto it = audit.find("ntpOffsetMs"); it != audit.end() && it->is_number_integer()) ntp = it->get<std::int64_t>();
    row(v, frame, t("synchronisation_ntp"), ntpText(ntp), false, false);
    {
        // True takes a real JSON boolean: a text "true" or a number 1 does not count, and
        // get<bool>() is not reached for them.
        const bool proxy = audit.contains("proxyDetected") && audit["proxyDetected"].is_boolean() &&
                           audit["proxyDetected"].get<bool>();
        auto* r = new QWidget(frame);
        auto* h = new QHBoxLayout(r);
        h->setContentsMargins(0, 2, 0, 2);
        auto* l = label(t("proxy_vpn"), r, "rowLabel", 13, true, theme.onSurfaceVariant);
        l->setFixedWidth(140);
        h->addWidget(l);
        auto* tag = label(proxy ? t("detecte") : t("aucun_proxy"), r, "proxyTag", 12, true, proxy ? kRed : kGreen);
        // Added to the style that label() has set; setting the new part alone would drop the size,
        // weight and colour.
        tag->setStyleSheet(tag->styleSheet() + QStringLiteral(" background: %1; border-radius: 6px; padding: 2px 8px;")
                                                   .arg((proxy ? kRedBack : kGreenBack).name()));
        tag->setWordWrap(false);
        h->addWidget(tag);
        h->addStretch(1);
        v->addWidget(r);
    }
    row(v, frame, t("systeme_d_exploitation"), jsonText(audit, "osInfo", QStringLiteral("N/A")), false, false);
    row(v, frame, t("realise_le"), jsonText(audit, "capturedAt", QString()), false, false);

    // A manifest without an array of captures is treated as having none: the heading then shows 0
    // and no block follows.
    const nlohmann::json captures =
        m.contains("captures") && m["captures"].is_array() ? m["captures"] : nlohmann::json::array();
    v->addWidget(label(t("captures", {{QStringLiteral("length"), QString::number(captures.size())}}), frame,
                       "capturesHeading", 15, true));
    const std::shared_ptr<const AuditArchive> archive = s.decodedArchive;
    for (std::size_t i = 0; i < captures.size(); ++i) {
        // A capture that is not an object still gets its block, with fallback values. Skipping it
        // would not match the numbering, as the screenshots are found by position.
        const nlohmann::json c = captures[i].is_object() ? captures[i] : nlohmann::json::object();
        auto* block = new QFrame(frame);
        block->setObjectName(QStringLiteral("captureBlock"));
        block->setStyleSheet(QStringLiteral("QFrame#captureBlock { background: %1; border-radius: 8px; }")
                                 .arg(theme.surfaceContainer.name()));
        auto* b = new QVBoxLayout(block);
        auto* top = new QHBoxLayout;
        // People count from 1, the files from 0: the block numbered 1 belongs to
        // "screenshots/capture_0.png".
        auto* tag = label(t("capture", {{QStringLiteral("value"), QString::number(i + 1)}}), block, "captureTag", 12, true,
                          theme.primary);
        tag->setWordWrap(false);
        top->addWidget(tag);
        top->addStretch(1);
        const QString html = jsonText(c, "htmlSource", QString());
        if (!html.isEmpty()) {
            auto* source = makeButton(t("source_html"), "text", "captureHtmlSource", block);
            connect(source, &QPushButton::clicked, this, [this, html] { showHtmlSource(html); });
            top->addWidget(source);
        }
        // Needs an entry of exactly this name. Without one the block has neither a download button
        // nor a place for the picture.
        const auto shotEntry = archive->find("screenshots/capture_" + std::to_string(i) + ".png");
        if (shotEntry) {
            auto* download = iconButton(VectorIcon::Shape::Download, t("telecharger_la_capture"), block, "captureDownload");
            // Passes the capture's position, not the entry's index in the ZIP that find()
            // returned; the controller's function expects the former.
            connect(download, &QToolButton::clicked, this, [this, i] { controller_->saveScreenshot(i, this); });
            top->addWidget(download);
        }
        b->addLayout(top);
        row(b, block, QStringLiteral("URL"), jsonText(c, "url", QString()), false, false);
        row(b, block, QStringLiteral("DNS"), jsonText(c, "dnsResult", QStringLiteral("N/A")), false, false);
        row(b, block, t("horodatage"), jsonText(c, "capturedAt", QString()), false, false);
        if (shotEntry) {
            auto* shot = new QLabel(block);
            shot->setObjectName(QStringLiteral("captureScreenshot"));
            shot->setAlignment(Qt::AlignCenter);
            // Reserves some room while the picture is being decoded, so the place does not
            // collapse to nothing.
            shot->setMinimumHeight(60);
            b->addWidget(shot);
            const auto show = [shot](const QImage& image) {
                if (image.isNull()) return;
                // The width follows the label between 200 and 720 pixels: a label of 900 gives
                // 720, one of 450 gives 450 and one of 100 gives 200. A label without a width
                // counts as 600. The height follows in proportion.
                const int w = std::max(200, shot->width() > 0 ? shot->width() : 600);
                shot->setPixmap(QPixmap::fromImage(image.scaledToWidth(std::min(w, 720), Qt::SmoothTransformation)));
            };
            // A redraw of the same archive finds the picture here and shows it at once, without
            // reading the ZIP again.
            if (const auto it = shots_.find(i); it != shots_.end()) {
                show(it->second);
            } else {
                // The closure holds a share of the archive, so a reset during the read leaves the
                // file available until the worker is done. The result is a QImage, as pixmaps
                // belong to the UI thread.
                QFuture<QImage> decoded = runInBackground([archive, entry = *shotEntry]() {
                    const Bytes png = archive->readSync(entry);
                    QImage image;
                    image.loadFromData(png.data(), static_cast<int>(png.size()));
                    return image;
                });
                // Tied to the label: if a redraw has replaced it meanwhile, this result has
                // nowhere to go, and the new block starts its own read.
                tw::then(shot, decoded, [this, i, show, archive](QFuture<QImage> done) {
                    try {
                        const QImage image = done.result();
                        // Kept only if the cache still belongs to the archive that was read;
                        // otherwise the picture would appear under the same position of another
                        // archive. An image that did not decode is kept too, so it is not tried
                        // again at each redraw.
                        if (archive == shotsOf_) shots_[i] = image;
                        show(image);
                    } catch (const std::exception&) {
                    }
                });
            }
        }
        v->addWidget(block);
    }
    return frame;
}

// Shows a page's captured source in a plain text editor, so its markup is displayed as characters
// and nothing in it is rendered or loaded.
void AuditScreen::showHtmlSource(const QString& source) {
    ModalCard* dialog = ModalCard::open(this, true, "auditHtmlSourceDialog");
    // Asks for 700 by 520 but leaves 16 pixels on each side in a smaller window: a screen 400 wide
    // gives 368.
    dialog->card()->setMinimumSize(std::min(700, width() - 32), std::min(520, height() - 32));
    QVBoxLayout* v = dialog->cardLayout();
    auto* top = new QHBoxLayout;
    top->addWidget(new VectorIcon(VectorIcon::Shape::File, 22, currentTheme().primary, dialog->card()));
    top->addWidget(label(t("source_html"), dialog->card(), "htmlSourceTitle", 17, true), 1);
    auto* copy = iconButton(VectorIcon::Shape::Copy, t("copier"), dialog->card(), "htmlSourceCopy");
    connect(copy, &QToolButton::clicked, dialog, [dialog, source] {
        // The message is attached to the dialog's parent when it has one, because the dialog
        // closes right after and would take the message with it.
        copyWithFeedback(dialog->parentWidget() ? dialog->parentWidget() : dialog, source, t("source_html_copiee"));
        dialog->close();
    });
    top->addWidget(copy);
    auto* close = iconButton(VectorIcon::Shape::Close, t("fermer"), dialog->card(), "htmlSourceClose");
    connect(close, &QToolButton::clicked, dialog, &ModalCard::close);
    top->addWidget(close);
    v->addLayout(top);
    auto* text = new QPlainTextEdit(source, dialog->card());
    text->setObjectName(QStringLiteral("htmlSourceText"));
    text->setReadOnly(true);
    text->setFont(monoFont(12));
    text->setLayoutDirection(Qt::LeftToRight);
    v->addWidget(text, 1);
}

// Starts the export for the shown record. The button's busy look follows from the state, so what
// remains to handle here is the error to show.
void AuditScreen::exportPdf() {
    // The application's language (fr, en, ...): the PDF's is chosen from it.
    QString language = Translator::instance().language();
    // Falls back to the system's language when the translator has none set, keeping the part
    // before the underscore: "pt_BR" gives "pt".
    if (language.isEmpty()) language = QLocale().name().section(QLatin1Char('_'), 0, 0);
    QFuture<void> exported = controller_->exportConstatPdf(txid_->text(), language);
    // The screen is the context, so the message appears on it even though the redraws during the
    // export have replaced the button that was clicked.
    tw::onFailed(this, exported, [this](const std::exception& e) {
        showSnackBar(this, t("erreur_pdf", {{QStringLiteral("e"), QString::fromUtf8(e.what())}}), SnackKind::Error);
    });
}

} // namespace tw
