#pragma once

#include <QFuture>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace tw {

struct LocationData {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0; // metres
    double accuracy = 0; // metres
    bool isMocked = false;

    // latitude, longitude, altitude, accuracy, isMocked, timestamp: the time
    // the map is made (not of the fix), ISO 8601 local time without zone.
    nlohmann::ordered_json toJson() const;
    nlohmann::ordered_json toJson(std::chrono::system_clock::time_point now) const;
};

// Local time as "YYYY-MM-DDTHH:MM:SS.mmm", followed by the microseconds when
// they are not zero.
std::string isoLocalTimeWithMicros(std::chrono::system_clock::time_point time);

// A refusal of the location facility; the message is the error code
// ("LOCATION_SERVICES_DISABLED", "LOCATION_PERMISSION_DENIED",
// "LOCATION_PERMISSION_DENIED_FOREVER").
class LocationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No position arrived within the time limit.
class LocationTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class LocationPermission { denied, deniedForever, whileInUse, always };

// The platform's geolocation facility, behind an interface so that the
// service's order of checks can be exercised without hardware.
class PositionProvider {
public:
    virtual ~PositionProvider() = default;
    virtual bool isLocationServiceEnabled() = 0;
    virtual LocationPermission checkPermission() = 0;
    virtual QFuture<LocationPermission> requestPermission() = 0;
    virtual QFuture<LocationData> currentPosition(std::chrono::milliseconds timeLimit) = 0;
};

class LocationService {
public:
    static constexpr std::chrono::milliseconds kTimeLimit{8000};

    // Over Qt Positioning; call from a thread with an event loop (the UI thread).
    static QFuture<LocationData> getCurrentLocation();
    static QFuture<LocationData> getCurrentLocation(std::shared_ptr<PositionProvider> provider);

    // The Qt Positioning facility. A machine without a working position
    // source reports its location service as switched off.
    static std::shared_ptr<PositionProvider> qtPositionProvider();
};

} // namespace tw
