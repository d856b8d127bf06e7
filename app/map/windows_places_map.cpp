#include "map/windows_places_map.h"

#include "app_localizations.h"
#include "map/desktop_maps.h"
#include "platform/url_launcher.h"
#include "platform/web_view.h"
#include "services/desktop_location.h"
#include "services/map_page_protocol.h"
#include "services/outside_link.h"
#include "shell/frame_callbacks.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_information.h"
#include "ui/shared/link_fallback.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

namespace orvanta {

namespace {
Q_LOGGING_CATEGORY(lcMap, "orvanta.map")
}

namespace {

constexpr char32_t kMapOutlineIcon = 0xe55b; // Material "map"

// Named coroutine (not a capturing lambda) so nothing it needs lives in a closure that may go first.
QCoro::Task<void> deliverEvent(QPointer<WindowsPlacesMap> map, quint64 generation, Json event)
{
    // Events of a browser that Retry replaced are dropped.
    if (map && map->generation() == generation)
        map->handleEvent(event);
    co_return;
}

} // namespace

WindowsPlacesMap::WindowsPlacesMap(MapScene scene, Json document, std::function<void()> onTap,
    std::function<void(MapCameraSnapshot)> onCamera, QWidget* parent)
    : QWidget(parent)
    , m_scene(std::move(scene))
    , m_document(std::move(document))
    , m_onTap(std::move(onTap))
    , m_onCamera(std::move(onCamera))
{
    setObjectName(QStringLiteral("windows-places-map"));
    setMinimumSize(80, 80);
    // The places are the scene's own list; a copy as text would only double what 100,000 cost.
    m_document.erase("places");

    m_ring = new CircularProgress(this, 40);
    m_poiBar = new LinearProgress(this);
    m_poiBar->setFixedHeight(4);

    m_failurePanel = new QWidget(this);
    m_failurePanel->setObjectName(QStringLiteral("map-failure-panel"));
    m_failurePanel->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_failurePanel);
    column->addStretch();
    m_failureIcon = new QLabel(m_failurePanel);
    m_failureIcon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_failureIcon);
    auto* message = new QLabel(textsOf(this).mapNotConfigured(), m_failurePanel);
    message->setObjectName(QStringLiteral("map-failure-message"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    column->addWidget(message);
    auto* retryButton = new AppButton(
        ButtonVariant::outlined, MaterialIcons::refresh, textsOf(this).retry(), m_failurePanel);
    retryButton->setObjectName(QStringLiteral("map-retry"));
    connect(retryButton, &QPushButton::clicked, this, [this] { retry(); });
    column->addWidget(retryButton, 0, Qt::AlignHCenter);
    column->addStretch();
    paintFailurePanel();

    refreshLayers();
}

// The panel's own colours follow the screen's theme, or its text would vanish on a theme turned dark.
void WindowsPlacesMap::paintFailurePanel()
{
    const ThemeData& theme = Theme::of(this);
    m_failureIcon->setPixmap(
        materialIconPixmap(kMapOutlineIcon, theme.colors.onSurfaceVariant, 40, devicePixelRatioF()));
    QPalette palette = m_failurePanel->palette();
    palette.setColor(QPalette::Window, theme.colors.surfaceContainerLow);
    m_failurePanel->setPalette(palette);
}

void WindowsPlacesMap::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (m_failurePanel && isThemeEvent(event->type()))
        paintFailurePanel();
}

WindowsPlacesMap::~WindowsPlacesMap()
{
    ++m_generation;
}

void WindowsPlacesMap::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_prepareScheduled)
        return;
    m_prepareScheduled = true;
    // The web engine starts only after the window has drawn its first frame.
    afterNextFrame(this, [self = QPointer<WindowsPlacesMap>(this)] {
        if (self)
            runDetached(self->prepare(), QStringLiteral("map view"));
    });
}

void WindowsPlacesMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshLayers();
}

