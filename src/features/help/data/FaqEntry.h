#pragma once

#include "core/firebase/firestore/FirestoreValue.h"

#include <map>
#include <stdexcept>
#include <string>

namespace tw {

// A document of the FAQ collection that cannot be read (an `ordre` that is
// not a number): the whole load fails with it.
class FaqFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One published question with its texts by language code.
struct FaqEntry {
    static constexpr const char* kPublished = "publie";

    int position = 0;
    std::map<std::string, std::string> questions;
    std::map<std::string, std::string> answers;

    // The text in `language`, else English, else French, else empty.
    std::string question(const std::string& language) const;
    std::string answer(const std::string& language) const;
    // A question and an answer, each in French or English.
    bool isComplete() const;

    // Texts are trimmed; blank or non-text fields are skipped. Throws
    // FaqFormatError when `ordre` is present but not a finite number.
    static FaqEntry fromMap(const FirestoreFields& data);
};

} // namespace tw
