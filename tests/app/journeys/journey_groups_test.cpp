// The groups service against the scripted transport: what it sends, how it maps the backend's
// errors, and how it stores and fetches group photos.
#include "journeys/journey_groups.h"
#include "support/settle_events.h"
#include "support/travel_support.h"

#include <QCoreApplication>

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

// Runs the groups service on the fixture's scripted HTTP transport and checks both directions of
// the traffic. Replies are registered under a key of method and path, such as the two constants
// here, and the requests made are collected in sent, which tests clear when they count afresh.
// Where the order of request and answer matters, no reply is registered: the test starts the task,
// turns the event loop until the request shows up, and then answers by hand. Failures are checked
// by exception type, and often by text as well.
const QString kApi = QStringLiteral("POST /rest/v1/rpc/journey_groups_api");
const QString kPhoto = QStringLiteral("POST /functions/v1/journey-photo");

// Smallest group used both as a call's argument and as the backend's answer. The revision is a
// parameter because change() sends it back as p_expected: groupJson(7) must give "p_expected":7.
Json groupJson(qint64 revision = 4)
{
    Json group = J(R"({"id":"g1","name":"Alps","currency":"EUR","role":"owner","my_id":"m1","closed":false,
        "members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"}],"body":{"entries":[]}})");
    group["revision"] = revision;
    return group;
}

struct JourneyGroupsTest : TravelFixture {
    // Starts without a store, because the fixture's store is only read once the base SetUp has
    // run; SetUp then replaces the whole object.
    JourneyGroups groups { nullptr };

    void SetUp() override
    {
        // Has to come first, since the next line takes the store pointer from the fixture.
        TravelFixture::SetUp();
        groups = JourneyGroups(store.get());
    }

    // Picks the requests for one endpoint out of everything sent, in sending order. The key has
    // the same "METHOD path" form as the reply keys, and a query string plays no part because only
    // the URL's path is compared.
    std::vector<HttpRequest> sentTo(const QString& key) const
    {
        std::vector<HttpRequest> matching;
        for (const HttpRequest& request : sent)
            if (QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path() == key)
                matching.push_back(request);
        return matching;
    }

    // Turns the event loop at most 200 times and returns without saying whether the condition was
    // met, so a caller that goes on to index into the requests has to assert the count itself.
    template <typename Condition> void spinUntil(Condition condition)
    {
        for (int i = 0; i < 200 && !condition(); ++i)
            QCoreApplication::processEvents();
    }
};

// The operations return different task types, so each one is wrapped in a function giving
// Task<void>; that lets a single table and loop cover them all.
struct EnvelopeCase {
    const char* what;
    std::function<QCoro::Task<void>(JourneyGroups&)> run;
    const char* body;
};

// The extension matters to the upload test, which expects the stored path to end in ".jpg".
PhotoDraft jpegDraftFor()
{
    PhotoDraft draft;
    draft.bytes = QByteArrayLiteral("\xff\xd8\xff jpeg bytes");
    draft.extension = QStringLiteral("jpg");
    draft.mimeType = QStringLiteral("image/jpeg");
    return draft;
}

// Drops the returned group so that the call fits EnvelopeCase::run. The task is taken by value and
// so lives in this coroutine's frame while it is awaited, and an exception from it still reaches
// the caller.
QCoro::Task<void> ignore(QCoro::Task<JourneyGroup> task)
{
    co_await std::move(task);
}

} // namespace

