#pragma once

#include "core/async.h"
#include "links/transfer.h"
#include "models/place.h"
#include "models/tour.h"
#include "services/place_search_service.h"
#include "transfer/apple_maps_route_import.h"

#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class AppleRoutePointRow;
class LinearProgress;
class PlaceGeographyService;

// What the page takes from its surroundings; tests put their own in.
struct AppleRouteImportEnvironment {
    // The short-link client of each reading (none: Qt Network).
    AppleMapsRouteImport::ClientFactory clients;
    // The map page's requests for resolving places and their geography (none: the program's map).
    MapRequest mapRequest;
};

// "Import from Apple Maps": reads one route or guide link, lets the user settle each point's place,
// and starts a new tour in the editor or adds the places to the archive.
class AppleMapsRouteImportPage : public QWidget {
    Q_OBJECT
public:
    // Identifiers not found in a row before the page stops asking the map page for the rest.
    static constexpr int kRemoteMissLimit = 3;

    explicit AppleMapsRouteImportPage(AppleMapsRouteImportArgs args,
        AppleRouteImportEnvironment environment = {}, QWidget* parent = nullptr);
    ~AppleMapsRouteImportPage() override;

    const std::optional<AppleRouteDraft>& draft() const { return m_draft; }
    const QList<std::optional<SavedPlace>>& places() const { return m_places; }
    const QList<bool>& selected() const { return m_selected; }
    const QList<bool>& reviewed() const { return m_reviewed; }
    const std::optional<QString>& mode() const { return m_mode; }
    TourOrder order() const { return m_order; }
    const std::optional<AppleRouteError>& error() const { return m_error; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }

    // Every selected point has a place and is confirmed, and nothing runs.
    bool placesReady() const;
    // And a transport mode is chosen.
    bool ready() const;
    // The selected points' places as new stops, in point order.
    QList<TourStop> stops() const;
    // The points in the order their rows show.
    QList<int> rowOrder() const;

    void setLinkText(const QString& text);
    void setSelected(int index, bool selected);
    void setMode(std::optional<QString> mode);
    void setOrder(TourOrder order);
    // Every selected point counts as confirmed.
    void confirmPlaces();

    QCoro::Task<void> load();
    QCoro::Task<void> choose(int index);
    QCoro::Task<void> continueToEditor();
    QCoro::Task<void> addAllToMap();
    QCoro::Task<void> preview();

private:
    void apply(const AppleRouteDraft& draft);
    QCoro::Task<void> resolveGuide(quint64 generation, AliveToken alive);
    SavedPlace madePlace(const AppleRoutePoint& point, int index) const;
    std::shared_ptr<PlaceSearchService> searchService();
    std::shared_ptr<PlaceGeographyService> geographyService();
    void linkEdited();
    void finish(AppleRouteImportResult result);
    void rebuildRows();
    void showState();

    AppleMapsRouteImportArgs m_args;
    AppleRouteImportEnvironment m_environment;
    std::optional<AppleRouteDraft> m_draft;
    QList<std::optional<SavedPlace>> m_places;
    QList<bool> m_selected;
    QList<bool> m_reviewed;
    std::optional<QString> m_mode;
    TourOrder m_order = TourOrder::clockwise;
    std::optional<AppleRouteError> m_error;
    bool m_loading = false;
    bool m_saving = false;
    bool m_finished = false;
    quint64 m_generation = 0;
    std::shared_ptr<PlaceSearchService> m_search;
    std::shared_ptr<PlaceGeographyService> m_geography;

    QPlainTextEdit* m_linkField;
    AppButton* m_read;
    LinearProgress* m_progress;
    QLabel* m_errorLabel;
    QWidget* m_draftBox;
    AppButton* m_addAll;
    QLabel* m_guideName;
    QWidget* m_review;
    AppButton* m_confirm;
    QLabel* m_currentOrigin;
    QComboBox* m_modeChoice;
    QWidget* m_orderBox;
    QComboBox* m_orderChoice;
    QVBoxLayout* m_rows;
    QList<AppleRoutePointRow*> m_rowWidgets;
    AppButton* m_preview;
    AppButton* m_continue;
    AliveGuard m_alive;
};

// The first Apple Maps link of `text` as the incoming notice describes it: a route, or a guide with
// its name; none when there is no such link or it does not parse.
std::optional<AppleLinkSummary> appleLinkSummary(const QString& text);

// Pushes the page above `context` and completes when it closes.
QCoro::Task<void> openAppleMapsRouteImport(QWidget* context, AppleMapsRouteImportArgs args);

} // namespace orvanta
