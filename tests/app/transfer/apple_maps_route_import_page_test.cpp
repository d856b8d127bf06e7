// The Apple Maps import page over a scripted map page and recording neighbours: how a reading ends,
// what must be settled before Continue, the guide's resolution with its cut-off, and what reaches the
// tour editor and the archive.
#include "links/map.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "links/tours.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/apple_guide_writer.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "transfer/ui/apple_maps_route_import_page.h"
#include "ui/theme/orvanta_theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::coordinateEntry;
using orvanta::test::identifierEntry;
using orvanta::test::ProtoWriter;
using orvanta::test::spinUntil;

namespace {

// Opens the import page on a navigator in a real widget tree and follows a link from its text to a
// draft, to chosen places and on to the editor, the map or the archive. The map page is a
// coroutine that answers from the fixture's table, and the neighbours record their arguments and
// reply at once. Tests set up those answers first, then open the page, act on it and compare its
// state, its visible controls and what the neighbours received. How the page ends is seen in two
// separate values, the reported result and the closing of its route.
QString guideLink(const ProtoWriter& guide)
{
    return QStringLiteral("https://guides.apple.com/?user=")
        + QString::fromLatin1(QUrl::toPercentEncoding(guide.base64()));
}

// Has neither an id nor a provider id, so it counts as a place that is not in the archive.
SavedPlace found(const QString& name, double latitude)
{
    SavedPlace place;
    place.name = name;
    place.point = PlacePoint { latitude, 9 };
    place.provider = QStringLiteral("apple");
    return place;
}

struct RouteImportPage : ::testing::Test {
    InMemoryPlacesStore store;
    NeighbourLinks links;
    QList<SavedPlace> savedPlaces;
    AppleMapsRouteImportPage* page = nullptr;
    // Set by the page's own report, while `closed` follows the route; tests check both, since a
    // page can be closed without reporting anything.
    std::optional<AppleRouteImportResult> result;
    bool closed = false;

