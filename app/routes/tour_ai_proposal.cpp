/*
 * Turns a tour plan into a request for an AI composition and the answer back into tour stops. The
 * steps pass on one list of proposals: readTourComposition creates it, resolveProposals searches a
 * place for each suggestion, removeDuplicateProposals drops repeats, and proposalStops converts
 * the selected entries that have a place. Reading is all or nothing and throws FormatError,
 * whereas resolving tolerates failed searches and leaves those entries without a place. Stops the
 * user had already chosen stay marked as kept throughout, so they are neither searched for nor
 * removed.
 */
#include "routes/tour_ai_proposal.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "services/ai_data_consent.h"
#include "supabase/auth.h"

#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// Bounds kept stops and suggestions together, while the next limit counts suggestions alone.
constexpr int kMaxComposedStops = 200;
constexpr int kMaxSuggestions = 40;
// Roughly 1.1 m of latitude.
constexpr double kSamePlaceDegrees = 0.00001;

[[noreturn]] void refuseComposition(const char* message)
{
    throw FormatError(QString::fromLatin1(message));
}

// The value must already be known to be a string; any other type makes get throw the JSON
// library's own error rather than FormatError.
QString compositionText(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// An integer-typed JSON number within 1..days: 2.0 and "2" are refused.
std::optional<int> compositionDay(const Json& entry, int days)
{
    const auto day = entry.find("day");
    if (day == entry.end() || !day->is_number_integer())
        return std::nullopt;
    // Compared at 64 bits before narrowing to int. With 5 days, 4294967297 is refused here, while
    // a cast done first could have turned it into day 1.
    if (day->is_number_unsigned()) {
        const auto value = day->get<std::uint64_t>();
        return value >= 1 && value <= std::uint64_t(days) ? std::optional<int>(int(value)) : std::nullopt;
    }
    const auto value = day->get<std::int64_t>();
    return value >= 1 && value <= days ? std::optional<int>(int(value)) : std::nullopt;
}

QString newProposalKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// Rethrows the stored exception so that the catch clauses can sort it by type; the pointer must
// not be null.
TourAiFailure::Kind TourAiFailure::fromError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError&) {
        return timeout;
    } catch (const FunctionError& failure) {
        const Json& details = failure.details();
        // Quota is tested before the 401 check, so a reply with status 401 and the code
        // AI_DAILY_LIMIT counts as quota, not as a lost session.
        if (failure.status() == 429)
            return quota;
        if (details.is_object()) {
            const auto code = details.find("error");
            if (code != details.end() && code->is_string() && code->get<std::string>() == "AI_DAILY_LIMIT")
                return quota;
        }
        if (failure.status() == 401)
            return session;
        // Stands before the AuthError clause so that a retryable fetch failure is reported as
        // unavailable even when it is an AuthError as well.
        return unavailable;
    } catch (const supabase::AuthRetryableFetchError&) {
        return unavailable;
    } catch (const AuthError&) {
        return session;
    } catch (...) {
        return unavailable;
    }
}

QString TourAiFailure::message(Kind kind, const AppLocalizations& texts)
{
    switch (kind) {
    case timeout:
        return texts.tourAiTimeout();
    case quota:
        return texts.tourAiQuota();
    case session:
        return texts.tourAiSession();
    case unavailable:
        break;
    }
    return texts.tourAiFailed();
}

// Any one of three matches is enough: the saved id, the provider's id, or name and position
// together. Differing ids do not rule a match out; the later tests still run. Ids from the
// "manual" provider are not compared. With equal names, latitudes 45.000000 and 45.000009 match,
// but 45.000000 and 45.000020 do not.
bool sameProposalPlace(const SavedPlace& a, const SavedPlace& b)
{
    if (a.id && b.id && *a.id == *b.id)
        return true;
    if (a.provider != QLatin1String("manual") && a.provider == b.provider && a.providerId && b.providerId
        && *a.providerId == *b.providerId)
        return true;
    // NaN compares false, so a point that is not a number is never the same.
    return a.name.trimmed().toLower() == b.name.trimmed().toLower()
        && std::abs(a.point.latitude - b.point.latitude) < kSamePlaceDegrees
        && std::abs(a.point.longitude - b.point.longitude) < kSamePlaceDegrees;
}

