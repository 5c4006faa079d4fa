/*
 * Keeps one stored colour that preset discs, a rainbow bar and a hexadecimal field all edit. Discs
 * and bar go through updateColor(), which stores the colour, redraws, rewrites the field and then
 * calls the host's callback. Typed text goes through onHexChanged(), which does the same but
 * leaves the field alone. render() derives the selected disc, the swatch and the thumb from
 * current_, so they cannot disagree. The flag writingHex_ keeps a rewritten field from counting as
 * typing.
 */
#include "core/ui/widgets/ViverovColorPicker.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tw {
namespace {

constexpr int kPresetSize = 32;
constexpr int kPresetSpacing = 10;
constexpr int kSwatchSize = 42;
constexpr int kUnboundedBarWidth = 280;
constexpr QRgb kRingDark = 0xFF1A1A1A;
constexpr QRgb kRingLight = 0xFFD0D0CA;

// A preset disc: a thick dark ring and a glow of its own colour when selected.
class PresetDisc final : public QWidget {
public:
    PresetDisc(QColor colour, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), colour_(std::move(colour)), onTap_(std::move(onTap)) {
        // Four pixels stay free on each side of the 32-pixel disc, giving a 40-pixel widget whose
        // border holds the glow.
        setFixedSize(kPresetSize + 8, kPresetSize + 8);
        setCursor(Qt::PointingHandCursor);
    }
    void setSelected(bool selected) {
        setProperty("selected", selected);
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the widget is dropped, so a press can be called off by dragging away.
        if (rect().contains(event->position().toPoint())) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(4, 4, -4, -4);
        const bool selected = property("selected").toBool();
        if (selected) {
            QColor glow = colour_;
            glow.setAlphaF(0.35);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(disc.adjusted(-4, -4, 4, 4));
        }
        p.setBrush(colour_);
        p.setPen(QPen(QColor::fromRgba(selected ? kRingDark : kRingLight), selected ? 3 : 1));
        p.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
    }

private:
    QColor colour_;
    std::function<void()> onTap_;
};

} // namespace

// The rainbow bar with its thumb; pressing and dragging pick a hue.
class ViverovColorPicker::HueBar final : public QWidget {
public:
    explicit HueBar(ViverovColorPicker* picker) : QWidget(picker), picker_(picker) {
        setObjectName(QStringLiteral("hueBar"));
        setFixedHeight(kThumbSize);
        setMinimumWidth(kThumbSize * 2);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {kUnboundedBarWidth, kThumbSize}; }

protected:
    void mousePressEvent(QMouseEvent* event) override { drag(event); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) drag(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const QRectF bar(0, (height() - kHueBarHeight) / 2.0, w, kHueBarHeight);
        QLinearGradient gradient(bar.topLeft(), bar.topRight());
        const QRgb stops[] = {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF, 0xFFFF0000};
        // Seven stops make six steps of 60 degrees, with red at both ends. They show pure hues,
        // while a picked colour gets the lower saturation and brightness of hueBarColour(): the
        // bar guides the hue and does not preview the result.
        for (int i = 0; i < 7; ++i) gradient.setColorAt(i / 6.0, QColor::fromRgba(stops[i]));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(bar, kHueBarHeight / 2.0, kHueBarHeight / 2.0);
        // The thumb is centred on the hue and held inside the bar: at a width of 280, hue 180
        // gives 140 - 9 = 131, and hue 0 gives -9, raised to 0. The inner max keeps the upper
        // bound from falling below the lower one, which std::clamp does not allow.
        const double left = std::clamp(picker_->currentHue() / 360.0 * w - kThumbSize / 2.0, 0.0,
                                       std::max(0.0, w - kThumbSize));
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor::fromRgba(kRingDark), 2));
        p.drawEllipse(QRectF(left, 0, kThumbSize, kThumbSize).adjusted(1, 1, -1, -1));
    }

private:
    void drag(QMouseEvent* event) {
        if (auto colour = hueBarColour(event->position().x(), width())) picker_->updateColor(*colour);
    }
    ViverovColorPicker* picker_;
};

const std::vector<QColor>& ViverovColorPicker::presets() {
    static const std::vector<QColor> colours = {
        QColor(0x55, 0x7A, 0x61), QColor(0xD4, 0xAF, 0x37), QColor(0x7A, 0x8B, 0x80), QColor(0xD0, 0xD0, 0xCA),
        QColor(0x1A, 0x1A, 0x1A), QColor(0xC2, 0x7D, 0x56), QColor(0x59, 0x74, 0x87)};
    return colours;
}

