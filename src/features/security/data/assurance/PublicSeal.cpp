#include "features/security/data/assurance/PublicSeal.h"

#include <nlohmann/json.hpp>

namespace tw {
namespace {

std::optional<std::string> textMember(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace

std::optional<PublicSealView> PublicSealView::read(const std::optional<std::string>& json) {
    if (!json) return std::nullopt;
    const auto parsed = nlohmann::json::parse(*json, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    auto envelope = textMember(parsed, "envelopeSha256");
    if (!envelope) return std::nullopt;
    return PublicSealView{std::move(*envelope), textMember(parsed, "level"), textMember(parsed, "platform"),
                          textMember(parsed, "degradedReason")};
}

} // namespace tw
