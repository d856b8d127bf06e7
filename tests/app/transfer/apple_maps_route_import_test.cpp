// Apple Maps links: which links a text yields, which are routes, how directions and guide links
// parse, and how a short link is followed over a scripted client on a fake clock.
#include "core/async.h"
#include "support/apple_guide_writer.h"
#include "support/task_wait.h"
#include "transfer/apple_maps_route_import.h"

#include <QMap>
#include <gtest/gtest.h>

namespace orvanta {

// These tests drive AppleMapsRouteImport from the static steps up to the whole read: picking links
// out of a text, parsing one link into a draft, then following short links. The probe exposes link
// picking and the route check as plain strings, while the other entry points are called directly.
// For the network part, the fixture hands the reader a factory that builds a scripted client and a
// clock that moves when a test advances it. The test and those clients share one Script, which is
// filled before a read and whose counters are checked afterwards.
struct AppleMapsLinksProbe {
    static QStringList links(const QString& text)
    {
        QStringList found;
        // Fully encoded output keeps percent escapes as they are, so the expected strings compare
        // character for character.
        for (const QUrl& link : AppleMapsRouteImport::links(text))
            found << link.toString(QUrl::FullyEncoded);
        return found;
    }
    static bool routeCandidate(const QString& link)
    {
        return AppleMapsRouteImport::routeCandidate(QUrl(link));
    }
};

} // namespace orvanta

using namespace orvanta;
using orvanta::test::coordinateEntry;
using orvanta::test::identifierEntry;
using orvanta::test::ProtoWriter;
using orvanta::test::waitForTask;

namespace {

// Parses to two points, source and destination, which is the count the reading tests look for.
const QString kDirections = QStringLiteral("https://maps.apple.com/directions?source=Rome&destination=Milan");

// Gives no value when the link parses, so comparing the result with an expected error also fails
// if nothing was thrown. An exception of another type is not caught and fails the test.
std::optional<AppleRouteError> parseFailure(const QString& link)
{
    try {
        // Tolerant mode has QUrl repair stray percent signs instead of giving an invalid, empty
        // URL, so a link such as the one with three percent signs still reaches the parser.
        AppleMapsRouteImport::parse(QUrl(link, QUrl::TolerantMode));
    } catch (const AppleRouteException& error) {
        return error.error;
    }
    return std::nullopt;
}

// Builds the tail of a query: a count of 2 gives &waypoint=Stop%200&waypoint=Stop%201. It begins
// with an ampersand, so it has to follow a query that already holds a parameter. A percent escape
// takes two digits, so %200 reads as a space and then 0.
QString waypoints(int count)
{
    QString query;
    for (int i = 0; i < count; ++i)
        query += QStringLiteral("&waypoint=Stop%20") + QString::number(i);
    return query;
}

} // namespace

