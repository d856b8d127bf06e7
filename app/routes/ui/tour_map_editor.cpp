/*
 * Lets the user build a tour on a map: taps, search results and saved places become stops, shown
 * as numbered markers and as cards in a movable panel. Changes to the stops run through edit(),
 * which records the old state for undo and then calls refresh(). refresh() derives the map scene,
 * the button states, the list and the geometry anew from the members, so a handler changes members
 * first and refreshes last. Work that waits (picker, search, loading, position) checks that the
 * editor still lives before touching it. confirm() hands the result to the caller's callbacks.
 */
#include "routes/ui/tour_map_editor.h"

#include "app_localizations.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "routes/tour_route_cache.h"
#include "routes/ui/tour_connection_research.h"
#include "routes/ui/tour_connection_row.h"
#include "routes/ui/tour_poi_picker.h"
#include "routes/ui/tour_preview_map.h"
#include "services/desktop_location.h"
#include "services/place_search_service.h"
#include "services/places_store.h"
#include "shell/frame_callbacks.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/tap_surface.h"
#include "toolkit/theme.h"
#include "ui/shared/button_help.h"
#include "ui/shared/current_position_map.h"
#include "ui/shared/texts_of.h"
#include "ui/shared/web_pointer_shield.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kDrawSavedOnIcon = 0xe0c8; // location_on
constexpr char32_t kDrawSavedOffIcon = 0xe0c7; // location_off
constexpr char32_t kDrawUndoIcon = 0xe166; // undo
constexpr char32_t kDrawRedoIcon = 0xe15a; // redo
constexpr char32_t kDrawPanelIcon = 0xe949; // vertical_split
constexpr char32_t kDrawRepeatIcon = 0xe567; // add_location
// The place picker as a dialog's content. The dialog centres its content at the height the content
// asks for; a picker whose list grows would ask for more than it is given and hang off the window.
class PickerDialogFrame : public QWidget {
public:
    // Adding the picker to the layout makes it a child of this frame, so it is destroyed together
    // with the frame.
    PickerDialogFrame(QWidget* picker, int height)
        : m_height(height)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(picker);
    }
    QSize sizeHint() const override { return { kTourPickerDialogWidth, m_height }; }
    bool hasHeightForWidth() const override { return true; }
    // The answer is the same for any width, so a picker whose list grows does not change the
    // height the frame asks for.
    int heightForWidth(int) const override { return m_height; }

private:
    int m_height;
};

// The first scrolls of a reveal take the longer time; the last correction in revealAttempt() is
// shorter because the list is already near its goal.
constexpr int kDrawRevealMs = 220;
constexpr int kDrawRevealLastMs = 160;
constexpr int kDrawFloatSideMargin = 12;

// Rounds to the nearest pixel before limiting: 600 × 0.31 gives 186, while 1000 × 0.31 gives 310
// and is cut to a high of 270. The low limit must not exceed the high one, as std::clamp requires.
int clampedShare(int whole, double share, int low, int high)
{
    return std::clamp(int(std::lround(whole * share)), low, high);
}

// One stop of the panel's list; the selected one is drawn on the secondary container colour.
class DrawStopCard : public TapSurface {
public:
    DrawStopCard(bool selected, QWidget* parent)
        : TapSurface(parent, 12)
        , m_selected(selected)
    { }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const ThemeData& theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset keeps the antialiased edge inside the widget, and the radius of 12
        // matches the one given to TapSurface.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(
            shape, m_selected ? theme.colors.secondaryContainer : theme.colors.surfaceContainerLow);
        // The painter must end before the base class paints, because a widget can have only one
        // active painter at a time.
        painter.end();
        TapSurface::paintEvent(event);
    }

private:
    bool m_selected;
};

// The stop's number in a filled circle; painted, like the tour editor's badges, so that it is not
// read as a text of the page.
class DrawStopBadge : public QWidget {
public:
    DrawStopBadge(int number, QWidget* parent)
        : QWidget(parent)
        , m_text(QString::number(number))
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ThemeData& theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors.primary);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(theme.colors.onPrimary);
        painter.setFont(theme.text.labelLarge.font(theme.fontFamilies));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

// The arguments are taken by value since a coroutine may outlive the caller's own objects. Without
// a navigator above the context nothing opens and the task simply finishes.
QCoro::Task<void> openTourMapEditor(QWidget* context, TourMapEditorArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    // The navigator is the page's parent from the start, because the constructor already looks up
    // the texts through its parent.
    auto* page = new TourMapEditor(std::move(args), navigator);
    co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("tour-map-editor")));
}

// The extent is a height for the bottom panel and a width for the other two kinds. A height of 700
// gives a bottom panel of 266, or 217 when compact. A width of 1000 gives a side panel of 360, and
// a width of 390 a floating one of 250. Any name other than "bottom" is treated as left or right,
// and placeBody() picks the side.
TourPanelGeometry tourPanelGeometry(const QString& panel, int width, int height, bool compact)
{
    using Kind = TourPanelGeometry::Kind;
    if (panel == QLatin1String("bottom"))
        return { Kind::bottom,
            compact ? clampedShare(height, 0.31, 130, 270) : clampedShare(height, 0.38, 140, 310) };
    if (width >= 700)
        return { Kind::side, clampedShare(width, 0.36, 160, 390) };
    return { Kind::floating, clampedShare(width, 0.64, 220, 300) };
}

SavedPlace tourStopMarker(const TourStop& stop, int number)
{
    SavedPlace marker;
    // The prefix lets markerTapped() tell a stop's marker from a saved place's. The stop's key is
    // used rather than the place's id, so a place visited twice has a marker for each visit.
    marker.id = kTourStopMarkerPrefix + stop.key;
    marker.name = QString::number(number) + QStringLiteral(" · ") + stop.place.name;
    marker.point = stop.place.point;
    marker.icon = QString::number(number);
    marker.provider = QStringLiteral("manual");
    marker.category = QStringLiteral("other");
    return marker;
}

