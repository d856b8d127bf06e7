/*
 * Pins down what the REST client sends and what it makes of the answers. A table of query chains
 * runs through the fixture's fake transport, and the recorded request is compared with the
 * expected one. Later tests queue a reply before awaiting a call, or leave the call pending and
 * then answer it, move the fake clock or destroy the client. The last test makes a client of its
 * own, to see which thread reads extra certificates.
 */
#include "support/supabase.h"

#include <atomic>
#include <future>
#include <thread>

using namespace supabase;
using namespace supabase::test;
using orvanta::Json;

namespace {

// One chain and the exact request it has to become. An empty prefer still checks that no
// preference is sent.
struct RestCase {
    const char* name;
    std::function<FilterBuilder(Client&)> build;
    const char* method;
    const char* path;
    const char* query; // percent-encoded, as sent
    const char* prefer;
    const char* accept;
    const char* body; // exact text, "" for none
};

class RestRequests : public ClientFixture, public ::testing::WithParamInterface<RestCase> { };

const RestCase restCases[] = {
    { "embedded_resource_newest_first",
        [](Client& c) {
            // With both options given the order is spelled out as desc.nullslast; a plain order,
            // as for position below, says nothing about nulls.
            return c.from("places")
                .select("*,place_collection_memberships(collection_id)")
                .order("created_at", { .ascending = false, .nullsFirst = false });
        },
        "GET", "/rest/v1/places",
        "select=*,place_collection_memberships(collection_id)&order=created_at.desc.nullslast", "",
        "application/json", "" },
    { "two_embedded_resources_and_blanks_in_columns",
        [](Client& c) {
            // The blanks after the commas must not reach the query: "*, tour_stops(*)" is sent as
            // "*,tour_stops(*)".
            return c.from("tours")
                .select("*, tour_stops(*), tour_planning(options)")
                .order("created_at", { .ascending = false, .nullsFirst = false });
        },
        "GET", "/rest/v1/tours",
        "select=*,tour_stops(*),tour_planning(options)&order=created_at.desc.nullslast", "",
        "application/json", "" },
    { "alias_json_paths_several_orders_and_range",
        [](Client& c) {
            // Both ends of the range count, so 100 to 149 gives offset=100 and limit=149-100+1=50.
            // The two order calls share one parameter in call order, because the first is the main
            // sort key.
            return c.from("gallery_checkpoints")
                .select("device_id,header:payload->header")
                .eq("owner_id", "u-1")
                .eq("payload->>kind", "history")
                .order("payload->header->>started_at", { .ascending = false, .nullsFirst = false })
                .order("device_id", { .ascending = false, .nullsFirst = false })
                .range(100, 149);
        },
        "GET", "/rest/v1/gallery_checkpoints",
        "select=device_id,header:payload-%3Eheader&owner_id=eq.u-1&payload-%3E%3Ekind=eq.history"
        "&order=payload-%3Eheader-%3E%3Estarted_at.desc.nullslast,device_id.desc.nullslast&offset=100&limit="
        "50",
        "", "application/json", "" },
    { "order_and_limit_of_an_embedded_resource",
        [](Client& c) {
            // Naming the embedded table puts it before the parameter, as in tour_stops.limit=5,
            // and so limits the stops within a tour. The offset names no table and skips tours
            // instead.
            return c.from("tours")
                .select("*,tour_stops(*)")
                .order("position", { .foreignTable = "tour_stops" })
                .limit(5, "tour_stops")
                .offset(10);
        },
        "GET", "/rest/v1/tours",
        "select=*,tour_stops(*)&tour_stops.order=position.asc&tour_stops.limit=5&offset=10", "",
        "application/json", "" },
    { "comparison_filters_and_number_forms",
        [](Client& c) {
            // The text must read back as the same value: 0.1 + 0.2 needs its 17 digits, as 0.3 is
            // another double, while 4.0 shrinks to 4. The cast precedes the shift because 1 << 40
            // does not fit an int.
            return c.from("t")
                .select("id")
                .neq("a", "x")
                .gt("b", 3)
                .gte("c", 0.1 + 0.2)
                .lt("d", qint64(1) << 40)
                .lte("e", 4.0)
                .eq("f", true)
                .eq("g", -12.5);
        },
        "GET", "/rest/v1/t",
        "select=id&a=neq.x&b=gt.3&c=gte.0.30000000000000004&d=lt.1099511627776&e=lte.4&f=eq.true&g=eq.-12.5",
        "", "application/json", "" },
    { "patterns_is_and_reserved_characters",
        [](Client& c) {
            // Reserved characters are escaped so that they cannot end the value: a bare & would
            // start another parameter, # the fragment, and + can be read as a blank. The *
            // wildcard goes out as it is.
            return c.from("t")
                .select()
                .like("name", "Caf%")
                .ilike("city", "*rome*")
                .is("deleted_at", nullptr)
                .eq("note", "a+b&c d=e#f");
        },
        "GET", "/rest/v1/t",
        "select=*&name=like.Caf%25&city=ilike.*rome*&deleted_at=is.null&note=eq.a%2Bb%26c%20d%3De%23f", "",
        "application/json", "" },
    { "lists_arrays_and_json_values",
        [](Client& c) {
            // Items that would break the list syntax are quoted: a,b becomes "a,b", while accepted
            // stays bare. contains and containedBy write arrays in braces, as in {1,2}, but
            // FilterValue::json keeps the JSON text, so an empty array is [] and not {}.
            return c.from("t")
                .select()
                .in("status", QStringList { "accepted", "a,b", "x(y)", "say \"hi\"" })
                .contains("tag_ids", QStringList { "t1", "two words" })
                .containedBy("ids", Json::array({ 1, 2 }))
                .not_("kind", "in", QStringList { "tag", "place" })
                .eq("web_info", FilterValue::json(J(R"({"a":1.5,"b":[1,"x"]})")))
                .eq("photos", FilterValue::json(Json::array()));
        },
        "GET", "/rest/v1/t",
        "select=*&status=in.(accepted,%22a,b%22,%22x(y)%22,%22say%20%5C%22hi%5C%22%22)"
        "&tag_ids=cs.%7Bt1,%22two%20words%22%7D&ids=cd.%7B1,2%7D&kind=not.in.(tag,place)"
        "&web_info=eq.%7B%22a%22:1.5,%22b%22:%5B1,%22x%22%5D%7D&photos=eq.%5B%5D",
        "", "application/json", "" },
    { "single_row_asks_for_the_object_media_type",
        [](Client& c) { return c.from("places").select("photos").eq("id", "p-1").single(); }, "GET",
        "/rest/v1/places", "select=photos&id=eq.p-1", "", "application/vnd.pgrst.object+json", "" },
    { "insert_returning_one_row",
        [](Client& c) {
            // The color is above the signed 32-bit maximum, so it has to pass as a wider whole
            // number. select() after a write changes the preference from return=minimal to
            // return=representation, and single() then asks for an object.
            return c.from("collections")
                .insert(J(R"({"name":"Trips","description":"","icon":"📍","color":4280391411})"))
                .select()
                .single();
        },
        "POST", "/rest/v1/collections", "select=*", "return=representation",
        "application/vnd.pgrst.object+json",
        R"({"name":"Trips","description":"","icon":"📍","color":4280391411})" },
    { "insert_without_answer", [](Client& c) { return c.from("place_visits").insert(J(R"({"z":1,"a":2})")); },
        "POST", "/rest/v1/place_visits", "", "return=minimal", "application/json", R"({"z":1,"a":2})" },
    { "upsert_ignoring_duplicates",
        [](Client& c) {
            return c.from("place_collection_memberships")
                .upsert(J(R"({"owner_id":"u","place_id":"p","collection_id":"c"})"),
                    { .onConflict = "place_id,collection_id", .ignoreDuplicates = true });
        },
        "POST", "/rest/v1/place_collection_memberships", "on_conflict=place_id,collection_id",
        "resolution=ignore-duplicates,return=minimal", "application/json",
        R"({"owner_id":"u","place_id":"p","collection_id":"c"})" },
    { "upsert_merging",
        [](Client& c) {
            // With ignoreDuplicates left out the call merges, so a second row for the same owner
            // and device updates the first instead of being dropped.
            return c.from("gallery_checkpoints")
                .upsert(J(R"({"owner_id":"u","device_id":"d","payload":{}})"),
                    { .onConflict = "owner_id,device_id" });
        },
        "POST", "/rest/v1/gallery_checkpoints", "on_conflict=owner_id,device_id",
        "resolution=merge-duplicates,return=minimal", "application/json",
        R"({"owner_id":"u","device_id":"d","payload":{}})" },
    { "guarded_update_returning_at_most_one_row",
        [](Client& c) {
            // The filters guard the write: a row whose latitude differs or whose city is already
            // set stays as it is. maybeSingle() keeps the plain JSON media type, since the client
            // picks the row out of the array itself.
            return c.from("places")
                .update(J(R"({"city":"Roma","country":"IT"})"))
                .eq("id", "p-1")
                .eq("latitude", 41.902782)
                .is("city", nullptr)
                .select("id,city,country")
                .maybeSingle();
        },
        "PATCH", "/rest/v1/places", "id=eq.p-1&latitude=eq.41.902782&city=is.null&select=id,city,country",
        "return=representation", "application/json", R"({"city":"Roma","country":"IT"})" },
    { "delete_with_in_filter",
        [](Client& c) {
            return c.from("tour_shares")
                .remove()
                .eq("tour_id", "t")
                .in("status", QStringList { "accepted", "pending" })
                .select("id")
                .maybeSingle();
        },
        "DELETE", "/rest/v1/tour_shares", "tour_id=eq.t&status=in.(accepted,pending)&select=id",
        "return=representation", "application/json", "" },
    { "procedure_keeps_the_callers_key_order",
        [](Client& c) {
            // Sorted keys would put p_id first, so this row shows that the order given is kept.
            // The body also keeps 1.0, unlike a filter value, where 4.0 is sent as 4.
            return c.rpc("save_place", J(R"({"p_place":{"name":"A","latitude":1.0},"p_id":null})"));
        },
        "POST", "/rest/v1/rpc/save_place", "", "", "application/json",
        R"({"p_place":{"name":"A","latitude":1.0},"p_id":null})" },
    { "procedure_without_arguments_sends_an_empty_object",
        [](Client& c) { return c.rpc("my_account_status"); }, "POST", "/rest/v1/rpc/my_account_status", "",
        "", "application/json", "{}" },
};

TEST_P(RestRequests, SendsTheExactRequest)
{
    const RestCase& c = GetParam();
    http->enqueueJson(200, Json::array());
    // Rows ending in single() ask for an object and get one. For the others the handler gives no
    // reply, which leaves the queued empty array; maybeSingle() takes that as no row.
    http->setHandler([](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
        if (request.header("Accept").contains("object"))
            return FakeHttpTransport::json(200, Json::object());
        return std::nullopt;
    });
    await(c.build(*client).execute());
    ASSERT_EQ(http->requests().size(), 1u);
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.method, QByteArray(c.method));
    EXPECT_EQ(requestPath(r), QString::fromUtf8(c.path));
    EXPECT_EQ(requestQuery(r), QString::fromUtf8(c.query));
    EXPECT_EQ(header(r, "Prefer"), QString::fromUtf8(c.prefer));
    EXPECT_EQ(header(r, "Accept"), QString::fromUtf8(c.accept));
    // Compared as text and not as parsed JSON, so a change in key order or number form fails too.
    EXPECT_EQ(QString::fromUtf8(r.body), QString::fromUtf8(c.body));
    EXPECT_EQ(header(r, "apikey"), "pk-test");
    EXPECT_EQ(header(r, "Authorization"), "Bearer pk-test");
    if (*c.body) {
        EXPECT_EQ(header(r, "Content-Type"), "application/json");
    }
}

