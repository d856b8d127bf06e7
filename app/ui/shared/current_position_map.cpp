/*
 * Shows a map built by the given builder and centres it on the device position until the user
 * presses on it. The wrapper keeps the caller's scene and hands the inner map either that scene or
 * one derived from the last position found. A lookup starts on the frame after construction, and
 * again on resume while no position is known; its result goes through the same rebuild that serves
 * new scenes.
 */
#include "ui/shared/current_position_map.h"

namespace orvanta {

bool currentPositionUnbound(const MapScene& scene)
{
    return scene.locateOnOpen && !scene.selectedPoint && (!scene.tour || scene.places.isEmpty());
}

MapScene locatedMapScene(const MapScene& scene, PlacePoint located, qint64 locatedCount)
{
    MapScene derived;
    derived.center = located;
    derived.places = scene.places;
    derived.selectedPoint = scene.selectedPoint;
    derived.selectedPlace = scene.selectedPlace;
    derived.onPointSelected = scene.onPointSelected;
    derived.onPlaceSelected = scene.onPlaceSelected;
    derived.onPoiSelected = scene.onPoiSelected;
    derived.preferInlinePlaceSelection = false;
    derived.category = QStringLiteral("all");
    derived.tour = scene.tour;
    derived.tourPlaceIds = scene.tourPlaceIds;
    derived.routeLines = scene.routeLines;
    derived.showUserLocation = true;
    // A caller's scene at revision 5 is shown as 6 after the first position found and as 7 after
    // the second, so a new position changes the revision even when the caller's scene does not.
    derived.revision = scene.revision + locatedCount;
    derived.onCameraChanged = scene.onCameraChanged;
    derived.locateOnOpen = scene.locateOnOpen;
    const std::optional<MapCameraSnapshot> camera = scene.camera();
    // Only an exact match with kWorldView, or no camera, counts as wide. Any other camera at
    // distance 2000 stays at 2000, while the world view takes 600 but still passes on its own
    // heading and pitch.
    const bool wide = !camera || *camera == kWorldView;
    derived.explicitCamera = MapCameraSnapshot { located, wide ? kLocatedDistanceMeters : camera->distance,
        camera ? camera->heading : 0, camera ? camera->pitch : 0 };
    return derived;
}

} // namespace orvanta

#include "app_localizations.h"
#include "shell/frame_callbacks.h"
#include "toolkit/snackbar.h"
#include "ui/shared/texts_of.h"

#include <QApplication>
#include <QMouseEvent>

namespace orvanta {

CurrentPositionMap::CurrentPositionMap(MapScene scene, MapBuilder builder, QWidget* parent)
    : MapSceneWidget(parent)
    , m_scene(std::move(scene))
    , m_builder(std::move(builder))
{
    setObjectName(QStringLiteral("current-position-map"));
    m_lifecycle = std::make_unique<ScopedLifecycleObserver>(this);
    // Presses reach the web page's own native child, so they are watched application-wide.
    qApp->installEventFilter(this);
    // No position exists yet, so this first build shows the caller's scene as it is.
    rebuild();
    afterNextFrame(this, [self = QPointer<CurrentPositionMap>(this)] {
        if (self)
            runDetached(self->locate(), QStringLiteral("current position"));
    });
}

CurrentPositionMap::~CurrentPositionMap()
{
    ++m_request;
    qApp->removeEventFilter(this);
}

void CurrentPositionMap::setScene(MapScene scene)
{
    // The located point and the touched flag outlive the old scene, so a new unbound scene is
    // centred at once if a position is known and the map was not pressed. No lookup starts here.
    m_scene = std::move(scene);
    rebuild();
}

void CurrentPositionMap::rebuild()
{
    const MapScene shown = unbound() && !m_touched && m_located
        ? locatedMapScene(m_scene, *m_located, m_locatedCount)
        : m_scene;
    // An existing map is updated in place. The builder runs only while there is none, so a null
    // result from it is tried again on the next rebuild.
    if (m_map) {
        m_map->setScene(shown);
        return;
    }
    m_map = m_builder ? m_builder(shown) : nullptr;
    if (!m_map)
        return;
    m_map->setParent(this);
    m_map->setGeometry(rect());
    m_map->show();
}

QCoro::Task<void> CurrentPositionMap::locate()
{
    if (!unbound())
        co_return;
    // Each lookup takes a new number, so when two overlap only the later one may store a position
    // or show a message.
    const quint64 request = ++m_request;
    const AliveToken alive = m_alive.token();
    // The alive token must be tested first: the other operands read members, and the widget may be
    // destroyed while the lookup is suspended.
    auto stillWanted = [&] { return alive && m_active && m_request == request && unbound() && !m_touched; };
    try {
        const PlacePoint point = co_await withTimeout(m_service.locate(), kLocateTimeoutMs);
        if (!stillWanted())
            co_return;
        // Both values have to be set before the rebuild, which reads them to derive the scene.
        m_located = point;
        ++m_locatedCount;
        rebuild();
    } catch (const std::exception& error) {
        if (!stillWanted())
            co_return;
        // A cancelled lookup ends silently and a denied one has its own message; any other
        // exception is reported as location unavailable.
        const auto* location = dynamic_cast<const DeviceLocationError*>(&error);
        if (location && location->code() == kLocationCancelled)
            co_return;
        const AppLocalizations& texts = textsOf(this);
        showSnackBar(this,
            location && location->code() == kLocationDenied ? texts.locationDenied()
                                                            : texts.locationUnavailable());
    }
}

void CurrentPositionMap::didChangeAppLifecycleState(LifecycleState state)
{
    m_active = state == LifecycleState::resumed;
    // A lookup that ends while the program is inactive is dropped, and this starts a new one on
    // return. Once a position is stored, resuming does not look again.
    if (m_active && unbound() && !m_touched && !m_located)
        runDetached(locate(), QStringLiteral("current position"));
}

bool CurrentPositionMap::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_touched && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // The filter sees presses across the whole application, so only those on this widget or
        // its descendants count. The press is noted, not consumed, and still reaches its target.
        if (widget == this || isAncestorOf(widget))
            m_touched = true;
    }
    return MapSceneWidget::eventFilter(watched, event);
}

void CurrentPositionMap::resizeEvent(QResizeEvent* event)
{
    MapSceneWidget::resizeEvent(event);
    // No layout manages the inner map, so its size is carried over by hand.
    if (m_map)
        m_map->setGeometry(rect());
}

} // namespace orvanta
