// A tour's connections and stop notes, who it is shared with, and its invite links.
#include "core/errors.h"
#include "services/travel_table.h"
#include "supabase/client.h"

#include <chrono>

namespace orvanta {

namespace travel_tours {

// The stop is addressed by tour and stop together. `expected` goes along unexamined, null when
// absent, and what it means for the write is left to the procedure.
QCoro::Task<Json> saveTourConnection(const TravelCall& call)
{
    return call.rpc(QStringLiteral("set_tour_connection"),
        travelParams({ { "p_tour", call.arg("tour_id") }, { "p_stop", call.arg("stop_id") },
            { "p_connection", call.arg("connection") }, { "p_expected", call.arg("expected") } }));
}

// The only operation here with its own time-out: the 20 seconds in its row reach the procedure
// through `rpc`.
QCoro::Task<Json> saveTourStopNotes(const TravelCall& call)
{
    return call.rpc(QStringLiteral("set_tour_stop_notes"),
        travelParams({ { "p_tour", call.arg("tour_id") }, { "p_stop", call.arg("stop_id") },
            { "p_notes", call.arg("notes") }, { "p_expected", call.arg("expected") } }));
}

QCoro::Task<Json> shares(const TravelCall& call)
{
    return call.rpc(
        QStringLiteral("tour_share_recipients"), travelParams({ { "p_tour", call.arg("tour_id") } }));
}

// Sends the same procedure as `shareContent` in travel_sharing.cpp, with the kind fixed to "tour"
// and the tour's id as content. The permission is "copy" unless the call names one.
QCoro::Task<Json> share(const TravelCall& call)
{
    return call.rpc(QStringLiteral("request_share"),
        travelParams({ { "p_kind", "tour" }, { "p_content", call.arg("tour_id") },
            { "p_recipient", call.arg("recipient_id") }, { "p_permission", call.argOr("permission", "copy") },
            { "p_label", call.arg("recipient_label") } }));
}

// Only the owner's own share that is still accepted or pending can be revoked; the deleted row is
// the confirmation.
QCoro::Task<Json> revokeShare(const TravelCall& call)
{
    // Both ids must be texts, or a TypeError ends the operation before anything is deleted.
    const QString tour = call.requireText("tour_id");
    const QString id = call.requireText("id");
    // Built before the await: GCC 12 cannot keep an initializer list alive across one.
    const QStringList active { QStringLiteral("accepted"), QStringLiteral("pending") };
    // All conditions are part of the delete itself, so no separate read is needed whose answer
    // could be outdated by the time the row goes.
    const Json revoked = co_await call.client.from(QStringLiteral("tour_shares"))
                             .remove()
                             .eq(QStringLiteral("tour_id"), tour)
                             .eq(QStringLiteral("id"), id)
                             .eq(QStringLiteral("owner_id"), call.owner)
                             .in(QStringLiteral("status"), active)
                             .select(QStringLiteral("id"))
                             .maybeSingle()
                             .execute();
    // No object means no row matched: the share belongs to another owner or tour, has another
    // status, or is already gone. Revoking the same share twice therefore throws the second time.
    if (!revoked.is_object())
        throw StateError(QStringLiteral("Share is no longer active"));
    co_return Json(nullptr);
}

// An invite names no recipient, only the tour and a permission, which is "copy" by default.
QCoro::Task<Json> createInvite(const TravelCall& call)
{
    return call.rpc(QStringLiteral("create_tour_invite"),
        travelParams(
            { { "p_tour_id", call.arg("tour_id") }, { "p_permission", call.argOr("permission", "copy") } }));
}

QCoro::Task<Json> listInvites(const TravelCall& call)
{
    return call.rpc(
        QStringLiteral("my_tour_invites"), travelParams({ { "p_tour_id", call.arg("tour_id") } }));
}

// Unlike `revokeShare`, this does not judge the outcome; the procedure's answer or failure goes
// straight to the caller.
QCoro::Task<Json> revokeInvite(const TravelCall& call)
{
    return call.rpc(QStringLiteral("revoke_tour_invite"), travelParams({ { "p_id", call.arg("id") } }));
}

// The token is all that is sent; the caller need not know the tour.
QCoro::Task<Json> acceptInvite(const TravelCall& call)
{
    return call.rpc(QStringLiteral("accept_tour_invite"), travelParams({ { "p_token", call.arg("token") } }));
}

// Creating, revoking and accepting an invite share one journal pair, so kind and detail alone do
// not tell them apart. A time-out on the `revokeShare` row would have no effect on its delete,
// which does not go through `rpc`.
const TravelRow rows[] = {
    { .operation = TravelOperation::saveTourConnection,
        .run = saveTourConnection,
        .kind = "tour",
        .detail = "connection" },
    { .operation = TravelOperation::saveTourStopNotes,
        .run = saveTourStopNotes,
        .kind = "tour",
        .detail = "notes",
        .timeout = std::chrono::seconds(20) },
    { .operation = TravelOperation::shares, .run = shares },
    { .operation = TravelOperation::share, .run = share },
    { .operation = TravelOperation::revokeShare, .run = revokeShare },
    { .operation = TravelOperation::createInvite,
        .run = createInvite,
        .kind = "sharing",
        .detail = "invite" },
    { .operation = TravelOperation::listInvites, .run = listInvites },
    { .operation = TravelOperation::revokeInvite,
        .run = revokeInvite,
        .kind = "sharing",
        .detail = "invite" },
    { .operation = TravelOperation::acceptInvite,
        .run = acceptInvite,
        .kind = "sharing",
        .detail = "invite" },
};

} // namespace travel_tours

std::span<const TravelRow> travelTourRows()
{
    return travel_tours::rows;
}

} // namespace orvanta
