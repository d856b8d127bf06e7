#include "map/places_map.h"

#include "app_localizations.h"
#include "map/full_map.h"
#include "map/windows_places_map.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

namespace orvanta {

PlacesMap::PlacesMap(MapScene scene, bool expanded, QWidget* parent)
    : MapSceneWidget(parent)
    , m_scene(std::move(scene))
    , m_expanded(expanded)
{
    setObjectName(QStringLiteral("places-map"));
    QPointer<PlacesMap> self(this);
    m_view = new WindowsPlacesMap(
        m_scene, arguments(true),
        [self] {
            if (self)
                self->expand();
        },
        [self](MapCameraSnapshot camera) {
            if (self)
                self->cameraReported(camera);
        },
        this);
}

Json PlacesMap::arguments(bool move) const
{
    MapDocumentContext context;
    context.expanded = m_expanded;
    context.dark = Theme::of(this).isDark();
    m_dark = context.dark;
    context.unconfiguredMessage = textsOf(this).mapNotConfigured();
    // The view writes the places from the scene itself, and only when the page needs them all.
    return mapSceneDocument(m_scene, context, move, false);
}

void PlacesMap::setScene(MapScene scene)
{
    m_scene = std::move(scene);
    if (m_view)
        m_view->setScene(m_scene, arguments(true));
}

void PlacesMap::cameraReported(const MapCameraSnapshot& camera)
{
    m_lastCamera = camera;
    if (m_scene.onCameraChanged) {
        auto callback = m_scene.onCameraChanged;
        callback(camera);
    }
}

void PlacesMap::expand()
{
    QPointer<PlacesMap> self(this);
    auto closed = [self](MapCameraSnapshot camera) {
        if (!self)
            return;
        self->cameraReported(camera);
        if (self && self->m_view)
            runDetached(self->m_view->restore(camera), QStringLiteral("map restore"));
    };
    runDetached(openFullMap(this, m_scene.withCamera(m_lastCamera), {}, closed), QStringLiteral("full map"));
}

void PlacesMap::resizeEvent(QResizeEvent* event)
{
    MapSceneWidget::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(rect());
}

void PlacesMap::showEvent(QShowEvent* event)
{
    MapSceneWidget::showEvent(event);
    // Builders make the map before the screen takes it in, so the theme and language it was made
    // with may not be the screen's; the page boots only after this, with the document written here.
    if (m_view && m_view->loading())
        m_view->setScene(m_scene, arguments(true));
}

void PlacesMap::changeEvent(QEvent* event)
{
    MapSceneWidget::changeEvent(event);
    // A layout switched to or from dark redraws the open map in place, without moving it.
    if (m_view && isThemeEvent(event->type()) && Theme::of(this).isDark() != m_dark)
        m_view->setScene(m_scene, arguments(true));
}

MapBuilder PlacesMap::builder()
{
    return [](const MapScene& scene) -> MapSceneWidget* { return new PlacesMap(scene, false); };
}

} // namespace orvanta
