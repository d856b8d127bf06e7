// End to end over HTTPS: a real orvanta-backend on a temporary PostgreSQL, spoken to with
// plain Qt Network and Qt WebSockets.
#include "backend/gateway/caller_scope.h"
#include "backend/gateway/postgres.h"
#include "http_client.h"
#include "raw_https.h"
#include "realtime_client.h"
#include "test_backend.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

TestBackend* server = nullptr;

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        QString error;
        m_backend
            = TestBackend::start({ { QStringLiteral("--max-body"), QStringLiteral("1048576") } }, &error);
        ASSERT_TRUE(m_backend) << error.toStdString();
        server = m_backend.get();
    }
    void TearDown() override
    {
        server = nullptr;
        m_backend.reset();
    }

private:
    std::unique_ptr<TestBackend> m_backend;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

HttpClient client()
{
    return HttpClient(server->baseUrl(), server->publishableKey(), server->sslConfiguration());
}

QString uniqueEmail(const char* who)
{
    return QStringLiteral("%1-%2@example.org")
        .arg(QLatin1String(who), QUuid::createUuid().toString(QUuid::Id128).left(12));
}

QString latestCode(const QString& email, const char* kind)
{
    return server->mailedCode(email, QString::fromLatin1(kind));
}

struct Account {
    QString email;
    QString password;
    QString id;
    QString accessToken;
    QString refreshToken;
};

// Signs up, reads the code from the mailbox and verifies it: a confirmed account with a session.
Account newAccount(const char* who)
{
    Account account { uniqueEmail(who), QStringLiteral("correct horse"), {}, {}, {} };
    HttpClient http = client();
    http.postJson(QStringLiteral("/auth/v1/signup"),
        Json { { "email", account.email.toStdString() }, { "password", account.password.toStdString() } });
    const Json session = http.postJson(QStringLiteral("/auth/v1/verify"),
                                 Json { { "type", "signup" }, { "email", account.email.toStdString() },
                                     { "token", latestCode(account.email, "signup").toStdString() } })
                             .json();
    account.id = toQString(session.at("user").at("id"));
    account.accessToken = toQString(session.at("access_token"));
    account.refreshToken = toQString(session.at("refresh_token"));
    return account;
}

HttpClient as(const Account& account)
{
    HttpClient http = client();
    http.accessToken = account.accessToken;
    return http;
}

const QList<QPair<QByteArray, QByteArray>> representation { { "Prefer", "return=representation" } };
const QList<QPair<QByteArray, QByteArray>> oneObject { { "Accept", "application/vnd.pgrst.object+json" } };

Json insertPlace(HttpClient& http, const Json& fields)
{
    Json row { { "name", "Pantheon" }, { "latitude", 41.8986 }, { "longitude", 12.4769 } };
    row.update(fields);
    HttpReply reply = http.postJson(QStringLiteral("/rest/v1/places"), row,
        { { "Prefer", "return=representation" }, { "Accept", "application/vnd.pgrst.object+json" } });
    EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
    return reply.json();
}

QString pkceChallenge(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

TEST(BackendAuth, SignUpConfirmedByMailedCodeThenPasswordSignIn)
{
    HttpClient http = client();
    const Json readiness = http.send("POST", QStringLiteral("/functions/v1/auth-configuration")).json();
    EXPECT_EQ(readiness, Json({ { "email_registration_ready", true } }));
    const Json settings = http.get(QStringLiteral("/auth/v1/settings")).json();
    EXPECT_EQ(settings.at("external").at("apple"), true);
    EXPECT_EQ(settings.at("external").at("google"), true);

    const QString email = uniqueEmail("signup");
    HttpReply signup = http.postJson(QStringLiteral("/auth/v1/signup"),
        Json { { "email", email.toUpper().toStdString() }, { "password", "correct horse" },
            { "data", { { "locale", "zh-Hans" } } } });
    ASSERT_EQ(signup.status, 200) << signup.body.toStdString();
    EXPECT_FALSE(signup.json().contains("access_token")) << "confirmation is required, so no session yet";
    EXPECT_EQ(signup.json().at("user_metadata").at("locale"), "zh-Hans");

    HttpReply early = http.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
        Json { { "email", email.toStdString() }, { "password", "correct horse" } });
    EXPECT_EQ(early.status, 400);
    EXPECT_EQ(early.json().at("error_code"), "email_not_confirmed");

    const QString firstCode = latestCode(email, "signup");
    ASSERT_EQ(http.postJson(QStringLiteral("/auth/v1/resend"),
                      Json { { "type", "signup" }, { "email", email.toStdString() } })
                  .status,
        200);
    const QString code = latestCode(email, "signup");
    ASSERT_EQ(code.size(), 6);
    // The first code stays good too: a resend adds a code, it never changes what one confirms.
    const QString wrong
        = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    EXPECT_EQ(http.postJson(QStringLiteral("/auth/v1/verify"),
                      Json { { "type", "signup" }, { "email", email.toStdString() },
                          { "token", wrong.toStdString() } })
                  .status,
        403);
    HttpReply verified = http.postJson(QStringLiteral("/auth/v1/verify"),
        Json { { "type", "signup" }, { "email", email.toStdString() }, { "token", code.toStdString() } });
    ASSERT_EQ(verified.status, 200) << verified.body.toStdString();
    const Json session = verified.json();
    const QString userId = toQString(session.at("user").at("id"));
    EXPECT_EQ(session.at("user").at("email"), email.toStdString());
    EXPECT_EQ(session.at("token_type"), "bearer");
    EXPECT_GT(session.at("expires_at").get<qint64>(), 0);
    EXPECT_EQ(http.postJson(QStringLiteral("/auth/v1/verify"),
                      Json { { "type", "signup" }, { "email", email.toStdString() },
                          { "token", code.toStdString() } })
                  .status,
        403)
        << "a code works once";

    HttpReply password = http.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
        Json { { "email", email.toStdString() }, { "password", "correct horse" } });
    ASSERT_EQ(password.status, 200) << password.body.toStdString();
    http.accessToken = toQString(password.json().at("access_token"));
    const Json user = http.get(QStringLiteral("/auth/v1/user")).json();
    EXPECT_EQ(toQString(user.at("id")), userId);
    EXPECT_EQ(user.at("identities").at(0).at("provider"), "email");
    EXPECT_TRUE(user.at("last_sign_in_at").is_string());

    HttpReply updated = http.send("PUT", QStringLiteral("/auth/v1/user"),
        R"({"data":{"orvanta_appearance":{"layout":"dark","typeface":"inter"}}})",
        { { "Content-Type", "application/json" } });
    ASSERT_EQ(updated.status, 200);
    EXPECT_EQ(updated.json().at("user_metadata").at("locale"), "zh-Hans")
        << "metadata is merged, not replaced";
    EXPECT_EQ(updated.json().at("user_metadata").at("orvanta_appearance").at("layout"), "dark");
}

TEST(BackendAuth, RecoveryCodeSignsInAndSetsANewPassword)
{
    Account account = newAccount("recover");
    HttpClient http = client();
    ASSERT_EQ(
        http.postJson(QStringLiteral("/auth/v1/recover"), Json { { "email", account.email.toStdString() } })
            .status,
        200);
    EXPECT_EQ(http.postJson(QStringLiteral("/auth/v1/recover"),
                      Json { { "email", uniqueEmail("nobody").toStdString() } })
                  .status,
        200)
        << "unknown addresses are not revealed";
    HttpReply verified = http.postJson(QStringLiteral("/auth/v1/verify"),
        Json { { "type", "recovery" }, { "email", account.email.toStdString() },
            { "token", latestCode(account.email, "recovery").toStdString() } });
    ASSERT_EQ(verified.status, 200);
    http.accessToken = toQString(verified.json().at("access_token"));
    ASSERT_EQ(http.send("PUT", QStringLiteral("/auth/v1/user"), R"({"password":"battery staple"})",
                      { { "Content-Type", "application/json" } })
                  .status,
        200);
    http.accessToken.clear();
    EXPECT_EQ(http.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                      Json { { "email", account.email.toStdString() }, { "password", "correct horse" } })
                  .status,
        400);
    EXPECT_EQ(http.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                      Json { { "email", account.email.toStdString() }, { "password", "battery staple" } })
                  .status,
        200);
}