TEST_F(JourneyGroupsTest, EachOperationSendsItsEnvelopeInKeyOrder)
{
    // For a saved tour the arguments choose the action: no earlier group gives convert_tour, an
    // earlier group alone gives overwrite_conversion, and an earlier group together with a new
    // name gives copy_conversion.
    const EnvelopeCase cases[] = {
        { "list", [](JourneyGroups& g) -> QCoro::Task<void> { co_await g.list(); },
            R"({"p_action":"list","p_group":null,"p_data":{},"p_request":null,"p_expected":null})" },
        { "invitations",
            [](JourneyGroups& g) -> QCoro::Task<void> { co_await g.list(QStringLiteral("invitations")); },
            R"({"p_action":"invitations","p_group":null,"p_data":{},"p_request":null,"p_expected":null})" },
        { "get", [](JourneyGroups& g) { return ignore(g.get(QStringLiteral("g1"))); },
            R"({"p_action":"get","p_group":"g1","p_data":{},"p_request":null,"p_expected":null})" },
        { "change",
            [](JourneyGroups& g) {
                // Both p_group and p_expected come from the group passed in, here "g1" and 7; the
                // caller only adds the action, its data and the request id.
                return ignore(g.change(JourneyGroup(groupJson(7)), QStringLiteral("mute"),
                    J(R"({"muted":true})"), QStringLiteral("r1")));
            },
            R"({"p_action":"mute","p_group":"g1","p_data":{"muted":true},"p_request":"r1","p_expected":7})" },
        { "create",
            [](JourneyGroups& g) {
                return ignore(g.create(QStringLiteral("Alps"), QStringLiteral("CHF"), QStringLiteral("r2")));
            },
            R"({"p_action":"create","p_group":null,"p_data":{"name":"Alps","currency":"CHF"},"p_request":"r2","p_expected":null})" },
        { "convert without a group",
            [](JourneyGroups& g) {
                // The absent name is left out of p_data altogether, not sent as null.
                return ignore(g.convertSavedTour(
                    QStringLiteral("t1"), std::nullopt, std::nullopt, QStringLiteral("r3")));
            },
            R"({"p_action":"convert_tour","p_group":null,"p_data":{"tour_id":"t1"},"p_request":"r3","p_expected":null})" },
        { "overwrite the group made before",
            [](JourneyGroups& g) {
                // The earlier group's id travels inside p_data as group_id while p_group stays
                // null; its revision 5 becomes p_expected.
                return ignore(g.convertSavedTour(QStringLiteral("t1"), std::nullopt,
                    J(R"({"id":"g1","revision":5})"), QStringLiteral("r4")));
            },
            R"({"p_action":"overwrite_conversion","p_group":null,"p_data":{"tour_id":"t1","group_id":"g1"},"p_request":"r4","p_expected":5})" },
        { "copy under a name, the row without a revision",
            [](JourneyGroups& g) {
                // A row without a revision must not fail the call: p_expected simply becomes null.
                return ignore(g.convertSavedTour(
                    QStringLiteral("t1"), QStringLiteral("Copy"), J(R"({"id":"g1"})"), QStringLiteral("r5")));
            },
            R"({"p_action":"copy_conversion","p_group":null,"p_data":{"tour_id":"t1","group_id":"g1","name":"Copy"},"p_request":"r5","p_expected":null})" },
        { "group tour: the data layer sends no group and no revision",
            [](JourneyGroups& g) {
                // Here p_group and p_expected are missing as keys, unlike the other cases where
                // they are present with null. The absent last argument still appears, as a null
                // tour_id.
                return ignore(g.createTour(J(R"({"name":"Alps","tour_stops":[]})"), { QStringLiteral("u2") },
                    QStringLiteral("de"), QStringLiteral("viewer"), QStringLiteral("r6"), std::nullopt));
            },
            R"({"p_action":"create_tour","p_data":{"tour":{"name":"Alps","tour_stops":[]},"recipients":["u2"],"tour_id":null,"language":"de","participant_role":"viewer"},"p_request":"r6"})" },
        { "conversion status",
            [](JourneyGroups& g) -> QCoro::Task<void> { co_await g.linkedTourGroup(QStringLiteral("t1")); },
            R"({"p_action":"conversion_status","p_group":null,"p_data":{"tour_id":"t1"},"p_request":null,"p_expected":null})" },
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the count below would include the requests of the earlier cases.
        sent.clear();
        // The two listing actions need an array as their answer, the others an object; list()
        // rejects an object, as the answer checks further down show.
        const bool listing
            = QByteArray(c.body).contains("\"list\"") || QByteArray(c.body).contains("invitations");
        replyJson(kApi, listing ? Json::array() : groupJson());
        await(c.run(groups));
        ASSERT_EQ(sent.size(), 1u);
        // Compares the serialized text instead of the values, so that, with a Json type that keeps
        // insertion order, a moved key fails too.
        EXPECT_EQ(requestJson(sent[0]).dump(), J(c.body).dump());
    }
}

