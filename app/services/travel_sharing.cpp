// Sharing places, tags, collections and whole archives between users, and the push devices that
// hear of it.
#include "services/travel_table.h"
#include "supabase/client.h"

namespace orvanta {

namespace travel_sharing {

// Like the other forwarding functions here, this hands back the task of `rpc` itself, so a failure
// of the procedure reaches the caller unchanged.
QCoro::Task<Json> sharingRequests(const TravelCall& call)
{
    return call.rpc(QStringLiteral("sharing_requests"));
}

// One procedure serves both answers: `accept` is passed on as it was given, and an absent argument
// travels as null.
QCoro::Task<Json> respondShareRequest(const TravelCall& call)
{
    return call.rpc(QStringLiteral("respond_share_request"),
        travelParams({ { "p_kind", call.arg("kind") }, { "p_id", call.arg("id") },
            { "p_accept", call.arg("accept") } }));
}

// Names the share by kind, id and recipient together. Nothing is checked on this side: a missing
// argument is sent as null instead of raising a TypeError.
QCoro::Task<Json> cancelShare(const TravelCall& call)
{
    return call.rpc(QStringLiteral("cancel_share"),
        travelParams({ { "p_kind", call.arg("kind") }, { "p_id", call.arg("id") },
            { "p_recipient_id", call.arg("recipient_id") } }));
}

// The whole archive is named by its owner, never by an id the caller passes.
QCoro::Task<Json> shareContent(const TravelCall& call)
{
    const Json kind = call.arg("kind");
    // With kind "archive" an `id` in the arguments is ignored. With kind "place" and id "p7" the
    // content is "p7", and without an id it is null.
    const Json content = kind == Json("archive") ? toJson(call.owner) : call.arg("id");
    return call.rpc(QStringLiteral("request_share"),
        travelParams({ { "p_kind", kind }, { "p_content", content },
            { "p_recipient", call.arg("recipient_id") }, { "p_permission", call.argOr("permission", "copy") },
            { "p_label", call.arg("recipient_label") } }));
}

// Reads the table directly instead of calling a procedure, filtering on the one column that fits
// the kind. There is no filter on status, so the rows carry theirs for the caller to tell them
// apart.
QCoro::Task<Json> contentShares(const TravelCall& call)
{
    const Json kind = call.arg("kind");
    QString column;
    QString value;
    if (kind == Json("archive")) {
        column = QStringLiteral("archive_owner_id");
        value = call.owner;
    } else {
        // "tag" selects tag_id and "place" selects place_id; every other kind, an absent one
        // included, ends at collection_id.
        column = kind == Json("tag") ? QStringLiteral("tag_id")
            : kind == Json("place")  ? QStringLiteral("place_id")
                                     : QStringLiteral("collection_id");
        // Throws before any query is sent when the id is not a text. An archive never gets here,
        // so it needs no id.
        value = call.requireText("id");
    }
    co_return co_await call.client.from(QStringLiteral("content_shares"))
        .select(QStringLiteral("id,recipient_id,recipient_label,status"))
        .eq(column, value)
        .execute();
}

// Needs the "id" argument of the share row, not of the shared content, and fails with "Deletion
// not confirmed" when no row comes back.
QCoro::Task<Json> deleteContentShare(const TravelCall& call)
{
    return deleteRow(call, QStringLiteral("content_shares"));
}

QCoro::Task<Json> receivedContent(const TravelCall& call)
{
    return call.rpc(QStringLiteral("received_content"));
}

QCoro::Task<Json> receivedTours(const TravelCall& call)
{
    return call.rpc(QStringLiteral("received_tours"));
}

QCoro::Task<Json> findUsers(const TravelCall& call)
{
    return call.rpc(QStringLiteral("find_sharing_users"), travelParams({ { "p_query", call.arg("query") } }));
}

// Without an `offset` the history is read from 0.
QCoro::Task<Json> sharingHistory(const TravelCall& call)
{
    return call.rpc(
        QStringLiteral("sharing_history"), travelParams({ { "p_offset", call.argOr("offset", 0) } }));
}

// The user is taken from the `user_id` argument, not from `call.owner`.
QCoro::Task<Json> registerPushDevice(const TravelCall& call)
{
    return call.rpc(QStringLiteral("register_push_device"),
        travelParams({ { "p_installation", call.arg("installation") }, { "p_token", call.arg("token") },
            { "p_environment", call.arg("environment") }, { "p_language", call.arg("language") },
            { "p_user", call.arg("user_id") } }));
}

// The installation alone identifies the device here; neither the token nor the user is sent.
QCoro::Task<Json> unregisterPushDevice(const TravelCall& call)
{
    return call.rpc(QStringLiteral("unregister_push_device"),
        travelParams({ { "p_installation", call.arg("installation") } }));
}

// Only `findUsers` names a journal pair. The other rows leave kind and detail null, and none sets
// a time-out of its own.
const TravelRow rows[] = {
    { .operation = TravelOperation::sharingRequests, .run = sharingRequests },
    { .operation = TravelOperation::respondShareRequest, .run = respondShareRequest },
    { .operation = TravelOperation::cancelShare, .run = cancelShare },
    { .operation = TravelOperation::shareContent, .run = shareContent },
    { .operation = TravelOperation::contentShares, .run = contentShares },
    { .operation = TravelOperation::deleteContentShare, .run = deleteContentShare },
    { .operation = TravelOperation::receivedContent, .run = receivedContent },
    { .operation = TravelOperation::receivedTours, .run = receivedTours },
    { .operation = TravelOperation::findUsers, .run = findUsers, .kind = "search", .detail = "users" },
    { .operation = TravelOperation::sharingHistory, .run = sharingHistory },
    { .operation = TravelOperation::registerPushDevice, .run = registerPushDevice },
    { .operation = TravelOperation::unregisterPushDevice, .run = unregisterPushDevice },
};

} // namespace travel_sharing

// The span points into an array of static storage, so it stays valid after the call.
std::span<const TravelRow> travelSharingRows()
{
    return travel_sharing::rows;
}

} // namespace orvanta
