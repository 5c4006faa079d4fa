/*
 * Takes a file through hashing, comparison with an expected hash, decryption and saving, on one
 * page with a desktop and a mobile form. Both forms derive from HashVerifierLayout, which creates
 * the widgets once in buildSteps() and afterwards adjusts them from the notifier's state in
 * render(). User actions go to the notifier, and its changed signal leads back to render(). The
 * password, the eye toggle and the copied mark belong to the layout and not to that state, so a
 * newly built layout starts without them. buildSteps() has to run before the first render(), which
 * dereferences the widgets it makes.
 */
#include "features/security/presentation/audit/verifier/HashVerifierScreen.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/UncaughtErrors.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/DesignScale.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tw {
namespace {

// Colours the verifier's design gives beyond the theme.
constexpr QRgb kMatchGreen = 0xFF137333;
// A ground goes with the text colour declared just before it: render() passes the two together to
// Banner::present().
constexpr QRgb kMatchGround = 0xFFE6F4EA;
constexpr QRgb kErrorRed = 0xFFC93B2B;
constexpr QRgb kErrorGround = 0xFFFDECEA;
constexpr QRgb kCardBorder = 0xFFE3E3E3;
constexpr QRgb kCardGround = 0xFFFFFFFF;
constexpr QRgb kHashGround = 0xFFF5F5F7;
constexpr QRgb kDark = 0xFF1A1A2E;
constexpr QRgb kGold = 0xFFD4AF37;
constexpr QRgb kGrey = 0xFF8A8A8A;

// Puts the shared prefix before the key, so hv("match") looks up "hash_verifier.match". Texts
// under the "ui." keys are fetched with translate() directly.
QString hv(const char* key, const TranslationArgs& args = {}) {
    return translate(QStringLiteral("hash_verifier.") + QLatin1String(key), args);
}

// Gives the "#rrggbb" form that style sheets take: 0xFF137333 becomes "#137333". The alpha byte is
// dropped, so a translucent colour would come out opaque.
QString hex(QRgb colour) { return QColor::fromRgba(colour).name(); }

// Sizes keep their order in right-to-left text; file names keep their own direction.
QString leftToRight(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }
// U+2068 lets the first strongly directed character of the text decide its direction, where
// leftToRight() forces one with U+2066. U+2069 closes either kind; without it the isolation would
// run on into the text that follows.
QString isolated(const QString& text) { return QChar(0x2068) + text + QChar(0x2069); }

// Plain text format keeps a translated string or a file name containing "<" from being read as
// markup. The label has no parent yet: the layout it is added to takes ownership once that layout
// sits on a widget. A null objectName leaves the label unnamed.
QLabel* textLabel(const QString& value, const char* role, const char* objectName = nullptr) {
    auto* label = new QLabel(value);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    setRole(label, role);
    if (objectName) label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

// A message on a tinted ground, with an optional icon before it.
class Banner : public QFrame {
public:
    // The name is more than a handle: present() builds its style selector from it, so it has to be
    // a valid style sheet identifier and differ from the names of other frames below the same
    // parent. The text label gets the same name with "Text" appended.
    Banner(const char* objectName, QWidget* parent = nullptr) : QFrame(parent) {
        setObjectName(QString::fromLatin1(objectName));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        icon_ = new QLabel(this);
        icon_->setFixedSize(18, 18);
        row->addWidget(icon_, 0, Qt::AlignTop);
        text_ = new QLabel(this);
        text_->setObjectName(objectName + QStringLiteral("Text"));
        text_->setWordWrap(true);
        text_->setTextFormat(Qt::PlainText);
        row->addWidget(text_, 1);
    }
    // Fills and shows the banner in one call; hiding it again is left to the caller through
    // setVisible(false).
    void present(const QString& text, QRgb colour, QRgb ground, std::optional<VectorIcon::Shape> icon) {
        text_->setText(text);
        // The ground is bound to the banner's own name because QLabel is itself a QFrame: a bare
        // QFrame rule would paint rounded boxes behind the icon and the text as well.
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; } QLabel { color: %3; "
                                     "font-size: 13px; font-weight: 600; background: transparent; }")
                          .arg(objectName(), hex(ground), hex(colour)));
        // A hidden icon label takes no room in the row, so a message without an icon starts at the
        // left margin.
        icon_->setVisible(icon.has_value());
        if (icon) icon_->setPixmap(VectorIcon::pixmap(*icon, 18, QColor::fromRgba(colour), devicePixelRatioF()));
        setVisible(true);
    }
    QString text() const { return text_->text(); }

private:
    QLabel* icon_;
    QLabel* text_;
};

