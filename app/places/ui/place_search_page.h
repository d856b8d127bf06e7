#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "links/map.h"
#include "links/places.h"
#include "models/place.h"
#include "places/ui/place_search_list.h"
#include "services/place_search_service.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace orvanta {

class FormattedLineEdit;
class IconButton;
class LinearProgress;

// Pushes the page variant above `context` and completes with the chosen place, or none.
QCoro::Task<std::optional<SavedPlace>> openPlaceSearch(QWidget* context, PlaceSearchArgs args);

inline constexpr qint64 kPlaceSearchPauseMs = 400;
inline constexpr qint64 kHomeSearchPauseMs = 650;
inline constexpr qint64 kPlaceSearchTimeoutMs = 20000;

// The saved places searched by folded tokens. Folded keys are made once per place, since the list is
// fixed for the life of a search screen and typing re-runs the match on every keystroke.
class SavedPlaceMatcher {
public:
    explicit SavedPlaceMatcher(QList<SavedPlace> places);

    // The places whose folded "name address city country" contains every token of the folded
    // query (all places for no token): names that start with the whole folded query first, then by
    // folded name; equal names keep the list's order.
    QList<SavedPlace> matches(const QString& query) const;

private:
    QList<SavedPlace> m_places;
    QStringList m_names; // folded
    QStringList m_haystacks; // folded name, address, city and country
    QList<int> m_byName; // indexes ordered by folded name, equal names in list order
};

// The map results to list: duplicates of saved places dropped and, in the home panel, exact folded
// names first. The home panel compares with every saved place by the same-place rule; the page with
// the matching saved places only, by provider id or by folded name within 0.0001°.
QList<SavedPlace> shownMapResults(const QList<SavedPlace>& results, const QList<SavedPlace>& savedPlaces,
    const QList<SavedPlace>& matchingSaved, const QString& foldedQuery, bool homeMode);

// The one place-finding screen: saved places matched as the user types and the map's places
// worldwide after a pause; a row closes it with that place, "Choose on the map" with a picked one.
class PlaceSearchPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceSearchPage(PlaceSearchArgs args, QWidget* parent = nullptr);
    ~PlaceSearchPage() override;

    // One entry of the list below the field.
    using ListItem = PlaceSearchItem;

    const PlaceSearchArgs& arguments() const { return m_args; }
    FormattedLineEdit* field() const { return m_field; }
    bool isSearching() const { return m_searching; }
    bool hasFailed() const { return m_failed; }
    const std::optional<QList<SavedPlace>>& mapResults() const { return m_results; }
    bool pauseRunning() const { return m_timer && m_timer->isActive(); }
    // What the list shows now, in order.
    const QList<ListItem>& items() const { return m_items; }
    PlaceSearchListView* list() const { return m_list; }

    // The search button, the keyboard's search action and the end of the pause.
    QCoro::Task<void> runMapSearch();
    QCoro::Task<void> chooseOnMap();
    // Closes the screen with `place` (a row, the map) or without one (the panel's close button).
    void finish(const std::optional<SavedPlace>& place);
    // The list item whose row holds the keyboard focus, or -1 (the field, say).
    int focusedItem() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    void queryChanged();
    void startMapSearch();
    void cancelPause();
    void redraw();
    QList<ListItem> listItems() const;
    Clock& clock() const;
    QString trimmedQuery() const;
    void buildField(QWidget* body, QVBoxLayout* column);
    void buildList(QWidget* body, QVBoxLayout* column);
    // Closes with `place` once the tap or key that chose it has been handled: closing deletes the
    // list under it.
    void chooseLater(const SavedPlace& place);

    PlaceSearchArgs m_args;
    PlaceSearchService m_service;
    SavedPlaceMatcher m_matcher;
    FormattedLineEdit* m_field = nullptr;
    IconButton* m_clear = nullptr;
    IconButton* m_search = nullptr;
    LinearProgress* m_progress = nullptr;
    QLabel* m_failedText = nullptr;
    PlaceSearchListView* m_list = nullptr;
    QList<ListItem> m_items;

    std::unique_ptr<Timer> m_timer;
    std::optional<QString> m_lastQuery;
    bool m_lastComposing = false;
    bool m_composing = false;
    std::optional<QList<SavedPlace>> m_results;
    bool m_searching = false;
    bool m_failed = false;
    bool m_closed = false;
    Generation m_generation;
    AliveGuard m_alive;
};

} // namespace orvanta
