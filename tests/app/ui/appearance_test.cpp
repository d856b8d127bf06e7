/*
 * Checks how appearance settings and the wallpaper survive storage as JSON text, including text
 * that is damaged or of the wrong type. Layout and typeface are parsed field by field with
 * defaults, while the wallpaper is read from a stored value, limited and written back. The photo
 * helper makes JPEGs of a chosen size and quality, and the text helper wraps them in hand-written
 * JSON that the reader then has to judge. The last test joins the two sides: whatever the fitting
 * step returns must be accepted again by the reader.
 */
#include "app_localizations.h"
#include "localization_lookup.h"
#include "models/appearance.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Draws a smooth gradient, which compresses well, or noise, which does not. The noise starts from
// a fixed seed, so the image is the same on each run.
QByteArray jpeg(int width, int height, int quality = 90, bool noisy = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps by definition, which this generator relies on. The shift
            // below drops the low eight bits, the least random ones in a generator of this kind.
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, noisy ? (seed >> 8) : qRgb(x % 256, y % 256, 128));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// The text is put together by hand so that the cases can hold values of the wrong type, such as a
// quoted true. The second argument is bare key and value pairs, without braces.
QString stored(const QByteArray& photo, const char* rest)
{
    return QStringLiteral("{\"photo\":\"%1\",%2}")
        .arg(QString::fromLatin1(photo.toBase64()), QString::fromLatin1(rest));
}

} // namespace

TEST(AppearanceRecordTest, JsonFieldsFallBackOnTheirOwnAndNamesAreCaseSensitive)
{
    // An unknown name, a wrong type and a missing key each cost only their own field: blue with
    // Inter keeps the blue layout and falls back to the system typeface. Dark with a capital is
    // unknown, and JSON that is not an object gives both defaults.
    struct Case {
        const char* json;
        AppLayout layout;
        AppTypeface typeface;
    } cases[] = {
        { R"({"layout":"sage","typeface":"openSans"})", AppLayout::sage, AppTypeface::openSans },
        { R"({"layout":"blue","typeface":"Inter"})", AppLayout::blue, AppTypeface::system },
        { R"({"layout":"Dark","typeface":"dmSans"})", AppLayout::classic, AppTypeface::dmSans },
        { R"({"layout":3,"typeface":null})", AppLayout::classic, AppTypeface::system },
        { R"({"typeface":"sourceSans3"})", AppLayout::classic, AppTypeface::sourceSans3 },
        { R"(["dark"])", AppLayout::classic, AppTypeface::system },
        { R"("dark")", AppLayout::classic, AppTypeface::system },
        { "null", AppLayout::classic, AppTypeface::system },
    };
    for (const auto& c : cases) {
        const Appearance a = Appearance::fromJson(Json::parse(c.json));
        EXPECT_EQ(a.layout, c.layout) << c.json;
        EXPECT_EQ(a.typeface, c.typeface) << c.json;
    }
    EXPECT_EQ(dumpJson(Appearance { AppLayout::dark, AppTypeface::roboto }.toJson()),
        R"({"layout":"dark","typeface":"roboto"})");
    // Runs through every pairing, so a value added to these lists whose name is not both written
    // and parsed fails here.
    for (AppLayout layout : kAppLayouts)
        for (AppTypeface typeface : kAppTypefaces)
            EXPECT_EQ(Appearance::fromJson(Appearance { layout, typeface }.toJson()),
                (Appearance { layout, typeface }));
}

TEST(AppearanceRecordTest, TypefaceLabelsFoldersAndLicences)
{
    auto l10n = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    EXPECT_EQ(typefaceLabel(AppTypeface::system, *l10n), "System default");
    EXPECT_EQ(typefaceLabel(AppTypeface::roboto, *l10n), "Roboto");
    // The family name carries a prefix that the visible label lacks, so the two cannot be used for
    // one another.
    EXPECT_EQ(fontFamily(AppTypeface::roboto), QString("OrvantaRoboto"));
    EXPECT_EQ(typefaceLabel(AppTypeface::sourceSans3, *l10n), "Source Sans 3");
    // The system typeface has no family and no licence file; callers get an empty optional and
    // must handle it.
    EXPECT_FALSE(fontFamily(AppTypeface::system).has_value());
    EXPECT_FALSE(licenseAsset(AppTypeface::system).has_value());
    EXPECT_EQ(licenseAsset(AppTypeface::sourceSans3), QString("assets/fonts/sourcesans3/OFL.txt"));
    EXPECT_EQ(licenseAsset(AppTypeface::openSans), QString("assets/fonts/opensans/OFL.txt"));
    EXPECT_EQ(licenseAsset(AppTypeface::dmSans), QString("assets/fonts/dmsans/OFL.txt"));
    EXPECT_EQ(licenseAsset(AppTypeface::roboto), QString("assets/fonts/roboto/LICENSE.txt"));
}

