#pragma once

#include "core/async.h"
#include "core/change_notifier.h"
#include "home/travel_summary.h"
#include "models/name_order.h"
#include "models/place.h"
#include "services/places_store.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QStackedWidget;

namespace orvanta {

class AppButton;
class Clock;
class IconButton;
class LazyRowList;
class NameOrderMenu;
class PlaceInfoRowsMenu;
class PlaceInfoRowsPreference;
class PlacePhotoPreference;
class PlacesState;
class PreferencesStore;
class SegmentedChoice;
class TextField;
class Timer;
class TravelStatsSummary;

// The visit filter of the Locations list.
inline const QString kVisitFilterAll = QStringLiteral("all");
inline const QString kVisitFilterVisited = QStringLiteral("visited");
inline const QString kVisitFilterWish = QStringLiteral("wish");

// The key of the photo-icon switch of one density and user: "orvanta_location_photo_icons_", then
// "classic_" in the regular layout, then the user id or "signed_out".
QString locationPhotoIconsKey(bool compact, const std::optional<QString>& userId);

// The search's words: the query folded, split at blanks.
QStringList travelSearchTokens(const QString& query);

// What the Locations list derives from the cache once per change of the places, so that a keystroke
// only filters: the statistics, each place's visit state and the name orders of all places. Built on
// the cache's folded names.
class TravelJournalPlaces {
public:
    void setPlaces(const QList<SavedPlace>& places, const QList<QString>& foldedNames);

    const QList<SavedPlace>& places() const { return m_places; }
    const TravelSummary& summary() const { return m_summary; }

    // Indexes into places() of the shown places: those of `filter` (no status counts as a wish)
    // whose folded names hold every search token, in `order` (equal names keep the cache's order).
    QList<qsizetype> shown(const QStringList& tokens, const QString& filter, NameOrder order) const;

private:
    const QList<qsizetype>& inOrder(NameOrder order) const;

    QList<SavedPlace> m_places;
    QList<QString> m_folded;
    QList<bool> m_visited;
    TravelSummary m_summary;
    mutable std::array<std::optional<QList<qsizetype>>, 3> m_orders;
};

// The Locations tab of the home: every saved place under the travel statistics, with a name search,
// a visit filter, the sort order, the photo-icon switch and the number of location lines. Reads only
// the cache; writes two display preferences and activity records.
class TravelJournalPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        PlacesStore* store = nullptr;
        PlacesState* places = nullptr;
        std::function<void(const SavedPlace&)> onOpen;
        std::function<void(const SavedPlace&)> onEdit;
        std::function<void(const QString& code)> onOpenCountry;
        PreferencesStore* preferences = nullptr; // none: the device's
        Clock* clock = nullptr; // none: the system clock
        // The signed-in user the preferences belong to (none: signed out); the store's by default.
        std::function<std::optional<QString>()> owner;
    };

    explicit TravelJournalPage(Options options, QWidget* parent = nullptr);
    // A tab takes the room the home gives it and asks for none: its list scrolls and its empty state
    // may clip. (The home's column is sized from its parts' preferred heights while the header
    // wraps text; a tall tab there would hold the column above the window's height.)
    QSize minimumSizeHint() const override { return { 0, 0 }; }
    QSize sizeHint() const override { return { 0, 0 }; }
    bool hasHeightForWidth() const override { return false; }
    ~TravelJournalPage() override;

    // The list the shell scrolls to the top on a second tap of the tab.
    LazyRowList* list() const { return m_list; }
    TravelStatsSummary* statistics() const { return m_stats; }
    TextField* searchField() const { return m_search; }
    SegmentedChoice* visitFilter() const { return m_filterChoice; }
    NameOrderMenu* orderMenu() const { return m_orderMenu; }
    PlaceInfoRowsMenu* rowsMenu() const { return m_rowsMenu; }

    const QList<qsizetype>& shownIndexes() const { return m_shown; }
    QList<SavedPlace> shownPlaces() const;
    int rows() const { return m_rows; }
    bool photoIcons() const;
    NameOrder order() const { return m_order; }
    QString filter() const { return m_filter; }

    void setQuery(const QString& query);
    void setFilter(const QString& filter);
    void setOrder(NameOrder order);
    void setRows(int rows);
    void togglePhotoIcons();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<QString> owner() const;
    bool compact() const;
    Clock& clock() const;
    std::shared_ptr<PlaceInfoRowsPreference> makeRowsPreference() const;
    void loadRowsPreference();
    void resetPhotoPreferences();
    void loadPhotoPreference(bool compactDensity, std::shared_ptr<PlacePhotoPreference> preference);
    void sessionChanged();
    void cacheChanged();
    void refilter();
    void refreshControls();
    void retranslate();
    void bindRow(QWidget* row, int index);
    void openCountry(const QString& code);

    Options m_options;
    PlacesState* m_data = nullptr;
    std::weak_ptr<bool> m_dataLifetime;
    Listenable::ListenerId m_listener = 0;
    StoreSubscription m_sessionSubscription;
    AliveGuard m_alive;

    std::shared_ptr<PlaceInfoRowsPreference> m_rowsPreference;
    int m_rows = 3;
    // Per density: [0] regular, [1] compact.
    std::array<std::shared_ptr<PlacePhotoPreference>, 2> m_photoPreferences;
    std::array<std::optional<bool>, 2> m_photoValues;
    NameOrder m_order = NameOrder::ascending;
    QString m_query;
    QString m_filter = kVisitFilterAll;
    std::unique_ptr<Timer> m_searchRecord;

    TravelJournalPlaces m_derived;
    bool m_derivedOnce = false;
    QList<qsizetype> m_shown;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_failed = nullptr;
    LazyRowList* m_list = nullptr;
    QLabel* m_title = nullptr;
    TravelStatsSummary* m_stats = nullptr;
    TextField* m_search = nullptr;
    QAction* m_clear = nullptr;
    SegmentedChoice* m_filterChoice = nullptr;
    QLabel* m_count = nullptr;
    NameOrderMenu* m_orderMenu = nullptr;
    IconButton* m_photoMode = nullptr;
    PlaceInfoRowsMenu* m_rowsMenu = nullptr;
    QLabel* m_empty = nullptr;
    AppButton* m_retry = nullptr;
    bool m_watchingAppearance = false;
};

} // namespace orvanta
