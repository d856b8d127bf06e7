// The operation catalogue behind `travel`, request by request against the scripted transport.
#include "core/ids.h"
#include "core/text.h"
#include "platform/preferences.h"
#include "services/places_store.h"
#include "services/profile_photo_store.h"
#include "support/travel_support.h"

#include <QRegularExpression>

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

// One row of the table below: what goes into travel, the one request that must come out, the
// scripted reply, and what the caller and the journal get. The text {user} is filled in for the
// request, body, reply and answer, but not for the arguments or the journal entries.
struct RequestCase {
    TravelOperation operation;
    // Parsed as JSON exactly as written, so "{}" stands for a call without arguments.
    const char* arguments;
    QString request; // "METHOD /path?query" with the signed-in user written as {user}
    const char* body; // JSON, or "" for no body
    // An empty string here scripts a 201 without a body, as a plain insert answers.
    const char* reply; // JSON body of the answer
    const char* answer; // what travel answers
    QStringList journal; // "kind/verb/detail" entries written afterwards
};

// GoogleTest finds this function through the parameter's type and uses it when a case fails;
// without it the failure would show the raw bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << travelOperationName(c.operation).toStdString() << " " << c.arguments;
}

// Joins the scripted transport and journal of the fixture with one table row per test, so every
// case starts from a fresh fixture.
class TravelRequests : public TravelFixture, public ::testing::WithParamInterface<RequestCase> { };

const QString rest = QStringLiteral("/rest/v1/");

// Short form for operations that call one database procedure. The reply and the expected answer
// are the same {"ok":true}, so these cases also check that the procedure's result reaches the
// caller unchanged.
RequestCase rpcCase(TravelOperation operation, const char* arguments, const char* procedure, const char* body,
    QStringList journal = {})
{
    return { operation, arguments, QStringLiteral("POST /rest/v1/rpc/") + QLatin1String(procedure), body,
        R"({"ok":true})", R"({"ok":true})", std::move(journal) };
}