TEST(BackendAuth, RefreshTokensRotateAndWorkOnce)
{
    Account account = newAccount("refresh");
    HttpClient http = client();
    auto refresh = [&](const QString& token) {
        return http.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
            Json { { "refresh_token", token.toStdString() } });
    };
    HttpReply first = refresh(account.refreshToken);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const QString next = toQString(first.json().at("refresh_token"));
    EXPECT_NE(next, account.refreshToken);
    EXPECT_EQ(toQString(first.json().at("user").at("id")), account.id);

    // Two refreshes racing each other: the second, with the token the first just rotated,
    // gets the session's current token instead of an error.
    HttpReply reused = refresh(account.refreshToken);
    ASSERT_EQ(reused.status, 200) << reused.body.toStdString();
    EXPECT_EQ(toQString(reused.json().at("refresh_token")), next);
    EXPECT_EQ(refresh(QStringLiteral("made-up")).status, 400);
    EXPECT_EQ(refresh(next).status, 200);

    // Signing out ends the session: its access tokens stop working everywhere.
    http.accessToken = toQString(first.json().at("access_token"));
    EXPECT_EQ(http.get(QStringLiteral("/rest/v1/places")).status, 200);
    EXPECT_EQ(http.send("POST", QStringLiteral("/auth/v1/logout?scope=local")).status, 204);
    EXPECT_EQ(http.get(QStringLiteral("/rest/v1/places")).status, 401);
    // Writes as well, whether they reach the database or are answered without it; none is kept.
    EXPECT_EQ(
        http.postJson(QStringLiteral("/rest/v1/places"), Json { { "name", "After sign-out" } }).status, 401);
    EXPECT_EQ(http.postJson(QStringLiteral("/rest/v1/places"), Json::array()).status, 401);
    EXPECT_EQ(http.get(QStringLiteral("/rest/v1/places?select=not_a_column")).status, 401);
    HttpClient again = client();
    again.accessToken = toQString(again
                                      .postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                                          Json { { "email", account.email.toStdString() },
                                              { "password", account.password.toStdString() } })
                                      .json()
                                      .at("access_token"));
    EXPECT_EQ(again.get(QStringLiteral("/rest/v1/places?name=eq.After%20sign-out")).json(), Json::array());
    // As the hosted service answers, so that clients sign out locally.
    HttpReply user = http.get(QStringLiteral("/auth/v1/user"));
    EXPECT_EQ(user.status, 403);
    EXPECT_EQ(user.json().value("error_code", Json()), "session_not_found");
}

TEST(BackendAuth, RepeatedFailedSignInsNeverLockTheOwnerOut)
{
    Account account = newAccount("limit");
    HttpClient http = client();
    auto attempt = [&](const char* password) {
        return http.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
            Json { { "email", account.email.toStdString() }, { "password", password } });
    };
    // Failures slow further answers about the account down; the owner's password still passes.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(attempt("wrong password").status, 400);
    EXPECT_EQ(attempt("correct horse").status, 200);
}

TEST(BackendAuth, PkceSignInThroughTheConsentPage)
{
    HttpClient http = client();
    const QString verifier = QStringLiteral("v").repeated(20) + QUuid::createUuid().toString(QUuid::Id128);
    const QString email = uniqueEmail("apple");

    HttpReply foreign
        = http.get(QStringLiteral("/auth/v1/authorize?provider=apple&redirect_to=https://evil.example/cb"
                                  "&code_challenge=%1&code_challenge_method=s256")
                       .arg(pkceChallenge(verifier)));
    EXPECT_EQ(foreign.status, 400) << "codes go only to the program's own scheme";

    HttpReply page = http.send("GET",
        QStringLiteral("/auth/v1/authorize?provider=apple&scopes=email"
                       "&redirect_to=orvanta://login-callback&flow_type=pkce"
                       "&code_challenge=%1&code_challenge_method=s256")
            .arg(pkceChallenge(verifier)),
        {}, {}, false);
    ASSERT_EQ(page.status, 200) << page.body.toStdString();
    const auto flow = QRegularExpression(QStringLiteral("name=\"flow\" value=\"([^\"]+)\""))
                          .match(QString::fromUtf8(page.body));
    ASSERT_TRUE(flow.hasMatch());

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("flow"), flow.captured(1));
    form.addQueryItem(QStringLiteral("email"), email);
    form.addQueryItem(QStringLiteral("action"), QStringLiteral("allow"));
    HttpReply asked = http.send("POST", QStringLiteral("/auth/v1/authorize/consent"),
        form.toString(QUrl::FullyEncoded).toUtf8(),
        { { "Content-Type", "application/x-www-form-urlencoded" } }, false);
    ASSERT_EQ(asked.status, 200) << "the page asks for the code mailed to the address";
    EXPECT_TRUE(asked.body.contains("name=\"code\""));
    QUrlQuery proof;
    proof.addQueryItem(QStringLiteral("flow"), flow.captured(1));
    proof.addQueryItem(QStringLiteral("code"), server->mailedCode(email, QStringLiteral("sign_in")));
    proof.addQueryItem(QStringLiteral("action"), QStringLiteral("allow"));
    HttpReply consent = http.send("POST", QStringLiteral("/auth/v1/authorize/consent"),
        proof.toString(QUrl::FullyEncoded).toUtf8(),
        { { "Content-Type", "application/x-www-form-urlencoded" } }, false);
    ASSERT_EQ(consent.status, 303);
    const QUrl callback(QString::fromUtf8(consent.header("location")));
    EXPECT_EQ(callback.scheme(), "orvanta");
    EXPECT_EQ(callback.host(), "login-callback");
    const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"));
    ASSERT_FALSE(code.isEmpty());
    EXPECT_EQ(http.send("POST", QStringLiteral("/auth/v1/authorize/consent"),
                      form.toString(QUrl::FullyEncoded).toUtf8(),
                      { { "Content-Type", "application/x-www-form-urlencoded" } }, false)
                  .status,
        400)
        << "a consent is given once";

    auto exchange = [&](const QString& codeVerifier) {
        return http.postJson(QStringLiteral("/auth/v1/token?grant_type=pkce"),
            Json { { "auth_code", code.toStdString() }, { "code_verifier", codeVerifier.toStdString() } });
    };
    HttpReply wrong = exchange(QStringLiteral("w").repeated(50));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json().at("error_code"), "bad_code_verifier");
    HttpReply session = exchange(verifier);
    ASSERT_EQ(session.status, 200) << session.body.toStdString();
    const Json user = session.json().at("user");
    EXPECT_EQ(user.at("email"), email.toStdString());
    EXPECT_EQ(user.at("identities").at(0).at("provider"), "apple");
    EXPECT_TRUE(session.json().at("provider_refresh_token").is_string());
    EXPECT_EQ(exchange(verifier).status, 404) << "a code works once";
}

TEST(BackendRest, RowsBelongToTheirOwner)
{
    Account owner = newAccount("owner");
    Account other = newAccount("other");
    HttpClient mine = as(owner);
    HttpClient theirs = as(other);
    const Json place = insertPlace(mine, { { "notes", "mine" } });
    const QString id = toQString(place.at("id"));
    EXPECT_EQ(toQString(place.at("owner_id")), owner.id) << "the owner defaults to the caller";

    EXPECT_EQ(theirs.get(QStringLiteral("/rest/v1/places?id=eq.") + id).json(), Json::array());
    HttpReply patched
        = theirs.send("PATCH", QStringLiteral("/rest/v1/places?id=eq.") + id, R"({"notes":"stolen"})",
            { { "Content-Type", "application/json" }, { "Prefer", "return=representation" } });
    EXPECT_EQ(patched.json(), Json::array());
    HttpReply deleted = theirs.send(
        "DELETE", QStringLiteral("/rest/v1/places?id=eq.%1&select=id").arg(id), {}, representation);
    EXPECT_EQ(deleted.json(), Json::array());
    HttpReply planted = theirs.postJson(QStringLiteral("/rest/v1/places"),
        Json { { "name", "Planted" }, { "latitude", 1 }, { "longitude", 2 },
            { "owner_id", owner.id.toStdString() } });
    EXPECT_EQ(planted.status, 403);
    EXPECT_EQ(planted.json().at("code"), "42501");
    // A foreign collection cannot be named either.
    const Json collection = mine.postJson(QStringLiteral("/rest/v1/collections"), Json { { "name", "Rome" } },
                                    { { "Prefer", "return=representation" },
                                        { "Accept", "application/vnd.pgrst.object+json" } })
                                .json();
    EXPECT_EQ(theirs
                  .postJson(QStringLiteral("/rest/v1/places"),
                      Json { { "name", "x" }, { "latitude", 1 }, { "longitude", 2 },
                          { "collection_id", collection.at("id") } })
                  .status,
        403);

    const Json still
        = mine.get(QStringLiteral("/rest/v1/places?id=eq.%1&select=notes").arg(id), oneObject).json();
    EXPECT_EQ(still.at("notes"), "mine");
    EXPECT_EQ(client().get(QStringLiteral("/rest/v1/places")).status, 401)
        << "nothing is open to anonymous callers";
}

