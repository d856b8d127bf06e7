// Sharing out against the local stand-in backend, with three accounts: an owner, a recipient and a
// stranger who must neither find by guessing, nor read, nor end what the other two share.
#include "shared_backend.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::TestBackend;
using supabase::test::await;

namespace {

// A reference to the shared pointer itself, not a copy of it: this line runs during static
// initialisation, so a backend assigned later is still seen here.
TestBackend*& server = orvanta::testing::sharedBackend();

// Goes through UTF-8, so names with accents such as "Inês" reach the backend unchanged.
Json text(const QString& value)
{
    return Json(value.toStdString());
}

// ASSERT_TRUE needs a void function and leaves only this helper. After a failed statement the test
// is marked failed, but the caller carries on.
void runSql(const QString& sql)
{
    QString error;
    ASSERT_TRUE(server->runSql(sql, &error)) << error.toStdString();
}

// Keeps the order of the rows. A row without an id becomes an empty string rather than being
// skipped, so it still shows up as a difference when lists are compared.
QStringList ids(const Json& rows)
{
    QStringList found;
    for (const Json& row : rows)
        found << QString::fromStdString(row.value("id", std::string()));
    return found;
}

// The members are initialised in the order they are declared, before the constructor body runs, so
// the SQL there can already use the account ids. The tour and the tag get new UUIDs each time
// because all the tests write to one shared backend. Only the friend gets a sharing profile; the
// owner and the stranger stay without one.
struct Trio {
    StandInAccount owner = signedInAccount("owner");
    StandInAccount friendly = signedInAccount("friend");
    StandInAccount stranger = signedInAccount("stranger");
    QString tour = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);

    Trio()
    {
        // The five values are filled in by a single arg() call, so %2 serves both the tour and the
        // tag, and no inserted value is searched for placeholders again. The first eight
        // characters of the friend's id go into both the last name and the username, which keeps
        // exact searches from hitting profiles left by other tests.
        runSql(QStringLiteral(
            "INSERT INTO public.tours (id, owner_id, name) VALUES ('%1', '%2', 'Lisboa a pé');"
            "INSERT INTO public.user_tags (id, owner_id, name, icon) VALUES ('%3', '%2', 'Miradouros', 'x');"
            "INSERT INTO public.sharing_profiles (user_id, first_name, last_name, username, discoverable)"
            " VALUES ('%4', 'Inês', 'Amaral %5', 'ines_%5', true);")
                   .arg(tour, owner.id, tag, friendly.id, friendly.id.left(8)));
    }
};

} // namespace

// Runs findUsers as the owner with queries that should and should not match the friend. Upper
// case, surrounding spaces and the full name in lower case all match. The start of an email, a
// first name alone and the caller's own email find nobody.
TEST(SharingOutE2E, SearchFindsOnlyExactMatchesOfOthers)
{
    Trio trio;
    const QString username = QStringLiteral("ines_") + trio.friendly.id.left(8);
    const struct {
        QString query;
        QStringList expected;
    } cases[] = {
        { trio.friendly.email.toUpper(), { trio.friendly.id } },
        { QStringLiteral("  ") + username.toUpper() + QStringLiteral(" "), { trio.friendly.id } },
        { QStringLiteral("inês amaral ") + trio.friendly.id.left(8), { trio.friendly.id } },
        { trio.friendly.email.left(8), {} },
        { QStringLiteral("Inês"), {} },
        { trio.owner.email, {} },
    };
    for (const auto& c : cases) {
        const Json found
            = await(trio.owner.travel(TravelOperation::findUsers, Json { { "query", text(c.query) } }));
        QStringList names = ids(found);
        EXPECT_EQ(names, c.expected) << c.query.toStdString();
        // EXPECT_EQ does not stop the test, so this guard keeps found[0] from being read on an
        // empty list, whether that was expected or is a failure.
        if (!found.empty()) {
            EXPECT_EQ(found[0]["name"], ("Inês Amaral " + trio.friendly.id.left(8)).toStdString());
            EXPECT_EQ(found[0]["username"], username.toStdString());
        }
    }
    // The stranger has no profile row, yet the exact email still finds the account.
    const Json unnamed = await(
        trio.friendly.travel(TravelOperation::findUsers, Json { { "query", text(trio.stranger.email) } }));
    ASSERT_EQ(unnamed.size(), 1u);
    EXPECT_EQ(unnamed[0]["name"], "Orvanta") << "an account without a profile shows the product name";
}

