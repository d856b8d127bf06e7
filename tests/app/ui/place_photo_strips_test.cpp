// The memory of photo strips behind the painted rows of the Photos tab: what is answered at once,
// what loads and how it counts, what is kept, what is forgotten.
#include "core/json.h"
#include "services/places_store_fake.h"
#include "support/scripted_image_loader.h"
#include "support/spin_until.h"
#include "ui/place_pieces/place_photo_strips.h"
#include "ui/place_pieces/place_photos.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::ScriptedLoader;
using orvanta::test::spinUntil;

namespace {

// Numbers the paths from 0, so stored("a", 3) gives user-1/a-0.jpg, user-1/a-1.jpg and
// user-1/a-2.jpg. The tests look for these same paths as loader keys, and a count of 0 gives an
// empty list.
PlacePhotoRecords stored(const QString& id, int count)
{
    PlacePhotoRecords photos;
    for (int i = 0; i < count; ++i)
        photos.append(Json { { "path", QStringLiteral("user-1/%1-%2.jpg").arg(id).arg(i).toStdString() } });
    return photos;
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A QImage made from a size and a format has uninitialised pixels, so the fill is what gives
    // the picture defined content.
    image.fill(Qt::darkCyan);
    return image;
}

// The strips ask the scripted loader, whose calls stay pending until a test answers them. A test
// therefore asks for a strip, spins the event loop until the expected calls have arrived, answers
// them, and waits for the ready signal before it asks again for the kept result.
struct Strips : ::testing::Test {
    QObject context;
    InMemoryPlacesStore store;
    ScriptedLoader loader;
    // Two pictures kept of each strip, as thumbnails of 112 x 84.
    PlacePhotoStrips* strips = new PlacePhotoStrips(&store, QSize(112, 84), 2, &context, &loader);

    // Answers every pending load (new ones included) with `image`, failing the keys listed.
    void answerAll(const QStringList& failing = {}, const QImage& image = picture(400, 300))
    {
        loader.answerAll(failing, image);
    }
};

TEST_F(Strips, AMissLoadsEveryPhotoOnceKeepsTheFirstAndCountsWhatLoaded)
{
    const QString link = QStringLiteral("https://img.example/a.jpg");
    // The spy is attached before the first request so that no ready signal can be missed. Each
    // signal carries the place id, the second string given to strip() and the number of photos
    // that loaded.
    QSignalSpy ready(strips, &PlacePhotoStrips::ready);
    EXPECT_FALSE(
        strips->strip(QStringLiteral("a"), QStringLiteral("s1"), stored(QStringLiteral("a"), 3), { link }))
        << "a miss answers nothing at once";
    // Three stored photos and one link make four loads. The first batch holds three of them, and
    // the link follows once that batch has been answered.
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 3; })) << "a batch loads together";
    EXPECT_FALSE(
        strips->strip(QStringLiteral("a"), QStringLiteral("s1"), stored(QStringLiteral("a"), 3), { link }))
        << "a load under way is not started again";
    // Keyed and sized as the strip widget asks, so that the live strip finds them in the loader.
    EXPECT_EQ(loader.calls[0].request.key, QStringLiteral("user-1/a-0.jpg"));
    EXPECT_EQ(loader.calls[0].request.width, PlacePhotos::decodeWidth);

    // Answering happens inside the condition because the link's load starts after the first batch
    // ends, so one round of answers made up front could miss it.
    ASSERT_TRUE(spinUntil([&] {
        answerAll({ QStringLiteral("user-1/a-0.jpg") });
        return ready.size() == 1;
    }));
    EXPECT_EQ(loader.keys(),
        (QStringList { QStringLiteral("user-1/a-0.jpg"), QStringLiteral("user-1/a-1.jpg"),
            QStringLiteral("user-1/a-2.jpg"), link }));
    // Four were asked for and user-1/a-0.jpg failed, so the signal reports 3.
    EXPECT_EQ(ready[0], (QVariantList { QStringLiteral("a"), QStringLiteral("s1"), 3 }));

    const auto strip
        = strips->strip(QStringLiteral("a"), QStringLiteral("s1"), stored(QStringLiteral("a"), 3), { link });
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->shown, 3) << "the failed photo is left out of the count";
    // Positions 0 to 3 cover the three photos and the link. Position 0 failed, so 1 and 2 fill the
    // two kept places, while 3 loaded as well and appears in the count alone.
    EXPECT_EQ(strip->indexes, (QList<int> { 1, 2 })) << "the first two that loaded, in strip order";
    ASSERT_EQ(strip->images.size(), 2);
    // The answer was 400 x 300, which has the same 4:3 shape as 112 x 84.
    EXPECT_EQ(strip->images[0].size(), QSize(112, 84)) << "kept at the thumbnail's size";
    EXPECT_EQ(loader.calls.size(), 4u) << "a hit loads nothing";

    // Other photo lists are another strip.
    EXPECT_FALSE(
        strips->strip(QStringLiteral("a"), QStringLiteral("s2"), stored(QStringLiteral("a"), 1), {}));
    // The place id is the same but the second string is now s2, so this is a miss with one photo:
    // a fifth call and a second signal.
    ASSERT_TRUE(spinUntil([&] {
        answerAll();
        return ready.size() == 2;
    }));
    EXPECT_EQ(loader.calls.size(), 5u);
    EXPECT_EQ(ready[1], (QVariantList { QStringLiteral("a"), QStringLiteral("s2"), 1 }));
}