TEST(BackendRest, EmbeddedResourcesJsonPathsAndSingleRows)
{
    HttpClient http = as(newAccount("reader"));
    const Json collection = http.postJson(QStringLiteral("/rest/v1/collections?select=id,name,color"),
                                    Json { { "name", " Italy " }, { "description", "" }, { "icon", "🇮🇹" } },
                                    { { "Prefer", "return=representation" },
                                        { "Accept", "application/vnd.pgrst.object+json" } })
                                .json();
    EXPECT_EQ(collection.at("color"), 4280574955LL) << "the default colour";
    const Json pending = insertPlace(http,
        { { "name", "Colosseum" },
            { "web_info", { { "_automatic_information", { { "status", "pending" }, { "version", 1 } } } } },
            { "tag_ids", Json::array() } });
    insertPlace(http,
        { { "name", "Forum" }, { "web_info", { { "_automatic_information", { { "status", "done" } } } } } });
    ASSERT_EQ(http.postJson(QStringLiteral(
                                "/rest/v1/place_collection_memberships?on_conflict=place_id,collection_id"),
                      Json { { "place_id", pending.at("id") }, { "collection_id", collection.at("id") } },
                      { { "Prefer", "resolution=ignore-duplicates" } })
                  .status,
        201);
    EXPECT_EQ(http.postJson(QStringLiteral(
                                "/rest/v1/place_collection_memberships?on_conflict=place_id,collection_id"),
                      Json { { "place_id", pending.at("id") }, { "collection_id", collection.at("id") } },
                      { { "Prefer", "resolution=ignore-duplicates" } })
                  .status,
        201)
        << "a repeated membership is ignored";

    HttpReply read
        = http.get(QStringLiteral("/rest/v1/places?select=*,place_collection_memberships(collection_id)"
                                  "&web_info->_automatic_information->>status=eq.pending"
                                  "&order=created_at.desc.nullslast"));
    ASSERT_EQ(read.status, 200) << read.body.toStdString();
    const Json rows = read.json();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("name"), "Colosseum");
    EXPECT_EQ(rows[0].at("place_collection_memberships"),
        Json::array({ { { "collection_id", collection.at("id") } } }));
    EXPECT_EQ(rows[0].at("tag_ids"), Json::array());

    const Json aliased
        = http.get(QStringLiteral("/rest/v1/places?select=id,state:web_info->_automatic_information->>status,"
                                  "info:web_info->_automatic_information&name=in.(Forum,\"a,b\")"))
              .json();
    ASSERT_EQ(aliased.size(), 1u);
    EXPECT_EQ(aliased[0].at("state"), "done");
    EXPECT_EQ(aliased[0].at("info"), Json({ { "status", "done" } }));

    // Compare-and-set on a list and a double.
    HttpReply guarded = http.send("PATCH",
        QStringLiteral("/rest/v1/places?id=eq.%1&tag_ids=eq.{}&latitude=eq.41.8986&select=id,visit_status")
            .arg(toQString(pending.at("id"))),
        R"({"visit_status":"visited","visited_on":null})",
        { { "Content-Type", "application/json" }, { "Prefer", "return=representation" },
            { "Accept", "application/vnd.pgrst.object+json" } });
    ASSERT_EQ(guarded.status, 200) << guarded.body.toStdString();
    EXPECT_EQ(guarded.json().at("visit_status"), "visited");

    HttpReply none = http.get(QStringLiteral("/rest/v1/places?name=eq.Nowhere"), oneObject);
    EXPECT_EQ(none.status, 406);
    EXPECT_EQ(none.json().at("code"), "PGRST116");
    HttpReply many = http.get(QStringLiteral("/rest/v1/places?select=id"), oneObject);
    EXPECT_EQ(many.status, 406);

    const Json tours
        = http.get(QStringLiteral("/rest/v1/tours?select=*,tour_stops(*),tour_planning(options)")).json();
    EXPECT_EQ(tours, Json::array());
}

TEST(BackendRest, RemoteProceduresTakeNamedArgumentsAndReportRaisedErrors)
{
    QString error;
    ASSERT_TRUE(server->runSql(
        QStringLiteral("CREATE FUNCTION public.test_echo(p_name text, p_tags uuid[], p_data jsonb, "
                       "p_limit int DEFAULT 3) RETURNS jsonb LANGUAGE sql AS $$ SELECT "
                       "jsonb_build_object('name', p_name, 'tags', p_tags, 'data', p_data, 'limit', p_limit, "
                       "'caller', auth.uid()) $$;"
                       "CREATE FUNCTION public.test_refuse(p_reason text) RETURNS void LANGUAGE plpgsql AS "
                       "$$ BEGIN RAISE EXCEPTION '%', p_reason; END $$;"
                       "GRANT EXECUTE ON FUNCTION public.test_echo, public.test_refuse TO authenticated;"),
        &error))
        << error.toStdString();
    Account account = newAccount("rpc");
    HttpClient http = as(account);
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    HttpReply echo = http.postJson(QStringLiteral("/rest/v1/rpc/test_echo"),
        Json { { "p_name", "x" }, { "p_tags", { tag.toStdString() } }, { "p_data", { { "k", { 1, 2 } } } } });
    ASSERT_EQ(echo.status, 200) << echo.body.toStdString();
    // jsonb keeps no key order.
    EXPECT_EQ(nlohmann::json::parse(echo.body.toStdString()),
        nlohmann::json({ { "name", "x" }, { "tags", { tag.toStdString() } },
            { "data", { { "k", { 1, 2 } } } }, { "limit", 3 }, { "caller", account.id.toStdString() } }));

    HttpReply raised = http.postJson(
        QStringLiteral("/rest/v1/rpc/test_refuse"), Json { { "p_reason", "GALLERY_QUEUE_FULL" } });
    EXPECT_EQ(raised.status, 400);
    EXPECT_EQ(raised.json().at("code"), "P0001");
    EXPECT_EQ(raised.json().at("message"), "GALLERY_QUEUE_FULL");
    EXPECT_EQ(
        http.postJson(QStringLiteral("/rest/v1/rpc/test_echo"), Json { { "p_unknown", 1 } }).status, 404);
}