// The hash, in a monospace face, selectable, broken anywhere and as tall as its lines.
class HashBox : public QPlainTextEdit {
public:
    // Both scroll bars are off because fit() sets the height from the text; a bar would also take
    // width away from the lines that fit() counts.
    explicit HashBox(int pixelSize) {
        setObjectName(QStringLiteral("hashValue"));
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setWordWrapMode(QTextOption::WrapAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        QFont mono = currentTheme().monospace;
        mono.setPixelSize(pixelSize);
        setFont(mono);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                          .arg(currentTheme().onSurface.name()));
        setLayoutDirection(Qt::LeftToRight);
        document()->setDocumentMargin(2);
    }
    // An unchanged hash is not written again: setPlainText() would drop the user's selection, and
    // render() comes through here on each state change and resize.
    void setHash(const QString& value) {
        if (toPlainText() != value) setPlainText(value);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

private:
    // Estimates the wrapped line count from the text's total width, which works because
    // WrapAnywhere fills a line without regard to words. With a text 512 px wide, a viewport of
    // 308 and a line spacing of 17, room is 300, lines is ceil(1.71) = 2 and the height 2 * 17 +
    // 10 = 44. The 8 px taken off the width cover the document margin of 2 on both sides and leave
    // some slack.
    void fit() {
        const QFontMetrics fm(font());
        // At least 1, since a viewport narrower than the allowance would otherwise give a zero or
        // negative divisor. The same floor on the line count keeps an empty box one line tall.
        const int room = std::max(1, viewport()->width() - 8);
        const int lines = std::max(1, static_cast<int>(std::ceil(fm.horizontalAdvance(toPlainText()) / double(room))));
        const int height = lines * fm.lineSpacing() + 10;
        // Called from resizeEvent(), so the height is set only when it differs; that ends the
        // chain of resizes once the height fits the width.
        if (this->height() != height) setFixedHeight(height);
    }
};

} // namespace

// A button whose icon a small spinner replaces while its work runs; the
// label is its own so that the spinner and the text sit together, centred.
class BusyButton : public QPushButton {
public:
    // The button's own text stays empty: icon, spinner and label are children in a layout, between
    // two stretches that keep the group centred. What QPushButton normally derives from its text,
    // the size hints and the accessible name, therefore has to be supplied by this class.
    BusyButton(const char* name, QRgb ground, QRgb foreground, int height) {
        setObjectName(QString::fromLatin1(name));
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(height);
        foreground_ = foreground;
        // Hover and disabled grounds are derived from the one given: darker(115) for hover,
        // lighter(140) for disabled. The rules name this button, so they don't reach other
        // buttons.
        setStyleSheet(QStringLiteral("QPushButton#%1 { border: none; border-radius: 10px; background: %2; }"
                                     "QPushButton#%1:hover { background: %3; }"
                                     "QPushButton#%1:disabled { background: %4; }"
                                     "QPushButton#%1:focus { border: 2px solid %5; }")
                          .arg(objectName(), hex(ground), QColor::fromRgba(ground).darker(115).name(),
                               QColor::fromRgba(ground).lighter(140).name(), hex(kGold)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(8);
        row->addStretch(1);
        icon_ = new QLabel(this);
        icon_->setFixedSize(18, 18);
        // Same 18 px as the icon it stands in for, so the label doesn't shift when set() swaps the
        // two.
        spinner_ = new ProgressRing(18, this);
        spinner_->hide();
        label_ = new QLabel(this);
        label_->setObjectName(name + QStringLiteral("Label"));
        label_->setTextFormat(Qt::PlainText);
        label_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 600; background: transparent;")
                                  .arg(hex(foreground)));
        // The children let mouse events through; otherwise a label lying on top could take hover
        // and clicks meant for the button.
        for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(spinner_), static_cast<QWidget*>(label_)}) {
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(w, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
    }
    // Busy wins over the icon: the spinner shows and the icon hides even when a shape is passed.
    // With no shape and not busy, neither shows and the label stands alone in the centre. Enabling
    // or disabling the button is a separate step for the caller.
    void set(const QString& text, std::optional<VectorIcon::Shape> icon, bool busy) {
        label_->setText(text);
        // A screen reader would otherwise find a button without a name, as its own text is empty.
        setAccessibleName(text);
        spinner_->setVisible(busy);
        icon_->setVisible(!busy && icon.has_value());
        if (icon && !busy) icon_->setPixmap(VectorIcon::pixmap(*icon, 18, QColor::fromRgba(foreground_), devicePixelRatioF()));
    }
    QString label() const { return label_->text(); }
    // isVisible() also depends on the parents, so this is false while the button or its page is
    // hidden, even if set() was last called with busy.
    bool spinning() const { return spinner_->isVisible(); }
    // QPushButton would measure its empty text here. The width comes from the inner layout
    // instead, and the height doesn't go below the minimum given to the constructor.
    QSize sizeHint() const override {
        const QSize inner = layout()->sizeHint();
        return {inner.width(), std::max(minimumHeight(), inner.height())};
    }
    QSize minimumSizeHint() const override { return {layout()->minimumSize().width(), minimumHeight()}; }

private:
    QLabel* icon_;
    ProgressRing* spinner_;
    QLabel* label_;
    QRgb foreground_;
};

// The builders may run after this constructor has returned, so the sidebar factory is captured by
// value. The container is captured by reference and has to outlive the screen.
HashVerifierScreen::HashVerifierScreen(ProviderContainer& container, SidebarFactory sidebar, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("HashVerifierScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveLayout([&container] { return new HashVerifierMobileLayout(container); },
                                         [&container, sidebar] { return new HashVerifierDesktopLayout(container, sidebar); },
                                         this));
}

// The notifier comes from the container, so a layout doesn't create its own state; it shows what
// the notifier already holds. The kind picks the branch wherever the two forms differ in the
// shared code below.
HashVerifierLayout::HashVerifierLayout(ProviderContainer& container, Kind kind, QWidget* parent)
    : QWidget(parent), container_(container), kind_(kind), notifier_(container.read(hashVerifierProvider)) {
    fillBackground(this, currentTheme().surface);
}

