// Items handed to the program: the notice above the Map tab, the order in which kinds are handled,
// what stays queued, and the received-content page that turns a text into a place.
#include "home/ui/incoming_content_notice.h"
#include "home/ui/received_content_page.h"
#include "home_shell_world.h"
#include "links/places.h"
#include "links/transfer.h"
#include "services/incoming_share_service.h"
#include "support/apple_guide_writer.h"
#include "support/spin_until.h"
#include "toolkit/formatted_text_edit.h"
#include "transfer/ui/apple_maps_route_import_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;
using orvanta::test::spinUntil;

using orvanta::test::coordinateEntry;
using orvanta::test::ProtoWriter;

namespace {

// The token has 26 + 10 + 2 + 5 = 43 characters and includes both "_" and "-", the two symbols of
// the URL-safe base64 alphabet.
const QString kToken = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-abcde");
const QString kGroup = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Only the text is set. Tests that need a cut text set the truncated flag themselves afterwards.
IncomingItem textItem(const QString& text)
{
    IncomingItem item;
    item.sharedText = text;
    return item;
}

// The place has no id, like a search result that has not been stored. A test that needs a stored
// place adds the id itself.
SavedPlace place(const QString& name)
{
    SavedPlace p;
    p.name = name;
    p.point = { 41.9, 12.5 };
    return p;
}

// A signed-in shell with an incoming queue and whatever entries a test stubs.
struct IncomingWorld : World {
    IncomingShareService service { nullptr, QUrl(QStringLiteral("https://example.co")),
        QStringLiteral("orvanta") };
    QTemporaryDir folder;
    int photoCompares = 0;

    IncomingWorld()
    {
        // This stub stands for a user who leaves the comparison without choosing a place: it
        // counts the call and returns, so the photo stays queued. The expectations run on each
        // opening and show that the shell passes a loaded photo and asks for identification at
        // once.
        links.photoCompare = [this](QWidget*, const PhotoCompareArgs& args) -> QCoro::Task<void> {
            ++photoCompares;
            EXPECT_TRUE(args.autoIdentify);
            EXPECT_TRUE(args.photo.has_value());
            co_return;
        };
        // Only the profile request gets an answer here, and other operations yield nullopt. A test
        // that needs a different reply should wrap this function, as the tour invitation test
        // does, so that the profile stays available.
        store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
            if (operation == TravelOperation::profile)
                return Json { { "first_name", "Ada" }, { "last_name", "Lovelace" }, { "username", "ada_l" } };
            return std::nullopt;
        };
    }

    // The shell watches the queue owned by this world, so a test adds its items to the service
    // after this call and then settles.
    HomeShell* startIncoming()
    {
        HomeShellArgs a = args();
        a.incoming = &service;
        return start(a);
    }

    // Writes a real 8 by 8 PNG, because the shell decodes a photo before it opens the comparison.
    // The file lives in the world's temporary folder and goes away with it.
    QString photoFile(const QString& name)
    {
        const QString path = folder.filePath(name);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    IncomingContentNotice* notice() const { return find<IncomingContentNotice>("incoming-content-notice"); }
    // Visibility is asked relative to the root, so the answer does not depend on the root window
    // itself being shown. A notice on a tab that is not selected counts as hidden.
    bool noticeShown() const { return notice() && notice()->isVisibleTo(&root); }
    // The label is used without a null check, so call this only while a notice exists.
    QString description() const { return find<QLabel>("received-content-description")->text(); }
    // A fatal assertion needs a function that returns void, and it leaves only this helper: the
    // calling test goes on after a missing button. Settling afterwards lets the work started by
    // the click run before the test looks at the result.
    void click(const QString& name)
    {
        auto* button = find<QAbstractButton>(name);
        ASSERT_TRUE(button) << name.toStdString();
        button->click();
        settle();
    }
    // Counts the journal entries for failed imports among the recorded store calls. The empty
    // default strings let an entry without one of the fields simply not match.
    int importFailures(const QString& detail) const
    {
        int count = 0;
        for (const auto& [operation, arguments] : store.travels)
            if (operation == TravelOperation::recordActivity
                && arguments.value("kind", std::string()) == "import"
                && arguments.value("detail", std::string()) == detail.toStdString())
                ++count;
        return count;
    }
};

} // namespace

