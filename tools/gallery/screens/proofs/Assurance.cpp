// Widgets of src/features/security/presentation/widgets, shown on a plain page.
#include "framework/Gallery.h"

#include "features/security/data/assurance/AssuranceDisplay.h"
#include "features/security/presentation/widgets/AssuranceLevelBadge.h"
#include "core/ui/widgets/layout/ScreenParts.h"

#include <QVBoxLayout>

namespace tw::gallery {
namespace {

// Shows the assurance badge in five states, from pending to sealed. install fills an
// AssuranceDisplay for each, and badge captures its own copy and builds the page when the gallery
// calls it. The badge depends on that display alone, so no provider is replaced and the Scene goes
// unused.
constexpr const char* kEnvelope = "9f2c4b7e1a0d3c5e8f6a2b4d1c3e5f7a9b0c2d4e6f8a1b3c5d7e9f0a2b4c6d8e";

Builder badge(AssuranceDisplay display) {
    return [display](Scene&) -> QWidget* {
        auto* page = new QWidget;
        const ScreenColumn column = makeScreenColumn(page, 460);
        column.content->addWidget(new AssuranceLevelBadge(display));
        column.content->addStretch(1);
        return page;
    };
}

void install(Gallery& g) {
    // Left as default-constructed: pending is the state in which no level has been assigned.
    AssuranceDisplay pending;
    g.add("assurance_level_badge", "pending", badge(pending));

    AssuranceDisplay n1;
    n1.level = AssuranceLevel::n1;
    g.add("assurance_level_badge", "n1", badge(n1));

    // Starts as a copy of n1, so the level stays the same and only the fields set below set the
    // two badges apart.
    AssuranceDisplay degraded = n1;
    degraded.platform = "ios";
    degraded.envelopeSha256 = kEnvelope;
    degraded.degradedReason = "location_mocked";
    g.add("assurance_level_badge", "n1_degraded", badge(degraded));

    AssuranceDisplay n2;
    n2.level = AssuranceLevel::n2;
    n2.security = SecurityLevel::strongBox;
    g.add("assurance_level_badge", "n2", badge(n2));

    AssuranceDisplay n3;
    n3.level = AssuranceLevel::n3;
    n3.security = SecurityLevel::secureEnclave;
    n3.platform = "ios";
    n3.envelopeSha256 = kEnvelope;
    g.add("assurance_level_badge", "n3_sealed", badge(n3));
}

} // namespace
TW_GALLERY_SCREENS(assurance, install);
} // namespace tw::gallery
