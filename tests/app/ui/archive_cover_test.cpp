// Archive covers: the order candidates are tried in, the 12 s limits on a fake clock, links the photo
// rule refuses, what a new configuration reloads, and a stale search that must never win.
#include "core/clock.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/scripted_image_loader.h"
#include "ui/shared/archive_cover.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::ScriptedLoader;
using orvanta::test::tile;

namespace {

// Handling one event can post the next, as when a finished step starts another, hence several
// rounds. Deferred deletions are sent by hand because processEvents alone does not carry them out
// here, and replaced views would otherwise linger.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Signing waits for the test, one answer per photo asked for.
struct SigningStore : InMemoryPlacesStore {
    // The first photo's path and its open answer, in the order of the calls; the tests use the
    // position in this list as the index to sign.
    std::vector<std::pair<QString, Completion<QList<QUrl>>>> signings;
    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) override
    {
        // Copies of a completion share one state, so the copy kept in the list can later resume
        // the search waiting on this one.
        Completion<QList<QUrl>> answer;
        signings.emplace_back(toQString(photos.at(0).at("path")), answer);
        co_return co_await answer;
    }
    void sign(size_t index)
    {
        // Taken out as a copy first, because answering can let the search go on and ask for
        // another signing, which may move the list's storage.
        Completion<QList<QUrl>> answer = signings.at(index).second;
        answer.setValue(QList<QUrl> {
            QUrl(QStringLiteral("https://storage.example/") + signings[index].first + "?token=t") });
        settle();
    }
};

// The optional caption makes a record that differs from another one while its path stays the same,
// which the reload cases need.
PlacePhotoRecord record(const char* path, const char* extra = nullptr)
{
    Json photo { { "path", path } };
    if (extra)
        photo["caption"] = extra;
    return photo;
}

