// Photo symbols: which photos a symbol tries and in what order, the lazy fallback chain down to the
// status icon, and thumbnails that load only for the owner signed in when they asked.
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/scripted_image_loader.h"
#include "support/supabase.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/place_pieces/place_status_icon.h"

#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::ScriptedLoader;
using orvanta::test::tile;

namespace {

// Runs a fixed number of rounds because there is no single condition to wait for: one step of the
// chain can post events for the next. Deferred deletions are sent explicitly, since
// processEvents() called outside a running event loop does not deliver them, and replaced widgets
// would otherwise still be found by the lookups below.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Answers the newest pending load and lets the chain react.
void answerLast(ScriptedLoader& loader, bool ok)
{
    for (auto it = loader.calls.rbegin(); it != loader.calls.rend(); ++it) {
        // Calls that already have an answer remain in the list, so they are skipped on the way
        // back to the newest one still open.
        if (it->result.isDone())
            continue;
        // The answer resumes the chain, which may add calls: hold the completion, not the element.
        Completion<QImage> result = it->result;
        if (ok)
            result.setValue(tile());
        else
            ScriptedLoader::fail(result);
        // One load is answered per call. Stopping here also matters because the answer may have
        // appended to loader.calls, after which the iterator may no longer be valid.
        break;
    }
    settle();
}

// Signing waits for the test, so answers can arrive after the user changed.
struct SlowSigningStore : InMemoryPlacesStore {
    std::vector<Completion<QList<QUrl>>> signings;
    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) override
    {
        // The copy put into signings and the one awaited here share one answer, so a test that
        // sets a value on signings[0] resumes this coroutine.
        Completion<QList<QUrl>> answer;
        signings.push_back(answer);
        Q_UNUSED(photos);
        co_return co_await answer;
    }
};

// The mark list_icon is added only when asked for; otherwise the key is absent, not false. An
// empty path is allowed and serves as a record that cannot be used.
PlacePhotoRecord record(const char* path, bool icon = false)
{
    Json photo { { "path", path } };
    if (icon)
        photo["list_icon"] = true;
    return photo;
}

// The metadata is JSON text, which lets a test write photo_links and list_icon_photo_link as they
// would be stored. Without a status the place has none, so no visited badge is expected.
SavedPlace placeWith(
    PlacePhotoRecords photos, const char* metadata = "{}", std::optional<QString> status = {})
{
    SavedPlace place;
    place.id = QStringLiteral("p1");
    place.name = QStringLiteral("Lighthouse");
    place.photos = std::move(photos);
    place.importMetadata = Json::parse(metadata);
    place.visitStatus = std::move(status);
    return place;
}

// Reduces each candidate to one string, its link if it has one and the path of its stored photo
// otherwise, so that an order of attempts can be compared as a plain list.
QStringList describe(const QList<PhotoSymbolCandidate>& candidates)
{
    QStringList out;
    for (const PhotoSymbolCandidate& c : candidates)
        out.append(c.link ? *c.link : toQString(c.photo->at("path")));
    return out;
}

