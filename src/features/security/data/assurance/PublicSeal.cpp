/*
 * Copies the four displayed fields out of the parsed public seal, and gives nothing when
 * readPublicSeal finds no seal in the JSON.
 */
#include "features/security/data/assurance/PublicSeal.h"

#include "features/security/data/notarise/HardwareSeal.h"

namespace tw {

std::optional<PublicSealView> PublicSealView::read(const std::optional<std::string>& json) {
    const auto seal = readPublicSeal(json);
    if (!seal) return std::nullopt;
    return PublicSealView{seal->envelopeSha256(), seal->text("level"), seal->text("platform"),
                          seal->text("degradedReason")};
}

} // namespace tw