// The two forms use differently shaped texts. The desktop text has a named slot for the file name;
// the mobile one marks the place with "{}", which is cut out and the name put at the end, so
// "Name: {}" with "a.zip" gives "Name: a.zip". A mobile translation with "{}" in the middle would
// still get the name last.
QString HashVerifierLayout::fileNameLine(const QString& name) const {
    if (kind_ == Kind::Desktop) {
        return translate("ui.hash_verifier_desktop_layout.fichier", {{QStringLiteral("fileName"), isolated(name)}});
    }
    return hv("file_name").remove(QStringLiteral("{}")) + isolated(name);
}

// Follows fileNameLine(), but the size is forced left to right so that number and unit keep their
// order in a right-to-left sentence.
QString HashVerifierLayout::fileSizeLine(std::uint64_t size) const {
    if (kind_ == Kind::Desktop) {
        return translate("ui.hash_verifier_desktop_layout.taille",
                         {{QStringLiteral("formatSize"), leftToRight(formatSize(size))}});
    }
    return hv("file_size").remove(QStringLiteral("{}")) + leftToRight(formatSize(size));
}

// Creates the widgets of the four steps once; showing and hiding them is left to render(). On
// desktop the steps go into desktopCard, divided by lines. On mobile desktopCard is null and body_
// has to be set already, since each step becomes a card of its own there.
void HashVerifierLayout::buildSteps(QVBoxLayout* desktopCard) {
    const AppTheme& theme = currentTheme();
    const bool desktop = kind_ == Kind::Desktop;
    const DesignScale& scale = DesignScale::current();
    // Desktop sizes are taken as written; mobile ones go through the design scale and are rounded
    // to whole pixels, so a scaled value of 16.5 becomes 17.
    const auto px = [&](double v) { return desktop ? static_cast<int>(v) : static_cast<int>(std::lround(scale.w(v))); };
    const int buttonHeight = px(48);

    // A step's title: "1. Title" in bold on desktop, a gold disc with the digit on mobile.
    const auto stepTitle = [&](int digit, const char* key) -> QWidget* {
        if (desktop) {
            QLabel* label = textLabel(QStringLiteral("%1. ").arg(digit) + hv(key), "body");
            label->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
            label->setObjectName(QStringLiteral("hashStep%1").arg(digit));
            return label;
        }
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("hashStep%1").arg(digit));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(px(10));
        auto* disc = new QLabel(QString::number(digit));
        const int d = px(24);
        disc->setFixedSize(d, d);
        disc->setAlignment(Qt::AlignCenter);
        // Half the side as radius makes the square label round: a side of 24 gives a radius of 12.
        // It is computed from the scaled side, so the disc stays round at other scales.
        disc->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: %2px; font-weight: 700; "
                                           "font-size: %3px;")
                                .arg(hex(kGold))
                                .arg(d / 2)
                                .arg(px(12)));
        h->addWidget(disc, 0, Qt::AlignTop);
        QLabel* title = textLabel(hv(key), "body");
        title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: %1px;").arg(px(15)));
        h->addWidget(title, 1);
        return row;
    };
    // Hands back the row and, through the out parameter, the label in it: render() needs the row
    // to show or hide the whole line and the label to set its text.
    const auto infoRow = [&](VectorIcon::Shape shape, const char* objectName, ElidedLabel** label) -> QWidget* {
        auto* row = new QWidget;
        row->setObjectName(QString::fromLatin1(objectName));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new VectorIcon(shape, 16, theme.onSurfaceVariant, row));
        *label = new ElidedLabel(QString(), row);
        (*label)->setObjectName(objectName + QStringLiteral("Text"));
        (*label)->setColour(theme.onSurfaceVariant);
        h->addWidget(*label, 1);
        return row;
    };
    // Opens a step and returns the layout its widgets go into. What has to be hidden with the step
    // is appended to parts: the divider and the content on desktop, the whole card on mobile, so
    // that no line or empty frame is left behind. A null parts means a step that stays visible and
    // has no divider above it, as for step 1.
    const auto section = [&](QList<QWidget*>* parts) {
        auto* w = new QWidget;
        auto* v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(px(10));
        QWidget* shown = w;
        if (desktop) {
            if (parts) {
                QFrame* line = makeDivider(this);
                desktopCard->addWidget(line);
                parts->append(line);
            }
            desktopCard->addWidget(w);
        } else {
            auto* card = new QFrame;
            // The count makes the names distinct: the subtitle is already in body_, so the first
            // card is hashCard1 and the next hashCard2. The style rule below uses the name to keep
            // the border off the frames inside the card.
            card->setObjectName(QStringLiteral("hashCard%1").arg(body_->count()));
            card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                                    .arg(card->objectName(), hex(kCardGround), hex(kCardBorder))
                                    .arg(px(14)));
            auto* inner = new QVBoxLayout(card);
            const int pad = px(16);
            inner->setContentsMargins(pad, pad, pad, pad);
            inner->addWidget(w);
            body_->addWidget(card);
            shown = card;
        }
        if (parts) parts->append(shown);
        return v;
    };

    // 1. Import.
    QVBoxLayout* s1 = section(nullptr);
    s1->addWidget(stepTitle(1, "import_button"));
    import_ = new BusyButton("hashImport", desktop ? theme.primary.rgba() : kGold, 0xFFFFFFFF, buttonHeight);
    connect(import_, &QPushButton::clicked, this, &HashVerifierLayout::pick);
    s1->addWidget(import_);
    progressRow_ = new QWidget;
    progressRow_->setObjectName(QStringLiteral("hashProgressRow"));
    auto* pv = new QVBoxLayout(progressRow_);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(4);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("hashProgress"));
    // Thousandths rather than percent, so the bar moves in finer steps on a large file.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                            "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                 .arg(hex(kCardBorder), hex(kGold)));
    pv->addWidget(progress_);
    progressText_ = textLabel(QString(), "caption", "hashProgressText");
    pv->addWidget(progressText_);
    s1->addWidget(progressRow_);
    // The row pointer and the label pointer are both filled by this one call.
    fileNameRow_ = infoRow(VectorIcon::Shape::File, "hashFileName", &fileName_);
    s1->addWidget(fileNameRow_);
    fileSizeRow_ = infoRow(VectorIcon::Shape::Info, "hashFileSize", &fileSize_);
    s1->addWidget(fileSizeRow_);
    error_ = new Banner("hashError");
    s1->addWidget(error_);

    // 2. The hash.
    QVBoxLayout* s2 = section(&hashParts_);
    // This step and the comparison share hashParts_, so they appear together once a hash has been
    // computed.
    s2->addWidget(stepTitle(2, "hash_label"));
    auto* hashFrame = new QFrame;
    hashFrame->setObjectName(QStringLiteral("hashBox"));
    hashFrame->setStyleSheet(QStringLiteral("QFrame#hashBox { background: %1; border-radius: 8px; }").arg(hex(kHashGround)));
    auto* hashRow = new QHBoxLayout(hashFrame);
    hashRow->setContentsMargins(10, 6, 6, 6);
    hashBox_ = new HashBox(desktop ? 13 : px(12));
    hashRow->addWidget(hashBox_, 1);
    copy_ = new QToolButton;
    copy_->setObjectName(QStringLiteral("hashCopy"));
    copy_->setAutoRaise(true);
    copy_->setIconSize(QSize(20, 20));
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; }"));
    connect(copy_, &QToolButton::clicked, this, &HashVerifierLayout::copyHash);
    hashRow->addWidget(copy_, 0, Qt::AlignTop);
    s2->addWidget(hashFrame);

    // 3. Comparison.
    QVBoxLayout* s3 = section(&hashParts_);
    s3->addWidget(stepTitle(3, "compare_title"));
    s3->addWidget(textLabel(hv("expected_label"), "caption", "hashExpectedLabel"));
    QFont mono = theme.monospace;
    mono.setPixelSize(px(13));
    const QString fieldStyle = QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 6px 8px; background: white;")
                                   .arg(hex(kCardBorder));
    // The desktop field is a single line, the mobile one a wrapping text box. Just one of the two
    // is created, so code that touches either checks its pointer first.
    if (desktop) {
        expectedLine_ = new QLineEdit;
        expectedLine_->setObjectName(QStringLiteral("hashExpected"));
        expectedLine_->setPlaceholderText(hv("expected_hint"));
        expectedLine_->setFont(mono);
        expectedLine_->setMinimumHeight(40);
        expectedLine_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldStyle));
        expectedLine_->setLayoutDirection(Qt::LeftToRight); // a hash reads left to right in every language
        // Filled before the signal is connected, so that taking over the state's text isn't
        // reported back to the notifier as typing. The mobile field below keeps the same order.
        expectedLine_->setText(notifier_->state().expectedHash);
        connect(expectedLine_, &QLineEdit::textChanged, this, [this](const QString& text) { notifier_->setExpectedHash(text); });
        s3->addWidget(expectedLine_);
    } else {
        expectedText_ = new QPlainTextEdit;
        expectedText_->setObjectName(QStringLiteral("hashExpected"));
        expectedText_->setPlaceholderText(hv("expected_hint"));
        expectedText_->setFont(mono);
        // Without this the Tab key would put a tab character into the hash instead of moving to
        // the next widget.
        expectedText_->setTabChangesFocus(true);
        expectedText_->setWordWrapMode(QTextOption::WrapAnywhere);
        expectedText_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(fieldStyle));
        // Room for two lines plus 24 px for padding, border and document margin: a line spacing of
        // 16 gives 56. A longer text scrolls inside the box.
        expectedText_->setFixedHeight(QFontMetrics(mono).lineSpacing() * 2 + 24);
        expectedText_->setInputMethodHints(Qt::ImhMultiLine | Qt::ImhNoAutoUppercase);
        expectedText_->setLayoutDirection(Qt::LeftToRight);
        expectedText_->setPlainText(notifier_->state().expectedHash);
        connect(expectedText_, &QPlainTextEdit::textChanged, this,
                [this] { notifier_->setExpectedHash(expectedText_->toPlainText()); });
        s3->addWidget(expectedText_);
    }
    compare_ = makeButton(hv("compare_button"), "primary", "hashCompare", this);
    compare_->setMinimumHeight(buttonHeight);
    connect(compare_, &QPushButton::clicked, this, [this] { notifier_->compare(); });
    s3->addWidget(compare_);
    match_ = new Banner("hashMatch");
    s3->addWidget(match_);

    // 4. Decryption.
    QVBoxLayout* s4 = section(&decryptParts_);
    // The decryption widgets belong to decryptParts_, which follows the presence of the raw file
    // and not that of the hash, so this step can stay hidden while steps 2 and 3 show.
    s4->addWidget(stepTitle(4, "decrypt_title"));
    s4->addWidget(textLabel(hv("decrypt_info"), "caption", "hashDecryptInfo"));
    s4->addWidget(textLabel(hv("decrypt_password_label"), "caption", "hashPasswordLabel"));
    password_ = new QLineEdit;
    password_->setObjectName(QStringLiteral("hashPassword"));
    password_->setPlaceholderText(hv("decrypt_password_hint"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMinimumHeight(40);
    password_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldStyle));
    // The icon is empty here because it depends on passwordVisible_; the first render() draws it.
    eye_ = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye_->setObjectName(QStringLiteral("hashPasswordEye"));
    // Flips the flag and leaves the rest to render(), which sets echo mode, icon and tooltip from
    // it together, so the three can't disagree.
    connect(eye_, &QAction::triggered, this, [this] {
        passwordVisible_ = !passwordVisible_;
        render();
    });
    connect(password_, &QLineEdit::returnPressed, this, &HashVerifierLayout::decrypt);
    s4->addWidget(password_);
    decrypt_ = new BusyButton("hashDecrypt", desktop ? kMatchGreen : kDark, 0xFFFFFFFF, buttonHeight);
    connect(decrypt_, &QPushButton::clicked, this, &HashVerifierLayout::decrypt);
    s4->addWidget(decrypt_);
    decryptError_ = new Banner("hashDecryptError");
    s4->addWidget(decryptError_);
    rehash_ = makeButton(hv("rehash"), "text", "hashRehash", this);
    connect(rehash_, &QPushButton::clicked, this, [this] { static_cast<void>(notifier_->rehash()); });
    s4->addWidget(rehash_, 0, Qt::AlignLeft);
    success_ = new Banner("hashDecryptSuccess");
    s4->addWidget(success_);
    save_ = makeButton(QString(), "primary", "hashSave", this);
    save_->setMinimumHeight(buttonHeight);
    connect(save_, &QPushButton::clicked, this, &HashVerifierLayout::save);
    s4->addWidget(save_);
    // On mobile savedRow_ and savedPath_ are not created, as the save button itself shows the
    // saved file's name there; render() uses them in its desktop branch.
    if (desktop) {
        savedRow_ = infoRow(VectorIcon::Shape::Folder, "hashSavedPath", &savedPath_);
        s4->addWidget(savedRow_);
    }

    // A banner has no text or colours until present() is called, so it starts hidden.
    for (Banner* banner : {static_cast<Banner*>(error_), static_cast<Banner*>(match_),
                           static_cast<Banner*>(decryptError_), static_cast<Banner*>(success_)}) {
        banner->setVisible(false);
    }
    // Connected last, when the widgets render() uses exist. The restart control may still be
    // missing at this point, which is why render() checks that pointer.
    connect(notifier_.get(), &HashVerifierNotifier::changed, this, &HashVerifierLayout::render);
}