TEST(PhotoSymbolCandidates, OrderOfAttempts)
{
    // The address ending in b.jpg is both the second ordinary link and the chosen icon link, so a
    // result must name it once and its place in the order shows which role it was given.
    const char* links = R"({"photo_links":["https://x.example/a.jpg","https://x.example/b.jpg"],
                            "list_icon_photo_link":"https://x.example/b.jpg"})";
    struct Case {
        const char* name;
        SavedPlace place;
        bool all;
        QStringList expected;
    };
    // In the first case b.jpg is taken as the icon and not repeated, so two photos and two links
    // give four attempts. In the third a marked photo outranks the icon link, and b.jpg falls back
    // to its own position after a.jpg. In the fifth the mark sits on the second record of u/1.jpg,
    // and the path still appears once, at the front. In the sixth the first mark has no path, so
    // u/3.jpg is chosen over u/4.jpg.
    const Case cases[] = {
        { "icon link first, then stored photos in order, then other links",
            placeWith({ record("u/1.jpg"), record("u/2.jpg") }, links), true,
            { "https://x.example/b.jpg", "u/1.jpg", "u/2.jpg", "https://x.example/a.jpg" } },
        { "icon link alone without all photos", placeWith({ record("u/1.jpg") }, links), false,
            { "https://x.example/b.jpg" } },
        { "icon photo first; the icon link then counts as an ordinary link",
            placeWith({ record("u/1.jpg"), record("u/2.jpg", true) }, links), true,
            { "u/2.jpg", "u/1.jpg", "https://x.example/a.jpg", "https://x.example/b.jpg" } },
        { "nothing chosen and not all photos",
            placeWith({ record("u/1.jpg") }, R"({"photo_links":["https://x.example/a.jpg"]})"), false, {} },
        { "two records with one path count once",
            placeWith({ record("u/1.jpg"), record("u/1.jpg", true), record("u/2.jpg") }), true,
            { "u/1.jpg", "u/2.jpg" } },
        { "several marks: the first with a path wins; records without path are skipped",
            placeWith({ Json { { "list_icon", true } }, record("u/3.jpg", true), record("u/4.jpg", true),
                record("") }),
            false, { "u/3.jpg" } },
        { "chosen link that is not among the links is ignored",
            placeWith({},
                R"({"photo_links":["https://x.example/a.jpg"],"list_icon_photo_link":"https://x.example/z.jpg"})"),
            false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(photoSymbolCandidates(c.place, c.all)), c.expected);
    }
}

// Each test builds a symbol over the scripted loader and then answers one load at a time with
// answerLast(). What the symbol shows is read from its child widgets: the thumbnail, the number of
// visible status icons and the badge.
struct Symbols : ::testing::Test {
    QWidget host;
    InMemoryPlacesStore store;
    ScriptedLoader loader;

    Symbols()
    {
        installLocalizations(&host);
        host.resize(200, 200);
        // A child widget counts as visible only while its ancestors are shown, so without this
        // statusIcons() would count nothing.
        host.show();
    }

    // Builds a symbol that is ready to be inspected: the loader is set before show() so that the
    // first request goes to the scripted one, and settle() lets that request happen. Pass `on` to
    // use another store than the fixture's.
    std::unique_ptr<PlacePhotoSymbol> symbol(const SavedPlace& place, bool all, PlacesStore* on = nullptr)
    {
        // The unique_ptr deletes the symbol at the end of the test, before the fixture's host
        // goes. A child widget deleted first leaves its parent, so it is not deleted twice.
        auto made = std::make_unique<PlacePhotoSymbol>(on ? on : &store, place, 46, all, &host);
        made->setImageLoader(&loader);
        made->show();
        settle();
        return made;
    }
    // Gives null when no thumbnail was built, which is how a symbol without candidates is
    // recognised.
    static PlacePhotoThumbnail* outer(QWidget* symbol) { return symbol->findChild<PlacePhotoThumbnail*>(); }
    // Counts what is visible and not what exists, because an icon may be hidden behind a loaded
    // photo.
    static int statusIcons(QWidget* symbol)
    {
        int shown = 0;
        for (auto* icon : symbol->findChildren<PlaceStatusIcon*>())
            shown += icon->isVisible();
        return shown;
    }
    // Looks at direct children only, so that a widget deeper inside with the same accessible name
    // is not taken for the badge.
    static QWidget* badge(QWidget* symbol)
    {
        for (auto* child : symbol->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->accessibleName() == QStringLiteral("Visited"))
                return child;
        return nullptr;
    }
};

TEST_F(Symbols, EachFailureBuildsTheNextCandidateDownToTheStatusIcon)
{
    const SavedPlace place = placeWith({ record("user-1/a.jpg"), record("user-1/b.jpg") },
        R"({"photo_links":["https://x.example/icon.jpg","https://x.example/other.jpg"],
                "list_icon_photo_link":"https://x.example/icon.jpg"})",
        QStringLiteral("visited"));
    auto shown = symbol(place, true);
    EXPECT_EQ(shown->objectName(), QStringLiteral("location-photo-symbol"));
    EXPECT_NE(badge(shown.get()), nullptr);

    // The chosen link comes first, then the stored photos in their own order, then the remaining
    // link.
    const QStringList order { "https://x.example/icon.jpg", "user-1/a.jpg", "user-1/b.jpg",
        "https://x.example/other.jpg" };
    // In round i exactly i + 1 loads have been requested. Failing the newest one is what makes the
    // next round's request appear, so a chain that started its candidates early would break the
    // count.
    for (int i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(loader.calls.size(), size_t(i + 1)) << "a later candidate waits for the failure before it";
        EXPECT_EQ(loader.calls.back().request.key, order[i]);
        EXPECT_EQ(loader.calls.back().request.width, 128);
        EXPECT_EQ(statusIcons(shown.get()), 1) << "the status icon stands in while a photo loads";
        answerLast(loader, false);
    }
    // After the fourth failure there is no fifth request: the chain has ended at the status icon.
    EXPECT_EQ(loader.calls.size(), size_t(order.size()));
    EXPECT_EQ(statusIcons(shown.get()), 1);
    EXPECT_NE(badge(shown.get()), nullptr) << "the visited badge stays over the status icon";
    // Stored photos were signed one by one, and their signed links are what was fetched.
    EXPECT_EQ(store.calls.count(QStringLiteral("photoUrls")), 2);
    // The second call has the stored path as its key but the signed address as its source.
    EXPECT_EQ(loader.calls[1].request.source.url.toString(),
        QStringLiteral("https://storage.invalid/user-1/a.jpg?token=test"));
}

