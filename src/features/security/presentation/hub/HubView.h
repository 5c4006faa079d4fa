#pragma once

#include "features/file_management/data/LocalDirectoryModel.h"
#include "features/security/presentation/hub/records/HubRules.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tw {

class HubFoldersNotifier;

// What one hub layout shows: its own search text, category, order and
// current folder over the shared record list and folder tree. It keeps no
// copy of either: every result is computed from their current state, and
// changed() is emitted whenever they or the filters change. Results are
// cached until then, so asking twice per frame costs nothing. UI thread only.
class HubView : public QObject {
    Q_OBJECT
public:
    HubView(std::shared_ptr<LocalNotarisationsNotifier> records, std::shared_ptr<HubFoldersNotifier> folders,
            CategoryTable table, QObject* parent = nullptr);
    ~HubView() override;

    const std::string& searchQuery() const { return query_; }
    ProofCategory category() const { return category_; }
    bool sortAscending() const { return ascending_; }
    // The folder shown; the root when the folder opened has been deleted since.
    std::optional<std::string> currentDirectoryId() const { return effectiveCurrent(); }
    CategoryTable categoryTable() const { return table_; }

    void setSearchQuery(const std::string& query);
    void setCategory(ProofCategory category);
    void setSortAscending(bool ascending);
    void toggleSort() { setSortAscending(!ascending_); }
    // none: the root.
    void openFolder(const std::optional<std::string>& folderId);
    // To the current folder's present parent (the root when it is unknown).
    void goUp();

    bool isLoading() const;
    // Every record of the user, newest first.
    const NotarisationList& records() const;
    // The records of the current folder that pass the search and the
    // category, in the chosen order. A record whose folder no longer exists
    // lies at the root; a current folder that no longer exists shows the root. Pointers stay valid until the next changed().
    const std::vector<const NotarisationModel*>& visibleRecords();
    // The subfolders of the current folder whose name matches the search.
    const std::vector<LocalDirectoryModel>& visibleFolders();
    // The folders from the root down to the current one (empty at the root
    // and when the current folder is gone).
    std::vector<LocalDirectoryModel> path() const;
    HubStatistics statistics();

Q_SIGNALS:
    void changed();

private:
    struct Entry {
        std::string title;    // lower-cased
        std::string fileName; // lower-cased
        CategoryBits bits = 0;
    };
    void invalidate();
    void rebuildIndex();
    std::optional<std::string> effectiveCurrent() const;

    std::shared_ptr<LocalNotarisationsNotifier> records_;
    std::shared_ptr<HubFoldersNotifier> folders_;
    CategoryTable table_;

    std::string query_;
    std::string needle_; // query_ lower-cased
    ProofCategory category_ = ProofCategory::all;
    bool ascending_ = false;
    std::optional<std::string> current_;

    NotarisationList indexed_; // kept alive, so a new list never shares its address
    std::vector<Entry> index_;
    std::unordered_set<std::string> folderIds_;
    bool recordsValid_ = false;
    bool foldersValid_ = false;
    std::optional<HubStatistics> statistics_;
    std::vector<const NotarisationModel*> visibleRecords_;
    std::vector<LocalDirectoryModel> visibleFolders_;
};

} // namespace tw