    // The map page: identifiers it knows, requests it got, and a resolution that never answers.
    QMap<QString, SavedPlace> known;
    // Method names only, in the order asked, so tests can count calls and notice one that should
    // not have been made.
    QStringList requests;
    bool resolveHangs = false;
    // Recording neighbours.
    std::optional<SavedPlace> searchAnswer;
    QStringList searchQueries;
    std::optional<TourEditorArgs> editor;
    bool editorSaves = false;
    std::optional<AddPlacesToMapArgs> added;
    std::optional<FullMapArgs> preview;
    // Last, so the pages go before what their map page and neighbours record into.
    QWidget host;
    Navigator* navigator = nullptr;

    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.resize(480, 900);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        // A route below the import page, so that the page can be popped and leave something
        // behind.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        links.placeSearch = [this](QWidget*, const PlaceSearchArgs& args) -> QCoro::Task<void> {
            searchQueries << args.initialQuery;
            // An empty searchAnswer stands for a search that was closed without a choice.
            if (args.onClosed)
                args.onClosed(searchAnswer);
            co_return;
        };
        links.tourEditor = [this](QWidget*, const TourEditorArgs& args) -> QCoro::Task<void> {
            editor = args;
            // Without this call the editor counts as left unsaved, which must keep the import page
            // open.
            if (editorSaves && args.onSaved)
                args.onSaved();
            co_return;
        };
        links.addPlacesToMap = [this](const AddPlacesToMapArgs& args) -> QCoro::Task<bool> {
            added = args;
            co_return true;
        };
        links.fullMap = [this](QWidget*, const FullMapArgs& args) -> QCoro::Task<void> {
            preview = args;
            co_return;
        };
        NeighbourLinks::install(&host, &links);
        host.show();
    }

    MapRequest mapPage()
    {
        return [this](QString method, Json args) -> QCoro::Task<std::optional<Json>> {
            requests << method;
            // The country is in lower case on purpose: the page is expected to store "PT".
            if (method == u"geography")
                co_return Json { { "city", "Lisbon" }, { "country", "pt" } };
            // Everything else, cancelResolve included, is recorded above and answered with
            // nothing.
            if (method != u"resolve")
                co_return std::nullopt;
            if (resolveHangs) {
                // Nobody completes this, so the request stays pending until its coroutine is
                // destroyed.
                Completion<std::optional<Json>> never;
                co_return co_await never;
            }
            const QString identifier = QString::fromStdString(args["identifier"].get<std::string>());
            // An unknown identifier gives no value rather than an error, which is what the page
            // counts as a miss.
            if (!known.contains(identifier))
                co_return std::nullopt;
            const SavedPlace& place = known[identifier];
            co_return Json { { "name", place.name.toStdString() }, { "latitude", place.point.latitude },
                { "longitude", place.point.longitude }, { "providerId", identifier.toStdString() } };
        };
    }

    // `incoming` stands for content shared from another app, where a text that is no route closes
    // the page instead of showing a message. With a text this returns once the reading has ended
    // in a draft, an error or the page's closing. An empty text starts no reading, so there is
    // nothing to wait for.
    void open(const QString& text, bool incoming = false, bool truncated = false)
    {
        AppleMapsRouteImportArgs args;
        args.store = &store;
        args.places = savedPlaces;
        args.text = text;
        args.truncated = truncated;
        args.sharedContent = incoming;
        args.answerNotRoute = incoming;
        args.onFinished = [this](AppleRouteImportResult answer) { result = answer; };
        AppleRouteImportEnvironment environment;
        environment.mapRequest = mapPage();
        page = new AppleMapsRouteImportPage(args, environment);
        Route* route
            = navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("apple-route-import")));
        // The host is the context because it outlives the route.
        QObject::connect(route, &Route::popped, &host, [this](const QVariant&) { closed = true; });
        if (!text.isEmpty())
            ASSERT_TRUE(spinUntil(
                [&] { return closed || (!page->loading() && (page->draft() || page->error())); }, 5000));
    }

    // Null for a hidden widget as well as a missing one, so a null result means the user does not
    // see it.
    template <typename W> W* shown(const char* name) const
    {
        W* widget = host.findChild<W*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(&host) ? widget : nullptr;
    }
    // Missing, hidden and disabled all count as not enabled.
    bool enabled(const char* name) const
    {
        auto* button = host.findChild<QPushButton*>(QString::fromLatin1(name));
        return button && button->isVisibleTo(&host) && button->isEnabled();
    }
};

} // namespace

TEST_F(RouteImportPage, ASinglePlaceClosesIncomingContentButShowsItsMessageWhenPasted)
{
    const QString single = QStringLiteral("Dinner: https://maps.apple.com/?q=Trattoria&ll=41.9,12.5");
    open(single, true);
    EXPECT_TRUE(closed);
    EXPECT_EQ(result, AppleRouteImportResult::notRoute);

    // Both still hold the outcome of the first page and would hide what the second one does.
    closed = false;
    result.reset();
    open(QString());
    // Text set by hand is read only when load() is called.
    page->setLinkText(single);
    QCoro::waitFor(page->load());
    EXPECT_FALSE(closed);
    EXPECT_EQ(page->error(), AppleRouteError::notRoute);
    auto* message = shown<QLabel>("apple-route-error");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(),
        QStringLiteral("Share a Guide or route from Apple Maps. This link contains a single place."));
    EXPECT_TRUE(enabled("read-apple-route"));
}

TEST_F(RouteImportPage, ACutTextIsTooLargeUntilTheUserChangesIt)
{
    // The link is short and valid by itself; only the truncated flag makes it too large.
    const QString text = QStringLiteral("https://maps.apple.com/?daddr=Milan");
    open(text, true, true);
    EXPECT_EQ(page->error(), AppleRouteError::tooLarge);
    EXPECT_EQ(shown<QLabel>("apple-route-error")->text(),
        QStringLiteral("Up to 200 places per Guide, 50 route stops and 16 KB per link."));
    // Reading the same text again must not get past the cut, since what was lost is still missing.
    QCoro::waitFor(page->load());
    EXPECT_EQ(page->error(), AppleRouteError::tooLarge);

    // One added space counts as a change, after which the same link is read normally.
    page->setLinkText(text + u' ');
    EXPECT_FALSE(page->error()) << "editing clears the message";
    QCoro::waitFor(page->load());
    EXPECT_FALSE(page->error());
    ASSERT_TRUE(page->draft());
    // The link names a destination but no start, so the page shows the current position as origin.
    EXPECT_TRUE(shown<QLabel>("apple-route-current-origin"));
}