TEST_F(Symbols, ALoadedPhotoEndsTheChain)
{
    auto shown = symbol(placeWith({ record("user-1/a.jpg", true), record("user-1/b.jpg") }), true);
    answerLast(loader, true);
    EXPECT_EQ(outer(shown.get())->display(), PlacePhotoThumbnail::Display::image);
    // The second stored photo was a candidate too, but a success stops the chain before it is
    // requested.
    EXPECT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(statusIcons(shown.get()), 0);
    EXPECT_EQ(badge(shown.get()), nullptr) << "not visited";
}

TEST_F(Symbols, WithoutCandidatesOnlyTheStatusIcon)
{
    // The photo is not marked and the symbol is not to try all photos, so the list of candidates
    // is empty. The place is visited, yet no badge appears: the badge belongs to a symbol with
    // candidates, as in the chain that failed down to its icon.
    auto shown = symbol(placeWith({ record("user-1/a.jpg") }, "{}", QStringLiteral("visited")), false);
    EXPECT_TRUE(shown->objectName().isEmpty());
    EXPECT_EQ(badge(shown.get()), nullptr);
    EXPECT_EQ(outer(shown.get()), nullptr);
    EXPECT_EQ(statusIcons(shown.get()), 1);
    EXPECT_TRUE(loader.calls.empty());
}

TEST_F(Symbols, RefusedLinksAndUnsignablePhotosFallBackQuietly)
{
    // The chosen link is plain http, which no photo view loads; the stored photo cannot be signed.
    store.failNext(QStringLiteral("photoUrls"), AuthError(QStringLiteral("Sign in required")));
    auto shown = symbol(placeWith({ record("user-1/a.jpg") },
                            R"({"photo_links":["http://x.example/plain.jpg","https://x.example/ok.jpg"],
                                "list_icon_photo_link":"http://x.example/plain.jpg"})"),
        true);
    // The plain http link never reaches the loader and the stored photo stops at signing, so the
    // third candidate is the first and only request.
    ASSERT_EQ(loader.keys(), QStringList { "https://x.example/ok.jpg" });
    answerLast(loader, false);
    EXPECT_EQ(statusIcons(shown.get()), 1);
}

TEST_F(Symbols, SignOutShowsPlaceholdersAndANewSignInReloads)
{
    auto shown = symbol(placeWith({ record("user-1/a.jpg", true) }), true);
    answerLast(loader, true);
    ASSERT_EQ(outer(shown.get())->display(), PlacePhotoThumbnail::Display::image);

    store.setUser(std::nullopt);
    settle();
    EXPECT_EQ(outer(shown.get())->display(), PlacePhotoThumbnail::Display::placeholder);
    // The loaded picture must disappear at sign-out, so the status icon stands in again as it does
    // while a photo loads.
    EXPECT_EQ(statusIcons(shown.get()), 1);
    EXPECT_EQ(loader.calls.size(), 1u) << "nothing loads while signed out";

    store.setUser(QStringLiteral("user-2"));
    settle();
    // The place and its path are unchanged; the new sign-in alone causes the second request.
    EXPECT_EQ(loader.calls.size(), 2u);
    answerLast(loader, true);
    EXPECT_EQ(outer(shown.get())->display(), PlacePhotoThumbnail::Display::image);
}

