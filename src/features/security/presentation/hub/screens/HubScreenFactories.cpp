/*
 * Supplies the default builders for the pages and panels the hub opens, and implements two small
 * widgets that these builders return. The defaults are a plain struct of callbacks, so a caller
 * can replace single entries before using it. The colour row keeps one current colour: a press
 * finds its disc through the same geometry that painting uses, and the new colour is stored,
 * repainted and reported at once. The placeholder page closes itself through whichever host it
 * finds above it.
 */
#include "features/security/presentation/hub/screens/HubScreenFactories.h"

#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/security/presentation/detail/NotarisationBundleDetail.h"
#include "features/security/presentation/hub/screens/HubWidgets.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {
constexpr int kDisc = 32;
constexpr int kDiscGap = 10;
constexpr int kSidebarWidth = 280;
} // namespace

HubScreenFactories HubScreenFactories::defaults() {
    HubScreenFactories f;
    // The page is created without a parent, so the caller has to place it under one or delete it.
    f.detail = [](ProviderContainer& container, const NotarisationModel& record,
                  const std::vector<LocalDirectoryModel>& folders, Reload reload, Close close) -> QWidget* {
        return new NotarisationBundleDetail(container, record, folders, std::move(reload), std::move(close));
    };
    f.newNotarisation = [](ProviderContainer&) -> QWidget* {
        return new HubPlaceholderPage(translate("ui.hub_placeholders.nouvelle_preuve"),
                                      translate("ui.hub_placeholders.l_ecran_de_notarisation"));
    };
    f.sidebar = [](ProviderContainer&) -> QWidget* {
        auto* column = new QFrame;
        column->setObjectName(QStringLiteral("sidebarSlot"));
        column->setFixedWidth(kSidebarWidth);
        // The selector uses the frame's object name, so the background stays on the column and
        // does not spread to the label inside. The two names must change together.
        column->setStyleSheet(QStringLiteral("QFrame#sidebarSlot { background: %1; }").arg(QColor(hub_colours::kSidebar).name()));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(24, 28, 24, 24);
        auto* name = new QLabel(QStringLiteral("Tarnwick"), column);
        name->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 700;"));
        layout->addWidget(name);
        layout->addStretch(1);
        return column;
    };
    f.colourPicker = [](const QColor& initial, ColourChanged onChanged, QWidget* parent) -> QWidget* {
        return new FolderColourChoice(initial, std::move(onChanged), parent);
    };
    f.refreshBilling = [](ProviderContainer& container) {
        try {
            // The continuation takes the future itself, so it runs after a failure as well as
            // after a success. waitForFinished() then rethrows the stored exception, and the inner
            // handler turns it into a log line.
            container.read(billingControllerProvider)->refresh().then([](QFuture<void> done) {
                if (!done.isFinished()) return;
                try {
                    done.waitForFinished();
                } catch (const std::exception& e) {
                    consoleLine(std::string("[EXPLORER] Billing refresh failed: ") + e.what());
                }
            });
        } catch (const std::exception& e) {
            // Reached when the provider lookup or the start of the refresh throws at once; this
            // failure too ends in the log instead of reaching the caller.
            consoleLine(std::string("[EXPLORER] Billing refresh failed: ") + e.what());
        }
    };
    return f;
}

// ---------------------------------------------------------------------------

FolderColourChoice::FolderColourChoice(const QColor& initial, HubScreenFactories::ColourChanged onChanged, QWidget* parent)
    : QWidget(parent), current_(initial), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("folderColourChoice"));
    const int count = static_cast<int>(presets().size());
    setFixedHeight(kDisc + 8);
    // Seven presets need 7 * (32 + 10) + 8 = 302 pixels; the last disc spans 256 to 288 and so
    // fits.
    setMinimumWidth(count * (kDisc + kDiscGap) + 8);
    setCursor(Qt::PointingHandCursor);
}

// The list is built on the first call and then shared. A colour's position in it is also its disc
// index for painting and for presses.
const std::vector<QColor>& FolderColourChoice::presets() {
    static const std::vector<QColor> list = {QColor(0x55, 0x7A, 0x61), QColor(0xD4, 0xAF, 0x37), QColor(0x7A, 0x8B, 0x80),
                                             QColor(0xD0, 0xD0, 0xCA), QColor(0x1A, 0x1A, 0x1A), QColor(0xC2, 0x7D, 0x56),
                                             QColor(0x59, 0x74, 0x87)};
    return list;
}

// Stores the colour before reporting it, so a callback that reads currentColour() gets the new
// value. Choosing the same colour again reports it again.
void FolderColourChoice::choose(const QColor& colour) {
    current_ = colour;
    update();
    if (onChanged_) onChanged_(colour);
}

QRect FolderColourChoice::discRect(int index) const { return {4 + index * (kDisc + kDiscGap), 4, kDisc, kDisc}; }

void FolderColourChoice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& list = presets();
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const QRect disc = discRect(i);
        // rgb() leaves the alpha out of the comparison. A current colour outside the presets gives
        // no disc the thick ring.
        const bool selected = list[static_cast<std::size_t>(i)].rgb() == current_.rgb();
        p.setBrush(list[static_cast<std::size_t>(i)]);
        p.setPen(selected ? QPen(QColor(0x1A, 0x1A, 0x1A), 3) : QPen(QColor(0xE0, 0xE0, 0xDA), 1));
        // The inset is half of the 3 pixel selection pen, which keeps the ring inside the disc's
        // rectangle.
        p.drawEllipse(QRectF(disc).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

void FolderColourChoice::mousePressEvent(QMouseEvent* event) {
    const auto& list = presets();
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        // A press in the 10 pixel gap between two discs matches no rectangle and changes nothing.
        if (discRect(i).contains(event->position().toPoint())) {
            choose(list[static_cast<std::size_t>(i)]);
            return;
        }
    }
}

// ---------------------------------------------------------------------------

HubPlaceholderPage::HubPlaceholderPage(const QString& title, const QString& notice, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hubPlaceholder"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(this, theme.metrics.contentMaxWidth);
    auto* back = makeBackButton(translate("ui.hub_placeholders.retour"), this);
    connect(back, &QToolButton::clicked, this, [this] {
        // A page on a navigator is closed there. Otherwise the page looks for a modal card exactly
        // two parents up; if there is none, the click does nothing.
        if (auto* navigator = Navigator::of(this)) {
            navigator->close(this);
        } else if (auto* panel = qobject_cast<ModalCard*>(parentWidget() ? parentWidget()->parentWidget() : nullptr)) {
            panel->close();
        }
    });
    screen.topBar->addWidget(back, 0, Qt::AlignLeft);
    addText(screen.content, title, "title", "placeholderTitle");
    addText(screen.content, notice, "body", "placeholderNotice");
    screen.content->addStretch(1);
}

} // namespace tw
