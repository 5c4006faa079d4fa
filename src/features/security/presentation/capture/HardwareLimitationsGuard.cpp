/*
 * Lays out the hardware notice: a back button above a scrollable card with a painted icon, the
 * title and description, a hint and the notarise button. The widget makes no navigation decision
 * itself; both buttons call functions handed in by its owner. Title and description are used as
 * given, while the hint and button texts are looked up here, with a fallback key each.
 */
#include "features/security/presentation/capture/HardwareLimitationsGuard.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CentredColumn.h"
#include "core/ui/DesignScale.h"
#include "core/ui/widgets/layout/ScreenParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {
namespace {

constexpr QRgb kGold = 0xFFD4AF37;

// The crossed-out camera or microphone inside a soft circle.
class NoticeIcon : public QWidget {
public:
    NoticeIcon(HardwareLimitationsGuard::Icon icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setFixedSize(88, 88);
        setObjectName(QStringLiteral("noticeIcon"));
    }

protected:
    // Order matters: the disc is filled first without an outline, then the brush is dropped so
    // that the shapes stay hollow, and the slash comes last to cross them.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD4, 0xAF, 0x37, 40));
        p.drawEllipse(rect());
        p.setPen(QPen(QColor::fromRgba(kGold), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Taken in floating point, the centre of the 88-pixel square is (44, 44); the integer
        // QRect centre would be (43, 43) and shift the drawing.
        const QPointF c = QRectF(rect()).center();
        if (icon_ == HardwareLimitationsGuard::Icon::CameraOff) {
            // Around (44, 44) the body spans x 22 to 66 and y 32 to 62. The small box ends at y
            // 32, on its top edge, and the lens sits at (44, 47), the middle of the body.
            p.drawRoundedRect(QRectF(c.x() - 22, c.y() - 12, 44, 30), 5, 5);
            p.drawRect(QRectF(c.x() - 8, c.y() - 18, 16, 6));
            p.drawEllipse(c + QPointF(0, 3), 8, 8);
        } else {
            // A corner radius of 8 on a width of 16 makes both ends half circles.
            p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 24, 16, 30), 8, 8);
            QPainterPath cup;
            cup.moveTo(c + QPointF(-16, -2));
            // The curve does not reach its control points: they lie at y 62, but its lowest point
            // is y 57. The stem therefore starts at y 58, where the thick pen joins the two.
            cup.cubicTo(c + QPointF(-16, 18), c + QPointF(16, 18), c + QPointF(16, -2));
            p.drawPath(cup);
            p.drawLine(c + QPointF(0, 14), c + QPointF(0, 22));
        }
        // Runs from (18, 18) to (70, 70), about 37 pixels from the centre at each end, so it stays
        // inside the disc of radius 44.
        p.drawLine(c + QPointF(-26, -26), c + QPointF(26, 26));
    }

private:
    HardwareLimitationsGuard::Icon icon_;
};

} // namespace

QString HardwareLimitationsGuard::translateOr(const char* key, const char* fallbackKey) {
    const QString text = translate(key);
    // Getting the key itself back means that no translation was found. The fallback is not checked
    // in turn, so if it is missing too, its own key is shown.
    return text == QLatin1String(key) ? translate(fallbackKey) : text;
}

HardwareLimitationsGuard::HardwareLimitationsGuard(QString title, QString description, Icon icon,
                                                   std::function<void()> onBack, std::function<void()> onNotarise,
                                                   QWidget* parent)
    : QWidget(parent), icon_(icon) {
    setObjectName(QStringLiteral("HardwareLimitationsGuard"));
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gapSmall, 0);
    auto* back = makeBackButton(translate("ui.hardware_limitations_guard.retour"), this);
    // The callback is copied into the connection and tested at the click, since calling an empty
    // std::function throws.
    connect(back, &QToolButton::clicked, this, [onBack] {
        if (onBack) onBack();
    });
    bar->addWidget(back, 0, Qt::AlignLeft);
    outer->addLayout(bar);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("noticeCard"));
    // The object name in the selector confines the border to this card. A plain QFrame rule would
    // also reach the hint frame and the labels inside, as QLabel derives from QFrame.
    card->setStyleSheet(QStringLiteral("QFrame#noticeCard { background: white; border: 1px solid %1; border-radius: %2px; }")
                            .arg(theme.outline.lighter(150).name())
                            .arg(theme.metrics.radius + 4));
    auto* content = new QVBoxLayout(card);
    const int pad = theme.metrics.gapLarge + 4;
    content->setContentsMargins(pad, pad, pad, pad);
    content->setSpacing(theme.metrics.gap);
    content->addWidget(new NoticeIcon(icon, card), 0, Qt::AlignHCenter);
    addText(content, title, "title", "noticeTitle");
    addText(content, description, "body", "noticeDescription");

    auto* hint = new QFrame(card);
    hint->setObjectName(QStringLiteral("noticeHint"));
    setRole(hint, "panel");
    auto* hintLayout = new QHBoxLayout(hint);
    hintLayout->setContentsMargins(12, 10, 12, 10);
    auto* info = new QLabel(QStringLiteral("ⓘ"), hint);
    // QColor::name() leaves out the alpha byte, giving "#d4af37", which the style sheet reads as
    // an opaque colour.
    info->setStyleSheet(QStringLiteral("color: %1; font-size: 18px;").arg(QColor::fromRgba(kGold).name()));
    hintLayout->addWidget(info, 0, Qt::AlignTop);
    auto* hintText = new QLabel(translateOr("notarisation.terrain.desktop_alternative_hint",
                                            "ui.hardware_limitations_guard.utilisez_le_coffre_fort_de"),
                                hint);
    hintText->setObjectName(QStringLiteral("noticeHintText"));
    hintText->setWordWrap(true);
    setRole(hintText, "caption");
    // The stretch gives the text all the width left by the sign, and the wrapped lines grow
    // downwards while the sign stays at the top.
    hintLayout->addWidget(hintText, 1);
    content->addWidget(hint);

    auto* button = makeButton(translateOr("notarisation.terrain.desktop_alternative_button",
                                          "ui.hardware_limitations_guard.notariser_un_document"),
                              "primary", "notariseDocumentButton", card);
    connect(button, &QPushButton::clicked, this, [onNotarise] {
        if (onNotarise) onNotarise();
    });
    content->addWidget(button);

    // At most 540 design units wide.
    const int maxWidth = static_cast<int>(DesignScale::current().w(540));
    // The width limit never drops below 320: a scaled width of 270 becomes 320, while 600 stays
    // 600. The stretch gives the page all the height that the back button's row leaves.
    outer->addWidget(makeCentredScrollPage(card, std::max(maxWidth, 320), QMargins(theme.metrics.pagePadding,
                                                                                   theme.metrics.pagePadding,
                                                                                   theme.metrics.pagePadding,
                                                                                   theme.metrics.pagePadding)),
                     1);
}

} // namespace tw