// Arguments left out are sent as explicit nulls or defaults: a share without a permission becomes
// "copy", a history without an offset starts at 0. A category of "yes" is sent as false because
// only a real true counts. Sharing the archive replaces the given id with a fixed one, and saving
// travel settings overwrites a foreign owner_id with the signed-in user. Deletes ask for the
// removed id back but answer null. Merges and group deletion are journaled as started and
// completed, most reads not at all.
const RequestCase requestCases[] = {
    // Groups and costs.
    rpcCase(TravelOperation::journey, R"({"action":"list","group":"g1"})", "journey_groups_api",
        R"({"p_action":"list","p_group":"g1","p_data":{},"p_request":null,"p_expected":null})"),
    rpcCase(TravelOperation::journey,
        R"({"action":"rename","group":"g1","data":{"name":"Alps"},"request":"r1","expected":3})",
        "journey_groups_api",
        R"({"p_action":"rename","p_group":"g1","p_data":{"name":"Alps"},"p_request":"r1","p_expected":3})",
        { "sharing/completed/journey" }),
    rpcCase(TravelOperation::tourCosts, R"({"id":"c1","group":"g1","action":"save","expected":2})",
        "tour_costs_api", R"({"p_id":"c1","p_group":"g1","p_action":"save","p_data":{},"p_expected":2})"),
    rpcCase(TravelOperation::deleteJourneyGroup, R"({"group":"g1","expected":4})", "delete_journey_group",
        R"({"p_group":"g1","p_expected":4})", { "app/started/delete_group", "app/completed/delete_group" }),
    // Duplicates.
    rpcCase(TravelOperation::findDuplicates, "{}", "find_place_duplicates", "{}"),
    rpcCase(TravelOperation::duplicateMergePlan, "{}", "place_duplicate_merge_plan", "{}"),
    rpcCase(TravelOperation::mergeDuplicates,
        R"({"keep":"a","duplicate":"b","keep_version":1,"duplicate_version":2})", "merge_place_duplicates",
        R"({"p_keep":"a","p_duplicate":"b","p_keep_version":1,"p_duplicate_version":2})",
        { "place/started/merge_duplicates", "place/completed/merge_duplicates" }),
    rpcCase(TravelOperation::mergeAllDuplicates, R"({"token":"t"})", "merge_all_place_duplicates",
        R"({"p_token":"t"})", { "place/started/merge_duplicates", "place/completed/merge_duplicates" }),
    // Tour details.
    rpcCase(TravelOperation::saveTourConnection,
        R"({"tour_id":"t1","stop_id":"s1","connection":{"mode":"car"}})", "set_tour_connection",
        R"({"p_tour":"t1","p_stop":"s1","p_connection":{"mode":"car"},"p_expected":null})",
        { "tour/completed/connection" }),
    rpcCase(TravelOperation::saveTourStopNotes,
        R"({"tour_id":"t1","stop_id":"s1","notes":"Lunch","expected":""})", "set_tour_stop_notes",
        R"({"p_tour":"t1","p_stop":"s1","p_notes":"Lunch","p_expected":""})", { "tour/completed/notes" }),
    // Journal and geography.
    rpcCase(TravelOperation::activityHistory, R"({"before_at":"2026-01-01T10:00:00Z","before_id":"e1"})",
        "app_activity_history", R"({"p_before_at":"2026-01-01T10:00:00Z","p_before_id":"e1"})"),
    rpcCase(TravelOperation::activityHistory, "{}", "app_activity_history",
        R"({"p_before_at":null,"p_before_id":null})"),
    rpcCase(TravelOperation::cloudGeography, "{}", "place_geography_control", R"({"p_action":"status"})"),
    rpcCase(TravelOperation::cloudGeography, R"({"action":"status"})", "place_geography_control",
        R"({"p_action":"status"})"),
    rpcCase(TravelOperation::cloudGeography, R"({"action":"start"})", "place_geography_control",
        R"({"p_action":"start"})", { "geography/completed/geography" }),
    // Collections and tags.
    rpcCase(TravelOperation::deleteCollectionFilter, R"({"id":"c1","category":"yes"})",
        "delete_collection_filter", R"({"p_id":"c1","p_category":false})"),
    rpcCase(TravelOperation::deleteCollectionFilter, R"({"id":"t1","category":true})",
        "delete_collection_filter", R"({"p_id":"t1","p_category":true})"),
    { TravelOperation::renameCollection, R"({"id":"c1","name":"  Roma  ","icon":null})",
        "PATCH /rest/v1/collections?id=eq.c1&select=id,name,icon", R"({"name":"Roma"})",
        R"({"id":"c1","name":"Roma","icon":"🏛"})", R"({"id":"c1","name":"Roma","icon":"🏛"})", {} },
    { TravelOperation::renameCollection, R"({"id":"t1","name":"Food","category":true,"icon":"🍝"})",
        "PATCH /rest/v1/user_tags?id=eq.t1&select=id,name,icon", R"({"name":"Food","icon":"🍝"})",
        R"({"id":"t1","name":"Food","icon":"🍝"})", R"({"id":"t1","name":"Food","icon":"🍝"})", {} },
    { TravelOperation::loadTags, "{}", "GET /rest/v1/user_tags?select=id,name,icon&order=name.desc.nullslast",
        "", R"([{"id":"t1","name":"Food","icon":"🍝"}])", R"([{"id":"t1","name":"Food","icon":"🍝"}])", {} },
    { TravelOperation::saveTag, R"({"name":" Food ","icon":"🍝"})",
        "POST /rest/v1/user_tags?select=id,name,icon", R"({"name":"Food","icon":"🍝"})",
        R"({"id":"t9","name":"Food","icon":"🍝"})", R"({"id":"t9","name":"Food","icon":"🍝"})", {} },
    { TravelOperation::saveTag, R"({"id":"t1","name":"Food","icon":"🍕"})",
        "PATCH /rest/v1/user_tags?id=eq.t1&select=id,name,icon", R"({"name":"Food","icon":"🍕"})",
        R"({"id":"t1","name":"Food","icon":"🍕"})", R"({"id":"t1","name":"Food","icon":"🍕"})", {} },
    { TravelOperation::deleteTag, R"({"id":"t1"})", "DELETE /rest/v1/user_tags?id=eq.t1&select=id", "",
        R"({"id":"t1"})", "null", {} },
    { TravelOperation::removeImportedPhoto, R"({"id":"p1","url":"https://example.org/a.jpg"})",
        "POST /rest/v1/rpc/remove_imported_place_photo",
        R"({"p_id":"p1","p_url":"https://example.org/a.jpg"})", R"("p1")", R"("p1")", {} },
    // Sharing.
    rpcCase(TravelOperation::sharingRequests, "{}", "sharing_requests", "{}"),
    rpcCase(TravelOperation::respondShareRequest, R"({"kind":"tour","id":"s1","accept":true})",
        "respond_share_request", R"({"p_kind":"tour","p_id":"s1","p_accept":true})"),
    rpcCase(TravelOperation::cancelShare, R"({"kind":"tour","id":"t1"})", "cancel_share",
        R"({"p_kind":"tour","p_id":"t1","p_recipient_id":null})"),
    rpcCase(TravelOperation::shareContent,
        R"({"kind":"archive","id":"ignored","recipient_id":"u2","recipient_label":"Bea"})", "request_share",
        R"({"p_kind":"archive","p_content":"11111111-1111-4111-8111-111111111111","p_recipient":"u2","p_permission":"copy","p_label":"Bea"})"),
    rpcCase(TravelOperation::shareContent,
        R"({"kind":"place","id":"p1","recipient_id":"u2","permission":"view"})", "request_share",
        R"({"p_kind":"place","p_content":"p1","p_recipient":"u2","p_permission":"view","p_label":null})"),
    { TravelOperation::contentShares, R"({"kind":"archive","id":"x"})",
        "GET "
        "/rest/v1/content_shares?select=id,recipient_id,recipient_label,status&archive_owner_id=eq.{user}",
        "", "[]", "[]", {} },
    { TravelOperation::contentShares, R"({"kind":"tag","id":"t1"})",
        "GET /rest/v1/content_shares?select=id,recipient_id,recipient_label,status&tag_id=eq.t1", "", "[]",
        "[]", {} },
    { TravelOperation::contentShares, R"({"kind":"place","id":"p1"})",
        "GET /rest/v1/content_shares?select=id,recipient_id,recipient_label,status&place_id=eq.p1", "", "[]",
        "[]", {} },
    { TravelOperation::contentShares, R"({"kind":"collection","id":"c1"})",
        "GET /rest/v1/content_shares?select=id,recipient_id,recipient_label,status&collection_id=eq.c1", "",
        "[]", "[]", {} },
    { TravelOperation::deleteContentShare, R"({"id":"s1"})",
        "DELETE /rest/v1/content_shares?id=eq.s1&select=id", "", R"({"id":"s1"})", "null", {} },
    rpcCase(TravelOperation::receivedContent, "{}", "received_content", "{}"),
    rpcCase(TravelOperation::receivedTours, "{}", "received_tours", "{}"),
    rpcCase(TravelOperation::findUsers, R"({"query":"bea"})", "find_sharing_users", R"({"p_query":"bea"})",
        { "search/completed/users" }),
    rpcCase(TravelOperation::sharingHistory, "{}", "sharing_history", R"({"p_offset":0})"),
    rpcCase(TravelOperation::sharingHistory, R"({"offset":20})", "sharing_history", R"({"p_offset":20})"),
    rpcCase(TravelOperation::shares, R"({"tour_id":"t1"})", "tour_share_recipients", R"({"p_tour":"t1"})"),
    rpcCase(TravelOperation::share, R"({"tour_id":"t1","recipient_id":"u2"})", "request_share",
        R"({"p_kind":"tour","p_content":"t1","p_recipient":"u2","p_permission":"copy","p_label":null})"),
    { TravelOperation::revokeShare, R"({"tour_id":"t1","id":"s1"})",
        "DELETE "
        "/rest/v1/"
        "tour_shares?tour_id=eq.t1&id=eq.s1&owner_id=eq.{user}&status=in.(accepted,pending)&select=id",
        "", R"({"id":"s1"})", "null", {} },
    rpcCase(TravelOperation::createInvite, R"({"tour_id":"t1"})", "create_tour_invite",
        R"({"p_tour_id":"t1","p_permission":"copy"})", { "sharing/completed/invite" }),
    rpcCase(TravelOperation::listInvites, R"({"tour_id":"t1"})", "my_tour_invites", R"({"p_tour_id":"t1"})"),
    rpcCase(TravelOperation::revokeInvite, R"({"id":"i1"})", "revoke_tour_invite", R"({"p_id":"i1"})",
        { "sharing/completed/invite" }),
    rpcCase(TravelOperation::acceptInvite, R"({"token":"tok"})", "accept_tour_invite", R"({"p_token":"tok"})",
        { "sharing/completed/invite" }),
    // Push devices and nearby users.
    rpcCase(TravelOperation::registerPushDevice,
        R"({"installation":"i","token":"k","environment":"production","language":"it","user_id":"u"})",
        "register_push_device",
        R"({"p_installation":"i","p_token":"k","p_environment":"production","p_language":"it","p_user":"u"})"),
    rpcCase(TravelOperation::unregisterPushDevice, R"({"installation":"i"})", "unregister_push_device",
        R"({"p_installation":"i"})"),
    rpcCase(TravelOperation::nearbyVisibility, R"({"enabled":true})", "nearby_visibility",
        R"({"p_enabled":true})", { "sharing/completed/nearby" }),
    rpcCase(TravelOperation::nearbyCloudVisibility, R"({"enabled":true,"latitude":45.5,"longitude":9.25})",
        "nearby_cloud_visibility", R"({"p_enabled":true,"p_latitude":45.5,"p_longitude":9.25})",
        { "sharing/completed/nearby" }),
    rpcCase(TravelOperation::nearbyCloudState, "{}", "nearby_cloud_state", "{}"),
    rpcCase(TravelOperation::nearbyCloudUsers, "{}", "nearby_cloud_users", "{}"),
    rpcCase(TravelOperation::resolveNearby, R"({"token":"n1"})", "resolve_nearby", R"({"p_token":"n1"})"),
    // Imports and the travel journal.
    rpcCase(TravelOperation::importPlaces, R"({"rows":[{"name":"A"}]})", "import_places",
        R"({"p_rows":[{"name":"A"}]})", { "import/completed/file_import" }),
    { TravelOperation::saveTravelSettings, R"({"home_city":"Roma","owner_id":"someone else"})",
        "POST /rest/v1/travel_settings?on_conflict=owner_id", R"({"home_city":"Roma","owner_id":"{user}"})",
        "", "null", {} },
    rpcCase(TravelOperation::recordTrip, R"({"p_name":"Alps","p_days":3})", "record_trip",
        R"({"p_name":"Alps","p_days":3})", { "tour/completed/journey" }),
    { TravelOperation::deleteTrip, R"({"id":"r1"})", "DELETE /rest/v1/travel_trips?id=eq.r1&select=id", "",
        R"({"id":"r1"})", "null", { "tour/completed/journey" } },
    { TravelOperation::addVisit, R"({"latitude":1.5,"longitude":2.5,"visited_on":"2026-01-01"})",
        "POST /rest/v1/place_visits", R"({"latitude":1.5,"longitude":2.5,"visited_on":"2026-01-01"})", "",
        "null", { "tour/completed/journey" } },
    { TravelOperation::deleteVisit, R"({"id":"v1"})", "DELETE /rest/v1/place_visits?id=eq.v1&select=id", "",
        R"({"id":"v1"})", "null", { "tour/completed/journey" } },
    // Sharing profile: only the signed-in user's row.
    { TravelOperation::profile, "{}", "GET /rest/v1/sharing_profiles?select=*&user_id=eq.{user}", "",
        R"({"user_id":"{user}","first_name":"Ada"})", R"({"user_id":"{user}","first_name":"Ada"})", {} },
    { TravelOperation::saveProfile, R"({"first_name":"Ada","username":"ada"})",
        "POST /rest/v1/sharing_profiles?on_conflict=user_id",
        R"({"first_name":"Ada","username":"ada","user_id":"{user}"})", "", "null", {} },
};

// Fills in the user before parsing, so the placeholder may stand inside any JSON string. Empty
// text becomes JSON null instead of a parse error, which lets a case say "no body" with "". The
// text is read as UTF-8 because the icons are emoji.
Json withUser(const char* text)
{
    QString filled = QString::fromUtf8(text);
    filled.replace(QStringLiteral("{user}"), kUser);
    return filled.isEmpty() ? Json(nullptr) : parseJson(filled.toUtf8());
}

TEST_P(TravelRequests, SendOneRequestOfTheRightShapeAndJournalWhatTheUserChanged)
{
    const RequestCase& c = GetParam();
    QString expected = c.request;
    expected.replace(QStringLiteral("{user}"), kUser);
    // Replies are scripted by method and path alone. The query is cut off here and checked later
    // against the recorded request, so a wrong filter shows up as a difference and not as an
    // unanswered call.
    const QString key = expected.section(QLatin1Char('?'), 0, 0);
    const Json replyBody = withUser(c.reply);
    // JSON null can come from an empty reply or from the text "null", so the raw text is tested
    // too: only the empty one becomes a 201 without a body.
    reply(key,
        replyBody.is_null() && QByteArray(c.reply).isEmpty() ? FakeHttpTransport::empty(201)
                                                             : FakeHttpTransport::json(200, replyBody));

    const Json answer = await(travel(c.operation, J(c.arguments)));

    // Journal writes are not counted here; they are compared separately through entries(). One
    // request per operation is therefore exact, and sent[0] is the one the case describes.
    ASSERT_EQ(sent.size(), 1u) << travelOperationName(c.operation).toStdString();
    EXPECT_EQ(describe(sent[0]), expected);
    EXPECT_EQ(requestJson(sent[0]), withUser(c.body));
    EXPECT_EQ(answer, withUser(c.answer));
    // For operations that record nothing the expected list is empty, so an unwanted journal entry
    // fails the case as surely as a missing one.
    EXPECT_EQ(entries(), c.journal);
}

// Several rows test the same operation, cloudGeography alone has three, so the row's index is
// added to keep the test names unique, as GoogleTest demands. Inserting a row in the middle
// renumbers the tests after it.
INSTANTIATE_TEST_SUITE_P(Catalogue, TravelRequests, ::testing::ValuesIn(requestCases),
    [](const ::testing::TestParamInfo<RequestCase>& info) {
        return travelOperationName(info.param.operation).toStdString() + "_" + std::to_string(info.index);
    });

// The same names label the table's cases and the failure messages in this file.
TEST_F(TravelFixture, EveryOperationHasItsName)
{
    EXPECT_EQ(travelOperationName(TravelOperation::journey), "journey");
    EXPECT_EQ(travelOperationName(TravelOperation::saveProfile), "saveProfile");
}

TEST_F(TravelFixture, SignedOutEveryOperationFailsBeforeSendingAnythingAndRecordsNothing)
{
    signOut();
    // Cleared after signing out, so that a request made by the sign-out itself is not taken for
    // one made by an operation.
    sent.clear();
    // Walks the enumeration by number, which relies on its values running from 0 to
    // kTravelOperationCount - 1 without gaps. An operation added inside that range is covered here
    // without touching the test.
    for (int i = 0; i < kTravelOperationCount; ++i) {
        const auto operation = TravelOperation(i);
        // One set of arguments serves all operations, though it lacks what many of them need. The
        // sign-in check must therefore come before their own checks, or some would fail with a
        // type or argument error instead.
        EXPECT_EQ(failureOf<AuthError>(travel(operation, J(R"({"id":"x","name":"x","action":"start"})"))),
            "Sign in required")
            << travelOperationName(operation).toStdString();
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(journal.empty());
}

TEST_F(TravelFixture, FailuresAreJournaledForTheUserWhoStartedUnlessTheJournalItselfFailed)
{
    const Json refusal = J(R"({"code":"P0001","message":"nope"})");
    // Loading tags is not journaled when it succeeds, yet its failure is, under the general entry
    // "app/failed/operation!".
    reply(QStringLiteral("GET /rest/v1/user_tags"), FakeHttpTransport::json(500, refusal));
    EXPECT_EQ(failureOf<BackendError>(travel(TravelOperation::loadTags)), "nope");
    // An operation with a journal entry of its own keeps that kind and detail when it fails:
    // "tour/failed/connection!".
    reply(QStringLiteral("POST /rest/v1/rpc/set_tour_connection"), FakeHttpTransport::json(409, refusal));
    EXPECT_EQ(failureOf<BackendError>(travel(TravelOperation::saveTourConnection)), "nope");
    // The third failure comes from reading the journal itself and leaves no entry, so the list
    // below holds two entries for three failures.
    reply(QStringLiteral("POST /rest/v1/rpc/app_activity_history"), FakeHttpTransport::json(500, refusal));
    EXPECT_EQ(failureOf<BackendError>(travel(TravelOperation::activityHistory)), "nope");
    EXPECT_EQ(entries(), (QStringList { "app/failed/operation!", "tour/failed/connection!" }));

    // A journal write that fails is not written again as a failure.
    http->setHandler([](const HttpRequest&) -> std::optional<FakeHttpTransport::Reply> {
        return FakeHttpTransport::json(500, J(R"({"message":"down"})"));
    });
    // The handler set above replaces the fixture's scripted replies and fails every request,
    // journal writes included. The transport's own count is compared before and after, so a second
    // attempt to write the failure would be seen.
    const std::size_t before = http->requests().size();
    EXPECT_FALSE(failureOf<BackendError>(
        travel(TravelOperation::recordActivity, J(R"({"kind":"app","verb":"opened"})")))
                     .isEmpty());
    ASSERT_EQ(http->requests().size(), before + 1);
    EXPECT_EQ(http->requests().back().url.path(), "/rest/v1/rpc/record_app_activity");
}

TEST_F(TravelFixture, NothingIsJournaledWhenAnotherUserIsSignedInByTheTimeTheAnswerArrives)
{
    // The connection save stays pending while the account changes.
    QCoro::Task<Json> pending = travel(TravelOperation::saveTourConnection, J(R"({"tour_id":"t"})"));
    // The account changes after the request has left and before its answer arrives. The caller
    // still gets the result, but an entry written now would land in the other user's journal, so
    // none is.
    signInAs(kOtherUser);
    http->respond(FakeHttpTransport::json(200, J(R"({"ok":true})")));
    EXPECT_EQ(await(std::move(pending)), J(R"({"ok":true})"));

    QCoro::Task<Json> failing = travel(TravelOperation::loadTags);
    // The same for a failure, in the other direction: the load starts as kOtherUser and ends as
    // kUser. The error still reaches the caller.
    signInAs(kUser);
    http->respond(FakeHttpTransport::json(500, J(R"({"message":"down"})")));
    EXPECT_FALSE(failureOf<BackendError>(std::move(failing)).isEmpty());
    EXPECT_TRUE(journal.empty());
}

TEST_F(TravelFixture, ValidationFailuresComeBeforeAnyRequest)
{
    // A city of 201 characters is too long to be accepted. The other geography cases break the
    // country instead: "ITA" has three letters, and "I1" has two characters but not two letters.
    const std::string longCity(201, 'a');
    const struct {
        TravelOperation operation;
        Json arguments;
        QString message;
    } cases[] = {
        { TravelOperation::fillGeography, { { "id", "p1" }, { "city", longCity } }, "Invalid geography" },
        { TravelOperation::fillGeography, { { "id", "p1" }, { "country", "ITA" } }, "Invalid geography" },
        { TravelOperation::fillGeography, { { "id", "p1" }, { "country", "I1" } }, "Invalid geography" },
        { TravelOperation::renameCollection, { { "id", "t1" }, { "name", "   " } }, "Invalid name" },
        { TravelOperation::renameCollection,
            { { "id", "t1" }, { "name", toJson(QString(81, QChar(0x00E9))) }, { "category", true } },
            "Invalid name" },
        { TravelOperation::saveAppearance,
            { { "owner", toJson(kUser) }, { "layout", "blue" }, { "typeface", "comic" } },
            "Invalid appearance" },
        { TravelOperation::saveAppearance,
            { { "owner", toJson(kUser) }, { "layout", "pink" }, { "typeface", "inter" } },
            "Invalid appearance" },
    };
    // The case with spaces shows that a name is trimmed before it is checked, so "   " counts as
    // empty. The 81 letters are refused because category makes it a tag; the test after this one
    // accepts the same length for a collection.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf<ArgumentError>(travel(c.operation, c.arguments)), c.message)
            << travelOperationName(c.operation).toStdString() << " " << c.arguments.dump();

    // Required arguments of the wrong type are type errors.
    EXPECT_FALSE(failureOf<TypeError>(travel(TravelOperation::deleteTag)).isEmpty());
    // A number where the name should be is a type error, unlike a blank name, which is an argument
    // error.
    EXPECT_FALSE(failureOf<TypeError>(travel(TravelOperation::renameCollection, J(R"({"id":"c1","name":5})")))
                     .isEmpty());
    // The path is missing altogether, which counts as the wrong type just as a number does.
    EXPECT_FALSE(failureOf<TypeError>(travel(TravelOperation::removePhoto, J(R"({"id":"p1"})"))).isEmpty());
    // The data has no tour in it. That must be noticed before any stop photo is uploaded or the
    // procedure is called.
    EXPECT_FALSE(
        failureOf<TypeError>(travel(TravelOperation::journey, J(R"({"action":"create_tour","data":{}})")))
            .isEmpty());
    // Covers every case above at once: none of the refused calls may have reached the transport.
    EXPECT_TRUE(sent.empty());
}

TEST_F(TravelFixture, ACollectionNameMayBeLongerThanATagName)
{
    // Eighty-one letters, the length refused for a tag in the validation test. Without category
    // the name belongs to a collection, which has the wider limit.
    const QString name(81, QChar(0x00E9));
    reply(QStringLiteral("PATCH /rest/v1/collections"),
        FakeHttpTransport::json(200, Json { { "id", "c1" }, { "name", toJson(name) }, { "icon", nullptr } }));
    EXPECT_EQ(await(travel(TravelOperation::renameCollection,
                  Json { { "id", "c1" }, { "name", toJson(name) } }))["name"],
        toJson(name));
    // 120 code points of a character outside the basic plane still fit.
    const QString wide = QString::fromUcs4(std::u32string(120, U'\U0001F30D').c_str());
    // Each of these characters takes two UTF-16 units, so the string's size() is 240 while it has
    // 120 code points. A limit counted in QString units would refuse it.
    EXPECT_EQ(codePointCount(wide), 120);
    // The reply scripted above still carries the shorter name, so only the absence of an argument
    // error is checked here, not the answer.
    EXPECT_TRUE(failureOf<ArgumentError>(
        travel(TravelOperation::renameCollection, Json { { "id", "c1" }, { "name", toJson(wide) } }))
                    .isEmpty());
}

TEST_F(TravelFixture, ConfirmationsThatTheBackendWithholdsFailTheOperation)
{
    // The backend answers with the id of another place. Receiving some id is not enough: it must
    // be the one asked for, p1, or the removal counts as not confirmed.
    reply(QStringLiteral("POST /rest/v1/rpc/remove_imported_place_photo"),
        FakeHttpTransport::json(200, J(R"("p2")")));
    EXPECT_EQ(
        failureOf<StateError>(travel(TravelOperation::removeImportedPhoto, J(R"({"id":"p1","url":"u"})"))),
        "Photo removal not confirmed");
    // A delete returns the rows it removed, so an empty list means that the filter matched
    // nothing. The request filters on the accepted and pending states, hence the separate message
    // for a share that is no longer active.
    reply(QStringLiteral("DELETE /rest/v1/tour_shares"), FakeHttpTransport::json(200, J("[]")));
    EXPECT_EQ(failureOf<StateError>(travel(TravelOperation::revokeShare, J(R"({"tour_id":"t1","id":"s1"})"))),
        "Share is no longer active");
    // These four operations share one rule: an empty list from the delete is a failure with the
    // same message, whatever the table.
    for (const auto& [operation, table] : { std::pair { TravelOperation::deleteTag, "user_tags" },
             std::pair { TravelOperation::deleteContentShare, "content_shares" },
             std::pair { TravelOperation::deleteTrip, "travel_trips" },
             std::pair { TravelOperation::deleteVisit, "place_visits" } }) {
        reply(
            QStringLiteral("DELETE /rest/v1/") + QLatin1String(table), FakeHttpTransport::json(200, J("[]")));
        EXPECT_EQ(failureOf<StateError>(travel(operation, J(R"({"id":"gone"})"))), "Deletion not confirmed")
            << table;
    }
}

TEST_F(TravelFixture, ARemovedPhotoObjectGoesOnlyWhenNothingElseShowsIt)
{
    // The place's row lets go of the photo first. Only then can the question about remaining uses
    // get an answer that does not count this place.
    reply(QStringLiteral("POST /rest/v1/rpc/remove_place_photo"),
        FakeHttpTransport::json(200, J(R"({"id":"p1"})")));
    // The first removal is told that no row uses the photo, the second that its path is still in
    // use, so the two calls below take different branches with the same arguments.
    replySequence(QStringLiteral("POST /rest/v1/rpc/photo_paths_in_use"),
        { FakeHttpTransport::json(200, J("[]")),
            FakeHttpTransport::json(200, Json::array({ toJson(kUser + "/a.jpg") })) });
    reply(QStringLiteral("DELETE /storage/v1/object/place-photos"), FakeHttpTransport::json(200, J("[]")));
    const Json arguments { { "id", "p1" }, { "path", toJson(kUser + "/a.jpg") } };

    EXPECT_EQ(await(travel(TravelOperation::removePhoto, arguments)), J(R"({"id":"p1"})"));
    // Row update, question about use, object removal, in that order. The second call stops after
    // the question and sends two.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(requestJson(sent[0]),
        (Json { { "p_id", "p1" }, { "p_path", toJson(kUser + "/a.jpg") }, { "p_kind", "place" } }));
    EXPECT_EQ(describe(sent[2]), "DELETE /storage/v1/object/place-photos");
    // The storage request names the bucket in its address and the object in the body, so the body
    // is where a wrong file would show.
    EXPECT_EQ(requestJson(sent[2]), (Json { { "prefixes", Json::array({ toJson(kUser + "/a.jpg") }) } }));

    sent.clear();
    EXPECT_EQ(await(travel(TravelOperation::removePhoto, arguments)), J(R"({"id":"p1"})"));
    ASSERT_EQ(sent.size(), 2u) << "a photo still in use elsewhere stays";
}

TEST_F(TravelFixture, TheTravelJournalReadsFourListsAtOnceAndOnlyTheUsersOwnSettings)
{
    // Settings are one row per user but are read as a list, so an empty list becomes "home": null,
    // while the other three stay lists even when empty.
    replyJson(QStringLiteral("GET /rest/v1/travel_settings"), J("[]"));
    replyJson(QStringLiteral("GET /rest/v1/place_visits"), J(R"([{"id":"v1"}])"));
    replyJson(QStringLiteral("GET /rest/v1/travel_trips"), J("[]"));
    replyJson(QStringLiteral("GET /rest/v1/travel_legs"), J("[]"));
    const Json answer = await(travel(TravelOperation::journal));
    EXPECT_EQ(answer, J(R"({"home":null,"visits":[{"id":"v1"}],"trips":[],"legs":[]})"));
    // Each list has a request of its own. They are compared in a fixed order, so reordering the
    // reads in the program means changing the expected list here too.
    ASSERT_EQ(sent.size(), 4u);
    QStringList requests;
    for (const auto& request : sent)
        requests << describe(request);
    // Only the settings carry an owner filter. The three lists are sorted newest first, with rows
    // that have no date at the end.
    EXPECT_EQ(requests,
        (QStringList { "GET /rest/v1/travel_settings?select=*&owner_id=eq." + kUser,
            "GET /rest/v1/place_visits?select=*&order=visited_on.desc.nullslast",
            "GET /rest/v1/travel_trips?select=*&order=started_on.desc.nullslast",
            "GET /rest/v1/travel_legs?select=*&order=traveled_on.desc.nullslast" }));
}

TEST_F(TravelFixture, TourStopNotesGiveUpAfterTwentySeconds)
{
    QCoro::Task<Json> saving
        = travel(TravelOperation::saveTourStopNotes, J(R"({"tour_id":"t","stop_id":"s","notes":"n"})"));
    // No reply is given, and the test's clock moves by hand: after 19999 ms the request is still
    // waiting, and one millisecond more reaches the limit. The test takes no real time.
    clock.advance(19999);
    EXPECT_EQ(http->pending(), 1);
    clock.advance(1);
    EXPECT_FALSE(failureOf<TimeoutError>(std::move(saving)).isEmpty());
    // Giving up also aborts the request in the transport, so it does not stay open after the
    // caller has its error.
    EXPECT_EQ(http->aborted(), 1);
    EXPECT_EQ(entries(), QStringList { "tour/failed/notes!" });
}

// --- appearance ---

TEST_F(TravelFixture, AppearanceComesFromTheServersUserOrTheSessionWhenTheServerIsUnreachable)
{
    // The user part of a session is reused as the auth server's answer, since both describe the
    // user in the same shape. The appearance sits inside user_metadata under its own key.
    Json user = supabase::test::sessionJson(kUser, "a", "r", 0)["user"];
    user["user_metadata"]["orvanta_appearance"] = J(R"({"layout":"sage","typeface":"lato"})");
    replyJson(QStringLiteral("GET /auth/v1/user"), user);
    const Json owner { { "owner", toJson(kUser) } };
    EXPECT_EQ(await(travel(TravelOperation::appearance, owner)), J(R"({"layout":"sage","typeface":"lato"})"));

    // Unreachable: the session's user has no appearance stored.
    reply(QStringLiteral("GET /auth/v1/user"), FakeHttpTransport::failure());
    // A failed connection is no error here: the appearance is taken from the session's user, which
    // has none, so the answer is null. The appearance read from the server a moment ago is not
    // remembered.
    EXPECT_EQ(await(travel(TravelOperation::appearance, owner)), Json(nullptr));

    // The server names another user, or the owner is not the one signed in.
    replyJson(
        QStringLiteral("GET /auth/v1/user"), supabase::test::sessionJson(kOtherUser, "a", "r", 0)["user"]);
    // The server answered, but for kOtherUser. That is reported as an account change and does not
    // fall back to the session as an unreachable server does.
    EXPECT_EQ(failureOf<StateError>(travel(TravelOperation::appearance, owner)), "Account changed");
    sent.clear();
    // Here the owner in the arguments differs from the signed-in user. This is known without
    // asking the server, so nothing may be sent.
    EXPECT_EQ(
        failureOf<StateError>(travel(TravelOperation::appearance, Json { { "owner", toJson(kOtherUser) } })),
        "Account changed");
    EXPECT_TRUE(sent.empty());
}

TEST_F(TravelFixture, SavingTheAppearanceWritesTheUserMetadataAndJournalsTheChange)
{
    replyJson(QStringLiteral("PUT /auth/v1/user"), supabase::test::sessionJson(kUser, "a", "r", 0)["user"]);
    // The owner only guards the call; the request body below holds the layout and typeface and no
    // owner.
    const Json arguments { { "owner", toJson(kUser) }, { "layout", "dark" }, { "typeface", "sourceSans3" } };
    EXPECT_EQ(await(travel(TravelOperation::saveAppearance, arguments)), Json(nullptr));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(describe(sent[0]), "PUT /auth/v1/user");
    EXPECT_EQ(requestJson(sent[0]),
        J(R"({"data":{"orvanta_appearance":{"layout":"dark","typeface":"sourceSans3"}}})"));
    EXPECT_EQ(entries(), QStringList { "account/changed/settings" });

    replyJson(
        QStringLiteral("PUT /auth/v1/user"), supabase::test::sessionJson(kOtherUser, "a", "r", 0)["user"]);
    // The write is answered with another user's record, so the operation fails even though the
    // server accepted it.
    EXPECT_EQ(failureOf<StateError>(travel(TravelOperation::saveAppearance, arguments)), "Account changed");
}

// --- geography ---

struct GeographyCase {
    // Printed with each failed check, because the cases run in one loop inside a single test.
    const char* name;
    const char* row; // what the read answers
    // The position here is the one the caller looked up; the fill goes ahead only if the row still
    // has it.
    const char* arguments;
    const char* change; // body of the guarded update, "" when none is sent
    const char* answer;
};

TEST_F(TravelFixture, GeographyFillsOnlyWhatIsEmptyOnARowThatHasNotMoved)
{
    // "fills both" also trims " Roma " and turns " it " into "IT". "keeps a city" has a country of
    // one space, which counts as empty and is filled, while "Rome" stays. With nothing to fill,
    // the answer is the row as it was read. "moved" differs only in longitude, 12.6 against 12.5.
    const GeographyCase cases[] = {
        { "fills both", R"({"id":"p1","latitude":41.9,"longitude":12.5,"city":"","country":""})",
            R"({"id":"p1","latitude":41.9,"longitude":12.5,"city":" Roma ","country":" it "})",
            R"({"city":"Roma","country":"IT"})", R"({"id":"p1","city":"Roma","country":"IT"})" },
        { "keeps a city", R"({"id":"p1","latitude":41.9,"longitude":12.5,"city":"Rome","country":" "})",
            R"({"id":"p1","latitude":41.9,"longitude":12.5,"city":"Roma","country":"it"})",
            R"({"country":"IT"})", R"({"id":"p1","city":"Rome","country":"IT"})" },
        { "nothing to fill", R"({"id":"p1","latitude":41.9,"longitude":12.5,"city":"Rome","country":"IT"})",
            R"({"id":"p1","latitude":41.9,"longitude":12.5,"city":"Roma","country":"FR"})", "",
            R"({"id":"p1","latitude":41.9,"longitude":12.5,"city":"Rome","country":"IT"})" },
        { "moved", R"({"id":"p1","latitude":41.9,"longitude":12.6,"city":"","country":""})",
            R"({"id":"p1","latitude":41.9,"longitude":12.5,"city":"Roma","country":"IT"})", "", "null" },
        { "gone", "null", R"({"id":"p1","latitude":41.9,"longitude":12.5,"city":"Roma"})", "", "null" },
    };
    for (const GeographyCase& c : cases) {
        sent.clear();
        const Json row = J(c.row);
        // A row that is gone is answered as an empty list, which is how a filtered read reports no
        // match.
        replyJson(QStringLiteral("GET /rest/v1/places"), row.is_null() ? J("[]") : Json::array({ row }));
        // Scripted for every case, also where no update is expected. Whether one was sent is
        // decided by the request count below and not by a missing reply.
        replyJson(QStringLiteral("PATCH /rest/v1/places"), J(c.answer));
        EXPECT_EQ(await(travel(TravelOperation::fillGeography, J(c.arguments))), J(c.answer)) << c.name;
        ASSERT_GE(sent.size(), 1u) << c.name;
        EXPECT_EQ(describe(sent[0]),
            "GET /rest/v1/places?select=id,latitude,longitude,city,country&id=eq.p1&owner_id=eq." + kUser)
            << c.name;
        // A case without a change must stop after the read, so one request is the whole exchange.
        if (QByteArray(c.change).isEmpty()) {
            EXPECT_EQ(sent.size(), 1u) << c.name;
            continue;
        }
        ASSERT_EQ(sent.size(), 2u) << c.name;
        EXPECT_EQ(requestJson(sent[1]), J(c.change)) << c.name;
        const Json read = J(c.row);
        // The update repeats the position and the old city and country as conditions, exactly as
        // they were read, even the single space. If another writer changes the row between the
        // read and this write, the filter matches nothing and that change is not overwritten.
        EXPECT_EQ(describe(sent[1]),
            QStringLiteral("PATCH /rest/v1/places?id=eq.p1&owner_id=eq.%1&latitude=eq.41.9&longitude=eq.12.5"
                           "&city=eq.%2&country=eq.%3&select=id,city,country")
                .arg(kUser, toQString(read["city"]), toQString(read["country"])))
            << c.name;
    }
    // Visits have geography of their own.
    sent.clear();
    // The visit flag sends the same operation to the visits table. The empty list ends it after
    // the read, which is enough to see which table was asked.
    replyJson(QStringLiteral("GET /rest/v1/place_visits"), J("[]"));
    EXPECT_EQ(await(travel(TravelOperation::fillGeography, J(R"({"id":"v1","visit":true,"city":"Roma"})"))),
        Json(nullptr));
    EXPECT_TRUE(describe(sent[0]).startsWith("GET /rest/v1/place_visits?"));
}

// --- gallery checkpoints ---

struct CheckpointFixture : TravelFixture {
    // GoogleTest builds a new fixture for each test, so every test starts with empty preferences
    // and no device id.
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    void SetUp() override
    {
        TravelFixture::SetUp();
        setTravelPreferences(preferences);
    }
    // The setting outlives the fixture, so it is cleared here, which GoogleTest does even after a
    // fatal assertion. Otherwise the next test would find the preferences of this one.
    void TearDown() override { setTravelPreferences(nullptr); }
};

TEST_F(CheckpointFixture, TheDeviceGetsOneIdThatNamesItsCheckpointRow)
{
    replyJson(QStringLiteral("GET /rest/v1/gallery_checkpoints"), J(R"([{"payload":{"kind":"live"}}])"));
    EXPECT_EQ(await(travel(TravelOperation::galleryCheckpoint, J(R"({"action":"load"})"))),
        J(R"({"kind":"live"})"));
    // The load above had no id to use, so it made one and stored it. 36 characters are a UUID with
    // its hyphens and without braces.
    const QString device = preferences->getString(kGalleryDeviceKey).value_or(QString());
    ASSERT_EQ(device.size(), 36);
    EXPECT_EQ(describe(sent[0]),
        QStringLiteral("GET /rest/v1/gallery_checkpoints?select=payload&owner_id=eq.%1&device_id=eq.%2")
            .arg(kUser, device));

    reply(QStringLiteral("POST /rest/v1/gallery_checkpoints"), FakeHttpTransport::empty(201));
    EXPECT_EQ(await(travel(
                  TravelOperation::galleryCheckpoint, J(R"({"action":"save","payload":{"kind":"live"}})"))),
        Json(nullptr));
    // The save must use the id made by the load. A new one each time would name a different row,
    // and the device could not find its own checkpoint again.
    EXPECT_EQ(preferences->getString(kGalleryDeviceKey), device) << "the id is made once";
    // The conflict target and the Prefer header checked below work together: the first names the
    // columns that identify the row, the second asks to merge into it. Without the header a second
    // save would be refused as a duplicate.
    EXPECT_EQ(describe(sent[1]), "POST /rest/v1/gallery_checkpoints?on_conflict=owner_id,device_id");
    EXPECT_EQ(requestJson(sent[1]),
        (Json { { "owner_id", toJson(kUser) }, { "device_id", toJson(device) },
            { "payload", J(R"({"kind":"live"})") } }));
    EXPECT_TRUE(QString::fromUtf8(sent[1].header("Prefer")).contains("resolution=merge-duplicates"));
}

TEST_F(CheckpointFixture, HistoryPagesAreFiftyRowsFromAClampedOffset)
{
    replyJson(QStringLiteral("GET /rest/v1/gallery_checkpoints"), J("[]"));
    // An offset below zero becomes 0 and one above 100000 becomes 100000, so -5 asks for the first
    // page and 200000 for the rows after the first hundred thousand. The value 50 passes through
    // unchanged.
    for (const auto& [offset, range] : { std::pair { -5, "offset=0&limit=50" },
             std::pair { 50, "offset=50&limit=50" }, std::pair { 200000, "offset=100000&limit=50" } }) {
        sent.clear();
        await(
            travel(TravelOperation::galleryCheckpoint, Json { { "action", "list" }, { "offset", offset } }));
        // Only the header part of each payload is selected, so a list of large analyses stays
        // small. Ordering by device_id after started_at gives rows with the same start a fixed
        // place, which paging by offset needs.
        EXPECT_EQ(describe(sent.at(0)),
            "GET /rest/v1/gallery_checkpoints?select=device_id,header:payload->header&owner_id=eq." + kUser
                + "&payload->>kind=eq.history&order=payload->header->>started_at.desc.nullslast,"
                  "device_id.desc.nullslast&"
                + range);
    }
}

TEST_F(CheckpointFixture, OnlyAnotherDevicesArchivedAnalysisCanBeRemoved)
{
    const QString device = QStringLiteral("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
    // The device id is set beforehand, so the test knows which id must be refused as the device's
    // own.
    await(preferences->setString(kGalleryDeviceKey, device));
    // A delete without a checkpoint_id would mean this device's live row, which cannot be removed
    // this way.
    EXPECT_EQ(failureOf<StateError>(travel(TravelOperation::galleryCheckpoint, J(R"({"action":"delete"})"))),
        "Only an archived analysis can be removed");
    // The same id in capitals is still this device's own: the comparison must ignore case, or the
    // live row could be named by another spelling.
    EXPECT_EQ(failureOf<StateError>(travel(TravelOperation::galleryCheckpoint,
                  Json { { "action", "delete" }, { "checkpoint_id", toJson(device.toUpper()) } })),
        "Only an archived analysis can be removed");
    EXPECT_EQ(failureOf<FormatError>(travel(TravelOperation::galleryCheckpoint,
                  J(R"({"action":"delete","checkpoint_id":"not-a-uuid"})"))),
        "Invalid gallery checkpoint");
    EXPECT_TRUE(sent.empty());

    // The id mixes capitals and small letters and is sent as it was given; ignoring case applies
    // to the comparison with the device's own id, not to the request.
    const QString other = QStringLiteral("BBBBBBBB-bbbb-4bbb-8bbb-bbbbbbbbbbbb");
    replyJson(QStringLiteral("DELETE /rest/v1/gallery_checkpoints"), J(R"({"device_id":"x"})"));
    EXPECT_EQ(await(travel(TravelOperation::galleryCheckpoint,
                  Json { { "action", "delete" }, { "checkpoint_id", toJson(other) } })),
        Json(nullptr));
    // The filter on kind repeats the rule on the server's side: if the id belongs to another
    // device's live checkpoint, no row matches and nothing is removed.
    EXPECT_EQ(describe(sent.at(0)),
        QStringLiteral("DELETE /rest/v1/gallery_checkpoints?owner_id=eq.%1&device_id=eq.%2"
                       "&payload->>kind=eq.history&select=device_id")
            .arg(kUser, other));
}

TEST_F(TravelFixture, CheckpointsNeedTheDevicePreferences)
{
    // This test uses the plain fixture and clears the preferences itself. Without them there is no
    // device id, and so no row to name, and the operation fails even for a load.
    setTravelPreferences(nullptr);
    EXPECT_EQ(failureOf<StateError>(travel(TravelOperation::galleryCheckpoint, J(R"({"action":"load"})"))),
        "Gallery device unavailable");
}

// --- group tour creation ---

TEST_F(TravelFixture, AGroupTourStoresStopPhotosUnderRepeatableNamesAndSendsOnlyActionDataAndRequest)
{
    // A photo chosen but not yet uploaded. It travels inside the stop as pending_photo, next to
    // the photos the stop already has.
    PhotoDraft photo;
    photo.bytes = QByteArrayLiteral("\xff\xd8 photo \xff\xd9");
    photo.extension = QStringLiteral("jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    photo.point = PlacePoint { 45.0, 9.0 };
    Json stop = J(R"({"name":"Duomo","photos":[{"path":"old.jpg"}]})");
    stop["pending_photo"] = photo.toPendingValue();
    Json data = J(R"({"name":"Milano","tour":{"name":"Day","tour_stops":[{"name":"Start"}]}})");
    data["tour"]["tour_stops"].push_back(stop);
    // A new tour's group and expected version have no meaning, so they are given here only to show
    // that neither reaches the request.
    const Json arguments { { "action", "create_tour" }, { "group", "ignored" }, { "data", data },
        { "request", "req-1" }, { "expected", 7 } };
    // The object's name is computed from the request id, the stop's index and the hash of the
    // bytes: "req-1/1/" and the digest, where 1 is the second stop. Sending the same request again
    // therefore gives the same path instead of a second copy. The reply is scripted for that one
    // path, so a different name would go unanswered.
    reply(QStringLiteral("POST /storage/v1/object/place-photos/") + kUser + QLatin1Char('/')
            + uuidV5(QStringLiteral("req-1/1/") + sha256Hex(photo.bytes)) + QStringLiteral(".jpg"),
        FakeHttpTransport::json(200, J(R"({"Key":"k"})")));
    replyJson(QStringLiteral("POST /rest/v1/rpc/journey_groups_api"), J(R"({"tour_id":"t9"})"));

    EXPECT_EQ(await(travel(TravelOperation::journey, arguments)), J(R"({"tour_id":"t9"})"));
    ASSERT_EQ(sent.size(), 2u);
    const QString path = kUser + QLatin1Char('/')
        + uuidV5(QStringLiteral("req-1/1/") + sha256Hex(photo.bytes)) + QStringLiteral(".jpg");
    EXPECT_EQ(describe(sent[0]), "POST /storage/v1/object/place-photos/" + path);
    Json expectedData = J(R"({"name":"Milano","tour":{"name":"Day","tour_stops":[{"name":"Start"}]}})");
    Json written = J(R"({"name":"Duomo","photos":[{"path":"old.jpg"}]})");
    // After the upload the draft is gone from the stop, and an entry with the stored path and the
    // photo's own position follows the older photo, which stays first. The first stop had no draft
    // and is sent as it was.
    written["photos"].push_back(
        Json { { "path", toJson(path) }, { "latitude", 45.0 }, { "longitude", 9.0 } });
    expectedData["tour"]["tour_stops"].push_back(written);
    // Other group actions send p_group and p_expected as well, as the table of requests shows;
    // this one must leave both out.
    EXPECT_EQ(requestJson(sent[1]),
        (Json { { "p_action", "create_tour" }, { "p_data", expectedData }, { "p_request", "req-1" } }));
    EXPECT_EQ(entries(), QStringList { "sharing/completed/journey" });
}

// --- profile photo ---

QByteArray pngOf(quint32 width, quint32 height, int size = 64)
{
    // Sixteen fixed bytes and two big-endian numbers make a header of 24 bytes, which is all that
    // the photo check needs for its dimensions.
    QByteArray bytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    for (quint32 value : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xff));
    // The size is that of the whole result, so the default of 64 adds 40 zero bytes. It has to be
    // at least 24, the length of the header.
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

TEST(ProfilePhoto, OnlySmallSquareishPngsAreAccepted)
{
    // The two sizes sit on either side of the limit: 2097152 bytes, or 2 MiB, are accepted and one
    // more is not.
    EXPECT_TRUE(safeProfilePhoto(pngOf(1024, 1024, 2097152)));
    EXPECT_FALSE(safeProfilePhoto(pngOf(1024, 1024, 2097153)));
    // 23 bytes cut off the last byte of the height, so the dimensions cannot be read and the photo
    // is refused.
    EXPECT_FALSE(safeProfilePhoto(pngOf(10, 10, 64).left(23)));
    EXPECT_FALSE(safeProfilePhoto(pngOf(0, 10)));
    // Each side may be from 1 to 1024. The 1 by 1024 picture that follows is accepted, so the
    // shape itself is not limited, only the length of each side.
    EXPECT_FALSE(safeProfilePhoto(pngOf(1025, 10)));
    EXPECT_TRUE(safeProfilePhoto(pngOf(1, 1024)));
    QByteArray jpeg = pngOf(10, 10);
    // Everything but the first byte is still a valid PNG header, so the refusal comes from the
    // signature.
    jpeg[0] = char(0xff);
    EXPECT_FALSE(safeProfilePhoto(jpeg));
}

TEST_F(TravelFixture, AProfilePhotoReplacesTheOldObjectOnlyOnceTheRecordPointsToTheNewOne)
{
    const QByteArray png = pngOf(200, 200);
    // The upload path is new each time: answer any upload.
    http->setHandler([this](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
        // This handler takes the place of the fixture's, so it has to keep journal writes apart
        // from the operation's own requests itself. Otherwise the count of four below would
        // include them.
        if (request.url.path().endsWith(QLatin1String("/rpc/record_app_activity"))) {
            journal.push_back(requestJson(request));
            return FakeHttpTransport::json(200, nullptr);
        }
        sent.push_back(request);
        const QString path = request.url.path();
        // The prefix ends with a slash and so matches uploads, which name an object. The removal
        // goes to the bucket's address without one and falls through to the DELETE check.
        if (path.startsWith(QLatin1String("/storage/v1/object/profile-photos/")))
            return FakeHttpTransport::json(200, J(R"({"Key":"k"})"));
        if (path.endsWith(QLatin1String("get_profile_photo")))
            return FakeHttpTransport::json(
                200, Json { { "owner_id", toJson(kUser) }, { "path", toJson(kUser + "/old.png") } });
        if (path.endsWith(QLatin1String("set_profile_photo")))
            return FakeHttpTransport::json(200, nullptr);
        if (request.method == "DELETE")
            return FakeHttpTransport::json(200, J("[]"));
        return std::nullopt;
    });
    Json arguments { { "user_id", toJson(kUser) } };
    arguments["bytes"] = Json::binary(std::vector<std::uint8_t>(png.begin(), png.end()));
    EXPECT_EQ(await(travel(TravelOperation::saveProfilePhoto, arguments)), Json(nullptr));
    QStringList shape;
    // Shortened addresses, used only to explain a wrong request count; the random part of the
    // upload path is of no help there.
    for (const auto& request : sent)
        shape << describe(request).section(QLatin1Char('/'), 0, 4);
    // The order is the point: read the current record, upload the new object, point the record to
    // it, remove the old object. If the upload or the record change fails, the old photo is still
    // in place.
    ASSERT_EQ(sent.size(), 4u) << shape.join(" | ").toStdString();
    EXPECT_EQ(requestJson(sent[0]), J("{}"));
    // The new name is a UUID in the user's own folder and differs on each run, so its form is
    // checked here and its actual value is taken from the request for the next check.
    static const QRegularExpression newPath(
        QStringLiteral("^/storage/v1/object/profile-photos/%1/[0-9a-f-]{36}\\.png$").arg(kUser));
    EXPECT_TRUE(newPath.match(sent[1].url.path()).hasMatch()) << sent[1].url.path().toStdString();
    const QString uploaded
        = sent[1].url.path().mid(QStringLiteral("/storage/v1/object/profile-photos/").size());
    // The record must name the very object that was uploaded. The expected user goes along so that
    // the backend can notice a change of account between the steps.
    EXPECT_EQ(requestJson(sent[2]),
        (Json { { "p_path", toJson(uploaded) }, { "p_expected_user", toJson(kUser) } }));
    // Only the old path, learned from the first request, is removed.
    EXPECT_EQ(requestJson(sent[3]), (Json { { "prefixes", Json::array({ toJson(kUser + "/old.png") }) } }));
    EXPECT_EQ(entries(), QStringList { "photo/completed/profile_photo" });

    // Bytes that are no acceptable photo never reach storage; an expected user who is not signed in
    // is an account change.
    sent.clear();
    // Ten bytes are too short to hold a header, so the photo is refused before the current record
    // is even read.
    arguments["bytes"] = Json::binary(std::vector<std::uint8_t>(10, 1));
    EXPECT_EQ(failureOf<ArgumentError>(travel(TravelOperation::saveProfilePhoto, arguments)),
        "Invalid profile image");
    EXPECT_EQ(failureOf<AuthError>(
                  travel(TravelOperation::deleteProfilePhoto, Json { { "user_id", toJson(kOtherUser) } })),
        "Account changed");
    EXPECT_TRUE(sent.empty());
}

TEST_F(TravelFixture, RemovingTheProfilePhotoHidesItFirstAndClearsTheRecordLast)
{
    // The record is read first because it holds the path that the storage request needs.
    replyJson(QStringLiteral("POST /rest/v1/rpc/get_profile_photo"),
        Json { { "owner_id", toJson(kUser) }, { "path", toJson(kUser + "/p.png") }, { "visible", true } });
    replyJson(QStringLiteral("POST /rest/v1/rpc/set_profile_photo_visibility"), nullptr);
    replyJson(QStringLiteral("DELETE /storage/v1/object/profile-photos"), J("[]"));
    replyJson(QStringLiteral("POST /rest/v1/rpc/set_profile_photo"), nullptr);
    EXPECT_EQ(await(travel(TravelOperation::deleteProfilePhoto, Json { { "user_id", toJson(kUser) } })),
        Json(nullptr));
    QStringList order;
    for (const auto& request : sent)
        order << describe(request);
    // Hiding comes first, so a failure further on leaves a photo that others no longer see. The
    // record is cleared last, so if the storage removal fails it still names the object that is
    // left.
    EXPECT_EQ(order,
        (QStringList { "POST /rest/v1/rpc/get_profile_photo",
            "POST /rest/v1/rpc/set_profile_photo_visibility", "DELETE /storage/v1/object/profile-photos",
            "POST /rest/v1/rpc/set_profile_photo" }));
    // Hiding needs no consent, so the version is null; showing the photo, at the end of this test,
    // sends the version of the text the user agreed to.
    EXPECT_EQ(requestJson(sent[1]),
        (Json { { "p_visible", false }, { "p_consent_version", nullptr },
            { "p_expected_user", toJson(kUser) } }));
    // A null path is how the record is cleared: the same procedure sets a new photo and removes
    // one.
    EXPECT_EQ(requestJson(sent[3]), (Json { { "p_path", nullptr }, { "p_expected_user", toJson(kUser) } }));

    sent.clear();
    EXPECT_EQ(await(travel(TravelOperation::profilePhotoVisibility,
                  Json { { "visible", true }, { "user_id", toJson(kUser) } })),
        Json(nullptr));
    EXPECT_EQ(requestJson(sent[0]),
        (Json { { "p_visible", true }, { "p_consent_version", "profile-photo-visibility-v1" },
            { "p_expected_user", toJson(kUser) } }));
}

TEST_F(TravelFixture, AnotherUsersPhotoThatCannotBeShownCountsAsNone)
{
    // The record names a photo, but every storage request gets a 404, as for an object that is
    // missing or not shown to this user. The journal is answered separately, so that its writes do
    // not meet the 404 as well.
    http->setHandler([this](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
        sent.push_back(request);
        if (request.url.path().endsWith(QLatin1String("get_profile_photo")))
            return FakeHttpTransport::json(
                200, Json { { "owner_id", toJson(kOtherUser) }, { "path", toJson(kOtherUser + "/p.png") } });
        if (request.url.path().endsWith(QLatin1String("record_app_activity")))
            return FakeHttpTransport::json(200, nullptr);
        return FakeHttpTransport::json(
            404, J(R"({"statusCode":"404","error":"not_found","message":"Object not found"})"));
    });
    EXPECT_EQ(await(travel(TravelOperation::profilePhoto, Json { { "user_id", toJson(kOtherUser) } })),
        Json(nullptr));
    // Asking for another user's photo sends that user's id, where the read before a save sends an
    // empty object and means the caller.
    EXPECT_EQ(requestJson(sent[0]), (Json { { "p_user", toJson(kOtherUser) } }));
}

} // namespace
