// The AI proposal page offscreen on an in-memory store and a fake clock: the working panel and its
// elapsed time, the failure panel, the review's day selection, places and bar, saving, the preview's
// stops and the end of the session.
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "localization_scope.h"
#include "routes/ui/tour_ai_proposal_page.h"
#include "services/place_search_service.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/recording_map.h"
#include "support/task_capture.h"
#include "toolkit/controls.h"
#include "toolkit/navigator.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/snackbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The id keeps its default when none is passed, so a plain search result and a saved place can be
// told apart by it.
SavedPlace placeAt(const char* name, double latitude, double longitude, const char* id = nullptr)
{
    SavedPlace place;
    place.name = QString::fromUtf8(name);
    place.point = { latitude, longitude };
    if (id)
        place.id = QString::fromLatin1(id);
    return place;
}

// The key doubles as the name and gives the query, so entry("a", ...) searches for "a query", the
// text the place choice test expects. A place of std::nullopt makes an unresolved entry.
Proposal entry(const char* key, int day, std::optional<SavedPlace> place)
{
    Proposal proposal;
    proposal.key = QString::fromLatin1(key);
    proposal.name = proposal.key;
    proposal.searchQuery = proposal.key + QStringLiteral(" query");
    proposal.day = day;
    proposal.place = std::move(place);
    return proposal;
}

// A store whose AI answers wait until the test gives them.
class HeldAiStore : public InMemoryPlacesStore {
public:
    // Indexed by request over the whole host, not per page: a retry or a second opened page
    // appends its own answer, which is why later steps complete pending[1].
    std::vector<Completion<Json>> pending;
    // The coroutine suspends on its own copy of the completion while another copy stays in
    // pending. Completing that one with setValue or setError resumes the page, so a test decides
    // when the working state ends and how.
    QCoro::Task<Json> aiRequest(Json request) override
    {
        aiRequests.push_back(request);
        Completion<Json> answer;
        pending.push_back(answer);
        co_return co_await answer;
    }
};

// The store and the clock are declared before the window, so they are destroyed after it. The
// pages below the window are given pointers to both, and that order must stay.
struct PageHost {
    HeldAiStore store;
    FakeClock clock;
    QWidget window;
    Navigator* navigator = nullptr;
    NeighbourLinks links;
    // Handed to onClosed at each scripted search and not consumed by it, so the same answer serves
    // again until a test replaces it. Left empty, the search closes without a place.
    std::optional<SavedPlace> searchAnswer;
    std::vector<PlaceSearchArgs> searches;
    // Holds every attempt, failed ones too, because the stops are recorded before failSave is
    // looked at. The saved member is set only through onSaved.
    std::vector<QList<TourStop>> saves;
    bool failSave = false;
    std::optional<QList<TourStop>> saved;

    // The localizations and the links are put on the window before the first route is pushed, so
    // both are in place when a page is built. The callbacks capture this, so a host must not be
    // copied or moved.
    PageHost()
    {
        installLocalizations(&window, LocaleTag { QStringLiteral("en") });
        // Stands in for the search page without opening one: it notes the arguments and reports
        // the answer at once, before its task ends.
        links.placeSearch = [this](QWidget*, const PlaceSearchArgs& args) -> QCoro::Task<void> {
            searches.push_back(args);
            if (args.onClosed)
                args.onClosed(searchAnswer);
            co_return;
        };
        NeighbourLinks::install(&window, &links);
        window.resize(700, 800);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        // A route below the proposal page gives it something to close back to; the session test
        // counts on it when it expects a depth of 1.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        new SnackbarMessenger(&window);
        window.show();
    }