TEST(AppearanceWallpaperTest, ReadAcceptsOnlyJpegPhotosWithinTheLimit)
{
    const QByteArray small = jpeg(40, 30);
    // Exactly at the limit and still accepted. Beyond the two JPEG start bytes it is filler, so
    // reading cannot depend on decoding the image.
    QByteArray exact(AppearanceWallpaper::kPhotoLimit, 'x');
    exact[0] = char(0xFF), exact[1] = char(0xD8);
    QByteArray over = exact + "x";
    // The same bytes as the good photo except for the first two, so the refusal is due to the
    // start and not to the size.
    QByteArray png = small;
    png[0] = char(0x89), png[1] = char(0x50);

    // The last three fields are what must come out of the text. Without a usable photo the
    // wallpaper is off even if the text says true. Whole intensities are held between 5 and 40, so
    // 3 gives 5 and 55 gives 40, while 25.5, a quoted 20 or no value gives 18. Broken base64
    // resets the intensity too: 30 becomes 18.
    struct Case {
        QString text;
        bool photo;
        bool enabled;
        int intensity;
    } cases[] = {
        { stored(small, R"("enabled":true,"intensity":25)"), true, true, 25 },
        { stored(exact, R"("enabled":true,"intensity":25)"), true, true, 25 },
        { stored(over, R"("enabled":true,"intensity":25)"), false, false, 25 },
        { stored(png, R"("enabled":true,"intensity":25)"), false, false, 25 },
        { stored(QByteArray("\xFF", 1), R"("enabled":true,"intensity":25)"), false, false, 25 },
        { stored(small, R"("enabled":"true","intensity":25)"), true, false, 25 },
        { stored(small, R"("enabled":true,"intensity":3)"), true, true, 5 },
        { stored(small, R"("enabled":true,"intensity":55)"), true, true, 40 },
        { stored(small, R"("enabled":true,"intensity":25.5)"), true, true, 18 },
        { stored(small, R"("enabled":true,"intensity":"20")"), true, true, 18 },
        { stored(small, R"("enabled":true)"), true, true, 18 },
        { R"({"enabled":true,"intensity":30})", false, false, 30 },
        { R"({"photo":"@@not base64@@","enabled":true,"intensity":30})", false, false, 18 },
        { "not json", false, false, 18 },
        { "[1,2]", false, false, 18 },
    };
    for (const auto& c : cases) {
        const auto w = AppearanceWallpaper::read(QVariant(c.text));
        EXPECT_EQ(w.photo.has_value(), c.photo) << c.text.left(80).toStdString();
        EXPECT_EQ(w.enabled, c.enabled) << c.text.left(80).toStdString();
        EXPECT_EQ(w.intensity, c.intensity) << c.text.left(80).toStdString();
    }
    // Values that are not text, and no value at all.
    EXPECT_EQ(AppearanceWallpaper::read(QVariant(42)), AppearanceWallpaper {});
    EXPECT_EQ(AppearanceWallpaper::read(std::nullopt), AppearanceWallpaper {});
    // A photo text longer than the base64 of the limit is dropped without decoding.
    const QString tooLong = QStringLiteral("{\"photo\":\"%1\",\"enabled\":true}").arg(QString(682669, 'A'));
    EXPECT_FALSE(AppearanceWallpaper::read(QVariant(tooLong)).photo.has_value());
}

TEST(AppearanceWallpaperTest, EncodeRoundTripsInKeyOrder)
{
    const AppearanceWallpaper none { std::nullopt, false, 22 };
    // Without a photo the key is left out altogether, not written as null.
    EXPECT_EQ(none.encode(), R"({"enabled":false,"intensity":22})");
    const AppearanceWallpaper photo { jpeg(20, 20), true, 33 };
    EXPECT_TRUE(photo.encode().startsWith(R"({"photo":")"));
    EXPECT_EQ(AppearanceWallpaper::read(QVariant(photo.encode())), photo);
}

TEST(AppearanceWallpaperTest, OversizedOrForeignPhotosAreReencodedToFitOrRefused)
{
    // Noise does not compress: at full quality this is far beyond the limit.
    const QByteArray big = jpeg(1400, 1000, 100, true);
    // Guards the premise: if the noise did fit, the next lines would not exercise any shrinking.
    ASSERT_GT(big.size(), AppearanceWallpaper::kPhotoLimit);
    const auto fitted = fitWallpaperPhoto(big);
    ASSERT_TRUE(fitted.has_value());
    EXPECT_TRUE(isStorableWallpaperPhoto(*fitted));
    EXPECT_TRUE(AppearanceWallpaper::read(QVariant(AppearanceWallpaper { fitted, true, 18 }.encode()))
                    .photo.has_value());

    // A PNG becomes a JPEG; a photo that already fits stays byte for byte.
    QImage image(64, 48, QImage::Format_ARGB32);
    // Half transparent on purpose, since JPEG has no alpha channel and the conversion has to cope
    // with that.
    image.fill(QColor(10, 20, 30, 128));
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto converted = fitWallpaperPhoto(pngBytes);
    ASSERT_TRUE(converted.has_value());
    EXPECT_TRUE(isStorableWallpaperPhoto(*converted));
    const QByteArray small = jpeg(50, 50);
    EXPECT_EQ(fitWallpaperPhoto(small), small);

    // Bytes that cannot be decoded give an empty result instead of an unusable photo.
    EXPECT_FALSE(fitWallpaperPhoto(QByteArray("definitely not an image")).has_value());
}
