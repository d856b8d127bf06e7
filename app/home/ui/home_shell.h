#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/change_notifier.h"
#include "home/home_launchers.h"
#include "home/home_map_camera.h"
#include "home/home_map_location.h"
#include "home/home_sign_in_gate.h"
#include "home/home_sort_orders.h"
#include "home/home_tabs.h"
#include "home/map_filters.h"
#include "links/map.h"
#include "links/neighbour_links.h"
#include "models/name_order.h"
#include "models/photo_draft.h"
#include "models/place_geography.h"
#include "services/incoming_share_service.h"
#include "services/places_store.h"
#include "services/sharing_push.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace orvanta {

class AppDialog;
class AppearanceWallpaperBackdrop;
class BrandBanner;
class CollectionsTab;
class TravelJournalPage;
class Clock;
class CompactNavigationBar;
struct HomeMapTabState;
class DeviceLocationService;
class HomeMapTab;
class HomeMapPlacesMemo;
class IncomingContentNotice;
class LinearProgress;
class NavigationBar;
class PlaceInfoRowsPreference;
class PreferencesStore;
class Timer;

// The main screen of a signed-in user: the header band with the account and settings buttons, the
// notices, the content of one of five tabs, and the navigation bar. It uses the root's app-wide
// states and owns only its timers, observables and subscriptions.
class HomeShell : public QWidget, private LifecycleStateObserver {
    Q_OBJECT
public:
    // What tests replace: the clock of the timers, the lifecycle, and the owner rule of the
    // remembered camera (the data layer's user by default).
    struct Environment {
        Clock* clock = nullptr;
        AppLifecycle* lifecycle = nullptr;
        std::function<std::optional<QString>()> viewportOwner;
        // The city lookup of a map preview (the map page's geography by default).
        std::function<QCoro::Task<PlaceGeography>(PlacePoint)> resolveGeography;
        // The camera that frames a country (the country index's by default).
        std::function<QCoro::Task<std::optional<MapCameraSnapshot>>(
            QString country, QList<SavedPlace> places)>
            countryCamera;
    };

    explicit HomeShell(HomeShellArgs args, QWidget* parent = nullptr);
    HomeShell(HomeShellArgs args, Environment environment, QWidget* parent = nullptr);
    ~HomeShell() override;

