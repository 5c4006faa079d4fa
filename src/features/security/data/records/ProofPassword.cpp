/*
 * Lists the passwords to try, in order: " abc " gives itself then "abc", while "abc" or blanks
 * alone give one entry.
 */
#include "features/security/data/records/ProofPassword.h"

#include <QString>

namespace tw {

std::vector<std::string> proofPasswordCandidates(const std::string& typed) {
    std::vector<std::string> candidates{typed};
    const QString as = QString::fromStdString(typed);
    const QString trimmed = as.trimmed();
    if (trimmed != as && !trimmed.isEmpty()) candidates.push_back(trimmed.toStdString());
    return candidates;
}

} // namespace tw
