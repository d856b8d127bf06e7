/*
 * Sends journal entries about user actions through the store's travel call, without letting a
 * failure reach the action. recordActivity() filters and sends an entry; recordActivityDetached()
 * runs it in the background. The two journal_detail functions let trackedActivity() tell whether
 * the user changed in between.
 */
#include "services/activity_journal.h"

#include "services/places_store.h"
#include "services/travel_operation.h"

#include <QRegularExpression>

namespace orvanta {

namespace journal_detail {

bool isBackendStore(PlacesStore* store)
{
    return dynamic_cast<SupabasePlacesStore*>(store) != nullptr;
}

std::optional<QString> backendUser(PlacesStore* store)
{
    // A null store fails the cast as well, so it gives no user, like any other kind of store.
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(store))
        return backend->currentUserId();
    return std::nullopt;
}

} // namespace journal_detail

namespace {

bool validDetail(const QString& detail)
{
    // An empty detail passes; capitals, digits, hyphens or 41 characters do not.
    static const QRegularExpression pattern(QStringLiteral("^[a-z_]{0,40}$"));
    return pattern.match(detail).hasMatch();
}

bool uuidShaped(const QString& subject)
{
    // Checks length and characters, not where the hyphens stand.
    static const QRegularExpression pattern(QStringLiteral("^[a-fA-F0-9-]{36}$"));
    return pattern.match(subject).hasMatch();
}

} // namespace

QCoro::Task<void> recordActivity(PlacesStore* store, QString kind, QString verb, QString detail,
    std::optional<QString> subject, bool succeeded, Clock& clock)
{
    if (!store || !store->isSignedIn())
        co_return;
    if (!validDetail(detail))
        co_return;
    Json arguments = Json::object();
    arguments["kind"] = toJson(kind);
    arguments["verb"] = toJson(verb);
    arguments["detail"] = toJson(detail);
    // An unsuitable subject becomes null and the entry is still sent, whereas an unsuitable detail
    // stops it.
    arguments["subject"] = subject && uuidShaped(*subject) ? toJson(*subject) : Json(nullptr);
    arguments["succeeded"] = succeeded;
    try {
        QCoro::Task<Json> sent = store->travel(TravelOperation::recordActivity, std::move(arguments));
        co_await withTimeout<Json>(std::move(sent), kActivityRecordTimeoutMs, {}, clock);
    } catch (...) {
        // The journal never gets in the way of the action it describes.
    }
}

void recordActivityDetached(PlacesStore* store, QString kind, QString verb, QString detail,
    std::optional<QString> subject, bool succeeded, Clock& clock)
{
    // The empty handler drops whatever error might still come out.
    std::function<void(std::exception_ptr)> ignore = [](std::exception_ptr) {};
    runDetached(recordActivity(store, std::move(kind), std::move(verb), std::move(detail), std::move(subject),
                    succeeded, clock),
        std::move(ignore));
}

} // namespace orvanta
