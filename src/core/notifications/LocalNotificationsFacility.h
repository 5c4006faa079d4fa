#pragma once

#include "core/platform/Facilities.h"

#include <QString>

namespace tw::platform {

// The desktop's notification centre.
class LocalNotificationsFacility : public Facility {
public:
    static constexpr const char* kName = "local_notifications";
    // Prepares the facility (and asks for permission where the platform has
    // one). Throws FacilityError when notifications cannot be shown in this run.
    virtual void initialize() = 0;
    // Shows a notification; a new one with the same id replaces the one of
    // that id still shown. Throws FacilityError when it cannot be sent.
    virtual void show(int id, const QString& title, const QString& body) = 0;
};

} // namespace tw::platform
