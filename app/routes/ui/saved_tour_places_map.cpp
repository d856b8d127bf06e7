/*
 * Shows saved places on a map and lets the user choose which of them belong to a tour. The focused
 * place, the visibility switch and the last camera go into a fresh MapScene from scene(), and the
 * map reports back through the callbacks that scene carries. focus() and togglePlaces() change
 * what the map draws and so call rebuild(); toggleFocused() changes the selection alone and needs
 * only refreshPanel(). The selection reaches the caller through onConfirmed when confirm() runs,
 * so leaving the page another way drops it.
 */
#include "routes/ui/saved_tour_places_map.h"

#include "app_localizations.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "toolkit/visibility.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/button_help.h"
#include "ui/shared/styled_text.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kPlacesShownIcon = 0xe0c8; // location_on
constexpr char32_t kPlacesHiddenIcon = 0xe0c7; // location_off
constexpr char32_t kAddPlaceIcon = 0xe567; // add_location
constexpr char32_t kRemovePlaceIcon = 0xe15b; // remove
constexpr double kStartCameraDistance = 5000;
constexpr double kPanelHeightShare = 0.4;

} // namespace

MapScene savedTourPlacesScene(const QList<SavedPlace>& savedPlaces,
    const std::optional<PlacePoint>& startPoint, const std::optional<MapCameraSnapshot>& camera,
    bool showPlaces, const std::optional<SavedPlace>& focused)
{
    MapScene scene;
    // The last camera wins over the start point, and that over the first saved place. A scene with
    // saved places alone gets a centre but no explicit camera.
    if (camera)
        scene.center = camera->center;
    else if (startPoint)
        scene.center = *startPoint;
    else if (!savedPlaces.isEmpty())
        scene.center = savedPlaces.first().point;
    // Left unset otherwise, so the map opens on its world view.
    if (camera)
        scene.explicitCamera = camera;
    else if (startPoint)
        scene.explicitCamera = MapCameraSnapshot { *startPoint, kStartCameraDistance, 0, 0 };
    // With places hidden the selection is left out as well, so the scene does not name a selected
    // place that it does not contain.
    if (showPlaces) {
        scene.places = savedPlaces;
        scene.selectedPlace = focused;
    }
    scene.category = QStringLiteral("all");
    scene.revision = 0;
    return scene;
}

