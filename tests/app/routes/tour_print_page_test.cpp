/*
 * Drives the print page of a tour from building its preview to printing or exporting the PDF, on a
 * fake printer, a fake store and a route cache that counts its requests. The page asks the cache
 * for legs only when the chosen content needs distances, then makes the document, and an output
 * waits for that document. Holding the cache's gate therefore freezes the page while it is still
 * preparing. What happened is read back from three places: the page's state, the printer's calls
 * and the journal entries in the store. The last test covers the content options on their own.
 */
#include "core/errors.h"
#include "platform/printing.h"
#include "routes/tour_route_cache.h"
#include "routes/ui/tour_print_page.h"
#include "support/fake_places_store.h"
#include "support/spin_until.h"

#include <QDir>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::FakePlacesStore;

namespace {

class CountingCache : public TourRouteCache {
public:
    CountingCache()
        : TourRouteCache(TravelServices {})
    { }
    int asked = 0;
    // While held, legs wait until the test releases them.
    bool hold = false;
    // One gate for all held legs: setting it once releases them together, and legs asked for later
    // pass straight through.
    Completion<void> gate;
    QCoro::Task<TravelRoute> detailedRoute(PlacePoint, PlacePoint, QString mode) override
    {
        ++asked;
        if (hold) {
            // The copy lives in the coroutine itself and shares the gate's state, so the wait does
            // not lean on the member.
            Completion<void> waiting = gate;
            co_await waiting;
        }
        co_return TravelRoute(1000, mode, 60.0);
    }
};

// The fakes behind one page. The page gets a plain pointer to `store`, so a world must outlive its
// page; the tests declare it first.
struct PrintWorld {
    FakePlacesStore store;
    std::shared_ptr<FakePrinting> printing = std::make_shared<FakePrinting>();
    std::shared_ptr<CountingCache> cache = std::make_shared<CountingCache>();

    TourPrintArgs args()
    {
        TourPrintArgs args;
        // The colon is deliberate: it cannot stay in a file name, and the output test expects
        // "Lyon_ day 1".
        args.tourName = QStringLiteral("Lyon: day 1");
        args.days = 1;
        // Three stops make two legs, the number of requests that one run of distances costs.
        for (int i = 0; i < 3; ++i) {
            SavedPlace place;
            place.name = QStringLiteral("Stop %1").arg(i + 1);
            place.point = { 45.0 + i * 0.01, 4.8 };
            args.stops.append(TourStop(place, QString::number(i)));
        }
        args.store = &store;
        args.routeCache = cache;
        return args;
    }

    // The journal entries of exports, as "verb detail".
    QStringList journal() const
    {
        QStringList entries;
        for (const auto& [operation, arguments] : store.travels) {
            // The store records other operations too; only activity of the kind "export" belongs
            // in the list.
            if (operation == TravelOperation::recordActivity && arguments.value("kind", "") == "export")
                entries.append(QString::fromStdString(
                    arguments.value("verb", "") + " " + arguments.value("detail", "")));
        }
        return entries;
    }
};

// Waits for the building to end, whatever the result, so a test that needs a finished document
// checks for `ready` as well.
bool ready(TourPrintPage* page)
{
    return spinUntil([page] { return page->previewState() != TourPrintPage::PreviewState::building; });
}

} // namespace

TEST(TourPrintPage, DistancesComputedOnceAndOnlyWhenNeeded)
{
    PrintWorld world;
    auto page = std::make_unique<TourPrintPage>(world.args(), TourPrintContent::itinerary, world.printing);
    ASSERT_TRUE(ready(page.get()));
    EXPECT_EQ(page->previewState(), TourPrintPage::PreviewState::ready);
    // The itinerary prints no distances, so no leg is requested.
    EXPECT_EQ(page->distanceRuns(), 0);

    page->changeContent(TourPrintContent::routes);
    ASSERT_TRUE(ready(page.get()));
    EXPECT_EQ(page->distanceRuns(), 1);
    EXPECT_EQ(world.cache->asked, 2);

    page->changeContent(TourPrintContent::all);
    ASSERT_TRUE(ready(page.get()));
    // "Everything" needs distances too, but takes those computed for the routes.
    EXPECT_EQ(page->distanceRuns(), 1);

    // The same content again changes nothing: the document is not rebuilt.
    page->changeContent(TourPrintContent::all);
    // Checked without waiting: a rebuild would have put the state back to `building`.
    EXPECT_EQ(page->previewState(), TourPrintPage::PreviewState::ready);
    EXPECT_EQ(page->content(), TourPrintContent::all);
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("tour-print-change-content"))->text(),
        QStringLiteral("Everything"));

    const QString renders = QStringLiteral(ORVANTA_RENDER_DIR);
    QDir().mkpath(renders);
    page->resize(720, 900);
    EXPECT_TRUE(page->grab().save(renders + QStringLiteral("/tour-print-page.png")));
}