TEST_F(JourneyGroupsTest, ConflictsAndTheTakenNameAreMappedWhereTheyBelong)
{
    struct Case {
        const char* what;
        const char* code;
        const char* message;
        bool conversion;
        QString expected; // "conflict", "name taken", or the backend error's code
    };
    const Case cases[] = {
        { "PT409 from a change", "PT409", "revision_conflict", false, QStringLiteral("conflict") },
        { "40001 from a change", "40001", "could not serialize", false, QStringLiteral("conflict") },
        { "PT409 from a conversion", "PT409", "revision_conflict", true, QStringLiteral("conflict") },
        { "taken name from a conversion", "23505", "conversion_name_taken", true,
            QStringLiteral("name taken") },
        { "taken name from a change stays", "23505", "conversion_name_taken", false,
            QStringLiteral("23505") },
        { "another unique violation from a conversion", "23505", "duplicate", true, QStringLiteral("23505") },
        { "a refusal", "22023", "invalid_entry", false, QStringLiteral("22023") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case is answered with status 400, even the PT409 ones, so the mapping has to rest
        // on the code and message in the body and not on the HTTP status.
        Json error = Json::object();
        error["code"] = c.code;
        error["message"] = c.message;
        replyJson(kApi, error, 400);
        // Stays empty if the call returns without throwing, which matches none of the expected
        // values and so fails the case.
        QString outcome;
        try {
            // A name and an earlier row together make this a copy_conversion, the action where a
            // taken name can be reported.
            if (c.conversion)
                await(groups.convertSavedTour(QStringLiteral("t1"), QStringLiteral("Copy"),
                    J(R"({"id":"g1","revision":2})"), QStringLiteral("r")));
            else
                await(groups.change(JourneyGroup(groupJson()), QStringLiteral("save_entry"), Json::object(),
                    QStringLiteral("r")));
        } catch (const JourneyConflict&) {
            outcome = QStringLiteral("conflict");
        } catch (const JourneyConversionNameTaken&) {
            outcome = QStringLiteral("name taken");
        } catch (const BackendError& backend) {
            // Reached only by errors that the two handlers above did not match, so the code here
            // is one the service passed on unchanged.
            outcome = backend.code();
        }
        EXPECT_EQ(outcome, c.expected);
    }
    // A plain read maps the conflict as well, this time with status 409.
    replyJson(kApi, J(R"({"code":"PT409","message":"revision_conflict"})"), 409);
    EXPECT_EQ(failureOf<JourneyConflict>(groups.list()), QStringLiteral("Journey conflict"));
}

TEST_F(JourneyGroupsTest, AnswersAreCheckedAndTimedOnTheInjectedClock)
{
    // An empty object stands for "no linked group" and becomes nullopt; the non-empty one below is
    // handed back unchanged.
    replyJson(kApi, Json::object());
    EXPECT_EQ(await(groups.linkedTourGroup(QStringLiteral("t1"))), std::nullopt);
    replyJson(kApi, J(R"({"id":"g1","name":"Alps","revision":3})"));
    EXPECT_EQ(
        await(groups.linkedTourGroup(QStringLiteral("t1"))), J(R"({"id":"g1","name":"Alps","revision":3})"));

    // The payers cover the full 100 but the shares add up to 90, so reading the group must fail
    // instead of returning an expense that is 10 short.
    Json unbalanced = groupJson();
    unbalanced["body"]["entries"]
        = J(R"([{"kind":"expense","amount":100,"payers":[{"member":"m1","amount":100}],
        "shares":{"m1":90}}])");
    replyJson(kApi, unbalanced);
    EXPECT_EQ(failureOf<FormatError>(groups.get(QStringLiteral("g1"))), QStringLiteral("Unbalanced expense"));
    // An object where list() needs an array. Only the type of the failure and a non-empty text are
    // required, so the wording may change.
    replyJson(kApi, J(R"({"rows":[]})"));
    EXPECT_FALSE(failureOf<TypeError>(groups.list()).isEmpty());

    // With no scripted reply the request gets no answer, so only the clock can end the call.
    replies.erase(kApi); // left pending
    auto pending = groups.get(QStringLiteral("g1"));
    // Stops one millisecond short of the limit; the single step further down then reaches it
    // exactly, which pins the boundary from both sides without real waiting.
    clock.advance(JourneyGroups::kTimeoutMs - 1);
    settleEvents();
    EXPECT_FALSE(pending.isReady()) << "timed out before its time";
    clock.advance(1);
    EXPECT_EQ(failureOf<TimeoutError>(std::move(pending)), QStringLiteral("Timed out"));
}

