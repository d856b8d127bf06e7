#pragma once

#include "core/async.h"
#include "core/change_notifier.h"
#include "models/name_order.h"
#include "models/place.h"
#include "services/places_store.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class Clock;
class IconButton;
class NameOrderMenu;
class PlaceInfoRowsMenu;
class PlaceInfoRowsPreference;
class PlaceListView;
struct PlaceListTileOptions;
class PlacePhotoPreference;
class PlaceRowDelegate;
class PlacesFilterModel;
class PlacesListModel;
class PlacesState;
class PlaceThumbnails;
class RefreshableList;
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

// Whether a place passes the visit filter of the Locations list: "all" lets every place through;
// "visited" only visited places; "wish" every other place, those without a status too.
bool passesVisitFilter(const SavedPlace& place, const QString& filter);

// The Locations tab of the home: every saved place under the travel statistics, with a name search,
// a visit filter, the sort order, the photo-icon switch and the number of location lines. Reads only
// the cache; writes two display preferences and activity records.
//
// The places are rows of an item view (the cache's places as a model, searched, filtered and sorted
// by a proxy, painted by a delegate), so a long archive costs what a screenful costs. The head
// scrolls with the rows: both stand in one scroll area, the view as tall as its rows. The row under
// the pointer gets a real place row laid over it (PlaceListView) for its swipe actions and menu; the
// keyboard and accessibility come from the view.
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

    // What the shell scrolls to the top on a second tap of the tab: the head and the rows.
    RefreshableList* list() const { return m_list; }
    // The rows.
    PlaceListView* view() const { return m_view; }
    PlacesFilterModel* shownModel() const { return m_shownModel; }
    PlaceRowDelegate* rowDelegate() const { return m_delegate; }
    TravelStatsSummary* statistics() const { return m_stats; }
    TextField* searchField() const { return m_search; }
    SegmentedChoice* visitFilter() const { return m_filterChoice; }
    NameOrderMenu* orderMenu() const { return m_orderMenu; }
    PlaceInfoRowsMenu* rowsMenu() const { return m_rowsMenu; }

    QList<SavedPlace> shownPlaces() const;
    int shownCount() const;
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
    void buildStates();
    QWidget* buildHeader(const QString& latestAdded);
    void addSearchField(QVBoxLayout* column, QWidget* header);
    QHBoxLayout* toolsRow(const QString& latestAdded, QWidget* header);
    QWidget* buildView();
    std::optional<QString> owner() const;
    bool compact() const;
    Clock& clock() const;
    std::shared_ptr<PlaceInfoRowsPreference> makeRowsPreference() const;
    void loadRowsPreference();
    void resetPhotoPreferences();
    void loadPhotoPreference(bool compactDensity, std::shared_ptr<PlacePhotoPreference> preference);
    void sessionChanged();
    void cacheChanged();
    void summarize();
    void shownChanged();
    void refreshControls();
    // The display choices reach the rows: lines, photos, density.
    void restyleRows();
    void retranslate();
    void sizeView();
    // What a place's row shows and does when it is worked with (under the pointer, its menu).
    PlaceListTileOptions tileOptions(const SavedPlace& place);
    void revealRow(const QRect& inView);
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

    PlacesListModel* m_places = nullptr;
    PlacesFilterModel* m_shownModel = nullptr;
    PlaceRowDelegate* m_delegate = nullptr;
    PlaceThumbnails* m_thumbnails = nullptr;
    int m_rowHeight = -1; // of the rows as last laid out
    StoreSubscription m_placeChanges;
    quint64 m_summaryGeneration = 0;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_failed = nullptr;
    RefreshableList* m_list = nullptr;
    PlaceListView* m_view = nullptr;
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
