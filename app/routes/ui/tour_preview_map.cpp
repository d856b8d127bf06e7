/*
 * Draws a tour on a full-page map with numbered stops, the travelled line between neighbouring
 * stops, and a small status for lines still loading or not found. The page keeps its paths,
 * failures and attributions per leg, and a coroutine fills them one leg after another. After each
 * leg the page rebuilds: a fresh scene goes to the map, attribution and status are refreshed, and
 * the overlays are placed last because their geometry depends on what is then visible. A
 * generation number and a guarded pointer stop the coroutine from touching a page that has gone.
 * The free functions turn stops and routes into camera, markers, leg modes and checked paths, and
 * return nothing when there is nothing valid to show.
 */
#include "routes/ui/tour_preview_map.h"

#include "app_localizations.h"
#include "core/async.h"
#include "routes/tour_route_cache.h"
#include "routes/ui/google_route_attribution.h"
#include "services/country_reference.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/tap_surface.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "toolkit/visibility.h"
#include "ui/shared/button_help.h"
#include "ui/shared/styled_text.h"
#include "ui/shared/texts_of.h"
#include "ui/shared/web_pointer_shield.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kTraceShownIcon = 0xeacd; // route
// The icon face has no outlined route: the crossed-out one says the same, as on the transfer toggle.
constexpr char32_t kTraceHiddenIcon = 0xf10f;
// Pixel positions and limits used by placeOverlays: the close button sits at (12, 12) and the
// trace toggle below it at (12, 72). The maximum sizes give way to the window when it is narrower.
constexpr int kEdge = 12;
constexpr int kTraceTop = 72;
constexpr int kStatusMaxWidth = 280;
constexpr int kAttributionMaxWidth = 520;
constexpr int kAttributionMaxHeight = 120;
constexpr int kOverlayMargin = 16;

// The modes for which load asks the cache for a route. A leg in another mode counts as failed
// without a request, unless both of its ends are the same point.
bool routable(const QString& mode)
{
    return mode == QLatin1String("driving") || mode == QLatin1String("walking")
        || mode == QLatin1String("transit");
}

