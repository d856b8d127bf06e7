// Sharing in against the local stand-in backend: a sender, a recipient with the live notice on
// their own client, and a stranger whose realtime channel asks for the recipient's rows and must
// hear nothing. Answers, copies, live views and their ends are checked from both sides.
#include "core/app_lifecycle.h"
#include "localization_scope.h"
#include "shared_backend.h"
#include "sharing/ui/share_request_notice.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "ui/shared/received_content_card.h"

#include <QUuid>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::TestBackend;
using supabase::test::await;

namespace {

TestBackend*& server = orvanta::testing::sharedBackend();

Json text(const QString& value)
{
    return Json(value.toStdString());
}

void runSql(const QString& sql)
{
    QString error;
    ASSERT_TRUE(server->runSql(sql, &error)) << error.toStdString();
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QStringList sortedNames(const Json& rows)
{
    QStringList names;
    for (const Json& row : rows)
        names << toQString(row["name"]);
    names.sort();
    return names;
}

// The sender's archive: two places in a collection, one tagged, each with what a copy must leave
// behind (notes, rating, a photo, import details), a third place outside both, and a tour.
struct Sender {
    StandInAccount account = signedInAccount("sender");
    QString collection = newId();
    QString tag = newId();
    QString tour = newId();
    QString tagged = newId();
    QString untagged = newId();
    QString outside = newId();

    Sender()
    {
        const QString user = account.id;
        runSql(QStringLiteral(
            "INSERT INTO public.sharing_profiles (user_id, first_name, last_name, username)"
            " VALUES ('%1', 'Ana', 'Costa', 'ana_%2');"
            "INSERT INTO public.collections (id, owner_id, name, icon) VALUES ('%3', '%1', 'Porto', '🍷');"
            "INSERT INTO public.user_tags (id, owner_id, name, icon) VALUES ('%4', '%1', 'Azulejos', '🟦');"
            "INSERT INTO public.places (id, owner_id, name, latitude, longitude, notes, rating, visit_status,"
            "  photos, import_metadata, tag_ids, city, country)"
            " VALUES ('%5', '%1', 'Capela das Almas', 41.1496, -8.6069, 'secret note', 5, 'visited',"
            "  '[{\"path\": \"%1/a.jpg\"}]', '{\"source\": \"sender file\"}', ARRAY['%4']::uuid[], 'Porto', "
            "'PT'),"
            "  ('%6', '%1', 'Livraria Lello', 41.1469, -8.6149, 'another note', 4, 'wish',"
            "  '[]', '{}', '{}', 'Porto', 'PT'),"
            "  ('%7', '%1', 'Belém', 38.6916, -9.2160, '', NULL, NULL, '[]', '{}', '{}', 'Lisboa', 'PT');"
            "INSERT INTO public.place_collection_memberships (owner_id, place_id, collection_id)"
            " VALUES ('%1', '%5', '%3'), ('%1', '%6', '%3');"
            "INSERT INTO public.tours (id, owner_id, name, duration_days) VALUES ('%8', '%1', 'Douro', 2);"
            "INSERT INTO public.tour_stops (tour_id, owner_id, name, latitude, longitude, notes, rating, "
            "place_id,"
            "  day, position)"
            " VALUES ('%8', '%1', 'Capela das Almas', 41.1496, -8.6069, 'stop note', 3, '%5', 1, 0);")
                   .arg(user, user.left(8), collection, tag, tagged, untagged, outside, tour));
    }

    QString username() const { return QStringLiteral("ana_") + account.id.left(8); }

    // Offers `kind` (`id`) to `recipient` and answers the request's status.
    QString offer(const QString& kind, const QString& id, const QString& recipient, const char* permission)
    {
        const Json request = kind == QLatin1String("tour")
            ? Json { { "tour_id", text(id) }, { "recipient_id", text(recipient) },
                  { "permission", permission } }
            : Json { { "kind", text(kind) }, { "id", text(id) }, { "recipient_id", text(recipient) },
                  { "permission", permission } };
        const TravelOperation operation
            = kind == QLatin1String("tour") ? TravelOperation::share : TravelOperation::shareContent;
        return toQString(await(account.travel(operation, request))["status"]);
    }
};

// The recipient's pending request of `kind`, or null.
Json pendingOf(StandInAccount& recipient, const QString& kind)
{
    for (const Json& row : await(recipient.travel(TravelOperation::sharingRequests)))
        if (toQString(row["kind"]) == kind)
            return row;
    return Json(nullptr);
}

Json answer(const Json& request, bool accept)
{
    return Json { { "kind", request["kind"] }, { "id", request["id"] }, { "accept", accept } };
}

// Every change a channel hears, asking for `recipient`'s rows of both share tables. The same channel
// also asks for its own user's requests, which it may hear: one of those, made last, shows that
// whatever came before it has arrived.
struct Eavesdropper {
    std::shared_ptr<supabase::RealtimeChannel> channel;
    QStringList heard;
    int ownHeard = 0;
    bool subscribed = false;

    Eavesdropper(supabase::Client& client, const QString& recipient, const QString& self)
    {
        channel = client.channel(QStringLiteral("share-inbox-eavesdrop"));
        for (const char* table : { "content_shares", "tour_shares" })
            channel->onPostgresChanges(
                { QStringLiteral("*"), QStringLiteral("public"), QString::fromLatin1(table),
                    QStringLiteral("recipient_id=eq.") + recipient },
                [this](const supabase::PostgresChange& change) {
                    heard << change.table + ":" + change.eventType;
                });
        channel->onPostgresChanges(
            { QStringLiteral("INSERT"), QStringLiteral("public"), QStringLiteral("content_shares"),
                QStringLiteral("recipient_id=eq.") + self },
            [this](const supabase::PostgresChange&) { ++ownHeard; });
        channel->subscribe([this](supabase::ChannelStatus status, const QString&) {
            subscribed = subscribed || status == supabase::ChannelStatus::subscribed;
        });
    }
};

// The live notice on the recipient's own client, as the home shows it, and a channel of the test's
// own on the same client, which hears the changes the notice hears on the same connection.
struct Notice {
    QWidget host;
    AppLifecycle lifecycle;
    QList<bool> visibility;
    ShareRequestNotice* notice = nullptr;
    supabase::Client& client;
    QString user;
    std::optional<Eavesdropper> probe;

    explicit Notice(StandInAccount& account)
        : client(*account.client)
        , user(account.id)
    {
        installLocalizations(&host);
        lifecycle.report(LifecycleState::resumed);
        ShareRequestNoticeArgs args;
        args.store = account.store.get();
        args.onVisibility = [this](bool visible) { visibility << visible; };
        notice = new ShareRequestNotice(args, &host, nullptr, lifecycle);
    }

    // Subscribed (the subscription started the second read) and a read applied. The server answers
    // the joins of one connection in order: once the probe, joined after the notice, is subscribed,
    // the notice's subscription has nothing more to say, so what follows counts only its own reads.
    bool listening()
    {
        probe.emplace(client, user, user);
        return spinUntil(
            [this] { return notice->generation() >= 2 && !visibility.isEmpty() && probe->subscribed; });
    }

    // True once the probe has heard `change` ("content_shares:INSERT", say) the `times`-th time:
    // every change made before that one has reached the notice's channel too.
    bool heard(const QString& change, int times)
    {
        return spinUntil([&] { return probe->heard.count(change) >= times; })
            && probe->heard.count(change) == times;
    }
};

} // namespace

TEST(SharingInE2E, ACopyRequestReachesTheNoticeAndOnlyItsRecipientAnswersIt)
{
    Sender sender;
    StandInAccount recipient = signedInAccount("recipient");
    StandInAccount stranger = signedInAccount("stranger");
    Notice notice(recipient);
    ASSERT_TRUE(notice.listening());
    EXPECT_FALSE(notice.notice->card()->isVisibleTo(&notice.host));
    Eavesdropper eavesdropper(*stranger.client, recipient.id, stranger.id);
    ASSERT_TRUE(spinUntil([&] { return eavesdropper.subscribed; }));

    const quint64 before = notice.notice->generation();
    ASSERT_EQ(sender.offer(QStringLiteral("collection"), sender.collection, recipient.id, "copy"), "pending");
    ASSERT_TRUE(spinUntil([&] { return notice.notice->requests().size() == 1; }));
    EXPECT_EQ(notice.notice->generation(), before + 1) << "one change, one read";
    EXPECT_TRUE(notice.visibility.last());
    EXPECT_EQ(notice.notice->card()->config().description, QStringLiteral("Collection · Ana Costa"));

    const Json request = pendingOf(recipient, QStringLiteral("collection"));
    ASSERT_TRUE(request.is_object());
    EXPECT_EQ(request["sender_name"], "Ana Costa");
    EXPECT_EQ(toQString(request["sender_username"]), sender.username());
    EXPECT_EQ(request["permission"], "copy");
    EXPECT_TRUE(await(stranger.travel(TravelOperation::sharingRequests)).empty());

    // Neither the sender nor a stranger can take the copy on the recipient's behalf.
    for (StandInAccount* other : { &sender.account, &stranger })
        EXPECT_EQ(failureOf<BackendError>(
                      other->travel(TravelOperation::respondShareRequest, answer(request, true))),
            "Share request not found");

    await(recipient.travel(TravelOperation::respondShareRequest, answer(request, true)));
    EXPECT_EQ(failureOf<BackendError>(
                  recipient.travel(TravelOperation::respondShareRequest, answer(request, true))),
        "Share request not found")
        << "an answered request cannot be answered again";
    ASSERT_TRUE(spinUntil([&] { return notice.notice->requests().isEmpty(); }))
        << "the answer reaches the notice too";
    EXPECT_FALSE(notice.visibility.last());

    const QList<SavedPlace> copies = await(recipient.store->loadPlaces());
    ASSERT_EQ(copies.size(), 2);
    for (const SavedPlace& copy : copies) {
        EXPECT_TRUE(copy.notes.isEmpty()) << copy.name.toStdString();
        EXPECT_FALSE(copy.rating.has_value());
        EXPECT_TRUE(copy.photos.isEmpty());
        EXPECT_FALSE(copy.visitStatus.has_value());
        EXPECT_TRUE(copy.importMetadata.empty());
        EXPECT_EQ(copy.collectionIds.size(), 1) << "each copy joins the copied collection";
        EXPECT_NE(copy.id, std::optional<QString>(sender.tagged));
    }
    const Json tags = await(recipient.travel(TravelOperation::loadTags));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]["name"], "Azulejos");
    int tagged = 0;
    for (const SavedPlace& copy : copies)
        tagged += copy.tagIds == QStringList { toQString(tags[0]["id"]) } ? 1 : 0;
    EXPECT_EQ(tagged, 1) << "the tagged place keeps its tag, now the recipient's";

    const Json history = await(sender.account.travel(TravelOperation::sharingHistory));
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history[0]["status"], "copied");

    // The whole archive as a copy: the tour comes along, its stops pointing to no place.
    ASSERT_EQ(sender.offer(QStringLiteral("archive"), sender.account.id, recipient.id, "copy"), "pending");
    await(recipient.travel(
        TravelOperation::respondShareRequest, answer(pendingOf(recipient, QStringLiteral("archive")), true)));
    const QList<Json> tours = await(recipient.store->loadTours());
    ASSERT_EQ(tours.size(), 1);
    EXPECT_EQ(tours[0]["name"], "Douro");
    ASSERT_EQ(tours[0]["tour_stops"].size(), 1u);
    EXPECT_TRUE(tours[0]["tour_stops"][0]["place_id"].is_null());
    EXPECT_EQ(tours[0]["tour_stops"][0]["notes"], "");
    EXPECT_EQ(await(recipient.store->loadPlaces()).size(), 5)
        << "two from the collection, three from the archive";

    // A declined request changes no archive.
    ASSERT_EQ(sender.offer(QStringLiteral("place"), sender.outside, recipient.id, "copy"), "pending");
    await(recipient.travel(
        TravelOperation::respondShareRequest, answer(pendingOf(recipient, QStringLiteral("place")), false)));
    EXPECT_EQ(await(recipient.store->loadPlaces()).size(), 5);
    EXPECT_EQ(await(sender.account.travel(TravelOperation::sharingHistory))[0]["status"], "declined");

    // A request to the stranger, made last: the changes the stranger must not hear came before it.
    ASSERT_EQ(sender.offer(QStringLiteral("place"), sender.outside, stranger.id, "copy"), "pending");
    ASSERT_TRUE(spinUntil([&] { return eavesdropper.ownHeard == 1; }))
        << "the stranger's own request never came";
    EXPECT_TRUE(eavesdropper.heard.isEmpty()) << eavesdropper.heard.join(QLatin1Char(' ')).toStdString();
}