// The row name becomes part of the test name, so a new row needs a unique name of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RestRequests, ::testing::ValuesIn(restCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientFixture, RequestsCarryTheSessionTokenOnceSignedIn)
{
    signIn();
    http->enqueueJson(200, Json::array());
    await(client->from("places").select().execute());
    EXPECT_EQ(header(http->last(), "Authorization"), "Bearer access-1");
    EXPECT_EQ(header(http->last(), "apikey"), "pk-test");
}

// The chain decides the shape: a plain select returns the array whole, while maybeSingle() returns
// null for no row, the bare object for one, and fails for more.
TEST_F(ClientFixture, ResultShapes)
{
    http->enqueueJson(200, J(R"([{"id":1},{"id":2}])"));
    EXPECT_EQ(await(client->from("t").select().execute()), J(R"([{"id":1},{"id":2}])"));

    http->enqueueJson(200, Json::array());
    EXPECT_TRUE(await(client->from("t").select().maybeSingle().execute()).is_null());

    http->enqueueJson(200, J(R"([{"id":7}])"));
    EXPECT_EQ(await(client->from("t").select().maybeSingle().execute()), J(R"({"id":7})"));

    // The reply itself is a success with status 200; the client counts two rows and raises the
    // code and the 406 that the server uses for a failed single row request.
    http->enqueueJson(200, J(R"([{"id":1},{"id":2}])"));
    try {
        await(client->from("t").select().maybeSingle().execute());
        ADD_FAILURE() << "two rows must fail";
    } catch (const orvanta::BackendError& e) {
        EXPECT_EQ(e.code(), "PGRST116");
        EXPECT_EQ(e.status(), 406);
    }

    // A write with return=minimal answers nothing.
    http->enqueue(FakeHttpTransport::empty(201));
    EXPECT_TRUE(await(client->from("t").insert(J(R"({"a":1})")).execute()).is_null());

    // A procedure may answer any JSON value.
    http->enqueueJson(200, Json("ok"));
    EXPECT_EQ(await(client->rpc("f").execute()), Json("ok"));
}