// Follows three requests from the owner to the friend (tour, tag and archive) through listing,
// refused access and ending. The steps build on each other: the counts in the histories further
// down are the sum of everything sent and ended before them.
TEST(SharingOutE2E, RequestsStayPendingAndOnlyTheOwnerListsAndEndsThem)
{
    Trio trio;
    const Json tourShare { { "tour_id", text(trio.tour) }, { "recipient_id", text(trio.friendly.id) },
        { "permission", "view" }, { "recipient_label", "Inês" } };
    EXPECT_EQ(await(trio.owner.travel(TravelOperation::share, tourShare))["status"], "pending");
    EXPECT_EQ(await(trio.owner.travel(TravelOperation::share, tourShare))["status"], "pending")
        << "a repeated open request answers its status";
    const Json tagShare { { "kind", "tag" }, { "id", text(trio.tag) },
        { "recipient_id", text(trio.friendly.id) }, { "recipient_label", "Inês" } };
    EXPECT_EQ(await(trio.owner.travel(TravelOperation::shareContent, tagShare))["status"], "pending");
    // The archive has no id of its own, so the fixed word "archive" stands in its place. This
    // request also carries no recipient label.
    const Json archiveShare { { "kind", "archive" }, { "id", "archive" },
        { "recipient_id", text(trio.friendly.id) } };
    EXPECT_EQ(await(trio.owner.travel(TravelOperation::shareContent, archiveShare))["status"], "pending");

    const Json recipients
        = await(trio.owner.travel(TravelOperation::shares, Json { { "tour_id", text(trio.tour) } }));
    ASSERT_EQ(recipients.size(), 1u) << "one open request, not two";
    EXPECT_EQ(recipients[0]["status"], "pending");
    EXPECT_EQ(recipients[0]["recipient_label"], "Inês");

    // The stranger can neither share, list nor end what is not theirs.
    const Json foreignShare { { "tour_id", text(trio.tour) }, { "recipient_id", text(trio.owner.id) } };
    EXPECT_EQ(failureOf<BackendError>(trio.stranger.travel(TravelOperation::share, foreignShare)),
        "Content not found");
    EXPECT_EQ(failureOf<BackendError>(
                  trio.stranger.travel(TravelOperation::shares, Json { { "tour_id", text(trio.tour) } })),
        "Content not found");
    // The owner sends these same arguments further down and succeeds, so the refusal here depends
    // on who is asking and not on what is asked.
    const Json foreignCancel { { "kind", "tour" }, { "id", text(trio.tour) },
        { "recipient_id", text(trio.friendly.id) } };
    EXPECT_EQ(failureOf<BackendError>(trio.stranger.travel(TravelOperation::cancelShare, foreignCancel)),
        "Share is no longer active");
    EXPECT_TRUE(await(trio.stranger.travel(TravelOperation::sharingHistory)).empty());
    // Sharing with oneself is refused with the same answer as an unknown recipient.
    EXPECT_EQ(failureOf<BackendError>(trio.owner.travel(TravelOperation::share,
                  Json { { "tour_id", text(trio.tour) }, { "recipient_id", text(trio.owner.id) } })),
        "Recipient not found");

    // The recipient's history: three received requests, all still in force, none accepted for them.
    const Json received = await(trio.friendly.travel(TravelOperation::sharingHistory));
    ASSERT_EQ(received.size(), 3u);
    for (const Json& row : received) {
        EXPECT_EQ(row["sent"], false);
        EXPECT_EQ(row["status"], "pending");
        EXPECT_EQ(row["current"], true);
    }

    // The owner ends the tour share (by tour id), the recipient ends the tag share (by share id).
    await(trio.owner.travel(TravelOperation::cancelShare, foreignCancel));
    EXPECT_EQ(failureOf<BackendError>(trio.owner.travel(TravelOperation::cancelShare, foreignCancel)),
        "Share is no longer active")
        << "ending twice changes nothing and says so";
    // A tag share is ended by the id of its request, which the recipient learns from the history
    // rows fetched before. A tour share is named by the tour id and the recipient instead.
    QString tagRequest;
    for (const Json& row : received)
        if (row["kind"] == "tag")
            tagRequest = QString::fromStdString(row["request_id"].get<std::string>());
    await(trio.friendly.travel(
        TravelOperation::cancelShare, Json { { "kind", "tag" }, { "id", text(tagRequest) } }));

    // Endings are added as rows of their own, so three requests and two endings give five. The
    // newest comes first, which puts the ending of the tag share at index 0. The friend ended it,
    // yet for the owner it still counts as sent.
    const Json sent = await(trio.owner.travel(TravelOperation::sharingHistory));
    ASSERT_EQ(sent.size(), 5u) << "three requests and two endings";
    EXPECT_EQ(sent[0]["status"], "cancelled");
    EXPECT_EQ(sent[0]["sent"], true);
    EXPECT_EQ(sent[0]["person"], "Inês");
    // The two endings and the two requests they closed are no longer current, which leaves one of
    // the five rows.
    int current = 0;
    for (const Json& row : sent)
        current += row["current"] == true ? 1 : 0;
    EXPECT_EQ(current, 1) << "only the archive share is still in force";
    EXPECT_TRUE(
        await(trio.owner.travel(TravelOperation::shares, Json { { "tour_id", text(trio.tour) } })).empty());
}

