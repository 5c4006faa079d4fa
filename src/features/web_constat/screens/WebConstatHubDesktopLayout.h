#pragma once

#include "core/state/ProviderContainer.h"
#include "features/web_constat/data/records/WebConstatModel.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace tw {

class CardListPage;
class WebConstatHubNotifier;

// The page a capture record opens (WebConstatDetailScreen unless overridden).
using WebConstatDetailFactory = std::function<QWidget*(ProviderContainer&, const WebConstatModel&)>;
extern const Provider<WebConstatDetailFactory> webConstatDetailFactoryProvider;
// The wizard page the new-capture button opens (WebConstatScreen unless overridden).
using WebConstatWizardFactory = std::function<QWidget*(ProviderContainer&)>;
extern const Provider<WebConstatWizardFactory> webConstatWizardFactoryProvider;

// The capture list at desktop widths: header bar, cards or the empty state.
class WebConstatHubDesktopLayout : public QWidget {
    Q_OBJECT
public:
    WebConstatHubDesktopLayout(ProviderContainer& container, std::function<void(QVariant)> leave,
                               QWidget* parent = nullptr);

    // dd/MM/yyyy HH:mm in local time.
    static QString formatDate(ConstatTime time);
    // The card's transaction text: the first 12 characters and "...", a
    // shorter id whole.
    static QString shortTxid(const std::string& txid);

private:
    void render();
    QWidget* buildCard(const WebConstatModel& record, int index);
    void openWizard();
    void openRecord(const WebConstatModel& record);

    ProviderContainer* container_;
    std::shared_ptr<WebConstatHubNotifier> hub_;
    std::function<void(QVariant)> leave_;
    QStackedWidget* body_ = nullptr;
    QWidget* empty_ = nullptr;
    CardListPage* list_ = nullptr;
};

} // namespace tw