TEST_F(RouteImportPage, AddressesNeedAPlaceBeforeContinuingAndUnselectingAllDisablesEverything)
{
    // Point 0 has coordinates and gets a place at once; points 1 and 2 are mere addresses and have
    // none until the user searches.
    open(QStringLiteral("https://maps.apple.com/directions?source=45.46,9.19&waypoint=Duomo+di+Como"
                        "&destination=Bellagio&mode=walking"));
    ASSERT_TRUE(page->draft());
    EXPECT_EQ(page->mode(), QStringLiteral("walking"));
    EXPECT_FALSE(page->ready());
    EXPECT_FALSE(enabled("apple-route-continue"));
    auto* subtitle = host.findChild<QWidget*>(QStringLiteral("apple-route-point-1"))
                         ->findChild<QLabel*>(QStringLiteral("apple-route-point-subtitle"));
    EXPECT_EQ(subtitle->text(), QStringLiteral("Confirm the place using search"));

    searchAnswer = found(QStringLiteral("Duomo di Como"), 45.81);
    QCoro::waitFor(page->choose(1));
    // The search starts with the address from the link, its "+" signs turned into spaces.
    EXPECT_EQ(searchQueries, QStringList { QStringLiteral("Duomo di Como") });
    EXPECT_FALSE(page->ready()) << "Bellagio still has no place";
    // Only selected points need a place, so dropping Bellagio is as good as finding it.
    page->setSelected(2, false);
    EXPECT_TRUE(page->ready());
    EXPECT_TRUE(enabled("apple-route-continue"));
    EXPECT_TRUE(enabled("apple-route-preview"));
    EXPECT_TRUE(enabled("apple-route-add-all"));

    // The made place of a coordinate point.
    const QList<TourStop> stops = page->stops();
    ASSERT_EQ(stops.size(), 2);
    // A bare coordinate has no name, so the stop is named by its position and keeps the
    // coordinates as its address.
    EXPECT_EQ(stops[0].place.name, QStringLiteral("Stop 1"));
    EXPECT_EQ(stops[0].place.address, QStringLiteral("45.46,9.19"));
    EXPECT_EQ(stops[0].place.provider, QStringLiteral("apple"));
    EXPECT_FALSE(stops[0].place.id);
    // Neither id is set because the place is not in the archive.
    EXPECT_FALSE(stops[0].placeId);

    page->setSelected(0, false);
    page->setSelected(1, false);
    // Having no unsettled point is not enough: at least one must be selected.
    EXPECT_FALSE(page->placesReady());
    for (const char* button : { "apple-route-continue", "apple-route-preview", "apple-route-add-all" })
        EXPECT_FALSE(enabled(button)) << button;
}

TEST_F(RouteImportPage, WithoutAModeContinueWaitsForTheChoice)
{
    // Both ends are coordinates, so the missing travel mode is all that holds Continue back.
    open(QStringLiteral("https://maps.apple.com/?saddr=1,2&daddr=3,4"));
    EXPECT_FALSE(page->mode());
    EXPECT_TRUE(page->placesReady());
    EXPECT_FALSE(enabled("apple-route-continue"));
    page->setMode(QStringLiteral("transit"));
    EXPECT_TRUE(enabled("apple-route-continue"));

    // Leaving the editor without saving keeps the page and its draft.
    QCoro::waitFor(page->continueToEditor());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->initialStops.size(), 2);
    EXPECT_EQ(editor->initialMode, QStringLiteral("transit"));
    EXPECT_EQ(editor->initialName, QStringLiteral("Tour from Apple Maps"));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(page->draft());
    EXPECT_FALSE(page->saving());

    // The draft survived the first visit, so the same page can go to the editor again and now ends
    // as saved.
    editorSaves = true;
    QCoro::waitFor(page->continueToEditor());
    EXPECT_TRUE(closed);
    EXPECT_EQ(result, AppleRouteImportResult::saved);
}

