#pragma once

#include "core/async.h"
#include "core/json.h"
#include "links/tours.h"
#include "models/tour.h"
#include "tours/tours_list_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace orvanta {

struct RowMenuEntry;

class AppButton;
class MainAddButtonOverlay;
class RefreshableList;
class ToursListModel;
class ToursListView;

// What the Tours tab lists, as four lists of backend rows.
struct ToursTabContent {
    QList<Json> ownTours;
    QList<Json> receivedTours;
    // Travel groups whose `tour` is a map.
    QList<Json> groups;
    // Group invitations that give access to the group's tour.
    QList<Json> invitations;
};

// Sorts the four answers of a load into the tab's lists. Own tours that a group took over (`tour_bound`)
// show only with their group. Rows that are not maps are left out: one damaged row must not keep
// the whole tab on its retry button. A received answer that is neither a list nor null throws.
ToursTabContent toursTabContent(const QList<Json>& ownRows, const Json& receivedRows,
    const QList<Json>& groupRows, const QList<Json>& invitationRows);

// Loads the rows of one of the user's group lists: "" for the groups, "invitations" for the pending
// invitations. The travel groups feature provides it; without it no group request is sent and both
// lists are empty.
using TourGroupLists = std::function<QCoro::Task<QList<Json>>(const QString& list)>;

// The Tours tab: the user's own tours, the tours of their travel groups and the tours others shared
// with them. The lists are never changed in place: everything goes through the tour's own page, the
// editor or the group section and ends in a new load.
class ToursPage : public QWidget, public ToursPlacesReceiver {
    Q_OBJECT
public:
    enum class Phase { loading, failed, loaded };

    explicit ToursPage(ToursPageArgs args, TourGroupLists groupLists = {}, QWidget* parent = nullptr);
    ~ToursPage() override;

    Phase phase() const { return m_phase; }
    const ToursTabContent& content() const { return m_content; }
    // The rows of the own or the received tours; they follow each load tour by tour.
    ToursListModel* toursModel(bool received) const { return received ? m_receivedTours : m_ownTours; }
    ToursListView* toursView(bool received) const { return received ? m_receivedView : m_ownView; }

    // Starts a new load and completes when the newest load has ended (a newer one started meanwhile
    // replaces the one this call started).
    QCoro::Task<void> refresh();
    // Hands the tab the user's saved places; another list than the one it has starts a new load.
    void setSavedPlaces(QList<SavedPlace> places) override;
    void reloadTours() override { startLoad(); }

    // Opens the editor for a new tour; when it closes the places may have changed, and the tab
    // loads again.
    QCoro::Task<void> newTour();
    // Opens a tour's own page; the tab loads again when it closes.
    QCoro::Task<void> openTour(TourRecord tour, bool received, std::optional<TourPageAction> action = {});
    // The row's menu: Open, then what the tour's page offers for it, in the page's terms.
    QList<RowMenuEntry> rowMenu(const TourRecord& tour, bool received);
    // The loaded list's row of `tour`, if the list is loaded and still holds it.
    std::optional<TourRecord> loadedTour(const TourRecord& tour, bool received) const;
    QCoro::Task<void> openSharing(TourRecord tour, bool received);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startLoad();
    // Holds the opening flag while a page opened from the tab is shown; when it has closed, runs
    // `afterClose` and, while the tab stands, loads again.
    QCoro::Task<void> whileOpen(QCoro::Task<void> shown, std::function<void()> afterClose);
    QCoro::Task<void> load(quint64 generation);
    void showPhase();
    void fillList();
    QWidget* archiveSection(bool received);
    ToursListView* makeToursView(ToursListModel* model, bool received);
    // The live card of the row under the pointer: the card widget with its menu, inside the
    // sharing feature's swipe where there is one.
    QWidget* liveRow(const TourRecord& tour, bool received, QWidget* parent);
    // The words of a tour's row in the page's language.
    ToursListModel::Words rowWords(const TourRecord& tour) const;
    QCoro::Task<void> showCountryNames();
    void refreshPlacement();

    ToursPageArgs m_args;
    TourGroupLists m_groupLists;
    Phase m_phase = Phase::loading;
    ToursTabContent m_content;
    // A list has been shown: a reload keeps it in view until the new one is ready.
    bool m_listShown = false;
    Generation m_generation;
    // Ends when the newest load ends; every refresh started meanwhile waits on the same one.
    Completion<void> m_settled;
    bool m_opening = false;

    QLabel* m_title = nullptr;
    QStackedWidget* m_states = nullptr;
    QWidget* m_pending = nullptr;
    QWidget* m_failed = nullptr;
    AppButton* m_retry = nullptr;
    RefreshableList* m_list = nullptr;
    ToursListModel* m_ownTours = nullptr;
    ToursListModel* m_receivedTours = nullptr;
    // Kept across loads, so that a reload changes only the rows that differ; the sections around
    // them are made again with each fill.
    ToursListView* m_ownView = nullptr;
    ToursListView* m_receivedView = nullptr;
    MainAddButtonOverlay* m_add = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
