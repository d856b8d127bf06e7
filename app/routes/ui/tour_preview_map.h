#pragma once

#include "links/map.h"
#include "links/routes.h"
#include "routes/travel_distance.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;

namespace orvanta {

class AppButton;
class CircularProgress;
class FilledTonalIconButton;
class GoogleRouteAttribution;
class IconButton;
class LinearProgress;
class TapSurface;
class WebPointerShield;

// The markers of a tour's stops, made for the map alone: the stop's key as id, "n · name" as name and
// the number as icon, at the stop's point.
QList<SavedPlace> tourPreviewMarkers(const QList<TourStop>& stops);
// The view that shows every stop of a tour, across the antimeridian when that is shorter; none
// without a stop on the globe.
std::optional<MapCameraSnapshot> tourStopsCamera(const QList<TourStop>& stops);
// The mode leg `leg` is routed by: its stop's connection while that still targets the next stop's
// point exactly, else the tour's.
QString tourPreviewLegMode(const QList<TourStop>& stops, int leg, const QString& mode);
// The path drawn for a leg routed by `mode`: none when the router answered another mode, a path of
// fewer than 2 or more than 20,000 points, or a point off the globe.
std::optional<QList<PlacePoint>> tourPreviewPath(const TravelRoute& route, const QString& mode);

// A tour's stops full screen, numbered in order, with the routed path of each leg drawn as it arrives.
// Legs are asked one after the other through the caller's route cache; a leg without a drawable path
// is counted, not reported, and Retry asks again only for the legs not drawn yet.
class TourPreviewMap : public QWidget {
    Q_OBJECT
public:
    explicit TourPreviewMap(TourPreviewMapArgs args, QWidget* parent = nullptr);
    ~TourPreviewMap() override;

    int total() const;
    int done() const { return m_done; }
    bool loading() const { return m_loading; }
    const QSet<int>& failed() const { return m_failed; }
    const QMap<int, QList<PlacePoint>>& paths() const { return m_paths; }
    QList<TravelRoute> attributedRoutes() const { return m_attributions.values(); }
    bool showTrace() const { return m_showTrace; }
    bool detailsOpen() const { return m_details; }
    // The loading progress or the count of unavailable legs is shown.
    bool traceStatusShown() const;
    // What the details card says, and the indicator's accessible label.
    QString statusText() const;
    MapScene scene() const;
    MapSceneWidget* map() const { return m_map; }

    void toggleTrace();
    void toggleDetails();
    void closeDetails();
    // Asks for the legs not drawn yet; nothing while a load runs.
    void retry();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> load();
    void rebuild();
    void refreshStatus();
    void refreshAttribution();
    void placeOverlays();

    TourPreviewMapArgs m_args;
    QMap<int, QList<PlacePoint>> m_paths;
    QSet<int> m_failed;
    QMap<int, TravelRoute> m_attributions;
    std::optional<MapCameraSnapshot> m_camera;
    bool m_showTrace = true;
    bool m_loading = false;
    bool m_details = false;
    int m_generation = 0;
    int m_done = 0;

    QPointer<MapSceneWidget> m_map;
    QWidget* m_close = nullptr;
    QWidget* m_traceHelp = nullptr;
    FilledTonalIconButton* m_trace = nullptr;
    QScrollArea* m_attribution = nullptr;
    int m_attributedCount = -1;
    WebPointerShield* m_status = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_cardText = nullptr;
    LinearProgress* m_cardProgress = nullptr;
    AppButton* m_retry = nullptr;
    TapSurface* m_indicator = nullptr;
    CircularProgress* m_spinner = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_indicatorText = nullptr;
};

// Pushes the preview of `args.stops` above `context` as a full-screen page and completes when it
// closes; nothing opens without stops.
QCoro::Task<void> openTourPreviewMap(QWidget* context, TourPreviewMapArgs args);

} // namespace orvanta
