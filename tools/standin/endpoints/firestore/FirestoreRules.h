// Access rules of the document database's workspace area (workspaces/...
// and workspaceInvites/...): the stand-in's counterpart of
// firestore/firestore.rules. Each decision sees the stored documents before
// the request and, for writes, after the whole batch (the hosted rules'
// get() and getAfter()).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::standin::rules {

// The "fields" object of the stored document at `path`, or null when there
// is none; `after` selects the state after the batch.
using DocumentLookup = std::function<const nlohmann::json*(const std::string& path, bool after)>;

enum class Operation { get, list, create, update, remove };

struct Access {
    std::optional<std::string> uid;
    Operation operation = Operation::get;
    // A document path, or for list the collection path.
    std::string path;
    // The stored fields before and after the write (null when absent).
    const nlohmann::json* before = nullptr;
    const nlohmann::json* after = nullptr;
    // The request's time, as written by a server time-stamp transform.
    std::string requestTime;
};

// True when the path lies in the workspace area (these rules decide it).
bool guards(const std::vector<std::string>& segments);
bool allowed(const Access& access, const DocumentLookup& documents);
// One document returned by a collection-group query.
bool allowedInGroup(const std::optional<std::string>& uid, const std::string& path, const nlohmann::json& fields,
                    const DocumentLookup& documents);

} // namespace tw::standin::rules