// Makes the control that starts over, a text button on desktop and an icon button on mobile.
// Either one is kept in restart_, so render() can hide it without knowing the kind; the caller
// places it.
QWidget* HashVerifierLayout::buildRestartControl() {
    if (kind_ == Kind::Desktop) {
        auto* button = makeButton(translate("ui.hash_verifier_desktop_layout.recommencer"), "text", "hashRestart", this);
        button->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Restore, 16, currentTheme().primary, devicePixelRatioF())));
        connect(button, &QPushButton::clicked, this, &HashVerifierLayout::restart);
        restart_ = button;
    } else {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("hashRestart"));
        setRole(button, "icon");
        button->setToolTip(translate("ui.hash_verifier_mobile_layout.recommencer"));
        button->setIconSize(QSize(22, 22));
        button->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Restore, 22, currentTheme().onSurface, devicePixelRatioF())));
        button->setFixedSize(40, 40);
        connect(button, &QToolButton::clicked, this, &HashVerifierLayout::restart);
        restart_ = button;
    }
    return restart_;
}

// Brings the widgets in line with the notifier's state and the layout's own flags. It can run at
// any time and as often as needed: it derives everything afresh and calls nothing on the notifier
// that would change the state. State changes, resizes, the eye toggle and the copied mark lead
// here.
void HashVerifierLayout::render() {
    const HashVerifierState& s = notifier_->state();
    const bool desktop = kind_ == Kind::Desktop;
    const bool computing = s.phase == HashPhase::computing;

    import_->set(computing ? hv("computing") : hv("import_button"), VectorIcon::Shape::CloudUpload, computing);
    // Also undoes the disabling done by pick(), at the first render outside the computing phase.
    import_->setEnabled(!computing);
    // Both counts are optional; until both are there the spinner in the button is the sign of
    // progress.
    const bool showProgress = computing && s.hashTotal && s.hashedBytes;
    progressRow_->setVisible(showProgress);
    if (showProgress) {
        // A total of zero, as for an empty file, would divide by zero and counts as no progress.
        // With 1,500,000 of 4,000,000 bytes the share is 0.375: the bar stands at 375 of 1000 and
        // the text says 37, since the cast cuts the fraction off. 100 therefore appears only when
        // the counts are equal, not at 99.9.
        const double share = *s.hashTotal == 0 ? 0.0 : double(*s.hashedBytes) / double(*s.hashTotal);
        progress_->setValue(static_cast<int>(share * 1000));
        progressText_->setText(hv("progress", {{QStringLiteral("done"), leftToRight(formatSize(*s.hashedBytes))},
                                               {QStringLiteral("total"), leftToRight(formatSize(*s.hashTotal))},
                                               {QStringLiteral("percent"), QString::number(static_cast<int>(share * 100))}}));
    }
    fileNameRow_->setVisible(s.fileName.has_value());
    if (s.fileName) fileName_->setText(fileNameLine(*s.fileName));
    // The size needs the name as well, so it doesn't stand there without a file it belongs to.
    fileSizeRow_->setVisible(s.fileName && s.fileSize);
    if (s.fileName && s.fileSize) fileSize_->setText(fileSizeLine(*s.fileSize));
    auto* error = static_cast<Banner*>(error_);
    // Phase and message are both required: a message left from before doesn't show once the phase
    // has moved on, and an error without a text gives no empty banner.
    if (s.phase == HashPhase::error && s.error) {
        error->present(*s.error, kErrorRed, kErrorGround, std::nullopt);
    } else {
        error->setVisible(false);
    }

    const bool hashed = s.computedHash.has_value();
    for (QWidget* w : hashParts_) w->setVisible(hashed);
    if (hashed) static_cast<HashBox*>(hashBox_)->setHash(*s.computedHash);
    // The check mark comes from copied_, which copyHash() sets and its timer clears; the notifier
    // knows nothing of it.
    copy_->setIcon(QIcon(VectorIcon::pixmap(copied_ ? VectorIcon::Shape::Check : VectorIcon::Shape::Copy, 20,
                                            copied_ ? QColor::fromRgba(kMatchGreen) : QColor::fromRgba(kGrey),
                                            devicePixelRatioF())));
    copy_->setProperty("copied", copied_);
    if (desktop) {
        copy_->setToolTip(copied_ ? hv("copied") : hv("copy_hash"));
    }
    copy_->setAccessibleName(hv("copy_hash"));

    // Another writer of the expected hash (a reset) is shown in the field.
    if (expectedLine_ && expectedLine_->text() != s.expectedHash) {
        // The blocker keeps this write from coming back through textChanged as if the user had
        // typed it. An equal text is left alone by the test above, because setText() would move
        // the cursor to the end and clear the undo history.
        const QSignalBlocker block(expectedLine_);
        expectedLine_->setText(s.expectedHash);
    }
    if (expectedText_ && expectedText_->toPlainText() != s.expectedHash) {
        const QSignalBlocker block(expectedText_);
        expectedText_->setPlainText(s.expectedHash);
    }
    // A field holding nothing but spaces counts as empty, so there is nothing to compare.
    compare_->setEnabled(!s.expectedHash.trimmed().isEmpty());
    auto* match = static_cast<Banner*>(match_);
    // hashMatches is an optional bool: this tests whether a comparison has been made, and the
    // dereference inside reads its outcome. Without a comparison the banner is hidden, which
    // differs from a mismatch.
    if (hashed && s.hashMatches) {
        if (*s.hashMatches) {
            match->present(hv("match"), kMatchGreen, kMatchGround, VectorIcon::Shape::CheckCircle);
        } else {
            match->present(hv("mismatch"), kErrorRed, kErrorGround, VectorIcon::Shape::ErrorCircle);
        }
        match->setProperty("matches", *s.hashMatches);
    } else {
        match->setVisible(false);
    }

    const bool readable = s.rawFile.has_value();
    // Shows or hides the step as a whole. The widgets inside that depend on the decryption phase
    // get their own visibility further down.
    for (QWidget* w : decryptParts_) w->setVisible(readable);
    password_->setEchoMode(passwordVisible_ ? QLineEdit::Normal : QLineEdit::Password);
    eye_->setIcon(QIcon([&] {
        QPixmap eye = VectorIcon::pixmap(VectorIcon::Shape::Eye, 18, QColor::fromRgba(kGrey), devicePixelRatioF());
        if (passwordVisible_) { // crossed out while the characters show
            QPainter painter(&eye);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor::fromRgba(kGrey), 2));
            painter.drawLine(QPointF(2, 2), QPointF(16, 16));
        }
        return eye;
    }()));
    eye_->setToolTip(passwordVisible_ ? hv("hide_password") : hv("show_password"));
    const bool decrypting = s.decryptPhase == DecryptPhase::decrypting;
    // Desktop has a lock icon that the spinner replaces; on mobile the spinner appears before a
    // label that otherwise stands alone.
    if (desktop) {
        decrypt_->set(decrypting ? hv("decrypting") : hv("decrypt_button"), VectorIcon::Shape::LockOpen, decrypting);
    } else {
        decrypt_->set(decrypting ? hv("decrypting") : hv("decrypt_button"), std::nullopt, decrypting);
    }
    decrypt_->setEnabled(!decrypting);
    auto* decryptError = static_cast<Banner*>(decryptError_);
    if (s.decryptPhase == DecryptPhase::error && s.decryptError) {
        decryptError->present(*s.decryptError, kErrorRed, kErrorGround, std::nullopt);
    } else {
        decryptError->setVisible(false);
    }
    // Offered when decryption failed and the state says that the file changed, as trying the
    // password again wouldn't help with that. While a hash is being computed the button stays
    // visible but can't be pressed.
    rehash_->setVisible(readable && s.decryptPhase == DecryptPhase::error && s.decryptFileChanged);
    rehash_->setEnabled(!computing);
    auto* success = static_cast<Banner*>(success_);
    const bool done = s.decryptPhase == DecryptPhase::done;
    if (done) {
        success->present(hv("decrypt_success"), kMatchGreen, kMatchGround, VectorIcon::Shape::CheckCircle);
    } else {
        success->setVisible(false);
    }
    save_->setVisible(readable && done);
    // After saving, desktop keeps the button usable and shows the path in a row of its own, so a
    // further copy can be saved. On mobile the button turns into the label for the saved file and
    // stays off until the state drops the path.
    if (desktop) {
        save_->setText(hv("save_decrypted"));
        save_->setEnabled(!s.saving);
        savedRow_->setVisible(readable && done && s.savedDecryptedPath.has_value());
        if (s.savedDecryptedPath) savedPath_->setText(isolated(*s.savedDecryptedPath));
    } else {
        if (s.savedDecryptedPath) {
            const QString path = *s.savedDecryptedPath;
            // Takes what follows the last slash: for "/docs/a.zip" the index is 5 and mid(6) gives
            // "a.zip". Without a slash the index is -1, so mid(0) keeps the whole text.
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            // Before the first layout pass the button has no width yet: the layout's is near it.
            const int room = std::max(save_->width(), width() - 2 * 40) - 40;
            // Cut in the middle so that the start of the name and its extension stay readable.
            // With a button of 296 px in a layout of 360, room is max(296, 280) - 40 = 256. The
            // floor of 80 leaves a piece of the name on very narrow widths, and the tooltip has
            // the full path.
            save_->setText(QFontMetrics(save_->font()).elidedText(name, Qt::ElideMiddle, std::max(80, room)));
            save_->setToolTip(path);
        } else {
            save_->setText(hv("save_decrypted"));
            save_->setToolTip(QString());
        }
        save_->setEnabled(!s.saving && !s.savedDecryptedPath);
    }
    save_->setIcon(desktop ? QIcon(VectorIcon::pixmap(VectorIcon::Shape::Save, 18, currentTheme().onPrimary, devicePixelRatioF()))
                           : QIcon());

    // In the idle phase there is nothing to start over from.
    if (restart_) restart_->setVisible(s.phase != HashPhase::idle);
}

void HashVerifierLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    render(); // the saved file's name is cut to the button's width
}

// Opens the file dialog and starts the hashing through the notifier; what comes of it is shown by
// render() when the state changes.
void HashVerifierLayout::pick() {
    // The dialog runs from the event loop, not inside this button's click: a
    // layout switch or a gate may delete this layout while it is open.
    QPointer<QWidget> window = this->window();
    import_->setEnabled(false); // one dialog per press; the state's next change says the rest
    // The timer is bound to the notifier and the lambda holds its own copy of that pointer, so the
    // call doesn't depend on this layout. The window is a guarded pointer that turns null if the
    // window goes first.
    QTimer::singleShot(0, notifier_.get(), [notifier = notifier_, window] {
        static_cast<void>(notifier->pickAndCompute(window.data()));
    });
}

// Copies the computed hash and puts up the check mark; without a hash nothing happens.
void HashVerifierLayout::copyHash() {
    const HashVerifierState& s = notifier_->state();
    if (!s.computedHash) return;
    logUncaught(copyWithFeedback(this, *s.computedHash, hv("copied")));
    copied_ = true;
    render();
    // Each copy clears the mark two seconds after itself, if the layout is still shown.
    QTimer::singleShot(kCopiedMarkMs, this, [this] {
        copied_ = false;
        render();
    });
}