TEST_F(Strips, AStripWhosePhotosAllFailShowsNoneAndIsNotLoadedAgain)
{
    QSignalSpy ready(strips, &PlacePhotoStrips::ready);
    const PlacePhotoRecords photos = stored(QStringLiteral("b"), 2);
    strips->strip(QStringLiteral("b"), QStringLiteral("s"), photos, {});
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 2; }));
    ASSERT_TRUE(spinUntil([&] {
        // The failing list is read from the loader on each turn, so it names every key requested
        // so far and no load can succeed.
        answerAll(loader.keys());
        return ready.size() == 1;
    }));
    EXPECT_EQ(ready[0][2].toInt(), 0);
    // An answer that holds zero photos differs from no answer: the first says the strip is known
    // to be empty, the second that it still has to be loaded.
    const auto strip = strips->strip(QStringLiteral("b"), QStringLiteral("s"), photos, {});
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->shown, 0);
    EXPECT_TRUE(strip->images.isEmpty());
    // Gives a load that was merely queued by the request above the chance to reach the loader.
    // Without this turn the count could stay at 2 for the wrong reason.
    QCoreApplication::processEvents();
    EXPECT_EQ(loader.calls.size(), 2u);

    // Until the places are reloaded: then it is asked for again.
    strips->clear();
    EXPECT_FALSE(strips->strip(QStringLiteral("b"), QStringLiteral("s"), photos, {}));
    // Two calls from before the clear and two new ones make four.
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 4; }));
}

TEST_F(Strips, AFewPlacesLoadAtATimeTheNewestFirst)
{
    QSignalSpy ready(strips, &PlacePhotoStrips::ready);
    // Five more places than can run and wait together, so five have to be dropped.
    const int asked = PlacePhotoStrips::kRunning + PlacePhotoStrips::kWaiting + 5;
    // Each place has a single link, so the number of loader calls equals the number of places that
    // were started.
    for (int i = 0; i < asked; ++i)
        strips->strip(QString::number(i), QStringLiteral("s"), {},
            { QStringLiteral("https://img.example/%1.jpg").arg(i) });
    QCoreApplication::processEvents();
    ASSERT_EQ(int(loader.calls.size()), PlacePhotoStrips::kRunning);
    // One answer frees one running slot. The place that takes it must be the last one asked for,
    // number asked - 1, and not the one that has waited longest.
    loader.calls[0].result.setValue(picture(40, 30));
    ASSERT_TRUE(spinUntil([&] { return int(loader.calls.size()) == PlacePhotoStrips::kRunning + 1; }));
    EXPECT_EQ(loader.calls.back().request.key, QStringLiteral("https://img.example/%1.jpg").arg(asked - 1));
    ASSERT_TRUE(spinUntil([&] {
        answerAll();
        return ready.size() == PlacePhotoStrips::kRunning + PlacePhotoStrips::kWaiting;
    }));
    EXPECT_EQ(int(loader.calls.size()), PlacePhotoStrips::kRunning + PlacePhotoStrips::kWaiting)
        << "the oldest waiting were dropped";
}

TEST_F(Strips, MemoryIsBoundedAndBelongsToTheUserWhoAsked)
{
    // Strips of one picture of 4096 x 3072 (48 MiB, the whole memory): each new one pushes the last out.
    auto* large = new PlacePhotoStrips(&store, QSize(4096, 3072), 1, &context, &loader);
    QSignalSpy landed(large, &PlacePhotoStrips::ready);
    for (int i = 0; i < 2; ++i) {
        large->strip(QString::number(i), QStringLiteral("s"), {},
            { QStringLiteral("https://img.example/%1.jpg").arg(i) });
        // The answer already has the size to be kept. At four bytes a pixel, 4096 x 3072 is
        // 50,331,648 bytes, exactly 48 MiB, so the second strip fits only if the first goes.
        ASSERT_TRUE(spinUntil([&] {
            answerAll({}, picture(4096, 3072));
            return landed.size() == i + 1;
        }));
        EXPECT_EQ(large->cachedCount(), 1);
    }
    EXPECT_FALSE(large->strip(
        QStringLiteral("0"), QStringLiteral("s"), {}, { QStringLiteral("https://img.example/0.jpg") }))
        << "the oldest went";
    answerAll({}, picture(4096, 3072));

    // Nobody signed in: no strips; whoever signs in next starts from nothing.
    const QStringList links { QStringLiteral("https://img.example/q.jpg") };
    strips->strip(QStringLiteral("q"), QStringLiteral("s"), {}, links);
    ASSERT_TRUE(spinUntil([&] {
        answerAll();
        return strips->cachedCount() == 1;
    }));
    store.setUser(std::nullopt);
    EXPECT_FALSE(strips->strip(QStringLiteral("q"), QStringLiteral("s"), {}, links));
    EXPECT_EQ(strips->cachedCount(), 0);
    store.setUser(QStringLiteral("user-2"));
    // The loader is shared with the large strips above and its list of calls keeps growing, so the
    // check compares with the count at this moment instead of a fixed number.
    const size_t before = loader.calls.size();
    // Place, second string and links are the same as before; the different user alone makes this a
    // miss.
    EXPECT_FALSE(strips->strip(QStringLiteral("q"), QStringLiteral("s"), {}, links));
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == before + 1; })) << "loaded again for them";
}

} // namespace