TEST(BackendRest, BadInputIsRefusedInTheProtocolShape)
{
    HttpClient http = as(newAccount("strict"));
    HttpClient bare = client();
    struct Case {
        const char* what;
        HttpReply reply;
        int status;
    };
    const Case cases[] = {
        { "unknown column", http.get(QStringLiteral("/rest/v1/places?select=nope")), 400 },
        { "unknown operator", http.get(QStringLiteral("/rest/v1/places?name=like2.x")), 400 },
        { "unbalanced select", http.get(QStringLiteral("/rest/v1/places?select=id,tour_stops(")), 400 },
        { "filter on a resource not embedded",
            http.get(QStringLiteral("/rest/v1/places?tour_stops.day=eq.1")), 400 },
        { "no relationship", http.get(QStringLiteral("/rest/v1/places?select=id,tours(*)")), 400 },
        { "unknown table", http.get(QStringLiteral("/rest/v1/secrets")), 404 },
        { "other schema", http.get(QStringLiteral("/rest/v1/users"), { { "Accept-Profile", "auth" } }), 406 },
        { "malformed JSON",
            http.send("POST", QStringLiteral("/rest/v1/places"),
                "{\"name\":", { { "Content-Type", "application/json" } }),
            400 },
        { "unknown column written",
            http.postJson(QStringLiteral("/rest/v1/places"), Json { { "name", "x" }, { "secret", 1 } }),
            400 },
        { "delete without filter", http.send("DELETE", QStringLiteral("/rest/v1/places")), 400 },
        { "mixed keys in a batch",
            http.postJson(QStringLiteral("/rest/v1/user_tags"),
                Json::array({ { { "name", "a" }, { "icon", "x" } }, { { "name", "b" } } })),
            400 },
        { "deeply nested JSON",
            http.send("POST", QStringLiteral("/rest/v1/places"),
                "{\"name\":\"x\",\"latitude\":1,\"longitude\":2,\"photos\":" + QByteArray(100000, '[')
                    + QByteArray(100000, ']') + "}",
                { { "Content-Type", "application/json" } }),
            400 },
        { "oversized body",
            http.send("POST", QStringLiteral("/rest/v1/places"), QByteArray(1100000, ' '),
                { { "Content-Type", "application/json" } }),
            413 },
        { "bad token",
            [] {
                HttpClient forged = client();
                forged.accessToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.c2lnbmF0dXJl");
                return forged.get(QStringLiteral("/rest/v1/places"));
            }(),
            401 },
        { "no key", bare.send("GET", QStringLiteral("/rest/v1/places"), {}, {}, false), 401 },
        { "wrong key",
            bare.send("GET", QStringLiteral("/rest/v1/places"), {}, { { "apikey", "guess" } }, false), 401 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.body.toStdString();
        if (c.reply.status != 413 && c.reply.status != 401) {
            EXPECT_TRUE(c.reply.json().contains("message")) << c.what;
        }
    }
    EXPECT_EQ(http.get(QStringLiteral("/rest/v1/places?select=id")).status, 200)
        << "the server is still serving";
}

TEST(BackendStorage, UploadDuplicateSignedLinkAndRemove)
{
    Account owner = newAccount("photos");
    Account other = newAccount("snoop");
    HttpClient mine = as(owner);
    HttpClient theirs = as(other);
    const QString path
        = owner.id + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg";
    const QByteArray bytes("\xff\xd8\xff\xe0 not really a jpeg", 24);
    const QList<QPair<QByteArray, QByteArray>> upload { { "Content-Type", "image/jpeg" },
        { "cache-control", "max-age=3600" }, { "x-upsert", "false" } };

    HttpReply stored
        = mine.send("POST", QStringLiteral("/storage/v1/object/place-photos/") + path, bytes, upload);
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    EXPECT_EQ(stored.json().at("Key"), ("place-photos/" + path).toStdString());
    HttpReply duplicate
        = mine.send("POST", QStringLiteral("/storage/v1/object/place-photos/") + path, "other", upload);
    EXPECT_EQ(duplicate.status, 409);
    EXPECT_EQ(duplicate.json().at("statusCode"), "409");
    EXPECT_EQ(duplicate.json().at("error"), "Duplicate");

    HttpReply signedReply = mine.postJson(
        QStringLiteral("/storage/v1/object/sign/place-photos/") + path, Json { { "expiresIn", 300 } });
    ASSERT_EQ(signedReply.status, 200) << signedReply.body.toStdString();
    const QString link = toQString(signedReply.json().at("signedURL"));
    HttpReply fetched = client().send("GET", QStringLiteral("/storage/v1") + link, {}, {}, false);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, bytes);
    EXPECT_EQ(fetched.header("content-type"), "image/jpeg");
    EXPECT_EQ(mine.get(QStringLiteral("/storage/v1/object/authenticated/place-photos/") + path).body, bytes);
    QString tampered = link;
    tampered.replace(QStringLiteral(".jpg?"), QStringLiteral(".png?"));
    EXPECT_EQ(client().send("GET", QStringLiteral("/storage/v1") + tampered, {}, {}, false).status, 400)
        << "a link signs one object only";

    // Another user can neither read, sign, overwrite nor remove it.
    EXPECT_EQ(
        theirs.get(QStringLiteral("/storage/v1/object/authenticated/place-photos/") + path).status, 403);
    EXPECT_EQ(theirs
                  .postJson(QStringLiteral("/storage/v1/object/sign/place-photos/") + path,
                      Json { { "expiresIn", 60 } })
                  .status,
        403);
    EXPECT_EQ(theirs
                  .send("POST", QStringLiteral("/storage/v1/object/place-photos/") + path, "x",
                      { { "Content-Type", "image/jpeg" }, { "x-upsert", "true" } })
                  .status,
        403);
    EXPECT_EQ(theirs
                  .send("DELETE", QStringLiteral("/storage/v1/object/place-photos"),
                      QByteArray::fromStdString(Json { { "prefixes", { path.toStdString() } } }.dump()),
                      { { "Content-Type", "application/json" } })
                  .status,
        403);
    EXPECT_EQ(client()
                  .send("POST", QStringLiteral("/storage/v1/object/place-photos/") + owner.id + "/anon.jpg",
                      "x", { { "Content-Type", "image/jpeg" } })
                  .status,
        401);

    const Json batch
        = mine.postJson(QStringLiteral("/storage/v1/object/sign/place-photos"),
                  Json { { "expiresIn", 300 },
                      { "paths", { path.toStdString(), (owner.id + "/missing.jpg").toStdString() } } })
              .json();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_TRUE(batch[0].at("signedURL").is_string());
    EXPECT_TRUE(batch[1].at("signedURL").is_null());

    HttpReply removed = mine.send("DELETE", QStringLiteral("/storage/v1/object/place-photos"),
        QByteArray::fromStdString(Json { { "prefixes", { path.toStdString() } } }.dump()),
        { { "Content-Type", "application/json" } });
    ASSERT_EQ(removed.status, 200);
    EXPECT_EQ(removed.json().size(), 1u);
    EXPECT_EQ(client().send("GET", QStringLiteral("/storage/v1") + link, {}, {}, false).status, 404);
}

namespace { } // namespace

TEST(BackendRealtime, SubscribersReceiveOnlyTheirOwnRows)
{
    QString error;
    ASSERT_TRUE(server->runSql(
        QStringLiteral("CREATE TABLE public.test_inbox (id uuid PRIMARY KEY DEFAULT gen_random_uuid(), "
                       "sender_id uuid NOT NULL DEFAULT auth.uid(), recipient_id uuid NOT NULL, note text);"
                       "ALTER TABLE public.test_inbox ENABLE ROW LEVEL SECURITY;"
                       "GRANT SELECT, INSERT ON public.test_inbox TO authenticated;"
                       "CREATE POLICY inbox_read ON public.test_inbox FOR SELECT TO authenticated "
                       "USING (recipient_id = auth.uid() OR sender_id = auth.uid());"
                       "CREATE POLICY inbox_send ON public.test_inbox FOR INSERT TO authenticated "
                       "WITH CHECK (sender_id = auth.uid());"
                       "SELECT realtime.enable_changes('public.test_inbox');"),
        &error))
        << error.toStdString();
    Account alice = newAccount("alice");
    Account bob = newAccount("bob");
    Account carol = newAccount("carol");

    RealtimeClient aliceFeed(*server), bobFeed(*server);
    ASSERT_TRUE(aliceFeed.open());
    ASSERT_TRUE(bobFeed.open());
    auto join = [](RealtimeClient& feed, const Account& as, const QString& recipient) {
        feed.push(Json { { "topic", "realtime:share-inbox-1" }, { "event", "phx_join" },
            { "payload",
                { { "config",
                      { { "broadcast", { { "self", false } } },
                          { "postgres_changes",
                              { { { "event", "INSERT" }, { "schema", "public" }, { "table", "test_inbox" },
                                  { "filter", ("recipient_id=eq." + recipient).toStdString() } } } } } },
                    { "access_token", as.accessToken.toStdString() } } },
            { "ref", "1" }, { "join_ref", "1" } });
        return feed.reply("1");
    };
    const auto joined = join(aliceFeed, alice, alice.id);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->at("payload").at("status"), "ok") << joined->dump();
    const Json subscriptionId = joined->at("payload").at("response").at("postgres_changes").at(0).at("id");
    // Bob asks for Alice's rows; the read policies still apply.
    ASSERT_EQ(join(bobFeed, bob, alice.id)->at("payload").at("status"), "ok");

    HttpClient fromCarol = as(carol);
    ASSERT_EQ(fromCarol
                  .postJson(QStringLiteral("/rest/v1/test_inbox"),
                      Json { { "recipient_id", bob.id.toStdString() }, { "note", "for bob" } })
                  .status,
        201);
    ASSERT_EQ(fromCarol
                  .postJson(QStringLiteral("/rest/v1/test_inbox"),
                      Json { { "recipient_id", alice.id.toStdString() }, { "note", "for alice" } })
                  .status,
        201);

    const auto change
        = aliceFeed.next([](const Json& m) { return m.value("event", "") == "postgres_changes"; });
    ASSERT_TRUE(change);
    const Json data = change->at("payload").at("data");
    EXPECT_EQ(data.at("type"), "INSERT");
    EXPECT_EQ(data.at("table"), "test_inbox");
    EXPECT_EQ(data.at("record").at("note"), "for alice") << "the row for Bob, committed first, never arrived";
    EXPECT_EQ(change->at("payload").at("ids"), Json::array({ subscriptionId }));
    EXPECT_TRUE(data.at("commit_timestamp").is_string());

    // Everything Bob could have been sent precedes the answer to his heartbeat.
    bobFeed.push(Json {
        { "topic", "phoenix" }, { "event", "heartbeat" }, { "payload", Json::object() }, { "ref", "7" } });
    const auto beat = bobFeed.reply("7");
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->at("payload").at("status"), "ok");
    EXPECT_TRUE(bobFeed.changes().empty()) << "Bob never sees Alice's row, nor his own through her filter";
    EXPECT_TRUE(aliceFeed.changes().empty());

    aliceFeed.push(Json { { "topic", "realtime:share-inbox-1" }, { "event", "phx_leave" },
        { "payload", Json::object() }, { "ref", "2" }, { "join_ref", "1" } });
    ASSERT_TRUE(aliceFeed.reply("2"));
    ASSERT_EQ(fromCarol
                  .postJson(QStringLiteral("/rest/v1/test_inbox"),
                      Json { { "recipient_id", alice.id.toStdString() }, { "note", "after leave" } })
                  .status,
        201);
    aliceFeed.push(Json {
        { "topic", "phoenix" }, { "event", "heartbeat" }, { "payload", Json::object() }, { "ref", "8" } });
    ASSERT_TRUE(aliceFeed.reply("8"));
    EXPECT_TRUE(aliceFeed.changes().empty()) << "nothing after leaving";

    RealtimeClient stranger(*server);
    ASSERT_TRUE(stranger.open());
    EXPECT_EQ(join(stranger, Account { {}, {}, {}, QStringLiteral("not-a-token"), {} }, alice.id)
                  ->at("payload")
                  .at("status"),
        "error");
    // Garbage and mistyped messages leave the connection working.
    stranger.pushText(QStringLiteral("not json"));
    stranger.push(Json { { "topic", "realtime:x" }, { "event", "phx_join" },
        { "payload",
            { { "config",
                { { "postgres_changes", { { { "event", 5 }, { "table", Json::array() } } } } } } } },
        { "ref", "3" } });
    const auto refused = stranger.reply("3");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->at("payload").at("status"), "error");
    stranger.push(Json {
        { "topic", "phoenix" }, { "event", "heartbeat" }, { "payload", Json::object() }, { "ref", "4" } });
    EXPECT_TRUE(stranger.reply("4"));
}