Json tourComposeRequest(const TourPlanning& planning, const QString& destination, int days,
    const QString& preferences, const QString& mode, const QString& language, const QList<TourStop>& stops)
{
    // Planning fields are copied first and the fixed keys written afterwards, so a fixed key wins
    // over a planning field of the same name. Both kinds of notes are left out of the request.
    Json request = Json::object();
    const Json stored = planning.toJson();
    for (auto item = stored.begin(); item != stored.end(); ++item)
        if (item.key() != "notes" && item.key() != "inline_notes")
            request[item.key()] = item.value();
    // Keys the planning holds keep their place.
    request["action"] = "tour_compose";
    request["destination"] = destination.toStdString();
    request["days"] = days;
    request["preferences"] = preferences.toStdString();
    request["mode"] = mode.toStdString();
    request["language"] = language.toStdString();
    Json places = Json::array();
    for (const TourStop& stop : stops) {
        // A stop without a saved place sends place_id as null instead of omitting it. The key is
        // what the answer must return as selected_key to keep the stop.
        places.push_back(Json { { "key", stop.key.toStdString() },
            { "place_id", stop.placeId ? Json(stop.placeId->toStdString()) : Json() },
            { "name", stop.place.name.toStdString() }, { "latitude", stop.place.point.latitude },
            { "longitude", stop.place.point.longitude } });
    }
    request["places"] = std::move(places);
    return request;
}

QList<Proposal> readTourComposition(
    const Json& answer, int days, const QList<TourStop>& stops, TourPlaceSource source)
{
    if (!answer.is_object())
        refuseComposition("Invalid composition");
    // The day count may be any JSON number equal to days, so 5.0 passes for 5, unlike the day of a
    // single entry, which must be an integer.
    const auto composedDays = answer.find("days");
    const auto entries = answer.find("stops");
    if (composedDays == answer.end() || !composedDays->is_number()
        || composedDays->get<double>() != double(days) || entries == answer.end() || !entries->is_array()
        || entries->empty() || entries->size() > kMaxComposedStops)
        refuseComposition("Invalid composition");

    QList<Proposal> proposal;
    // Serves two checks: a key used twice is refused at once, and the final count shows whether a
    // stop was left out.
    QSet<QString> keptKeys;
    int suggested = 0;
    for (const Json& entry : *entries) {
        if (!entry.is_object())
            refuseComposition("Invalid day");
        const std::optional<int> day = compositionDay(entry, days);
        if (!day)
            refuseComposition("Invalid day");
        const auto selectedKey = entry.find("selected_key");
        // A null selected_key reads like a missing one, which makes the entry a suggestion.
        if (selectedKey != entry.end() && !selectedKey->is_null()) {
            if (!selectedKey->is_string())
                refuseComposition("Unknown selected place");
            const QString key = compositionText(*selectedKey);
            const auto stop = std::find_if(
                stops.cbegin(), stops.cend(), [&key](const TourStop& s) { return s.key == key; });
            if (stop == stops.cend() || keptKeys.contains(key))
                refuseComposition("Unknown selected place");
            keptKeys.insert(key);
            Proposal kept;
            kept.name = stop->place.name;
            kept.key = stop->key;
            // The whole stop is carried along so that proposalStops can restore its place id and
            // notes.
            kept.stop = *stop;
            kept.day = *day;
            kept.place = stop->place;
            kept.connection = stop->connection;
            proposal.append(std::move(kept));
            continue;
        }
        const auto name = entry.find("name");
        const auto query = entry.find("search_query");
        if (name == entry.end() || !name->is_string() || query == entry.end() || !query->is_string())
            refuseComposition("Invalid suggestion");
        const QString nameText = compositionText(*name);
        const QString queryText = compositionText(*query);
        // The length is measured after trimming, so "ab " counts as 2 and is refused. The texts
        // themselves are stored untrimmed.
        if (nameText.trimmed().isEmpty() || queryText.trimmed().size() < 3)
            refuseComposition("Invalid suggestion");
        ++suggested;
        // The 40th suggestion passes and the 41st is refused. When only saved places are allowed,
        // the first one already fails.
        if (suggested > kMaxSuggestions || source == TourPlaceSource::saved)
            refuseComposition("Unexpected suggestion");
        Proposal suggestion;
        suggestion.name = nameText;
        suggestion.searchQuery = queryText;
        // A suggestion has no stop to take a key from, so it gets a fresh random one, which later
        // becomes the key of its tour stop.
        suggestion.key = newProposalKey();
        suggestion.day = *day;
        proposal.append(std::move(suggestion));
    }
    // Every key in the set matched a stop and counted once, so equal sizes mean that no stop is
    // missing: 3 stops with 2 kept keys are refused. This relies on the stops having distinct
    // keys.
    if (keptKeys.size() != stops.size())
        refuseComposition("Selected place omitted");
    return proposal;
}

