/*
 * Flips the visit status of a saved place and adds places to collections or tags, writing only
 * against the row as it was last read. Both public calls take the signed-in user id first and
 * compare it again after each answer, so that a result is not handed to another account.
 * Overlapping flips of one place go through a shared flight kept in `m_toggles`. A flip and a tag
 * change repeat read and conditional write up to `kAttempts` times when the row moved in between;
 * a collection membership is a row of its own and needs just one upsert.
 */
#include "services/place_quick_actions.h"

#include "core/errors.h"
#include "core/text.h"
#include "services/places_store.h"
#include "supabase/client.h"

namespace orvanta {

PlaceQuickActionsClient::PlaceQuickActionsClient(supabase::Client* client)
    : m_client(client)
{ }

PlaceQuickActionsClient::~PlaceQuickActionsClient() = default;

QString PlaceQuickActionsClient::owner() const
{
    const QString id = m_client->auth().currentUserId();
    if (id.isEmpty())
        throw AuthError(QStringLiteral("Sign in required"));
    return id;
}

void PlaceQuickActionsClient::check(const QString& owner) const
{
    if (m_client->auth().currentUserId() != owner)
        throw StateError(QStringLiteral("Account changed"));
}

QCoro::Task<SavedPlace> PlaceQuickActionsClient::latest(QString placeId, QString owner)
{
    check(owner);
    const Json row = co_await m_client->from(QStringLiteral("places"))
                         .select(kPlaceColumns)
                         .eq(QStringLiteral("id"), placeId)
                         .eq(QStringLiteral("owner_id"), owner)
                         .maybeSingle()
                         .execute();
    // The account may have switched while the request was suspended, so the user is compared
    // before and after it.
    check(owner);
    if (!row.is_object() || optionalString(row, "owner_id") != owner)
        throw StateError(QStringLiteral("Personal location is unavailable"));
    co_return SavedPlace::fromJson(row);
}

QCoro::Task<SavedPlace> PlaceQuickActionsClient::toggleVisitStatus(QString placeId)
{
    const QString user = owner();
    if (trimText(placeId).isEmpty())
        throw ArgumentError(QStringLiteral("Saved location required"));
    // The user is part of the key, so after an account switch a toggle of the same place id starts
    // its own flight.
    const QString key = user + QLatin1Char(':') + placeId;
    std::shared_ptr<SharedTask<SavedPlace>> flight = m_toggles.value(key);
    if (!flight) {
        flight = std::make_shared<SharedTask<SavedPlace>>();
        m_toggles.insert(key, flight);
    }
    std::function<QCoro::Task<SavedPlace>()> start = [this, placeId, user] { return toggle(placeId, user); };
    QCoro::Task<SavedPlace> running = flight->run(std::move(start));
    // Taken before the wait: this object may be destroyed while the coroutine is suspended, and
    // `m_toggles` must not be touched after that.
    const AliveToken alive = m_alive.token();
    std::optional<SavedPlace> result;
    // Held back so that the flight is forgotten after a failure too; otherwise a finished flight
    // would stay under its key.
    std::exception_ptr failure;
    try {
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Forget the flight once it ended, unless a newer one took its key.
    if (alive && !flight->isPending() && m_toggles.value(key) == flight)
        m_toggles.remove(key);
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

QCoro::Task<SavedPlace> PlaceQuickActionsClient::toggle(QString placeId, QString owner)
{
    // Fixed by the first read, so that a retry does not flip twice. Example: the row says "wish",
    // the target becomes "visited"; another device writes "visited" first, the update matches no
    // row, and the second read finds the target reached and returns instead of going back to
    // "wish".
    std::optional<QString> target;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const SavedPlace row = co_await latest(placeId, owner);
        if (!target)
            target = row.visitStatus == QLatin1String("visited") ? QStringLiteral("wish")
                                                                 : QStringLiteral("visited");
        if (row.visitStatus == target)
            co_return row;
        Json change = Json::object();
        change["visit_status"] = toJson(*target);
        change["visited_on"] = nullptr;
        auto update = m_client->from(QStringLiteral("places"))
                          .update(change)
                          .eq(QStringLiteral("id"), placeId)
                          .eq(QStringLiteral("owner_id"), owner);
        // This filter makes the write conditional on the status just read. An SQL comparison with
        // null matches no row, so an absent status needs `is`.
        if (row.visitStatus)
            update.eq(QStringLiteral("visit_status"), *row.visitStatus);
        else
            update.is(QStringLiteral("visit_status"), nullptr);
        const Json rows = co_await update.select(kPlaceColumns).execute();
        check(owner);
        // One row back means the write took place. An empty list means the status changed after
        // the read, and the next round reads again.
        if (rows.is_array() && rows.size() == 1)
            co_return SavedPlace::fromJson(rows.front());
    }
    throw StateError(QStringLiteral("Location changed; retry the action"));
}

QCoro::Task<SavedPlace> PlaceQuickActionsClient::addPlaceToCollection(
    QString placeId, QString collectionId, bool tag)
{
    const QString user = owner();
    if (trimText(placeId).isEmpty() || trimText(collectionId).isEmpty())
        throw ArgumentError(QStringLiteral("Saved location and collection required"));
    // The tag or collection must belong to the user before its id is written anywhere.
    const Json filter
        = co_await m_client->from(tag ? QStringLiteral("user_tags") : QStringLiteral("collections"))
              .select(QStringLiteral("id"))
              .eq(QStringLiteral("id"), collectionId)
              .eq(QStringLiteral("owner_id"), user)
              .maybeSingle()
              .execute();
    check(user);
    if (!filter.is_object())
        throw StateError(QStringLiteral("Personal collection is unavailable"));

    SavedPlace place = co_await latest(placeId, user);
    if (!tag) {
        if (place.isInCollection(collectionId))
            co_return place;
        Json membership = Json::object();
        membership["owner_id"] = toJson(user);
        membership["place_id"] = toJson(placeId);
        membership["collection_id"] = toJson(collectionId);
        supabase::UpsertOptions options;
        // The pair may have been inserted since the check above; the conflict is then ignored and
        // the reload below answers the stored place.
        options.onConflict = QStringLiteral("place_id,collection_id");
        options.ignoreDuplicates = true;
        co_await m_client->from(QStringLiteral("place_collection_memberships"))
            .upsert(membership, options)
            .execute();
        check(user);
        co_return co_await latest(placeId, user);
    }

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (place.tagIds.contains(collectionId))
            co_return place;
        QStringList tags = place.tagIds;
        tags.append(collectionId);
        Json change = Json::object();
        Json list = Json::array();
        for (const QString& id : tags)
            list.push_back(toJson(id));
        change["tag_ids"] = list;
        // The write replaces the whole tag list, hence the filter on the old one. Example: [a] was
        // read and c is added; if another writer has made it [a, b], nothing matches, and the next
        // round writes [a, b, c].
        const Json rows = co_await m_client->from(QStringLiteral("places"))
                              .update(change)
                              .eq(QStringLiteral("id"), placeId)
                              .eq(QStringLiteral("owner_id"), user)
                              .eq(QStringLiteral("tag_ids"), place.tagIds)
                              .select(kPlaceColumns)
                              .execute();
        check(user);
        if (rows.is_array() && rows.size() == 1)
            co_return SavedPlace::fromJson(rows.front());
        place = co_await latest(placeId, user);
    }
    throw StateError(QStringLiteral("Location changed; retry the action"));
}

} // namespace orvanta