// The object name is what lets a test tell which of the views is on display.
QLabel* label(const char* name)
{
    auto* made = new QLabel(QString::fromLatin1(name));
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

// Holds everything a cover points to. The covers are local to the test bodies, so they are
// destroyed before the store, loader and clock.
struct Covers : ::testing::Test {
    QWidget host;
    SigningStore store;
    ScriptedLoader loader;
    FakeClock clock;

    Covers()
    {
        installLocalizations(&host);
        host.resize(300, 200);
        host.show();
    }

    ArchiveCoverConfig config(PlacePhotoRecords photos, QStringList links, int width = 400)
    {
        ArchiveCoverConfig made;
        made.store = &store;
        made.photos = std::move(photos);
        made.links = std::move(links);
        made.width = width;
        made.fallback = [] { return label("fallback"); };
        made.loading = [] { return label("loading"); };
        return made;
    }

    // The loader and the clock must be in place before the cover is shown, because showing it
    // starts the search. After settling, the first signing or fetch has been asked for, or the
    // fallback is up.
    std::unique_ptr<ArchiveCover> cover(ArchiveCoverConfig settings)
    {
        auto made = std::make_unique<ArchiveCover>(std::move(settings), &host);
        made->setImageLoader(&loader);
        made->setClock(&clock);
        made->show();
        settle();
        return made;
    }

    // The index counts fetches over the whole test, not per cover or per search. The completion is
    // copied for the same reason as in the store: the answer may cause further calls.
    void answer(size_t call, const QImage& image = tile())
    {
        Completion<QImage> result = loader.calls.at(call).result;
        result.setValue(image);
        settle();
    }
    void fail(size_t call)
    {
        ScriptedLoader::fail(loader.calls.at(call).result);
        settle();
    }
};

TEST_F(Covers, NothingToTryShowsTheFallbackAfterLoading)
{
    // Built directly and not through the helper, since it must stay hidden to show that nothing
    // starts early.
    ArchiveCover blank(config({}, {}));
    EXPECT_EQ(blank.display(), ArchiveCover::Display::loading);
    EXPECT_EQ(blank.shownView()->objectName(), QStringLiteral("loading"));
    EXPECT_EQ(blank.searches(), 0u) << "no search before the cover is shown";

    auto shown = cover(config({}, {}));
    EXPECT_EQ(shown->display(), ArchiveCover::Display::fallback);
    EXPECT_EQ(shown->shownView()->objectName(), QStringLiteral("fallback"));
    EXPECT_TRUE(loader.calls.empty());
}

TEST_F(Covers, StoredPhotosOneAtATimeThenLinks)
{
    // Three stored photos fail in three ways: no answer, bytes that are not an image and a refused
    // signing. Of the three links, one is not https and one carries a user name and password, so
    // only the last may be fetched.
    auto shown = cover(config({ record("u/slow.jpg"), record("u/broken.jpg"), record("u/gone.jpg") },
        { "http://plain.example/a.jpg", "https://user:pw@host.example/b.jpg", "https://img.example/c.jpg" },
        400));
    ASSERT_EQ(store.signings.size(), 1u);
    EXPECT_EQ(shown->display(), ArchiveCover::Display::loading);

    // A signing over 12 s skips to the next photo.
    clock.advance(ArchiveCover::kStepTimeoutMs - 1);
    settle();
    EXPECT_EQ(store.signings.size(), 1u);
    clock.advance(1);
    settle();
    ASSERT_EQ(store.signings.size(), 2u);
    EXPECT_EQ(store.signings[1].first, QStringLiteral("u/broken.jpg"));

    // Signed, fetched under its path at the cover's width, but not an image.
    store.sign(1);
    ASSERT_EQ(loader.calls.size(), 1u);
    // The key is the storage path and not the signed address, so it stays the same when the token
    // changes.
    EXPECT_EQ(loader.calls[0].request.key, QStringLiteral("u/broken.jpg"));
    EXPECT_EQ(loader.calls[0].request.width, 400);
    EXPECT_EQ(loader.calls[0].request.source.url.toString(),
        QStringLiteral("https://storage.example/u/broken.jpg?token=t"));
    EXPECT_EQ(store.signings.size(), 2u) << "the next photo waits for this one";
    // The failed fetch is what releases the third signing, checked next.
    fail(0);

    // A signing that fails outright moves on too; then the links, the refused ones never fetched.
    ASSERT_EQ(store.signings.size(), 3u);
    // The error is raised inside the waiting search, which must treat it like any other failed
    // candidate.
    Completion<QList<QUrl>> refused = store.signings[2].second;
    refused.setError(std::make_exception_ptr(StateError(QStringLiteral("Sign in required"))));
    settle();
    // The second fetch of the test is already the third link, so the two refused ones were passed
    // over without a call.
    ASSERT_EQ(loader.calls.size(), 2u);
    EXPECT_EQ(loader.calls[1].request.key, QStringLiteral("https://img.example/c.jpg"));
    answer(1);
    EXPECT_EQ(shown->display(), ArchiveCover::Display::photo);
    EXPECT_EQ(shown->image().size(), tile().size());
}

TEST_F(Covers, ADecodeOverTheLimitMovesOnAndALateImageIsIgnored)
{
    auto shown = cover(config({}, { "https://img.example/slow.jpg", "https://img.example/next.jpg" }));
    ASSERT_EQ(loader.calls.size(), 1u);
    // The fetch has the same limit as the signing: after it the second link is requested while the
    // first is still open.
    clock.advance(ArchiveCover::kStepTimeoutMs);
    settle();
    ASSERT_EQ(loader.calls.size(), 2u);
    // The first request answers too late but before the second one. Red must not appear even for
    // want of another picture, and the green one that follows must.
    answer(0, tile(Qt::red));
    answer(1, tile(Qt::green));
    EXPECT_EQ(shown->display(), ArchiveCover::Display::photo);
    EXPECT_EQ(shown->image().pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(Covers, EveryCandidateFailingShowsTheFallback)
{
    // Two fetches in all: the stored photo and the https link. The text data URI between them adds
    // no call.
    auto shown = cover(
        config({ record("u/a.jpg") }, { "data:text/plain;base64,aGk=", "https://img.example/x.jpg" }));
    store.sign(0);
    fail(0);
    ASSERT_EQ(loader.calls.size(), 2u) << "the data URI of another type is refused without a fetch";
    fail(1);
    EXPECT_EQ(shown->display(), ArchiveCover::Display::fallback);
}

// The decision depends on the store, the width, the links and the ordered paths. Captions and the
// view factories do not count, so refreshed records leave the picture alone.
TEST_F(Covers, WhatANewConfigurationReloads)
{
    struct Case {
        const char* name;
        ArchiveCoverConfig next;
        bool reloads;
    };
    const ArchiveCoverConfig base
        = config({ record("u/a.jpg"), record("u/b.jpg") }, { "https://img.example/c.jpg" });
    // It is as empty as the fixture's own store; being another object is enough to ask for a
    // reload.
    InMemoryPlacesStore other;
    ArchiveCoverConfig otherStore = base;
    otherStore.store = &other;
    const Case cases[] = {
        { "new records with the same paths and links",
            config({ record("u/a.jpg", "x"), record("u/b.jpg", "y") }, { "https://img.example/c.jpg" }),
            false },
        { "only the views differ",
            [&] {
                ArchiveCoverConfig views = base;
                views.fallback = [] { return label("other fallback"); };
                return views;
            }(),
            false },
        { "another width", config(base.photos, base.links, 540), true },
        { "another path", config({ record("u/a.jpg"), record("u/z.jpg") }, base.links), true },
        { "the paths in another order", config({ record("u/b.jpg"), record("u/a.jpg") }, base.links), true },
        { "another link", config(base.photos, { "https://img.example/d.jpg" }), true },
        { "another store", otherStore, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares two configurations without any widget, so the table needs no waiting or
        // answers.
        EXPECT_EQ(archiveCoverNeedsReload(base, c.next), c.reloads);
    }
}

TEST_F(Covers, TheSamePhotosKeepThePictureAndANewWidthLoadsAgain)
{
    auto shown = cover(config({}, { "https://img.example/c.jpg" }));
    answer(0);
    ASSERT_EQ(shown->display(), ArchiveCover::Display::photo);
    int changes = 0;
    // Counts only changes to something other than a photo, so showing the same photo again would
    // not be taken for a flicker.
    QObject::connect(shown.get(), &ArchiveCover::displayChanged, [&] {
        if (shown->display() != ArchiveCover::Display::photo)
            ++changes;
    });

    // A newly built configuration with equal content: it has to be compared by value, or each
    // rebuild of the page would fetch the image again.
    shown->setConfig(config({}, { "https://img.example/c.jpg" }));
    settle();
    EXPECT_EQ(shown->display(), ArchiveCover::Display::photo);
    EXPECT_EQ(changes, 0) << "no flicker through loading";
    EXPECT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(shown->searches(), 1u);

    // Going from 400 to 540 needs a new decode, so the cover drops back to loading until that
    // fetch is answered.
    shown->setConfig(config({}, { "https://img.example/c.jpg" }, 540));
    settle();
    ASSERT_EQ(loader.calls.size(), 2u);
    EXPECT_EQ(loader.calls[1].request.width, 540);
    EXPECT_EQ(shown->display(), ArchiveCover::Display::loading);
}

TEST_F(Covers, AStaleSearchNeverReplacesANewerOne)
{
    // The first search is left waiting on its signing when the new configuration replaces it, so
    // two searches overlap.
    auto shown = cover(config({ record("u/old.jpg") }, {}));
    ASSERT_EQ(store.signings.size(), 1u);
    shown->setConfig(config({}, { "https://img.example/new.jpg" }));
    settle();
    ASSERT_EQ(loader.calls.size(), 1u);
    answer(0, tile(Qt::green));

    // The old search's signing arrives afterwards: it stops without fetching or showing anything.
    store.sign(0);
    EXPECT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(shown->image().pixelColor(0, 0), QColor(Qt::green));

    // The same with the old image arriving after the new one was shown.
    shown->setConfig(config({}, { "https://img.example/a.jpg" }));
    settle();
    shown->setConfig(config({}, { "https://img.example/b.jpg" }));
    settle();
    // The calls are numbered new, a and b, so index 2 is the current search and index 1 the
    // replaced one. Answering the current one first tests the harder order, where a late red image
    // could overwrite the blue.
    ASSERT_EQ(loader.calls.size(), 3u);
    answer(2, tile(Qt::blue));
    answer(1, tile(Qt::red));
    EXPECT_EQ(shown->image().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(shown->display(), ArchiveCover::Display::photo);
}

TEST_F(Covers, TheFrameWrapsTheLoadedPhoto)
{
    ArchiveCoverConfig framed = config({}, { "https://img.example/c.jpg" });
    // The factory receives the finished photo widget and has to give it a parent inside the frame;
    // the cover then shows the frame itself.
    framed.frame = [](QWidget* photo) {
        auto* card = label("frame");
        photo->setParent(card);
        return card;
    };
    auto shown = cover(framed);
    answer(0);
    ASSERT_EQ(shown->shownView()->objectName(), QStringLiteral("frame"));
    EXPECT_NE(shown->shownView()->findChild<QWidget*>(QStringLiteral("archive-cover-photo")), nullptr);
}

} // namespace