// A rounded box in the surface colour, so the texts stay readable over any part of the map.
class PreviewCard : public QWidget {
public:
    explicit PreviewCard(qreal radius, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_radius(radius)
    {
        // The box is painted entirely in paintEvent, so no style sheet background is wanted
        // beneath it.
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read at each paint, so the colours follow a theme change with the next repaint.
        const ColorScheme& colors = Theme::of(this).colors;
        painter.setPen(QPen(colors.outlineVariant, 1));
        painter.setBrush(colors.surfaceContainerHigh);
        // The one pixel pen is centred on its path, so the half pixel inset keeps the border
        // inside the widget and on whole pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

} // namespace

// Frames the stops that have a valid point and skips the others. Without a valid stop there is no
// camera, and the caller has to choose a centre itself.
std::optional<MapCameraSnapshot> tourStopsCamera(const QList<TourStop>& stops)
{
    QList<double> longitudes;
    // Starts with the limits reversed, so the first valid stop sets both south and north.
    double south = 90, north = -90;
    for (const TourStop& stop : stops) {
        if (!stop.place.point.isValid())
            continue;
        longitudes.append(stop.place.point.longitude);
        south = std::min(south, stop.place.point.latitude);
        north = std::max(north, stop.place.point.latitude);
    }
    if (longitudes.isEmpty())
        return std::nullopt;
    double west = *std::min_element(longitudes.cbegin(), longitudes.cend());
    double east = *std::max_element(longitudes.cbegin(), longitudes.cend());
    // Stops at 170 and -170 look 340 degrees apart. Adding 360 to the negative one gives 170 and
    // 190, a span of 20, so the bounds passed on may have an east beyond 180. A span of exactly
    // 180 is left as it is.
    if (east - west > 180) {
        // A tour around the antimeridian: measured eastwards from its westernmost stop past 180.
        for (double& longitude : longitudes)
            if (longitude < 0)
                longitude += 360;
        west = *std::min_element(longitudes.cbegin(), longitudes.cend());
        east = *std::max_element(longitudes.cbegin(), longitudes.cend());
    }
    return cameraForCountryBounds(west, south, east, north);
}

// Gives one marker per stop in tour order, including stops without a valid point, so the numbers
// match the positions in the tour. The id is the stop's key, the same value scene() lists in
// tourPlaceIds.
QList<SavedPlace> tourPreviewMarkers(const QList<TourStop>& stops)
{
    QList<SavedPlace> markers;
    markers.reserve(stops.size());
    for (int i = 0; i < stops.size(); ++i) {
        // Counted from 1 and used for both icon and name: the second stop, named Museum, becomes
        // "2 · Museum" with the icon "2".
        const QString number = QString::number(i + 1);
        SavedPlace marker;
        marker.id = stops[i].key;
        marker.name = number + QStringLiteral(" · ") + stops[i].place.name;
        marker.point = stops[i].place.point;
        marker.icon = number;
        marker.provider = QStringLiteral("manual");
        marker.category = QStringLiteral("other");
        markers.append(marker);
    }
    return markers;
}

// A leg runs from the stop of the same index to the next one, and a connection stored between the
// two overrides the tour's mode. With three stops the legs are 0 and 1; leg 2 has no second end
// and gets the tour's mode.
QString tourPreviewLegMode(const QList<TourStop>& stops, int leg, const QString& mode)
{
    if (leg < 0 || leg + 1 >= stops.size())
        return mode;
    const std::optional<TourConnection> connection = stops[leg].connectionTo(stops[leg + 1]);
    return connection ? connection->mode : mode;
}

// Accepts a path whole or not at all: the route must be in the requested mode, have from 2 to
// kMaxPathPoints points, and each point must be valid. One bad point makes the leg count as failed
// rather than drawing a line with a gap.
std::optional<QList<PlacePoint>> tourPreviewPath(const TravelRoute& route, const QString& mode)
{
    if (route.mode() != mode)
        return std::nullopt;
    const QList<PlacePoint>& path = route.path();
    if (path.size() < 2 || path.size() > TravelRoute::kMaxPathPoints)
        return std::nullopt;
    for (const PlacePoint& point : path)
        if (!point.isValid())
            return std::nullopt;
    return path;
}

// Stays long: a straight list of the preview's widgets, top to bottom.
TourPreviewMap::TourPreviewMap(TourPreviewMapArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("tour-preview-map"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);

    // The first scene is built before any path is known, so it holds markers and the whole-tour
    // camera but no lines. Without a builder the map stays null, which is why later uses test it.
    m_map = m_args.mapBuilder ? m_args.mapBuilder(scene()) : nullptr;
    if (m_map)
        m_map->setParent(this);

    auto* close = new FilledTonalIconButton(MaterialIcons::close, QString());
    close->setObjectName(QStringLiteral("close-full-map"));
    close->setAccessibleName(texts.close());
    connect(close, &QAbstractButton::clicked, this, [this] {
        // Removes the route holding this page. Outside a navigator there is no such route and the
        // click does nothing.
        if (Route* route = Navigator::routeOf(this); route && route->navigator())
            route->navigator()->removeRoute(route);
    });
    // The help wrapper is what placeOverlays later moves and raises, not the button inside it. The
    // same holds for the trace toggle.
    m_close = new ButtonHelp(texts.close(), close, this);

    m_trace = new FilledTonalIconButton(kTraceShownIcon, QString());
    m_trace->setObjectName(QStringLiteral("toggle-tour-trace"));
    connect(m_trace, &QAbstractButton::clicked, this, [this] { toggleTrace(); });
    m_traceHelp = new ButtonHelp(texts.hideTourTrace(), m_trace, this);

    m_attribution = new QScrollArea(this);
    m_attribution->setObjectName(QStringLiteral("tour-trace-attribution"));
    // The content follows the width of the scroll area, so it can only be scrolled vertically.
    m_attribution->setWidgetResizable(true);
    m_attribution->setFrameShape(QFrame::NoFrame);
    m_attribution->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_attribution->hide();

    // The status: the details card above the indicator, both kept from the page beneath.
    auto* statusBody = new QWidget;
    auto* statusColumn = new QVBoxLayout(statusBody);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(8);

    m_card = new PreviewCard(12, statusBody);
    m_card->setObjectName(QStringLiteral("tour-trace-details"));
    auto* cardColumn = new QVBoxLayout(m_card);
    cardColumn->setContentsMargins(14, 10, 6, 12);
    cardColumn->setSpacing(8);
    auto* cardHead = new QHBoxLayout;
    cardHead->setSpacing(4);
    m_cardText = styledText(QString(), &TextTheme::bodyMedium, m_card);
    m_cardText->setObjectName(QStringLiteral("tour-trace-unavailable"));
    cardHead->addWidget(m_cardText, 1);
    auto* cardClose = new IconButton(MaterialIcons::close, texts.close(), m_card);
    cardClose->setObjectName(QStringLiteral("close-tour-trace-details"));
    cardClose->setIconSize(18);
    connect(cardClose, &QAbstractButton::clicked, this, [this] { closeDetails(); });
    cardHead->addWidget(cardClose, 0, Qt::AlignTop);
    cardColumn->addLayout(cardHead);
    m_cardProgress = new LinearProgress(m_card);
    m_cardProgress->setObjectName(QStringLiteral("tour-trace-progress-bar"));
    cardColumn->addWidget(m_cardProgress);
    m_retry = new AppButton(ButtonVariant::text, MaterialIcons::refresh, texts.retry(), m_card);
    m_retry->setObjectName(QStringLiteral("retry-tour-trace"));
    connect(m_retry, &QAbstractButton::clicked, this, [this] { retry(); });
    cardColumn->addWidget(m_retry, 0, Qt::AlignLeading);
    statusColumn->addWidget(m_card);

    m_indicator = new TapSurface(statusBody, 18);
    m_indicator->setObjectName(QStringLiteral("tour-trace-indicator"));
    m_indicator->setAutoFillBackground(false);
    auto* indicatorRow = new QHBoxLayout(m_indicator);
    indicatorRow->setContentsMargins(12, 8, 14, 8);
    indicatorRow->setSpacing(8);
    m_spinner = new CircularProgress(m_indicator, 16);
    m_spinner->setObjectName(QStringLiteral("tour-trace-progress"));
    indicatorRow->addWidget(m_spinner);
    m_errorIcon = new ThemedGlyphLabel(kTraceShownIcon, &ColorScheme::error, 18, m_indicator);
    m_errorIcon->setObjectName(QStringLiteral("tour-trace-error-icon"));
    indicatorRow->addWidget(m_errorIcon);
    m_indicatorText = styledText(QString(), &TextTheme::labelLarge, m_indicator);
    m_indicatorText->setObjectName(QStringLiteral("tour-trace-count"));
    m_indicatorText->setWordWrap(false);
    indicatorRow->addWidget(m_indicatorText);
    connect(m_indicator, &TapSurface::tapped, this, [this] { toggleDetails(); });
    // The indicator does not fill its own background; this card paints the rounded box behind it.
    auto* indicatorBox = new PreviewCard(18, statusBody);
    auto* indicatorBoxRow = new QHBoxLayout(indicatorBox);
    indicatorBoxRow->setContentsMargins(0, 0, 0, 0);
    indicatorBoxRow->addWidget(m_indicator);
    statusColumn->addWidget(indicatorBox, 0, Qt::AlignTrailing);

    m_status = new WebPointerShield(statusBody, this);
    m_status->setObjectName(QStringLiteral("tour-trace-status"));

    // Runs before load, so the overlays have their texts and places even when load has no leg to
    // work on.
    rebuild();
    runDetached(load(), QStringLiteral("tour preview legs"));
}

TourPreviewMap::~TourPreviewMap()
{
    // Ends a running load at its next check; the route cache is the caller's and stays open.
    ++m_generation;
}

// The number of legs, one fewer than the stops: four stops give 3, one stop gives 0. The empty
// tour is handled separately so that it gives 0 and not -1.
int TourPreviewMap::total() const
{
    return m_args.stops.isEmpty() ? 0 : int(m_args.stops.size()) - 1;
}

// A load that ends without failures makes the status disappear, as does hiding the trace, even
// while a load is still running.
bool TourPreviewMap::traceStatusShown() const
{
    return m_showTrace && (m_loading || !m_failed.isEmpty());
}

// Serves both as the text of the details card and as the accessible name of the indicator, whose
// visible text is shorter.
QString TourPreviewMap::statusText() const
{
    const AppLocalizations& texts = textsOf(this);
    if (m_loading)
        return texts.tourTraceProgress(m_done, total());
    return texts.tourTraceUnavailable(int(m_failed.size()));
}

// Builds the complete scene from the current state each time, so callers need not track what
// changed since the last one.
MapScene TourPreviewMap::scene() const
{
    MapScene scene;
    // The camera the user left wins. Otherwise the first stop is only a fallback centre: it is
    // replaced below by the centre of the whole tour, and remains when no stop has a valid point.
    if (m_camera)
        scene.center = m_camera->center;
    else if (!m_args.stops.isEmpty())
        scene.center = m_args.stops.first().place.point;
    // Until the user moves the map it shows the whole tour, not the whole world around its start.
    scene.explicitCamera = m_camera ? m_camera : tourStopsCamera(m_args.stops);
    if (!m_camera && scene.explicitCamera)
        scene.center = scene.explicitCamera->center;
    scene.places = tourPreviewMarkers(m_args.stops);
    scene.tour = true;
    QStringList keys;
    for (const TourStop& stop : m_args.stops)
        keys.append(stop.key);
    scene.tourPlaceIds = keys;
    // Hiding the trace only leaves the lines out of the scene. The paths stay in m_paths, so
    // showing it again needs no new request.
    QList<QList<PlacePoint>> lines;
    if (m_showTrace)
        for (auto path = m_paths.cbegin(); path != m_paths.cend(); ++path)
            lines.append(path.value());
    scene.routeLines = lines;
    scene.showUserLocation = false;
    scene.revision = 0;
    scene.category = QStringLiteral("all");
    // The callback is stored in the scene and may be called after the page is gone, hence the
    // guarded pointer. It is const because scene() is const, so the callback has to cast that away
    // to store the camera.
    const QPointer<const TourPreviewMap> self(this);
    // Remembered for the next scene only: moving the map must not push a scene back to it.
    scene.onCameraChanged = [self](MapCameraSnapshot camera) {
        if (self)
            const_cast<TourPreviewMap*>(self.data())->m_camera = camera;
    };
    return scene;
}

// Hiding also closes the details, so the card is not open when the trace is shown again. A running
// load goes on in the meantime.
void TourPreviewMap::toggleTrace()
{
    m_showTrace = !m_showTrace;
    if (!m_showTrace)
        m_details = false;
    rebuild();
}

// Leaves the map's scene alone, since only the status changes. The overlays must be placed again
// because the open card needs a wider and taller status.
void TourPreviewMap::toggleDetails()
{
    m_details = !m_details;
    refreshStatus();
    placeOverlays();
}

void TourPreviewMap::closeDetails()
{
    m_details = false;
    refreshStatus();
    placeOverlays();
}

// Runs the same load again. Legs that already have a path are kept, so only the others are tried;
// during a running load the call has no effect.
void TourPreviewMap::retry()
{
    runDetached(load(), QStringLiteral("tour preview legs"));
}

// Fetches the legs one at a time and rebuilds the page after each, so lines appear as they arrive.
// A leg without a usable route is noted in m_failed and the loop goes on to the next.
QCoro::Task<void> TourPreviewMap::load()
{
    // Must come before the generation is raised: a second call would otherwise end the running
    // load.
    if (m_loading)
        co_return;
    // Held for the whole load, so the cache outlives a page closed mid-leg; it is never closed here.
    const std::shared_ptr<TourRouteCache> routes = m_args.routes;
    if (routes)
        routes->plan(m_args.stops, m_args.mode);
    // The local copy is compared after every wait. Once the member differs, this run no longer
    // owns the page's state and has to leave without writing to it.
    const int generation = ++m_generation;
    m_loading = true;
    m_done = 0;
    // Failures are counted afresh for each run, while m_paths is kept.
    m_failed.clear();
    rebuild();

    // Copies for use across the waits, during which the page may be deleted. From here on, members
    // are reached through self and only after it has been checked.
    const QPointer<TourPreviewMap> self(this);
    const QList<TourStop> stops = m_args.stops;
    const QString mode = m_args.mode;
    const int legs = total();
    for (int leg = 0; leg < legs; ++leg) {
        if (!self || self->m_generation != generation)
            co_return;
        // A leg drawn by an earlier run is not requested again but still counts as done. With four
        // stops and only leg 1 failed, a retry asks for leg 1 alone and the progress still ends at
        // 3 of 3.
        if (!self->m_paths.contains(leg)) {
            const QString legMode = tourPreviewLegMode(stops, leg, mode);
            const PlacePoint from = stops[leg].place.point;
            const PlacePoint to = stops[leg + 1].place.point;
            if (from == to) {
                // Nothing to draw between two stops at one spot, and nothing missing either.
            } else if (routable(legMode) && routes) {
                std::optional<TravelRoute> route;
                // An exception is treated like an answer without a route: this leg fails and the
                // remaining ones are still loaded.
                try {
                    route = co_await routes->detailedRoute(from, to, legMode);
                } catch (...) {
                    route.reset();
                }
                // The page may have been closed during the wait, so this check has to come before
                // the first use of self.
                if (!self || self->m_generation != generation)
                    co_return;
                const std::optional<QList<PlacePoint>> path
                    = route ? tourPreviewPath(*route, legMode) : std::optional<QList<PlacePoint>>();
                if (!path) {
                    self->m_failed.insert(leg);
                } else {
                    self->m_paths.insert(leg, *path);
                    // Kept only for drawn legs whose route comes from Google and carries warnings;
                    // these are shown in the attribution panel.
                    if (route->provider() == QLatin1String("google") && !route->warnings().isEmpty())
                        self->m_attributions.insert(leg, *route);
                }
            } else {
                // Reached when the mode cannot be routed or there is no route cache.
                self->m_failed.insert(leg);
            }
        }
        // Counts every leg handled, including failed and skipped ones, so the progress reaches the
        // total.
        ++self->m_done;
        self->rebuild();
    }
    if (!self || self->m_generation != generation)
        co_return;
    // Cleared before the last rebuild, which then either shows the number of failed legs or hides
    // the status.
    self->m_loading = false;
    self->rebuild();
}

// Brings map, toggle and overlays in line with the current state. placeOverlays comes last because
// it measures texts and visibility that the two refresh calls set.
void TourPreviewMap::rebuild()
{
    const AppLocalizations& texts = textsOf(this);
    m_trace->setIconCodePoint(m_showTrace ? kTraceShownIcon : kTraceHiddenIcon);
    const QString traceHelp = m_showTrace ? texts.hideTourTrace() : texts.showTourTrace();
    m_trace->setAccessibleName(traceHelp);
    if (auto* help = static_cast<ButtonHelp*>(m_traceHelp); help->hint())
        help->hint()->setText(traceHelp);
    if (m_map)
        m_map->setScene(scene());
    refreshAttribution();
    refreshStatus();
    placeOverlays();
}

void TourPreviewMap::refreshAttribution()
{
    const bool shown = m_showTrace && !m_attributions.isEmpty();
    // The panel is replaced only when the number of attributions has changed. That is enough
    // because load only adds entries, at most one per leg, and does not load a leg again once it
    // has a path.
    if (shown && m_attributedCount != m_attributions.size()) {
        m_attributedCount = int(m_attributions.size());
        auto* attribution = new GoogleRouteAttribution(m_attributions.values());
        attribution->setObjectName(QStringLiteral("tour-trace-google"));
        // takeWidget gives up ownership, so the old panel is deleted here. The first time there is
        // none, and deleting null does nothing.
        delete m_attribution->takeWidget();
        m_attribution->setWidget(attribution);
    }
    setShown(m_attribution, shown);
}

// Stops early when the status is hidden and leaves its old texts in place; they are set again
// before it is next visible.
void TourPreviewMap::refreshStatus()
{
    const bool shown = traceStatusShown();
    setShown(m_status, shown);
    if (!shown)
        return;
    const AppLocalizations& texts = textsOf(this);
    const QString text = statusText();
    setShown(m_spinner, m_loading);
    setShown(m_errorIcon, !m_loading);
    if (m_loading) {
        const QLocale locale = displayLocale(texts);
        m_indicatorText->setText(locale.toString(m_done) + QStringLiteral(" / ") + locale.toString(total()));
        m_indicatorText->setStyleSheet(QString());
    } else {
        // The icon says it failed; the count stays in the text colour, which reads on the chip
        // where the error colour does not in every layout.
        m_indicatorText->setText(texts.tourTraceLegCount(int(m_failed.size())));
        m_indicatorText->setStyleSheet(QString());
    }
    m_indicator->setAccessibleName(text);
    m_indicator->setProperty("expanded", m_details);
    m_cardText->setText(text);
    setShown(m_card, m_details);
    setShown(m_cardProgress, m_loading);
    setShown(m_retry, !m_loading);
    if (m_loading) {
        const int legs = total();
        // One of four legs done gives 0.25. With a single stop there are no legs, so no value is
        // passed instead of dividing by zero.
        m_cardProgress->setValue(legs == 0 ? std::nullopt : std::optional<double>(double(m_done) / legs));
    }
}

// Sets the geometry by hand, since the overlays lie on top of the map rather than beside it.
// Anything that changes their texts, visibility or the window size has to call this afterwards.
void TourPreviewMap::placeOverlays()
{
    if (m_map)
        m_map->setGeometry(rect());
    m_close->adjustSize();
    m_close->move(kEdge, kEdge);
    m_traceHelp->adjustSize();
    m_traceHelp->move(kEdge, kTraceTop);
    // The width left between the side margins: a 320 pixel window leaves 288. It stops at 0, so a
    // tiny window does not give negative widths.
    const int room = std::max(0, width() - 2 * kOverlayMargin);
    const bool statusShown = traceStatusShown();
    // Asks whether the panel would be visible if this page were, so the layout also works before
    // the page itself is shown.
    if (m_attribution->isVisibleTo(this)) {
        QWidget* content = m_attribution->widget();
        const int attributionWidth
            = std::min({ kAttributionMaxWidth, room, content ? content->sizeHint().width() + 8 : room });
        const int contentHeight = content
            ? (content->hasHeightForWidth() ? content->heightForWidth(attributionWidth)
                                            : content->sizeHint().height())
            : 0;
        // At least 1 and at most 120 pixels high; longer content is scrolled.
        const int attributionHeight = std::min(kAttributionMaxHeight, std::max(contentHeight, 1));
        // With the status showing, the panel moves up from 40 to 80 pixels above the bottom edge.
        // In a 600 pixel high window, a panel 60 high then starts at 460.
        const int bottom = statusShown ? 80 : 40;
        m_attribution->setGeometry(
            kOverlayMargin, height() - bottom - attributionHeight, attributionWidth, attributionHeight);
        m_attribution->raise();
    }
    // The status lies above the attribution where a narrow window makes them meet.
    if (statusShown) {
        QWidget* body = m_status->child();
        // Texts and visibility may just have changed, so the layout is brought up to date before
        // its size hint is read.
        body->layout()->activate();
        int statusWidth = std::min({ kStatusMaxWidth, room, std::max(body->sizeHint().width(), 0) });
        // Closed, the status is only as wide as its content. Open, it takes the full 280 pixels or
        // what the window allows: at a width of 300 that is 268.
        if (m_details)
            statusWidth = std::min(kStatusMaxWidth, room);
        // Wrapped text grows taller as it gets narrower, so the height is worked out from the
        // final width.
        const int statusHeight
            = body->hasHeightForWidth() ? body->heightForWidth(statusWidth) : body->sizeHint().height();
        // Anchored to the bottom right corner, so opening the card makes the status grow upwards
        // and to the left.
        m_status->setGeometry(width() - kOverlayMargin - statusWidth,
            height() - kOverlayMargin - statusHeight, statusWidth, statusHeight);
        // A card that has just been shown is laid out now, not on the next pass: it would be drawn
        // once with its text in the width it had while hidden.
        m_status->layout()->activate();
        if (m_card->isVisibleTo(m_status))
            m_card->layout()->activate();
        m_status->raise();
    }
    // Raised last, so both buttons stay reachable where a small window makes the other overlays
    // reach them.
    m_close->raise();
    m_traceHelp->raise();
}

void TourPreviewMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void TourPreviewMap::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The check on m_trace skips an event that arrives before the constructor has made the button,
    // which rebuild uses.
    if (event->type() == QEvent::LanguageChange && m_trace)
        rebuild();
}

// Opens the preview as a page and finishes when pushPage does. Without a navigator or without
// stops it returns at once and no page is made. The context is used only before the wait, so the
// coroutine does not need it afterwards.
QCoro::Task<void> openTourPreviewMap(QWidget* context, TourPreviewMapArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator || args.stops.isEmpty())
        co_return;
    auto* page = new TourPreviewMap(std::move(args), context);
    co_await navigator->pushPage(page, QStringLiteral("tour-preview-map"));
}

} // namespace orvanta
