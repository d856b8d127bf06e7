/*
 * Looks up the device position and drops results that are no longer wanted. All handles share one
 * process-wide state, whose generation counter rises with each lookup and each cancellation. A
 * lookup remembers its number, waits for the platform, and delivers only if the counter still
 * stands there.
 */
#include "services/desktop_location.h"

#include "platform/geolocation.h"

namespace orvanta {

namespace {

struct LocationState {
    quint64 generation = 0;
    std::optional<PlacePoint> lastPosition;
    std::shared_ptr<Geolocation> geolocation;
};

LocationState& state()
{
    static LocationState instance;
    return instance;
}

Geolocation& geolocation()
{
    LocationState& s = state();
    // Made at first need, and again after a reset or after a null service was installed.
    if (!s.geolocation)
        s.geolocation = std::make_shared<SystemGeolocation>();
    return *s.geolocation;
}

} // namespace

QCoro::Task<PlacePoint> DesktopLocation::locate()
{
    // If this lookup takes 1 and a cancellation raises the counter to 2, the comparison after the
    // wait ends it as cancelled.
    const quint64 generation = ++state().generation;
    // Keep the service alive across the wait even if tests swap it meanwhile.
    std::shared_ptr<Geolocation> service = (geolocation(), state().geolocation);
    PositionRequest request;
    request.highAccuracy = true;
    request.distanceFilter = 0;
    request.timeLimitMs = 15000;
    GeoPosition position;
    try {
        position = co_await service->currentPosition(request);
    } catch (const LocationError& error) {
        // A denial is reported even for a superseded lookup; other failures become cancelled then.
        if (error.kind() == LocationError::Kind::denied)
            throw DeviceLocationError(kLocationDenied);
        throw DeviceLocationError(
            state().generation == generation ? kLocationUnavailable : kLocationCancelled);
    } catch (const DeviceLocationError&) {
        throw;
    } catch (...) {
        throw DeviceLocationError(
            state().generation == generation ? kLocationUnavailable : kLocationCancelled);
    }
    // Checked before the position is stored, so a superseded lookup cannot overwrite the last
    // position.
    if (state().generation != generation)
        throw DeviceLocationError(kLocationCancelled);
    const PlacePoint point { position.latitude, position.longitude };
    if (!point.isValid())
        throw DeviceLocationError(kLocationUnavailable);
    state().lastPosition = point;
    co_return point;
}

void DesktopLocation::cancel()
{
    ++state().generation;
}

std::optional<PlacePoint> DesktopLocation::lastPosition()
{
    return state().lastPosition;
}

void DesktopLocation::setGeolocation(std::shared_ptr<Geolocation> service)
{
    state().geolocation = std::move(service);
}

void DesktopLocation::resetForTests()
{
    // Also forgets the last position and the installed service.
    state() = LocationState {};
}

QCoro::Task<void> DeviceLocationService::cancel()
{
    DesktopLocation::cancel();
    co_return;
}

} // namespace orvanta