TEST(IncomingItemsTest, DescriptionOfTheFirstItem)
{
    QWidget context;
    const AppLocalizations& texts = textsOf(&context);
    IncomingItem photo;
    photo.photoPath = QStringLiteral("/tmp/a.png");
    IncomingItem file;
    // The path mixes both kinds of separator, and the name is what follows the last one, so the
    // notice must say "rome.kml" and show none of the folders.
    file.filePath = QStringLiteral("C:\\Users\\ada\\Trips/rome.kml");
    IncomingItem cut = textItem(QStringLiteral("https://maps.apple.com/?dirflg=d"));
    cut.truncated = true;
    const std::vector<std::pair<IncomingItem, QString>> cases {
        { IncomingItem::group(kGroup), texts.journeyInvitation() },
        { photo, texts.incomingPhoto() },
        { file, texts.incomingFile(QStringLiteral("rome.kml")) },
        { IncomingItem::invite(kToken), texts.fromLink() },
        { textItem(QStringLiteral("Trattoria da Enzo, Roma")), texts.fromLink() },
        { cut, texts.fromLink() },
    };
    // No link reader is passed here, so a text gets the general wording whatever it contains. The
    // second loop passes one.
    for (const auto& [item, expected] : cases)
        EXPECT_EQ(incomingDescription(item, texts), expected);

    // A whole text's first Apple Maps link, read offline: a route, a guide by its name; a link that
    // is no route, or a cut text, says "From a link".
    ProtoWriter guide;
    // Field 1 holds the guide's name and field 2 one place. The encoded message is percent-encoded
    // below because base64 may contain "+", "/" and "=", which have meanings of their own in a
    // query.
    guide.text(1, QStringLiteral("Lisbon"))
        .message(2, coordinateEntry(QStringLiteral("Rossio"), 38.71, -9.14));
    // The destination is the same as in the first case below, so only the truncated flag can
    // account for the different wording.
    IncomingItem cutRoute = textItem(QStringLiteral("https://maps.apple.com/?daddr=Milan"));
    cutRoute.truncated = true;
    // The first case ends its link with a sentence's full stop, which must not stop it from being
    // read as a route. In the third, a route follows a link that is none, and the first link
    // decides. The file at the end shows that the link reader leaves other kinds of item alone.
    const std::vector<std::pair<IncomingItem, QString>> linked {
        { textItem(QStringLiteral("Look https://maps.apple.com/?daddr=Milan.")), texts.importAppleRoute() },
        { textItem(QStringLiteral("https://guides.apple.com/?user=")
              + QString::fromLatin1(QUrl::toPercentEncoding(guide.base64()))),
            texts.incomingGuide(QStringLiteral("Lisbon")) },
        { textItem(QStringLiteral("https://maps.apple.com/?q=Pizza https://maps.apple.com/?daddr=Milan")),
            texts.fromLink() },
        { cutRoute, texts.fromLink() },
        { file, texts.incomingFile(QStringLiteral("rome.kml")) },
    };
    for (const auto& [item, expected] : linked)
        EXPECT_EQ(incomingDescription(item, texts, appleLinkSummary), expected);
}