TEST_F(RouteImportPage, GuidesResolveIdentifiersUntilThreeInARowAreUnknown)
{
    // Saved: the fifth identifier. The map page knows the first only.
    SavedPlace mine = found(QStringLiteral("My Belém"), 38.69);
    mine.id = QStringLiteral("11111111-1111-4111-8111-111111111111");
    // The provider id links this saved place to the guide's fifth identifier.
    mine.providerId = QStringLiteral("I0000000000000005");
    savedPlaces = { mine };
    known.insert(QStringLiteral("I0000000000000001"), found(QStringLiteral("Alfama"), 38.71));
    ProtoWriter guide;
    guide.text(1, QStringLiteral("Lisbon"));
    guide.message(2, coordinateEntry(QStringLiteral("Rossio"), 38.714, -9.139));
    // The coordinate entry is point 0, so identifier n ends up at point n.
    for (quint64 id = 1; id <= 6; ++id)
        guide.message(2, identifierEntry(id, 9902));
    open(guideLink(guide));

    ASSERT_TRUE(page->draft());
    EXPECT_TRUE(page->draft()->isGuide);
    EXPECT_EQ(requests.count(QStringLiteral("geography")), 1);
    // 1 found; 2, 3, 4 missed, so 5 and 6 are not asked.
    EXPECT_EQ(requests.count(QStringLiteral("resolve")), 4);
    const auto& places = page->places();
    EXPECT_EQ(places[0]->city, QStringLiteral("Lisbon"));
    EXPECT_EQ(places[0]->country, QStringLiteral("PT"));
    EXPECT_EQ(places[1]->name, QStringLiteral("Alfama"));
    for (int i : { 2, 3, 4, 6 })
        EXPECT_FALSE(places[i]) << i;
    // Point 5 is filled from the saved places although its identifier was never asked for, so the
    // cut-off does not affect it.
    ASSERT_TRUE(places[5]);
    EXPECT_EQ(places[5]->id, mine.id);

    // The unresolved points have to go before the draft can be used; points 0, 1 and 5 remain.
    page->setSelected(2, false);
    page->setSelected(3, false);
    page->setSelected(4, false);
    page->setSelected(6, false);
    const QList<TourStop> stops = page->stops();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_FALSE(stops[0].placeId);
    // A saved place keeps its link to the archive, while the new one at stop 0 has no id to refer
    // to.
    EXPECT_EQ(stops[2].placeId, mine.id);
    // Rows: the placed, selected points first, then the others in point order.
    EXPECT_EQ(page->rowOrder().mid(3), (QList<int> { 2, 3, 4, 6 }));
    EXPECT_EQ(page->order(), TourOrder::clockwise);

    QCoro::waitFor(page->addAllToMap());
    ASSERT_TRUE(added);
    // The saved place is handed over too; leaving out what is already there is up to
    // addPlacesToMap.
    EXPECT_EQ(added->places.size(), 3);
    EXPECT_TRUE(closed);
    EXPECT_EQ(result, AppleRouteImportResult::placesSaved);
}