// The password is passed as typed, with no trimming here, so spaces at either end are kept. The
// returned value is dropped because render() reads the outcome from the state.
void HashVerifierLayout::decrypt() {
    static_cast<void>(notifier_->decryptWithPassword(password_->text()));
}

// Saves the decrypted archive under the imported file's name, or "archive" when there is none. As
// in pick(), the dialog starts from the event loop; here the layout is needed again afterwards, so
// a guarded pointer to it goes along.
void HashVerifierLayout::save() {
    const HashVerifierState& s = notifier_->state();
    const QString name = s.fileName.value_or(QStringLiteral("archive"));
    QPointer<QWidget> window = this->window();
    QPointer<HashVerifierLayout> self(this);
    const bool desktop = kind_ == Kind::Desktop;
    save_->setEnabled(false); // one dialog per press; the state's next change says the rest
    QTimer::singleShot(0, notifier_.get(), [notifier = notifier_, window, self, name, desktop] {
        // Two continuations share this one future. The first is bound to the notifier and reports
        // errors; the second is bound to the layout and updates the page, so it is skipped when
        // the layout is gone.
        QFuture<std::optional<QString>> saved = notifier->saveDecryptedZip(name, window.data());
        // A failed dialog or copy goes to the uncaught-error report, even once the screen is gone.
        tw::then(notifier.get(), saved, [](QFuture<std::optional<QString>> finished) {
            try {
                // The future has finished by now, so this doesn't block; it is called because it
                // rethrows an exception stored in the future.
                finished.waitForFinished();
            } catch (...) {
                reportUncaughtError(std::current_exception());
            }
        });
        // The layout may have been deleted while the dialog was open, and the second continuation
        // needs it as its context.
        if (!self) return;
        tw::then(self.data(), saved, [self, desktop](QFuture<std::optional<QString>> finished) {
            // A save that changes nothing in the state may bring no changed signal, and the button
            // would stay off without this call.
            self->render(); // the button again, whatever the outcome
            std::optional<QString> path;
            try {
                path = finished.result();
            } catch (...) {
                return; // reported above
            }
            // An empty result means that there is no saved file to announce, so no notice appears.
            if (!path) return;
            if (desktop) {
                // The desktop notice gives the full path; the mobile one below shows just the part
                // after the last slash.
                showSnackBar(self.data(), translate("ui.hash_verifier_desktop_layout.enregistre_dans", {{QStringLiteral("path"), *path}}),
                             SnackKind::Success, kDesktopSnackMs);
            } else {
                showSnackBar(self.data(),
                             translate("ui.hash_verifier_mobile_layout.enregistre",
                                       {{QStringLiteral("fileName"), path->mid(path->lastIndexOf(QLatin1Char('/')) + 1)}}),
                             SnackKind::Success, kMobileSnackMs);
            }
        });
    });
}