TEST_F(ClientFixture, FailuresKeepStatusCodeMessageDetailsAndHint)
{
    struct Case {
        FakeHttpTransport::Reply reply;
        int status;
        const char* code;
        const char* message;
        const char* details;
        const char* hint;
    };
    // Null details and hints become empty text, and details given as an object become compact
    // JSON. A body that is not JSON serves as the message; an empty body gets one made from the
    // status.
    const Case cases[] = {
        { FakeHttpTransport::json(400,
              J(R"({"code":"22P02","message":"invalid input syntax for type uuid","details":"x is not a uuid","hint":null})")),
            400, "22P02", "invalid input syntax for type uuid", "x is not a uuid", "" },
        { FakeHttpTransport::json(
              400, J(R"({"code":"P0001","message":"GALLERY_SOURCE_CHANGED","details":null,"hint":"retry"})")),
            400, "P0001", "GALLERY_SOURCE_CHANGED", "", "retry" },
        { FakeHttpTransport::json(
              406, J(R"({"code":"PGRST116","message":"JSON object requested","details":{"rows":0}})")),
            406, "PGRST116", "JSON object requested", R"({"rows":0})", "" },
        { FakeHttpTransport::text(502, "Bad gateway"), 502, "", "Bad gateway", "", "" },
        { FakeHttpTransport::empty(500), 500, "", "Request failed with status 500", "", "" },
    };
    for (const auto& c : cases) {
        http->enqueue(c.reply);
        try {
            await(client->from("t").select().execute());
            ADD_FAILURE() << "status " << c.status << " must fail";
        } catch (const orvanta::BackendError& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.details(), c.details);
            EXPECT_EQ(e.hint(), c.hint);
        }
    }
    http->enqueue(FakeHttpTransport::failure("Connection refused"));
    EXPECT_THROW(await(client->rpc("f").execute()), NetworkError);
}

