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
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

ConstatIcon::ConstatIcon(Shape shape, int size, QColor colour, QWidget* parent)
    : QWidget(parent), shape_(shape), colour_(std::move(colour)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ConstatIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, shape_, QRectF(rect()), colour_);
}

QPixmap ConstatIcon::pixmap(Shape shape, int size, const QColor& colour) {
    QPixmap picture(size * 2, size * 2);
    picture.setDevicePixelRatio(2.0);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    paint(p, shape, QRectF(0, 0, size, size), colour);
    return picture;
}

void ConstatIcon::paint(QPainter& p, Shape shape, const QRectF& box, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    const QPointF o = box.center() - QPointF(s / 2, s / 2);
    auto at = [&](qreal x, qreal y) { return o + QPointF(x * s / 24, y * s / 24); };
    auto r = [&](qreal x, qreal y, qreal w, qreal h) { return QRectF(at(x, y), QSizeF(w * s / 24, h * s / 24)); };
    QPen pen(colour, std::max<qreal>(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (shape) {
    case Shape::Camera:
        p.drawRoundedRect(r(2, 7, 20, 13), s / 12, s / 12);
        p.drawLine(at(8, 7), at(9.5, 4));
        p.drawLine(at(9.5, 4), at(14.5, 4));
        p.drawLine(at(14.5, 4), at(16, 7));
        p.drawEllipse(r(8, 9.5, 8, 8));
        break;
    case Shape::Desktop:
        p.drawRoundedRect(r(2, 3, 20, 13), s / 16, s / 16);
        p.drawLine(at(12, 16), at(12, 20));
        p.drawLine(at(7, 21), at(17, 21));
        break;
    case Shape::Plus:
        p.drawLine(at(12, 4), at(12, 20));
        p.drawLine(at(4, 12), at(20, 12));
        break;
    case Shape::Calendar:
        p.drawRoundedRect(r(3, 5, 18, 16), s / 16, s / 16);
        p.drawLine(at(3, 10), at(21, 10));
        p.drawLine(at(8, 3), at(8, 7));
        p.drawLine(at(16, 3), at(16, 7));
        break;
    case Shape::EyeOff: {
        QPainterPath eye;
        eye.moveTo(at(2, 12));
        eye.quadTo(at(12, 2), at(22, 12));
        eye.quadTo(at(12, 22), at(2, 12));
        p.drawPath(eye);
        p.drawEllipse(r(9, 9, 6, 6));
        p.drawLine(at(4, 4), at(20, 20));
        break;
    }
    case Shape::Document:
        p.drawPolyline(QPolygonF({at(14, 2), at(5, 2), at(5, 22), at(19, 22), at(19, 7), at(14, 2), at(14, 7), at(19, 7)}));
        p.drawLine(at(8, 13), at(16, 13));
        p.drawLine(at(8, 17), at(16, 17));
        break;
    }
}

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
    column->addStretch(1);
    auto* tile = new QFrame(body);
    tile->setObjectName(QStringLiteral("noticeIconBox"));
    tile->setFixedSize(96, 96);
    tile->setStyleSheet(QStringLiteral("#noticeIconBox { background: rgba(212, 175, 55, 0.15); border-radius: 24px; }"));
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->addWidget(new ConstatIcon(ConstatIcon::Shape::Desktop, 48, QColor::fromRgba(kConstatGold), tile), 0,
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
    auto paintEye = [eye, grey](bool shown) {
        eye->setIcon(shown ? QIcon(ConstatIcon::pixmap(ConstatIcon::Shape::EyeOff, 20, grey))
                           : QIcon(VectorIcon::pixmap(VectorIcon::Shape::Eye, 20, grey, 2.0)));
    };
    paintEye(false);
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
    info->setStyleSheet(QStringLiteral("#passwordInfo { background: rgba(212, 175, 55, 0.12); border-radius: 8px; }"));
    auto* infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(10, 8, 10, 8);
    infoLayout->addWidget(new VectorIcon(VectorIcon::Shape::Info, 18, QColor::fromRgba(kConstatGold), info), 0, Qt::AlignTop);
    auto* infoText = new QLabel(translate("web_constat.finalize.password_info"), info);
    infoText->setWordWrap(true);
    setRole(infoText, "caption");
    infoLayout->addWidget(infoText, 1);
    layout->addWidget(info);

    password_ = passwordRow(layout, translate("web_constat.finalize.password_label"), "passwordField", "passwordEye", this);
    confirmation_ = passwordRow(layout, translate("web_constat.finalize.confirm_password_label"),
                                "confirmPasswordField", "confirmPasswordEye", this);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = makeButton(translate("web_constat.finalize.password_cancel"), "text", "passwordCancel", this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    auto* ok = makeButton(translate("web_constat.finalize.password_confirm"), "primary", "passwordConfirm", this);
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &WebConstatPasswordDialog::confirm);
    actions->addWidget(ok);
    layout->addLayout(actions);
    connect(password_, &QLineEdit::returnPressed, this, &WebConstatPasswordDialog::confirm);
    connect(confirmation_, &QLineEdit::returnPressed, this, &WebConstatPasswordDialog::confirm);
}

void WebConstatPasswordDialog::confirm() {
    const ArchivePasswordCheck check = checkArchivePassword(password_->text(), confirmation_->text());
    if (check != ArchivePasswordCheck::ok) {
        showSnackBar(messageContext_, translate(archivePasswordMessageKey(check)), SnackKind::Error);
        return;
    }
    const QString password = password_->text().trimmed();
    accept();
    Q_EMIT passwordGiven(password);
}

void WebConstatPasswordDialog::done(int result) {
    // Nothing typed stays behind once the dialog is gone.
    password_->clear();
    confirmation_->clear();
    QDialog::done(result);
}

WebConstatSuccessDialog::WebConstatSuccessDialog(const WebConstatModel& record, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("webConstatSuccessDialog"));
    setModal(true);
    setWindowTitle(translate("web_constat.finalize.success_title"));
    const AppTheme& theme = currentTheme();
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
    const int inner = width - 2 * theme.metrics.gapLarge - 24;
    QFont mono = theme.monospace;
    mono.setPixelSize(12);
    auto monoLine = [&](const QString& value, const char* name, bool gold) {
        auto* label = new QLabel(box);
        label->setObjectName(QString::fromLatin1(name));
        label->setProperty("fullText", value);
        label->setToolTip(value);
        QFont f = mono;
        f.setBold(gold);
        label->setFont(f);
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
    if (anchored) {
        monoLine(QString::fromStdString(*record.txid), "successTxid", true);
    } else {
        auto* none = new QLabel(translate("ui.web_constat_desktop_layout.non_disponible_brouillon_local"), box);
        none->setObjectName(QStringLiteral("successTxid"));
        none->setWordWrap(true);
        none->setStyleSheet(QStringLiteral("color: #8a8a8a; font-size: 12px;"));
        boxLayout->addWidget(none);
    }
    layout->addWidget(box);
    auto* done = makeButton(translate("web_constat.finalize.button_done"), "primary", "successDone", this);
    connect(done, &QPushButton::clicked, this, &WebConstatSuccessDialog::donePressed);
    layout->addWidget(done);
}

} // namespace tw
