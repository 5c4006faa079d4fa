#pragma once

#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "core/ui/widgets/VectorIcon.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tw {

class ProgressRing;

// What the hub, create and join screens open that lives outside their module.
struct WorkspaceScreenFactories {
    using Factory = std::function<QWidget*(ProviderContainer&)>;
    // The desktop sidebar with the workspaces entry selected (none: no sidebar).
    Factory sidebar;
};

// The workspace operations these screens start, through the notifier of
// `workspaceProvider` unless overridden (the gallery holds or answers them).
struct WorkspaceScreenOps {
    std::function<QFuture<void>(ProviderContainer&, const std::string& workspaceId)> select;
    std::function<QFuture<std::optional<std::string>>(ProviderContainer&, const std::string& name,
                                                      const std::optional<std::string>& description,
                                                      const QDateTime& expiry)>
        create;
    std::function<QFuture<std::optional<std::string>>(ProviderContainer&, const std::string& code)> join;
    static WorkspaceScreenOps defaults();
};
extern const Provider<std::shared_ptr<const WorkspaceScreenOps>> workspaceScreenOpsProvider;

// The validity choices of the first invitation code, in their order.
struct InviteExpiryOption {
    const char* label; // a fixed text, or a translation key when isKey
    bool isKey;
    std::chrono::seconds duration;
};
const std::array<InviteExpiryOption, 4>& inviteExpiryOptions();
// The option shown as chosen: the one whose duration is within 60 s (strictly)
// of (expiry - now); none once the chosen instant has drifted away.
std::optional<int> selectedExpiryOption(const QDateTime& expiry, const QDateTime& now);
QDateTime toDateTime(Clock::TimePoint point);

// The invitation code typed in four groups.
using CodeGroups = std::array<QString, 4>;
// Every group holds exactly four characters once trimmed.
bool isCodeComplete(const CodeGroups& groups);
// The groups trimmed, upper-cased and joined with "-".
QString fullCode(const CodeGroups& groups);

// The frame of the create and join screens: on the desktop (from 1024 wide)
// the sidebar beside the content and no title bar; below, a title bar with a
// back arrow. The content survives a change of width.
class WorkspaceFormFrame : public QWidget {
    Q_OBJECT
public:
    WorkspaceFormFrame(ProviderContainer& container, WorkspaceScreenFactories factories, int maxWidth,
                       QWidget* parent = nullptr);
    bool isDesktop() const { return desktop_; }
    QVBoxLayout* content() const { return content_; }
    void setTitle(const QString& title);

protected:
    void resizeEvent(QResizeEvent* event) override;
    ProviderContainer& container_;

private:
    void applyWidth(int width);
    WorkspaceScreenFactories factories_;
    QHBoxLayout* row_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* titleBar_ = nullptr;
    QLabel* title_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    bool desktop_ = false;
};

// A heading of the creation screen: icon and title above a grey subtitle.
QWidget* makeSectionHeader(VectorIcon::Shape icon, const QString& title, const QString& subtitle, QWidget* parent);
// A tinted panel with an icon and a word-wrapped plain text.
QWidget* makeNoticePanel(VectorIcon::Shape icon, const QColor& colour, const QString& text, const char* objectName,
                         QWidget* parent);
// A primary button with a progress ring in its centre (`ring`, for the screen
// to show while the button's work runs).
QPushButton* makeBusyButton(const QString& text, const char* objectName, ProgressRing*& ring, QWidget* parent);

} // namespace tw
