#pragma once

#include "core/async.h"
#include "models/place_point.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace orvanta {

class DeviceLocationService;

// The position lookup of the home's map, without a widget: one lookup at a time, a newer one or a
// cancellation makes an older one's answer count for nothing, and only a press of the user's hears
// of a failure (the look-up at start fails quietly).
class HomeMapLocation : public QObject {
    Q_OBJECT
public:
    explicit HomeMapLocation(QObject* parent = nullptr);
    ~HomeMapLocation() override;

    bool locating() const { return m_locating; }
    // The map marks the device's position: the last lookup found it.
    bool showsUserLocation() const { return m_showUserLocation; }
    void hideUserLocation() { m_showUserLocation = false; }

    // Starts a lookup and answers its ticket; none when one runs already, whose answer is then the
    // user's too when `asked`.
    std::optional<int> begin(bool asked);
    // What the lookup of `ticket` came to: the position, or the failure code to tell the user (none
    // to stay quiet). None when it no longer counts; the lookup stays under way until `end`.
    struct Answer {
        std::optional<PlacePoint> position;
        std::optional<QString> failureToReport;
    };
    QCoro::Task<std::optional<Answer>> answer(int ticket);
    void end() { m_locating = false; }

    // Cancels the running lookup; false when none runs.
    bool cancel();
    // The program is paused or hidden: any lookup ends; answers whether one was under way.
    bool pause();
    // Something else moved the map: a running lookup no longer counts.
    void drop();
    // The home ends.
    void stop();

private:
    std::unique_ptr<DeviceLocationService> m_service;
    bool m_locating = false;
    bool m_asked = false; // the running look-up answers a press of the user's
    bool m_showUserLocation = false;
    int m_generation = 0;
};

} // namespace orvanta