TEST(AppleMapsLinks, FindsTheAcceptedLinksOfAText)
{
    struct Case {
        const char* name;
        QString text;
        QStringList links;
    };
    // Sentence punctuation after a link is cut off, and a closing bracket is kept only while it
    // has a partner inside the link: A(B)) gives A(B). Plain http comes back as https with port 80
    // dropped, while an explicit 443 stays in the text. Host checks respect label borders, so
    // a.b.maps.apple passes, but a longer name that merely ends in the same letters does not.
    const QList<Case> cases {
        { "Markdown link",
            QStringLiteral("See [my trip](https://maps.apple.com/directions?destination=Milan) now"),
            { QStringLiteral("https://maps.apple.com/directions?destination=Milan") } },
        { "end of a sentence", QStringLiteral("Go: https://maps.apple.com/?daddr=Milan.,; Bye"),
            { QStringLiteral("https://maps.apple.com/?daddr=Milan") } },
        { "in round brackets", QStringLiteral("(https://maps.apple.com/?daddr=Milan)"),
            { QStringLiteral("https://maps.apple.com/?daddr=Milan") } },
        { "balanced brackets of its own", QStringLiteral("(see https://maps.apple.com/?daddr=A(B))"),
            { QStringLiteral("https://maps.apple.com/?daddr=A(B)") } },
        { "square and curly brackets",
            QStringLiteral("[https://maps.apple/p/abc] {https://guides.apple.com/x}"),
            { QStringLiteral("https://maps.apple/p/abc"), QStringLiteral("https://guides.apple.com/x") } },
        { "upper case and http", QStringLiteral("HTTP://MAPS.APPLE.COM/?daddr=Milan"),
            { QStringLiteral("https://maps.apple.com/?daddr=Milan") } },
        { "http with port 80", QStringLiteral("http://maps.apple.com:80/?daddr=Milan"),
            { QStringLiteral("https://maps.apple.com/?daddr=Milan") } },
        { "explicit port 443", QStringLiteral("https://maps.apple.com:443/?daddr=Milan"),
            { QStringLiteral("https://maps.apple.com:443/?daddr=Milan") } },
        { "port 8080", QStringLiteral("https://maps.apple.com:8080/?daddr=Milan"), {} },
        { "http with port 8080", QStringLiteral("http://maps.apple.com:8080/?daddr=Milan"), {} },
        { "user information", QStringLiteral("https://me@maps.apple.com/?daddr=Milan"), {} },
        { "other hosts",
            QStringLiteral("https://maps.apple.com.evil.example/ https://apple.com/ https://evilmaps.apple/"),
            {} },
        { "short-link subdomain", QStringLiteral("https://a.b.maps.apple/p/x"),
            { QStringLiteral("https://a.b.maps.apple/p/x") } },
        { "stops at quotes and angle brackets",
            QStringLiteral("<https://maps.apple/p/x>\"https://maps.apple/p/y\""),
            { QStringLiteral("https://maps.apple/p/x"), QStringLiteral("https://maps.apple/p/y") } },
        { "no scheme", QStringLiteral("maps.apple.com/?daddr=Milan"), {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppleMapsLinksProbe::links(c.text), c.links) << c.name;
}

TEST(AppleMapsLinks, RouteCandidatesAndFirstLink)
{
    struct Case {
        const char* link;
        bool candidate;
    };
    // The check goes by host, path and whole query keys: daddrs, xdaddr, ugly and plug do not
    // count as daddr or ug. A key without a value is enough, so a candidate can still fail to
    // parse, as /guides and /?ug do in the guide test.
    const QList<Case> cases {
        { "https://maps.apple.com/?q=Pizza&ll=1,2", false },
        { "https://maps.apple.com/directions?destination=A", true },
        { "https://maps.apple.com/directions/", true },
        { "https://maps.apple.com/guides", true },
        { "https://maps.apple.com/?ug", true },
        { "https://maps.apple.com/?a=1&ug=abc", true },
        { "https://maps.apple.com/?daddr=A", true },
        { "https://maps.apple.com/?xdaddr=A&ugly=1", false },
        { "https://maps.apple.com/?daddrs=A&plug=1", false },
        { "https://guides.apple.com/anything", true },
        { "https://maps.apple/p/abc", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppleMapsLinksProbe::routeCandidate(QString::fromLatin1(c.link)), c.candidate) << c.link;

    // The place link comes first and the route second, which separates the two calls below: one
    // route anywhere in the text makes it receivable, but linkInText returns the first accepted
    // link, route or not.
    const QString mixed = QStringLiteral("https://maps.apple.com/?q=Pizza then ") + kDirections;
    EXPECT_TRUE(AppleMapsRouteImport::canReceive(mixed));
    EXPECT_EQ(
        AppleMapsRouteImport::linkInText(mixed), QUrl(QStringLiteral("https://maps.apple.com/?q=Pizza")));
    EXPECT_FALSE(AppleMapsRouteImport::canReceive(QStringLiteral("https://maps.apple.com/?q=Pizza")));
    EXPECT_FALSE(AppleMapsRouteImport::linkInText(QStringLiteral("nothing here")));
}

TEST(AppleMapsLinks, ParsesDirections)
{
    // The query is form-encoded: a bare + is a space, while %2B is a real plus sign. So
    // 48.8584,+2.2945 gets a space in its label, and %2B45,-7 is read as the signed pair 45 and
    // -7. There is one place id for two waypoints, which is allowed; more ids than waypoints is an
    // error.
    const AppleRouteDraft current = AppleMapsRouteImport::parse(QUrl(QStringLiteral(
        "https://maps.apple.com/directions?source=48.8584,+2.2945&waypoint=Caf%C3%A9+Flore&waypoint=%2B45,-7"
        "&destination=Louvre%20Museum&mode=walking&waypoint-place-id=I1")));
    // The order is source, waypoints as written, then destination. The assertion stops the test
    // here because the lines below index up to 3.
    ASSERT_EQ(current.points.size(), 4);
    EXPECT_EQ(current.points[0].label, QStringLiteral("48.8584, 2.2945"));
    EXPECT_EQ(current.points[0].point, (PlacePoint { 48.8584, 2.2945 }));
    EXPECT_EQ(current.points[1].label, QStringLiteral("Café Flore"));
    // Text that is not a number pair leaves the point empty and survives as the label.
    EXPECT_FALSE(current.points[1].point);
    EXPECT_EQ(current.points[2].point, (PlacePoint { 45, -7 }));
    EXPECT_EQ(current.points[3].label, QStringLiteral("Louvre Museum"));
    EXPECT_EQ(current.mode, QStringLiteral("walking"));
    EXPECT_FALSE(current.fromCurrentLocation);
    EXPECT_FALSE(current.isGuide);

    // With no saddr the draft holds just the destination, and the start is marked as the current
    // location instead of being added as a point.
    const AppleRouteDraft legacy
        = AppleMapsRouteImport::parse(QUrl(QStringLiteral("https://maps.apple.com/?daddr=Milan&dirflg=r")));
    ASSERT_EQ(legacy.points.size(), 1);
    EXPECT_TRUE(legacy.fromCurrentLocation);
    EXPECT_EQ(legacy.mode, QStringLiteral("transit"));

    struct ModeCase {
        const char* query;
        std::optional<QString> mode;
    };
    // An unknown mode, such as cycling or dirflg=x, is dropped and the link still parses.
    // Repeating the mode, by contrast, is an error in the failing cases.
    for (const ModeCase& c : { ModeCase { "/directions?destination=A&mode=cycling", std::nullopt },
             ModeCase { "/directions?destination=A", std::nullopt },
             ModeCase { "/?daddr=A&dirflg=d", QStringLiteral("driving") },
             ModeCase { "/?daddr=A&dirflg=w", QStringLiteral("walking") },
             ModeCase { "/?daddr=A&dirflg=x", std::nullopt } })
        EXPECT_EQ(AppleMapsRouteImport::parse(
                      QUrl(QStringLiteral("https://maps.apple.com") + QLatin1String(c.query)))
                      .mode,
            c.mode)
            << c.query;

    // The limit counts both ends as well as the waypoints: 2 + 48 = 50 points is accepted, 2 + 49
    // = 51 is too large.
    const QString base = QStringLiteral("https://maps.apple.com/directions?source=S&destination=D");
    EXPECT_EQ(AppleMapsRouteImport::parse(QUrl(base + waypoints(48))).points.size(), 50);
    EXPECT_EQ(parseFailure(base + waypoints(49)), AppleRouteError::tooLarge);
}

TEST(AppleMapsLinks, DirectionsThatFail)
{
    struct Case {
        const char* name;
        QString link;
        AppleRouteError error;
    };
    const QString maps = QStringLiteral("https://maps.apple.com");
    // A legacy link without daddr is not a route, but a /directions link without a destination is
    // a broken one. A pair that reads as coordinates but is out of range, like 91,10, fails
    // instead of falling back to text. A lone + decodes to a space and counts as blank, and %C3 is
    // a UTF-8 lead byte with nothing after it.
    const QList<Case> cases {
        { "single place", maps + QStringLiteral("/?q=Pizza&ll=1,2"), AppleRouteError::notRoute },
        { "legacy without daddr", maps + QStringLiteral("/place?saddr=A"), AppleRouteError::notRoute },
        { "latitude 91", maps + QStringLiteral("/?daddr=91,10"), AppleRouteError::invalidLink },
        { "repeated daddr", maps + QStringLiteral("/?daddr=A&daddr=B"), AppleRouteError::invalidLink },
        { "empty destination", maps + QStringLiteral("/directions?destination="),
            AppleRouteError::invalidLink },
        { "no destination", maps + QStringLiteral("/directions?source=A"), AppleRouteError::invalidLink },
        { "blank saddr", maps + QStringLiteral("/?saddr=+&daddr=B"), AppleRouteError::invalidLink },
        { "several legacy destinations", maps + QStringLiteral("/?daddr=A+TO:B"),
            AppleRouteError::invalidLink },
        { "source place id without source",
            maps + QStringLiteral("/directions?destination=D&source-place-id=I1"),
            AppleRouteError::invalidLink },
        { "more place ids than waypoints",
            maps
                + QStringLiteral(
                    "/directions?destination=D&waypoint=W&waypoint-place-id=I1&waypoint-place-id=I2"),
            AppleRouteError::invalidLink },
        { "control character", maps + QStringLiteral("/?daddr=A%0AB"), AppleRouteError::invalidLink },
        { "point text over 1,000", maps + QStringLiteral("/?daddr=") + QString(1001, u'a'),
            AppleRouteError::invalidLink },
        { "blank waypoint", maps + QStringLiteral("/?daddr=A&waypoint=%20"), AppleRouteError::invalidLink },
        { "broken UTF-8", maps + QStringLiteral("/?daddr=%C3"), AppleRouteError::invalidLink },
        { "repeated mode", maps + QStringLiteral("/directions?destination=A&mode=walking&mode=driving"),
            AppleRouteError::invalidLink },
        { "link over 16,384", maps + QStringLiteral("/?daddr=A&x=") + QString(16384, u'a'),
            AppleRouteError::tooLarge },
        { "not accepted", QStringLiteral("https://example.com/?daddr=A"), AppleRouteError::invalidLink },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseFailure(c.link), c.error) << c.name;

    // Three numbers, or a pair with a word, stay a text.
    for (const char* text : { "1,2,3", "48.8584, 2.2945 Paris", "48.,2" })
        EXPECT_FALSE(AppleMapsRouteImport::parse(
            QUrl(QStringLiteral("https://maps.apple.com/?daddr=")
                + QString::fromLatin1(QUrl::toPercentEncoding(QLatin1String(text)))))
                         .points[0]
                         .point)
            << text;
}

TEST(AppleMapsLinks, ParsesGuides)
{
    // Field 1 holds the guide's name and field 2 repeats once per place, here one with coordinates
    // and one with an identifier alone.
    ProtoWriter guide;
    guide.text(1, QStringLiteral("Lisbon"))
        .message(2, coordinateEntry(QStringLiteral("Belém"), 38.69, -9.21))
        .message(2, identifierEntry(0x2a, 1));
    // "+" in the payload arrives as a space once form-decoded: pad with an unknown field until the
    // payload holds one.
    for (quint64 filler = 1; !guide.base64().contains(u'+'); filler = filler * 3 + 1)
        guide.varint(9, filler);
    // Taken after the padding loop, so it holds at least one plus sign. The extra entries in field
    // 9 must not change the draft, which has the same two places for all three links.
    const QString payload = guide.base64();
    // Stands for a payload whose plus signs were already turned into spaces. Encoded again, they
    // travel as %20 in the first link, while the other two carry %2B; all three must decode to the
    // same guide.
    const QString spaced = QString(payload).replace(u'+', u' ');
    for (const QString& link : { QStringLiteral("https://maps.apple.com/guides?user=")
                 + QString::fromLatin1(QUrl::toPercentEncoding(spaced)),
             QStringLiteral("https://guides.apple.com/?user=")
                 + QString::fromLatin1(QUrl::toPercentEncoding(payload)),
             QStringLiteral("https://maps.apple.com/?ug=")
                 + QString::fromLatin1(QUrl::toPercentEncoding(payload)) }) {
        const AppleRouteDraft draft = AppleMapsRouteImport::parse(QUrl(link));
        EXPECT_TRUE(draft.isGuide) << link.toStdString();
        EXPECT_EQ(draft.guideName, QStringLiteral("Lisbon"));
        EXPECT_FALSE(draft.mode);
        EXPECT_FALSE(draft.fromCurrentLocation);
        ASSERT_EQ(draft.points.size(), 2);
        EXPECT_EQ(draft.points[0].label, QStringLiteral("Belém"));
        EXPECT_EQ(draft.points[0].point, (PlacePoint { 38.69, -9.21 }));
        EXPECT_EQ(draft.points[1].appleId, QStringLiteral("I000000000000002A"));
        EXPECT_TRUE(draft.points[1].needsReview);
    }

    // In turn: both payload keys at once, the same key twice, no payload, a payload that is not
    // Base64, and a key without a value.
    for (const char* query :
        { "/guides?user=QQ&ug=QQ", "/guides?user=a&user=b", "/guides", "/guides?user=%%%", "/?ug" })
        EXPECT_EQ(parseFailure(QStringLiteral("https://maps.apple.com") + QLatin1String(query)),
            AppleRouteError::invalidLink)
            << query;
}

namespace {

// Answers by link: a status and a location, silence, or a failure; counts what the reading did.
class ScriptedClient : public AppleLinkClient {
public:
    // Lives outside the client because the reader owns the client through a unique pointer; the
    // shared pointer lets a test read the counters after the client is gone.
    struct Script {
        QMap<QString, AppleLinkAnswer> answers; // by link; a missing link never answers
        QStringList requested;
        int closed = 0;
        int aborted = 0;
        // The latest request left without an answer, kept here so that abort can end it.
        Completion<AppleLinkAnswer> pending;
    };
    explicit ScriptedClient(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    { }
    // The URL is taken by value so that the coroutine frame owns it; a reference could dangle once
    // the coroutine suspends.
    QCoro::Task<AppleLinkAnswer> get(QUrl url) override
    {
        const QString link = url.toString(QUrl::FullyEncoded);
        // Recorded before the lookup, so requests that get no answer are counted too.
        m_script->requested << link;
        if (m_script->answers.contains(link))
            co_return m_script->answers.value(link);
        // Every unanswered request starts with a fresh completion, so an error set by an earlier
        // abort cannot end it.
        m_script->pending = Completion<AppleLinkAnswer>();
        // The local copy lives in the coroutine frame while abort acts on the one in the script,
        // so this works only if copies of a Completion share their state.
        Completion<AppleLinkAnswer> silence = m_script->pending;
        co_return co_await silence;
    }
    void abort() override
    {
        ++m_script->aborted;
        // Ends the silent request with an error, so that the coroutine waiting in get resumes and
        // finishes instead of hanging.
        m_script->pending.setError(std::make_exception_ptr(StateError(QStringLiteral("aborted"))));
    }
    void close() override { ++m_script->closed; }

private:
    std::shared_ptr<Script> m_script;
};

// The clock and script are declared before the reader, so they are built first and outlive it. The
// factory reads the script member at the moment it is called, so a test that swaps in a new script
// affects the next client made.
struct ShortLinks : ::testing::Test {
    FakeClock clock;
    std::shared_ptr<ScriptedClient::Script> script = std::make_shared<ScriptedClient::Script>();
    // Counts factory calls; zero after a read shows that it never asked for a client.
    int made = 0;
    AppleMapsRouteImport reader { [this] {
                                     ++made;
                                     return std::make_unique<ScriptedClient>(script);
                                 },
        clock };

    // The from link must be spelled exactly as the client will encode it, since answers are found
    // by string. Setting the same link again replaces its answer.
    void redirect(const QString& from, const QString& to, int status = 301)
    {
        script->answers.insert(from, AppleLinkAnswer { status, to });
    }
    // Like parseFailure, but runs the whole read on a text, so link picking and redirects are
    // included. No value means that the read succeeded.
    std::optional<AppleRouteError> failure(const QString& text)
    {
        try {
            waitForTask(reader.read(text));
        } catch (const AppleRouteException& error) {
            return error.error;
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(ShortLinks, FollowsRedirectsToTheRoute)
{
    redirect(QStringLiteral("https://maps.apple/p/a"), QStringLiteral("https://x.maps.apple/p/b"), 302);
    // A relative location resolves against the current link.
    redirect(QStringLiteral("https://x.maps.apple/p/b"), QStringLiteral("/p/c"), 307);
    // The last hop leads to a directions link, which is parsed directly and not requested.
    redirect(QStringLiteral("https://x.maps.apple/p/c"), kDirections, 308);
    // The full stop after the link must be trimmed first, or the request would not match the
    // scripted /p/a and would go unanswered.
    const AppleRouteDraft draft = waitForTask(reader.read(QStringLiteral("Look: https://maps.apple/p/a.")));
    EXPECT_EQ(draft.points.size(), 2);
    // The requests are /p/a, /p/b and /p/c. One client serves the whole chain and is closed once.
    EXPECT_EQ(script->requested.size(), 3);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(script->closed, 1);
}

TEST_F(ShortLinks, ReadsMapLinksWithoutTheNetwork)
{
    // The place link beside the route is passed over: read looks for the route, while linkInText
    // would return the place.
    const QString text = QStringLiteral("https://maps.apple.com/?q=Pizza and ") + kDirections;
    EXPECT_EQ(waitForTask(reader.read(text)).points.size(), 2);
    EXPECT_EQ(made, 0);
    // Two route links in one text are refused, even when they are identical.
    EXPECT_EQ(failure(kDirections + u' ' + kDirections), AppleRouteError::invalidLink);
    EXPECT_EQ(failure(QStringLiteral("https://maps.apple.com/?q=Pizza")), AppleRouteError::notRoute);
    EXPECT_EQ(failure(QStringLiteral("no link")), AppleRouteError::invalidLink);
    // The limit applies to the whole text, trailing spaces included: 16,385 characters fail
    // although the link is short, and exactly 16,384 still pass.
    EXPECT_EQ(failure(kDirections + QString(16385 - kDirections.size(), u' ')), AppleRouteError::tooLarge);
    EXPECT_EQ(
        waitForTask(reader.read(kDirections + QString(16384 - kDirections.size(), u' '))).points.size(), 2);
    // Checked again because the failing reads above must not have created a client either.
    EXPECT_EQ(made, 0);
}

TEST_F(ShortLinks, EachBrokenRedirectChainFailsWithItsKind)
{
    const QString start = QStringLiteral("https://maps.apple/p/0");
    struct Case {
        const char* name;
        // Deferred so that it fills the script put in place for its own case; run while the list
        // is being built, it would write to an earlier one.
        std::function<void()> setUp;
        AppleRouteError error;
        int requests;
    };
    // The five hops lead from /p/0 to /p/5: the first five links are requested and the sixth is
    // not. A redirect to itself is noticed after one request. An http target is refused here,
    // although an http link found in a text is upgraded. A place link at the end keeps the
    // parser's own error.
    const QList<Case> cases {
        { "redirect to itself", [&] { redirect(start, start); }, AppleRouteError::invalidLink, 1 },
        { "five short-link hops",
            [&] {
                for (int i = 0; i < 5; ++i)
                    redirect(QStringLiteral("https://maps.apple/p/%1").arg(i),
                        QStringLiteral("https://maps.apple/p/%1").arg(i + 1));
            },
            AppleRouteError::unavailable, 5 },
        { "redirect to http", [&] { redirect(start, QStringLiteral("http://maps.apple.com/?daddr=A")); },
            AppleRouteError::invalidLink, 1 },
        { "redirect elsewhere", [&] { redirect(start, QStringLiteral("https://example.com/")); },
            AppleRouteError::invalidLink, 1 },
        { "status 200",
            [&] {
                // The location is a good route, so the case shows that a location is not followed
                // unless the status is a redirect.
                script->answers.insert(start, AppleLinkAnswer { 200, kDirections });
            },
            AppleRouteError::unavailable, 1 },
        { "redirect without location", [&] { redirect(start, QString()); }, AppleRouteError::unavailable, 1 },
        { "enormous location",
            [&] { redirect(start, QStringLiteral("https://maps.apple/p/") + QString(20000, u'x')); },
            AppleRouteError::invalidLink, 1 },
        { "route link that does not parse",
            [&] { redirect(start, QStringLiteral("https://maps.apple.com/?q=Pizza")); },
            AppleRouteError::notRoute, 1 },
    };
    for (const Case& c : cases) {
        // A new script clears the answers and counters of the previous case, and has to be in
        // place before setUp writes to it.
        script = std::make_shared<ScriptedClient::Script>();
        c.setUp();
        EXPECT_EQ(failure(start), c.error) << c.name;
        EXPECT_EQ(script->requested.size(), c.requests) << c.name;
        // The client is closed once on failure too, whatever ended the chain.
        EXPECT_EQ(script->closed, 1) << c.name;
    }
}

TEST_F(ShortLinks, TenSecondsOfSilenceMakeItUnavailable)
{
    std::optional<AppleRouteError> error;
    bool done = false;
    // Everything is passed as a parameter because the lambda object dies at the end of this
    // statement while the coroutine is still suspended; captures would dangle. QCoro starts a task
    // at once and lets it run on after the Task is dropped, so the read is already waiting when
    // the clock moves.
    [](AppleMapsRouteImport& reader, std::optional<AppleRouteError>& error, bool& done) -> QCoro::Task<void> {
        try {
            co_await reader.read(QStringLiteral("https://maps.apple/p/silent"));
        } catch (const AppleRouteException& failure) {
            error = failure.error;
        }
        // Set on success and failure alike, because an empty error alone could also mean that the
        // read is still waiting.
        done = true;
    }(reader, error, done);
    // At 9,999 ms the read must still be waiting; the next millisecond makes it 10,000 and ends
    // it.
    clock.advance(9999);
    EXPECT_FALSE(done);
    clock.advance(1);
    // The coroutine has to finish inside advance itself, as nothing here runs an event loop.
    ASSERT_TRUE(done);
    EXPECT_EQ(error, AppleRouteError::unavailable);
    EXPECT_EQ(script->closed, 1);
}
