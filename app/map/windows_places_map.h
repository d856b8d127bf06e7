#pragma once

#include "core/async.h"
#include "map/map_scene.h"
#include "platform/web_view.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace orvanta {

class CircularProgress;
class LinearProgress;

// One interactive map: its own visible browser with the map page, started with the scene document
// and updated with every later one. Page events become the scene's callbacks; attribution links of
// the provider open outside. Over the page lie a loading ring, a thin bar while a point of interest
// loads, and a failure panel with Retry.
class WindowsPlacesMap : public QWidget {
    Q_OBJECT
public:
    WindowsPlacesMap(MapScene scene, Json document, std::function<void()> onTap,
        std::function<void(MapCameraSnapshot)> onCamera, QWidget* parent = nullptr);
    ~WindowsPlacesMap() override;

    // The holder's new scene: the page gets its markers, lines and flags, and moves only for a new
    // revision or centre. A document the page already holds is not sent again (a tab switch or a
    // rebuild of the screen hands over the same one). A scene that says how its places came from
    // the ones shown (`MapScene::placesEdit`) is taken at its word: its places are not compared.
    void setScene(MapScene scene, Json document);
    // Moves the page to `camera` (after the full-screen map handed it back).
    QCoro::Task<void> restore(MapCameraSnapshot camera);

    const MapScene& scene() const { return m_scene; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool poiLoading() const { return m_poiLoading; }
    WebViewWidget* browserView() const { return m_view; }
    // Raised by every preparation; callbacks of an older one do nothing.
    quint64 generation() const { return m_generation; }
    // The scene document as the page gets it: with the device position once one was found. The
    // places are written from the scene's list each time; the map keeps no copy of them as text.
    Json arguments() const;
    // A page event, as the page's "mapEvent" handler passes it on.
    void handleEvent(const Json& event);
    // Runs Retry as the failure panel's button does.
    void retry();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> prepare();
    void fail(quint64 generation);
    void paintFailurePanel();
    QCoro::Task<void> update(bool move, std::optional<MapCameraSnapshot> camera = std::nullopt);
    bool sameOwner() const;
    bool shown() const { return m_alive.token().alive(); }
    void openAttribution(const QUrl& url);
    void onLoadStopped(quint64 generation, const QUrl& url);
    void refreshLayers();

    MapScene m_scene;
    Json m_document;
    std::function<void()> m_onTap;
    std::function<void(MapCameraSnapshot)> m_onCamera;

    QPointer<WebViewWidget> m_view;
    WebController* m_controller = nullptr;
    bool m_loading = true;
    bool m_failed = false;
    bool m_poiLoading = false;
    bool m_booted = false;
    bool m_prepareScheduled = false;
    // Whether the page holds `m_document` with `m_pagePosition` as the user's position; `m_pushes`
    // tells a failed push from one that a newer push has overtaken.
    bool m_pageCurrent = false;
    std::optional<PlacePoint> m_pagePosition;
    quint64 m_pushes = 0;
    // The place list the page holds, by the number of the push that brought it (0 for the boot's),
    // which later pushes send only their differences from; shared with the scene it came from.
    // None when unknown (a push failed, a new page): the next push sends all.
    std::optional<quint64> m_pageRevision;
    QList<SavedPlace> m_pagePlaces;
    // The splices from `m_pagePlaces` to the scene's places, gathered from the edits the screen
    // handed over with its scenes; none once a scene came without one (the lists are then compared).
    std::optional<QList<MapPlacesEdit::Splice>> m_pageSplices;
    quint64 m_generation = 0;
    std::optional<QString> m_owner;

    CircularProgress* m_ring = nullptr;
    LinearProgress* m_poiBar = nullptr;
    QWidget* m_failurePanel = nullptr;
    QLabel* m_failureIcon = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