TEST(IncomingItemsTest, GroupAndPhotoCountTwoAndThePhotoOpensOnlyWhenFirstAndOnce)
{
    IncomingWorld world;
    world.startIncoming();
    // Starting on another tab makes the return to the Map tab visible; from the Map tab the check
    // below would prove nothing.
    world.probe().select(homeToursTab);
    IncomingItem photo;
    photo.photoPath = world.photoFile(QStringLiteral("shared.png"));
    IncomingItem routePhoto;
    routePhoto.photoPath = world.photoFile(QStringLiteral("route.png"));
    routePhoto.appleRoute = true;

    // The order matters: the invitation stands first, so the plain photo must wait. The queue
    // holds three items but the badge shows 2, for the invitation and the plain photo.
    world.service.add(IncomingItem::group(kGroup));
    world.service.add(routePhoto);
    world.service.add(photo);
    settle();
    EXPECT_EQ(world.shell->selectedTab(), homeMapTab) << "a change that leaves items brings the Map tab back";
    ASSERT_TRUE(world.noticeShown());
    EXPECT_EQ(world.notice()->badgeText(), "2") << "the route's photo is not counted";
    EXPECT_EQ(world.description(), textsOf(world.shell).journeyInvitation());
    EXPECT_EQ(world.photoCompares, 0) << "only a photo that is first opens by itself";

    // Dismissing removes the invitation. The route's photo is now at the head of the queue, yet it
    // is passed over, so the plain photo counts as first and opens without a click.
    world.click("dismiss-incoming-content");
    EXPECT_EQ(world.service.items(), (QList<IncomingItem> { routePhoto, photo }));
    // The counter rises when the comparison starts, before the shell has finished with the item.
    // Waiting for both keeps the checks below from running halfway through.
    ASSERT_TRUE(spinUntil([&] { return world.photoCompares == 1 && !world.probe().receiving(); }, 10'000));
    settle();
    EXPECT_TRUE(world.service.items().contains(photo)) << "left without a place: it stays";
    EXPECT_EQ(world.description(), textsOf(world.shell).incomingPhoto());

    // The same photo is handed over again while it is still queued, which must not start a second
    // automatic opening.
    world.service.add(photo);
    settle();
    EXPECT_EQ(world.photoCompares, 1) << "a photo opens by itself once for the life of the shell";
    world.click("open-incoming-content");
    ASSERT_TRUE(spinUntil([&] { return world.photoCompares == 2 && !world.probe().receiving(); }, 10'000))
        << "the user can open it again";

    world.probe().select(homeCollectionsTab);
    EXPECT_FALSE(world.noticeShown()) << "the notice stands on the Map tab only";
}

TEST(IncomingItemsTest, PlacesFileUpToTheLimitIsReadOneByteMoreIsRefused)
{
    // The limit is 20 × 1024 × 1024 = 20,971,520 bytes and is itself allowed. The second size is
    // one byte above it.
    for (const qint64 size : { qint64(20'971'520), qint64(20'971'521) }) {
        SCOPED_TRACE(size);
        IncomingWorld world;
        std::optional<PlacesImportArgs> opened;
        // The stub keeps the arguments for the checks below and reports a finished import, which
        // is what lets the shell remove the item.
        world.links.placesImportPage = [&](QWidget*, const PlacesImportArgs& args) -> QCoro::Task<void> {
            opened = args;
            args.onFinished(true);
            co_return;
        };
        world.startIncoming();
        const QString path = world.folder.filePath(QStringLiteral("places.csv"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Resizing gives the file its exact length without the test having to build 20 MB of
            // data. Only the size matters, as the stubbed page does not parse the contents.
            ASSERT_TRUE(file.resize(size));
        }
        IncomingItem item;
        item.filePath = path;
        world.service.add(item);
        settle();
        EXPECT_FALSE(world.probe().receiving()) << "files wait for the user";
        // The item is received directly instead of through the notice's button. Adding it to the
        // queue alone must not have started anything.
        world.probe().receive(item);
        ASSERT_TRUE(spinUntil([&] { return !world.probe().receiving(); }, 10'000));
        settle();
        if (size == 20'971'520) {
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->contents->size(), size);
            EXPECT_EQ(opened->path, path);
            EXPECT_TRUE(world.service.items().isEmpty()) << "imported: removed";
            EXPECT_FALSE(world.messenger->isShowing());
        } else {
            // A refused file never reaches the import page. It stays queued, the user sees the
            // general failure message, and exactly one failure is journalled.
            EXPECT_FALSE(opened);
            EXPECT_EQ(world.service.items(), QList<IncomingItem> { item });
            EXPECT_EQ(world.messenger->currentText(), textsOf(world.shell).operationFailed());
            EXPECT_EQ(world.importFailures(QStringLiteral("file_import")), 1);
        }
    }
}

TEST(IncomingItemsTest, AnUnreadablePhotoFailsAndStays)
{
    IncomingWorld world;
    world.startIncoming();
    const QString path = world.folder.filePath(QStringLiteral("broken.png"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first four bytes are those of a PNG signature, but the rest is not, so the file
        // opens and can be read and the failure comes from decoding it.
        file.write("\x89PNG but nothing after");
    }
    IncomingItem photo;
    photo.photoPath = path;
    world.service.add(photo);
    // No click is needed, since a photo that is first in the queue is received by itself. The
    // message and the end of receiving are both awaited because either may come first.
    ASSERT_TRUE(
        spinUntil([&] { return world.messenger->isShowing() && !world.probe().receiving(); }, 10'000));
    settle();
    EXPECT_EQ(world.messenger->currentText(), textsOf(world.shell).operationFailed());
    EXPECT_EQ(world.importFailures(QStringLiteral("photo_import")), 1);
    EXPECT_EQ(world.photoCompares, 0);
    EXPECT_EQ(world.service.items(), QList<IncomingItem> { photo });
}

TEST(IncomingItemsTest, TourInvitationDeclinedAcceptedOrFailing)
{
    enum class Outcome { declined, accepted, failed };
    for (const Outcome outcome : { Outcome::declined, Outcome::accepted, Outcome::failed }) {
        SCOPED_TRACE(int(outcome));
        IncomingWorld world;
        bool acceptFails = outcome == Outcome::failed;
        // The world's function is copied before it is replaced. The new one captures that copy by
        // value and passes on whatever it does not refuse, so the profile is still answered and an
        // accepted invitation takes the normal path.
        auto profile = world.store.onTravel;
        world.store.onTravel = [profile, acceptFails](
                                   TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation == TravelOperation::acceptInvite && acceptFails)
                throw StateError(QStringLiteral("Invitation is no longer valid"));
            return profile(operation, arguments);
        };
        world.startIncoming();
        const IncomingItem invite = IncomingItem::invite(kToken);
        world.service.add(invite);
        settle();
        // The counter is read before the dialog opens, so that a later rise can come only from
        // this invitation.
        const int generation = world.probe().toursGeneration();
        world.click("open-incoming-content");
        // The item counts as being received for as long as the dialog is open. Both buttons of the
        // notice are disabled meanwhile, so the same item cannot be opened twice or dismissed
        // under the dialog.
        ASSERT_TRUE(world.find("accept-tour-invite-dialog"));
        EXPECT_TRUE(world.probe().receiving());
        EXPECT_FALSE(world.find<QAbstractButton>("open-incoming-content")->isEnabled()) << "busy";
        EXPECT_FALSE(world.find<QAbstractButton>("dismiss-incoming-content")->isEnabled()) << "busy";

        world.click(
            outcome == Outcome::declined ? "accept-tour-invite-cancel" : "accept-tour-invite-confirm");
        ASSERT_TRUE(spinUntil([&] { return !world.probe().receiving(); }, 5'000));
        settle();
        // Only acceptance removes the item, moves to the Tours tab and raises the generation by
        // one. Declining and failing both leave the item queued and the Map tab selected, and
        // differ in that only the failure shows a message.
        const bool accepted = outcome == Outcome::accepted;
        EXPECT_EQ(world.service.items().isEmpty(), accepted);
        EXPECT_EQ(world.shell->selectedTab(), accepted ? homeToursTab : homeMapTab);
        EXPECT_EQ(world.probe().toursGeneration(), generation + (accepted ? 1 : 0));
        // Declining must send no request at all, while the other two outcomes must have sent one
        // with the plain token and nothing else.
        const auto acceptCall = std::find_if(world.store.travels.begin(), world.store.travels.end(),
            [](const auto& call) { return call.first == TravelOperation::acceptInvite; });
        EXPECT_EQ(acceptCall != world.store.travels.end(), outcome != Outcome::declined);
        if (acceptCall != world.store.travels.end())
            EXPECT_EQ(acceptCall->second, (Json { { "token", kToken.toStdString() } }));
        EXPECT_EQ(world.messenger->isShowing(), outcome == Outcome::failed);
        EXPECT_EQ(world.importFailures(QStringLiteral("file_import")), 0)
            << "the data layer journals a failed invitation itself";
    }
}

TEST(IncomingItemsTest, SharedRouteTextFollowsTheImportPagesResult)
{
    enum class Page { saved, placesSaved, left, notRoute };
    for (const Page page : { Page::saved, Page::placesSaved, Page::left, Page::notRoute }) {
        SCOPED_TRACE(int(page));
        IncomingWorld world;
        std::optional<AppleMapsRouteImportArgs> opened;
        world.links.appleMapsRouteImport
            = [](const AppleMapsRouteImportArgs&) -> QCoro::Task<bool> { co_return true; };
        // The current result is captured by value and the surrounding variables by reference. For
        // a page that is left, no callback is made, and the shell must take the plain return as no
        // result.
        world.links.appleMapsRouteImportPage
            = [&, page](QWidget*, const AppleMapsRouteImportArgs& args) -> QCoro::Task<void> {
            opened = args;
            if (page == Page::saved)
                args.onFinished(AppleRouteImportResult::saved);
            else if (page == Page::placesSaved)
                args.onFinished(AppleRouteImportResult::placesSaved);
            else if (page == Page::notRoute)
                args.onFinished(AppleRouteImportResult::notRoute);
            co_return;
        };
        world.startIncoming();
        IncomingItem item = textItem(QStringLiteral("https://maps.apple.com/?saddr=Roma&daddr=Napoli"));
        // The flag is set to show that it reaches the import page. A cut text still opens that
        // page, even though the notice would describe it only as coming from a link.
        item.truncated = true;
        world.service.add(item);
        settle();
        // The shell is moved away from both possible targets, so the Tours tab after a saved route
        // and the Map tab after saved places must each come from a real switch.
        world.probe().select(homeLocationsTab);
        world.probe().receive(item);
        settle();
        ASSERT_TRUE(opened);
        // The shell asks the page to report a text that is no route. With that answer the item
        // stays queued and the received-content page opens in its place.
        EXPECT_TRUE(opened->answerNotRoute);
        EXPECT_TRUE(opened->truncated);
        EXPECT_EQ(opened->text, *item.sharedText);
        // Either kind of saving uses the item up. Leaving the page or learning that the text is no
        // route keeps it.
        EXPECT_EQ(world.service.items().isEmpty(), page == Page::saved || page == Page::placesSaved);
        if (page == Page::saved)
            EXPECT_EQ(world.shell->selectedTab(), homeToursTab);
        if (page == Page::placesSaved)
            EXPECT_EQ(world.shell->selectedTab(), homeMapTab);
        EXPECT_EQ(world.find("received-content-page") != nullptr, page == Page::notRoute);
    }
}

TEST(IncomingItemsTest, PlainTextIsRemovedOnlyAfterTheEditorSaved)
{
    IncomingWorld world;
    QList<QString> queries;
    // The search stub chooses a place at once, so each pass goes straight on from the search to
    // the editor.
    world.links.placeSearch = [&](QWidget*, const PlaceSearchArgs& args) -> QCoro::Task<void> {
        queries << args.initialQuery;
        args.onClosed(place(QStringLiteral("Trattoria da Enzo")));
        co_return;
    };
    // The editor stub reads this by reference each time it runs. Empty means closed without
    // saving; the second pass fills it with a stored place.
    std::optional<SavedPlace> editorSaves;
    QList<SavedPlace> edited;
    world.links.placeEditor = [&](QWidget*, const PlaceEditorArgs& args) -> QCoro::Task<void> {
        edited << *args.place;
        args.onClosed(editorSaves);
        co_return;
    };
    world.startIncoming();
    const IncomingItem item = textItem(QStringLiteral("Trattoria da Enzo, Via dei Vascellari 29, Roma"));
    world.service.add(item);
    settle();

    // Both passes use the same world and the same item, so the unsaved one must run first: it has
    // to leave the item queued for the second to open again.
    for (const bool saves : { false, true }) {
        SCOPED_TRACE(saves);
        if (saves) {
            SavedPlace stored = place(QStringLiteral("Trattoria da Enzo"));
            stored.id = QStringLiteral("p-1");
            editorSaves = stored;
        }
        world.click("open-incoming-content");
        ASSERT_TRUE(world.find("received-content-page"));
        world.click("received-content-search");
        EXPECT_EQ(queries.last(), *item.sharedText) << "plain text is searched whole";
        ASSERT_TRUE(spinUntil([&] { return !world.probe().receiving(); }, 5'000));
        settle();
        EXPECT_FALSE(world.find("received-content-page"));
        EXPECT_EQ(edited.last().name, "Trattoria da Enzo");
        EXPECT_EQ(world.service.items().isEmpty(), saves);
    }
}

TEST(IncomingItemsTest, LinkDialogTextTakesTheSameRoadWithoutTheQueue)
{
    IncomingWorld world;
    QList<QString> queries;
    // This search closes without calling back, so no place is chosen and the received-content page
    // stays open.
    world.links.placeSearch = [&](QWidget*, const PlaceSearchArgs& args) -> QCoro::Task<void> {
        queries << args.initialQuery;
        co_return;
    };
    world.startIncoming();
    // The call is started and not awaited, because it cannot finish before the dialog has been
    // filled in and confirmed below.
    auto done = world.probe().receiveLink();
    settle();
    auto* field = world.find<FormattedTextEdit>("add-from-link-text");
    ASSERT_TRUE(field);
    // The spaces around the link must not make it count as plain text. If they did, the search
    // would open with the address as its query.
    QTest::keyClicks(field, QStringLiteral("  https://example.org/trattoria  "));
    world.click("add-from-link-confirm");
    ASSERT_TRUE(world.find("received-content-page"));
    EXPECT_FALSE(world.noticeShown()) << "never queued";
    world.click("received-content-search");
    EXPECT_EQ(queries, QList<QString> { QString() }) << "a link is no place name";
}

TEST(IncomingItemsTest, RemovingDeletesOnlyTheServicesOwnCopies)
{
    QTemporaryDir user, temporary;
    IncomingShareService service(
        nullptr, QUrl(QStringLiteral("https://example.co")), QStringLiteral("orvanta"));
    // This folder is the boundary: a file inside it is a copy the service may delete, and anything
    // outside belongs to the user.
    service.setTemporaryFolder(temporary.path());
    const auto touch = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const QString original = user.filePath(QStringLiteral("rome.kml"));
    const QString copy = temporary.filePath(QStringLiteral("rome.kml"));
    // As text this path begins with the temporary folder, but it leads out again. With folders
    // /tmp/t and /tmp/u it reads /tmp/t/../u/rome.kml, which is the user's /tmp/u/rome.kml, so
    // comparing prefixes would not be enough.
    const QString sneaky
        = temporary.filePath(QStringLiteral("../") + QFileInfo(user.path()).fileName() + "/rome.kml");
    const QString linked = temporary.filePath(QStringLiteral("link.kml"));
    touch(original);
    touch(copy);
    // The link lies inside the temporary folder while its target is the user's file, so where the
    // link sits must not decide alone.
    ASSERT_TRUE(QFile::link(original, linked));
    struct Case {
        QString path;
        bool deleted;
    };
    // The expected value is about the copy, whichever path the case removes. The copy's own case
    // must therefore come last, since the earlier ones check that it still exists. It is given as
    // a file URL, a form the service must also understand.
    for (const Case& c : { Case { original, false }, Case { sneaky, false }, Case { linked, false },
             Case { QUrl::fromLocalFile(copy).toString(), true } }) {
        SCOPED_TRACE(c.path.toStdString());
        IncomingItem item;
        item.filePath = c.path;
        service.add(item);
        service.remove(item);
        EXPECT_TRUE(service.items().isEmpty());
        EXPECT_TRUE(QFile::exists(original)) << "the user's file stays";
        EXPECT_EQ(!QFile::exists(copy), c.deleted);
    }
}

// The received-content page on its own.

TEST(ReceivedContentTest, SearchQueryOfAReceivedText)
{
    // A text that is a single web or FTP link gives an empty query. A colon alone does not make a
    // link, as the hotel and mail cases show, and other text comes back unchanged, leading spaces
    // included.
    const std::vector<std::pair<QString, QString>> cases {
        { "https://maps.example.com/place?id=1", "" },
        { "  http://example.org/a b", "  http://example.org/a b" }, // a space: not one link
        { "ftp://files.example.org/rome.kml", "" },
        { "Hotel:Roma", "Hotel:Roma" },
        { "mailto:ada@example.org", "mailto:ada@example.org" },
        { "Trattoria da Enzo, Roma", "Trattoria da Enzo, Roma" },
    };
    for (const auto& [text, query] : cases)
        EXPECT_EQ(receivedSearchQuery(text), query) << text.toStdString();
}

TEST(ReceivedContentTest, SuggestionsOfAnAiResult)
{
    // Five entries give three suggestions. The one with a number as its name and the one without a
    // query are skipped, a reason that is null or a number becomes empty, and an unknown field is
    // ignored.
    const Json result = Json::parse(R"({"suggestions": [
        {"name": "Roma", "reason": "Named in the shared text", "search_query": "Roma, IT"},
        {"name": "Napoli", "reason": null, "search_query": "Napoli, IT", "extra": 1},
        {"name": 7, "reason": "x", "search_query": "skipped"},
        {"name": "Bari", "reason": 3, "search_query": "Bari, IT"},
        {"name": "No query", "reason": "x"}]})");
    EXPECT_EQ(receivedSuggestions(result),
        (QList<ReceivedSuggestion> { { "Roma", "Named in the shared text", "Roma, IT" },
            { "Napoli", "", "Napoli, IT" }, { "Bari", "", "Bari, IT" } }));
    // A faulty entry is only skipped, but a wrong overall shape is an error: no list, something
    // else in its place, an entry that is not an object, or an answer that is not an object.
    for (const char* bad : { R"({})", R"({"suggestions": {}})", R"({"suggestions": ["Roma"]})", R"([])" })
        EXPECT_THROW(receivedSuggestions(Json::parse(bad)), FormatError) << bad;
}

TEST(ReceivedContentTest, AiSuggestionsInOrderAndAFailureKeepsThem)
{
    World world;
    int answer = 0;
    world.store.onAiRequest = [&](const Json& request) -> Json {
        // The request is compared as text, so the order of its keys counts as well as their
        // values.
        EXPECT_EQ(request.dump(), R"({"action":"shared_place","text":"Roma, Napoli, Bari","language":"en"})");
        // From the second request on, the answer holds a string where the list belongs, which the
        // page must treat as a failure.
        if (answer++ > 0)
            return Json { { "suggestions", "none" } };
        return Json::parse(R"({"suggestions": [
            {"name": "Roma", "reason": "Named", "search_query": "Roma, IT"},
            {"name": "Napoli", "reason": null, "search_query": "Napoli, IT"},
            {"name": "Bari", "reason": "Named", "search_query": "Bari, IT"}]})");
    };
    QList<QString> queries;
    world.links.placeSearch = [&](QWidget*, const PlaceSearchArgs& args) -> QCoro::Task<void> {
        queries << args.initialQuery;
        co_return;
    };
    ReceivedContentArgs args;
    args.text = QStringLiteral("Roma, Napoli, Bari");
    args.store = &world.store;
    auto* page = new ReceivedContentPage(args, world.navigator);
    world.navigator->pushPage(page);
    settle();

    world.find<QAbstractButton>("received-content-identify")->click();
    ASSERT_TRUE(spinUntil([&] { return !page->isBusy(); }, 5'000));
    const QList<ReceivedSuggestion> three = page->suggestions();
    ASSERT_EQ(three.size(), 3);
    EXPECT_TRUE(world.find("received-suggestion-2"));
    EXPECT_EQ(three[1].reason, "");
    EXPECT_EQ(three[2].name, "Bari");

    // The names of the widgets count from zero, so this button belongs to the second suggestion.
    // It searches for the suggestion's query, "Napoli, IT", and not for its name.
    world.find<QAbstractButton>("received-suggestion-verify-1")->click();
    settle();
    EXPECT_EQ(queries, QList<QString> { "Napoli, IT" });
    EXPECT_TRUE(world.find("received-content-page")) << "a search left without a choice keeps the page";

    // The same button now leads to the faulty answer. The page must keep the three earlier
    // suggestions and tell the user that the AI is unavailable.
    world.find<QAbstractButton>("received-content-identify")->click();
    ASSERT_TRUE(spinUntil([&] { return !page->isBusy(); }, 5'000));
    EXPECT_EQ(page->suggestions(), three) << "a failure keeps the earlier suggestions";
    EXPECT_EQ(world.messenger->currentText(), textsOf(page).aiUnavailable());
}