// Stays long: a straight list of the editor's widgets, top to bottom.
TourMapEditor::TourMapEditor(TourMapEditorArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_stops(m_args.stops)
    , m_mode(m_args.mode)
    , m_source(m_args.source)
    , m_archive(m_args.savedPlaces)
{
    setObjectName(QStringLiteral("tour-map-editor"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    // Without a store there is no route cache, and m_routes stays null; refresh() and the
    // destructor test for that.
    if (m_args.store)
        m_routes = std::make_shared<TourRouteCache>(TravelServices::forStore(*m_args.store));

    bool locateNow = false;
    // The starting point is the first one available of: the last stop, the caller's start point,
    // the first usable saved place, the device's position. New stops go on the last stop's day,
    // brought into the tour's range.
    if (!m_stops.isEmpty()) {
        m_center = m_stops.last().place.point;
        m_day = clampDay(m_stops.last().day);
        // The editor opens on the whole tour.
        m_camera = tourStopsCamera(m_stops);
    } else if (m_args.startPoint) {
        m_center = *m_args.startPoint;
    } else if (const QList<SavedPlace> saved = savedPlaces(); !saved.isEmpty()) {
        m_center = saved.first().point;
    } else {
        locateNow = true;
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(texts.drawTour(), this);
    bar->setObjectName(QStringLiteral("draw-tour-bar"));
    bar->setTitleWraps(true, 2);
    // The holder gives the toggle a parent of its own inside the bar, with no margins, so that it
    // takes no more room than the button.
    m_toggleHolder = new QWidget(bar);
    auto* holder = new QHBoxLayout(m_toggleHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    TourConnectionsToggleArgs toggle;
    toggle.shown = m_showConnections;
    toggle.onPressed = [this] { toggleConnections(); };
    holder->addWidget(new TourConnectionsToggle(toggle, m_toggleHolder));
    bar->addAction(m_toggleHolder);

    m_savedToggle = new IconButton(kDrawSavedOnIcon, QString());
    m_savedToggle->setObjectName(QStringLiteral("toggle-existing-tour-places"));
    m_savedToggle->setCheckable(true);
    connect(m_savedToggle, &QAbstractButton::clicked, this, [this] { toggleSavedPlaces(); });
    // The help widget is kept as a member because refresh() changes its hint whenever the saved
    // places are shown or hidden.
    m_savedToggleHelp = new ButtonHelp(texts.hideExistingTourPlaces(), m_savedToggle, bar);
    bar->addAction(m_savedToggleHelp);

    m_confirm = new IconButton(MaterialIcons::check, QString());
    m_confirm->setObjectName(QStringLiteral("confirm-drawn-tour"));
    m_confirm->setAccessibleName(texts.useTourStop());
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { confirm(); });
    bar->addAction(new ButtonHelp(texts.useTourStop(), m_confirm, bar));
    column->addWidget(bar);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("draw-tour-body"));
    // The map, overlay, caption and panel have no layout in the body. Its resize events, seen
    // through eventFilter(), are what makes placeBody() position them again.
    m_body->installEventFilter(this);
    column->addWidget(m_body, 1);

    // mapScene() reads the centre, camera and stops, so the starting point has to be settled
    // before this line.
    m_map = new CurrentPositionMap(mapScene(), m_args.mapBuilder, m_body);

    // The controls over the map keep their presses away from the web page beneath.
    m_overlay = new QWidget(m_body);
    auto* overlay = new QHBoxLayout(m_overlay);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->setSpacing(8);
    auto* searchButton = new FilledTonalIconButton(MaterialIcons::search, QString());
    searchButton->setObjectName(QStringLiteral("draw-tour-search"));
    searchButton->setAccessibleName(texts.searchPlace());
    connect(searchButton, &QAbstractButton::clicked, this,
        [this] { runDetached(search(), QStringLiteral("draw tour search")); });
    overlay->addWidget(new ButtonHelp(texts.searchPlace(), searchButton, m_overlay));
    m_undo = new FilledTonalIconButton(kDrawUndoIcon, QString());
    m_undo->setObjectName(QStringLiteral("undo-tour-point"));
    m_undo->setAccessibleName(texts.undoTourChange());
    connect(m_undo, &QAbstractButton::clicked, this, [this] { undo(); });
    overlay->addWidget(new ButtonHelp(texts.undoTourChange(), m_undo, m_overlay));
    m_redo = new FilledTonalIconButton(kDrawRedoIcon, QString());
    m_redo->setObjectName(QStringLiteral("redo-tour-change"));
    m_redo->setAccessibleName(texts.redoTourChange());
    connect(m_redo, &QAbstractButton::clicked, this, [this] { redo(); });
    overlay->addWidget(new ButtonHelp(texts.redoTourChange(), m_redo, m_overlay));

    auto* caption = new QLabel(texts.tourMapLines());
    caption->setObjectName(QStringLiteral("draw-tour-caption"));
    caption->setContentsMargins(8, 4, 8, 4);
    caption->setAutoFillBackground(true);
    {
        const ThemeData& theme = Theme::of(this);
        QPalette palette = caption->palette();
        palette.setColor(QPalette::Window, withOpacity(theme.colors.surface, 0.9));
        palette.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
        caption->setPalette(palette);
        caption->setFont(theme.text.labelMedium.font(theme.fontFamilies));
    }
    m_caption = new WebPointerShield(caption, m_body);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("draw-tour-panel"));
    panel->setAutoFillBackground(true);
    {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, Theme::of(this).colors.surface);
        panel->setPalette(palette);
    }
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(8, 6, 8, 8);
    panelColumn->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    m_dayMenu = new PopupMenuButton(MaterialIcons::arrowDropDown, QString(), panel);
    m_dayMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_dayMenu->setOnSelected([this](const QVariant& value) { chooseDay(value.toInt()); });
    // Up to 3,650 days: the entries are made when the menu opens, not on every change.
    connect(m_dayMenu->entries(), &QMenu::aboutToShow, this, [this] { refreshDayMenu(); });
    head->addWidget(m_dayMenu, 1, Qt::AlignLeft);
    m_panelMenu = new PopupMenuButton(kDrawPanelIcon, texts.tourPanelPosition(), panel);
    m_panelMenu->setObjectName(QStringLiteral("tour-panel-position"));
    // The second argument is the value passed back on selection; it must be one of the names that
    // setPanel() accepts, whatever the language of the shown text.
    m_panelMenu->addEntry(texts.tourPanelLeft(), QStringLiteral("left"));
    m_panelMenu->addEntry(texts.tourPanelRight(), QStringLiteral("right"));
    m_panelMenu->addEntry(texts.tourPanelBottom(), QStringLiteral("bottom"));
    m_panelMenu->setOnSelected([this](const QVariant& value) { setPanel(value.toString()); });
    head->addWidget(m_panelMenu);
    panelColumn->addLayout(head);
    m_list = new QScrollArea(panel);
    m_list->setObjectName(QStringLiteral("draw-tour-stop-list"));
    // The list's body follows the width of the scroll area, so long stop names wrap; sideways
    // scrolling is switched off to match.
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listBody = new QWidget(m_list);
    m_listLayout = new QVBoxLayout(listBody);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    m_list->setWidget(listBody);
    panelColumn->addWidget(m_list, 1);
    m_panelShield = new WebPointerShield(panel, m_body);

    for (const auto& [sequence, action] : { std::pair { QKeySequence::Undo, &TourMapEditor::undo },
             std::pair { QKeySequence::Redo, &TourMapEditor::redo } }) {
        auto* shortcut = new QShortcut(QKeySequence(sequence), this);
        // The shortcuts act only while the focus is in the editor or one of its children, so they
        // leave the undo of other parts of the window alone.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    }

    // Both coroutines start only now because they end in refresh(), which uses the bar, the menus,
    // the map and the list. All of those must exist even if a result arrives without any wait.
    if (m_args.store)
        runDetached(loadPlaces(), QStringLiteral("draw tour places"));
    if (locateNow)
        runDetached(locate(), QStringLiteral("draw tour position"));
    refresh();
}

TourMapEditor::~TourMapEditor()
{
    // From here open() answers false, and the raised generation turns reveals still waiting for a
    // frame into no-ops. The animation is stopped because it drives a scroll bar that is about to
    // go.
    m_closed = true;
    ++m_revealGeneration;
    Motion::stop(this, "draw-tour-reveal");
    if (m_routes)
        m_routes->dispose();
    // The cancel call names no request, so it is made only while this editor is itself waiting for
    // a position.
    if (m_locating)
        DesktopLocation::cancel();
}

// Tells work that resumes after a wait whether it may still change the editor. An editor that sits
// in no route counts as open until it is destroyed.
bool TourMapEditor::open() const
{
    if (m_closed)
        return false;
    const Route* route = Navigator::routeOf(this);
    return !route || route->isActive();
}

// Becomes true through an added stop, an opened picker or the user's handling of the map. locate()
// asks it, so that a late position does not pull the map away.
bool TourMapEditor::touched() const
{
    return m_touched || (m_map && m_map->touched());
}

int TourMapEditor::clampDay(int day) const
{
    // The inner maximum keeps the range valid for a tour of no days: with 0 days the range is 1 to
    // 1, and day 5 becomes 1.
    return std::clamp(day, 1, std::max(1, m_args.days));
}

// Leaves out places without an id or a valid point. Callers rely on the id being there: markers
// are looked up by it, and two missing ids would otherwise compare as equal.
QList<SavedPlace> TourMapEditor::savedPlaces() const
{
    QList<SavedPlace> usable;
    for (const SavedPlace& place : m_archive)
        if (place.id && !place.id->isEmpty() && place.point.isValid())
            usable.append(place);
    return usable;
}

MapScene TourMapEditor::mapScene() const
{
    MapScene scene;
    scene.center = m_camera ? m_camera->center : m_center;
    // The remembered camera comes first, so an ordinary refresh keeps the view. With stops but no
    // camera the scene carries none. Otherwise the default centre stands for "no place known" and
    // shows the world, and any other centre is shown from the starting distance.
    if (m_camera)
        scene.explicitCamera = m_camera;
    else if (!m_stops.isEmpty())
        scene.explicitCamera.reset();
    else if (m_center == kDefaultMapCenter)
        scene.explicitCamera = kWorldView;
    else
        scene.explicitCamera = MapCameraSnapshot { m_center, kStartDistanceMeters, 0, 0 };

    QList<SavedPlace> markers;
    QStringList markerIds;
    for (int i = 0; i < m_stops.size(); ++i) {
        markers.append(tourStopMarker(m_stops[i], i + 1));
        markerIds.append(*markers.last().id);
    }
    if (m_showSavedPlaces) {
        for (const SavedPlace& saved : savedPlaces()) {
            // A saved place that is already a stop is left out, or its own marker would lie under
            // the numbered one. The second test catches stops that were added without a saved id.
            const bool isStop = std::any_of(m_stops.begin(), m_stops.end(), [&saved](const TourStop& stop) {
                return stop.placeId == saved.id || sameTourPlace(stop.place, saved);
            });
            if (!isStop)
                scene.places.append(saved);
        }
    }
    scene.places.append(markers);
    scene.tour = true;
    // The ids are in the order of the stops, which is also the order of the numbers on the
    // markers.
    scene.tourPlaceIds = markerIds;
    scene.showUserLocation = true;
    // Raised only by focusAt() and locate(), which move the map on purpose; other refreshes send
    // the number unchanged.
    scene.revision = m_revision;
    scene.category = QStringLiteral("all");
    scene.preferInlinePlaceSelection = false;
    scene.locateOnOpen = false;

    // The scene's callbacks may outlive the editor inside the map page.
    const QPointer<TourMapEditor> self(const_cast<TourMapEditor*>(this));
    scene.onPointSelected = [self](PlacePoint point) {
        if (self)
            runDetached(self->pick(point), QStringLiteral("draw tour pick"));
    };
    scene.onPoiSelected = [self](SavedPlace place) {
        if (self)
            self->add(place);
    };
    scene.onPlaceSelected = [self](SavedPlace place) {
        if (self)
            self->markerTapped(place);
    };
    scene.onCameraChanged = [self](MapCameraSnapshot camera) {
        // Kept for the next scene only: redrawing now would fight the user's own movement.
        if (self)
            self->m_camera = camera;
    };
    return scene;
}

QString TourMapEditor::dayLabel(int day) const
{
    const AppLocalizations& texts = textsOf(this);
    QString label = texts.tourDay(day);
    // The planning receives the first stop's day as its point of reference, or 1 for an empty
    // tour. When it yields no date, the label is the day's text alone.
    const int firstDay = m_stops.isEmpty() ? 1 : m_stops.first().day;
    if (const std::optional<QDate> date = m_args.planning.dateForDay(day, firstDay))
        label += QStringLiteral(" · ") + displayDate(*date, texts);
    return label;
}

// The history must see the stops and the source before the change, hence the order. Each call
// records a step, so callers first make sure that there is something to change. The change must
// also leave m_selectedIndex empty or inside the list, because chooseDay() and restore() use it
// without a check.
template <typename Change> void TourMapEditor::edit(Change change)
{
    m_history.beforeEdit(m_stops, m_source);
    change();
    refresh();
}

// Appends a stop on the current day and selects it. If the place matches a saved one, the saved
// record and its id are used instead of what was passed in; the given id counts only when there is
// no match. An invalid point adds nothing and leaves no undo step.
void TourMapEditor::add(const SavedPlace& place, std::optional<QString> placeId)
{
    if (!place.point.isValid())
        return;
    std::optional<SavedPlace> found;
    for (const SavedPlace& saved : savedPlaces()) {
        if (sameTourPlace(saved, place)) {
            found = saved;
            break;
        }
    }
    TourStop stop(found ? *found : place, std::nullopt, found ? found->id : std::move(placeId), m_day);
    // Copied now because the stop is moved into the list below, and the reveal needs the key
    // afterwards.
    const QString key = stop.key;
    edit([&] {
        m_touched = true;
        m_stops.append(std::move(stop));
        m_selectedIndex = int(m_stops.size()) - 1;
        // The source turns to mixed when a stop of the other kind joins: an unsaved place in a
        // tour of saved ones, or a saved place in a tour of new ones. It never turns back here,
        // but undo restores the earlier value along with the stops.
        if ((!found && m_source == TourPlaceSource::saved)
            || (found && m_source == TourPlaceSource::newPlaces))
            m_source = TourPlaceSource::mixed;
    });
    // Comes after the edit, since only the rebuilt list has a card for the new stop.
    revealStop(key);
}

QCoro::Task<void> TourMapEditor::pick(PlacePoint point)
{
    if (m_picking)
        co_return;
    // Marked before the picker opens, so that a device position arriving meanwhile does not move
    // the map. m_picking makes further taps do nothing until this picker is finished.
    m_touched = true;
    m_picking = true;
    const AliveToken alive = m_alive.token();
    std::optional<SavedPlace> chosen;
    try {
        chosen = co_await openPicker(point);
    } catch (const std::exception&) {
        // Opening failed: the tap simply adds nothing.
    }
    // The editor may have been destroyed during the wait, so no member may be used, not even to
    // clear m_picking, before this test.
    if (!alive)
        co_return;
    m_picking = false;
    if (chosen && open())
        add(*chosen);
}

QCoro::Task<std::optional<SavedPlace>> TourMapEditor::openPicker(PlacePoint point)
{
    // A copy, so that the search does not need the editor's arguments. A search supplied by the
    // caller takes precedence over the place service.
    const auto nearby = m_args.nearby;
    TourPoiSearch searchNearby = [nearby, point]() -> QCoro::Task<QList<SavedPlace>> {
        if (nearby)
            co_return co_await nearby(point);
        // Held by this frame while its request runs.
        const PlaceSearchService service(desktopMapRequest());
        co_return co_await service.nearby(point);
    };
    // Shared between the confirm callback, which fills it, and this coroutine, which reads it
    // after the wait. It stays empty if the picker is closed without a choice.
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    QWidget* window = this->window();
    auto* picker = new TourPoiPicker(searchNearby, savedPlaces(), point, m_args.clock, this);
    picker->setOnConfirmed([chosen](const SavedPlace& place) { *chosen = place; });
    // The dialog covers the whole window, whichever navigator holds the editor.
    Navigator* root = Navigator::of(this, true);
    if (root && window && window->width() >= kTourPickerDialogFromWidth) {
        // The picker takes 65 percent of the height but at least 240: 800 gives 520, while 300
        // would give 195 and is raised to 240.
        auto* frame = new PickerDialogFrame(picker, std::max(240, int(root->height() * 0.65)));
        frame->setObjectName(QStringLiteral("tour-poi-dialog"));
        // A dialog draws no card of its own around its content.
        frame->setAutoFillBackground(true);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, Theme::of(this).colors.surfaceContainerHigh);
        frame->setPalette(palette);
        co_await showAppDialog(this, frame, true, true);
        // Only the local result is read after the wait, not a member, because the editor may be
        // gone by then.
        co_return std::optional<SavedPlace>(*chosen);
    }
    picker->setFixedHeight(std::max(240, int((window ? window->height() : height()) * 0.65)));
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        // The picker is still the editor's child here; without this it would stay behind in the
        // editor with no page to show it.
        delete picker;
        co_return std::nullopt;
    }
    const AppLocalizations& texts = textsOf(this);
    auto* page = new QWidget(navigator);
    page->setObjectName(QStringLiteral("tour-poi-page"));
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->addWidget(new AppBar(texts.chooseRealTourPlace(), page));
    // This stretch and the one below the picker share the spare height, which centres the picker
    // under the bar.
    pageColumn->addStretch(1);
    picker->setParent(page);
    picker->setMaximumWidth(kTourPickerDialogWidth);
    pageColumn->addWidget(picker, 0, Qt::AlignHCenter);
    pageColumn->addStretch(1);
    co_await navigator->pushPage(page, QStringLiteral("tour-poi-page"));
    co_return std::optional<SavedPlace>(*chosen);
}

