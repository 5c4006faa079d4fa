/*
 * Hosts the list of local proofs in a narrow and a wide body that share one model, and opens what
 * a user reaches from either: a record's detail and the form for a new proof. The constructor
 * reads the model, prepares the body builders, ties the application's return to the foreground to
 * the model and then opens it. Both actions leave behind callbacks that reload the model's
 * records; these hold the model weakly, so they do nothing once it is gone.
 */
#include "features/security/presentation/hub/screens/NotarisationHubScreen.h"

#include "core/async/Continuation.h"
#include "core/lifecycle/AppLifecycle.h"
#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/Navigator.h"
#include "features/security/presentation/hub/HubView.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/security/presentation/hub/folders/HubFolders.h"
#include "features/security/presentation/hub/screens/HubMobileBody.h"
#include "features/security/presentation/hub/screens/HubWidgets.h"
#include "features/security/presentation/hub/screens/NotarisationHubDesktopLayout.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tw {

namespace {
constexpr int kDetailDialogWidth = 680;
} // namespace

// Members are initialised in the order the header declares them, so model_ is ready when
// narrowView_ calls createView() on it; declaring them the other way round would use model_ before
// it is constructed.
NotarisationHubScreen::NotarisationHubScreen(ProviderContainer& container, HubScreenFactories factories, QWidget* parent)
    : QWidget(parent), container_(container), factories_(std::move(factories)),
      model_(container.read(notarisationHubProvider)), narrowView_(model_->createView(CategoryTable::mobile)) {
    setObjectName(QStringLiteral("NotarisationHubScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    adaptive_ = new AdaptiveLayout([this] { return new HubMobileBody(*this); },
                                   [this] { return new NotarisationHubDesktopLayout(*this); }, this);
    layout->addWidget(adaptive_);

    // The screen as context ends the connection when it is destroyed. The lambda holds its own
    // shared pointer to the model and ignores the previous state.
    connect(container.read(appLifecycleProvider).get(), &AppLifecycle::stateChanged, this,
            [model = model_](AppLifecycleState, AppLifecycleState current) {
                if (current == AppLifecycleState::Resumed) model->resumed();
            });
    model_->open();
}

// Defaulted here because deleting the HubView behind the unique_ptr needs its complete type, which
// the header only forward-declares.
NotarisationHubScreen::~NotarisationHubScreen() = default;

QWidget* NotarisationHubScreen::body() const { return adaptive_->currentChild(); }

std::int64_t NotarisationHubScreen::nowMs() const {
    const auto now = container_.read(hubClockProvider)->now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

// Both widths look the hash up in the narrow view's records, and the first match is taken. An
// unknown hash or an absent detail factory opens nothing.
void NotarisationHubScreen::openDetail(const std::string& fileHash, bool desktop) {
    const auto& records = *narrowView_->records();
    const auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.fileHash == fileHash; });
    if (found == records.end() || !factories_.detail) return;
    const std::weak_ptr<NotarisationHubModel> weak = model_;
    auto reload = [weak, desktop] {
        if (auto model = weak.lock()) model->reloadRecords(!desktop);
    };
    // The panel is opened before the detail is built, because the detail's close callback needs a
    // panel to refer to.
    auto* overlay = openHubPanel(this,
                                        desktop ? HubPanelPlacement::Centre : HubPanelPlacement::BottomSheet,
                                        desktop ? kDetailDialogWidth : 100000, "recordDetail");
    // Turns null when the card is destroyed, so a close requested late by the detail has no
    // effect.
    QPointer<ModalCard> host(overlay);
    // The folders can be absent in two ways, no folder source or no list in it yet; the detail
    // gets an empty vector for both.
    const auto folders = model_->folders() ? model_->folders()->state() : FolderList();
    QWidget* detail = factories_.detail(container_, *found, folders ? *folders : std::vector<LocalDirectoryModel>(),
                                        std::move(reload), [host] {
                                            if (host) host->close();
                                        });
    // The panel is already open here, so a factory that yields no widget must have it closed again
    // or it would stay up empty.
    if (!detail) {
        overlay->close();
        return;
    }
    overlay->cardLayout()->setContentsMargins(0, 0, 0, 0);
    detail->setParent(overlay->card());
    overlay->cardLayout()->addWidget(detail, 1);
    // Keeps the dialog inside a low window: at 500 high the minimum is 468, and from 592 upwards
    // it is 560.
    if (desktop) overlay->card()->setMinimumHeight(std::min(560, window()->height() - 32));
}

void NotarisationHubScreen::startNewNotarisation(bool desktop) {
    // Runs before the navigator and factory are tested, so the narrow body refreshes billing even
    // if no page can then be opened.
    if (!desktop && factories_.refreshBilling) factories_.refreshBilling(container_);
    auto* navigator = Navigator::of(this);
    if (!navigator || !factories_.newNotarisation) return;
    QWidget* page = factories_.newNotarisation(container_);
    if (!page) return;
    const std::weak_ptr<NotarisationHubModel> weak = model_;
    tw::then(this, navigator->push(createPageRoute(page)), [weak, desktop](const QVariant& result) {
        auto model = weak.lock();
        if (!model) return;
        // The wide layout reloads whatever the result; the narrow one only after a new proof.
        if (desktop) {
            // The flag is false for wide and true for narrow, the same values that openDetail()'s
            // reload passes. An invalid QVariant converts to false, so a page closed without a
            // result leaves the narrow list as it is.
            model->reloadRecords(false);
        } else if (result.toBool()) {
            model->reloadRecords(true);
        }
    });
}

} // namespace tw