// Takes one link from creation through its single use to its withdrawal, watching the owner's
// lists after each step.
TEST(SharingOutE2E, AnInviteIsListedAcceptedOnceAndRevoked)
{
    Trio trio;
    const Json invite = await(trio.owner.travel(
        TravelOperation::createInvite, Json { { "tour_id", text(trio.tour) }, { "permission", "view" } }));
    const QString token = QString::fromStdString(invite["token"].get<std::string>());
    ASSERT_EQ(token.size(), 43);
    // The shares list holds open links beside requests to named people; a link has the status
    // "link" and an expiry time.
    const Json listed
        = await(trio.owner.travel(TravelOperation::shares, Json { { "tour_id", text(trio.tour) } }));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["status"], "link");
    EXPECT_FALSE(listed[0]["expires_at"].is_null());
    EXPECT_EQ(failureOf<BackendError>(trio.stranger.travel(
                  TravelOperation::listInvites, Json { { "tour_id", text(trio.tour) } })),
        "Content not found");

    EXPECT_EQ(await(trio.friendly.travel(
                  TravelOperation::acceptInvite, Json { { "token", text(token) } }))["status"],
        "accepted");
    // The friend has used up the token by now, so the same token fails for the next account.
    EXPECT_EQ(failureOf<BackendError>(
                  trio.stranger.travel(TravelOperation::acceptInvite, Json { { "token", text(token) } })),
        "Invitation is no longer valid");

    const Json invites
        = await(trio.owner.travel(TravelOperation::listInvites, Json { { "tour_id", text(trio.tour) } }));
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0]["claimed"], true);
    // There is still one row: the accepted share takes the place of the link and is not listed
    // beside it.
    const Json afterClaim
        = await(trio.owner.travel(TravelOperation::shares, Json { { "tour_id", text(trio.tour) } }));
    ASSERT_EQ(afterClaim.size(), 1u);
    EXPECT_EQ(afterClaim[0]["status"], "accepted") << "the used link became the recipient's live view";

    // Revoking a used view invitation ends the view it gave.
    const Json revoke { { "id", invites[0]["id"] } };
    // This has to come before the owner's call. Once the invitation is revoked even the owner gets
    // "Invitation not found", and the check would prove nothing about strangers.
    EXPECT_EQ(failureOf<BackendError>(trio.stranger.travel(TravelOperation::revokeInvite, revoke)),
        "Invitation not found");
    await(trio.owner.travel(TravelOperation::revokeInvite, revoke));
    EXPECT_TRUE(
        await(trio.owner.travel(TravelOperation::shares, Json { { "tour_id", text(trio.tour) } })).empty());
    EXPECT_EQ(failureOf<BackendError>(trio.owner.travel(TravelOperation::revokeInvite, revoke)),
        "Invitation not found");

    // Newest first: the ending, then the acceptance. The older row keeps its status "accepted",
    // and only its current flag tells that the view is over.
    const Json history = await(trio.friendly.travel(TravelOperation::sharingHistory));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["status"], "cancelled");
    EXPECT_EQ(history[1]["status"], "accepted");
    EXPECT_EQ(history[1]["current"], false);
}

