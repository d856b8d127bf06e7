/*
 * Answers a request for the current position, either from Qt Positioning or from a queue of
 * scripted answers. A system request makes its own source and lets three outcomes (a position, a
 * source error, the clock's limit) settle one completion, which the coroutine awaits. The scripted
 * variant can park requests until they are released, then takes its answers in the order they were
 * queued.
 */
#include "platform/geolocation.h"

#include "core/async.h"

#include <QGeoPositionInfoSource>
#include <QPointer>
#include <memory>

namespace orvanta {

LocationError::LocationError(Kind kind, const QString& message)
    : Error(message)
    , m_kind(kind)
{ }

namespace {

// A source answers from inside its own signals and timers, and the awaiting request resumes right
// there and ends; deleting the source then would pull it out from under its own call stack (the
// GeoClue back end touches its timer after emitting). It goes on the next turn of the loop instead.
struct DeleteSourceLater {
    void operator()(QGeoPositionInfoSource* source) const
    {
        if (source)
            source->deleteLater();
    }
};

} // namespace

SystemGeolocation::SystemGeolocation(Clock& clock, SourceFactory createSource)
    : m_clock(clock)
    , m_createSource(std::move(createSource))
{ }

QCoro::Task<GeoPosition> SystemGeolocation::currentPosition(PositionRequest request)
{
    // The coroutine frame owns the source, so it lives across the wait and is handed to the
    // deleter when the request ends, by an exception too. Qt answers null when it finds no usable
    // positioning plug-in.
    std::unique_ptr<QGeoPositionInfoSource, DeleteSourceLater> source(
        m_createSource ? m_createSource() : QGeoPositionInfoSource::createDefaultSource(nullptr));
    if (!source)
        throw LocationError(LocationError::Kind::unavailable, QStringLiteral("No position source"));
    source->setPreferredPositioningMethods(request.highAccuracy
            ? QGeoPositionInfoSource::SatellitePositioningMethods
            : QGeoPositionInfoSource::AllPositioningMethods);

    // The handlers capture copies of this completion, which settle the same wait, so they need no
    // reference into the coroutine frame.
    Completion<GeoPosition> answer;
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, source.get(),
        [answer](const QGeoPositionInfo& info) mutable {
            // A fix without a usable coordinate fails the request; otherwise the caller would get
            // numbers that name no place.
            if (!info.isValid() || !info.coordinate().isValid()) {
                answer.setError(std::make_exception_ptr(
                    LocationError(LocationError::Kind::unavailable, QStringLiteral("Invalid fix"))));
                return;
            }
            GeoPosition position;
            position.latitude = info.coordinate().latitude();
            position.longitude = info.coordinate().longitude();
            // Without this attribute the accuracy keeps its initial -1, which means unknown; 0
            // would claim a perfect fix.
            if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
                position.accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
            position.timestamp = info.timestamp();
            answer.setValue(position);
        });
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, source.get(),
        [answer](QGeoPositionInfoSource::Error error) mutable {
            switch (error) {
            case QGeoPositionInfoSource::AccessError:
                answer.setError(std::make_exception_ptr(
                    LocationError(LocationError::Kind::denied, QStringLiteral("Location access denied"))));
                break;
            case QGeoPositionInfoSource::UpdateTimeoutError:
                answer.setError(std::make_exception_ptr(
                    LocationError(LocationError::Kind::timeout, QStringLiteral("No position in time"))));
                break;
            // This code reports no failure, so the wait goes on. Codes without a case of their
            // own, such as a closed source, end as unavailable.
            case QGeoPositionInfoSource::NoError:
                break;
            default:
                answer.setError(std::make_exception_ptr(
                    LocationError(LocationError::Kind::unavailable, QStringLiteral("Location unavailable"))));
                break;
            }
        });
    // The source's own time-out is not reported by every back end; the clock ends the wait for sure.
    auto limit = m_clock.start(request.timeLimitMs, [answer]() mutable {
        answer.setError(std::make_exception_ptr(
            LocationError(LocationError::Kind::timeout, QStringLiteral("No position in time"))));
    });
    // Comes after the connections and the clock, so that an answer given during this very call
    // still finds its handler.
    source->requestUpdate(int(request.timeLimitMs));
    co_return co_await answer;
}

QCoro::Task<GeoPosition> FakeGeolocation::currentPosition(PositionRequest request)
{
    // Recorded before the hold, so a test can inspect a request that is still waiting.
    ++m_requests;
    m_lastRequest = request;
    if (m_hold) {
        Completion<void> released;
        m_waiting.push_back([released]() mutable { released.setValue(); });
        co_await released;
    }
    // Read after the hold: an answer queued while the request waits still counts.
    if (m_answers.empty())
        throw LocationError(LocationError::Kind::unavailable, QStringLiteral("Location unavailable"));
    Answer next = std::move(m_answers.front());
    m_answers.pop_front();
    if (auto* error = std::get_if<LocationError>(&next))
        throw *error;
    co_return std::get<GeoPosition>(next);
}

void FakeGeolocation::release()
{
    // Taken out of the member first, because a resumed request may lead to a new one that adds
    // itself to m_waiting during the loop. Such a request waits for the next release(), as the
    // hold itself stays on.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& resume : waiting)
        resume();
}

void registerGeolocationPlugin(PluginRegistrar& registrar)
{
    registrar.publish(std::make_shared<SystemGeolocation>());
}

} // namespace orvanta