TEST_F(ClientFixture, DeadlineAbortsTheRequestAndDropsALateAnswer)
{
    // The call starts before it is awaited, so the request is already pending and the clock can be
    // moved by hand.
    auto task = client->rpc("slow").execute(std::chrono::seconds(5));
    EXPECT_EQ(http->pending(), 1);
    // One millisecond short of the 5000 nothing may be aborted; the next step reaches the deadline
    // exactly.
    clock.advance(4999);
    EXPECT_EQ(http->aborted(), 0);
    clock.advance(1);
    EXPECT_THROW(await(std::move(task)), orvanta::TimeoutError);
    EXPECT_EQ(http->aborted(), 1);
    EXPECT_EQ(http->pending(), 0);

    // Without a deadline the call waits for its answer.
    auto patient = client->rpc("slow").execute();
    clock.advance(600'000);
    http->respond(FakeHttpTransport::json(200, J(R"({"done":true})")));
    EXPECT_EQ(await(std::move(patient)), J(R"({"done":true})"));
}

} // namespace

namespace {

QCoro::Task<void> callAndMark(Client& client, bool& resumed)
{
    try {
        // Takes a result and swallows a failure alike, so the flag below is set however the call
        // resumes.
        co_await client.rpc("slow").execute();
    } catch (...) { }
    resumed = true;
}

} // namespace

