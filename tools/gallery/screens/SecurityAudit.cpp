// The public audit and hash verifier pages of src/features/security/presentation/audit.
#include "framework/Gallery.h"

#include "features/security/presentation/audit/AuditScreens.h"

namespace tw::gallery {
namespace {

void install(Gallery& g) {
    g.add("audit_screen", "default", [](Scene&) -> QWidget* { return new AuditScreen(); });
    g.add("hash_verifier_screen", "default", [](Scene&) -> QWidget* { return new HashVerifierScreen(); });
}

} // namespace
TW_GALLERY_SCREENS(security_audit, install);
} // namespace tw::gallery
