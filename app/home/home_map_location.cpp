/*
 * Runs position lookups under tickets: begin hands out a new generation, answer awaits the service
 * and checks that the generation still matches, and end clears the running flag. Cancelling,
 * pausing, dropping and stopping raise the generation, so the overtaken lookup yields no answer.
 */
#include "home/home_map_location.h"

#include "services/desktop_location.h"

#include <QPointer>

namespace orvanta {

HomeMapLocation::HomeMapLocation(QObject* parent)
    : QObject(parent)
    , m_service(std::make_unique<DeviceLocationService>())
{ }

HomeMapLocation::~HomeMapLocation() = default;

std::optional<int> HomeMapLocation::begin(bool asked)
{
    if (m_locating) {
        // The look-up at start still runs: its answer is the user's now.
        m_asked = m_asked || asked;
        return std::nullopt;
    }
    m_asked = asked;
    m_locating = true;
    return ++m_generation;
}

QCoro::Task<std::optional<HomeMapLocation::Answer>> HomeMapLocation::answer(int ticket)
{
    // This object may be destroyed during the wait, so afterwards no member is touched before the
    // check.
    const QPointer<HomeMapLocation> self(this);
    std::optional<PlacePoint> position;
    QString code = kLocationUnavailable;
    try {
        position = co_await m_service->locate();
    } catch (const DeviceLocationError& error) {
        code = error.code();
    } catch (...) { }
    // A superseded or cancelled lookup changes nothing at all.
    if (!self || self->m_generation != ticket)
        co_return std::nullopt;
    self->m_showUserLocation = position.has_value();
    Answer answer;
    answer.position = position;
    // Read after the wait, so a press made meanwhile counts too.
    if (!position && self->m_asked && code != kLocationCancelled)
        answer.failureToReport = code;
    co_return answer;
}

bool HomeMapLocation::cancel()
{
    if (!m_locating)
        return false;
    // With ticket 4 running this makes 5, and answer(4) then returns none.
    ++m_generation;
    m_locating = false;
    runDetached(m_service->cancel(), QStringLiteral("position cancel"));
    return true;
}

bool HomeMapLocation::pause()
{
    ++m_generation;
    const bool was = std::exchange(m_locating, false);
    // Sent even when the flag was already clear, unlike in cancel.
    runDetached(m_service->cancel(), QStringLiteral("position cancel"));
    return was;
}

// Leaves the service running and only discards its result.
void HomeMapLocation::drop()
{
    ++m_generation;
    m_locating = false;
}

void HomeMapLocation::stop()
{
    ++m_generation;
    runDetached(m_service->cancel(), QStringLiteral("position cancel"));
}

} // namespace orvanta
