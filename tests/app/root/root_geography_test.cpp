// The root's watch on the cloud job that completes cities and countries: it polls while the program
// is in front and a user is signed in, pauses otherwise, and a new job revision refreshes the
// places cache.
#include "places/cloud_geography_repair.h"
#include "root_fixture.h"
#include "state/places_state.h"
#include "support/spin_until.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::test::spinUntil;

TEST_F(RootFixture, TheGeographyJobIsWatchedInFrontAndItsChangesRefreshThePlaces)
{
    std::string revision = "r1";
    // Takes over the job's control call alone and passes the rest to answer(). revision is
    // captured by reference, so assigning r2 below changes the next reply without a new handler.
    http->setHandler([this, &revision](const supabase::HttpRequest& request) {
        if (supabase::requestPath(request) == QLatin1String("/rest/v1/rpc/place_geography_control"))
            return std::optional(
                supabase::FakeHttpTransport::json(200, { { "revision", revision }, { "running", true } }));
        return answer(request);
    });
    const QString job = QStringLiteral("/rest/v1/rpc/place_geography_control");
    const QString places = QStringLiteral("/rest/v1/places");
    startRoot();
    EXPECT_TRUE(requestsTo(job).isEmpty()) << "nobody signed in";

    signInClient(QStringLiteral("user-1"));
    ASSERT_TRUE(root->geographyRepair());
    const CloudGeographyRepair& repair = *root->geographyRepair();
    ASSERT_TRUE(spinUntil([&] { return repair.loaded() && !repair.busy(); }));
    EXPECT_EQ(requestsTo(job).size(), 1);
    EXPECT_TRUE(repair.running());
    settle();
    // Signing in reads places by itself, so later reads are measured against this count and not
    // against zero.
    const int placeReads = requestsTo(places).size();
    ASSERT_GT(placeReads, 0);

    clock.advance(CloudGeographyRepair::kPollIntervalMs);
    // Waiting for busy() to clear as well makes sure the second poll has ended before the places
    // are counted again.
    ASSERT_TRUE(spinUntil([&] { return requestsTo(job).size() == 2 && !repair.busy(); }));
    settle();
    EXPECT_EQ(requestsTo(places).size(), placeReads) << "the same revision";

    revision = "r2";
    clock.advance(CloudGeographyRepair::kPollIntervalMs);
    ASSERT_TRUE(spinUntil([&] { return requestsTo(places).size() > placeReads; })) << "a new revision";
    EXPECT_EQ(requestsTo(job).size(), 3);

    lifecycle.report(LifecycleState::hidden);
    // Five intervals pass while hidden; a timer that still polled would push the count above 3.
    clock.advance(CloudGeographyRepair::kPollIntervalMs * 5);
    settle();
    EXPECT_EQ(requestsTo(job).size(), 3);
    lifecycle.report(LifecycleState::resumed);
    // The clock has not moved since the window came back, so the fourth request comes from the
    // return itself and not from the poll timer.
    EXPECT_TRUE(spinUntil([&] { return requestsTo(job).size() == 4; })) << "back in front: at once";
}
