/*
 * Holds the camera of the home's map and stores it per owner as JSON text in the preferences.
 * Moves the map has yet to follow raise the revision, while remember records what it already shows
 * and starts the quiet timer that ends in persist. centerOn, showSaved and show start no write
 * themselves; their camera is stored by a later remember, persist or end. Nothing is restored or
 * written until start or ownerChanged has set an owner.
 */
#include "home/home_map_camera.h"

#include "core/async.h"
#include "core/json.h"
#include "platform/preferences.h"

#include <QVariant>

namespace orvanta {

namespace {

// A city with its surroundings; anything wider than a region shows a saved place as a dot.
constexpr double kCityCameraDistance = 20000;
constexpr double kWidestKeptDistance = 500000;
constexpr double kPositionCameraDistance = 600;

// Key and value are taken by value because the coroutine may still be suspended after the caller's
// temporaries are gone.
QCoro::Task<void> writeText(PreferencesStore* preferences, QString key, QString value)
{
    // Failing writes are not reported: the next move writes again.
    try {
        co_await preferences->setValue(key, value);
    } catch (...) { }
}

} // namespace

std::optional<MapCameraSnapshot> storedMapCamera(const PreferencesStore* preferences, const QString& owner)
{
    const std::optional<QVariant> stored
        = preferences ? preferences->value(kMapCameraKeyPrefix + owner) : std::nullopt;
    if (!stored || stored->typeId() != QMetaType::QString)
        return std::nullopt;
    // Text that fails to parse or convert counts as nothing stored, so a damaged entry can't stop
    // the map from opening.
    try {
        const Json value = parseJson(stored->toString().toUtf8());
        if (!value.is_object())
            return std::nullopt;
        return MapCameraSnapshot::fromNative(value);
    } catch (...) {
        return std::nullopt;
    }
}

// The limit itself is still kept: 3000 stays 3000 and 500000 stays 500000, but 800000, 0 or no
// camera give 20000.
double savedPlaceCameraDistance(const std::optional<MapCameraSnapshot>& current)
{
    if (current && current->distance > 0 && current->distance <= kWidestKeptDistance)
        return current->distance;
    return kCityCameraDistance;
}

HomeMapCamera::HomeMapCamera(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{ }

HomeMapCamera::~HomeMapCamera() = default;

void HomeMapCamera::start()
{
    m_owner = m_options.owner ? m_options.owner() : std::nullopt;
    restore();
}

bool HomeMapCamera::ownerChanged()
{
    const std::optional<QString> owner = m_options.owner ? m_options.owner() : std::nullopt;
    if (m_owner == owner)
        return false;
    // The pending write belongs to the former owner: dropped, never written under the new key.
    m_writeTimer.reset();
    m_owner = owner;
    // Cleared before restore, which leaves both values alone when nothing is stored; the former
    // owner's view would otherwise remain.
    m_camera.reset();
    m_center = kDefaultMapCenter;
    restore();
    ++m_revision;
    return true;
}

void HomeMapCamera::restore()
{
    if (!m_owner)
        return;
    if (const std::optional<MapCameraSnapshot> camera = storedMapCamera(m_options.preferences, *m_owner)) {
        m_camera = camera;
        m_center = camera->center;
    }
}

void HomeMapCamera::remember(const MapCameraSnapshot& camera)
{
    // The map already shows this camera: nothing is rebuilt, and the write waits for quiet.
    m_camera = camera;
    // Each move restarts the wait: moves at 0, 200 and 400 ms lead to one write at 750 ms.
    m_writeTimer.reset();
    if (m_owner) {
        Clock& clock = m_options.clock ? *m_options.clock : Clock::system();
        m_writeTimer = clock.start(kQuietMs, [this] { persist(); });
    }
}

void HomeMapCamera::persist()
{
    if (!m_owner || !m_camera || !m_options.preferences)
        return;
    // Asked before the owner callback, which may only be used while its source still exists.
    if (m_options.canWrite && !m_options.canWrite())
        return;
    // The user may have changed since the timer started without ownerChanged having been called
    // yet.
    if (m_owner != (m_options.owner ? m_options.owner() : std::nullopt))
        return;
    runDetached(writeText(m_options.preferences, kMapCameraKeyPrefix + *m_owner,
                    QString::fromStdString(m_camera->toNative().dump())),
        QStringLiteral("camera write"));
}

void HomeMapCamera::end()
{
    m_writeTimer.reset();
    persist();
}

void HomeMapCamera::centerOn(PlacePoint point, bool keepZoom)
{
    m_center = point;
    // From a camera at 3000 with heading 90, keepZoom gives 3000 and otherwise 1400; the heading
    // stays 90 either way.
    const double distance = keepZoom && m_camera ? m_camera->distance : kPlaceCameraDistance;
    m_camera = MapCameraSnapshot { point, distance, m_camera ? m_camera->heading : 0,
        m_camera ? m_camera->pitch : 0 };
    ++m_revision;
}

void HomeMapCamera::showSaved(PlacePoint point)
{
    m_center = point;
    // The new camera is built from the old one before the assignment replaces it.
    m_camera = MapCameraSnapshot { point, savedPlaceCameraDistance(m_camera),
        m_camera ? m_camera->heading : 0, m_camera ? m_camera->pitch : 0 };
    ++m_revision;
}

void HomeMapCamera::showPosition(PlacePoint position)
{
    m_center = position;
    remember(MapCameraSnapshot { position, kPositionCameraDistance, 0, 0 });
    ++m_revision;
}

void HomeMapCamera::show(const MapCameraSnapshot& camera)
{
    m_center = camera.center;
    m_camera = camera;
    ++m_revision;
}

} // namespace orvanta
