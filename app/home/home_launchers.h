#pragma once

#include "links/gallery.h"
#include "links/journeys.h"
#include "links/sharing.h"
#include "links/tours.h"
#include "links/transfer.h"
#include "services/sharing_push.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace orvanta {

class MapSceneWidget;
class PlacesState;
class PreferencesStore;
struct MapScene;
struct NeighbourLinks;

// The entries of the settings sheet, in their order. Each closes the sheet with its word.
enum class HomeSettingsEntry { configuration, appleRoute, legal, activity, administration };
// What the settings sheet depends on besides the links.
struct HomeSheetFacts {
    int tab = 0;
    bool signedIn = false;
    bool hasStore = false;
    // An administrator of the backend the program talks to (not a stand-in store).
    bool administrator = false;
};
QList<HomeSettingsEntry> homeSettingsEntries(const HomeSheetFacts& facts, const NeighbourLinks& links);

// The rows of the account sheet for a signed-in user; someone not signed in sees a notice and the
// Apple button instead.
enum class HomeAccountEntry { info, profile, sharedArchive };
QList<HomeAccountEntry> homeAccountEntries(bool signedIn, const NeighbourLinks& links);

// The words the sheets close with; none for a word no entry has.
QString homeSheetWord(HomeSettingsEntry entry);
QString homeSheetWord(HomeAccountEntry entry);
std::optional<HomeSettingsEntry> homeSettingsEntryOf(const QString& word);
std::optional<HomeAccountEntry> homeAccountEntryOf(const QString& word);

// The screen a pending push target opens.
enum class PushTargetScreen { sharedArchive, groupList, groupPage };
PushTargetScreen pushTargetScreen(const SharingPushTarget& target);

// The object names of the account settings' controls whose page is not part of this build.
QStringList homeAbsentAccountSettings(const NeighbourLinks& links);

// What the home's launchers hand the pages they open through the links, without a widget: the
// places cache's store and places, the map builder, and the cache's refresh where a page changes
// what the cache holds. The cache belongs to the root and outlives every page the home opens.
class HomeLaunchers {
public:
    using MapBuilder = std::function<MapSceneWidget*(const MapScene& scene)>;

    HomeLaunchers(PlacesState* places, PreferencesStore* preferences, MapBuilder mapBuilder);

    JourneyGroupsArgs journeyGroups(const QString& title) const;
    JourneyGroupPageArgs journeyGroup(const QString& id) const;
    SharedArchiveArgs sharedArchive() const;
    ToursPageArgs toursPage() const;
    PlacesImportArgs placesImport() const;
    AppleMapsRouteImportArgs appleRouteImport() const;
    // The caller adds what the gallery calls back.
    GalleryImportArgs galleryImport() const;

private:
    PlacesState* m_places;
    PreferencesStore* m_preferences;
    MapBuilder m_mapBuilder;
};

} // namespace orvanta