    // Pushes the page and lets its first events run, so a composition that starts on opening is
    // already waiting in the store on return. The pointer is a plain one: a test that closes the
    // page watches it through a QPointer.
    TourAiProposalPage* open(int days, QList<TourStop> stops = {}, TourPlanning planning = {})
    {
        TourAiProposalArgs args;
        args.store = &store;
        args.destination = QStringLiteral("Torino");
        args.days = days;
        args.stops = std::move(stops);
        args.planning = planning;
        args.savedPlaces = { placeAt("Valentino", 45.05, 7.68, "saved-park") };
        args.mapBuilder = [](const MapScene& scene) { return new test::RecordingMap(scene); };
        // The attempt is recorded before the error is thrown, so a failed save still counts in
        // saves.
        args.onSave = [this](QList<TourStop> stops) -> QCoro::Task<void> {
            saves.push_back(stops);
            if (failSave)
                throw StateError(QStringLiteral("Update not confirmed"));
            co_return;
        };
        args.onSaved = [this](QList<TourStop> stops) { saved = std::move(stops); };
        // The map page's search is not there offline: every look-up fails and leaves its entry open.
        auto search
            = std::make_shared<PlaceSearchService>([](QString, Json) -> QCoro::Task<std::optional<Json>> {
                  // This lambda has no co_await or co_return and so is no coroutine: the error
                  // leaves the call itself rather than the returned task.
                  throw UnsupportedError(QStringLiteral("No map"));
              });
        auto* page = new TourAiProposalPage(args, navigator, &clock, search);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("tour-ai-proposal")));
        test::settleEvents();
        return page;
    }
};

// Widgets given to deleteLater stay in the tree until their delete event runs. Those events are
// delivered first, so a null result really means that the part is gone and a replaced widget is
// not found in place of the new one.
template <typename T = QWidget> T* part(QWidget* page, const QString& name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return page->findChild<T*>(name);
}

