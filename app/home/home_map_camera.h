#pragma once

#include "core/clock.h"
#include "models/map_camera.h"
#include "models/place_point.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class PreferencesStore;

inline const QString kMapCameraKeyPrefix = QStringLiteral("orvanta.map_camera.");

// A place opened on the map is looked at from this high when nothing else says how.
inline constexpr double kPlaceCameraDistance = 1400;

// The camera remembered for `owner`; none when nothing usable is stored.
std::optional<MapCameraSnapshot> storedMapCamera(const PreferencesStore* preferences, const QString& owner);

// How far above a just-saved place the map looks: from where the user had it, unless that showed
// no more than a continent's worth or nothing was known yet; then from a city's height, so the place
// is seen among its streets and neighbours rather than alone on a blank surface.
double savedPlaceCameraDistance(const std::optional<MapCameraSnapshot>& current);

// What the home's map looks at, and its memory per user, without a widget: the camera (or only a
// centre), the revision that makes the map move to it, and the stored camera of the signed-in user,
// written once the map has been still for a moment and never under another user's key.
class HomeMapCamera : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 350;

    struct Options {
        PreferencesStore* preferences = nullptr;
        Clock* clock = nullptr;
        // Whose camera is remembered now; none while nobody is signed in.
        std::function<std::optional<QString>()> owner;
        // Whether a write may still go out (the places cache the owner is read from is still there).
        std::function<bool()> canWrite;
    };

    explicit HomeMapCamera(Options options, QObject* parent = nullptr);
    ~HomeMapCamera() override;

    const std::optional<MapCameraSnapshot>& camera() const { return m_camera; }
    PlacePoint center() const { return m_center; }
    int revision() const { return m_revision; }

    // Takes the owner signed in now and their stored camera.
    void start();
    // The signed-in user may have changed: another owner starts from their own stored camera (the
    // former owner's pending write is dropped). Answers whether the owner changed.
    bool ownerChanged();
    // The map shows `camera` already: only the memory follows, once the map is still.
    void remember(const MapCameraSnapshot& camera);
    // Writes the camera now under its owner's key, unless that owner is no longer signed in.
    void persist();
    // The home ends: the pending write goes out now.
    void end();

    // Moves to a place: at the distance shown now, or a place's own (`keepZoom` false or no camera).
    void centerOn(PlacePoint point, bool keepZoom = true);
    // A place just stored: seen from `savedPlaceCameraDistance`, heading and pitch kept.
    void showSaved(PlacePoint point);
    // The device's position: a street's height, remembered like a move of the user's.
    void showPosition(PlacePoint position);
    // A country's frame.
    void show(const MapCameraSnapshot& camera);

private:
    void restore();

    Options m_options;
    std::optional<QString> m_owner;
    std::optional<MapCameraSnapshot> m_camera;
    PlacePoint m_center = kDefaultMapCenter;
    int m_revision = 0;
    std::unique_ptr<Timer> m_writeTimer;
};

} // namespace orvanta