TEST_F(Symbols, ASignedLinkThatReturnsAfterTheUserChangedIsNotShown)
{
    // Declared before the symbol, so it is destroyed after it and the symbol does not outlive its
    // store.
    SlowSigningStore slow;
    auto shown = symbol(placeWith({ record("user-1/a.jpg", true) }), false, &slow);
    ASSERT_EQ(slow.signings.size(), 1u);
    // Both changes happen before events run. Being signed out starts no signing, so exactly one
    // more request is expected, the one for the second user.
    slow.setUser(std::nullopt);
    slow.setUser(QStringLiteral("user-2"));
    settle();
    ASSERT_EQ(slow.signings.size(), 2u);
    // The first user's link comes back late: it is dropped, not fetched.
    slow.signings[0].setValue(
        QList<QUrl> { QUrl(QStringLiteral("https://storage.invalid/user-1/a.jpg?t=1")) });
    settle();
    EXPECT_TRUE(loader.calls.empty());
    // The two answers differ only in their query, t=1 and t=2, which lets the last check tell
    // whose link was fetched.
    slow.signings[1].setValue(
        QList<QUrl> { QUrl(QStringLiteral("https://storage.invalid/user-1/a.jpg?t=2")) });
    settle();
    ASSERT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(loader.calls[0].request.source.url.query(), QStringLiteral("t=2"));
}

TEST_F(Symbols, SigningThatNeverAnswersGivesUpAfterTwelveSeconds)
{
    SlowSigningStore slow;
    FakeClock clock;
    // The marked photo is the first candidate and the link the second, so a request for the link
    // proves that the photo was given up.
    const SavedPlace place
        = placeWith({ record("user-1/a.jpg", true) }, R"({"photo_links":["https://x.example/l.jpg"]})");
    // Built by hand because the clock has to be in place before show(), when signing starts and
    // its time begins to count.
    auto made = std::make_unique<PlacePhotoSymbol>(&slow, place, 46, true, &host);
    made->setImageLoader(&loader);
    made->setClock(&clock);
    made->show();
    settle();
    ASSERT_EQ(slow.signings.size(), 1u);
    // One millisecond short of the limit nothing may happen yet; the single millisecond added
    // below makes 12,000.
    clock.advance(11'999);
    settle();
    EXPECT_TRUE(loader.calls.empty());
    clock.advance(1);
    settle();
    EXPECT_EQ(loader.keys(), QStringList { "https://x.example/l.jpg" }) << "the next candidate is tried";
}

// Adds nothing to the client fixture. The separate name groups the tests that need a real client
// and its sign-in instead of the in-memory store alone.
struct ThumbnailOwners : supabase::test::ClientFixture { };

TEST_F(ThumbnailOwners, BackendOwnerIsTheUserAndAnotherUserReloads)
{
    SupabasePlacesStore backend(client.get(), QUrl(QStringLiteral("https://abcdefgh.example.co")));
    InMemoryPlacesStore local;
    // An owner exists only while somebody is signed in. The client has no session yet, the
    // in-memory store starts with a user and answers "local" until that user is removed, and a
    // null store has no owner.
    EXPECT_EQ(photoOwner(&backend), std::nullopt);
    EXPECT_EQ(photoOwner(&local), QStringLiteral("local"));
    local.setUser(std::nullopt);
    EXPECT_EQ(photoOwner(&local), std::nullopt);
    EXPECT_EQ(photoOwner(nullptr), std::nullopt);

    signIn(QStringLiteral("user-a"));
    EXPECT_EQ(photoOwner(&backend), QStringLiteral("user-a"));

    QWidget host;
    host.show();
    ScriptedLoader loader;
    PlacePhotoThumbnail::Inputs inputs;
    inputs.store = &backend;
    // A plain link needs no signing, yet its load still belongs to the signed-in owner, as the
    // change of account below shows.
    inputs.url = QStringLiteral("https://x.example/l.jpg");
    inputs.cacheWidth = 320;
    auto* thumbnail = new PlacePhotoThumbnail(inputs, &host);
    thumbnail->setImageLoader(&loader);
    thumbnail->show();
    settle();
    ASSERT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(loader.calls[0].request.width, 320);
    answerLast(loader, true);

    // Straight to another account: a different owner, so the photo loads again for them.
    signIn(QStringLiteral("user-b"));
    settle();
    EXPECT_EQ(loader.calls.size(), 2u);
    // The new load is still pending here. The picture loaded for user-a must already be gone
    // rather than stay until its replacement arrives.
    EXPECT_EQ(thumbnail->display(), PlacePhotoThumbnail::Display::placeholder);

    // New inputs reload only when what is shown changes.
    answerLast(loader, true);
    // The inputs equal the current ones, so the picture is kept; the width changed from 320 to 128
    // below asks for a different decode and makes the third request.
    thumbnail->setInputs(inputs);
    EXPECT_EQ(loader.calls.size(), 2u);
    inputs.cacheWidth = 128;
    thumbnail->setInputs(inputs);
    settle();
    EXPECT_EQ(loader.calls.size(), 3u);
}

} // namespace