QCoro::Task<void> TourMapEditor::search()
{
    const auto openSearch = NeighbourLinks::of(this).placeSearch;
    if (!openSearch)
        co_return;
    const AliveToken alive = m_alive.token();
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    PlaceSearchArgs args;
    args.initialQuery = QString();
    // The search starts from where the map was last seen, not from where the editor opened.
    args.initialPoint = m_camera ? m_camera->center : m_center;
    args.pointsOfInterestOnly = true;
    args.searchOnOpen = false;
    args.savedPlaces = savedPlaces();
    args.mapBuilder = m_args.mapBuilder;
    args.embedded = false;
    args.homeMode = false;
    args.onClosed = [chosen](const std::optional<SavedPlace>& place) { *chosen = place; };
    co_await openSearch(this, args);
    // The token is tested first, since open() is itself a member and needs a living editor.
    if (!alive || !*chosen || !open())
        co_return;
    const SavedPlace place = **chosen;
    // add() would reject an invalid point on its own, but focusAt() would still send the map
    // there, so the point is tested before both.
    if (!place.point.isValid())
        co_return;
    add(place);
    focusAt(place.point);
}

// Sets the centre as well as the camera, so that the centre is still right for a scene built
// without a camera. The raised revision marks this as a wanted movement.
void TourMapEditor::focusAt(PlacePoint point)
{
    m_center = point;
    m_camera = MapCameraSnapshot { point, kFocusDistanceMeters, 0, 0 };
    ++m_revision;
    refresh();
}

