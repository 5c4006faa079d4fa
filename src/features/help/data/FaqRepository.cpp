/*
 * Loads FAQ documents from Firestore and turns them into a sorted list of entries. fetchPublished
 * runs the query and hands ids and fields to parse, which filters, converts and sorts without
 * touching the network. faqProvider runs that path on a background worker and exposes the result
 * as a future.
 */
#include "features/help/data/FaqRepository.h"

#include "core/async/Background.h"
#include "core/firebase/firestore/FirestoreClient.h"
#include "core/firebase/firestore/FirestoreProviders.h"

#include <algorithm>

namespace tw {

FaqRepository::FaqRepository(std::shared_ptr<FirestoreClient> firestore) : firestore_(std::move(firestore)) {}

std::vector<FaqEntry> FaqRepository::fetchPublished() const {
    const auto documents =
        firestore_->query(FirestoreQuery::collection(kCollection).where("statut", FirestoreValue(FaqEntry::kPublished)));
    std::vector<std::pair<std::string, FirestoreFields>> pairs;
    pairs.reserve(documents.size());
    for (const FirestoreDocument& document : documents) pairs.emplace_back(document.id(), document.fields);
    return parse(pairs);
}

std::vector<FaqEntry> FaqRepository::parse(const std::vector<std::pair<std::string, FirestoreFields>>& documents) {
    std::vector<FaqEntry> entries;
    for (const auto& [id, data] : documents) {
        // Tested before fromMap, so an unpublished document whose `ordre` is unreadable is skipped
        // instead of failing the load. The type is checked before asString is called.
        const auto status = data.find("statut");
        if (status == data.end() || status->second.type() != FirestoreValue::Type::String ||
            status->second.asString() != FaqEntry::kPublished) {
            continue;
        }
        FaqEntry entry = FaqEntry::fromMap(data);
        if (entry.isComplete()) entries.push_back(std::move(entry));
    }
    // Stable, so equal positions keep their input order: positions 2, 1, 2 for a, b, c give b, a,
    // c.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FaqEntry& a, const FaqEntry& b) { return a.position < b.position; });
    return entries;
}

const Provider<QFuture<std::vector<FaqEntry>>> faqProvider{
    "faqProvider", [](Ref& ref) {
        // Read, not watched: the list lives for the run whoever signs in.
        std::shared_ptr<FirestoreClient> client = ref.read(firestoreClientProvider);
        return runInBackground([client] { return FaqRepository(client).fetchPublished(); });
    }};

} // namespace tw
