#pragma once

#include "core/async.h"
#include "core/json.h"
#include "links/routes.h"
#include "links/tours.h"
#include "models/saved_place_index.h"
#include "models/tour.h"
#include "models/tour_timeline.h"
#include "tours/tour_stop_list_model.h"
#include "tours/ui/tour_detail_actions.h"
#include "tours/ui/tour_stop_list.h"
#include "tours/ui/tour_stop_tile.h"
#include "ui/place_pieces/country_labels.h"

#include <QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class PopupMenuButton;
class TourDetailActions;
class TourStopNotes;

// The share rows a tour's page lists: those whose `status` is "accepted", "pending", "copied" or
// "link", in the answer's order. Anything but a list of maps gives none.
QList<Json> keptTourShares(const Json& answer);

// The distinct days of the stops, ascending.
QList<int> tourDetailDays(const QList<TourStop>& stops);

// What the page shows above its timeline, from its inputs alone.
struct TourDetailBlocks {
    // The page's insets on every side.
    int inset = 20;
    // "Shared tour: read only": another's tour that the page cannot hand to an editor.
    bool readOnlyNotice = false;
    // The planning's notes, shown on an own tour only.
    bool planningNotes = false;
    // Between the actions and the timeline.
    int timelineGap = 24;
    // The day selector: compact layout, at least two days.
    bool daySelector = false;

    bool operator==(const TourDetailBlocks&) const = default;
};

TourDetailBlocks tourDetailBlocks(
    const TourDetailArgs& args, const TourPlanning& planning, const QList<TourStop>& stops, bool compact);

// One line of the page's timeline.
struct TourDetailRow {
    enum class Kind { heading, note, stop, transfer };
    Kind kind = Kind::stop;
    // The running day of the entry (the heading's own day).
    int day = 0;
    // Stops and transfers: the stop's index in the stop list; transfers also the next stop's.
    int stop = -1;
    int next = -1;
    TourInlineNote* note = nullptr;

    bool operator==(const TourDetailRow&) const = default;
};

// The timeline as the page lays it out: only the entries of `selectedDay` (all without one), a
// heading whenever the running day changes in the compact layout, and after each stop the transfer
// to the next stop while transfers are shown and that stop is on the selected day too. The selected
// day counts only in the compact layout.
QList<TourDetailRow> tourDetailRows(const TourTimeline& timeline, const QList<TourStop>& stops,
    std::optional<int> selectedDay, bool compact, bool showTransfers);

// The date label of a day ("MMMd" in `locale`): none when the planning gives the day no date.
std::optional<QString> tourDetailDayLabel(
    const TourPlanning& planning, int day, int firstDay, const QLocale& locale);

// What the stop list needs beyond the timeline to word its rows.
struct TourStopListInputs {
    bool compact = false;
    // An own tour: every stop offers its notes (another's only those that hold some).
    bool own = false;
    // The page is busy: no stop may be added now.
    bool busy = false;
    // Whether the stop's place is one of the user's own already.
    std::function<bool(const TourStop&)> onMap;
    // Country names in the interface language (null: codes as stored) and that language's code.
    const CountryLabels* labels = nullptr;
    QString language;
};

// The page's rows as the stop list holds them: a run per day (its heading worded in the compact
// layout, empty otherwise), each stop worded as its entry shows it in the page's layout, its notes
// and whether it may be added, the free notes' texts, and the transfers between stops.
QList<TourStopGroup> tourStopGroups(const QList<TourDetailRow>& rows, const QList<TourStop>& stops,
    const TourPlanning& planning, const TourStopListInputs& inputs, const AppLocalizations& texts);

// Whether a saved place already stands for the stop's place: the stop's `placeId` is its id, or the
// names match ignoring case and both coordinates lie less than 0.00001° apart. Stricter than the
// editor's same-place test on purpose: adding a stop to the user's own places must not quietly skip a
// neighbouring place of the same name.
bool tourStopAlreadySaved(const SavedPlace& saved, const TourStop& stop);

// The photo records whose object lies in `user`'s own folder ("<user>/…", no climbing out): a stop of
// a tour someone shared names the sender's objects, which the user can neither sign nor remove.
// Without a user, none.
PlacePhotoRecords photosInOwnFolder(const PlacePhotoRecords& photos, const std::optional<QString>& user);

// The page of one tour: cover, sharing, notes, actions and the timeline by day; own tours save
// transfers and stop notes at once, and a stop's place can be added to the user's own places.
class TourDetail : public QWidget {
    Q_OBJECT
public:
    enum class ShareList { none, loading, loaded, failed };

    explicit TourDetail(TourDetailArgs args, QWidget* parent = nullptr);
    ~TourDetail() override;

    const TourDetailArgs& args() const { return m_args; }
    bool isOwn() const { return !m_args.readOnly; }
    // The stops could not be read from the record; the page shows only that.
    bool unreadable() const { return m_unreadable; }
    const QList<TourStop>& stops() const { return m_stops; }
    bool busy() const { return m_busy; }
    bool showsTransfers() const { return m_showTransfers; }
    void setShowTransfers(bool show);
    std::optional<int> selectedDay() const { return m_selectedDay; }
    void selectDay(std::optional<int> day);
    ShareList shareList() const { return m_shareList; }
    const QList<Json>& shares() const { return m_shares; }
    // What the page lays out now.
    QList<TourDetailRow> rows() const;
    // The list of the stops, notes and transfers by day (null on an unreadable tour).
    TourStopList* stopList() const { return m_stopList; }

