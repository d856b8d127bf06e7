/*
 * Checks the storage and functions sides of the client against the fake transport. After signIn()
 * each test queues one reply per call, awaits the call and then reads the last recorded request,
 * so a reply has to be queued before its call. Failures are checked by the type or the fields of
 * the exception they raise.
 */
#include "support/supabase.h"

using namespace supabase;
using namespace supabase::test;
using orvanta::Json;

namespace {

TEST_F(ClientFixture, UploadWithoutOverwriteAndDuplicateAsStatus409)
{
    signIn();
    auto bucket = client->storage().from("place-photos");
    http->enqueueJson(200, J(R"({"Key":"place-photos/user-1/a b.jpg","Id":"obj-1"})"));
    // The bytes are not valid UTF-8, so the body check below compares them raw. In the URL the
    // blank of the path becomes %20 and the slash stays a separator.
    const QString key = await(bucket.upload("user-1/a b.jpg", QByteArray("\xff\xd8jpeg", 6),
        { .contentType = "image/jpeg" }, std::chrono::seconds(45)));
    EXPECT_EQ(key, "place-photos/user-1/a b.jpg");
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(requestPath(r), "/storage/v1/object/place-photos/user-1/a%20b.jpg");
    EXPECT_EQ(header(r, "Content-Type"), "image/jpeg");
    // The upload sets neither of these two, so they are the defaults; x-upsert false makes an
    // existing object an error instead of replacing it.
    EXPECT_EQ(header(r, "cache-control"), "max-age=3600");
    EXPECT_EQ(header(r, "x-upsert"), "false");
    EXPECT_EQ(header(r, "Authorization"), "Bearer access-1");
    EXPECT_EQ(r.body, QByteArray("\xff\xd8jpeg", 6));

    struct Case {
        FakeHttpTransport::Reply reply;
        const char* statusCode;
        const char* message;
    };
    // The statusCode in the body wins over the HTTP status, so 400 with "409" reads as a
    // duplicate. Without it the HTTP status is used, and the message falls back to error, then to
    // a text made from the status; the plain body "no" is not shown.
    const Case cases[] = {
        { FakeHttpTransport::json(
              400, J(R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})")),
            "409", "The resource already exists" },
        { FakeHttpTransport::json(409, J(R"({"error":"Duplicate"})")), "409", "Duplicate" },
        { FakeHttpTransport::text(401, "no"), "401", "Storage request failed with status 401" },
    };
    for (const auto& c : cases) {
        http->enqueue(c.reply);
        try {
            await(bucket.upload("user-1/x.png", "png", { .contentType = "image/png" }));
            ADD_FAILURE() << c.statusCode;
        } catch (const orvanta::StorageError& e) {
            EXPECT_EQ(e.statusCode(), c.statusCode);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST_F(ClientFixture, SignedLinksDownloadsAndBatchRemoval)
{
    signIn();
    auto bucket = client->storage().from("place-photos");
    // The service answers with a path relative to the storage root, which the client has to
    // complete with its own address and /storage/v1; the token must survive that.
    http->enqueueJson(200, J(R"({"signedURL":"/object/sign/place-photos/user-1/p.jpg?token=abc.def"})"));
    const QUrl link = await(bucket.createSignedUrl("user-1/p.jpg", 300, std::chrono::seconds(12)));
    EXPECT_EQ(link.toString(QUrl::FullyEncoded),
        "https://abcdefgh.example.co/storage/v1/object/sign/place-photos/user-1/p.jpg?token=abc.def");
    EXPECT_EQ(requestPath(http->last()), "/storage/v1/object/sign/place-photos/user-1/p.jpg");
    EXPECT_EQ(QString::fromUtf8(http->last().body), R"({"expiresIn":300})");

    http->enqueue(FakeHttpTransport::text(200, "bytes"));
    EXPECT_EQ(await(bucket.download("user-1/p.jpg")), "bytes");
    EXPECT_EQ(requestPath(http->last()), "/storage/v1/object/authenticated/place-photos/user-1/p.jpg");
    EXPECT_EQ(http->last().method, "GET");

    http->enqueueJson(200, J(R"([{"name":"user-1/p.jpg"}])"));
    // Paths to remove travel in the body, so several go in one request and the URL names just the
    // bucket.
    await(bucket.remove({ "user-1/p.jpg", "user-1/q.png" }));
    EXPECT_EQ(http->last().method, "DELETE");
    EXPECT_EQ(requestPath(http->last()), "/storage/v1/object/place-photos");
    EXPECT_EQ(QString::fromUtf8(http->last().body), R"({"prefixes":["user-1/p.jpg","user-1/q.png"]})");

    http->enqueueJson(404, J(R"({"statusCode":"404","error":"not_found","message":"Object not found"})"));
    EXPECT_THROW(await(bucket.createSignedUrl("user-1/gone.jpg", 300)), orvanta::StorageError);
}

TEST_F(ClientFixture, FunctionsAnswerStatusAndJsonOrFailWithTheStatus)
{
    signIn();
    // 202 is kept beside the data, so a caller can tell accepted work from finished work.
    http->enqueueJson(202, J(R"({"accepted":true})"));
    const FunctionResponse accepted
        = await(client->functions().invoke("delete-account", J(R"({"confirm":"phrase","transfers":{}})")));
    EXPECT_EQ(accepted.status, 202);
    EXPECT_EQ(accepted.data, J(R"({"accepted":true})"));
    EXPECT_EQ(requestPath(http->last()), "/functions/v1/delete-account");
    EXPECT_EQ(QString::fromUtf8(http->last().body), R"({"confirm":"phrase","transfers":{}})");
    EXPECT_EQ(header(http->last(), "Content-Type"), "application/json");
    EXPECT_EQ(header(http->last(), "Authorization"), "Bearer access-1");

    // No body at all when none is given.
    http->enqueueJson(200, J(R"({"email_registration_ready":true})"));
    await(client->functions().invoke("auth-configuration"));
    EXPECT_TRUE(http->last().body.isEmpty());
    EXPECT_TRUE(header(http->last(), "Content-Type").isEmpty());

    http->enqueueJson(429, J(R"({"error":"quota"})"));
    try {
        await(client->functions().invoke("orvanta-ai", J(R"({"action":"photo"})")));
        ADD_FAILURE();
    } catch (const orvanta::FunctionError& e) {
        EXPECT_EQ(e.status(), 429);
        EXPECT_EQ(e.details(), J(R"({"error":"quota"})"));
    }
    // A body that is not JSON is kept as a JSON string, so details hold something in both
    // failures.
    http->enqueue(FakeHttpTransport::text(500, "crash", { { "Content-Type", "text/plain" } }));
    try {
        await(client->functions().invoke("orvanta-ai", J(R"({"action":"photo"})")));
        ADD_FAILURE();
    } catch (const orvanta::FunctionError& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.details(), Json("crash"));
    }
}

} // namespace
