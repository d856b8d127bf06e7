/*
 * Decides what the settings and account sheets offer, translates their entries to and from the
 * words they close with, picks the screen for a push target, and fills the arguments of the pages
 * the home opens. The free functions work from their arguments and the constant tables alone.
 * HomeLaunchers reads the store and places from the cache on each call, so arguments should be
 * built when a page opens, not kept for later.
 */
#include "home/home_launchers.h"

#include "home/home_tabs.h"
#include "links/neighbour_links.h"
#include "state/places_state.h"

namespace orvanta {

namespace {

struct SettingsWord {
    HomeSettingsEntry entry;
    const char* word;
};
// Both directions of the translation search this table. An entry without a row here gets a null
// string as its word and can't be found again from any word.
constexpr SettingsWord kSettingsWords[] = {
    { HomeSettingsEntry::configuration, "configuration" },
    { HomeSettingsEntry::appleRoute, "apple-route" },
    { HomeSettingsEntry::legal, "legal" },
    { HomeSettingsEntry::activity, "activity" },
    { HomeSettingsEntry::administration, "administration" },
};

struct AccountWord {
    HomeAccountEntry entry;
    const char* word;
};
constexpr AccountWord kAccountWords[] = {
    { HomeAccountEntry::info, "info" },
    { HomeAccountEntry::profile, "profile" },
    { HomeAccountEntry::sharedArchive, "shared" },
};

} // namespace

// The order of the appends is the order of the list. In the Tours tab with a store, the import
// link and a signed-in user who is no administrator, the result is configuration, appleRoute,
// legal, activity.
QList<HomeSettingsEntry> homeSettingsEntries(const HomeSheetFacts& facts, const NeighbourLinks& links)
{
    QList<HomeSettingsEntry> entries { HomeSettingsEntry::configuration };
    // A route is imported into the Tours tab, so only that tab offers it.
    if (facts.tab == homeToursTab && facts.hasStore && links.appleMapsRouteImportPage)
        entries << HomeSettingsEntry::appleRoute;
    entries << HomeSettingsEntry::legal;
    if (facts.signedIn)
        entries << HomeSettingsEntry::activity;
    // Tested apart from signedIn, so the caller has to keep the two facts consistent.
    if (facts.administrator)
        entries << HomeSettingsEntry::administration;
    return entries;
}

QList<HomeAccountEntry> homeAccountEntries(bool signedIn, const NeighbourLinks& links)
{
    if (!signedIn)
        return {};
    QList<HomeAccountEntry> entries { HomeAccountEntry::info, HomeAccountEntry::profile };
    // The first two rows need no link; this one appears only when its page can be opened.
    if (links.sharedArchivePage)
        entries << HomeAccountEntry::sharedArchive;
    return entries;
}

QString homeSheetWord(HomeSettingsEntry entry)
{
    for (const SettingsWord& known : kSettingsWords)
        if (known.entry == entry)
            return QString::fromLatin1(known.word);
    return {};
}

QString homeSheetWord(HomeAccountEntry entry)
{
    for (const AccountWord& known : kAccountWords)
        if (known.entry == entry)
            return QString::fromLatin1(known.word);
    return {};
}

// The comparison is exact and case-sensitive: "legal" gives the entry, while "Legal" or an empty
// word gives none.
std::optional<HomeSettingsEntry> homeSettingsEntryOf(const QString& word)
{
    for (const SettingsWord& known : kSettingsWords)
        if (word == QLatin1String(known.word))
            return known.entry;
    return std::nullopt;
}

std::optional<HomeAccountEntry> homeAccountEntryOf(const QString& word)
{
    for (const AccountWord& known : kAccountWords)
        if (word == QLatin1String(known.word))
            return known.entry;
    return std::nullopt;
}

PushTargetScreen pushTargetScreen(const SharingPushTarget& target)
{
    // The missing id is tested first, so even a "group_invite" without an id opens the shared
    // archive. With an id, every other kind leads to the group's page.
    if (!target.id)
        return PushTargetScreen::sharedArchive;
    return target.kind == QLatin1String("group_invite") ? PushTargetScreen::groupList
                                                        : PushTargetScreen::groupPage;
}

QStringList homeAbsentAccountSettings(const NeighbourLinks& links)
{
    // Each row pairs whether a link is set with the object name of the control that needs it. If
    // only archiveExportPage is unset, the result is just "settings-export-archive".
    const std::pair<bool, const char*> controls[] = {
        { bool(links.placesImportPage), "settings-import-data" },
        { bool(links.nearbySharingPage), "settings-nearby-users" },
        { bool(links.tourSharingPage), "settings-share-archive" },
        { bool(links.archiveExportPage), "settings-export-archive" },
        { bool(links.geographyRepairPage), "settings-complete-geography" },
        { bool(links.placeDuplicatesPage), "settings-check-duplicates" },
    };
    QStringList absent;
    for (const auto& [present, name] : controls)
        if (!present)
            absent << QString::fromLatin1(name);
    return absent;
}

// The pointers are kept without ownership, and the methods use the places cache without a null
// check, so it must be given.
HomeLaunchers::HomeLaunchers(PlacesState* places, PreferencesStore* preferences, MapBuilder mapBuilder)
    : m_places(places)
    , m_preferences(preferences)
    , m_mapBuilder(std::move(mapBuilder))
{ }

JourneyGroupsArgs HomeLaunchers::journeyGroups(const QString& title) const
{
    // The callback captures this local pointer instead of the launcher, so it depends on the
    // cache's lifetime alone.
    PlacesState* places = m_places;
    JourneyGroupsArgs args;
    args.store = places->store();
    args.places = places->places();
    args.mapBuilder = m_mapBuilder;
    args.onChanged = [places] { places->invalidate(); };
    args.title = title;
    return args;
}

JourneyGroupPageArgs HomeLaunchers::journeyGroup(const QString& id) const
{
    // Filled by position: the values must stay in the order the struct expects.
    return JourneyGroupPageArgs { id, m_places->store(), m_mapBuilder, m_places->places() };
}

SharedArchiveArgs HomeLaunchers::sharedArchive() const
{
    PlacesState* places = m_places;
    // The refresh passes the result of catchUp back to the page, where the other pages' onChanged
    // only invalidates the cache.
    return SharedArchiveArgs { places->store(), m_mapBuilder, [places] { return places->catchUp(); } };
}

ToursPageArgs HomeLaunchers::toursPage() const
{
    PlacesState* places = m_places;
    ToursPageArgs args;
    args.store = places->store();
    args.places = places->places();
    // The page gets the address of the cache's own index, so it must not use it after the cache is
    // gone.
    args.placeIndex = &places->placeIndex();
    args.mapBuilder = m_mapBuilder;
    args.onChanged = [places] { places->invalidate(); };
    return args;
}

PlacesImportArgs HomeLaunchers::placesImport() const
{
    return PlacesImportArgs { m_places->store(), m_mapBuilder, std::nullopt };
}

AppleMapsRouteImportArgs HomeLaunchers::appleRouteImport() const
{
    AppleMapsRouteImportArgs args;
    args.store = m_places->store();
    args.places = m_places->places();
    args.mapBuilder = m_mapBuilder;
    return args;
}

// The one launcher that passes on the preferences store; it hands over neither places nor a
// refresh.
GalleryImportArgs HomeLaunchers::galleryImport() const
{
    GalleryImportArgs args;
    args.store = m_places->store();
    args.mapBuilder = m_mapBuilder;
    args.preferences = m_preferences;
    return args;
}

} // namespace orvanta