namespace {

// The keys of a JSON value, recursively, with the kind of each leaf: two answers of one shape
// compare equal whatever their values.
Json shapeOf(const Json& value)
{
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = shapeOf(it.value());
        return out;
    }
    if (value.is_array())
        return value.empty() ? Json::array() : Json::array({ shapeOf(value.front()) });
    return value.type_name();
}

HttpReply signUp(const QString& email, const char* password)
{
    return client().postJson(QStringLiteral("/auth/v1/signup"),
        Json { { "email", email.toStdString() }, { "password", password } });
}

HttpReply signIn(const QString& email, const char* password)
{
    return client().postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
        Json { { "email", email.toStdString() }, { "password", password } });
}

HttpReply verify(const QString& email, const QString& code)
{
    return client().postJson(QStringLiteral("/auth/v1/verify"),
        Json { { "type", "signup" }, { "email", email.toStdString() }, { "token", code.toStdString() } });
}

void makeLetters()
{
    QString error;
    ASSERT_TRUE(server->runSql(
        QStringLiteral("CREATE TABLE public.test_letters (id uuid PRIMARY KEY DEFAULT gen_random_uuid(), "
                       "sender_id uuid NOT NULL DEFAULT auth.uid(), recipient_id uuid NOT NULL, note text);"
                       "ALTER TABLE public.test_letters ENABLE ROW LEVEL SECURITY;"
                       "GRANT SELECT, INSERT ON public.test_letters TO authenticated;"
                       "CREATE POLICY letters_read ON public.test_letters FOR SELECT TO authenticated "
                       "USING (recipient_id = auth.uid() OR sender_id = auth.uid());"
                       "CREATE POLICY letters_send ON public.test_letters FOR INSERT TO authenticated "
                       "WITH CHECK (sender_id = auth.uid());"
                       "SELECT realtime.enable_changes('public.test_letters');"),
        &error))
        << error.toStdString();
}

} // namespace