TEST_F(RouteImportPage, PlacesToReviewWaitForConfirmationOrAChoice)
{
    known.insert(QStringLiteral("I0000000000000001"), found(QStringLiteral("Unsure"), 38.71));
    known.insert(QStringLiteral("I0000000000000002"), found(QStringLiteral("Also unsure"), 38.72));
    ProtoWriter guide;
    guide.text(1, QStringLiteral("Review"));
    // Type code 1 is not one the decoder accepts without review, so both points start unreviewed
    // although the map page finds them.
    guide.message(2, identifierEntry(1, 1)).message(2, identifierEntry(2, 1));
    open(guideLink(guide));
    // With the mode settled, the pending review is the only thing keeping ready() false.
    page->setMode(QStringLiteral("walking"));
    EXPECT_EQ(page->reviewed(), (QList<bool> { false, false }));
    EXPECT_TRUE(shown<QWidget>("apple-route-review"));
    EXPECT_FALSE(page->ready());

    searchAnswer = found(QStringLiteral("Sure"), 38.73);
    // Picking a place by search settles the review of that point alone; the other one still waits.
    QCoro::waitFor(page->choose(0));
    EXPECT_EQ(page->reviewed(), (QList<bool> { true, false }));
    EXPECT_EQ(page->places()[0]->name, QStringLiteral("Sure"));

    ASSERT_TRUE(enabled("confirm-guide-places"));
    // Confirms whatever is still open and leaves the chosen place as it is.
    page->confirmPlaces();
    EXPECT_EQ(page->reviewed(), (QList<bool> { true, true }));
    EXPECT_FALSE(shown<QWidget>("apple-route-review"));
    EXPECT_TRUE(page->ready());

    QCoro::waitFor(page->preview());
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->scene.tour);
    EXPECT_EQ(preview->scene.places.size(), 2);
    // The preview is centred on the first stop.
    EXPECT_EQ(preview->scene.center, page->stops()[0].place.point);
    EXPECT_FALSE(preview->scene.showUserLocation);
}

TEST_F(RouteImportPage, ClosingDuringTheResolutionStopsItAndCancelsThePendingOne)
{
    // open() is not used here because it waits for the loading to end, which a hanging resolution
    // never lets happen.
    resolveHangs = true;
    ProtoWriter guide;
    guide.text(1, QStringLiteral("Slow"));
    guide.message(2, identifierEntry(1)).message(2, identifierEntry(2));
    AppleMapsRouteImportArgs args;
    args.store = &store;
    args.text = guideLink(guide);
    AppleRouteImportEnvironment environment;
    environment.mapRequest = mapPage();
    page = new AppleMapsRouteImportPage(args, environment);
    navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("apple-route-import")));
    ASSERT_TRUE(spinUntil([&] { return requests.contains(QStringLiteral("resolve")); }, 5000));
    EXPECT_TRUE(page->loading());

    navigator->removeRoute(Navigator::routeOf(page));
    // Removing the route has to tell the map page to give up the pending request, not merely
    // ignore its answer.
    ASSERT_TRUE(spinUntil([&] { return requests.contains(QStringLiteral("cancelResolve")); }, 5000));
    // The second identifier is never asked for, so the loop stopped with the page.
    EXPECT_EQ(requests.count(QStringLiteral("resolve")), 1);
}

TEST_F(RouteImportPage, PicturesOfAGuideAndOfAnError)
{
    ProtoWriter guide;
    guide.text(1, QStringLiteral("A day in Lisbon"));
    // Two places with coordinates and one identifier the map page does not know put settled and
    // unsettled rows into one picture.
    guide.message(2, coordinateEntry(QStringLiteral("Praça do Comércio"), 38.7075, -9.1364))
        .message(2, coordinateEntry(QStringLiteral("Castelo de São Jorge"), 38.7139, -9.1334))
        .message(2, identifierEntry(7, 1));
    open(guideLink(guide));
    EXPECT_TRUE(orvanta::test::matchesPageDump(host, QStringLiteral("apple-route-guide")));

    // Giving the destination twice makes the link invalid; neither value is preferred.
    page->setLinkText(QStringLiteral("https://maps.apple.com/?daddr=A&daddr=B"));
    QCoro::waitFor(page->load());
    EXPECT_EQ(page->error(), AppleRouteError::invalidLink);
    EXPECT_EQ(shown<QLabel>("apple-route-error")->text(),
        QStringLiteral("Invalid link or unsupported format. Paste one Apple Maps Guide or route."));
    EXPECT_TRUE(orvanta::test::matchesPageDump(host, QStringLiteral("apple-route-error")));
}