QString ViverovColorPicker::colorToHex(const QColor& colour) {
    // The mask drops alpha and the zero padding keeps six digits: a blue of 10 alone gives 00000A.
    return QStringLiteral("%1").arg(colour.rgba() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

// Positions beyond either end count as that end, so a drag may leave the bar. Position 140 of 280
// gives the fraction 0.5, hue 180 and the value 0.5 for Qt.
std::optional<QColor> ViverovColorPicker::hueBarColour(double position, double width) {
    if (width <= 0) return std::nullopt;
    const double fraction = std::clamp(position / width, 0.0, 1.0);
    // QColor takes hues below 360; 360 is the same red as 0.
    const double hue = std::fmod(fraction * 360.0, 360.0) / 360.0;
    return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(kHueSaturation), static_cast<float>(kHueValue))
        .toRgb();
}

double ViverovColorPicker::currentHue() const {
    const float hue = current_.toHsv().hsvHueF();
    // Greys have no hue and Qt reports -1 for them; they count as 0, which puts the thumb at the
    // left end.
    return hue < 0 ? 0.0 : hue * 360.0;
}

// The initial colour loses its alpha and is not reported to the host, since the constructor ends
// in render() and not in updateColor().
ViverovColorPicker::ViverovColorPicker(const QColor& initial, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), current_(QColor::fromRgb(initial.rgb())), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("ViverovColorPicker"));
    const AppTheme& theme = currentTheme();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme.metrics.gapSmall + 4);

    auto* basic = new QLabel(translate(QStringLiteral("ui.viverov_color_picker.couleurs_de_base")), this);
    setRole(basic, "caption");
    layout->addWidget(basic);

    // Wrapped rows of discs: the picker is never wider than the dialog that holds it.
    auto* presetsBox = new QWidget(this);
    auto* rows = new QVBoxLayout(presetsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    // Each disc widget has a 4-pixel border, so 2 pixels between widgets leave 10 between the
    // discs as drawn.
    rows->setSpacing(kPresetSpacing - 8);
    QHBoxLayout* row = nullptr;
    for (std::size_t i = 0; i < presets().size(); ++i) {
        if (i % 7 == 0) {
            row = new QHBoxLayout;
            row->setSpacing(kPresetSpacing - 8);
            rows->addLayout(row);
        }
        const QColor colour = presets()[i];
        auto* disc = new PresetDisc(colour, [this, colour] { updateColor(colour); }, presetsBox);
        disc->setObjectName(QStringLiteral("preset_%1").arg(i));
        disc->setToolTip(QLatin1Char('#') + colorToHex(colour));
        presetDiscs_.push_back(disc);
        row->addWidget(disc);
    }
    // row is set by now because presets() is not empty; the stretch packs the discs to the leading
    // side.
    row->addStretch(1);
    layout->addWidget(presetsBox);

    auto* custom = new QLabel(translate(QStringLiteral("ui.viverov_color_picker.nuance_personnalisee_arc_en_ciel")), this);
    setRole(custom, "caption");
    custom->setWordWrap(true);
    layout->addWidget(custom);

    hueBar_ = new HueBar(this);
    layout->addWidget(hueBar_);

    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(theme.metrics.gapSmall + 4);
    swatch_ = new QWidget(this);
    swatch_->setObjectName(QStringLiteral("swatch"));
    swatch_->setFixedSize(kSwatchSize, kSwatchSize);
    codeRow->addWidget(swatch_);
    auto* field = new QFrame(this);
    field->setObjectName(QStringLiteral("hexBox"));
    field->setFixedHeight(kSwatchSize);
    field->setStyleSheet(QStringLiteral("QFrame#hexBox { border: 1px solid %1; border-radius: %2px; }")
                             .arg(theme.outline.name())
                             .arg(theme.metrics.radiusSmall));
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(theme.metrics.gapSmall + 4, 0, theme.metrics.gapSmall, 0);
    auto* hash = new QLabel(QStringLiteral("#"), field);
    setRole(hash, "mono");
    fieldRow->addWidget(hash);
    hex_ = new QLineEdit(colorToHex(current_), field);
    hex_->setObjectName(QStringLiteral("hexField"));
    hex_->setPlaceholderText(QStringLiteral("FFAABB"));
    hex_->setMaxLength(6);
    hex_->setFrame(false);
    hex_->setFont(theme.monospace);
    hex_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    fieldRow->addWidget(hex_, 1);
    codeRow->addWidget(field, 1);
    layout->addLayout(codeRow);

    connect(hex_, &QLineEdit::textChanged, this, &ViverovColorPicker::onHexChanged);
    render();
}

// The callback comes last, so a host that calls currentColor() from it finds the colour, the field
// and the discs already in step.
void ViverovColorPicker::updateColor(const QColor& colour) {
    current_ = QColor::fromRgb(colour.rgb());
    render();
    // setText() emits textChanged before it returns; without the flag, onHexChanged() would report
    // the same change a second time.
    writingHex_ = true;
    hex_->setText(colorToHex(current_));
    writingHex_ = false;
    if (onChanged_) onChanged_(current_);
}

// Half-typed or invalid codes are ignored and the last valid colour stays. The field is not
// rewritten, so the user's caret and lower-case letters are left as they are.
void ViverovColorPicker::onHexChanged(const QString& text) {
    if (writingHex_) return;
    const QString code = QString(text).remove(QLatin1Char('#')).trimmed();
    if (code.size() != 6) return;
    bool ok = false;
    // The FF in front makes the colour opaque: 557a61 is read as 0xFF557A61. It also makes input
    // such as 0x1234 fail, which toUInt() would accept by itself in base 16.
    const uint value = (QStringLiteral("FF") + code).toUInt(&ok, 16);
    if (!ok) return;
    current_ = QColor::fromRgba(value);
    render();
    if (onChanged_) onChanged_(current_);
}

void ViverovColorPicker::render() {
    const QString code = colorToHex(current_);
    for (std::size_t i = 0; i < presetDiscs_.size(); ++i) {
        // The cast holds because the constructor puts only PresetDisc objects in this list.
        // Colours are compared by their digits, so a preset's code typed by hand selects its disc
        // too.
        static_cast<PresetDisc*>(presetDiscs_[i])->setSelected(colorToHex(presets()[i]) == code);
    }
    swatch_->setStyleSheet(QStringLiteral("QWidget#swatch { background: %1; border-radius: %2px; }")
                               .arg(current_.name())
                               .arg(currentTheme().metrics.radiusSmall));
    hueBar_->update();
}

} // namespace tw