// Whoever holds the mailbox proves the address; nobody can tell from a code whose password it
// carries once two sign-ups with different passwords were made for it.
TEST(BackendAuth, ASecondSignUpCannotTakeOverAnUnconfirmedAddress)
{
    HttpClient mailbox(server->baseUrl(), server->serviceKey(), server->sslConfiguration());
    const auto newestMail = [&](const QString& email) {
        return toQString(
            mailbox.get(QStringLiteral("/auth/v1/dev/mailbox?email=") + email).json().at(0).at("message"));
    };

    // The owner signs up, then somebody else with another password: the newest code in the
    // owner's mailbox is the other sign-up's.
    const QString email = uniqueEmail("owner");
    ASSERT_EQ(signUp(email, "owner password").status, 200);
    const QString ownerCode = latestCode(email, "signup");
    EXPECT_FALSE(newestMail(email).contains(QLatin1String("replaced")));
    ASSERT_EQ(signUp(email, "intruder password").status, 200);
    const QString intruderCode = latestCode(email, "signup");
    ASSERT_NE(ownerCode, intruderCode);
    EXPECT_TRUE(newestMail(email).contains(QLatin1String("replaced the earlier one")))
        << newestMail(email).toStdString();
    EXPECT_TRUE(newestMail(email).contains(QLatin1String("sets no password")));
    // Before confirmation a try is checked against the newest sign-up only (one hash per try),
    // and that only learns that the address waits for it.
    EXPECT_EQ(signIn(email, "owner password").json().value("error_code", Json()), "invalid_credentials");
    EXPECT_EQ(signIn(email, "intruder password").json().value("error_code", Json()), "email_not_confirmed");

    EXPECT_EQ(verify(email, ownerCode).status, 403) << "the replaced sign-up's code is void";
    const HttpReply confirmed = verify(email, intruderCode);
    ASSERT_EQ(confirmed.status, 200) << "the mailbox's holder is signed in: " << confirmed.body.toStdString();
    struct Case {
        const char* what;
        HttpReply reply;
        int status;
    };
    const Case cases[] = {
        { "the other sign-up's password is not the account's", signIn(email, "intruder password"), 400 },
        { "nor is the owner's, which the owner chooses again", signIn(email, "owner password"), 400 },
        { "no code of the address is left", verify(email, intruderCode), 403 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.body.toStdString();

    // The same password twice is one person trying again: every code still sets it.
    const QString again = uniqueEmail("again");
    ASSERT_EQ(signUp(again, "same password").status, 200);
    const QString firstCode = latestCode(again, "signup");
    ASSERT_EQ(signUp(again, "same password").status, 200);
    EXPECT_FALSE(newestMail(again).contains(QLatin1String("replaced")));
    ASSERT_EQ(verify(again, firstCode).status, 200);
    EXPECT_EQ(signIn(again, "same password").status, 200);
}

TEST(BackendAuth, ASignUpOfARegisteredAddressLooksLikeANewOne)
{
    Account known = newAccount("known");
    HttpReply again = signUp(known.email, "another password");
    HttpReply fresh = signUp(uniqueEmail("fresh"), "another password");
    ASSERT_EQ(again.status, 200);
    ASSERT_EQ(fresh.status, 200);
    EXPECT_EQ(shapeOf(again.json()), shapeOf(fresh.json()));
    EXPECT_EQ(again.json().at("identities").size(), 1u);
    EXPECT_EQ(again.json().at("email"), known.email.toStdString());
    EXPECT_NE(toQString(again.json().at("id")), known.id);

    // Nothing was mailed and nothing changed.
    HttpClient mailbox(server->baseUrl(), server->serviceKey(), server->sslConfiguration());
    const Json box = mailbox.get(QStringLiteral("/auth/v1/dev/mailbox?email=") + known.email).json();
    EXPECT_EQ(box.size(), 1u) << box.dump();
    EXPECT_EQ(signIn(known.email, "another password").status, 400);
    EXPECT_EQ(signIn(known.email, "correct horse").status, 200);
    EXPECT_EQ(mailbox.get(QStringLiteral("/auth/v1/dev/mailbox")).status, 400)
        << "the mailbox lists the codes of one address only";
}

TEST(BackendRealtime, ChannelsOfASessionEndWhenItSignsOut)
{
    makeLetters();
    Account alice = newAccount("leaving");
    Account carol = newAccount("sender");
    // The client's default protocol version, with messages framed as arrays.
    RealtimeClient feed(*server, QStringLiteral("2.0.0"));
    ASSERT_TRUE(feed.open());
    const Json changes = Json::array({ { { "event", "INSERT" }, { "schema", "public" },
        { "table", "test_letters" }, { "filter", ("recipient_id=eq." + alice.id).toStdString() } } });
    const auto joined = feed.join("realtime:inbox", changes, alice.accessToken, "1");
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->at("payload").at("status"), "ok") << joined->dump();

    HttpClient fromCarol = as(carol);
    auto send = [&](const char* note) {
        return fromCarol
            .postJson(QStringLiteral("/rest/v1/test_letters"),
                Json { { "recipient_id", alice.id.toStdString() }, { "note", note } })
            .status;
    };
    ASSERT_EQ(send("before"), 201);
    const auto first = feed.next([](const Json& m) { return m.value("event", "") == "postgres_changes"; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at("payload").at("data").at("record").at("note"), "before");

    HttpClient asAlice = as(alice);
    ASSERT_EQ(asAlice.send("POST", QStringLiteral("/auth/v1/logout?scope=local")).status, 204);
    EXPECT_TRUE(feed.next([](const Json& m) { return m.value("event", "") == "phx_close"; }))
        << "the channel ends with the session";
    ASSERT_EQ(send("after"), 201);
    feed.push(Json {
        { "topic", "phoenix" }, { "event", "heartbeat" }, { "payload", Json::object() }, { "ref", "9" } });
    ASSERT_TRUE(feed.reply("9"));
    EXPECT_TRUE(feed.changes().empty()) << "nothing after signing out";
}

TEST(BackendRest, ProtocolEdgesAnswerTheProtocolsErrors)
{
    Account account = newAccount("edges");
    HttpClient http = as(account);
    insertPlace(http, Json::object());
    QStringList columns;
    for (int i = 0; i < 1700; ++i)
        columns.append(QStringLiteral("c%1:id").arg(i));
    HttpClient anonymous = client();
    auto range = [&](const QByteArray& value) {
        return http.get(QStringLiteral("/rest/v1/places?select=id"), { { "Range", value } });
    };
    struct Case {
        const char* what;
        HttpReply reply;
        int status;
        const char* code; // nullptr: any
    };
    const Case cases[] = {
        { "range to the largest position", range("0-9223372036854775807"), 200, nullptr },
        { "range past any row", range("99999999999999999999-"), 416, "PGRST103" },
        { "range past 2^63", range("0-99999999999999999999"), 200, nullptr },
        { "range backwards", range("5-2"), 416, "PGRST103" },
        { "1,700 columns", http.get(QStringLiteral("/rest/v1/places?select=") + columns.join(',')), 400,
            "54011" },
        { "embeds four deep", http.get(QStringLiteral("/rest/v1/tours?select=*,a(b(c(d(*))))")), 400,
            "PGRST100" },
        { "embeds three deep parse", http.get(QStringLiteral("/rest/v1/tours?select=*,a(b(c(*)))")), 400,
            "PGRST200" },
        { "a helper is no procedure",
            http.postJson(
                QStringLiteral("/rest/v1/rpc/orvanta_profile_photo_shown"), Json { { "p_name", "x" } }),
            404, "PGRST202" },
        { "nor anonymously",
            anonymous.postJson(
                QStringLiteral("/rest/v1/rpc/orvanta_profile_photo_shown"), Json { { "p_name", "x" } }),
            404, "PGRST202" },
        { "procedures are not for anonymous callers",
            anonymous.postJson(QStringLiteral("/rest/v1/rpc/my_account_status"), Json::object()), 401,
            "42501" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.body.toStdString();
        if (c.code)
            EXPECT_EQ(c.reply.json().value("code", Json()), c.code) << c.what;
    }
    EXPECT_EQ(range("0-9223372036854775807").json().size(), 1u);
}

TEST(BackendRest, AnswersMatchTheHostedServer)
{
    Account account = newAccount("fidelity");
    HttpClient http = as(account);
    const Json place = insertPlace(http, Json::object());
    const Json collection = http.postJson(QStringLiteral("/rest/v1/collections"), Json { { "name", "Rome" } },
                                    { { "Prefer", "return=representation" },
                                        { "Accept", "application/vnd.pgrst.object+json" } })
                                .json();
    // An upsert whose columns are all conflict columns returns the row every time.
    const Json membership { { "place_id", place.at("id") }, { "collection_id", collection.at("id") } };
    for (int round = 0; round < 2; ++round) {
        HttpReply upserted = http.postJson(
            QStringLiteral("/rest/v1/place_collection_memberships?on_conflict=place_id,collection_id"),
            membership, { { "Prefer", "return=representation,resolution=merge-duplicates" } });
        EXPECT_EQ(upserted.status, 201) << upserted.body.toStdString();
        EXPECT_EQ(upserted.json().size(), 1u) << "round " << round << ": " << upserted.body.toStdString();
    }

    // Tours embed their planning as a list, one row per tour however often it is saved.
    const Json tour { { "p_name", "Walk" }, { "p_days", 1 }, { "p_mode", "walking" }, { "p_icon", nullptr },
        { "p_stops", Json::array() }, { "p_planning", { { "pace", "slow" } } } };
    ASSERT_EQ(http.postJson(QStringLiteral("/rest/v1/rpc/save_tour_with_planning"), tour).status, 204);
    const Json saved = http.get(QStringLiteral("/rest/v1/tours?select=id")).json();
    ASSERT_EQ(saved.size(), 1u);
    Json again = tour;
    again["p_id"] = saved[0].at("id");
    again["p_planning"] = { { "pace", "fast" } };
    ASSERT_EQ(http.postJson(QStringLiteral("/rest/v1/rpc/save_tour_with_planning"), again).status, 204);
    const Json tours = http.get(QStringLiteral("/rest/v1/tours?select=id,tour_planning(options)")).json();
    ASSERT_EQ(tours.size(), 1u);
    ASSERT_TRUE(tours[0].at("tour_planning").is_array()) << tours.dump();
    ASSERT_EQ(tours[0].at("tour_planning").size(), 1u) << tours.dump();
    EXPECT_EQ(tours[0].at("tour_planning")[0].at("options").at("pace"), "fast");
}

TEST(BackendStorage, ObjectsAreServedSafelyAndLinkedAsTheHostedServiceLinks)
{
    Account owner = newAccount("served");
    HttpClient mine = as(owner);
    struct Case {
        const char* name;
        const char* type;
        bool inline_;
    };
    const Case cases[] = {
        { "my photo.png", "image/png", true },
        { "page.html", "text/html", false },
        { "drawing.svg", "image/svg+xml", false },
    };
    for (const Case& c : cases) {
        const QString path = owner.id + QLatin1Char('/') + QString::fromLatin1(c.name);
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
        ASSERT_EQ(mine.send("POST", QStringLiteral("/storage/v1/object/place-photos/") + encoded, "<b>hi</b>",
                          { { "Content-Type", c.type } })
                      .status,
            200)
            << c.name;
        HttpReply signedReply = mine.postJson(
            QStringLiteral("/storage/v1/object/sign/place-photos/") + encoded, Json { { "expiresIn", 60 } });
        const QString link = toQString(signedReply.json().at("signedURL"));
        EXPECT_TRUE(link.startsWith(QStringLiteral("/object/sign/place-photos/") + path + QLatin1Char('?')))
            << "the path as given: " << link.toStdString();
        // Fetched the way clients do: the whole link encoded once.
        const QString fetchable = QString::fromLatin1(QUrl::toPercentEncoding(link, ";,/?:@&=+$!*'()#~"));
        const HttpReply replies[] = {
            mine.get(QStringLiteral("/storage/v1/object/authenticated/place-photos/") + encoded),
            client().send("GET", QStringLiteral("/storage/v1") + fetchable, {}, {}, false),
        };
        for (const HttpReply& reply : replies) {
            EXPECT_EQ(reply.status, 200) << c.name << ": " << reply.body.toStdString();
            EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << c.name;
            EXPECT_EQ(reply.header("content-disposition").startsWith("attachment"), !c.inline_) << c.name;
        }
    }
}

TEST(BackendDatabase, HeldTransactionStatementsTravelWithTheNextOne)
{
    backend::PgConnection db;
    db.open(server->conninfo());
    // Savepoints exist only inside a transaction block.
    auto inTransaction = [&] {
        try {
            db.exec(QStringLiteral("SAVEPOINT probe"));
            db.exec(QStringLiteral("RELEASE SAVEPOINT probe"));
            return true;
        } catch (const backend::SqlError&) {
            return false;
        }
    };

    // Held statements run ahead of the next one; its result is the answer.
    db.deferPrelude(QStringLiteral("BEGIN"));
    db.deferPrelude(QStringLiteral("SELECT set_config('orvanta.probe', $1, true)"), { QByteArray("held") });
    EXPECT_EQ(db.exec(QStringLiteral("SELECT current_setting('orvanta.probe')")).text(0, 0), "held");
    EXPECT_TRUE(inTransaction());
    db.exec(QStringLiteral("ROLLBACK"));

    // A failure in a held statement is reported (or replaced) and skips the statements behind it.
    struct Replaced : std::runtime_error {
        Replaced()
            : std::runtime_error("replaced")
        { }
    };
    db.deferPrelude(QStringLiteral("BEGIN"));
    db.deferPrelude(QStringLiteral("SELECT 1 / 0"), {}, [](const backend::SqlError& error) {
        if (error.code() == QLatin1String("22012"))
            throw Replaced();
    });
    EXPECT_THROW(db.exec(QStringLiteral("CREATE TEMP TABLE skipped (x int)")), Replaced);
    db.exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(db.exec(QStringLiteral("SELECT to_regclass('pg_temp.skipped') IS NULL")).text(0, 0), "t");

    // Run-and-commit: committed on success; on failure the commit is skipped and the transaction
    // waits, aborted, for its rollback.
    db.exec(QStringLiteral("CREATE TEMP TABLE kept (x int PRIMARY KEY)"));
    db.deferPrelude(QStringLiteral("BEGIN"));
    db.execThen(QStringLiteral("INSERT INTO kept VALUES (1)"), {}, QStringLiteral("COMMIT"));
    EXPECT_FALSE(inTransaction());
    db.deferPrelude(QStringLiteral("BEGIN"));
    try {
        db.execThen(QStringLiteral("INSERT INTO kept VALUES (1)"), {}, QStringLiteral("COMMIT"));
        ADD_FAILURE() << "a duplicate key was accepted";
    } catch (const backend::SqlError& error) {
        EXPECT_EQ(error.code(), "23505");
    }
    EXPECT_THROW(db.exec(QStringLiteral("SELECT 1")), backend::SqlError) << "the transaction is aborted";
    db.exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(db.exec(QStringLiteral("SELECT count(*) FROM kept")).text(0, 0), "1");

    // A held prelude that never went out leaves nothing to end.
    db.deferPrelude(QStringLiteral("BEGIN"));
    EXPECT_TRUE(db.dropPrelude());
    EXPECT_FALSE(db.dropPrelude());
    EXPECT_FALSE(inTransaction());
}

TEST(BackendDatabase, KeptStatementsSurviveFailuresReconnectsAndStayBounded)
{
    using backend::Reuse;
    backend::PgConnection db;
    db.open(server->conninfo());
    const auto kept = [&](const QString& text) {
        return db
            .exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE statement = $1"),
                { text.toUtf8() })
            .text(0, 0);
    };

    // Run twice, prepared once.
    const QString add = QStringLiteral("SELECT $1::int + 1");
    EXPECT_EQ(db.exec(add, { QByteArray("1") }, Reuse::prepared).text(0, 0), "2");
    EXPECT_EQ(db.exec(add, { QByteArray("41") }, Reuse::prepared).text(0, 0), "42");
    EXPECT_EQ(kept(add), "1");

    // A text whose preparing failed is not taken for prepared: it runs once it can.
    const QString later = QStringLiteral("SELECT count(*) FROM pg_temp.made_later");
    try {
        db.exec(later, {}, Reuse::prepared);
        ADD_FAILURE() << "a missing table was read";
    } catch (const backend::SqlError& error) {
        EXPECT_EQ(error.code(), "42P01");
    }
    db.exec(QStringLiteral("CREATE TEMP TABLE made_later (x int)"));
    EXPECT_EQ(db.exec(later, {}, Reuse::prepared).text(0, 0), "0");

    // A session the server ended takes its statements with it: the new one prepares them again.
    const QString pid = db.exec(QStringLiteral("SELECT pg_backend_pid()")).text(0, 0);
    backend::PgConnection admin;
    admin.open(server->conninfo());
    admin.exec(QStringLiteral("SELECT pg_terminate_backend($1::int)"), { pid.toUtf8() });
    EXPECT_EQ(db.exec(add, { QByteArray("2") }, Reuse::prepared).text(0, 0), "3");
    EXPECT_EQ(kept(add), "1");

    // Endless different texts keep no more than the bound (and the one that made way last, which
    // goes with the next kept statement).
    for (size_t i = 0; i < backend::PgConnection::kMaxPrepared + 40; ++i)
        db.exec(QStringLiteral("SELECT $1::int + %1").arg(i), { QByteArray("1") }, Reuse::prepared);
    EXPECT_EQ(db.exec(add, { QByteArray("3") }, Reuse::prepared).text(0, 0), "4");
    EXPECT_LE(db.exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements")).text(0, 0).toInt(),
        int(backend::PgConnection::kMaxPrepared) + 1);
}

// A write that fails leaves its transaction aborted on the connection that ran it, and the database
// may end any idle connection: neither may reach the next request.
TEST(BackendDatabase, TableRequestsOutliveFailedWritesAndEndedConnections)
{
    const Account owner = newAccount("outlive");
    HttpClient http = as(owner);
    for (int round = 1; round <= 3; ++round) {
        const HttpReply refused = http.postJson(QStringLiteral("/rest/v1/places"),
            Json { { "name", "refused" }, { "latitude", 100.0 }, { "longitude", 2.0 } });
        EXPECT_EQ(refused.status, 400) << refused.body.toStdString();
        EXPECT_EQ(refused.json().value("code", Json()), "23514");
        insertPlace(http, { { "name", "kept " + std::to_string(round) } });
        ASSERT_TRUE(server->runSql(QStringLiteral(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
            "AND state = 'idle' AND query = 'COMMIT'")));
        const HttpReply kept = http.get(QStringLiteral("/rest/v1/places?select=name&name=like.kept*"));
        EXPECT_EQ(kept.status, 200) << kept.body.toStdString();
        EXPECT_EQ(kept.json().size(), size_t(round)) << kept.body.toStdString();
    }
}

// Prepared statements are planned once per connection and run for everyone it serves: each
// caller must still see and write only under its own role and claims, past the runs after which
// the server may switch to one plan for all.
TEST(BackendDatabase, KeptStatementsRunUnderEachCallersRoleAndClaims)
{
    using backend::Reuse;
    backend::PgConnection db;
    db.open(server->conninfo());
    const auto callerOf = [](const Account& account) {
        backend::Caller caller;
        caller.authenticated = true;
        caller.userId = account.id;
        caller.claims = Json { { "sub", account.id.toStdString() }, { "role", "authenticated" } };
        return caller;
    };
    const backend::Caller callers[]
        = { callerOf(newAccount("kept-a")), callerOf(newAccount("kept-b")), backend::Caller {} };
    const QString insert
        = QStringLiteral("INSERT INTO public.places (name, latitude, longitude) VALUES ($1, 0, 0)");
    const QString read = QStringLiteral("SELECT count(*), count(*) FILTER (WHERE owner_id = auth.uid()), "
                                        "count(DISTINCT owner_id) FROM public.places");
    for (int round = 1; round <= 8; ++round) {
        for (int who = 0; who < 2; ++who) {
            backend::CallerTransaction tx(db, callers[who]);
            tx.execAndCommit(insert, { QStringLiteral("Kept %1").arg(round).toUtf8() }, Reuse::prepared);
        }
        for (int who = 0; who < 2; ++who) {
            backend::CallerTransaction tx(db, callers[who]);
            const backend::SqlResult seen = tx.execAndCommit(read, {}, Reuse::prepared);
            EXPECT_EQ(seen.text(0, 0) + '/' + seen.text(0, 1) + '/' + seen.text(0, 2),
                QStringLiteral("%1/%1/1").arg(round))
                << "caller " << who << ", round " << round;
        }
        // The anonymous role holds no right on the table, whoever prepared the statements.
        for (const QString& text : { read, insert }) {
            backend::CallerTransaction anonymous(db, callers[2]);
            try {
                anonymous.execAndCommit(text,
                    text == insert ? backend::SqlParams { QByteArray("Nobody's") } : backend::SqlParams {},
                    Reuse::prepared);
                ADD_FAILURE() << "the anonymous role ran " << text.toStdString();
            } catch (const backend::SqlError& error) {
                EXPECT_EQ(error.code(), "42501") << text.toStdString();
            }
        }
    }
}

// Stored objects are served from this origin without a key: what a browser does with one follows
// from the type it is served with, so only one canonical type is stored and served.
TEST(BackendStorage, StoredTypesAreCanonicalAndOnlyImagesAreShownInline)
{
    Account owner = newAccount("types");
    HttpClient mine = as(owner);
    struct Case {
        QByteArray declared;
        QByteArray served;
        bool inlineShown;
    };
    const Case cases[] = {
        { "image/png", "image/png", true },
        { "IMAGE/PNG ; Charset=\"utf-8\"", "image/png;charset=utf-8", true },
        { "image/png;x=y, text/html", "application/octet-stream", false },
        { "image/png, text/html", "application/octet-stream", false },
        { "image/png;x=\"a;b\"", "image/png;x=\"a;b\"", true },
        { "image/svg+xml", "image/svg+xml", false },
        { "text/html", "text/html", false },
        { "image/", "application/octet-stream", false },
    };
    for (const Case& c : cases) {
        const QString path
            = owner.id + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_EQ(mine.send("POST", QStringLiteral("/storage/v1/object/place-photos/") + path, "bytes",
                          { { "Content-Type", c.declared } })
                      .status,
            200)
            << c.declared.toStdString();
        const HttpReply got
            = mine.get(QStringLiteral("/storage/v1/object/authenticated/place-photos/") + path);
        EXPECT_EQ(got.header("content-type"), c.served) << c.declared.toStdString();
        EXPECT_EQ(got.header("content-disposition").isEmpty(), c.inlineShown) << c.declared.toStdString();
    }
}

// Nearby users learn at most which cell, about as wide as the nearby radius, another visible user
// is in: moving inside that cell changes nothing anybody sees.
TEST(BackendSharing, NearbyAnswersAreNoFinerThanTheirRadius)
{
    Account seen = newAccount("seen");
    Account scanner = newAccount("scanner");
    HttpClient seenHttp = client();
    seenHttp.accessToken = seen.accessToken;
    HttpClient scannerHttp = client();
    scannerHttp.accessToken = scanner.accessToken;
    const auto visibleAt = [](HttpClient& http, double latitude, double longitude) {
        return http
            .postJson(QStringLiteral("/rest/v1/rpc/nearby_cloud_visibility"),
                Json { { "p_enabled", true }, { "p_latitude", latitude }, { "p_longitude", longitude } })
            .status;
    };
    const auto scannerSees = [&] {
        const Json users
            = scannerHttp.postJson(QStringLiteral("/rest/v1/rpc/nearby_cloud_users"), Json::object()).json();
        for (const Json& user : users)
            if (toQString(user.at("id")) == seen.id)
                return true;
        return false;
    };
    ASSERT_EQ(visibleAt(scannerHttp, 48.200, 16.37), 200);
    struct Case {
        const char* what;
        double latitude;
        bool seen;
    };
    const Case cases[] = {
        { "in the next cell, 700 m away", 48.206, true },
        { "further inside that cell, 2.2 km away", 48.220, true },
        { "three cells away", 48.245, false },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(visibleAt(seenHttp, c.latitude, 16.37), 200) << c.what;
        EXPECT_EQ(scannerSees(), c.seen) << c.what;
    }
    const Json stored
        = seenHttp.get(QStringLiteral("/rest/v1/nearby_presence?select=latitude,longitude")).json();
    ASSERT_EQ(stored.size(), 1u) << stored.dump();
    EXPECT_NE(stored[0].at("latitude").get<double>(), 48.245) << "only the cell is kept";
}

TEST(BackendSharing, TourInvitePageNamesTheTourAndOpensTheProgram)
{
    Account owner = newAccount("inviter");
    Account guest = newAccount("guest");
    HttpClient ownerHttp = as(owner);
    HttpClient guestHttp = as(guest);
    const auto rpc = [](HttpClient& http, const char* name, const Json& args) {
        return http.postJson(QStringLiteral("/rest/v1/rpc/") + QLatin1String(name), args);
    };
    // Names that would break out of the page's markup if they were not escaped.
    ASSERT_EQ(ownerHttp
                  .postJson(QStringLiteral("/rest/v1/sharing_profiles"),
                      Json { { "display_name", "Dana & <b>Levi</b>" } })
                  .status,
        201);
    ASSERT_EQ(rpc(ownerHttp, "save_tour_with_planning",
                  Json { { "p_name", "Greece <script>alert(1)</script> & \"Italy\"" }, { "p_days", 3 },
                      { "p_mode", "walking" }, { "p_icon", nullptr }, { "p_stops", Json::array() } })
                  .status
            / 100,
        2);
    const std::string tourId = ownerHttp.get(QStringLiteral("/rest/v1/tours?select=id")).json()[0].at("id");
    const auto newToken = [&] {
        const Json invite = rpc(ownerHttp, "create_tour_invite", Json { { "p_tour_id", tourId } }).json();
        return toQString(invite.at("token"));
    };
    HttpClient anyone = client();
    const auto open = [&](const QString& query) {
        return anyone.send("GET", QStringLiteral("/functions/v1/tour-invite") + query, {}, {}, false);
    };

    const QString token = newToken();
    const HttpReply page = open(QStringLiteral("?token=") + token);
    ASSERT_EQ(page.status, 200) << page.body.toStdString();
    EXPECT_TRUE(page.header("content-type").startsWith("text/html"))
        << page.header("content-type").toStdString();
    EXPECT_EQ(page.header("cache-control"), "no-store");
    EXPECT_EQ(page.header("referrer-policy"), "no-referrer");
    const QString html = QString::fromUtf8(page.body);
    EXPECT_TRUE(html.contains(QStringLiteral("Dana &amp; &lt;b&gt;Levi&lt;/b&gt;"))) << html.toStdString();
    EXPECT_TRUE(
        html.contains(QStringLiteral("Greece &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Italy&quot;")))
        << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<script"))) << html.toStdString();
    const QRegularExpression opener(
        QStringLiteral("href=\"([a-z][a-z0-9+.-]*)://tour-invite\\?token=([^\"]*)\""));
    const QRegularExpressionMatch link = opener.match(html);
    ASSERT_TRUE(link.hasMatch()) << html.toStdString();
    EXPECT_EQ(link.captured(2), token);
    EXPECT_EQ(open(QStringLiteral("?token=") + token).status, 200)
        << "looking does not use the invitation up";

    // What the page answers for a token it cannot honour: the same plain page, nothing of the tour.
    const QString expired = newToken();
    ASSERT_TRUE(server->runSql(
        QStringLiteral("UPDATE public.tour_invites SET expires_at = now() - interval '1 second' "
                       "WHERE token_hash = public.orvanta_token_digest('%1')")
            .arg(expired)));
    const QString used = newToken();
    ASSERT_EQ(rpc(guestHttp, "accept_tour_invite", Json { { "p_token", used.toStdString() } }).status, 200);
    QString unknown = token;
    unknown[0] = unknown[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    struct Case {
        const char* what;
        QString query;
    };
    const Case refused[] = {
        { "an unknown token", QStringLiteral("?token=") + unknown },
        { "an expired token", QStringLiteral("?token=") + expired },
        { "a token somebody used", QStringLiteral("?token=") + used },
        { "a token one character short", QStringLiteral("?token=") + token.left(42) },
        { "a token outside the link alphabet",
            QStringLiteral("?token=") + token.left(42) + QStringLiteral("%2B") },
        { "no token", QString() },
        { "a quoted token", QStringLiteral("?token=%27%20OR%201=1--") },
    };
    const QByteArray plain = open(QStringLiteral("?token=") + unknown).body;
    for (const Case& c : refused) {
        const HttpReply reply = open(c.query);
        EXPECT_EQ(reply.status, 404) << c.what;
        EXPECT_TRUE(reply.header("content-type").startsWith("text/html")) << c.what;
        EXPECT_EQ(reply.body, plain) << c.what << ": every refusal reads alike";
        EXPECT_FALSE(reply.body.contains("Greece")) << c.what;
        EXPECT_FALSE(reply.body.contains("Dana")) << c.what;
        EXPECT_FALSE(reply.body.contains("tour-invite?token")) << c.what;
    }
    EXPECT_TRUE(plain.contains("not valid")) << plain.toStdString();

    // The other functions still ask for the key.
    EXPECT_EQ(
        anyone.send("POST", QStringLiteral("/functions/v1/auth-configuration"), {}, {}, false).status, 401);
}