// A stop's marker selects and reveals that stop; a saved place's marker adds the place as a new
// stop. A marker from an older scene whose stop or place no longer exists does nothing.
void TourMapEditor::markerTapped(const SavedPlace& place)
{
    const QString id = place.id.value_or(QString());
    if (id.startsWith(kTourStopMarkerPrefix)) {
        const QString key = id.mid(kTourStopMarkerPrefix.size());
        for (int i = 0; i < m_stops.size(); ++i) {
            if (m_stops[i].key == key) {
                focusStop(i);
                revealStop(key);
                return;
            }
        }
        return;
    }
    if (id.isEmpty())
        return;
    for (const SavedPlace& saved : savedPlaces()) {
        if (saved.id == id) {
            add(saved);
            return;
        }
    }
}

void TourMapEditor::focusStop(int index)
{
    if (index < 0 || index >= m_stops.size())
        return;
    m_selectedIndex = index;
    // The stop's day becomes the current one, so the next stop added falls on the same day. Only
    // the current day is limited to the tour's range; the stop keeps its own.
    m_day = clampDay(m_stops[index].day);
    focusAt(m_stops[index].place.point);
}

void TourMapEditor::removeStop(int index)
{
    if (index < 0 || index >= m_stops.size())
        return;
    edit([&] {
        m_stops.removeAt(index);
        // The selection stays on the same stop although the indices shift. With stop 3 selected,
        // removing 1 makes it 2, removing 3 clears it, and removing 4 leaves it at 3.
        if (m_selectedIndex == index)
            m_selectedIndex.reset();
        else if (m_selectedIndex && *m_selectedIndex > index)
            m_selectedIndex = *m_selectedIndex - 1;
    });
}