// Returns false only when current() reports that the run is out of date. Running out of time still
// returns true, with the remaining suggestions left without a place. The list is held by
// reference, so it has to stay alive and keep its order until the task ends.
QCoro::Task<bool> resolveProposals(QList<Proposal>& entries, ProposalResolution resolution)
{
    Clock& clock = resolution.clock ? *resolution.clock : Clock::system();
    const qint64 started = clock.elapsedMs();
    const auto current = resolution.current;
    const auto search = resolution.search;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].kept())
            continue;
        if (current && !current())
            co_return false;
        // One budget covers the whole list: time spent on early searches shortens the limit of
        // later ones.
        const qint64 remaining = ProposalResolution::kBudgetMs - (clock.elapsedMs() - started);
        if (remaining <= 0)
            break;
        const QString query = entries[i].searchQuery;
        std::optional<SavedPlace> found;
        bool searched = false;
        try {
            // The search is told its limit and is also cut off from outside at the same value, the
            // smaller of the time left and the maximum per search.
            const QList<SavedPlace> results = co_await withTimeout(
                search(query, std::clamp<qint64>(remaining, 1, ProposalResolution::kSearchMaxMs)),
                std::clamp<qint64>(remaining, 1, ProposalResolution::kSearchMaxMs), {}, clock);
            searched = true;
            // The first result with a valid point is taken; the order of the results decides, not
            // their distance or name.
            for (const SavedPlace& result : results)
                if (result.point.isValid()) {
                    found = result;
                    break;
                }
        } catch (...) {
            // A failed or timed-out search leaves this entry without a place and the loop goes on
            // to the next.
            searched = false;
        }
        // Asked again because the run may have become outdated during the await; this comes before
        // the list is touched.
        if (current && !current())
            co_return false;
        if (searched && found) {
            // An existing place is reused rather than saved a second time.
            const auto saved = std::find_if(resolution.savedPlaces.cbegin(), resolution.savedPlaces.cend(),
                [&found](const SavedPlace& place) { return sameProposalPlace(place, *found); });
            entries[i].place = saved != resolution.savedPlaces.cend() ? *saved : *found;
        }
        // Runs after failed searches too, but not for kept entries or for those the budget no
        // longer reached.
        if (resolution.onSearched)
            resolution.onSearched();
    }
    co_return true;
}

void removeDuplicateProposals(QList<Proposal>& entries)
{
    // All kept places go in first, so a suggestion is dropped even when the kept stop it repeats
    // comes later in the list. Kept stops that equal each other both stay.
    QList<SavedPlace> seen;
    for (const Proposal& entry : entries)
        if (entry.kept() && entry.place)
            seen.append(*entry.place);
    for (qsizetype i = 0; i < entries.size();) {
        const Proposal& entry = entries[i];
        if (entry.kept() || !entry.place) {
            ++i;
            continue;
        }
        const bool duplicate = std::any_of(seen.cbegin(), seen.cend(),
            [&entry](const SavedPlace& place) { return sameProposalPlace(*entry.place, place); });
        if (duplicate) {
            // The index stays put, since the next entry has moved into this position.
            entries.removeAt(i);
            continue;
        }
        seen.append(*entry.place);
        ++i;
    }
}

QList<TourStop> proposalStops(const QList<Proposal>& entries, const QList<SavedPlace>& savedPlaces)
{
    // These pointers refer into entries, which does not change while they are in use.
    QList<const Proposal*> chosen;
    for (const Proposal& entry : entries)
        if (entry.selected && entry.place)
            chosen.append(&entry);
    // Stable, so entries of one day keep their order: days 2, 1, 2 become 1, then the two of day 2
    // as they were listed.
    std::stable_sort(
        chosen.begin(), chosen.end(), [](const Proposal* a, const Proposal* b) { return a->day < b->day; });
    QList<TourStop> stops;
    for (const Proposal* entry : chosen) {
        std::optional<QString> placeId;
        // The stop's place id is reused only while the entry still shows the same place; after a
        // swap it would link to the wrong one.
        if (entry->stop && sameProposalPlace(*entry->place, entry->stop->place))
            placeId = entry->stop->placeId;
        // The place's own id is the fallback, and only if it is among the saved places, so a stop
        // does not get a link to an id missing from that list.
        if (!placeId && entry->place->id) {
            const QString id = *entry->place->id;
            if (std::any_of(savedPlaces.cbegin(), savedPlaces.cend(),
                    [&id](const SavedPlace& place) { return place.id == id; }))
                placeId = id;
        }
        stops.append(TourStop(*entry->place, entry->key, placeId, entry->day, entry->connection,
            entry->stop ? entry->stop->tourNotes : QString()));
    }
    return stops;
}

// Whole seconds, rounded down, with negative times shown as 00:00. There is no hour field: 65400
// ms gives 01:05 and 3725000 ms gives 62:05.
QString tourAiElapsedText(qint64 elapsedMs)
{
    const qint64 seconds = std::max<qint64>(0, elapsedMs / 1000);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace orvanta
