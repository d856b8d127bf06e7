// The client against the real stand-in backend over HTTPS and a real websocket, on a temporary
// PostgreSQL cluster.
#include "http_client.h"
#include "support/supabase.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

using namespace supabase;
using namespace supabase::test;
using orvanta::Json;
using orvanta::testing::HttpClient;
using orvanta::testing::TestBackend;

namespace {

// Runs a supabase Client through sign-up, browser sign-in, row access, storage and realtime
// against one live backend shared by the tests below. A global environment starts that backend
// before the first test and publishes it through this pointer, which the helpers read to build
// clients and raw HTTP callers. Nothing clears accounts or rows between tests, so they stay apart
// by creating fresh e-mail addresses and checking only what those accounts can see. Results come
// back through await or, when a callback delivers them, by turning the event loop in waitUntil
// until a condition holds.
TestBackend* server = nullptr;

// Owns the backend for the whole run. The global pointer only borrows it, so the helpers may be
// called only between SetUp and TearDown.
class ServerEnvironment : public ::testing::Environment {
public:
    // Starts the backend, then adds database objects that only these tests use. A failed start
    // ends the method at the first assertion, which leaves the global pointer null and skips the
    // SQL.
    void SetUp() override
    {
        QString error;
        m_backend = TestBackend::start(&error);
        ASSERT_TRUE(m_backend) << error.toStdString();
        server = m_backend.get();
        QString sqlError;
        // The function has no SECURITY DEFINER, so it counts places with the caller's rights and
        // row security decides the result. In test_inbox, sender_id defaults to auth.uid(), so an
        // insert that leaves it out still passes the inbox_send check. A row is readable by its
        // sender and its recipient, nobody else among authenticated users. The enable_changes call
        // comes last because it names the table, which must exist by then.
        ASSERT_TRUE(server->runSql(
            QStringLiteral(
                "CREATE FUNCTION public.test_visible_places() RETURNS jsonb LANGUAGE sql STABLE AS "
                "$$ SELECT jsonb_build_object('caller', auth.uid(), 'places', (SELECT count(*) FROM "
                "public.places)) $$;"
                "GRANT EXECUTE ON FUNCTION public.test_visible_places TO authenticated;"
                "CREATE TABLE public.test_inbox (id uuid PRIMARY KEY DEFAULT gen_random_uuid(), "
                "sender_id uuid NOT NULL DEFAULT auth.uid(), recipient_id uuid NOT NULL, note text);"
                "ALTER TABLE public.test_inbox ENABLE ROW LEVEL SECURITY;"
                "GRANT SELECT, INSERT ON public.test_inbox TO authenticated;"
                "CREATE POLICY inbox_read ON public.test_inbox FOR SELECT TO authenticated "
                "USING (recipient_id = auth.uid() OR sender_id = auth.uid());"
                "CREATE POLICY inbox_send ON public.test_inbox FOR INSERT TO authenticated "
                "WITH CHECK (sender_id = auth.uid());"
                "SELECT realtime.enable_changes('public.test_inbox');"),
            &sqlError))
            << sqlError.toStdString();
    }
    void TearDown() override
    {
        // Cleared before the backend is destroyed, so the global pointer does not outlive the
        // object it refers to.
        server = nullptr;
        m_backend.reset();
    }

private:
    std::unique_ptr<TestBackend> m_backend;
};

// Runs during static initialization, so the environment is registered before main starts the
// tests. GoogleTest takes ownership of the object and deletes it, so nothing here may do so.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// Limit handed to single client calls. Results that arrive through callbacks are bounded
// separately, by the default of waitUntil.
constexpr std::chrono::seconds deadline { 20 };

// Builds a client with its own empty session storage unless one is passed in. Passing the storage
// of an earlier client makes the new one start from that client's saved session, which is how a
// restart is imitated.
std::unique_ptr<Client> newClient(std::shared_ptr<MemorySessionStorage> sessions = {})
{
    ClientOptions options;
    options.url = server->baseUrl();
    options.publishableKey = server->publishableKey();
    // The backend's certificate comes from its own authority, so the client has to be given that
    // authority to accept the HTTPS and websocket connections.
    options.extraCaCertificates = loadCaCertificates(server->authorityCertificatePath());
    options.auth.sessionStorage = sessions ? sessions : std::make_shared<MemorySessionStorage>();
    options.auth.redirectTo = QStringLiteral("orvanta://login-callback");
    return std::make_unique<Client>(std::move(options));
}

// Speaks to the same backend without going through Client, for steps that a browser or another
// device would perform. It carries the publishable key but no user token until a test sets
// accessToken.
HttpClient plainHttp()
{
    return HttpClient(server->baseUrl(), server->publishableKey(), server->sslConfiguration());
}

QString uniqueEmail(const char* who)
{
    return QStringLiteral("%1-%2@example.org")
        .arg(QLatin1String(who), QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Returns true as soon as the condition holds, and false once the time is up. The condition is
// tested before the timer, so one that is already true needs no event processing, and one that
// became true in the last round still counts.
bool waitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer timer(ms);
    while (!done()) {
        if (timer.hasExpired())
            return false;
        // Qt delivers network replies and timers through the event loop, so a plain sleep here
        // would hold back the very results being waited for.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// A confirmed account, signed in on its own client.
std::unique_ptr<Client> signedInClient(const char* who)
{
    auto client = newClient();
    const QString email = uniqueEmail(who);
    await(client->auth().signUp(email, QStringLiteral("correct horse"), Json::object(), deadline));
    // Sign-up alone yields no session, because the address must be confirmed first. Verifying the
    // mailed code both confirms the account and signs this client in, so callers can read
    // currentUserId at once.
    await(client->auth().verifyOtp(OtpType::signup, email, server->mailedCode(email), deadline));
    return client;
}

TEST(ClientEndToEnd, SignUpWithMailedCodeSignInRefreshAndSignOut)
{
    // Kept outside the client so that the test can inspect what is saved and later hand the same
    // storage to a second client.
    auto sessions = std::make_shared<MemorySessionStorage>();
    auto client = newClient(sessions);
    await(client->initialize());
    EXPECT_EQ(
        await(client->functions().invoke(QStringLiteral("auth-configuration"), std::nullopt, deadline)).data,
        J(R"({"email_registration_ready":true})"));
    EXPECT_EQ(await(client->auth().settings(deadline))["external"]["apple"], true);

    const QString email = uniqueEmail("ada");
    const AuthResponse signUp = await(client->auth().signUp(
        email, QStringLiteral("correct horse"), J(R"({"locale":"zh-Hans"})"), deadline));
    EXPECT_FALSE(signUp.session) << "confirmation is required";
    EXPECT_FALSE(client->auth().currentSession());
    try {
        // The failed attempt must leave the sign-up usable: the mailed code is verified for the
        // same address right after it.
        await(client->auth().verifyOtp(OtpType::signup, email, QStringLiteral("000000"), deadline));
        ADD_FAILURE() << "a wrong code must fail";
    } catch (const AuthApiError& e) {
        EXPECT_FALSE(e.statusCode().isEmpty());
    }
    const AuthResponse verified
        = await(client->auth().verifyOtp(OtpType::signup, email, server->mailedCode(email), deadline));
    ASSERT_TRUE(verified.session);
    const QString userId = verified.user->id;
    EXPECT_EQ(client->auth().currentUserId(), userId);
    EXPECT_EQ(verified.user->userMetadata["locale"], "zh-Hans");
    // The session has to be in storage as well as in memory, because the restart at the end of the
    // test depends on it.
    ASSERT_TRUE(sessions->text);

    await(client->auth().signOut(deadline));
    EXPECT_FALSE(client->auth().currentSession());
    // Signing out must erase the saved copy too, otherwise the next start would bring the session
    // back.
    EXPECT_FALSE(sessions->text);
    try {
        await(client->auth().signInWithPassword(email, QStringLiteral("wrong horse"), deadline));
        ADD_FAILURE() << "a wrong password must fail";
    } catch (const AuthApiError& e) {
        EXPECT_EQ(e.statusCode(), "400");
    }
    await(client->auth().signInWithPassword(email, QStringLiteral("correct horse"), deadline));
    // Copied by value, because refreshSession replaces the current session and the old refresh
    // token is needed for the comparison.
    const Session first = *client->auth().currentSession();

    const Session refreshed = await(client->auth().refreshSession(deadline));
    EXPECT_NE(refreshed.refreshToken, first.refreshToken);
    EXPECT_EQ(refreshed.user.id, userId);
    // The refresh token changes on refresh, so storage must hold the new one. A saved copy of the
    // old token would leave a restarted client with an outdated session.
    EXPECT_EQ(orvanta::toQString(orvanta::parseJson(sessions->text->toUtf8())["refresh_token"]),
        refreshed.refreshToken);

    const User updated = await(client->auth().updateUser(
        { .data = J(R"({"orvanta_appearance":{"layout":"dark","typeface":"inter"}})") }, deadline));
    EXPECT_EQ(updated.userMetadata["orvanta_appearance"]["layout"], "dark");
    // Reads the user from the server again, which shows that the metadata was stored there and not
    // merely echoed in the update's answer. It also checks the second key of the same object, so
    // both values survived.
    EXPECT_EQ(
        await(client->auth().getUser(deadline)).userMetadata["orvanta_appearance"]["typeface"], "inter");

    // A restart restores the stored session and refreshes it.
    auto restarted = newClient(sessions);
    await(restarted->initialize());
    EXPECT_EQ(restarted->auth().currentUserId(), userId);
    // initialize already makes the stored user available, while the refresh may finish later, so
    // the changed token is awaited instead of checked at once.
    EXPECT_TRUE(waitUntil(
        [&] { return restarted->auth().currentSession()->refreshToken != refreshed.refreshToken; }));
}

TEST(ClientEndToEnd, SessionEndedOnAnotherDeviceSignsOutLocally)
{
    auto sessions = std::make_shared<MemorySessionStorage>();
    auto client = newClient(sessions);
    await(client->initialize());
    const QString email = uniqueEmail("roaming");
    await(client->auth().signUp(email, QStringLiteral("correct horse"), Json::object(), deadline));
    await(client->auth().verifyOtp(OtpType::signup, email, server->mailedCode(email), deadline));
    ASSERT_TRUE(client->auth().currentSession());
    bool signedOut = false;
    // The flag latches: once a signedOut event has been seen, later events cannot reset it to
    // false.
    const AuthSubscription subscription = client->auth().onAuthStateChange(
        [&](const AuthState& state) { signedOut = signedOut || state.event == AuthChangeEvent::signedOut; });

    // Another device signs out everywhere.
    auto other = newClient();
    await(other->initialize());
    await(other->auth().signInWithPassword(email, QStringLiteral("correct horse"), deadline));
    HttpClient http = plainHttp();
    // The global logout is sent as a raw request with the second device's token. The first client
    // takes no part in it and still holds its session in memory and in storage until its next
    // call.
    http.accessToken = other->auth().currentSession()->accessToken;
    ASSERT_EQ(http.send("POST", QStringLiteral("/auth/v1/logout?scope=global")).status, 204);

    try {
        // This call is where the first client learns that its session is gone. Besides throwing,
        // it has to drop the session from memory and storage and emit signedOut, which the checks
        // after the catch confirm.
        await(client->auth().getUser(deadline));
        ADD_FAILURE() << "an ended session must not read its user";
    } catch (const AuthApiError& e) {
        EXPECT_EQ(e.code(), "session_not_found");
        EXPECT_EQ(e.statusCode(), "403");
    }
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_FALSE(sessions->text);
    EXPECT_TRUE(signedOut);
}

TEST(ClientEndToEnd, BrowserSignInThroughTheConsentPageAndTheCallbackLink)
{
    auto client = newClient();
    QStringList events;
    // Other events are filtered out, so the list ends up with one address per completed sign-in
    // and the later comparison also detects a duplicate.
    auto subscription = client->auth().onAuthStateChange([&events](const AuthState& state) {
        if (state.event == AuthChangeEvent::signedIn && state.session)
            events << state.session->user.email;
    });
    const QUrl authorize
        = await(client->auth().getOAuthSignInUrl(QStringLiteral("apple"), QStringLiteral("email")));
    HttpClient browser = plainHttp();
    // Only path and query are passed on, because the HTTP helper already has the base URL. The
    // query stays fully encoded so that nested values such as the redirect address are not split.
    const QString pathAndQuery = authorize.path() + u'?' + authorize.query(QUrl::FullyEncoded);
    const auto page = browser.send("GET", pathAndQuery, {}, {}, false);
    ASSERT_EQ(page.status, 200) << page.body.toStdString();
    // The page carries an identifier for this sign-in attempt in a form field. Both posts below
    // must send it back so that the backend can tie them to the authorize request.
    const auto flow = QRegularExpression(QStringLiteral("name=\"flow\" value=\"([^\"]+)\""))
                          .match(QString::fromUtf8(page.body));
    ASSERT_TRUE(flow.hasMatch());
    const QString email = uniqueEmail("apple");
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("flow"), flow.captured(1));
    form.addQueryItem(QStringLiteral("email"), email);
    form.addQueryItem(QStringLiteral("action"), QStringLiteral("allow"));
    // The first post only names the address. The backend answers with another page and mails a
    // code, so consent is not complete until the second post proves access to that mailbox.
    const auto asked = browser.send("POST", QStringLiteral("/auth/v1/authorize/consent"),
        form.toString(QUrl::FullyEncoded).toUtf8(),
        { { "Content-Type", "application/x-www-form-urlencoded" } }, false);
    ASSERT_EQ(asked.status, 200) << "the page asks for the code mailed to the address";
    QUrlQuery proof;
    proof.addQueryItem(QStringLiteral("flow"), flow.captured(1));
    proof.addQueryItem(QStringLiteral("code"), server->mailedCode(email, QStringLiteral("sign_in")));
    proof.addQueryItem(QStringLiteral("action"), QStringLiteral("allow"));
    const auto consent = browser.send("POST", QStringLiteral("/auth/v1/authorize/consent"),
        proof.toString(QUrl::FullyEncoded).toUtf8(),
        { { "Content-Type", "application/x-www-form-urlencoded" } }, false);
    // The redirect itself is what the test needs, since its location header is the callback link
    // that a browser would hand to the application.
    ASSERT_EQ(consent.status, 303);
    const QUrl callback(QString::fromUtf8(consent.header("location")));

    EXPECT_TRUE(client->auth().handleDeepLink(callback));
    // A true result from handleDeepLink means that the link was taken, not that the sign-in is
    // finished, so the signedIn event is awaited before the session is read.
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList({ email }));
    const auto session = client->auth().currentSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->user.identities[0]["provider"], "apple");
    EXPECT_FALSE(session->providerRefreshToken.isEmpty());
    // The same link again finds no flow waiting.
    EXPECT_TRUE(client->auth().handleDeepLink(callback));
    // The repeated link is still accepted as a callback but must not start or leave behind a
    // pending flow.
    EXPECT_FALSE(client->auth().codeFlowPending());
}

TEST(ClientEndToEnd, RowsAndProceduresUnderRowSecurity)
{
    auto owner = signedInClient("owner");
    auto other = signedInClient("other");

    // Asking for the inserted row back with select and single yields the generated id, which the
    // membership row below refers to.
    const Json collection
        = await(owner->from("collections")
                    .insert(J(R"({"name":"Italy","description":"","icon":"📍","color":4280391411})"))
                    .select()
                    .single()
                    .execute(deadline));
    const Json place = await(owner->from("places")
                                 .insert(Json { { "name", "Pantheon" }, { "latitude", 41.8986 },
                                     { "longitude", 12.4769 }, { "tag_ids", Json::array() } })
                                 .select()
                                 .single()
                                 .execute(deadline));
    const QString placeId = orvanta::toQString(place["id"]);
    // The conflict target is the pair of place and collection, and ignoreDuplicates leaves an
    // existing pair as it is instead of failing.
    await(owner->from("place_collection_memberships")
              .upsert(Json { { "owner_id", owner->auth().currentUserId().toStdString() },
                          { "place_id", place["id"] }, { "collection_id", collection["id"] } },
                  { .onConflict = "place_id,collection_id", .ignoreDuplicates = true })
              .execute(deadline));

    const Json mine = await(owner->from("places")
                                .select("*,place_collection_memberships(collection_id)")
                                .order("created_at", { .ascending = false, .nullsFirst = false })
                                .execute(deadline));
    ASSERT_EQ(mine.size(), 1u);
    // The membership is embedded in the place row as an array of objects, holding just the
    // selected collection_id.
    EXPECT_EQ(
        mine[0]["place_collection_memberships"], Json::array({ { { "collection_id", collection["id"] } } }));
    // Row security hides the owner's place from the other account, so the read succeeds with an
    // empty array and is not an error.
    EXPECT_EQ(await(other->from("places").select().execute(deadline)), Json::array());
    EXPECT_TRUE(
        await(other->from("places").remove().eq("id", placeId).select("id").maybeSingle().execute(deadline))
            .is_null())
        << "another user's delete reaches nothing";

    // Compare-and-set with a double and a list: a stale expectation changes nothing.
    EXPECT_TRUE(await(owner->from("places")
                          .update(J(R"({"visit_status":"visited"})"))
                          .eq("id", placeId)
                          .eq("latitude", 41.8987)
                          .select("id")
                          .maybeSingle()
                          .execute(deadline))
                    .is_null());
    const Json applied = await(owner->from("places")
                                   .update(J(R"({"visit_status":"visited","visited_on":null})"))
                                   .eq("id", placeId)
                                   .eq("latitude", 41.8986)
                                   .eq("tag_ids", QStringList {})
                                   .select("id,visit_status")
                                   .maybeSingle()
                                   .execute(deadline));
    EXPECT_EQ(applied["visit_status"], "visited");

    const Json ownView = await(owner->rpc("test_visible_places").execute(deadline));
    // The same function returns 1 for the owner and 0 for the other account, because the count
    // runs under the caller's row policies.
    EXPECT_EQ(ownView["places"], 1);
    EXPECT_EQ(ownView["caller"], owner->auth().currentUserId().toStdString());
    EXPECT_EQ(await(other->rpc("test_visible_places").execute(deadline))["places"], 0);

    try {
        await(owner->from("places").select().eq("id", "not-a-uuid").execute(deadline));
        ADD_FAILURE() << "a malformed id must fail";
    } catch (const orvanta::BackendError& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_FALSE(e.code().isEmpty());
    }
    auto anonymous = newClient();
    // Without a session the client has only the publishable key. Unlike the other signed-in user,
    // who gets an empty list, this caller is refused with an error.
    EXPECT_THROW(await(anonymous->from("places").select().execute(deadline)), orvanta::BackendError);
}

TEST(ClientEndToEnd, UploadSignedLinkOverHttpsAndRemoval)
{
    auto owner = signedInClient("photos");
    auto bucket = owner->storage().from(QStringLiteral("place-photos"));
    // The first path segment is the owner's user id. The upload attempted by the second account
    // further down targets this same folder and must be refused.
    const QString path
        = owner->auth().currentUserId() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg";
    const QByteArray bytes("\xff\xd8\xff\xe0 not really a jpeg", 24);
    await(bucket.upload(path, bytes, { .contentType = QStringLiteral("image/jpeg") }, deadline));
    try {
        // A second upload to the same path must fail with 409 and leave the first content in
        // place, which the two reads below confirm by comparing the bytes.
        await(bucket.upload(path, "other", { .contentType = QStringLiteral("image/jpeg") }, deadline));
        ADD_FAILURE() << "no overwrite";
    } catch (const orvanta::StorageError& e) {
        EXPECT_EQ(e.statusCode(), "409");
    }

    const QUrl link = await(bucket.createSignedUrl(path, 300, deadline));
    EXPECT_EQ(link.scheme(), "https");
    // Anybody holding the link reads the object, without credentials.
    QNetworkAccessManager network;
    // The request carries no key or token, so the link alone grants access. The TLS settings are
    // still needed to accept the backend's certificate.
    QNetworkRequest request(link);
    request.setSslConfiguration(server->sslConfiguration());
    // Declared after the network manager, so the reply is destroyed before the manager that
    // created it.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
        << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), bytes);

    EXPECT_EQ(await(bucket.download(path, deadline)), bytes);
    auto other = signedInClient("snoop");
    EXPECT_THROW(
        await(other->storage().from("place-photos").download(path, deadline)), orvanta::StorageError);
    EXPECT_THROW(await(other->storage()
                           .from("place-photos")
                           .upload(owner->auth().currentUserId() + "/x.jpg", "x", {}, deadline)),
        orvanta::StorageError);

    await(bucket.remove({ path }, deadline));
    EXPECT_THROW(await(bucket.download(path, deadline)), orvanta::StorageError);
}

