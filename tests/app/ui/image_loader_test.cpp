// The shared image loader: decoding at a width, bad answers, the time-out and the byte-bounded cache.
#include "supabase/fake_http_transport.h"
#include "support/photo_fixtures.h"
#include "support/spin_until.h"
#include "ui/shared/image_loader.h"

#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;
using supabase::FakeHttpTransport;

namespace {

// Wires a loader to a fake transport and a hand-moved clock, so replies and time are both under
// the test's control. The loader is declared last and therefore destroyed first, while the
// transport and clock still exist.
struct ImageLoading : ::testing::Test {
    std::shared_ptr<FakeHttpTransport> http = std::make_shared<FakeHttpTransport>();
    FakeClock clock;
    // Read when SetUp builds the loader. Changing it later has no effect until SetUp runs again.
    qint64 budget = NetworkImageLoader::defaultByteBudget;
    std::unique_ptr<NetworkImageLoader> loader;

    void SetUp() override { loader = std::make_unique<NetworkImageLoader>(http, clock, budget); }

    // The key also ends the address, so different keys ask for different addresses.
    static ImageRequest request(const QString& key, int width, qint64 timeoutMs = 12000)
    {
        ImageRequest r;
        r.key = key;
        r.source = ImageSource::fromNetwork(QUrl(QStringLiteral("https://cdn.example/") + key));
        r.width = width;
        r.timeoutMs = timeoutMs;
        return r;
    }

    // The decoded image, or the error's text.
    std::variant<QImage, QString> run(ImageRequest r)
    {
        // Stays empty until the coroutine has ended, which is what the wait below looks for. The
        // coroutine's lambda is a named local because its captures are used again after it
        // resumes.
        std::optional<std::variant<QImage, QString>> outcome;
        auto task = [&]() -> QCoro::Task<void> {
            try {
                outcome = co_await loader->load(r);
            } catch (const std::exception& error) {
                outcome = QString::fromUtf8(error.what());
            }
        };
        runDetached(task());
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }, 20000));
        // If the wait runs out, the caller gets a text and so sees a failed load, on top of the
        // failed expectation above.
        return outcome.value_or(QStringLiteral("no answer"));
    }
};