    int selectedTab() const { return m_homeTabs->current(); }
    const MapPlaceFilters& filters() const { return m_filters; }
    // The content area of the selected tab (empty where its screen is not part of this build).
    QWidget* tabContent(int tab) const;
    bool scrollsAsWhole() const { return m_fit.scrolls; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct HomeShellProbe;

    // Frame.
    void buildFrame();
    void buildHeaderBand(QVBoxLayout* column);
    void buildNotices(QVBoxLayout* column);
    void buildTabPages(QVBoxLayout* column);
    // `force`: built again even when the layout stays (the labels follow a new language).
    void buildNavigation(bool force = false);
    // Follows the appearance in force once the shell is placed under it (layout form, wallpaper).
    void attachAppearance();
    void appearanceChanged();
    void refreshHeader();
    void refreshFit();
    void rebuildTours();
    // Builds the Tours tab once the shell is placed, unless it has one.
    void placeTours();
    // Hands the Tours tab the cache's places when they are another list.
    void passPlacesToTours();
    // After the user answered invitations or shares elsewhere, the Tours tab shows the outcome.
    void reloadTours();
    void showTab();
    // The home moves to `tab` by itself, after a save, an import or a shared item.
    void goToTab(int tab);
    bool signedIn() const;
    bool routeIsCurrent() const;
    Clock& clock() const;

    // Tabs, session, push targets, lifecycle.
    void selectTab(int index);
    void sessionChanged();
    void restoreCollectionInfoRows();
    void pushChanged();
    QCoro::Task<void> openPushTarget();
    void didChangeAppLifecycleState(LifecycleState state) override;
    void end();

    // The owner of the map's camera memory, sort orders and the position lookup of the map tab.
    std::optional<QString> currentViewportOwner() const;
    // `asked`: the user pressed for the position (a failure is told then), not the look-up at start.
    QCoro::Task<void> locate(bool asked);
    void cancelMapLocation();
    void setPlaceOrder(NameOrder order);

    // The sign-in gate and the launchers.
    QCoro::Task<bool> ensureSignIn();
    void buildSignInGate(AppDialog* dialog, std::shared_ptr<HomeSignInGate> gate);
    // Where the user goes after saving: the map tab, on the stored place (the add menu, the map and
    // the search), or back to the list or page the editor was opened from.
    enum class AfterSave { showOnMap, stayWhereOpened };
    QCoro::Task<std::optional<SavedPlace>> editPlace(
        std::optional<SavedPlace> place = std::nullopt, AfterSave after = AfterSave::showOnMap);
    QCoro::Task<std::optional<SavedPlace>> openPlaceEditor(std::optional<SavedPlace> place,
        bool expandGeography = false, AfterSave after = AfterSave::showOnMap);
    QCoro::Task<std::optional<SavedPlace>> savePlaceFromEditor(SavedPlace place, AfterSave after);
    QCoro::Task<std::optional<PlaceCollection>> newCollection();
    QCoro::Task<void> importPlaces();
    QCoro::Task<void> fromGallery();
    // Leaves every page above the shell for the Locations section.
    QCoro::Task<void> showLocations();
    QCoro::Task<void> expenses();

    // The map tab, the add menu, the search and the opening of places and countries
    // (home_shell_map.cpp).
    void buildMapTab();
    void refreshMapTab();
    MapScene mapScene(const QList<SavedPlace>& places) const;
    QCoro::Task<void> openMapFilters();
    QCoro::Task<void> add();
    QCoro::Task<void> addPOI(SavedPlace place);
    QCoro::Task<void> showAddChoices();
    QCoro::Task<void> chooseOnMap();
    QCoro::Task<void> newTour();
    void centerMapOn(const PlacePoint& point, bool keepZoom = true);
    QCoro::Task<void> detail(SavedPlace place, bool returnToMapPlace = false);
    QCoro::Task<void> search(bool overlay = false);
    // The search as a panel under the map's toolbar; false when it could not be shown.
    QCoro::Task<bool> showSearchPanel(
        PlaceSearchArgs args, std::shared_ptr<std::optional<SavedPlace>> chosen);
    // A found place: previewed on the compact map, its page for a stored one, else the editor.
    QCoro::Task<void> openSearchResult(SavedPlace place, bool overlay, bool compact);
    QCoro::Task<void> openCountry(QString code);
    // Runs a shell task from a control: nothing once the shell is gone, failures logged.
    void runFromControl(std::function<QCoro::Task<void>()> task, const QString& what);

    // The collections tab (collections_tab.cpp): collections and used categories, opened, filled,
    // renamed and deleted from here.
    void buildCollectionsTab();
    CollectionsTab* collectionsPage();
    void refreshCollectionsTab();
    void setCollectionOrder(NameOrder order);
    void setCollectionInfoRows(int rows);
    bool hasOwnedCollection(const QString& id, bool category) const;
    QCoro::Task<void> openCollection(PlaceCollection collection);
    QCoro::Task<void> openCategory(PlaceTag tag);
    QCoro::Task<void> openCollectionContents(QString id, QString name, QString icon, bool category = false);
    QCoro::Task<void> addSavedPlaceToCollection(QPointer<QWidget> page, QString id, bool category);
    QCoro::Task<void> renameCollection(
        QPointer<QWidget> row, QString id, QString name, QString icon, bool category);
    QCoro::Task<void> deleteCollectionFilter(QPointer<QWidget> row, QString id, QString name, bool category);
    CollectionsTab* m_collectionsTab = nullptr;

    // The Locations tab: every place under the travel statistics.
    void buildLocationsTab();
    // Builds a tab other than the map the first time it is shown.
    void buildTab(int tab);
    void buildPhotosTab();
    void keepNavigationLastInChain(QWidget* page);
    TravelJournalPage* m_locationsPage = nullptr;

    // The settings and account sheets.
    QCoro::Task<void> configurationMenu();
    QCoro::Task<void> account();
    QCoro::Task<void> openAccountSettings();
    QCoro::Task<void> openAppleRouteImport();
    QCoro::Task<void> gatedPage(std::function<QCoro::Task<void>()> open);
    QCoro::Task<void> checkDuplicates();
    QCoro::Task<void> completeGeography();
    QCoro::Task<void> pushPage(QWidget* page);
    QCoro::Task<void> openSharedArchive();

    HomeShellArgs m_args;
    Environment m_environment;
    AliveGuard m_alive;
    bool m_ended = false;

    std::unique_ptr<HomeTabs> m_homeTabs;
    HomeSortOrders m_sortOrders;
    HomeLaunchers m_launchers;
    QPointer<QAbstractScrollArea> m_locationsScroll;
    bool m_listMode = false;
    bool m_searching = false;
    ValueNotifier<int> m_collectionInfoRows { 3 };
    std::shared_ptr<PlaceInfoRowsPreference> m_collectionInfoRowsPreference;
    std::optional<QString> m_fillingCollection;
    MapPlaceFilters m_filters;
    int m_sessionGeneration = 0;
    StoreSubscription m_sessionSubscription;
    std::optional<SavedPlace> m_focusedPlace;
    std::optional<SavedPlace> m_previewPlace;
    bool m_saving = false;
    std::unique_ptr<HomeMapCamera> m_mapCamera;
    bool m_addingPoi = false;
    bool m_receiving = false;
    bool m_shareNoticeVisible = false;
    int m_toursGeneration = 0;
    Listenable::ListenerId m_toursPlacesListener = 0;
    std::unique_ptr<HomeMapLocation> m_mapLocation;
    bool m_openingPush = false;
    bool m_adding = false;

    // Listener ids on the observables and the push intake.
    Listenable::ListenerId m_placeOrderListener = 0, m_collectionOrderListener = 0, m_pushListener = 0,
                           m_placesListener = 0;
    std::weak_ptr<bool> m_pushLifetime;
    std::weak_ptr<bool> m_placesLifetime; // the root may end the cache before its screens
    std::unique_ptr<class ScopedLifecycleObserver> m_lifecycleObserver;

    HomeMapTab* m_mapTab = nullptr;
    std::shared_ptr<HomeMapPlacesMemo> m_mapPlaces;
    StoreSubscription m_mapPlaceChanges; // hands the cache's changes to m_mapPlaces

    // The frame's widgets.
    AppearanceWallpaperBackdrop* m_backdrop = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    BrandBanner* m_banner = nullptr;
    QLabel* m_preview = nullptr;
    QWidget* m_shareNotice = nullptr;
    LinearProgress* m_progress = nullptr;
    QWidget* m_errorRow = nullptr;
    QWidget* m_journeyNotice = nullptr;
    QStackedWidget* m_tabs = nullptr;
    std::array<QWidget*, kHomeTabCount> m_tabPages {};
    QWidget* m_navigationHost = nullptr;
    NavigationBar* m_navigationBar = nullptr;
    CompactNavigationBar* m_compactBar = nullptr;
    bool m_compact = false;
    bool m_appearanceWatched = false;
    HomeBodyFit m_fit;

    // Saving a place from the compact map (home_shell_map_save.cpp): a tapped place or point of
    // interest is previewed with its city looked up meanwhile; the dock's save stores the preview.
    bool mapPreviewAllowed() const;
    void mapPreviewChanged();
    void previewMapPlace(const SavedPlace& place);
    // Never fails: a failed or late lookup (over 3 s) gives none.
    QCoro::Task<std::optional<PlaceGeography>> resolveMapPreviewLocality(PlacePoint point);
    QCoro::Task<void> saveMapPlace();
    std::optional<Completion<std::optional<PlaceGeography>>> m_previewLocality; // none: no lookup started

    // The dock under the compact map's preview (home_shell_map_dock.cpp).
    void fillMapDockState(HomeMapTabState& state) const;

    // Incoming items (home_shell_incoming.cpp): things handed to the program wait in the incoming
    // service's queue; the first shows in a notice above the Map tab and opens the screen of its kind.
    // A text typed into the add menu's link dialog takes the same road without entering the queue.
    void startIncoming();
    void endIncoming();
    void buildIncomingNotice();
    void refreshIncomingNotice();
    bool incomingNoticeShown() const;
    IncomingShareService* incomingService() const;
    QList<IncomingItem> incomingItems() const;
    void incomingChanged();
    void removeIncoming(const IncomingItem& item);
    QCoro::Task<void> receive(IncomingItem item);
    QCoro::Task<void> receiveKind(IncomingItem item);
    QCoro::Task<void> receiveFile(IncomingItem item);
    QCoro::Task<void> receivePhotoFile(IncomingItem item);
    QCoro::Task<void> receiveGroup(IncomingItem item);
    QCoro::Task<void> receiveInvite(IncomingItem item);
    QCoro::Task<void> receiveText(IncomingItem item);
    void showIncomingOutcome(int tab, bool freshTours);
    QCoro::Task<bool> receivePhoto(PhotoDraft draft);
    QCoro::Task<void> receiveLink();
    QList<IncomingItem> m_autoOpened; // photos already opened by themselves, for the life of the shell
    IncomingContentNotice* m_incomingNotice = nullptr;
    Listenable::ListenerId m_incomingListener = 0;
    std::weak_ptr<bool> m_incomingLifetime;
};

} // namespace orvanta
