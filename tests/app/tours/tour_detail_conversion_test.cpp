// The group tour action of an own tour's page, with the conversion entry scripted: the sharing
// profile gate, the request id kept across repeated attempts of the same choice, the failure texts,
// and the group page opened after a conversion.
#include "core/errors.h"
#include "links/account.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "services/places_store_fake.h"
#include "support/spin_until.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "tour_support.h"
#include "tours/ui/tour_detail.h"

#include <QAbstractButton>
#include <QVBoxLayout>
#include <deque>
#include <gtest/gtest.h>
#include <iterator>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// A walking tour of two days without stops. The name "Lisbon" is also what the scripted conversion
// falls back to when no copy name is given.
Json ownTour()
{
    return Json { { "id", "t1" }, { "name", "Lisbon" }, { "duration_days", 2 }, { "mode", "walking" },
        { "tour_stops", Json::array() } };
}

// How the scripted conversion answers one attempt.
struct Attempt {
    enum class Outcome { cancel, nameTaken, conflict, failure, converted };
    Outcome outcome;
    // The name for a new copy. Without one the attempt stands for overwriting the existing group,
    // or for a cancelled question.
    std::optional<QString> copyName;
};

struct ConversionHost {
    tour_test::Host host;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    NeighbourLinks links;
    InMemoryPlacesStore store;
    bool profileReady = true;
    int profileChecks = 0;
    std::deque<Attempt> attempts;
    QStringList requestIds;
    std::vector<JourneyGroupPageArgs> openedGroups;
    int changed = 0;
    TourDetail* page = nullptr;

    ConversionHost()
    {
        host.window.resize(700, 900);
        // The lambdas stored in links capture this, so a ConversionHost has to stay where it was
        // built and must not be copied or moved.
        links.ensureSharingProfile = [this](const SharingProfileCheckArgs&) -> QCoro::Task<bool> {
            ++profileChecks;
            const bool ready = profileReady;
            co_return ready;
        };
        links.confirmGroupTourConversion = [this](const GroupTourConversionArgs& args) -> QCoro::Task<bool> {
            // Taken off the queue before it is answered, which is what run() waits for. A test
            // must queue an attempt before the question can be asked, since front() needs a filled
            // queue.
            const Attempt attempt = attempts.front();
            attempts.pop_front();
            // Cancelling leaves before onConfirmed is called, so no request id is recorded for it.
            if (attempt.outcome == Attempt::Outcome::cancel)
                co_return false;
            const Json existing = Json::parse(R"({"id":"g1","name":"Porto","revision":3})");
            // The page hands out its request id as the result of onConfirmed. It is recorded
            // before the outcome is played, so attempts that fail afterwards leave their id in the
            // list as well.
            requestIds << args.onConfirmed(existing, attempt.copyName);
            switch (attempt.outcome) {
            case Attempt::Outcome::nameTaken:
                throw JourneyConversionNameTaken();
            case Attempt::Outcome::conflict:
                throw JourneyConflict();
            case Attempt::Outcome::failure:
                throw StateError(QStringLiteral("Timed out"));
            default:
                break;
            }
            args.onConverted(Json { { "id", "g2" },
                { "name", attempt.copyName.value_or(QStringLiteral("Lisbon")).toStdString() } });
            co_return true;
        };
        links.journeyGroupPage = [this](QWidget*, const JourneyGroupPageArgs& args) -> QCoro::Task<void> {
            openedGroups.push_back(args);
            co_return;
        };
        // Installed before the page is created, so the page finds the scripted links from the
        // start.
        NeighbourLinks::install(&host.window, &links);
        navigator = new Navigator(&host.window);
        navigator->resize(host.window.size());
        // A plain route beneath the tour page, so the tour page is not the navigator's first one.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        messenger = new SnackbarMessenger(&host.window);
        host.window.show();
        TourDetailArgs args;
        args.store = &store;
        args.tour = ownTour();
        args.onChanged = [this] { ++changed; };
        page = new TourDetail(std::move(args), navigator);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("tour-detail")));
        tour_test::settle();
    }

    QAbstractButton* groupAction() const
    {
        // Clears out widgets already marked for deletion, so the search does not return a button
        // that the page has since replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page->findChild<QAbstractButton*>(QStringLiteral("tour-detail-group"));
    }

    // Runs one attempt through the action and waits until the page is idle again.
    void run(Attempt attempt)
    {
        attempts.push_back(attempt);
        // Removes the message of the previous attempt, so the text read afterwards belongs to this
        // one.
        messenger->clear();
        QAbstractButton* action = groupAction();
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->click();
        // Both conditions are needed. The queue is already empty when the question begins, while
        // the page may still be busy with the answer.
        ASSERT_TRUE(spinUntil([&] { return attempts.empty() && !page->busy(); }));
        tour_test::settle();
    }
};

} // namespace

