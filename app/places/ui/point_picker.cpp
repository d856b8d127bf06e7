/*
 * Shows a map on which the user picks a point or a place and confirms it. Taps change m_point and
 * m_place and then call refresh(), which rewrites the texts and gives the map a new scene from
 * mapScene(). Camera moves are only stored, to be used in the next scene. Saved places are loaded
 * when the page is first shown and replace those handed in. confirm() passes the selection to the
 * callback and removes the page's route, after which openPointPicker() returns it.
 */
#include "places/ui/point_picker.h"

#include "app_localizations.h"
#include "places/ui/place_detail.h"
#include "services/places_store.h"
#include "shell/app_activity_scope.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/shared/current_position_map.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kPinIcon = 0xe55f; // place
constexpr char32_t kPinOffIcon = 0xe0c7; // location_off

QLabel* centredLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

QCoro::Task<std::optional<MapSelection>> openPointPicker(QWidget* context, PointPickerArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto chosen = std::make_shared<std::optional<MapSelection>>();
    // The caller's own callback is kept before args.onSelected is replaced. The wrapper stores the
    // selection first and then forwards it, so both the caller's callback and the awaiting code
    // get it.
    auto given = args.onSelected;
    args.onSelected = [chosen, given](const MapSelection& selection) {
        *chosen = selection;
        if (given)
            given(selection);
    };
    auto* page = new PointPicker(std::move(args), navigator);
    co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("point-picker")));
    co_return std::optional<MapSelection>(*chosen);
}

// m_point and m_saved read m_args because the argument has been moved from, so m_args must be
// declared before them.
PointPicker::PointPicker(PointPickerArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_point(m_args.initialPoint)
    , m_saved(m_args.savedPlaces)
{
    setObjectName(QStringLiteral("point-picker"));
    const AppLocalizations& texts = textsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* bar = new AppBar(texts.chooseOnMap(), this);
    m_toggle = new IconButton(kPinIcon, QString());
    m_toggle->setObjectName(QStringLiteral("toggle-picker-saved-places"));
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { toggleSaved(); });
    bar->addAction(m_toggle);
    column->addWidget(bar);

    m_hint = centredLabel(this);
    m_hint->setObjectName(QStringLiteral("picker-hint"));
    column->addWidget(m_hint);
    if (m_args.fromPhoto) {
        auto* photoLine = centredLabel(this);
        photoLine->setObjectName(QStringLiteral("picker-photo-line"));
        photoLine->setText(m_args.photoHasLocation ? texts.photoLocationIntro() : texts.photoNoGPS());
        column->addWidget(photoLine);
    }

    m_map = new CurrentPositionMap(mapScene(), m_args.mapBuilder, this);
    m_map->setMinimumHeight(200);
    column->addWidget(m_map, 1);

    auto* below = new QVBoxLayout;
    below->setContentsMargins(16, 0, 16, 16);
    below->setSpacing(4);
    m_placeName = centredLabel(this);
    m_placeName->setObjectName(QStringLiteral("picker-place-name"));
    m_placeName->setFont(Theme::of(this).text.titleMedium.font(Theme::of(this).fontFamilies));
    m_placeAddress = centredLabel(this);
    m_placeAddress->setObjectName(QStringLiteral("picker-place-address"));
    m_coordinates = centredLabel(this);
    m_coordinates->setObjectName(QStringLiteral("picker-coordinates"));
    m_coordinates->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_confirm = new AppButton(ButtonVariant::filled, texts.confirmPosition(), this);
    m_confirm->setObjectName(QStringLiteral("confirm-position"));
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { confirm(); });
    // Return and the keypad's Enter are separate keys in Qt, so each needs a shortcut. They call
    // confirm() directly and are not held back by a disabled button, which is why confirm() tests
    // for a point itself.
    for (const QKeySequence& key : { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { confirm(); });
    }
    below->addWidget(m_placeName);
    below->addWidget(m_placeAddress);
    below->addWidget(m_coordinates);
    below->addSpacing(8);
    below->addWidget(m_confirm, 0, Qt::AlignHCenter);
    column->addLayout(below);

    // Must come last: it writes to the labels, buttons and map created above.
    refresh();
}

PointPicker::~PointPicker() = default;

