// The one rule that turns a photo link into an image source.
#include "core/errors.h"
#include "services/photo_source.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

QString failureOf(const QString& url)
{
    try {
        photoSource(url);
    } catch (const FormatError& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

QString pngUri(qsizetype decodedBytes)
{
    return QStringLiteral("data:image/png;base64,")
        + QString::fromLatin1(QByteArray(decodedBytes, 'x').toBase64());
}

} // namespace

TEST(PhotoSource, RefusedLinksCarryTheirExactText)
{
    const struct {
        const char* name;
        QString url;
        const char* failure;
    } cases[] = {
        { "http", QStringLiteral("http://example.com/a.jpg"), "Photo URL" },
        { "https with user information", QStringLiteral("https://user:secret@example.com/a.jpg"),
            "Photo URL" },
        { "https with a user name only", QStringLiteral("https://user@example.com/a.jpg"), "Photo URL" },
        { "other scheme", QStringLiteral("ftp://example.com/a.jpg"), "Photo URL" },
        { "no scheme", QStringLiteral("example.com/a.jpg"), "Photo URL" },
        { "empty", QString(), "Photo URL" },
        { "https that does not parse", QStringLiteral("https://exa mple.com/a b"), "Photo URL" },
        { "data URI without a comma", QStringLiteral("data:image/png;base64"), "Photo URL" },
        { "gif data URI", QStringLiteral("data:image/gif;base64,R0lGODlhAQABAAAAACw="), "Photo type" },
        { "data URI without a type", QStringLiteral("data:;base64,iVBORw0KGgo="), "Photo type" },
        { "empty data URI", QStringLiteral("data:image/png;base64,"), "Photo size" },
        { "broken base64", QStringLiteral("data:image/jpeg;base64,/9j/@@@!"), "Photo size" },
        { "2,097,153 decoded bytes", pngUri(2'097'153), "Photo size" },
        { "2,800,001 characters", QStringLiteral("data:image/png;base64,") + QString(2'800'001 - 22, u'A'),
            "Photo too large" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.url), c.failure);
    }
}

TEST(PhotoSource, AcceptedLinks)
{
    const ImageSource network = photoSource(QStringLiteral("https://example.com/photos/a%20b.jpg?w=2"));
    EXPECT_TRUE(network.isNetwork());
    EXPECT_EQ(network.url.toString(QUrl::FullyEncoded), "https://example.com/photos/a%20b.jpg?w=2");

    const ImageSource largest = photoSource(pngUri(2'097'152));
    EXPECT_FALSE(largest.isNetwork());
    EXPECT_EQ(largest.bytes.size(), 2'097'152);

    // Upper-case types and escaped, unencoded content are data URIs too.
    EXPECT_EQ(
        photoSource(QStringLiteral("DATA:Image/JPEG;base64,/9j/4A==")).bytes, QByteArray("\xff\xd8\xff\xe0"));
    EXPECT_EQ(photoSource(QStringLiteral("data:image/png,%89PNG")).bytes, QByteArray("\x89PNG"));
}
