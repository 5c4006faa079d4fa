#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tw {

// Assurance level carried by the backend's anchoring reply; records keep its
// wire text ("N1", "N2", "N3").
enum class AssuranceLevel { n1, n2, n3 };
// Protection of the key that sealed a capture; wire texts "secure_enclave",
// "strongbox", "tee", "none".
enum class SecurityLevel { secureEnclave, strongBox, tee, none };

// The first level whose wire text equals the value exactly (no trimming, no
// case folding); n1 / none for anything else, null and non-texts included.
AssuranceLevel assuranceLevelFromWire(const nlohmann::json& value);
AssuranceLevel assuranceLevelFromWire(std::string_view value);
SecurityLevel securityLevelFromWire(const nlohmann::json& value);
SecurityLevel securityLevelFromWire(std::string_view value);
inline AssuranceLevel assuranceLevelFromWire(const std::string& value) { return assuranceLevelFromWire(std::string_view(value)); }
inline AssuranceLevel assuranceLevelFromWire(const char* value) { return assuranceLevelFromWire(std::string_view(value)); }
inline SecurityLevel securityLevelFromWire(const std::string& value) { return securityLevelFromWire(std::string_view(value)); }
inline SecurityLevel securityLevelFromWire(const char* value) { return securityLevelFromWire(std::string_view(value)); }

const char* wireText(AssuranceLevel level);
const char* wireText(SecurityLevel level);
// The value name ("n1", "secureEnclave"), from which translation keys are built.
const char* valueName(AssuranceLevel level);
const char* valueName(SecurityLevel level);
// "AssuranceLevel.n1", "SecurityLevel.secureEnclave".
std::string toString(AssuranceLevel level);
std::string toString(SecurityLevel level);

} // namespace tw