// Places three accounts on one meridian, so only latitude separates them, then hides one and
// checks what each side still sees.
TEST(SharingOutE2E, NearbyUsersSeeEachOtherWithinTwoKilometres)
{
    Trio trio;
    const auto visible = [](StandInAccount& who, double latitude, double longitude) {
        const Json answer = await(who.travel(TravelOperation::nearbyCloudVisibility,
            Json { { "enabled", true }, { "latitude", latitude }, { "longitude", longitude } }));
        EXPECT_TRUE(answer["expires_at"].is_string());
    };
    // Somewhere no other test stands: the middle of the South Atlantic.
    visible(trio.owner, -40.00, -20.00);
    // A hundredth of a degree of latitude is about 1.1 km, which is within the limit. The stranger
    // below is about 3.9 km from the friend, so neither of the two should see that account.
    visible(trio.friendly, -40.01, -20.00);
    visible(trio.stranger, -40.045, -20.00); // about 5 km south of the owner
    EXPECT_EQ(
        ids(await(trio.owner.travel(TravelOperation::nearbyCloudUsers))), QStringList { trio.friendly.id });
    EXPECT_EQ(
        ids(await(trio.friendly.travel(TravelOperation::nearbyCloudUsers))), QStringList { trio.owner.id });
    EXPECT_TRUE(await(trio.stranger.travel(TravelOperation::nearbyCloudUsers)).empty());
    EXPECT_TRUE(await(trio.owner.travel(TravelOperation::nearbyCloudState))["expires_at"].is_string());

    // Switching off needs no position. It works both ways: the friend vanishes from the owner's
    // list and loses the list as well.
    await(trio.friendly.travel(TravelOperation::nearbyCloudVisibility, Json { { "enabled", false } }));
    EXPECT_TRUE(await(trio.owner.travel(TravelOperation::nearbyCloudUsers)).empty());
    EXPECT_TRUE(await(trio.friendly.travel(TravelOperation::nearbyCloudState)).is_null());
    EXPECT_TRUE(await(trio.friendly.travel(TravelOperation::nearbyCloudUsers)).empty())
        << "an invisible caller sees nobody";
    // Latitude ends at 90 degrees. Only the fact of a failure is checked, not its wording.
    EXPECT_NE(failureOf<BackendError>(trio.owner.travel(TravelOperation::nearbyCloudVisibility,
                  Json { { "enabled", true }, { "latitude", 91.0 }, { "longitude", 0.0 } })),
        "");
    // The backend is shared, so the two accounts still visible are switched off to keep them out
    // of later nearby lists. The friend is already hidden.
    for (StandInAccount* who : { &trio.owner, &trio.stranger })
        await(who->travel(TravelOperation::nearbyCloudVisibility, Json { { "enabled", false } }));
}
