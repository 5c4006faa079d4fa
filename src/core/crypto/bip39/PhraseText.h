#pragma once

#include <string>
#include <string_view>

namespace tw::bip39 {

// The cleaned form of a recovery phrase (UTF-8 in and out): white space removed at both
// ends, lower case, every inner run of white space replaced by one blank. Every key the
// phrase derives depends on this function: changing what it treats as white space or how
// it lowers case would move existing users' keys.
std::string cleanPhrase(std::string_view phrase);

// White space removed at both ends and lower case, inner white space kept as typed: the
// password form of the phrase for the metadata key.
std::string trimLowerPhrase(std::string_view phrase);

} // namespace tw::bip39