    // Starts a new load of the share list, dropping a running one.
    QCoro::Task<void> loadShares();
    // Changes the transfer after `stopKey`: stored first for an own tour (compare-and-set with the old
    // transfer), only here for another's. Failures reach the caller and leave the stop as it was.
    QCoro::Task<void> changeTransfer(QString stopKey, TourConnection connection);
    // Stores the notes of an own tour's stop; failures reach the caller.
    QCoro::Task<void> saveStopNotes(QString stopKey, QString text);
    // Whether one of the user's places (those handed in, and those added from this page) stands for
    // the stop's place.
    bool isOnMap(const TourStop& stop) const;
    // Adds the stop's place to the user's own places unless one already stands for it.
    QCoro::Task<void> addStopToPlaces(QString stopKey);
    QCoro::Task<void> openStopSheet(QString stopKey);
    QCoro::Task<void> openStopMap(QString stopKey);

    // The actions (tour_detail_actions.cpp).
    QCoro::Task<void> share();
    QCoro::Task<void> addAllToMap();
    // Turns the own tour into a group tour, or writes it over (or copies it beside) the group
    // made from it before, and opens that group.
    QCoro::Task<void> convertToGroup();
    void preview();
    QCoro::Task<void> edit();
    QCoro::Task<void> deleteOrRemove();
    QCoro::Task<void> print();
    QCoro::Task<void> revoke(Json row);
    // Does `action` as the page's own control does, then leaves the page.
    QCoro::Task<void> runThenClose(TourPageAction action);
    // Leaves the page (after a removal, or when the editor it opened has closed).
    void close();

private:
    bool shown() const;
    void setBusy(bool busy);
    TourStop* stopByKey(const QString& key);
    QString language() const;
    // The tour's travel mode, "walking" when it names none.
    QString tourMode() const;
    QWidget* transferRow(const TourStop& from, const TourStop& to);
    void build();
    void rebuildBody();
    void addCover(QWidget* body, QVBoxLayout* column);
    void addSharing(QWidget* body, QVBoxLayout* column);
    void addReadOnlyNotice(QWidget* body, QVBoxLayout* column);
    void addPlanningNotes(QWidget* body, QVBoxLayout* column);
    void refreshBar();
    // Tells the stop list what the page shows now; the list passes on only what changed.
    void refreshStops();
    void makeStopList();
    // The widget of a row of the stop list: the live row, or a transfer.
    QWidget* rowWidget(const QModelIndex& index);
    // Made inside `parent` (the list's viewport), so that they read the page's theme and
    // language as they build.
    QWidget* headingRow(const QModelIndex& index, QWidget* parent);
    QWidget* noteRow(const QString& id, QWidget* parent);
    QWidget* stopTile(const QString& key, QWidget* parent);
    TourStopTile::Options stopOptions(const TourStop& stop, TourStopNotes* notes);
    bool updateStopTile(QWidget* widget, const QModelIndex& index);
    // Country names arrive after the first rows: the stops are worded again then.
    QCoro::Task<void> awaitCountryLabels();
    QWidget* daySelector();
    QWidget* actionArea();
    QWidget* actionGrid(const TourDetailActionPlan& plan);
    QPushButton* costsButton(const TourDetailActionPlan& plan);
    QCoro::Task<bool> confirm(QString title, QString message);
    // Asks with the page busy; answers yes only while the page is still shown, and leaves it busy
    // then.
    QCoro::Task<bool> askWhileBusy(QString title, QString message);

    TourDetailArgs m_args;
    QList<TourStop> m_stops;
    TourPlanning m_planning;
    bool m_unreadable = false;
    bool m_busy = false;
    bool m_closed = false;
    bool m_showTransfers = true;
    std::optional<int> m_selectedDay;
    ShareList m_shareList = ShareList::none;
    QList<Json> m_shares;
    int m_shareGeneration = 0;
    // The conversion's request id, kept while the user repeats the same choice.
    TourConversionRequest m_conversion;
    // Places this page added: the handed-in list is a snapshot taken before them.
    QList<SavedPlace> m_addedPlaces;
    SavedPlaceIndex m_savedIndex;

    // The page's routed legs, shared by its transfer rows; closed when the page ends.
    std::shared_ptr<TourRouteCache> m_routes;
    TourRouteCacheControl m_routeControl;

    AppBar* m_bar = nullptr;
    QWidget* m_edit = nullptr;
    QWidget* m_delete = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    // The photo card at the body's top; kept across rebuilds, so the photo stays the one drawn.
    QPointer<QWidget> m_cover;
    // Kept across rebuilds too: the rows' widgets (notes being typed, loaded legs) stay.
    QPointer<TourStopList> m_stopList;
    bool m_labelsAwaited = false;
    AliveGuard m_alive;
};

// Pushes the page above `context` and completes when it has closed.
QCoro::Task<void> openTourDetail(QWidget* context, TourDetailArgs args);

} // namespace orvanta
