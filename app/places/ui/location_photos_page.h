#pragma once

#include "core/async.h"
#include "core/change_notifier.h"
#include "links/places.h"
#include "models/name_order.h"
#include "models/place.h"
#include "places/ui/location_photos_list.h"
#include "services/places_store.h"
#include "ui/place_pieces/place_info_rows_preference.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace orvanta {

class ArchiveCountText;
class NameOrderMenu;
class PlaceInfoRowsMenu;
class PlacePhotoStrips;
class PlacePhotos;
class PlacesState;
class RefreshableList;
class TextField;

// The key a place is remembered by while its strip reports: its id, else name, latitude and
// longitude.
QString locationPhotoKey(const SavedPlace& place);
// The photo lists a strip count belongs to: JSON text of [photos, imported links].
QString locationPhotoSignature(const SavedPlace& place);
// How many photos a place can be expected to show before its strip has loaded: stored records with
// a relative object path (not blank, no leading "/", no scheme, no ".." segment) plus the links.
int locationPhotoReferenceCount(const SavedPlace& place);

// The Photos tab of the home shell: every saved place with photos, each as a place row with its photo
// strip below, under a header counting all photos and all places with photos. The counts start from
// the records and follow what each strip really shows, for as long as the place's photo lists stay as
// they were when the strip reported. The rows are painted (LocationPhotosListView over
// LocationPhotosModel), their strips from a memory of the first pictures of each place; the row the
// user works with gets a real place row and strip. The header and the rows scroll together.
class LocationPhotosPage : public QWidget {
    Q_OBJECT
public:
    using OpenPlace = std::function<void(QWidget* context, const SavedPlace& place)>;
    // Tests: the rows setting of the user signed in now.
    using RowsPreferenceFactory = std::function<PlaceInfoRowsPreference(const PlacesState&)>;
    // The set-up of each live strip (a loader).
    using StripSetup = std::function<void(PlacePhotos*)>;

    LocationPhotosPage(
        PlacesState* places, OpenPlace onOpenPlace, OpenPlace onEditPlace, QWidget* parent = nullptr);
    ~LocationPhotosPage() override;

    // Binds another cache (the old one's counts and subscription are dropped).
    void setPlaces(PlacesState* places);
    void setRowsPreferenceFactory(RowsPreferenceFactory factory);
    void setStripSetup(StripSetup setup) { m_stripSetup = std::move(setup); }

    // The places with photos of the last pass, in the cache's order, and the listed ones in list
    // order.
    const QList<LocationPhotoEntry>& photoPlaces() const { return m_photoPlaces; }
    const QList<LocationPhotoEntry>& listedPlaces() const { return m_listed; }
    int totalPhotos() const { return m_totalPhotos; }
    int rows() const { return m_rows; }
    NameOrder order() const { return m_order; }
    void setOrder(NameOrder order);
    void setRows(int rows);
    void setSearchText(const QString& text);
    // The page's scroller (header and rows), and the rows' view.
    RefreshableList* list() const { return m_list; }
    LocationPhotosListView* view() const { return m_view; }
    // The painted strips' memory (made anew for every cache bound); tests: its loader.
    PlacePhotoStrips* strips() const { return m_strips; }
    void setStripLoader(ImageLoader* loader);

    // A strip's report of how many photos it shows, for the photo lists it was given.
    void reportShown(const QString& key, const QString& signature, int count);
    // As F5: forgets every count and reloads the cache.
    QCoro::Task<void> refresh();

    // One pass over `places`: the places with photos, with stale counts forgotten and unseen keys
    // dropped from both maps. Pure apart from the maps it is given.
    static QList<LocationPhotoEntry> photoPlacesOf(
        const QList<SavedPlace>& places, QHash<QString, int>& counts, QHash<QString, QString>& signatures);
    // The entries whose folded name holds every folded term of `search`, in `order`.
    // `folded`, when given, holds the entries' folded names index for index.
    static QList<LocationPhotoEntry> listedOf(const QList<LocationPhotoEntry>& entries, const QString& search,
        NameOrder order, const QList<QString>* folded = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader(QVBoxLayout* layout);
    QWidget* buildCounts(QWidget* header);
    void addSearchField(QVBoxLayout* column, QWidget* header);
    void bind();
    void unbind();
    void loadRows();
    // Gathers the places with photos again (after the places changed), then lists them.
    void rebuild();
    // Lists the gathered places again for the search, order and rows shown.
    void relist();
    void showCounts();
    void scheduleRebuild();
    void retranslate();
    void sizeView();
    void revealRow(const QRect& inView);
    void makeStrips();
    std::optional<PlacePhotoStrip> stripOf(const LocationPhotoEntry& entry);
    void stripReady(const QString& key, const QString& signature, int shown);
    PlaceListTileOptions tileOptions(const LocationPhotoEntry& entry);
    QWidget* buildStrip(const LocationPhotoEntry& entry);
    QCoro::Task<void> removePhoto(SavedPlace place, int index);
    QCoro::Task<void> removeLink(SavedPlace place, QString link);
    QString formatCount(int value) const;

    PlacesState* m_places = nullptr;
    OpenPlace m_onOpenPlace;
    OpenPlace m_onEditPlace;
    RowsPreferenceFactory m_rowsFactory;
    StripSetup m_stripSetup;

    QHash<QString, int> m_counts;
    QHash<QString, QString> m_signatures;
    NameOrder m_order = NameOrder::ascending;
    int m_rows = PlaceInfoRowsPreference::kMaxRows;
    std::shared_ptr<PlaceInfoRowsPreference> m_rowsPreference;
    StoreSubscription m_subscription;
    Listenable::ListenerId m_listener {};
    bool m_listening = false;
    std::weak_ptr<bool> m_placesLifetime;
    QString m_search;

    QList<LocationPhotoEntry> m_photoPlaces;
    QList<QString> m_photoNames;
    // The gathered places in the order shown and their folded names, sorted once per change of the
    // places or of the order; a keystroke only filters them (which keeps their order).
    QList<LocationPhotoEntry> m_ordered;
    QList<QString> m_orderedNames;
    NameOrder m_orderedBy = NameOrder::original;
    bool m_orderedStale = true;
    QList<LocationPhotoEntry> m_listed;
    int m_totalPhotos = 0;
    bool m_rebuildScheduled = false;

    RefreshableList* m_list = nullptr;
    LocationPhotosModel* m_model = nullptr;
    LocationPhotosListView* m_view = nullptr;
    PlacePhotoStrips* m_strips = nullptr;
    ImageLoader* m_stripLoader = nullptr;
    QLabel* m_title = nullptr;
    ArchiveCountText* m_totalCount = nullptr;
    ArchiveCountText* m_locationCount = nullptr;
    QLabel* m_totalLabel = nullptr;
    QLabel* m_locationLabel = nullptr;
    TextField* m_searchField = nullptr;
    QLabel* m_listedCount = nullptr;
    PlaceInfoRowsMenu* m_rowsMenu = nullptr;
    NameOrderMenu* m_orderMenu = nullptr;
    QString m_orderLabel;
    QHBoxLayout* m_tools = nullptr;
    QLabel* m_empty = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
