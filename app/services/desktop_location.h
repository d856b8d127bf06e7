#pragma once

#include "core/errors.h"
#include "models/place_point.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace orvanta {

class Geolocation;

// A position lookup that gave nothing; the message is its code: "location_denied",
// "location_unavailable" or "location_cancelled".
class DeviceLocationError : public Error {
public:
    explicit DeviceLocationError(const QString& code)
        : Error(code)
    { }
    QString code() const { return message(); }
};

inline const QString kLocationDenied = QStringLiteral("location_denied");
inline const QString kLocationUnavailable = QStringLiteral("location_unavailable");
inline const QString kLocationCancelled = QStringLiteral("location_cancelled");

// The device position, one lookup at a time for the whole process: a newer lookup or a cancellation
// anywhere makes an older one end with "location_cancelled" when its platform call returns.
class DesktopLocation {
public:
    DesktopLocation() = delete;

    static QCoro::Task<PlacePoint> locate();
    // The platform call itself is not stopped; only its result is dropped.
    static void cancel();
    // The last valid position found in this process; never cleared.
    static std::optional<PlacePoint> lastPosition();

    // The platform service lookups go through; none: the system's (Qt Positioning). Tests install a
    // FakeGeolocation and reset the process state between cases.
    static void setGeolocation(std::shared_ptr<Geolocation> geolocation);
    static void resetForTests();
};

// The handle screens hold for the device position.
class DeviceLocationService {
public:
    QCoro::Task<PlacePoint> locate() { return DesktopLocation::locate(); }
    QCoro::Task<void> cancel();
};

} // namespace orvanta
