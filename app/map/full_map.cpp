/*
 * Builds a full-screen map page around a caller's scene and suspends the caller until that page
 * closes. The scene's camera callback is wrapped so that every camera the map reports lands in a
 * shared slot and still reaches the caller. Selections are wrapped so that they close the route
 * first. The route itself sits in a second shared slot, filled only after the callbacks that read
 * it have been made, and the close button and the selections go through the same closing step.
 */
#include "map/full_map.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "ui/shared/button_help.h"
#include "ui/shared/current_position_map.h"
#include "ui/shared/texts_of.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

namespace orvanta {

namespace {

// The page: the map filling it and the close button over its top-left corner.
class FullMapPage : public QWidget {
public:
    // Takes both widgets as Qt children, so they are destroyed together with the page.
    FullMapPage(CurrentPositionMap* map, QWidget* closeControl)
        : m_map(map)
        , m_close(closeControl)
    {
        setObjectName(QStringLiteral("full-map-page"));
        map->setParent(this);
        closeControl->setParent(this);
    }

protected:
    // There is no layout: the page places its children by hand on each resize. Map and button are
    // overlapping siblings, so the button is raised to stay visible and clickable above the map.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_map->setGeometry(rect());
        m_close->adjustSize();
        m_close->move(12, 12);
        m_close->raise();
    }

private:
    CurrentPositionMap* m_map;
    QWidget* m_close;
};

} // namespace

QCoro::Task<void> openFullMap(QWidget* context, MapScene scene, MapBuilder builder,
    std::function<void(MapCameraSnapshot)> onClosedCamera)
{
    // Without a navigator around the widget nothing is shown, and the closing callback is not
    // called either.
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    // Shared with the callbacks of the page, which may outlive this call's frame.
    auto lastCamera = std::make_shared<std::optional<MapCameraSnapshot>>(scene.camera());
    // Empty for now, because the callbacks below need the route before it exists. They copy the
    // shared pointer and so see the route assigned later; the QPointer inside turns null if the
    // route is deleted.
    auto route = std::make_shared<QPointer<Route>>();

    // Copied out first, so that the wrapper can forward to the caller's callback after taking its
    // place in the scene.
    auto givenCameraChanged = scene.onCameraChanged;
    MapScene shown
        = scene.withCamera(*lastCamera, [lastCamera, givenCameraChanged](MapCameraSnapshot camera) {
              *lastCamera = camera;
              if (givenCameraChanged)
                  givenCameraChanged(camera);
          });

    // Does nothing when the route is already deleted or belongs to no navigator, so a late click
    // or selection cannot touch a dead page.
    auto closePage = [route] {
        if (Route* open = route->data(); open && open->navigator())
            open->navigator()->removeRoute(open);
    };
    // A selection closes the page and reaches the caller once the page is gone.
    auto closingThen = [closePage](std::function<void(SavedPlace)> callback) {
        return std::function<void(SavedPlace)>([closePage, callback](SavedPlace place) {
            closePage();
            // The timer has no context object and holds its own copies of callback and place, so
            // it still fires when the map that reported the selection has been destroyed.
            QTimer::singleShot(0, [callback, place] { callback(place); });
        });
    };
    // The caller's builder is asked first and gets the scene as it stands, without the closing
    // wrappers; a null answer falls through to the page's own map. The wrappers are set only over
    // callbacks that exist, because mapSceneDocument tells the page what is selectable from
    // whether a callback is set.
    MapBuilder pageBuilder = [builder, closingThen](const MapScene& given) -> MapSceneWidget* {
        if (builder) {
            if (MapSceneWidget* own = builder(given))
                return own;
        }
        MapScene copy = given;
        if (given.onPlaceSelected)
            copy.onPlaceSelected = closingThen(given.onPlaceSelected);
        if (given.onPoiSelected)
            copy.onPoiSelected = closingThen(given.onPoiSelected);
        copy.preferInlinePlaceSelection = false;
        copy.category = QStringLiteral("all");
        copy.explicitCamera = given.camera();
        // The second argument makes the map an expanded one, so its page is not offered a further
        // expansion.
        return new PlacesMap(copy, true);
    };

    auto* map = new CurrentPositionMap(shown, pageBuilder);
    const AppLocalizations& texts = textsOf(context);
    auto* closeButton = new FilledTonalIconButton(MaterialIcons::close, QString());
    closeButton->setObjectName(QStringLiteral("close-full-map"));
    closeButton->setAccessibleName(texts.close());
    QObject::connect(closeButton, &QAbstractButton::clicked, closeButton, closePage);
    auto* closeHelp = new ButtonHelp(texts.close(), closeButton);
    auto* page = new FullMapPage(map, closeHelp);

    *route = new Route(page, Route::Kind::page, QStringLiteral("full-map"));
    // Held in a local, so the wait does not depend on the route pointer, which may be null by the
    // time the page has closed.
    Completion<QVariant> closed = route->data()->completion();
    navigator->pushRoute(route->data());
    // The context widget may be gone when this resumes; the code below uses only values kept in
    // this frame.
    co_await closed;
    // The slot started with the scene's own camera, so a user who never moved the map still gets
    // that one reported. It is empty only if neither the scene nor the map gave a camera.
    if (*lastCamera && onClosedCamera)
        onClosedCamera(**lastCamera);
}

} // namespace orvanta
