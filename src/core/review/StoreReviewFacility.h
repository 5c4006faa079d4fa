#pragma once

#include "core/platform/Facilities.h"

namespace tw::platform {

// The platform's in-app store review request.
class StoreReviewFacility : public Facility {
public:
    static constexpr const char* kName = "store_review";
    // Asks the platform to show its review request; whether the user sees or
    // answers anything is not reported. Throws FacilityError.
    virtual void requestReview() = 0;
};

// Linux desktops have no in-app store review: registered, never available.
class NoStoreReview final : public StoreReviewFacility {
public:
    bool isAvailable() const override { return false; }
    std::string unavailableReason() const override { return "in-app store review is not offered on this platform"; }
    void requestReview() override { throw FacilityError(unavailableReason()); }
};

} // namespace tw::platform
