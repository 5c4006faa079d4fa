/*
 * Maps the two level enums to their texts and back. The wireText switches hold the wire texts, and
 * the FromWire readers go through the value tables comparing the input with wireText, so both
 * directions share one spelling. The JSON overloads pass text on to the string_view ones and give
 * the fallback for other types.
 */
#include "features/security/data/notarise/AssuranceLevel.h"

#include <array>

namespace tw {
namespace {

// A new enumerator has to be added here as well as to the switches: left out, it would still be
// written by wireText but read back as the fallback.
constexpr std::array<AssuranceLevel, 3> kAssurance = {AssuranceLevel::n1, AssuranceLevel::n2, AssuranceLevel::n3};
constexpr std::array<SecurityLevel, 4> kSecurity = {SecurityLevel::secureEnclave, SecurityLevel::strongBox,
                                                    SecurityLevel::tee, SecurityLevel::none};

} // namespace

// With no default label, a compiler can warn about an enumerator left out of the switch. The n1
// case breaks to the final return, which also covers a value outside the enumerators.
const char* wireText(AssuranceLevel level) {
    switch (level) {
    case AssuranceLevel::n2: return "N2";
    case AssuranceLevel::n3: return "N3";
    case AssuranceLevel::n1: break;
    }
    return "N1";
}

const char* wireText(SecurityLevel level) {
    switch (level) {
    case SecurityLevel::secureEnclave: return "secure_enclave";
    case SecurityLevel::strongBox: return "strongbox";
    case SecurityLevel::tee: return "tee";
    case SecurityLevel::none: break;
    }
    return "none";
}

const char* valueName(AssuranceLevel level) {
    switch (level) {
    case AssuranceLevel::n2: return "n2";
    case AssuranceLevel::n3: return "n3";
    case AssuranceLevel::n1: break;
    }
    return "n1";
}

// Not interchangeable with wireText: strongBox gives "strongBox" here and "strongbox" on the wire.
const char* valueName(SecurityLevel level) {
    switch (level) {
    case SecurityLevel::secureEnclave: return "secureEnclave";
    case SecurityLevel::strongBox: return "strongBox";
    case SecurityLevel::tee: return "tee";
    case SecurityLevel::none: break;
    }
    return "none";
}

std::string toString(AssuranceLevel level) { return std::string("AssuranceLevel.") + valueName(level); }
std::string toString(SecurityLevel level) { return std::string("SecurityLevel.") + valueName(level); }

// "N2" matches the second table entry and gives n2; "n2" matches none and gives n1.
AssuranceLevel assuranceLevelFromWire(std::string_view value) {
    for (AssuranceLevel level : kAssurance) {
        if (value == wireText(level)) return level;
    }
    return AssuranceLevel::n1;
}

AssuranceLevel assuranceLevelFromWire(const nlohmann::json& value) {
    // The type is tested first because get_ref throws when the value is not a string.
    return value.is_string() ? assuranceLevelFromWire(value.get_ref<const std::string&>()) : AssuranceLevel::n1;
}

SecurityLevel securityLevelFromWire(std::string_view value) {
    for (SecurityLevel level : kSecurity) {
        if (value == wireText(level)) return level;
    }
    return SecurityLevel::none;
}

SecurityLevel securityLevelFromWire(const nlohmann::json& value) {
    return value.is_string() ? securityLevelFromWire(value.get_ref<const std::string&>()) : SecurityLevel::none;
}

} // namespace tw
