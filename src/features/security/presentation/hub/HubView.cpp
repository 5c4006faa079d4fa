/*
 * Works out what a hub layout shows from the shared records and folders and the view's own
 * filters. An actual change goes through invalidate(), which marks both result lists stale and
 * emits changed(); the lists are rebuilt when next asked for. The lower-cased index and the
 * statistics depend on the records alone, so typing a search or opening a folder rebuilds neither.
 */
#include "features/security/presentation/hub/HubView.h"

#include "features/security/presentation/hub/folders/HubFolders.h"

namespace tw {

HubView::HubView(std::shared_ptr<LocalNotarisationsNotifier> records, std::shared_ptr<HubFoldersNotifier> folders,
                 CategoryTable table, QObject* parent)
    : QObject(parent), records_(std::move(records)), folders_(std::move(folders)), table_(table) {
    connect(records_.get(), &Notifier::stateChanged, this, [this] {
        statistics_.reset();
        invalidate();
    });
    connect(folders_.get(), &Notifier::stateChanged, this, [this] {
        // The set of ids must be renewed before invalidate(), because a listener may ask for the
        // records at once and they are sorted into folders by this set.
        folderIds_.clear();
        for (const auto& folder : *folders_->state()) folderIds_.insert(folder.id);
        invalidate();
    });
    // The signal reports later changes only, so the folders present at the start are taken in
    // here.
    for (const auto& folder : *folders_->state()) folderIds_.insert(folder.id);
}

HubView::~HubView() = default;

void HubView::invalidate() {
    // Both flags fall before the signal goes out; a listener reading in its slot would otherwise
    // get the old lists.
    recordsValid_ = false;
    foldersValid_ = false;
    Q_EMIT changed();
}

void HubView::setSearchQuery(const std::string& query) {
    if (query == query_) return;
    query_ = query;
    needle_ = lowerCased(query);
    invalidate();
}

void HubView::setCategory(ProofCategory category) {
    if (category == category_) return;
    category_ = category;
    invalidate();
}

void HubView::setSortAscending(bool ascending) {
    if (ascending == ascending_) return;
    ascending_ = ascending;
    invalidate();
}

void HubView::openFolder(const std::optional<std::string>& folderId) {
    if (folderId == current_) return;
    current_ = folderId;
    invalidate();
}

void HubView::goUp() { openFolder(folders_->parentOf(current_)); }

bool HubView::isLoading() const { return records_->isLoading(); }

const NotarisationList& HubView::records() const { return records_->state(); }

void HubView::rebuildIndex() {
    // Compares the list's address, not its contents, so this relies on changed records arriving as
    // a new list.
    if (indexed_ == records_->state()) return;
    indexed_ = records_->state();
    const auto& records = *indexed_;
    index_.clear();
    index_.reserve(records.size());
    for (const auto& record : records) {
        Entry entry;
        entry.title = lowerCased(record.title);
        entry.fileName = lowerCased(record.fileName);
        // The description counts for the category only; the search looks at title and file name.
        entry.bits = categoryBits(table_, entry.fileName, entry.title, lowerCased(record.description));
        index_.push_back(std::move(entry));
    }
}

const std::vector<const NotarisationModel*>& HubView::visibleRecords() {
    if (recordsValid_) return visibleRecords_;
    rebuildIndex();
    const auto& records = *records_->state();
    const std::optional<std::string> current = effectiveCurrent();
    visibleRecords_.clear();
    // Entry i of the index describes record i, so rebuildIndex() must have run before and both
    // loops go by position.
    const auto visit = [&](std::size_t i) {
        const NotarisationModel& record = records[i];
        const Entry& entry = index_[i];
        // A record filed in a folder that no longer exists lies at the root.
        std::optional<std::string> folder = record.directoryId;
        if (folder && !folderIds_.count(*folder)) folder.reset();
        // Two absent ids are equal, so at the root this keeps records without a folder, including
        // those whose folder was just reset.
        if (folder != current) return;
        if (!needle_.empty() && entry.title.find(needle_) == std::string::npos &&
            entry.fileName.find(needle_) == std::string::npos) {
            return;
        }
        if (!belongsTo(entry.bits, category_)) return;
        visibleRecords_.push_back(&record);
    };
    // The list is newest first already.
    if (ascending_) {
        // The test comes before the decrement: three records are visited as 2, 1, 0, and an empty
        // list is not entered, although the unsigned i could not go below 0.
        for (std::size_t i = records.size(); i-- > 0;) visit(i);
    } else {
        for (std::size_t i = 0; i < records.size(); ++i) visit(i);
    }
    recordsValid_ = true;
    return visibleRecords_;
}

const std::vector<LocalDirectoryModel>& HubView::visibleFolders() {
    if (!foldersValid_) {
        visibleFolders_ = folders_->visibleFolders(effectiveCurrent(), query_);
        foldersValid_ = true;
    }
    return visibleFolders_;
}

std::optional<std::string> HubView::effectiveCurrent() const {
    // A current folder deleted meanwhile shows as the root, as its path does.
    return current_ && folderIds_.count(*current_) ? current_ : std::nullopt;
}

std::vector<LocalDirectoryModel> HubView::path() const { return folders_->pathTo(current_); }

HubStatistics HubView::statistics() {
    // Counted over all records whatever the filters and the open folder, and kept until the
    // records change.
    if (!statistics_) statistics_ = hubStatistics(*records_->state());
    return *statistics_;
}

} // namespace tw