bool WindowsPlacesMap::sameOwner() const
{
    try {
        return DesktopMaps::instance().sameOwner(m_owner);
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> WindowsPlacesMap::prepare()
{
    const quint64 generation = ++m_generation;
    m_booted = false;
    const AliveToken alive = m_alive.token();
    try {
        DesktopMaps& maps = DesktopMaps::instance();
        m_owner = maps.owner();
        std::shared_ptr<WebEnvironment> environment = co_await maps.environment();
        if (!alive || m_generation != generation || !sameOwner())
            co_return;

        QPointer<WindowsPlacesMap> self(this);
        WebCallbacks callbacks;
        callbacks.loadStopped = [self, generation](const QUrl& url) {
            if (self)
                self->onLoadStopped(generation, url);
        };
        callbacks.loadFailed = [self, generation](const QUrl& url, const QString&) {
            if (self && DesktopMaps::ownPage(url))
                self->fail(generation);
        };
        callbacks.navigation = [self](const NavigationAction& action) {
            if (DesktopMaps::ownPage(action.url))
                return NavigationDecision::allow;
            if (action.linkActivated && self)
                self->openAttribution(action.url);
            return NavigationDecision::cancel;
        };
        callbacks.newWindow = [self](const NewWindowAction& action) {
            if (action.userInitiated && self)
                self->openAttribution(action.url);
        };
        WebViewWidget* view
            = environment->createView(DesktopMaps::settings(), DesktopMaps::mapUri(), callbacks, this);
        m_view = view;
        m_controller = &view->controller();
        maps.bind(*m_controller,
            [self, generation](Json event) { return deliverEvent(self, generation, std::move(event)); });
        view->show();
        refreshLayers();
    } catch (...) {
        if (alive)
            fail(generation);
    }
}

void WindowsPlacesMap::onLoadStopped(quint64 generation, const QUrl& url)
{
    if (m_booted || m_generation != generation || !m_controller || !sameOwner() || !DesktopMaps::ownPage(url))
        return;
    m_booted = true;
    m_pageCurrent = false;
    m_pageRevision.reset();
    m_pagePlaces.clear();
    // The boot hands the page the scene's places: later edits are measured from them.
    m_pageSplices.emplace();
    QString language = textsOf(this).localeName();
    language.replace(QLatin1Char('_'), QLatin1Char('-'));
    // What the boot hands the page, to tell afterwards whether a scene came meanwhile.
    struct Booted {
        Json settings;
        QList<SavedPlace> places;
        std::optional<PlacePoint> position;
    };
    auto boot = [](QPointer<WindowsPlacesMap> self, quint64 g, WebController* controller, QString tag,
                    Json scene, Booted booted) -> QCoro::Task<void> {
        try {
            co_await DesktopMaps::instance().boot(*controller, true, tag, std::move(scene));
            if (self && self->m_generation == g) {
                qCInfo(lcMap) << "Map drawn";
                self->m_loading = false;
                self->refreshLayers();
                // A scene handed over while the page booted goes to it now, as its differences from the
                // boot's places.
                self->m_pageRevision = 0;
                self->m_pagePlaces = std::move(booted.places);
                if (booted.settings == self->m_document && booted.position == DesktopLocation::lastPosition()
                    && sameMapPlaces(self->m_pagePlaces, self->m_scene.places)) {
                    self->m_pageCurrent = true;
                    self->m_pagePosition = booted.position;
                } else {
                    runDetached(self->update(false), QStringLiteral("map update"));
                }
            }
        } catch (...) {
            if (self)
                self->fail(g);
        }
    };
    runDetached(boot(QPointer<WindowsPlacesMap>(this), generation, m_controller, language, arguments(),
                    Booted { m_document, m_scene.places, DesktopLocation::lastPosition() }),
        QStringLiteral("map boot"));
}

void WindowsPlacesMap::fail(quint64 generation)
{
    if (m_generation != generation)
        return;
    m_failed = true;
    m_loading = false;
    refreshLayers();
}

void WindowsPlacesMap::retry()
{
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = nullptr;
    m_controller = nullptr;
    m_failed = false;
    m_loading = true;
    m_poiLoading = false;
    refreshLayers();
    runDetached(prepare(), QStringLiteral("map view"));
}

Json WindowsPlacesMap::arguments() const
{
    // The places stand where the page's document has them: before the selected point.
    Json document = Json::object();
    bool placed = false;
    for (auto it = m_document.begin(); it != m_document.end(); ++it) {
        if (it.key() == "selected" && !placed) {
            document["places"] = mapPlacesJson(m_scene.places);
            placed = true;
        }
        document[it.key()] = it.value();
    }
    if (!placed)
        document["places"] = mapPlacesJson(m_scene.places);
    if (const auto position = DesktopLocation::lastPosition())
        document["userCoordinate"] = mapPointJson(*position);
    return document;
}

void WindowsPlacesMap::setScene(MapScene scene, Json document)
{
    document.erase("places");
    const bool move = mapSceneMoves(m_scene, scene);
    // Screens hand over their scene on every rebuild (a focus change, a tab switch, a resize): the
    // same places, mostly the very same list, cost a comparison and nothing else. The page's list
    // stays what later pushes are measured against until one goes out.
    bool placesChanged = false;
    const MapPlacesEdit* edit = scene.placesEdit.get();
    if (edit && m_scene.placesRevision != 0 && edit->from == m_scene.placesRevision) {
        // The screen followed its list change by change and says what changed: at 100,000 places a
        // comparison would cost more than drawing the change.
        placesChanged = mapPlaceSplicesDraw(m_scene.places, edit->splices);
        if (m_pageSplices) {
            m_pageSplices->append(edit->splices);
            if (m_pageSplices->size() > qsizetype(kMaxPlaceChanges))
                m_pageSplices.reset();
        }
    } else if (scene.placesRevision == 0 || scene.placesRevision != m_scene.placesRevision) {
        placesChanged = !sameMapPlaces(m_scene.places, scene.places);
        // Equal places in another list leave the splices as they were; anything else is unknown.
        if (placesChanged)
            m_pageSplices.reset();
    }
    m_scene = std::move(scene);
    // The page holds these places already: the list it was sent (outlines read ahead of the
    // places, say) need not be kept beside them.
    if (!placesChanged && m_pageCurrent) {
        m_pagePlaces = m_scene.places;
        m_pageSplices.emplace();
    }
    if (placesChanged || document != m_document) {
        m_document = std::move(document);
        m_pageCurrent = false;
    }
    // The page keeps its places; sending the same 10,000 again would only make it read them.
    if (!move && m_pageCurrent && m_pagePosition == DesktopLocation::lastPosition())
        return;
    runDetached(update(move), QStringLiteral("map update"));
}

QCoro::Task<void> WindowsPlacesMap::restore(MapCameraSnapshot camera)
{
    return update(true, camera);
}

QCoro::Task<void> WindowsPlacesMap::update(bool move, std::optional<MapCameraSnapshot> camera)
{
    if (!m_controller || m_loading || !sameOwner())
        co_return;
    // All but the places, which go whole only to a page whose list is unknown: otherwise their
    // differences from what it holds (nothing for a move or a new position), so a change of one
    // place among 100,000 is not 100,000 places for the page to read.
    Json scene = Json::object();
    for (auto it = m_document.begin(); it != m_document.end(); ++it)
        if (it.key() != "places")
            scene[it.key()] = it.value();
    if (const auto position = DesktopLocation::lastPosition())
        scene["userCoordinate"] = mapPointJson(*position);
    std::optional<Json> changes;
    if (m_pageRevision)
        changes = m_pageSplices ? mapPlaceSplicesJson(*m_pageSplices)
                                : mapPlaceListChanges(m_pagePlaces, m_scene.places);
    if (!move) {
        scene.erase("center");
        scene.erase("camera");
    }
    if (camera) {
        scene["camera"] = camera->toNative();
        scene["center"] = mapPointJson(camera->center);
    }
    const quint64 push = ++m_pushes;
    Json held = Json { { "revision", push } };
    if (changes) {
        held["base"] = *m_pageRevision;
        held["changes"] = std::move(*changes);
    } else {
        scene["places"] = mapPlacesJson(m_scene.places);
    }
    Json named = Json::object();
    named["scene"] = std::move(scene);
    named["move"] = move;
    named["held"] = std::move(held);
    m_pageCurrent = true;
    m_pagePosition = DesktopLocation::lastPosition();
    m_pageRevision = push;
    m_pagePlaces = m_scene.places;
    m_pageSplices.emplace();
    const AliveToken alive = m_alive.token();
    bool delivered = false;
    bool refused = false;
    try {
        const ScriptResult result = co_await m_controller->callAsync(
            QStringLiteral("return window.orvanta.update(scene,move,held);"), std::move(named));
        delivered = result.ok();
        // A page that does not hold the list the differences are from says so, and keeps its scene.
        refused = delivered && changes && result.value && result.value->is_boolean()
            && !result.value->get<bool>();
    } catch (...) { }
    if (!alive || m_pushes != push)
        co_return;
    if (refused) {
        m_pageRevision.reset();
        co_await update(move, camera);
        co_return;
    }
    // A push that fails leaves the page on an older scene; the next one sends everything.
    if (!delivered) {
        m_pageCurrent = false;
        m_pageRevision.reset();
    }
}

void WindowsPlacesMap::handleEvent(const Json& event)
{
    if (!sameOwner() || !event.is_object())
        return;
    const auto typeEntry = event.find("type");
    if (typeEntry == event.end() || !typeEntry->is_string())
        return;
    const std::string type = typeEntry->get<std::string>();
    if (type == "markersDrawn") {
        // Once per run: the moment the user first sees the archive's places, which is what a slow
        // start is judged by (the map's own boot comes long before with a large archive).
        static bool logged = false;
        if (!logged) {
            logged = true;
            const auto number = [&event](const char* key) {
                const auto found = event.find(key);
                return found != event.end() && found->is_number() ? qint64(found->get<double>()) : qint64(0);
            };
            qCInfo(lcMap).noquote() << QStringLiteral(
                "Markers in view drawn: %1 places, read by the page in %2 ms over %3 frames, drawn in %4 ms")
                                           .arg(number("places"))
                                           .arg(number("sinceScene"))
                                           .arg(number("frames"))
                                           .arg(number("drawMs"));
        }
        return;
    }
    if (type != "cameraChanged") {
        // A dialog or page over the map's screen takes the taps meant for what it covers.
        if (Route* route = Navigator::routeOf(this); route && !route->isCurrent())
            return;
    }
    if (type == "cameraChanged") {
        if (const auto camera = MapCameraSnapshot::fromNative(event); camera && m_onCamera)
            m_onCamera(*camera);
    } else if (type == "mapTapped") {
        if (m_onTap)
            m_onTap();
    } else if (type == "placeSelected") {
        const auto id = event.find("id");
        if (id == event.end() || !id->is_string() || !m_scene.onPlaceSelected)
            return;
        const QString wanted = toQString(*id);
        for (const SavedPlace& place : m_scene.places) {
            if (place.id == wanted) {
                auto callback = m_scene.onPlaceSelected;
                callback(place);
                return;
            }
        }
    } else if (type == "pointSelected") {
        if (const auto point = mapEventPoint(event); point && m_scene.onPointSelected) {
            auto callback = m_scene.onPointSelected;
            callback(*point);
        }
    } else if (type == "poiSelected") {
        if (const auto place = poiPlaceFromEvent(event); place && m_scene.onPoiSelected) {
            auto callback = m_scene.onPoiSelected;
            callback(*place);
        }
    } else if (type == "poiLoading") {
        const auto loading = event.find("loading");
        m_poiLoading = loading != event.end() && loading->is_boolean() && loading->get<bool>();
        refreshLayers();
    } else if (type == "poiFailed") {
        showSnackBar(this, textsOf(this).searchFailed());
    }
}

void WindowsPlacesMap::openAttribution(const QUrl& url)
{
    QString domain;
    try {
        domain = DesktopMaps::instance().mapSettings().providerWebDomain;
    } catch (...) {
        return;
    }
    if (!externalMapLinkAllowed(url, domain))
        return;
    openOutsideLink(placeUrlLauncher(this), url, QStringLiteral("map attribution"),
        [self = QPointer<QWidget>(this)](const QUrl& refused) { showLinkFallback(self, refused); });
}

void WindowsPlacesMap::refreshLayers()
{
    const QRect area = rect();
    if (m_view) {
        m_view->setGeometry(area);
        m_view->lower();
    }
    m_ring->setVisible(m_loading && !m_failed);
    m_ring->move(area.center() - QPoint(m_ring->sizeHint().width() / 2, m_ring->sizeHint().height() / 2));
    m_ring->resize(m_ring->sizeHint());
    m_ring->raise();
    m_poiBar->setGeometry(0, 0, area.width(), 4);
    m_poiBar->setVisible(m_poiLoading);
    m_poiBar->raise();
    m_failurePanel->setGeometry(area);
    m_failurePanel->setVisible(m_failed);
    m_failurePanel->raise();
}

} // namespace orvanta