TEST(ClientEndToEnd, RealtimeDeliversOnlyTheSubscribersRows)
{
    auto alice = signedInClient("alice");
    auto carol = signedInClient("carol");
    const QString aliceId = alice->auth().currentUserId();

    QStringList statuses;
    QStringList notes;
    auto channel = alice->channel(QStringLiteral("share-inbox-1"));
    // The filter limits the subscription to rows addressed to alice, in addition to the row policy
    // on the table.
    channel->onPostgresChanges({ .event = "INSERT",
                                   .schema = "public",
                                   .table = "test_inbox",
                                   .filter = "recipient_id=eq." + aliceId },
        [&notes](const PostgresChange& change) {
            notes << change.eventType + ":" + orvanta::toQString(change.record["note"]);
        });
    channel->subscribe([&statuses](ChannelStatus status, const QString&) {
        statuses << (status == ChannelStatus::subscribed ? "subscribed" : "other");
    });
    // Inserts must wait for the confirmed subscription, because a row added earlier might never be
    // reported.
    ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty(); }));
    ASSERT_EQ(statuses, QStringList({ "subscribed" }));

    // The row for carol goes in first. If it were wrongly delivered, it should show up in the list
    // along with alice's row, so the exact comparison covers both rows.
    await(carol->from("test_inbox")
              .insert(Json {
                  { "recipient_id", carol->auth().currentUserId().toStdString() }, { "note", "for carol" } })
              .execute(deadline));
    await(carol->from("test_inbox")
              .insert(Json { { "recipient_id", aliceId.toStdString() }, { "note", "for alice" } })
              .execute(deadline));
    ASSERT_TRUE(waitUntil([&] { return !notes.isEmpty(); }));
    EXPECT_EQ(notes, QStringList({ "INSERT:for alice" }));

    alice->removeChannel(channel);
    // The callback records any status besides subscribed as other. Removing the only channel also
    // has to close the websocket.
    EXPECT_EQ(statuses.last(), "other");
    EXPECT_FALSE(alice->realtime().isConnected());
}

} // namespace