// With a selected stop on another day, the choice moves that stop and can be undone. Otherwise it
// only sets the day for stops added later, which is no undo step. The day is taken as it comes;
// the menu offers only days within the tour.
void TourMapEditor::chooseDay(int day)
{
    if (m_selectedIndex && m_stops[*m_selectedIndex].day != day) {
        const int selected = *m_selectedIndex;
        edit([&] {
            m_day = day;
            m_stops[selected].day = day;
        });
        return;
    }
    m_day = day;
    refresh();
}

void TourMapEditor::setPanel(const QString& panel)
{
    // Any other name is ignored, since the geometry would silently treat it as a panel on the
    // right.
    if (panel != QLatin1String("left") && panel != QLatin1String("right") && panel != QLatin1String("bottom"))
        return;
    m_panel = panel;
    refresh();
}

void TourMapEditor::undo()
{
    restore(m_history.undo(m_stops, m_source));
}

void TourMapEditor::redo()
{
    restore(m_history.redo(m_stops, m_source));
}

// Puts back the stops and the source; an empty snapshot means there was nothing to undo or redo.
// The snapshot holds no selection, so the selected stop is found again by its key, as its index
// may differ in the restored list.
void TourMapEditor::restore(std::optional<TourEditSnapshot> snapshot)
{
    if (!snapshot)
        return;
    // Has to be read before m_stops is replaced, because the index belongs to the old list.
    const std::optional<QString> selectedKey
        = m_selectedIndex ? std::optional<QString>(m_stops[*m_selectedIndex].key) : std::nullopt;
    m_stops = std::move(snapshot->stops);
    m_source = snapshot->source;
    m_selectedIndex.reset();
    if (selectedKey) {
        for (int i = 0; i < m_stops.size(); ++i)
            if (m_stops[i].key == *selectedKey)
                m_selectedIndex = i;
    }
    // The current day follows the selected stop, else the last stop, else it is day 1.
    if (m_selectedIndex)
        m_day = clampDay(m_stops[*m_selectedIndex].day);
    else
        m_day = clampDay(m_stops.isEmpty() ? 1 : m_stops.last().day);
    refresh();
    if (!m_stops.isEmpty())
        revealStop(m_selectedIndex ? m_stops[*m_selectedIndex].key : m_stops.last().key);
}

void TourMapEditor::toggleSavedPlaces()
{
    m_showSavedPlaces = !m_showSavedPlaces;
    refresh();
}

void TourMapEditor::toggleConnections()
{
    m_showConnections = !m_showConnections;
    refresh();
}

