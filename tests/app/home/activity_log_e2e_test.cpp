#include "home/ui/activity_log_page.h"
#include "localization_scope.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"

#include <gtest/gtest.h>

using namespace orvanta;

TEST(ActivityLogE2eTest, SixtyRecordedEntriesPageNewestFirst)
{
    test::StandInAccount ada = test::signedInAccount("activity");
    // Awaiting every insert keeps the order of i. Entry 59 alone carries "settings" and entry 0
    // alone failed, which marks the newest and the oldest.
    for (int i = 0; i < 60; ++i)
        supabase::test::await(ada.travel(TravelOperation::recordActivity,
            Json { { "kind", "account" }, { "verb", "changed" },
                { "detail", i == 59 ? "settings" : "language" }, { "subject", nullptr },
                { "succeeded", i != 0 } }));

    QWidget host;
    installLocalizations(&host);
    auto* feed = new ActivityFeed(ada.store.get(), &host);
    ASSERT_TRUE(test::spinUntil([&] { return !feed->loading(); }));
    ASSERT_FALSE(feed->failed());
    ASSERT_EQ(feed->entries().size(), 50);
    EXPECT_TRUE(feed->showsMore());
    EXPECT_EQ(feed->entries().first()["detail"], "settings") << "the newest entry comes first";

    feed->load();
    ASSERT_TRUE(test::spinUntil([&] { return !feed->loading(); }));
    ASSERT_EQ(feed->entries().size(), 60);
    EXPECT_FALSE(feed->showsMore());
    EXPECT_EQ(feed->entries().last()["succeeded"], false) << "the oldest entry comes last";
    // Sixty distinct ids show that the second page repeated nothing from the first.
    QSet<QString> ids;
    for (const Json& entry : feed->entries())
        ids.insert(QString::fromStdString(entry["id"].dump()));
    EXPECT_EQ(ids.size(), 60);
    const ActivityRowText row
        = activityRowText(feed->entries().first(), *lookupAppLocalizations({ "en" }), QLocale("en_US"));
    EXPECT_EQ(row.title, "Account · Changed");
}