SavedTourPlacesMap::SavedTourPlacesMap(SavedTourPlacesMapArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("saved-tour-places-page"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* bar = new AppBar(texts.savedTourPlacesMap(), this);
    m_visibility = new IconButton(kPlacesShownIcon, QString(), bar);
    m_visibility->setObjectName(QStringLiteral("toggle-saved-selection-map"));
    connect(m_visibility, &QAbstractButton::clicked, this, [this] { togglePlaces(); });
    bar->addAction(m_visibility);
    auto* confirmButton = new IconButton(MaterialIcons::check, QString(), bar);
    confirmButton->setObjectName(QStringLiteral("confirm-saved-tour-map"));
    confirmButton->setAccessibleName(texts.confirm());
    connect(confirmButton, &QAbstractButton::clicked, this, [this] { confirm(); });
    bar->addAction(new ButtonHelp(texts.confirm(), confirmButton, bar));
    m_column->addWidget(bar);

    // scene() already runs here, inside the constructor, so it may use only members that are set
    // by now. Without a builder, or when it returns null, a stretch takes the map's room and the
    // rest of the page still works.
    m_map = m_args.mapBuilder ? m_args.mapBuilder(scene()) : nullptr;
    if (m_map) {
        m_map->setParent(this);
        m_column->addWidget(m_map, 1);
    } else {
        m_column->addStretch(1);
    }

    m_panel = new QScrollArea(this);
    m_panel->setObjectName(QStringLiteral("saved-tour-place-panel"));
    m_panel->setWidgetResizable(true);
    m_panel->setFrameShape(QFrame::NoFrame);
    auto* panelBody = new QWidget;
    auto* panelColumn = new QVBoxLayout(panelBody);
    panelColumn->setContentsMargins(20, 16, 20, 16);
    panelColumn->setSpacing(8);
    m_panelName = styledText(QString(), &TextTheme::titleLarge, panelBody);
    m_panelName->setObjectName(QStringLiteral("saved-tour-place-name"));
    panelColumn->addWidget(m_panelName);
    // Holds an empty place until the first focus; the panel stays hidden till then, and
    // refreshPanel() puts the real one in.
    m_panelLocation = new PlaceLocationText(SavedPlace {}, 2, std::nullopt, panelBody);
    panelColumn->addWidget(m_panelLocation);
    m_panelToggle = new AppButton(ButtonVariant::tonal, kAddPlaceIcon, texts.addTourStop(), panelBody);
    m_panelToggle->setObjectName(QStringLiteral("toggle-saved-tour-place"));
    connect(m_panelToggle, &QAbstractButton::clicked, this, [this] { toggleFocused(); });
    panelColumn->addWidget(m_panelToggle, 0, Qt::AlignLeading);
    m_panel->setWidget(panelBody);
    // The page's own surface shows through.
    m_panel->viewport()->setAutoFillBackground(false);
    panelBody->setAutoFillBackground(false);
    m_panel->hide();
    m_column->addWidget(m_panel);

    if (m_args.savedPlaces.isEmpty()) {
        auto* empty = styledText(texts.noSavedTourPlaces(), &TextTheme::bodyLarge, this);
        empty->setObjectName(QStringLiteral("no-saved-tour-places"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(20, 16, 20, 16);
        m_column->addWidget(empty);
    }
    rebuild();
}

const QSet<QString>& SavedTourPlacesMap::selected()
{
    // The caller's ids are copied on first use and edited only in the copy. Ids that match no
    // saved place stay in the set, since toggling touches only the focused one.
    if (!m_selected)
        m_selected = m_args.selectedIds;
    return *m_selected;
}

MapScene SavedTourPlacesMap::scene() const
{
    MapScene shown
        = savedTourPlacesScene(m_args.savedPlaces, m_args.startPoint, m_camera, m_showPlaces, m_focused);
    // The map keeps these callbacks with the scene and may call them after the page is gone, so
    // they hold a guarded pointer instead of this. The casts are needed because scene() is const
    // while the callbacks change the page.
    const QPointer<const SavedTourPlacesMap> self(this);
    shown.onPlaceSelected = [self](SavedPlace place) {
        if (self)
            const_cast<SavedTourPlacesMap*>(self.data())->focus(place);
    };
    // Remembered for the next scene only: moving the map must not push a scene back to it.
    shown.onCameraChanged = [self](MapCameraSnapshot camera) {
        if (self)
            const_cast<SavedTourPlacesMap*>(self.data())->m_camera = camera;
    };
    return shown;
}

void SavedTourPlacesMap::focus(const SavedPlace& place)
{
    // Stored before rebuild(), which reads it for both the scene and the panel. The new scene also
    // carries the last reported camera, so focusing a place does not send the map back to the
    // start point.
    m_focused = place;
    rebuild();
}

void SavedTourPlacesMap::togglePlaces()
{
    // m_focused is kept, so the panel stays open while the places are hidden, and the place is
    // selected again when they return.
    m_showPlaces = !m_showPlaces;
    rebuild();
}

void SavedTourPlacesMap::toggleFocused()
{
    // The selection is a set of ids, so a place without one cannot be added; refreshPanel()
    // disables the button for it too.
    if (!m_focused || !m_focused->id)
        return;
    // Called for its side effect: it fills m_selected, which is dereferenced below.
    selected();
    const QString& id = *m_focused->id;
    if (m_selected->contains(id))
        m_selected->remove(id);
    else
        m_selected->insert(id);
    refreshPanel();
}

void SavedTourPlacesMap::confirm()
{
    // All that is needed from the page is read before the callback runs, so no member is used
    // after it. The selection is a copy for the same reason.
    const QSet<QString> result = selected();
    const auto onConfirmed = m_args.onConfirmed;
    Navigator* navigator = Navigator::of(this);
    Route* route = Navigator::routeOf(this);
    if (onConfirmed)
        onConfirmed(result);
    // Names this page's own route, so the removal does not depend on which page is on top.
    if (navigator && route)
        navigator->removeRoute(route, true);
}

void SavedTourPlacesMap::rebuild()
{
    const AppLocalizations& texts = textsOf(this);
    m_visibility->setIconCodePoint(m_showPlaces ? kPlacesShownIcon : kPlacesHiddenIcon);
    const QString help = m_showPlaces ? texts.hideExistingTourPlaces() : texts.showExistingTourPlaces();
    m_visibility->setHelpText(help);
    m_visibility->setAccessibleName(help);
    if (m_map)
        m_map->setScene(scene());
    refreshPanel();
}

void SavedTourPlacesMap::refreshPanel()
{
    setShown(m_panel, m_focused.has_value());
    if (!m_focused)
        return;
    const AppLocalizations& texts = textsOf(this);
    m_panelName->setText(m_focused->name);
    m_panelLocation->setPlace(*m_focused, 2);
    // A place without an id counts as not chosen, so the button shows the add text but is disabled
    // below.
    const bool chosen = m_focused->id && selected().contains(*m_focused->id);
    m_panelToggle->setText(chosen ? texts.removeTourPlace() : texts.addTourStop());
    m_panelToggle->setIconCodePoint(chosen ? kRemovePlaceIcon : kAddPlaceIcon);
    m_panelToggle->setEnabled(m_focused->id.has_value());
}

void SavedTourPlacesMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panel may take up to 40 percent of the page: 800 pixels of height give it 320. The lower
    // bound of 1 keeps the limit above zero on a page with almost no height.
    m_panel->setMaximumHeight(std::max(1, int(height() * kPanelHeightShare)));
}

QCoro::Task<void> openSavedTourPlacesMap(QWidget* context, SavedTourPlacesMapArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    auto* page = new SavedTourPlacesMap(std::move(args), context);
    co_await navigator->pushPage(page, QStringLiteral("saved-tour-places-page"));
}

} // namespace orvanta
