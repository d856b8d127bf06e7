#pragma once

#include "core/async.h"
#include "models/place.h"
#include "models/place_point.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class Clock;

// The nearby search for the tapped point.
using TourPoiSearch = std::function<QCoro::Task<QList<SavedPlace>>()>;

// How far a saved place may lie from the tapped point and still be offered without the search
// naming it.
inline constexpr double kTourPoiNearMeters = 250;
inline constexpr qint64 kTourPoiSearchLimitMs = 20000;

// One row of the picker: the place, and who it is: a saved place by its position in the saved list,
// or a search result by its search and position. A choice is kept by this identity, so a result
// chosen before a Retry stays chosen (and is what the picker hands back) once its row is gone.
struct TourPoiEntry {
    SavedPlace place;
    bool saved = false; // one of the user's saved places
    int search = -1; // for a search result: the number of the search that found it
    int index = 0; // position in the saved list or in that search's results

    bool sameEntry(const TourPoiEntry& other) const
    {
        return saved == other.saved && search == other.search && index == other.index;
    }
};

// The rows for the saved places and the results known so far: the saved places that a result names
// or that lie within 250 m of `point` (nearest first), then each result not yet listed, replaced by
// the first saved place that is the same place.
QList<TourPoiEntry> tourPoiEntries(
    const QList<SavedPlace>& savedPlaces, const QList<SavedPlace>& results, PlacePoint point, int search = 0);

// Turns a tap on an empty map point into a real place: the saved places near it and the points of
// interest the nearby search finds there, one of which the user chooses.
class TourPoiPicker : public QWidget {
    Q_OBJECT
public:
    enum class SearchState { running, succeeded, failed };

    // `savedPlaces`: those with an id and a valid point.
    TourPoiPicker(TourPoiSearch search, QList<SavedPlace> savedPlaces, PlacePoint point,
        Clock* clock = nullptr, QWidget* parent = nullptr);
    ~TourPoiPicker() override;

    QList<TourPoiEntry> entries() const;
    SearchState state() const { return m_state; }
    // The last completed search failed, and no later one has completed yet.
    bool failureShown() const;
    std::optional<SavedPlace> chosen() const;

    void choose(int row);
    // Starts the search again.
    void retry();
    // Hands the chosen place to `onConfirmed` and closes the picker's route.
    void confirm();
    void setOnConfirmed(std::function<void(const SavedPlace&)> onConfirmed)
    {
        m_onConfirmed = std::move(onConfirmed);
    }

private:
    QCoro::Task<void> load();
    void rebuild();

    TourPoiSearch m_search;
    QList<SavedPlace> m_savedPlaces;
    PlacePoint m_point;
    Clock* m_clock;
    int m_searchNumber = 0;
    SearchState m_state = SearchState::running;
    bool m_failed = false; // the last completed search failed
    QList<SavedPlace> m_results; // of the current search, once it succeeded
    std::optional<TourPoiEntry> m_chosen;
    std::function<void(const SavedPlace&)> m_onConfirmed;

    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    AppButton* m_confirm = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