QString labelText(QWidget* page, const char* name)
{
    auto* label = part<QLabel>(page, QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

// One page is taken through its three states in turn, the store's held answers driving each
// change: an error for the first request, a list of suggestions for the second.
TEST(TourAiProposalPage, WorkingElapsedTimeThenFailureThenReview)
{
    PageHost host;
    TourPlanning planning;
    planning.source = TourPlaceSource::newPlaces;
    TourAiProposalPage* page = host.open(2, {}, planning);
    ASSERT_TRUE(page->working());
    ASSERT_EQ(host.store.pending.size(), 1u);
    EXPECT_TRUE(part(page, QStringLiteral("tour-ai-working")));
    EXPECT_FALSE(part(page, QStringLiteral("use-ai-tour"))) << "no bottom bar while working";
    // 65000 ms are 1 minute and 5 seconds, shown as 01:05. The time moves only by this call, so
    // the page dump below stays the same on each run.
    host.clock.advance(65000);
    test::settleEvents();
    EXPECT_EQ(labelText(page, "tour-ai-elapsed"), QStringLiteral("Elapsed time: 01:05"));
    EXPECT_EQ(labelText(page, "tour-ai-progress"), QStringLiteral("Planning your tour…"));
    EXPECT_TRUE(orvanta::test::matchesPageDump(*page, QStringLiteral("tour-ai-working")));

    // A 403 alone would not give the quota text; the AI_DAILY_LIMIT code in its body does.
    host.store.pending[0].setError(
        std::make_exception_ptr(FunctionError(403, Json { { "error", "AI_DAILY_LIMIT" } })));
    test::settleEvents();
    EXPECT_FALSE(page->working());
    EXPECT_TRUE(page->failed());
    EXPECT_EQ(labelText(page, "tour-ai-error"),
        QStringLiteral("You have reached the daily AI request limit. Try again tomorrow."));
    // After a failure the save button exists but is disabled, whereas during the work it is
    // absent, so the pointer can be used here.
    EXPECT_FALSE(part<QAbstractButton>(page, QStringLiteral("use-ai-tour"))->isEnabled());
    EXPECT_TRUE(orvanta::test::matchesPageDump(*page, QStringLiteral("tour-ai-failure")));

    // Retry: an answer of suggestions only; the look-ups fail offline and leave both open.
    part<QAbstractButton>(page, QStringLiteral("retry-ai-tour"))->click();
    test::settleEvents();
    // The retry sends a request of its own; the first completion has already ended with the error.
    ASSERT_EQ(host.store.pending.size(), 2u);
    // Both suggestions lie on day 2 and leave day 1 empty, so the page has to move to day 2 by
    // itself for the shown day to match.
    host.store.pending[1].setValue(Json { { "days", 2 },
        { "stops",
            Json::array({ Json { { "day", 2 }, { "name", "Torino" }, { "search_query", "Torino" } },
                Json { { "day", 2 }, { "name", "Museums – Torino" },
                    { "search_query", "museums Torino" } } }) } });
    test::settleEvents();
    ASSERT_FALSE(page->working());
    EXPECT_FALSE(page->failed());
    ASSERT_EQ(page->proposals().size(), 2);
    EXPECT_EQ(page->shownDay(), 2);
    // A failed look-up counts as searched: both entries are done, and both still lack a position.
    EXPECT_EQ(page->searched(), 2);
    EXPECT_EQ(page->unresolved(), 2);
    EXPECT_EQ(labelText(page, "tour-ai-save-blocked"),
        QStringLiteral("To save, verify or deselect locations without a position: 2."));
    EXPECT_EQ(part<QAbstractButton>(page, QStringLiteral("verify-ai-tour-position"))->text(),
        QStringLiteral("Verifying places: 2"));
    EXPECT_FALSE(part<QAbstractButton>(page, QStringLiteral("use-ai-tour"))->isEnabled());
    EXPECT_TRUE(orvanta::test::matchesPageDump(*page, QStringLiteral("tour-ai-review-unresolved")));

    // Unticking both: nothing to save.
    page->setSelected(0, false);
    page->setSelected(1, false);
    // Entries without a position block saving only while they are ticked. With both unticked the
    // message changes from the positions to the empty selection, and the page still is not ready.
    EXPECT_EQ(
        labelText(page, "tour-ai-save-blocked"), QStringLiteral("Select at least one location to save."));
    EXPECT_FALSE(page->ready());
}

TEST(TourAiProposalPage, DaySelectionAndMovingAnEntry)
{
    // The two lengths lie on either side of the change of control: 7 days get a chip each, 8 days
    // get the previous and next buttons.
    for (const int days : { 7, 8 }) {
        SCOPED_TRACE(days);
        PageHost host;
        TourAiProposalPage* page = host.open(days);
        page->setProposals(
            { entry("a", 1, placeAt("A", 45.0, 7.0)), entry("b", 3, placeAt("B", 45.1, 7.1)) });
        EXPECT_EQ(part(page, QStringLiteral("proposal-day-chips")) != nullptr, days == 7);
        EXPECT_EQ(part(page, QStringLiteral("proposal-day-7")) != nullptr, days == 7);
        auto* previous = part<QAbstractButton>(page, QStringLiteral("proposal-previous-day"));
        EXPECT_EQ(previous != nullptr, days == 8);
        if (days == 8) {
            // The page opens on day 1, so there is no day before it. Day 8 is the last one and has
            // no entry, as the two lie on days 1 and 3, which brings up the empty text.
            EXPECT_FALSE(previous->isEnabled());
            page->showDay(8);
            EXPECT_FALSE(part<QAbstractButton>(page, QStringLiteral("proposal-next-day"))->isEnabled());
            EXPECT_TRUE(part<QAbstractButton>(page, QStringLiteral("proposal-previous-day"))->isEnabled());
            EXPECT_TRUE(part(page, QStringLiteral("proposal-no-stops")));
        }
    }

    // Moving an entry to day 5 also shows day 5.
    PageHost host;
    TourAiProposalPage* page = host.open(7);
    page->setProposals({ entry("a", 1, placeAt("A", 45.0, 7.0)) });
    // The task waits for an answer to the day question, so it runs detached while the test fills
    // in the field and confirms.
    runDetached(page->changeDay(0), QStringLiteral("day"));
    test::settleEvents();
    // The whole window is searched, so the field is found wherever in it the question opens.
    auto* value = host.window.findChild<QLineEdit*>(QStringLiteral("proposal-day-value"));
    ASSERT_TRUE(value);
    auto* confirmDay = host.window.findChild<QAbstractButton*>(QStringLiteral("confirm-proposal-day"));
    // For a tour of 7 days, 0 and 8 lie just outside the range, "2.0" is not written as a whole
    // number and the empty text is no number at all.
    for (const char* text : { "0", "8", "2.0", "" }) {
        value->setText(QString::fromLatin1(text));
        EXPECT_FALSE(confirmDay->isEnabled()) << text;
    }
    value->setText(QStringLiteral("5"));
    confirmDay->click();
    test::settleEvents();
    EXPECT_EQ(page->proposals()[0].day, 5);
    EXPECT_EQ(page->shownDay(), 5);
}

TEST(TourAiProposalPage, PlaceNamesLabelTheirChecksAsTyped)
{
    PageHost host;
    TourAiProposalPage* page = host.open(2);
    // Without a place the check is labelled with the proposal's own name. The other entry is named
    // "a" but shows the name of its place.
    Proposal unmatched = entry("b", 1, std::nullopt);
    unmatched.name = QStringLiteral("Bread & Butter");
    page->setProposals({ entry("a", 1, placeAt("Greece & Italy", 45.0, 7.0)), unmatched });
    for (const auto& [key, name] :
        { std::pair { "a", "Greece & Italy" }, std::pair { "b", "Bread & Butter" } }) {
        auto* check = part<QCheckBox>(page, QStringLiteral("proposal-select-") + QLatin1String(key));
        ASSERT_NE(check, nullptr) << key;
        // Qt reads a single & in a button's text as the mark of a shortcut letter and && as a
        // plain &. The raw text may therefore differ from the name, and the shown form is
        // compared.
        EXPECT_EQ(mnemonicShown(check->text()), QString::fromUtf8(name));
        EXPECT_TRUE(QKeySequence::mnemonic(check->text()).isEmpty());
    }
}

TEST(TourAiProposalPage, ChoosingAPlaceKeepsOrClearsTheTransfer)
{
    PageHost host;
    TourAiProposalPage* page = host.open(2);
    const SavedPlace museum = placeAt("Museo Egizio", 45.068, 7.684);
    Proposal first = entry("a", 1, museum);
    first.connection = TourConnection { QStringLiteral("driving"), PlacePoint { 45.1, 7.7 } };
    Proposal open = entry("b", 1, std::nullopt);
    // An empty query forces the fallback checked at the end, which builds the search text from
    // name and destination.
    open.searchQuery.clear();
    page->setProposals({ first, open });

    // Only the leading space and the capitals differ from the museum, at the same point, so this
    // counts as the same place and the driving connection stays.
    host.searchAnswer = placeAt(" museo egizio", 45.068, 7.684);
    runDetached(page->choose(0), QStringLiteral("choose"));
    test::settleEvents();
    ASSERT_EQ(host.searches.size(), 1u);
    EXPECT_EQ(host.searches[0].initialQuery, QStringLiteral("a query"));
    EXPECT_TRUE(host.searches[0].searchOnOpen);
    EXPECT_TRUE(page->proposals()[0].connection) << "the same place keeps its transfer";

    // Another name and another point make a different place, and a transfer worked out for the old
    // one no longer applies.
    host.searchAnswer = placeAt("Mole", 45.069, 7.693);
    runDetached(page->choose(0), QStringLiteral("choose"));
    test::settleEvents();
    EXPECT_FALSE(page->proposals()[0].connection) << "another place clears it";
    EXPECT_EQ(page->proposals()[0].place->name, QStringLiteral("Mole"));

    // Without a query, the name and the destination are searched.
    runDetached(page->choose(1), QStringLiteral("choose"));
    test::settleEvents();
    EXPECT_EQ(host.searches.back().initialQuery, QStringLiteral("b Torino"));
    // The scripted answer is still Mole, which the first entry already holds; the open entry takes
    // it all the same.
    EXPECT_TRUE(page->proposals()[1].place);
}

TEST(TourAiProposalPage, SavingAndThePreviewsStops)
{
    PageHost host;
    TourPlanning planning;
    planning.start = placeAt("Porta Nuova", 45.06, 7.67);
    TourAiProposalPage* page = host.open(2, {}, planning);
    page->setProposals({ entry("a", 2, placeAt("A", 45.0, 7.0)), entry("b", 1, placeAt("B", 45.1, 7.1)) });
    // The start stop's key is not fixed by the test, so any key other than a or b is listed as
    // "start". The days then decide: b on day 1 comes before a on day 2, against the list order.
    QStringList keys;
    for (const TourStop& stop : page->previewStops())
        keys << (stop.key == QLatin1String("a") || stop.key == QLatin1String("b") ? stop.key
                                                                                  : QStringLiteral("start"));
    EXPECT_EQ(keys, QStringList({ "start", "b", "a" }));
    // The trailing space and small letters do not matter at the same point, so the start and the
    // first stop merge into one.
    page->setProposals({ entry("a", 1, placeAt("porta nuova ", 45.06, 7.67)) });
    EXPECT_EQ(page->previewStops().size(), 1) << "a start place that is the first stop is not repeated";

    // A failing save keeps the review; a second try saves and closes with the stops.
    host.failSave = true;
    ASSERT_TRUE(page->ready());
    part<QAbstractButton>(page, QStringLiteral("use-ai-tour"))->click();
    test::settleEvents();
    // The count is 1 although nothing was saved, since the host records the attempt before it
    // throws.
    EXPECT_EQ(host.saves.size(), 1u);
    EXPECT_EQ(
        SnackbarMessenger::maybeOf(page)->currentText(), QStringLiteral("Operation failed. Try again."));
    EXPECT_EQ(page->proposals().size(), 1);
    EXPECT_FALSE(page->saving());
    host.failSave = false;
    // A successful save closes and deletes the page, which clears the guard; the plain pointer
    // must not be used after that.
    QPointer<TourAiProposalPage> guard(page);
    part<QAbstractButton>(page, QStringLiteral("use-ai-tour"))->click();
    test::settleEvents();
    EXPECT_FALSE(guard);
    ASSERT_TRUE(host.saved);
    EXPECT_EQ(host.saved->first().key, QStringLiteral("a"));
}

TEST(TourAiProposalPage, AMadeUpProposalSaysSoAndBackAsksBeforeItIsLost)
{
    PageHost host;
    TourPlanning planning;
    planning.source = TourPlaceSource::newPlaces;
    QPointer<TourAiProposalPage> page = host.open(2, {}, planning);
    ASSERT_EQ(host.store.pending.size(), 1u);
    // The stand_in flag is what makes the page call its proposal made up; the later answer without
    // it shows no note.
    host.store.pending[0].setValue(Json { { "days", 2 },
        { "stops",
            Json::array({ Json {
                { "day", 1 }, { "name", "Museums and culture – Torino" }, { "search_query", "Torino" } } }) },
        { "stand_in", true } });
    test::settleEvents();
    ASSERT_TRUE(page && !page->working() && page->holdsProposal());
    EXPECT_TRUE(page->madeUp());
    EXPECT_EQ(labelText(page, "tour-ai-stand-in-text"),
        QStringLiteral(
            "These suggestions were made up by the local stand-in service from the destination and the "
            "interests; nothing was researched. Check each one before saving."));

    // Kept at the question, then thrown away.
    for (const char* answer : { "discard-changes-keep", "discard-changes-discard" }) {
        // maybePop ends only once the question is answered, so its result is captured and read
        // after the click.
        auto back = capture(host.navigator->maybePop());
        test::settleEvents();
        auto* button = host.window.findChild<QAbstractButton*>(QString::fromLatin1(answer));
        ASSERT_TRUE(button) << answer;
        button->click();
        test::settleEvents();
        ASSERT_TRUE(back->done);
        // The pop reports false when the proposal is kept and true when it is discarded. Comparing
        // with a std::string compares the text, not the two pointers.
        EXPECT_EQ(*back->value, answer == std::string("discard-changes-discard")) << answer;
        EXPECT_EQ(bool(page), answer != std::string("discard-changes-discard")) << answer;
    }

    // A real service's answer carries no such note, and a page still working leaves without a question.
    page = host.open(2, {}, planning);
    // The store is shared by the pages of this host, so the second page's request has index 1.
    host.store.pending[1].setValue(Json { { "days", 2 },
        { "stops",
            Json::array({ Json { { "day", 1 }, { "name", "Torino" }, { "search_query", "Torino" } } }) } });
    test::settleEvents();
    EXPECT_FALSE(page->madeUp());
    EXPECT_FALSE(part(page, QStringLiteral("tour-ai-stand-in-note")));
    // Unlike maybePop, pop asks nothing, so this page closes although it holds a proposal.
    host.navigator->pop();
    test::settleEvents();
    // The third request is left unanswered on purpose: with no proposal to lose, the page must go
    // at once.
    page = host.open(2, {}, planning);
    ASSERT_TRUE(page->working());
    auto back = capture(host.navigator->maybePop());
    test::settleEvents();
    EXPECT_TRUE(back->done && *back->value);
    EXPECT_FALSE(page);
}

TEST(TourAiProposalPage, TheSessionsEnd)
{
    PageHost host;
    TourAiProposalPage* page = host.open(2);
    QPointer<TourAiProposalPage> guard(page);
    // A sign-in of the same user changes nothing; a sign-out closes the page.
    host.store.setUser(QStringLiteral("user-1"));
    test::settleEvents();
    EXPECT_TRUE(guard);
    host.store.setUser(std::nullopt);
    test::settleEvents();
    EXPECT_FALSE(guard);
    // Only the proposal page was closed; the first route is still there.
    EXPECT_EQ(host.navigator->depth(), 1);
}