TEST_F(JourneyGroupsTest, UploadStoresInTheOwnGroupFolderAndNeedsASignedInUser)
{
    // No reply is registered for this generated file name, so the test waits for the request and
    // answers it by hand.
    auto stored = groups.upload(QStringLiteral("g1"), jpegDraftFor());
    spinUntil([&] { return sent.size() == 1; });
    ASSERT_EQ(sent.size(), 1u);
    // The Key in this answer differs from the path expected below: the returned path is built from
    // group, user and file name, not read from the answer.
    http->respond(FakeHttpTransport::json(200, J(R"({"Key":"group-media/x","Id":"o1"})")));
    const QString path = await(std::move(stored));
    EXPECT_TRUE(
        sent[0].url.path().startsWith(QStringLiteral("/storage/v1/object/group-media/g1/") + kUser + "/"));
    // The returned path starts at the group id; the bucket name group-media appears in the request
    // URL only.
    EXPECT_TRUE(
        path.startsWith(QStringLiteral("g1/") + kUser + "/") && path.endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(supabase::test::header(sent[0], "cache-control"), QStringLiteral("max-age=0"));
    // With upserts off, a name already in use is refused and not overwritten, which is how the
    // duplicate answer below comes about.
    EXPECT_EQ(supabase::test::header(sent[0], "x-upsert"), QStringLiteral("false"));

    // A repeatable name that is already stored counts as stored.
    replyJson(QStringLiteral("POST /storage/v1/object/group-media/g1/") + kUser + QStringLiteral("/r1-0.jpg"),
        J(R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})"), 409);
    // The caller gets the same path as from a first successful upload, so repeating an upload
    // under the fixed name "r1-0" gives the same result.
    EXPECT_EQ(await(groups.upload(QStringLiteral("g1"), jpegDraftFor(), QStringLiteral("r1-0"))),
        QStringLiteral("g1/") + kUser + QStringLiteral("/r1-0.jpg"));

    signOut();
    // Cleared after signing out, so the last check counts only what the refused upload sends: it
    // must fail before any request.
    sent.clear();
    EXPECT_EQ(failureOf<StateError>(groups.upload(QStringLiteral("g1"), jpegDraftFor())),
        QStringLiteral("Signed out"));
    EXPECT_TRUE(sent.empty());
}

TEST_F(JourneyGroupsTest, PhotoUrlsRunInBatchesOfThreeAndFailPerPhoto)
{
    const auto photo = [](const QByteArray& bytes) {
        return FakeHttpTransport::text(200, bytes, { { "Content-Type", "image/jpeg" } });
    };
    QList<Json> records;
    for (int i = 0; i < 7; ++i)
        records.append(Json { { "path", QStringLiteral("g1/u/%1.jpg").arg(i).toStdString() } });
    // Three special records: index 1 receives the oversized answer, while 2 and 3 differ in the
    // case of their extension. Every answer claims image/jpeg, so the type in the resulting URL
    // shows what the path decided.
    records[1]["path"] = "g1/u/big.jpg";
    records[2]["path"] = "g1/u/upper.PNG";
    records[3]["path"] = "g1/u/lower.png";
    auto task = groups.photoUrls(records);
    size_t answered = 0;
    // Running totals of requests for seven photos in batches of three: 3, then 6, then 7.
    for (const size_t expected : { 3u, 6u, 7u }) {
        spinUntil([&] { return sentTo(kPhoto).size() == expected; });
        ASSERT_EQ(sentTo(kPhoto).size(), expected);
        // Expected pending counts are 3 - 0, 6 - 3 and 7 - 6, so 3, 3 and 1. A larger number would
        // mean that a batch started before the previous one was answered.
        EXPECT_EQ(size_t(http->pending()), expected - answered) << "one batch at a time";
        for (; answered < expected; ++answered) {
            // The first answer is exactly at the size limit and the second one byte above it.
            if (answered == 0)
                http->respond(photo(QByteArray(JourneyGroups::kPhotoLimit, 'x')));
            else if (answered == 1)
                http->respond(photo(QByteArray(JourneyGroups::kPhotoLimit + 1, 'x')));
            else
                http->respond(photo("img"));
        }
    }
    const QStringList urls = await(std::move(task));
    ASSERT_EQ(urls.size(), 7);
    EXPECT_TRUE(urls[0].startsWith(QStringLiteral("data:image/jpeg;base64,"))) << "exactly 2 MiB is allowed";
    // A photo that fails leaves an empty entry at its own index, so the other URLs still line up
    // with their records.
    EXPECT_EQ(urls[1], QString());
    // "aW1n" is the Base64 form of "img". The upper-case ".PNG" is not recognised as PNG and keeps
    // the JPEG type.
    EXPECT_EQ(urls[2], QStringLiteral("data:image/jpeg;base64,aW1n"));
    EXPECT_EQ(urls[3], QStringLiteral("data:image/png;base64,aW1n"));
    // Records carry only a path, so the group in the request is taken from its first segment.
    EXPECT_EQ(requestJson(sentTo(kPhoto)[4]), J(R"({"group":"g1","path":"g1/u/4.jpg"})"));
}

TEST_F(JourneyGroupsTest, PhotoUrlsRefuseForeignPathsAndAnotherAccount)
{
    sent.clear();
    // One record for each refused shape: a ".." segment, an empty segment, too few segments, and
    // no path at all. Each yields an empty entry and no request is sent.
    const QStringList refused = await(groups.photoUrls({ J(R"({"path":"g1/../g2/u/a.jpg"})"),
        J(R"({"path":"g1//a.jpg"})"), J(R"({"path":"a.jpg"})"), J("{}") }));
    EXPECT_EQ(refused, QStringList({ QString(), QString(), QString(), QString() }));
    EXPECT_TRUE(sentTo(kPhoto).empty());

    auto task = groups.photoUrls({ J(R"({"path":"g1/u/a.jpg"})") });
    spinUntil([&] { return sentTo(kPhoto).size() == 1; });
    // The account has to change between the request and its answer. The answer itself is a good
    // one, so the empty result can only come from the switch.
    signInAs(kOtherUser);
    http->respond(FakeHttpTransport::text(200, "img", { { "Content-Type", "image/jpeg" } }));
    EXPECT_EQ(await(std::move(task)), QStringList({ QString() }));
}