// Once the map has reported a camera, that view is used for every scene, so picking a point or
// toggling the saved places does not throw the user back to the start. Before that the centre
// follows the chosen point.
MapScene PointPicker::mapScene() const
{
    MapScene scene;
    if (m_camera)
        scene.center = m_camera->center;
    else if (m_point)
        scene.center = m_point;
    else if (m_args.initialCenter)
        scene.center = m_args.initialCenter;
    else if (m_args.initialPoint)
        scene.center = m_args.initialPoint;
    // Else the default centre, seen as the whole earth until the device position is known.
    if (m_showSaved)
        scene.places = m_saved;
    scene.selectedPoint = m_point;

    // The scene's callbacks may outlive the picker inside the map page.
    const QPointer<PointPicker> self(const_cast<PointPicker*>(this));
    scene.onPointSelected = [self](PlacePoint point) {
        if (self)
            self->selectPoint(point);
    };
    const auto picked = [self](SavedPlace place) {
        if (self)
            self->selectPlace(place);
    };
    // Saved places and the map's own points of interest share one handler, so either kind ends up
    // as the place in the selection.
    scene.onPlaceSelected = picked;
    scene.onPoiSelected = picked;
    scene.onCameraChanged = [self](MapCameraSnapshot camera) {
        if (self)
            self->cameraChanged(camera);
    };

    // Taken from the arguments alone, not from m_point. A point picked before the first camera
    // report moves the scene's centre but leaves explicitCamera at the start.
    const std::optional<PlacePoint> start = m_args.initialPoint ? m_args.initialPoint : m_args.initialCenter;
    if (m_camera)
        scene.explicitCamera = m_camera;
    else if (start)
        scene.explicitCamera = MapCameraSnapshot { *start, kPickerCameraDistanceMeters, 0, 0 };
    // A picker opened with nothing to look at starts where the user is.
    scene.locateOnOpen = !start;
    return scene;
}

// A bare point drops the earlier place; otherwise confirm() would return the new coordinates
// together with the old place.
void PointPicker::selectPoint(PlacePoint point)
{
    m_point = point;
    m_place.reset();
    refresh();
}

void PointPicker::selectPlace(const SavedPlace& place)
{
    m_point = place.point;
    m_place = place;
    refresh();
}

void PointPicker::cameraChanged(const MapCameraSnapshot& camera)
{
    // Kept for the next redraw only: redrawing now would fight the user's own movement.
    m_camera = camera;
}

// Only changes what the map shows: a place already chosen stays chosen when the saved ones are
// hidden.
void PointPicker::toggleSaved()
{
    m_showSaved = !m_showSaved;
    refresh();
}

void PointPicker::confirm()
{
    if (!m_point)
        return;
    const MapSelection selection { *m_point, m_place };
    if (m_args.onSelected)
        m_args.onSelected(selection);
    // Names its own route instead of popping the top one. Outside a navigator only the callback
    // runs.
    if (Route* route = Navigator::routeOf(this); route && route->navigator())
        route->navigator()->removeRoute(route);
}

void PointPicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loadStarted)
        runDetached(loadSaved(), QStringLiteral("point picker places"));
}

QCoro::Task<void> PointPicker::loadSaved()
{
    if (m_loadStarted)
        co_return;
    // Set before the store is looked up and never cleared, so a missing store or a failed load is
    // not tried again on a later show.
    m_loadStarted = true;
    PlacesStore* store = m_args.store ? m_args.store : AppActivityScope::storeOf(this);
    if (!store)
        co_return;
    // Both are read before the wait, to be compared after it: the owner may change and the picker
    // may be deleted while the places load.
    const std::optional<QString> owner = photoOwner(store);
    const AliveToken alive = m_alive.token();
    try {
        QList<SavedPlace> places = co_await store->loadPlaces();
        // The alive test comes first, since nothing of the picker may be touched once it is gone.
        // A list loaded for a previous owner is dropped.
        if (!alive || photoOwner(store) != owner)
            co_return;
        // Replaces the handed-in list as a whole; the two are not merged.
        m_saved = std::move(places);
        refresh();
    } catch (const std::exception&) {
        // The places handed in stay on the map; the picker works without the rest.
    }
}

void PointPicker::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    m_toggle->setIconCodePoint(m_showSaved ? kPinIcon : kPinOffIcon);
    // The help text names what a click will do, while the icon and the hint below describe the
    // present state.
    m_toggle->setHelpText(m_showSaved ? texts.hideExistingTourPlaces() : texts.showExistingTourPlaces());
    m_hint->setText(m_showSaved ? texts.pickerWithSavedHint() : texts.pickerWithoutSavedHint());

    m_placeName->setVisible(m_place.has_value());
    // A place without an address shows its name alone, with no empty line beneath it.
    m_placeAddress->setVisible(m_place && !m_place->address.isEmpty());
    if (m_place) {
        m_placeName->setText(m_place->name);
        m_placeAddress->setText(m_place->address);
    }
    m_coordinates->setVisible(m_point.has_value());
    if (m_point)
        m_coordinates->setText(placeCoordinatesText(*m_point));
    m_confirm->setEnabled(m_point.has_value());
    // mapScene() reads the current point, places and camera, so state must be changed before
    // refresh() is called.
    m_map->setScene(mapScene());
}

} // namespace orvanta