// A transfer is stored in the stop it leaves from. The stop is looked up by key because the list
// may have changed since the row was built; if it is gone, the change is dropped without an undo
// step.
void TourMapEditor::changeConnection(const QString& key, const TourConnection& connection)
{
    for (int i = 0; i < m_stops.size(); ++i) {
        if (m_stops[i].key == key) {
            edit([&] { m_stops[i].connection = connection; });
            return;
        }
    }
}

void TourMapEditor::confirm()
{
    if (m_stops.isEmpty())
        return;
    // Copies: the callbacks may close the caller, and with it whatever they would reference.
    const QList<TourStop> stops = m_stops;
    const QString mode = m_mode;
    const TourPlaceSource source = m_source;
    const auto onMode = m_args.onModeChanged;
    const auto onSource = m_args.onSourceChanged;
    const auto onConfirmed = m_args.onConfirmed;
    // Mode and source are reported before the stops, so the caller already knows both when it
    // takes over the list.
    if (onMode)
        onMode(mode);
    if (onSource)
        onSource(source);
    if (onConfirmed)
        onConfirmed(stops);
    closeRoute(this);
}

// Must only be started with a store. The result replaces the saved places handed over by the
// caller and then redraws the map and list.
QCoro::Task<void> TourMapEditor::loadPlaces()
{
    PlacesStore* store = m_args.store;
    auto* backend = dynamic_cast<SupabasePlacesStore*>(store);
    const std::optional<QString> owner = backend ? backend->currentUserId() : std::nullopt;
    const AliveToken alive = m_alive.token();
    try {
        QList<SavedPlace> places = co_await store->loadPlaces();
        if (!alive || !open())
            co_return;
        // If another user has signed in while the places were loading, the list belongs to the
        // earlier account and is dropped. Stores of another kind have no user to compare.
        if (backend && backend->currentUserId() != owner)
            co_return;
        m_archive = std::move(places);
        refresh();
    } catch (const std::exception&) {
        // The places the tour editor handed over stay; the editor works without the rest.
    }
}

QCoro::Task<void> TourMapEditor::locate()
{
    const AliveToken alive = m_alive.token();
    // Tells the destructor that there is a request to cancel; it is cleared as soon as the wait
    // ends, with or without a position.
    m_locating = true;
    try {
        // The temporary service lives until the whole expression is finished, so it also lasts
        // through the wait.
        const PlacePoint point = co_await DeviceLocationService().locate();
        if (!alive)
            co_return;
        m_locating = false;
        if (!open() || touched())
            co_return;
        m_center = point;
        // With the camera cleared and no stops, mapScene() builds a new one around the found
        // position at the starting distance.
        m_camera.reset();
        ++m_revision;
        refresh();
    } catch (const std::exception&) {
        // No position: the map stays on the whole earth, without a message.
        if (alive)
            m_locating = false;
    }
}

// Waits for the next frame because the list has usually just been rebuilt. The new generation
// number cancels earlier reveals, so when two stops are added quickly only the later one is
// scrolled to.
void TourMapEditor::revealStop(const QString& key)
{
    const int generation = ++m_revealGeneration;
    const QPointer<TourMapEditor> self(this);
    afterNextFrame(this, [self, key, generation] {
        if (self)
            self->revealAttempt(key, generation, 0);
    });
}

void TourMapEditor::revealAttempt(const QString& key, int generation, int attempt)
{
    if (!open() || generation != m_revealGeneration || !m_list || !m_list->widget())
        return;
    int index = -1;
    for (int i = 0; i < m_stops.size(); ++i)
        if (m_stops[i].key == key)
            index = i;
    if (index < 0)
        return;
    // The list lays out a rebuilt body only on a later turn; a scroll measured before would stop
    // short of a card just appended.
    m_list->widget()->layout()->activate();
    // Sent directly rather than posted, so that the scroll area has updated its range before the
    // maximum is read below.
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_list, &layoutRequest);
    const QPointer<QWidget> card = m_tileKeys.value(key);
    // With a card whose lower edge is at 500 and a viewport 300 high, the target is 200. A card
    // near the top gives a negative value, which scrollListTo() raises to the minimum.
    const auto cardEnd = [this, &card] {
        // Aligned to the end: the card's lower edge on the list's lower edge.
        return card->geometry().bottom() + 1 - m_list->viewport()->height();
    };
    // Attempts 0 and 1 scroll to the card if it exists. If not, they scroll to its estimated place
    // and try again a frame later: with a maximum of 600, index 2 of 5 stops gives 600 × 2 / 4 =
    // 300. A single stop uses 0, which avoids dividing by zero. Attempt 2 scrolls only to an
    // existing card and then gives up.
    if (attempt < 2) {
        if (card) {
            scrollListTo(cardEnd(), kDrawRevealMs);
            return;
        }
        const int maximum = m_list->verticalScrollBar()->maximum();
        const int count = int(m_stops.size());
        scrollListTo(count > 1 ? maximum * index / (count - 1) : 0, kDrawRevealMs);
        const QPointer<TourMapEditor> self(this);
        afterNextFrame(this, [self, key, generation, attempt] {
            if (self)
                self->revealAttempt(key, generation, attempt + 1);
        });
        return;
    }
    if (card)
        scrollListTo(cardEnd(), kDrawRevealLastMs);
}

void TourMapEditor::scrollListTo(int value, int ms)
{
    QScrollBar* bar = m_list->verticalScrollBar();
    const int target = std::clamp(value, bar->minimum(), bar->maximum());
    // A newer reveal replaces a running one.
    QPointer<QScrollBar> guard(bar);
    Motion::animate(this, "draw-tour-reveal", bar->value(), target, ms, [guard](const QVariant& v) {
        if (guard)
            guard->setValue(v.toInt());
    });
}

void TourMapEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The starting side depends on the window's width, which can be relied on only once the editor
    // is shown. It is chosen a single time, so hiding and showing the editor again keeps the
    // user's own choice.
    if (!m_panelChosen) {
        m_panelChosen = true;
        QWidget* window = this->window();
        m_panel = window && window->width() >= 700 ? QStringLiteral("right") : QStringLiteral("bottom");
        refresh();
    }
}

// Only watches the resize and passes the event on, so the body still handles it itself.
bool TourMapEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::Resize)
        placeBody();
    return QWidget::eventFilter(watched, event);
}

void TourMapEditor::placeBody()
{
    if (!m_body)
        return;
    const int width = m_body->width();
    const int height = m_body->height();
    TourPanelGeometry geometry = tourPanelGeometry(m_panel, width, height, AppearanceScope::isCompact(this));
    // The rows (a transfer row above all) need a width of their own; a share of a mid-sized window
    // that is less cut them off at the panel's edge. The panel takes what they need, up to half the
    // window (a floating one, the window less its margins).
    if (geometry.kind != TourPanelGeometry::Kind::bottom && m_list->widget()) {
        const QWidget* panel = m_list->parentWidget();
        const QMargins margins = panel && panel->layout() ? panel->layout()->contentsMargins() : QMargins();
        // What the rows need is their minimum width plus the panel's margins and the scroll bar.
        // In a window 760 wide the share is 274; rows needing 330 widen the panel to 330, as half
        // the window allows 380.
        const int needed = m_list->widget()->minimumSizeHint().width() + margins.left() + margins.right()
            + m_list->verticalScrollBar()->sizeHint().width();
        const int room
            = geometry.kind == TourPanelGeometry::Kind::side ? width / 2 : width - 2 * kDrawFloatSideMargin;
        geometry.extent = std::max(geometry.extent, std::min(needed, room));
    }
    QRect map(0, 0, width, height);
    QRect panel;
    const bool left = m_panel == QLatin1String("left");
    // Bottom and side panels take their space from the map, so nothing of it is covered. A
    // floating panel lies over the map, which keeps the full area.
    switch (geometry.kind) {
    case TourPanelGeometry::Kind::bottom:
        map.setHeight(std::max(0, height - geometry.extent));
        panel = QRect(0, map.height(), width, geometry.extent);
        break;
    case TourPanelGeometry::Kind::side:
        map.setWidth(std::max(0, width - geometry.extent));
        // A panel on the left pushes the map to the right by its own width, and the overlay and
        // caption follow since they are placed relative to the map.
        if (left)
            map.moveLeft(geometry.extent);
        panel = QRect(left ? 0 : map.width(), 0, geometry.extent, height);
        break;
    case TourPanelGeometry::Kind::floating: {
        const int panelWidth = std::min(geometry.extent, std::max(0, width - 2 * kDrawFloatSideMargin));
        panel = QRect(left ? kDrawFloatSideMargin : width - kDrawFloatSideMargin - panelWidth,
            kTourPanelFloatTop, panelWidth, std::max(0, height - kTourPanelFloatTop - kTourPanelFloatBottom));
        break;
    }
    }
    m_map->setGeometry(map);
    m_panelShield->setGeometry(panel);
    const QSize overlaySize = m_overlay->sizeHint();
    m_overlay->setGeometry(QRect(map.topLeft() + QPoint(12, 12), overlaySize));
    const QSize captionSize = m_caption->sizeHint();
    // QRect::bottom() is the last row inside the rectangle, not the edge after it; the added 1
    // makes up for that and leaves exactly 12 pixels below the caption.
    m_caption->setGeometry(
        QRect(QPoint(map.left() + 12, map.bottom() - 12 - captionSize.height() + 1), captionSize));
    if (auto* bar = findChild<AppBar*>(QStringLiteral("draw-tour-bar"))) {
        // A narrow window keeps the two-line title from crowding the actions.
        const ThemeData& theme = Theme::of(this);
        const bool narrow = window() && window()->width() < 400;
        bar->titleLabel()->setFont(
            (narrow ? theme.text.titleMedium : theme.text.titleLarge).font(theme.fontFamilies));
    }
    // The order matters for a floating panel, which overlaps the map's controls: the map is
    // lowest, then the overlay and the caption, and the panel is on top.
    m_map->lower();
    m_overlay->raise();
    m_caption->raise();
    m_panelShield->raise();
}

void TourMapEditor::refreshDayMenu()
{
    QMenu* menu = m_dayMenu->entries();
    menu->clear();
    // There is at least one entry even for a tour of no days, matching clampDay(). The current
    // value is set afterwards, when its entry exists.
    for (int day = 1; day <= std::max(1, m_args.days); ++day)
        m_dayMenu->addEntry(dayLabel(day), day);
    m_dayMenu->setCurrentValue(m_day);
}

// Brings everything visible in line with the members. The routes are planned before the rows that
// use them are built, and the list is rebuilt before placeBody(), which measures the rows to find
// the panel's width.
void TourMapEditor::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    if (m_routes)
        m_routes->plan(m_stops, m_args.mode);
    m_map->setScene(mapScene());

    m_savedToggle->setChecked(m_showSavedPlaces);
    m_savedToggle->setIconCodePoint(m_showSavedPlaces ? kDrawSavedOnIcon : kDrawSavedOffIcon);
    const QString savedHelp
        = m_showSavedPlaces ? texts.hideExistingTourPlaces() : texts.showExistingTourPlaces();
    m_savedToggle->setAccessibleName(savedHelp);
    m_savedToggleHelp->hint()->setText(savedHelp);
    m_confirm->setEnabled(!m_stops.isEmpty());
    m_undo->setEnabled(m_history.canUndo());
    m_redo->setEnabled(m_history.canRedo());

    const QString label = dayLabel(m_day);
    m_dayMenu->setObjectName(QStringLiteral("draw-day-") + QString::number(m_day));
    m_dayMenu->setText(label);
    m_dayMenu->setToolTip(label);
    m_dayMenu->setAccessibleName(label);
    m_panelMenu->setCurrentValue(m_panel);

    rebuildList();
    placeBody();
}

