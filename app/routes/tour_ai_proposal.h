#pragma once

#include "core/json.h"
#include "models/place.h"
#include "models/tour.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace orvanta {

class AppLocalizations;
class Clock;

// One entry of an AI-composed tour: a stop the tour already had (`stop` set) or a new suggestion,
// resolved once it has a place. The proposal page changes entries in place.
struct Proposal {
    QString name;
    QString searchQuery; // empty for a kept stop
    QString key;
    std::optional<TourStop> stop;
    int day = 1;
    std::optional<SavedPlace> place;
    std::optional<TourConnection> connection;
    bool selected = true;

    bool kept() const { return stop.has_value(); }
};

// Why a composition failed, as the failure panel tells it.
class TourAiFailure {
public:
    enum Kind { timeout, quota, session, unavailable };

    // The kind of a thrown failure: a time-out; the AI function's 429 or daily-limit answer; its
    // 401 or any sign-in failure; else (network, a refused consent, a malformed answer) unavailable.
    static Kind fromError(const std::exception_ptr& error);
    static QString message(Kind kind, const AppLocalizations& texts);
};

// The proposal's place identity: the same id; else the same provider (not "manual") and provider
// id; else the same trimmed, lower-cased name within 0.00001° in both coordinates. Stricter than a
// tour's own same-place test, so two venues of one street stay apart.
bool sameProposalPlace(const SavedPlace& a, const SavedPlace& b);

// The "tour_compose" request: the planning without its notes, then the request's own keys.
Json tourComposeRequest(const TourPlanning& planning, const QString& destination, int days,
    const QString& preferences, const QString& mode, const QString& language, const QList<TourStop>& stops);

// The entries of a composition answer, checked strictly: every current stop kept exactly once, days
// within the tour, at most 200 entries and 40 suggestions (none for a tour of saved places only).
// Throws FormatError "Invalid composition", "Invalid day", "Unknown selected place",
// "Invalid suggestion", "Unexpected suggestion" or "Selected place omitted".
QList<Proposal> readTourComposition(
    const Json& answer, int days, const QList<TourStop>& stops, TourPlaceSource source);

// Searches a suggestion's query within `timeoutMs`; answers the places found.
using ProposalSearch = std::function<QCoro::Task<QList<SavedPlace>>(QString query, qint64 timeoutMs)>;

struct ProposalResolution {
    static constexpr qint64 kBudgetMs = 60000;
    static constexpr qint64 kSearchMaxMs = 15000;

    ProposalSearch search;
    QList<SavedPlace> savedPlaces; // a found place that is one of them becomes that saved place
    Clock* clock = nullptr; // none: the system clock
    // False once the run is overtaken: resolution then ends at once and leaves the list alone.
    std::function<bool()> current;
    // After each search, found or not.
    std::function<void()> onSearched;
};

// Gives each suggestion of `entries`, in order, the first valid place its search finds, one search
// at a time within a budget of 60 s (at most 15 s each); what the budget or a failing search leaves
// out stays unresolved. Answers false when the run was overtaken (the entries may be half done).
QCoro::Task<bool> resolveProposals(QList<Proposal>& entries, ProposalResolution resolution);

// Drops resolved suggestions whose place is the same as a kept stop's or an earlier suggestion's.
void removeDuplicateProposals(QList<Proposal>& entries);

// The stops saved from the proposal: selected entries with a place, by day and then list order; a
// kept stop keeps its saved place's id while its place is unchanged, else an entry takes the id of
// the saved place it is.
QList<TourStop> proposalStops(const QList<Proposal>& entries, const QList<SavedPlace>& savedPlaces);

// "mm:ss" with the minutes not capped at 59.
QString tourAiElapsedText(qint64 elapsedMs);

} // namespace orvanta
