#pragma once

#include "features/file_management/data/LocalDirectoryModel.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tw {

class FlowLayout;
class HubRecordList;
class HubRecordListModel;
class HubStatisticsCard;
class HubView;
class NotarisationHubScreen;
struct HubFolderDialogs;

// The hub from 1024 wide: the sidebar, a header with the new-proof button,
// the statistics, search with the create-folder button, category chips, the
// folder area of the current folder, and the record tiles or an empty state.
// Its filters and current folder are its own and start afresh each time the
// layout is built; the records and folders are the screen's shared model.
class NotarisationHubDesktopLayout : public QWidget {
    Q_OBJECT
public:
    explicit NotarisationHubDesktopLayout(NotarisationHubScreen& screen, QWidget* parent = nullptr);
    ~NotarisationHubDesktopLayout() override;

    HubView& view() const { return *view_; }
    HubRecordList* recordList() const { return list_; }
    HubFolderDialogs dialogs();

private:
    void render();
    void renderFolders();

    NotarisationHubScreen& screen_;
    std::unique_ptr<HubView> view_;
    HubRecordListModel* model_ = nullptr;
    HubStatisticsCard* statistics_ = nullptr;
    QLineEdit* search_ = nullptr;
    std::vector<QPushButton*> categoryChips_;
    QWidget* folderArea_ = nullptr;
    FlowLayout* folderFlow_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    HubRecordList* list_ = nullptr;
    std::vector<LocalDirectoryModel> shownFolders_;
    bool shownUp_ = false;
    bool foldersShown_ = false;
};

} // namespace tw