TEST_F(ImageLoading, DecodesAtTheRequestedWidthNeverLarger)
{
    const QByteArray jpeg = test::encoded(test::filled(1200, 800), "JPEG");
    struct Case {
        const char* name;
        int width;
        QSize size;
    };
    // Height follows the width: 800 * 500 / 1200 is 333.3, hence 333. A width of 0 asks for the
    // stored size.
    const Case cases[] = {
        { "smaller", 500, QSize(500, 333) },
        { "never enlarged", 4000, QSize(1200, 800) },
        { "as stored", 0, QSize(1200, 800) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http->enqueue(FakeHttpTransport::text(200, jpeg, { { "Content-Type", "image/jpeg" } }));
        // The key is the same in every case, but the widths differ, so each load misses the cache
        // and takes the reply just queued.
        const auto outcome = run(request(QStringLiteral("p.jpg"), c.width));
        ASSERT_TRUE(std::holds_alternative<QImage>(outcome)) << std::get<QString>(outcome).toStdString();
        EXPECT_EQ(std::get<QImage>(outcome).size(), c.size);
    }
}

TEST_F(ImageLoading, BadAnswersFail)
{
    struct Case {
        const char* name;
        FakeHttpTransport::Reply reply;
    };
    // The first two answer with status 200, so success has to depend on the body decoding and not
    // on the status alone.
    const Case cases[] = {
        { "html", FakeHttpTransport::text(200, "<html><body>Sign in</body></html>") },
        { "garbage", FakeHttpTransport::text(200, QByteArray(3000, '\x07')) },
        { "missing object", FakeHttpTransport::text(404, "{\"error\":\"not_found\"}") },
        { "no connection", FakeHttpTransport::failure() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http->enqueue(c.reply);
        EXPECT_TRUE(std::holds_alternative<QString>(run(request(QString::fromLatin1(c.name), 500))));
    }
    // Failed loads leave nothing behind, so a later attempt can fetch the image again.
    EXPECT_EQ(loader->cachedCount(), 0);
}

TEST_F(ImageLoading, ABodyOverTheCapIsRefusedUndecoded)
{
    // A real 10 MB JPEG: only the cap can refuse it.
    QByteArray big = test::encoded(test::filled(320, 200), "JPEG");
    // Zero bytes after the end of the JPEG data do not stop it from decoding, and they bring the
    // body to exactly 10 MiB against a cap of 8 MiB.
    big.append(QByteArray(10 * 1024 * 1024 - big.size(), '\0'));
    ImageRequest capped = request(QStringLiteral("big.jpg"), 300);
    capped.maxBytes = 8LL * 1024 * 1024;
    http->enqueue(FakeHttpTransport::text(200, big));
    const auto refused = run(capped);
    ASSERT_TRUE(std::holds_alternative<QString>(refused));
    // The exact text tells a refusal by size apart from a decoding failure.
    EXPECT_EQ(std::get<QString>(refused), QStringLiteral("Image too large"));

    // Same key and width as before, so this also shows that the refusal was not remembered.
    http->enqueue(FakeHttpTransport::text(200, big));
    EXPECT_TRUE(std::holds_alternative<QImage>(run(request(QStringLiteral("big.jpg"), 300)))); // no cap asked
}

TEST_F(ImageLoading, TimeOutAbortsTheRequest)
{
    std::optional<QString> error;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            co_await loader->load(request(QStringLiteral("slow.jpg"), 500, 12000));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    };
    runDetached(task());
    // The request has to reach the transport before the clock moves, or there would be nothing to
    // abort.
    ASSERT_TRUE(spinUntil([&] { return http->pending() == 1; }, 5000));
    // One millisecond short of the limit of 12000, so the next step lands exactly on it.
    clock.advance(11999);
    EXPECT_FALSE(error);
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return error.has_value(); }, 5000));
    // The time-out ends the transport's request as well as the caller's wait.
    EXPECT_EQ(http->aborted(), 1);
}

TEST_F(ImageLoading, CachesByKeyAndWidthWithinTheByteBudget)
{
    // Room for two 100 x 100 images of four bytes a pixel.
    budget = 2 * 100 * 100 * 4;
    // The fixture has already built a loader with the default budget; this replaces it with one
    // limited to 80,000 bytes.
    SetUp();
    const QByteArray png = test::encoded(test::filled(100, 100), "PNG");
    // A handler answers however many requests arrive, so their number equals the number of cache
    // misses.
    http->setHandler(
        [&](const supabase::HttpRequest&) { return std::optional(FakeHttpTransport::text(200, png)); });
    for (const char* key : { "a", "b", "a", "c", "a", "b" })
        run(request(QString::fromLatin1(key), 0));
    // a, b fetched; a cached; c evicts b (a was used last); a cached; b fetched again.
    EXPECT_EQ(http->requests().size(), 4u);
    EXPECT_LE(loader->cachedBytes(), budget);
    // The image is already cached at width 0, so a fifth request shows that the width is part of
    // the lookup.
    run(request(QStringLiteral("a"), 50));
    EXPECT_EQ(http->requests().size(), 5u) << "another width is another entry";
}

TEST(DecodeImage, LargeCameraPhotosDecodeScaled)
{
    // 40 MP: beyond Qt's default allocation limit at full size.
    const QByteArray jpeg = test::encoded(test::filled(7744, 5163), "JPEG", 60);
    const QImage image = decodeImage(jpeg, 500);
    EXPECT_EQ(image.width(), 500);
    // Bytes that are no image raise an error instead of returning an empty picture.
    EXPECT_THROW(decodeImage(QByteArray("<!doctype html>"), 500), FormatError);
}

} // namespace
