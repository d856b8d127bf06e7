// The root's sharing services: the nearby users it publishes, and a sign-out that completes even
// when the backend refuses to switch the nearby visibility off.
#include "root_fixture.h"
#include "sharing/nearby_users.h"
#include "support/spin_until.h"
#include "toolkit/navigator.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::test::spinUntil;

TEST_F(RootFixture, SignOutCompletesWhenTheNearbySwitchOffFails)
{
    http->setHandler([this](const supabase::HttpRequest& request) {
        const QString path = supabase::requestPath(request);
        // An expiry 600 seconds ahead on the fake clock describes a visibility that has not run
        // out, which the sign-in then restores.
        if (path == QLatin1String("/rest/v1/rpc/nearby_cloud_state"))
            return std::optional(supabase::FakeHttpTransport::json(
                200, { { "expires_at", formatIso8601(clock.now().addSecs(600)).toStdString() } }));
        // Only the switch call fails; the logout still gets its 204 from answer(), so this failure
        // alone could hold up the sign-out.
        if (path == QLatin1String("/rest/v1/rpc/nearby_cloud_visibility"))
            return std::optional(supabase::FakeHttpTransport::failure());
        return answer(request);
    });
    startRoot();
    signInClient(QStringLiteral("user-1"));
    NearbyUsers* nearby = NearbyUsersScope::maybeOf(root->navigator());
    ASSERT_TRUE(nearby);
    // The visibility has to be on before the sign-out, or there would be nothing to switch off and
    // the refusal would go untested.
    ASSERT_TRUE(spinUntil([&] { return nearby->visible(); }))
        << "a visibility the server still holds comes back";

    supabase::test::await(root->signOut(root->homePage()));
    EXPECT_EQ(requestsTo(QStringLiteral("/rest/v1/rpc/nearby_cloud_visibility")).size(), 1);
    EXPECT_EQ(auth->signOuts, 1) << "the failed switch-off is only logged";
}