TEST(TourPrintPage, OutputsAndTheirJournal)
{
    // `done` is the printer's answer, where false means the dialog was dismissed, and `fail` makes
    // the printer fail. `journal` lists the start and the outcome, and `call` is the kind of
    // printer call expected.
    const struct {
        const char* name;
        bool print;
        bool done;
        bool fail;
        QStringList journal;
        QString call;
    } cases[] = {
        { "printed", true, true, false, { "started tour_print", "completed tour_print" }, "print" },
        { "print cancelled", true, false, false, { "started tour_print", "cancelled tour_print" }, "print" },
        { "exported", false, true, false, { "started tour_pdf", "completed tour_pdf" }, "share" },
        { "export failed", false, true, true, { "started tour_pdf", "failed tour_pdf" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintWorld world;
        world.printing->setResult(c.done);
        world.printing->setFail(c.fail);
        // Keeps the preview building, so the button is certain to be pressed before a document
        // exists.
        world.cache->hold = true;
        auto page = std::make_unique<TourPrintPage>(world.args(), TourPrintContent::routes, world.printing);
        // Pressed before the preview is ready: the output waits for the document.
        EXPECT_EQ(page->previewState(), TourPrintPage::PreviewState::building);
        page->findChild<QPushButton*>(
                QString::fromLatin1(c.print ? "print-tour-document" : "export-tour-pdf"))
            ->click();
        EXPECT_TRUE(page->isBusy());
        EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("tour-print-change-content"))->isEnabled());
        EXPECT_TRUE(world.printing->calls().isEmpty());
        world.cache->gate.setValue();
        // Waits for the second entry as well as for the page to be idle, since the outcome is what
        // the case compares.
        ASSERT_TRUE(spinUntil([&] { return !page->isBusy() && world.journal().size() >= 2; }));
        EXPECT_EQ(world.journal(), c.journal);
        const auto& calls = world.printing->calls();
        // A failing export may or may not be recorded by the fake, so both are accepted.
        if (c.call.isEmpty()) {
            EXPECT_TRUE(calls.isEmpty() || calls.size() == 1);
        } else {
            ASSERT_EQ(calls.size(), 1);
            EXPECT_EQ(calls.first().kind, c.call);
            EXPECT_EQ(calls.first().name, QStringLiteral("Orvanta - Lyon_ day 1.pdf"));
            // A PDF file starts with this signature, so the printer received a document and not
            // empty data.
            EXPECT_TRUE(calls.first().pdf.startsWith("%PDF-"));
        }
    }
}

// "Cancelled" is a dismissed print dialog or share sheet: leaving while the document is prepared
// records nothing beyond the start.
TEST(TourPrintPage, LeavingDuringAnOutputRecordsNoCancellation)
{
    PrintWorld world;
    world.cache->hold = true;
    auto page = std::make_unique<TourPrintPage>(world.args(), TourPrintContent::all, world.printing);
    runDetached(page->output(true));
    ASSERT_TRUE(spinUntil([&] { return world.journal().size() >= 1; }, 5000));
    // Destroys the page while its output still waits for a leg; the gate opens only afterwards.
    page.reset();
    world.cache->gate.setValue();
    // Gives the released legs several turns of the event loop, so that a late journal entry or
    // print call would show up in the checks.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(world.journal(), QStringList({ "started tour_print" }));
    EXPECT_TRUE(world.printing->calls().isEmpty());
}

TEST(TourPrintOptions, DialogFromSixHundredPixels)
{
    // The limit is inclusive: 599 still gives no dialog, 600 does.
    EXPECT_FALSE(tourPrintOptionsAsDialog(599));
    EXPECT_TRUE(tourPrintOptionsAsDialog(600));
    const TourPrintSwitches all { true, true, true, true };
    const TourPrintSwitches routes { false, true, false, true };
    const TourPrintSwitches notes { true, false, true, false };
    EXPECT_EQ(tourPrintSwitches(TourPrintContent::all), all);
    EXPECT_EQ(tourPrintSwitches(TourPrintContent::itinerary), TourPrintSwitches {});
    EXPECT_EQ(tourPrintSwitches(TourPrintContent::routes), routes);
    EXPECT_EQ(tourPrintSwitches(TourPrintContent::notes), notes);

    // Starts on a value other than the one clicked, so the check proves that the callback ran.
    TourPrintContent chosen = TourPrintContent::all;
    bool closed = false;
    TourPrintOptions options(
        QStringLiteral("Lyon"), [&](TourPrintContent c) { chosen = c; }, [&] { closed = true; });
    options.findChild<QPushButton*>(QStringLiteral("tour-print-content-notes"))->click();
    EXPECT_EQ(chosen, TourPrintContent::notes);
    options.findChild<QAbstractButton*>(QStringLiteral("tour-print-options-close"))->click();
    EXPECT_TRUE(closed);
}