TEST_F(ClientFixture, AnAnswerArrivingAfterTheClientIsGoneResumesNobody)
{
    bool resumed = false;
    // The coroutine runs up to its wait inside this call. Its task is dropped, so the flag is the
    // sole sign of a later resumption.
    callAndMark(*client, resumed);
    ASSERT_EQ(http->pending(), 1);
    client.reset();
    http->respond(FakeHttpTransport::json(200, J(R"({"late":true})")));
    // Runs a resumption that was merely queued, which would otherwise go unnoticed by the check
    // below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(resumed);
}

TEST(ExtraAuthorities, AreReadOnceOnAThreadOfTheirOwnFromTheMomentTheClientIsMade)
{
    // Parsing certificates starts the TLS library: the client's own thread must not do it.
    std::atomic<int> reads = 0;
    std::promise<std::thread::id> readOn;
    std::shared_future<std::thread::id> reader = readOn.get_future().share();
    ClientOptions options;
    options.url = QUrl(QStringLiteral("http://127.0.0.1:9"));
    options.publishableKey = QStringLiteral("key");
    options.extraCaCertificates = { QSslCertificate() };
    options.extraCaCertificateSource = [&reads, &readOn] {
        // A second set_value would throw, so just the first read reports its thread while the
        // counter goes on and shows a repeat.
        if (++reads == 1)
            readOn.set_value(std::this_thread::get_id());
        return QList<QSslCertificate> { QSslCertificate(), QSslCertificate() };
    };
    // Declared after the counter and the promise, so it is destroyed before them; the source holds
    // references to both.
    Client client(options);
    // Started by the client itself, before any connection asks for it.
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(reader.get(), std::this_thread::get_id());
    for (int attempt = 0; attempt < 2; ++attempt) {
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:9/rest/v1/places"));
        try {
            await(client.transport()->send(request, nullptr)); // nothing listens there
        } catch (const std::exception&) { }
    }
    EXPECT_EQ(reads.load(), 1);

    // The given ones first, then the source's; a source that fails adds none, as an unreadable file.
    struct Case {
        const char* name;
        ExtraCaCertificates::Source source;
        qsizetype count;
    };
    const QList<Case> cases {
        { "reads two",
            [] {
                return QList<QSslCertificate> { QSslCertificate(), QSslCertificate() };
            },
            3 },
        { "throws", []() -> QList<QSslCertificate> { throw std::runtime_error("unreadable"); }, 1 },
        { "none", {}, 1 },
    };
    for (const Case& c : cases) {
        // The count is the one given certificate plus the source's: 1 + 2 = 3, or 1 when the
        // source throws or is empty.
        ExtraCaCertificates authorities({ QSslCertificate() }, c.source);
        EXPECT_EQ(authorities.get().size(), c.count) << c.name;
        EXPECT_EQ(authorities.get().size(), c.count) << c.name << " (again)";
    }
}