QWidget* TourMapEditor::stopCard(int index)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const TourStop& stop = m_stops[index];
    auto* card = new DrawStopCard(m_selectedIndex == index, m_list->widget());
    card->setObjectName(QStringLiteral("drawn-stop-") + stop.key);
    card->setAccessibleName(QString::number(index + 1) + QStringLiteral(" · ") + stop.place.name);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 6, 8);
    row->setSpacing(10);
    row->addWidget(new DrawStopBadge(index + 1, card), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = new QLabel(stop.place.name, card);
    name->setObjectName(QStringLiteral("drawn-stop-name"));
    name->setWordWrap(true);
    name->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    column->addWidget(name);
    auto* day = new QLabel(dayLabel(stop.day), card);
    day->setObjectName(QStringLiteral("drawn-stop-day"));
    day->setWordWrap(true);
    day->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    column->addWidget(day);
    auto* repeat = new AppButton(ButtonVariant::text, kDrawRepeatIcon, texts.useTourStop(), card);
    repeat->setObjectName(QStringLiteral("repeat-drawn-stop-") + stop.key);
    // Copies, because stop refers into m_stops, which will have changed by the time the button is
    // pressed.
    const SavedPlace place = stop.place;
    const std::optional<QString> placeId = stop.placeId;
    // Adds the same place once more, at the end of the tour and on the current day, not behind
    // this card.
    connect(repeat, &QAbstractButton::clicked, this, [this, place, placeId] { add(place, placeId); });
    column->addWidget(repeat, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    auto* remove = new IconButton(MaterialIcons::close, texts.removeStop(), card);
    remove->setObjectName(QStringLiteral("remove-drawn-stop-") + stop.key);
    // The handlers keep the key rather than the index, since an index can point to a different
    // stop after an edit.
    const QString key = stop.key;
    // Applied on the next turn: the card that asked goes with the rebuild.
    connect(remove, &QAbstractButton::clicked, this, [this, key] {
        const QPointer<TourMapEditor> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, key] {
                if (!self)
                    return;
                for (int i = 0; i < self->m_stops.size(); ++i)
                    if (self->m_stops[i].key == key)
                        return self->removeStop(i);
            },
            Qt::QueuedConnection);
    });
    row->addWidget(remove, 0, Qt::AlignTop);
    connect(card, &TapSurface::tapped, this, [this, key] {
        for (int i = 0; i < m_stops.size(); ++i)
            if (m_stops[i].key == key)
                return focusStop(i);
    });
    return card;
}

// Makes the cards anew but keeps the transfer rows. A row may itself have caused this rebuild
// through onChanged and still be waiting for that call, and a kept row can also hold on to its
// loaded leg.
void TourMapEditor::rebuildList()
{
    QWidget* listBody = m_list->widget();
    // takeAt() hands over the layout item, which must be deleted here; that does not delete its
    // widget. The closing stretch is an item without a widget.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            if (!qobject_cast<TourConnectionRow*>(widget)) {
                // Hidden at once because deleteLater() acts only on a later turn, and the old card
                // would otherwise stay visible beside the new ones. The delay also lets a click
                // handler of that card finish.
                widget->hide();
                widget->deleteLater();
            }
        }
        delete item;
    }
    m_tileKeys.clear();
    if (m_stops.isEmpty()) {
        auto* empty = new QLabel(textsOf(this).tapTourMap(), listBody);
        empty->setObjectName(QStringLiteral("draw-tour-empty"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        m_listLayout->addWidget(empty);
    }
    QHash<QString, QPointer<TourConnectionRow>> rows;
    for (int i = 0; i < m_stops.size(); ++i) {
        QWidget* card = stopCard(i);
        m_tileKeys.insert(m_stops[i].key, card);
        m_listLayout->addWidget(card);
        // The last stop has no next one, so a tour of n stops has at most n - 1 rows.
        if (!m_showConnections || i + 1 >= m_stops.size())
            continue;
        const TourStop& from = m_stops[i];
        const TourStop& to = m_stops[i + 1];
        // The name holds both keys, so a row is kept only while the same two stops are neighbours.
        // Putting X between A and B drops the row A-B and creates A-X and X-B.
        const QString name = QStringLiteral("draw-connection-") + from.key + QLatin1Char('-') + to.key;
        TourConnectionRowArgs args;
        args.from = from;
        args.to = to;
        args.mode = m_mode;
        args.routes = m_routes;
        args.store = m_args.store;
        args.editable = true;
        const QPointer<TourMapEditor> self(this);
        const QString key = from.key;
        args.onChanged = [self, key](TourConnection connection) -> QCoro::Task<void> {
            if (self)
                self->changeConnection(key, connection);
            co_return;
        };
        // Both stops are captured as copies, so the research uses them as they were when the row
        // last received its arguments, whatever happens to the list meanwhile.
        args.onResearch = [self, from, to](TourConnection connection) -> QCoro::Task<void> {
            if (!self)
                co_return;
            TourConnectionResearchArgs research;
            research.store = self->m_args.store;
            research.from = from;
            research.to = to;
            research.connection = std::move(connection);
            co_await researchTourConnection(self, research);
        };
        // take() removes the row from the old table, so whatever is left there after the loop is
        // no longer needed.
        QPointer<TourConnectionRow> row = m_connectionRows.take(name);
        if (row) {
            row->setArgs(std::move(args));
        } else {
            row = new TourConnectionRow(std::move(args), listBody);
            row->setObjectName(name);
        }
        row->show();
        m_listLayout->addWidget(row);
        rows.insert(name, row);
    }
    // These rows belong to pairs that are no longer neighbours, or to all pairs when the transfers
    // are hidden.
    for (const QPointer<TourConnectionRow>& unused : std::as_const(m_connectionRows)) {
        if (unused) {
            unused->hide();
            unused->deleteLater();
        }
    }
    m_connectionRows = std::move(rows);
    // The stretch takes the spare height, so a short list stays at the top instead of spreading
    // over the panel.
    m_listLayout->addStretch(1);
}

} // namespace orvanta