TEST(SharingInE2E, AViewShareStaysLiveUntilTheRecipientEndsIt)
{
    Sender sender;
    StandInAccount recipient = signedInAccount("viewer");
    StandInAccount stranger = signedInAccount("stranger");
    Notice notice(recipient);
    ASSERT_TRUE(notice.listening());

    ASSERT_EQ(sender.offer(QStringLiteral("collection"), sender.collection, recipient.id, "view"), "pending");
    const Json request = pendingOf(recipient, QStringLiteral("collection"));
    await(recipient.travel(TravelOperation::respondShareRequest, answer(request, true)));
    EXPECT_TRUE(await(recipient.store->loadPlaces()).isEmpty()) << "a view copies nothing";

    Json content = await(recipient.travel(TravelOperation::receivedContent));
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0]["id"], request["id"]) << "named by the share, as the history names it";
    EXPECT_EQ(content[0]["kind"], "collection");
    EXPECT_EQ(content[0]["name"], "Porto");
    EXPECT_EQ(content[0]["icon"], "🍷");
    EXPECT_EQ(content[0]["sender_name"], "Ana Costa");
    EXPECT_TRUE(content[0]["tours"].is_null());
    EXPECT_EQ(sortedNames(content[0]["places"]), QStringList({ "Capela das Almas", "Livraria Lello" }));
    for (const Json& place : content[0]["places"]) {
        EXPECT_EQ(place["notes"], "");
        EXPECT_TRUE(place["rating"].is_null());
        EXPECT_TRUE(place["photos"].empty());
        EXPECT_FALSE(place.contains("owner_id"));
    }
    EXPECT_TRUE(await(stranger.travel(TravelOperation::receivedContent)).empty());

    runSql(QStringLiteral("UPDATE public.places SET name = 'Capela de Santa Catarina' WHERE id = '%1'")
               .arg(sender.tagged));
    content = await(recipient.travel(TravelOperation::receivedContent));
    EXPECT_EQ(
        sortedNames(content[0]["places"]), QStringList({ "Capela de Santa Catarina", "Livraria Lello" }));

    // A tour view: listed with its sender, its stops without the sender's notes.
    ASSERT_EQ(sender.offer(QStringLiteral("tour"), sender.tour, recipient.id, "view"), "pending");
    await(recipient.travel(
        TravelOperation::respondShareRequest, answer(pendingOf(recipient, QStringLiteral("tour")), true)));
    const Json tours = await(recipient.travel(TravelOperation::receivedTours));
    ASSERT_EQ(tours.size(), 1u);
    EXPECT_EQ(tours[0]["id"], text(sender.tour));
    EXPECT_EQ(tours[0]["sender_name"], "Ana Costa");
    ASSERT_EQ(tours[0]["tour_stops"].size(), 1u);
    EXPECT_EQ(tours[0]["tour_stops"][0]["notes"], "");
    EXPECT_TRUE(await(stranger.travel(TravelOperation::receivedTours)).empty());

    // Ending: a stranger cannot, the recipient can once, and both sides see it gone.
    const Json end { { "kind", "collection" }, { "id", content[0]["id"] }, { "recipient_id", nullptr } };
    EXPECT_EQ(failureOf<BackendError>(stranger.travel(TravelOperation::cancelShare, end)),
        "Share is no longer active");
    await(recipient.travel(TravelOperation::cancelShare, end));
    EXPECT_EQ(failureOf<BackendError>(recipient.travel(TravelOperation::cancelShare, end)),
        "Share is no longer active");
    EXPECT_TRUE(await(recipient.travel(TravelOperation::receivedContent)).empty());
    EXPECT_EQ(await(sender.account.travel(TravelOperation::sharingHistory))[0]["status"], "cancelled");
    await(recipient.travel(TravelOperation::cancelShare,
        Json { { "kind", "tour" }, { "id", text(sender.tour) }, { "recipient_id", nullptr } }));
    EXPECT_TRUE(await(recipient.travel(TravelOperation::receivedTours)).empty());
    EXPECT_TRUE(
        await(sender.account.travel(TravelOperation::shares, Json { { "tour_id", text(sender.tour) } }))
            .empty());

    // A withdrawn request is a deleted row: the notice reads again only for the next request.
    ASSERT_EQ(sender.offer(QStringLiteral("tag"), sender.tag, recipient.id, "view"), "pending");
    // The second request of the test: whatever the earlier ones set going has arrived before it.
    ASSERT_TRUE(notice.heard(QStringLiteral("content_shares:INSERT"), 2))
        << notice.probe->heard.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(spinUntil([&] { return notice.notice->requests().size() == 1; }));
    const quint64 before = notice.notice->generation();
    await(sender.account.travel(TravelOperation::cancelShare,
        Json { { "kind", "tag" }, { "id", pendingOf(recipient, QStringLiteral("tag"))["id"] },
            { "recipient_id", text(recipient.id) } }));
    ASSERT_EQ(sender.offer(QStringLiteral("place"), sender.outside, recipient.id, "view"), "pending");
    ASSERT_TRUE(spinUntil([&] {
        return notice.notice->requests().size() == 1 && notice.notice->requests()[0]["kind"] == "place";
    }));
    EXPECT_EQ(notice.notice->generation(), before + 1) << "the deletion started no read";
    EXPECT_EQ(notice.notice->card()->config().description, QStringLiteral("Location · Ana Costa"));
}
