/*
 * Checks how links from outside become queued items for tour invites and groups. handleLink()
 * reads one link, reports whether it was understood, queues the item unless an equal one is
 * waiting, and tells the listeners. The app scheme and the backend address given to the
 * constructor decide which links qualify. Links from the deep-link source reach the same queue
 * once start() has run, and stop doing so after dispose().
 */
#include "platform/deep_links.h"
#include "services/incoming_share_service.h"
#include "support/supabase.h"
#include "support/task_capture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace orvanta;
using supabase::test::await;

namespace {

const QUrl kBackend(QStringLiteral("https://abcdefgh.example.co"));
// One character short of a valid token, so a test can append a good character, or a bad one that
// leaves only the alphabet to blame.
const QString kToken = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-abcd"); // 42
// Lower case, the form in which items hold the id; links with the upper-case form must yield an
// item equal to this one.
const QString kGroup = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

struct IncomingTest : ::testing::Test {
    FakeDeepLinks links;
    // Declared after links because it is built with their address and has to be destroyed before
    // them.
    IncomingShareService service { &links, kBackend, QStringLiteral("orvanta") };
    int notifications = 0;

    void SetUp() override
    {
        service.addListener([this] { ++notifications; });
    }
};

} // namespace

TEST_F(IncomingTest, LinkTable)
{
    const QString token = kToken + QStringLiteral("e"); // 43
    ASSERT_EQ(token.size(), 43);
    struct Case {
        QString link;
        std::optional<IncomingItem> item;
    };
    // Tokens need exactly 43 characters: the base alone has 42 and the one with "f" added has 44.
    // Adding "+" gives 43, so that case fails on the character and not on the length.
    const std::vector<Case> cases {
        { "orvanta://tour-invite?token=" + token, IncomingItem::invite(token) },
        { "https://abcdefgh.example.co/functions/v1/tour-invite?token=" + token,
            IncomingItem::invite(token) },
        { "orvanta://group-invite?id=" + kGroup, IncomingItem::group(kGroup) },
        { "https://abcdefgh.example.co/functions/v1/group-invite?id=" + kGroup.toUpper(),
            IncomingItem::group(kGroup) },
        // Token length and alphabet.
        { "orvanta://tour-invite?token=" + kToken, std::nullopt },
        { "orvanta://tour-invite?token=" + token + "f", std::nullopt },
        { "orvanta://tour-invite?token=" + kToken + "+", std::nullopt },
        { "orvanta://tour-invite?token=" + kToken + "%2F", std::nullopt },
        { "orvanta://tour-invite", std::nullopt },
        // Web form: exact path, the backend's host, https only.
        { "https://abcdefgh.example.co/functions/v1/tour-invite/?token=" + token, std::nullopt },
        { "https://evil.example.com/functions/v1/tour-invite?token=" + token, std::nullopt },
        { "http://abcdefgh.example.co/functions/v1/tour-invite?token=" + token, std::nullopt },
        { "https://abcdefgh.example.co/tour-invite?token=" + token, std::nullopt },
        // A group link without a good id is not read as a tour link.
        { "orvanta://group-invite?token=" + token, std::nullopt },
        { "orvanta://group-invite?id=" + kGroup.left(35), std::nullopt },
        // Other schemes and the sign-in callback.
        { "other://tour-invite?token=" + token, std::nullopt },
        { "orvanta://login-callback?code=abc", std::nullopt },
        { "not a link", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        // A new service for each link keeps queued items and notifications of one case out of the
        // next.
        IncomingShareService subject(&links, kBackend, QStringLiteral("orvanta"));
        int told = 0;
        subject.addListener([&told] { ++told; });
        EXPECT_EQ(subject.handleLink(c.link), c.item.has_value());
        if (c.item) {
            ASSERT_EQ(subject.items().size(), 1);
            EXPECT_EQ(subject.items().first(), *c.item);
            EXPECT_EQ(told, 1);
        } else {
            EXPECT_TRUE(subject.items().isEmpty());
            EXPECT_EQ(told, 0);
        }
    }
}

// The app form and the web form of an invite give equal items, as do both letter cases of a group
// id. Four accepted links therefore leave two items but notify four times, and the removal adds a
// fifth.
TEST_F(IncomingTest, DuplicatesQueueOnceButNotifyEachTime)
{
    const QString token = kToken + QStringLiteral("e");
    EXPECT_TRUE(service.handleLink("orvanta://tour-invite?token=" + token));
    EXPECT_TRUE(service.handleLink("https://abcdefgh.example.co/functions/v1/tour-invite?token=" + token));
    EXPECT_TRUE(service.handleLink("orvanta://group-invite?id=" + kGroup.toUpper()));
    EXPECT_TRUE(service.handleLink("orvanta://group-invite?id=" + kGroup));
    EXPECT_EQ(service.items().size(), 2);
    EXPECT_EQ(notifications, 4);

    service.remove(service.items().first());
    EXPECT_EQ(service.items().size(), 1);
    EXPECT_EQ(service.items().first().groupId, kGroup);
    EXPECT_EQ(notifications, 5);
}

TEST(IncomingService, StartLinkAndHandedOverLinks)
{
    const QString token = kToken + QStringLiteral("e");
    FakeDeepLinks links(QStringLiteral("orvanta://tour-invite?token=") + token);
    // Handed over before anyone listened: kept until the service subscribes.
    links.receive(QStringLiteral("orvanta://group-invite?id=") + kGroup);
    IncomingShareService service(&links, kBackend, QStringLiteral("orvanta"));
    await(service.start());
    // start() has queued only the start link by now; the link handed over earlier arrives through
    // the event loop and so lands behind it.
    ASSERT_EQ(service.items().size(), 1);
    EXPECT_EQ(service.items().first().inviteToken, token);
    QCoreApplication::processEvents();
    ASSERT_EQ(service.items().size(), 2);
    EXPECT_EQ(service.items().last().groupId, kGroup);

    int told = 0;
    service.addListener([&told] { ++told; });
    service.dispose();
    // Swapping the digits gives a different id, starting with 1f8fad5b, so a duplicate check could
    // not explain why nothing is queued. The copy is needed because replace() changes the string
    // in place.
    links.receive(QStringLiteral("orvanta://group-invite?id=") + QString(kGroup).replace('0', '1'));
    QCoreApplication::processEvents();
    EXPECT_EQ(service.items().size(), 2);
    EXPECT_EQ(told, 0);
}
