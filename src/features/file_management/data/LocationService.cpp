/*
 * Fetches one position asynchronously and writes it as JSON with a local timestamp. A request
 * passes the service check, then the permission check with a question to the user if needed, and
 * then goes to the position provider. Failures along the way reach the caller through the returned
 * future. The Qt provider turns the two signals of a position source into one promise, which the
 * first signal settles.
 */
#include "features/file_management/data/LocationService.h"

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QPromise>

#include <cmath>
#include <ctime>
#include <cstdio>

namespace tw {

// Writes three fraction digits, and six when the microseconds don't end in a whole millisecond:
// 123000 gives ".123" and 123456 gives ".123456". No UTC offset is written.
std::string isoLocalTimeWithMicros(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
    auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
    auto micros = sinceEpoch - seconds;
    // duration_cast truncates towards zero, so -1.25 s splits into -1 s and -250000 µs; borrowing
    // a second makes it -2 s and +750000 µs.
    if (micros.count() < 0) { // before 1970: keep the fraction positive
        micros += std::chrono::seconds(1);
        seconds -= std::chrono::seconds(1);
    }
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&whole, &local);
    char buffer[64];
    const int ms = static_cast<int>(micros.count() / 1000);
    const int us = static_cast<int>(micros.count() % 1000);
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
    // Copied out first, because the buffer is used again for the last three digits.
    std::string text(buffer);
    if (us != 0) {
        std::snprintf(buffer, sizeof buffer, "%03d", us);
        text += buffer;
    }
    return text;
}

nlohmann::ordered_json LocationData::toJson() const { return toJson(std::chrono::system_clock::now()); }

// The timestamp is the `now` passed in, not the time at which the position was measured.
nlohmann::ordered_json LocationData::toJson(std::chrono::system_clock::time_point now) const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["latitude"] = latitude;
    map["longitude"] = longitude;
    map["altitude"] = altitude;
    map["accuracy"] = accuracy;
    map["isMocked"] = isMocked;
    map["timestamp"] = isoLocalTimeWithMicros(now);
    return map;
}

namespace {

template <typename T>
QFuture<T> failed(std::exception_ptr error) {
    return QtFuture::makeExceptionalFuture<T>(std::move(error));
}

class QtPositionProvider : public PositionProvider {
public:
    QtPositionProvider() : source_(QGeoPositionInfoSource::createDefaultSource(nullptr)) {}
    ~QtPositionProvider() override {
        // The last reference to the provider can be released while a signal of the source is being
        // handled, as the answer finishes the future. Deleting the source right there would
        // destroy the sender inside its own signal.
        if (source_ != nullptr) source_->deleteLater();
    }

    bool isLocationServiceEnabled() override {
        // createDefaultSource returns null when there is no usable source, which counts as the
        // service being off.
        return source_ != nullptr &&
               source_->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
    }

    // Qt 6.4 has no permission query: a refusal shows up as an access
    // error of the request, reported below as denied for good.
    LocationPermission checkPermission() override { return LocationPermission::whileInUse; }
    QFuture<LocationPermission> requestPermission() override {
        return QtFuture::makeReadyFuture(LocationPermission::whileInUse);
    }