// Clears the fields, then the notifier's state. The expected hash is emptied with its signals
// blocked, so the notifier gets one reset() and not an edit before it. The password has to be
// cleared here because it isn't part of the state and render() wouldn't touch it.
void HashVerifierLayout::restart() {
    if (expectedLine_) {
        const QSignalBlocker block(expectedLine_);
        expectedLine_->clear();
    }
    if (expectedText_) {
        const QSignalBlocker block(expectedText_);
        expectedText_->clear();
    }
    password_->clear();
    notifier_->reset();
}

// Sidebar on the left if there is a factory, and beside it a scrolling page with a header and one
// card for the four steps.
HashVerifierDesktopLayout::HashVerifierDesktopLayout(ProviderContainer& container,
                                                     const HashVerifierScreen::SidebarFactory& sidebar, QWidget* parent)
    : HashVerifierLayout(container, Kind::Desktop, parent) {
    setObjectName(QStringLiteral("hashVerifierDesktopLayout"));
    const AppTheme& theme = currentTheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // An empty factory tests as false; the page then takes the full width.
    if (sidebar) row->addWidget(sidebar(container));

    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(theme.metrics.pagePadding, 32, theme.metrics.pagePadding, 32);
    pageLayout->setSpacing(theme.metrics.gapLarge);
    auto* column = new QWidget;
    // The design's fixed card width; the page is at least 1024 - sidebar wide.
    column->setFixedWidth(kDesktopCardWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(theme.metrics.gapLarge);

    auto* header = new QHBoxLayout;
    header->setSpacing(theme.metrics.gap);
    header->addWidget(new VectorIcon(VectorIcon::Shape::Verified, 40, QColor::fromRgba(kGold), column), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(hv("title"), "title", "hashTitle"));
    titles->addWidget(textLabel(hv("subtitle"), "subtitle", "hashSubtitle"));
    header->addLayout(titles, 1);
    columnLayout->addLayout(header);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("hashCard"));
    card->setStyleSheet(QStringLiteral("QFrame#hashCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(hex(kCardGround), hex(kCardBorder)));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(28, 28, 28, 20);
    cardLayout->setSpacing(20);
    // The steps come first so that the restart control lands below them in the same card.
    buildSteps(cardLayout);
    cardLayout->addWidget(buildRestartControl(), 0, Qt::AlignHCenter);
    columnLayout->addWidget(card);

    // Centred by stretches, not by an alignment: an aligned item loses the
    // height its wrapped texts need at the column's width.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(column);
    centre->addStretch(1);
    pageLayout->addLayout(centre);
    pageLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("hashScroll"));
    // Lets the page follow the width of the viewport, which the centring stretches need; its
    // height can still exceed the viewport and then scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    fillBackground(page, theme.surface);
    row->addWidget(scroll, 1);
    // The notifier may already hold a file and a hash, for example after a switch between the two
    // forms, so the page is brought up to date before it is first shown.
    render();
}

// A fixed bar with back button, title and restart control stays on top while the cards scroll
// below it.
HashVerifierMobileLayout::HashVerifierMobileLayout(ProviderContainer& container, QWidget* parent)
    : HashVerifierLayout(container, Kind::Mobile, parent) {
    setObjectName(QStringLiteral("hashVerifierMobileLayout"));
    const AppTheme& theme = currentTheme();
    const DesignScale& scale = DesignScale::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 4);
    QToolButton* back = makeBackButton(translate("ui.hash_verifier_mobile_layout.retour"), this);
    back->setObjectName(QStringLiteral("hashBack"));
    connect(back, &QToolButton::clicked, this, [this] {
        // Without a navigator around this widget the button does nothing.
        if (Navigator* navigator = Navigator::of(this)) navigator->pop();
    });
    bar->addWidget(back);
    QLabel* title = textLabel(hv("title"), "title", "hashTitle");
    title->setStyleSheet(QStringLiteral("font-size: %1px;").arg(std::lround(scale.sp(20))));
    bar->addWidget(title, 1);
    outer->addLayout(bar);

    auto* page = new QWidget;
    fillBackground(page, theme.surface);
    // Has to exist before buildSteps(), which adds the cards to it and numbers them by its item
    // count.
    body_ = new QVBoxLayout(page);
    const int pad = static_cast<int>(std::lround(scale.w(16)));
    body_->setContentsMargins(pad, 4, pad, pad);
    body_->setSpacing(static_cast<int>(std::lround(scale.h(14))));
    body_->addWidget(textLabel(hv("subtitle"), "subtitle", "hashSubtitle"));
    buildSteps(nullptr);
    // Takes up spare height, so that a few visible cards stay at the top instead of spreading over
    // the page.
    body_->addStretch(1);
    // Added after the title, whose stretch pushes it to the far end of the bar.
    bar->addWidget(buildRestartControl());

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("hashScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    render();
}

} // namespace tw
