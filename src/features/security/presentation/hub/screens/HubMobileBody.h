#pragma once

#include "features/file_management/data/LocalDirectoryModel.h"

#include <QWidget>

#include <string>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace tw {

class HubRecordList;
class HubRecordListModel;
class HubStatisticsCard;
class HubView;
class NotarisationHubScreen;
struct HubFolderDialogs;

// The hub below 1024 wide: header, statistics, search, folder path, folder
// grid, category and date chips, the record tiles and the floating button.
// It shows the screen's own view (filters and current folder), which
// outlives it across resizes.
class HubMobileBody : public QWidget {
    Q_OBJECT
public:
    explicit HubMobileBody(NotarisationHubScreen& screen, QWidget* parent = nullptr);
    ~HubMobileBody() override;

    HubRecordList* recordList() const { return list_; }
    HubFolderDialogs dialogs();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void renderPath();
    void renderFolders();
    QWidget* folderCard(const LocalDirectoryModel& folder);

    NotarisationHubScreen& screen_;
    HubView& view_;
    HubRecordListModel* model_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    HubStatisticsCard* statistics_ = nullptr;
    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QHBoxLayout* crumbs_ = nullptr;
    QLabel* foldersHeading_ = nullptr;
    QWidget* folderGrid_ = nullptr;
    QGridLayout* folderGridLayout_ = nullptr;
    std::vector<QPushButton*> categoryChips_;
    QPushButton* dateChip_ = nullptr;
    HubRecordList* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* noneInFolder_ = nullptr;
    QPushButton* fab_ = nullptr;
    std::vector<std::string> shownPath_{"-"};
    std::vector<LocalDirectoryModel> shownFolders_;
    bool foldersShown_ = false;
};

} // namespace tw