    // Asks for a single update and answers through the promise. A missing source fails at once,
    // without waiting for the time limit.
    QFuture<LocationData> currentPosition(std::chrono::milliseconds timeLimit) override {
        if (source_ == nullptr) {
            return failed<LocationData>(std::make_exception_ptr(LocationError("LOCATION_SERVICES_DISABLED")));
        }
        auto promise = std::make_shared<QPromise<LocationData>>();
        promise->start();
        auto future = promise->future();
        // Shared by both handlers, which stay connected as long as the source lives. Whichever
        // signal comes first settles the promise; later ones find the flag set and return.
        auto done = std::make_shared<bool>(false);
        QObject::connect(source_, &QGeoPositionInfoSource::positionUpdated, source_,
                         [promise, done](const QGeoPositionInfo& info) {
                             if (*done) return;
                             *done = true;
                             LocationData data;
                             const QGeoCoordinate c = info.coordinate();
                             data.latitude = c.latitude();
                             data.longitude = c.longitude();
                             // A two-dimensional fix has NaN as its altitude, which JSON can't
                             // represent as a number, so 0.0 stands in for it. An accuracy that
                             // isn't reported becomes 0.0 too, so 0.0 doesn't mean exact.
                             data.altitude = std::isnan(c.altitude()) ? 0.0 : c.altitude();
                             data.accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                                 ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                                 : 0.0;
                             data.isMocked = false; // Qt 6.4 does not report simulated positions
                             promise->addResult(data);
                             promise->finish();
                         });
        QObject::connect(source_, &QGeoPositionInfoSource::errorOccurred, source_,
                         [promise, done, timeLimit](QGeoPositionInfoSource::Error error) {
                             if (*done) return;
                             *done = true;
                             std::exception_ptr failure;
                             switch (error) {
                             case QGeoPositionInfoSource::AccessError:
                                 failure = std::make_exception_ptr(LocationError("LOCATION_PERMISSION_DENIED_FOREVER"));
                                 break;
                             case QGeoPositionInfoSource::ClosedError:
                                 failure = std::make_exception_ptr(LocationError("LOCATION_SERVICES_DISABLED"));
                                 break;
                             case QGeoPositionInfoSource::UpdateTimeoutError:
                                 // The message carries the limit that was asked for: 5000 ms gives
                                 // "No position within 5000 ms".
                                 failure = std::make_exception_ptr(LocationTimeoutError(
                                     "No position within " + std::to_string(timeLimit.count()) + " ms"));
                                 break;
                             default:
                                 failure = std::make_exception_ptr(
                                     std::runtime_error("Position source error " + std::to_string(int(error))));
                             }
                             promise->setException(failure);
                             promise->finish();
                         });
        // Comes after both connections, so that an answer or error reported straight away isn't
        // missed.
        source_->requestUpdate(static_cast<int>(timeLimit.count()));
        return future;
    }

private:
    QGeoPositionInfoSource* source_;
};

// Runs inside a future's continuation, where an exception thrown becomes the failure of the
// resulting future.
QFuture<LocationData> positionAfterPermission(std::shared_ptr<PositionProvider> provider, LocationPermission answer) {
    if (answer == LocationPermission::denied) {
        throw LocationError("LOCATION_PERMISSION_DENIED");
    }
    if (answer == LocationPermission::deniedForever) {
        throw LocationError("LOCATION_PERMISSION_DENIED_FOREVER");
    }
    return provider->currentPosition(LocationService::kTimeLimit);
}

} // namespace

std::shared_ptr<PositionProvider> LocationService::qtPositionProvider() { return std::make_shared<QtPositionProvider>(); }

QFuture<LocationData> LocationService::getCurrentLocation() { return getCurrentLocation(qtPositionProvider()); }

// Nothing is thrown to the caller: errors raised before the request starts are caught below and
// returned as a failed future.
QFuture<LocationData> LocationService::getCurrentLocation(std::shared_ptr<PositionProvider> provider) {
    try {
        if (!provider->isLocationServiceEnabled()) {
            throw LocationError("LOCATION_SERVICES_DISABLED");
        }
        const LocationPermission permission = provider->checkPermission();
        // A permanent refusal ends here without a question, while a plain denial still leads to
        // one below.
        if (permission == LocationPermission::deniedForever) {
            throw LocationError("LOCATION_PERMISSION_DENIED_FOREVER");
        }
        // The continuation itself returns a future, so unwrap flattens the two into one that
        // finishes with the position or with either step's error.
        QFuture<LocationData> position =
            permission == LocationPermission::denied
                ? provider->requestPermission()
                      .then(QtFuture::Launch::Sync,
                            [provider](LocationPermission answer) { return positionAfterPermission(provider, answer); })
                      .unwrap()
                : provider->currentPosition(kTimeLimit);
        // Keeps the provider (and its position source) alive until the answer arrives.
        return position.then(QtFuture::Launch::Sync, [provider](LocationData data) { return data; });
    } catch (...) {
        return failed<LocationData>(std::current_exception());
    }
}

} // namespace tw