TEST(TourDetailConversion, ARepeatedChoiceKeepsItsRequestIdAndEachFailureHasItsText)
{
    using Outcome = Attempt::Outcome;
    ConversionHost host;
    // A sameIdAs of -2 marks the cancelled attempt, which sends no id. The index counts ids and
    // not steps: the fourth step, with the third id, still refers to index 0, because the cancel
    // in between added nothing. A successful conversion ends the reuse, so "Coast 2" gets a new id
    // the second time.
    const struct {
        const char* what;
        Attempt attempt;
        QString snackbar;
        // Which earlier attempt's request id this one carries (index into the ids sent), or -1 for a new one.
        int sameIdAs;
    } steps[] = {
        { "copy, name taken on the server", { Outcome::nameTaken, QStringLiteral("Coast") },
            "Choose a different name.", -1 },
        { "the same copy again, group changed", { Outcome::conflict, QStringLiteral("Coast") },
            "The group was changed. Reopen Group tour and try again.", 0 },
        { "cancelled", { Outcome::cancel, std::nullopt }, "", -2 },
        { "the same copy after a cancel, any other failure", { Outcome::failure, QStringLiteral("Coast") },
            "Operation failed. Try again.", 0 },
        { "another name", { Outcome::converted, QStringLiteral("Coast 2") }, "", -1 },
        { "the same name after it went through", { Outcome::failure, QStringLiteral("Coast 2") },
            "Operation failed. Try again.", -1 },
        { "overwrite", { Outcome::failure, std::nullopt }, "Operation failed. Try again.", -1 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const qsizetype before = host.requestIds.size();
        host.run(step.attempt);
        EXPECT_EQ(host.messenger->currentText(), step.snackbar);
        if (step.sameIdAs == -2) {
            EXPECT_EQ(host.requestIds.size(), before);
            continue;
        }
        // Exactly one id per confirmed attempt. A new one is compared with all the earlier ids,
        // not just the last, so an old id cannot come back for another choice.
        ASSERT_EQ(host.requestIds.size(), before + 1);
        const QString id = host.requestIds.last();
        if (step.sameIdAs >= 0)
            EXPECT_EQ(id, host.requestIds[step.sameIdAs]);
        else
            EXPECT_FALSE(host.requestIds.mid(0, before).contains(id));
    }
    // One of the seven steps converts, so one group page opens and one change is reported. The
    // page must carry the id and name from the answer, not those of the existing group "g1".
    ASSERT_EQ(host.openedGroups.size(), 1u);
    EXPECT_EQ(host.openedGroups[0].groupId, QStringLiteral("g2"));
    EXPECT_EQ(host.openedGroups[0].name, QStringLiteral("Coast 2"));
    EXPECT_EQ(host.openedGroups[0].store, &host.store);
    EXPECT_EQ(host.changed, 1);
    // The profile is checked anew for each attempt, the cancelled one included, and a previous
    // success is not remembered.
    EXPECT_EQ(host.profileChecks, int(std::size(steps)));
}

TEST(TourDetailConversion, ARefusedSharingProfileStopsBeforeAnyQuestion)
{
    ConversionHost host;
    host.profileReady = false;
    // Queued so that a question asked by mistake would find an answer and show up as a missing
    // entry. run() cannot be used here, since it waits for the queue to become empty.
    host.attempts.push_back({ Attempt::Outcome::converted, std::nullopt });
    host.groupAction()->click();
    ASSERT_TRUE(spinUntil([&] { return host.profileChecks == 1 && !host.page->busy(); }));
    tour_test::settle();
    EXPECT_EQ(host.attempts.size(), 1u) << "the conversion was never asked";
    EXPECT_TRUE(host.openedGroups.empty());
    // After the refusal the action is still there and enabled, so the user can try again.
    ASSERT_NE(host.groupAction(), nullptr);
    EXPECT_TRUE(host.groupAction()->isEnabled());
}
