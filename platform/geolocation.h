#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "platform/platform_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <deque>
#include <functional>
#include <variant>

class QGeoPositionInfoSource;

namespace orvanta {

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    // Metres; negative when unknown.
    double accuracy = -1;
    QDateTime timestamp;
};

struct PositionRequest {
    bool highAccuracy = true;
    // Metres the device must move before a new position counts; 0 takes any.
    double distanceFilter = 0;
    qint64 timeLimitMs = 15000;
};

// Why no position came back.
class LocationError : public Error {
public:
    enum class Kind { denied, unavailable, timeout };
    LocationError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class Geolocation : public PlatformService {
public:
    // One current position; fails with LocationError.
    virtual QCoro::Task<GeoPosition> currentPosition(PositionRequest request = {}) = 0;
};

// Qt Positioning's default source (GeoClue on the desktop). No source, a switched-off service or a
// missing fix are "unavailable"; a refusal is "denied"; the time limit ends the wait with "timeout".
class SystemGeolocation : public Geolocation {
public:
    // Makes the position source of one request (the caller owns it); none: Qt's default source.
    using SourceFactory = std::function<QGeoPositionInfoSource*()>;

    explicit SystemGeolocation(Clock& clock = Clock::system(), SourceFactory createSource = {});
    QCoro::Task<GeoPosition> currentPosition(PositionRequest request = {}) override;

private:
    Clock& m_clock;
    SourceFactory m_createSource;
};

// Answers from a script: a position or an error per request, right away or when the test releases it.
class FakeGeolocation : public Geolocation {
public:
    using Answer = std::variant<GeoPosition, LocationError>;
    void answer(Answer answer) { m_answers.push_back(std::move(answer)); }
    // Requests wait until release() instead of answering at once.
    void setHold(bool hold) { m_hold = hold; }
    void release();
    int requests() const { return m_requests; }
    PositionRequest lastRequest() const { return m_lastRequest; }

    QCoro::Task<GeoPosition> currentPosition(PositionRequest request = {}) override;

private:
    std::deque<Answer> m_answers;
    std::vector<std::function<void()>> m_waiting;
    bool m_hold = false;
    int m_requests = 0;
    PositionRequest m_lastRequest;
};

void registerGeolocationPlugin(PluginRegistrar& registrar);

} // namespace orvanta
