// Saving a place from the compact map: the preview in the dock, its city lookup and the save road.
#include "app_localizations.h"
#include "core/clock.h"
#include "core/text.h"
#include "home/ui/home_shell.h"
#include "services/place_geography_service.h"
#include "state/places_state.h"
#include "toolkit/snackbar.h"
#include "ui/shared/texts_of.h"

namespace orvanta {

namespace {

// How long the preview's city lookup may take at all, and how much longer a save waits for it.
constexpr qint64 kPreviewLookupMs = 3000;
constexpr qint64 kSaveLookupWaitMs = 350;

using LocalityLookup = Completion<std::optional<PlaceGeography>>;

QCoro::Task<std::optional<PlaceGeography>> awaitLookup(LocalityLookup lookup)
{
    co_return co_await lookup;
}

QCoro::Task<void> afterLookup(LocalityLookup lookup, std::function<void()> then)
{
    co_await lookup;
    then();
}

} // namespace

bool HomeShell::mapPreviewAllowed() const
{
    return !m_ended && selectedTab() == homeMapTab && !m_listMode && routeIsCurrent();
}

void HomeShell::mapPreviewChanged()
{
    refreshMapTab();
}

void HomeShell::previewMapPlace(const SavedPlace& tapped)
{
    if (!mapPreviewAllowed())
        return;
    std::optional<SavedPlace> cached;
    if (!m_placesLifetime.expired())
        cached = m_args.places->findSavedPlace(tapped);
    const SavedPlace& place = cached ? *cached : tapped;
    // A second tap on the marker of the previewed place keeps its lookup.
    if (m_previewPlace && *m_previewPlace == place)
        return;
    m_previewPlace = place;
    m_previewLocality.reset();
    if (trimText(place.city).isEmpty() && !place.cityUnavailable && place.point.isValid()) {
        const LocalityLookup lookup;
        m_previewLocality = lookup;
        settleInto<std::optional<PlaceGeography>>(resolveMapPreviewLocality(place.point), lookup);
        const AliveToken alive = m_alive.token();
        // The dock shows the city once it is known, unless a newer preview took over meanwhile.
        std::function<void()> showCity = [this, alive, lookup] {
            if (alive && !m_ended && m_previewLocality && m_previewLocality->sameAs(lookup))
                mapPreviewChanged();
        };
        runDetached(afterLookup(lookup, std::move(showCity)), QStringLiteral("map preview city"));
    }
    mapPreviewChanged();
}

QCoro::Task<std::optional<PlaceGeography>> HomeShell::resolveMapPreviewLocality(PlacePoint point)
{
    std::function<QCoro::Task<PlaceGeography>(PlacePoint)> resolve = m_environment.resolveGeography;
    if (!resolve)
        resolve = [](PlacePoint at) -> QCoro::Task<PlaceGeography> {
            const PlaceGeography found = co_await PlaceGeographyService().resolve(at);
            co_return found;
        };
    Clock& clock = this->clock();
    try {
        const PlaceGeography found = co_await withTimeout(resolve(point), kPreviewLookupMs, {}, clock);
        co_return found;
    } catch (...) {
        // Without a city the place is saved as the map gave it.
        co_return std::nullopt;
    }
}

QCoro::Task<void> HomeShell::saveMapPlace()
{
    if (m_saving || !m_previewPlace)
        co_return;
    const SavedPlace preview = *m_previewPlace;
    const bool wasSignedIn = signedIn();
    const QString language = textsOf(this).localeName().section(QLatin1Char('_'), 0, 0);
    const std::optional<LocalityLookup> lookup = m_previewLocality;
    const AliveToken alive = m_alive.token();
    Clock& clock = this->clock();
    m_saving = true;
    mapPreviewChanged();

    // Signing in through the gate clears the preview (a new user), which must not stop this save.
    const auto previewIsCurrent = [this, alive, preview, wasSignedIn] {
        return alive && mapPreviewAllowed()
            && ((m_previewPlace && *m_previewPlace == preview) || (!wasSignedIn && !m_previewPlace));
    };
    try {
        if (co_await ensureSignIn() && previewIsCurrent()) {
            PlacesState* places = m_args.places;
            const std::weak_ptr<bool> placesLifetime = m_placesLifetime;
            const auto samePlaces = [this, alive, places, placesLifetime] {
                return alive && !placesLifetime.expired() && m_args.places == places;
            };
            std::optional<PlaceGeography> found;
            if (lookup) {
                try {
                    found = co_await withTimeout(awaitLookup(*lookup), kSaveLookupWaitMs, {}, clock);
                } catch (const TimeoutError&) { }
            }
            if (previewIsCurrent() && samePlaces()) {
                SavedPlace place = preview;
                if (found && found->hasData()) {
                    const QString city = trimText(place.city).isEmpty() ? found->city : place.city;
                    const QString country
                        = trimText(place.country).isEmpty() ? found->country : place.country;
                    place = place.withGeography(city, country);
                }
                const std::optional<SavedPlace> saved
                    = co_await places->saveMapPlace(std::move(place), language);
                if (saved && previewIsCurrent() && samePlaces()) {
                    m_previewPlace = *saved;
                    mapPreviewChanged();
                    co_await detail(*saved, true);
                }
            }
        }
    } catch (...) {
        // Reported only while the same preview is in front; the user may try again from it.
        if (previewIsCurrent())
            showSnackBar(this, textsOf(this).saveFailed());
    }
    if (alive && !m_ended) {
        m_saving = false;
        mapPreviewChanged();
    }
}

} // namespace orvanta
