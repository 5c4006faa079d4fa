#pragma once

#include "core/firebase/firestore/FirestoreValue.h"
#include "core/state/ProviderContainer.h"
#include "features/help/data/FaqEntry.h"

#include <QFuture>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class FirestoreClient;

// The published questions of the `faq` collection. Blocking; for workers.
class FaqRepository {
public:
    static constexpr const char* kCollection = "faq";

    explicit FaqRepository(std::shared_ptr<FirestoreClient> firestore);

    // Queries `statut` == "publie" once and parses the result. A failed
    // query or an unreadable document fails the whole load.
    std::vector<FaqEntry> fetchPublished() const;

    // Published (tested again here) and complete entries, by position.
    static std::vector<FaqEntry> parse(const std::vector<std::pair<std::string, FirestoreFields>>& documents);

private:
    std::shared_ptr<FirestoreClient> firestore_;
};

// The published FAQ, fetched once per run unless a screen refreshes or
// invalidates it.
extern const Provider<QFuture<std::vector<FaqEntry>>> faqProvider;

} // namespace tw
