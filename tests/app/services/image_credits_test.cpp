/*
 * Exercises image credits from a single value up to the stored register, against an in-memory
 * preference store. record() turns the register into one JSON text and hands it to setValue()
 * under ImageCredits::kPreferenceKey; all() reads it back as credits sorted by title. The store
 * double logs the text of a write before it can wait or fail, so tests can judge which writes were
 * started, in what order and with what content. Tests that hold writes have to release them one at
 * a time, oldest first.
 */
#include "core/errors.h"
#include "platform/preferences.h"
#include "services/image_credits.h"
#include "support/task_capture.h"
#include "support/task_wait.h"

#include <QStringList>
#include <deque>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::waitForTask;

namespace {

const ImageCreditHosts kHosts { "commons.wikimedia.org", "creativecommons.org",
    QUrl("https://orvanta.app/privacy.html") };

// Preferences whose writes are counted, can be held until released, and can be told to fail.
class CountingPreferences : public PreferencesStore {
public:
    std::optional<QVariant> value(const QString& key) const override
    {
        return m_values.contains(key) ? std::optional<QVariant>(m_values.value(key)) : std::nullopt;
    }
    bool containsKey(const QString& key) const override { return m_values.contains(key); }
    QStringList keys() const override { return m_values.keys(); }
    QCoro::Task<bool> setValue(const QString& keyRef, const QVariant& valueRef) override
    {
        // The caller's arguments may be gone once this waits.
        const QString key = keyRef;
        const QVariant value = valueRef;
        // Logged before the gate and the failure check, so held and failed writes count too, and
        // the list's size is the 1-based number of this write.
        writes << value.toString();
        // Decided before waiting, because later calls may lengthen the list meanwhile. With
        // failNext = { 2 } the first call sees size 1 and succeeds, the second sees 2 and fails.
        const bool fail = failNext.contains(int(writes.size()));
        if (hold) {
            Completion<void> gate;
            // The queue gets a copy that shares its state with the local one, so completing the
            // copy in releaseOne() wakes this coroutine.
            gates.push_back(gate);
            co_await gate;
        }
        // A failed write leaves the previously stored value in place.
        if (fail)
            co_return false;
        m_values[key] = value;
        co_return true;
    }
    QCoro::Task<bool> remove(const QString& key) override
    {
        m_values.remove(key);
        co_return true;
    }
    // Lets the oldest held write continue. At least one gate must be queued, since front() on an
    // empty deque is undefined.
    void releaseOne()
    {
        Completion<void> gate = gates.front();
        // Taken off the queue before it is completed, because completing it can resume the writer
        // at once and let the next write queue its own gate.
        gates.pop_front();
        gate.setValue();
    }

    QStringList writes;
    QList<int> failNext; // 1-based numbers of the writes that fail
    bool hold = false;
    std::deque<Completion<void>> gates;
    // Open to the tests, so that stored data can be seeded or inspected without adding to the
    // write log.
    QMap<QString, QVariant> m_values;
};

// Builds a credit that the register accepts: an https source on the first host of kHosts. The
// source depends on the file alone, so two calls with the same file and different titles describe
// the same image.
ImageCredit credit(
    const QString& file, const QString& title = "Vienna", const QString& license = "CC BY-SA 4.0")
{
    return { QUrl("https://commons.wikimedia.org/wiki/File:" + file), "Jane Doe", license, title, QString() };
}

QStringList sources(const QList<ImageCredit>& credits)
{
    QStringList list;
    for (const ImageCredit& c : credits)
        list << c.source.toString();
    return list;
}

} // namespace

// License names match in any letter case but only as a whole: "cc by-sa 4.0" leads to the
// by-sa/4.0 deed, while the same name followed by "International" falls back to the source. CC0
// without a version gets the 1.0 address.
TEST(ImageCreditTest, LicenseLinksGoToTheDeedOrTheSource)
{
    const struct {
        const char* license;
        const char* url; // empty: the source
    } cases[] = {
        { "cc by-sa 4.0", "https://creativecommons.org/licenses/by-sa/4.0/" },
        { "CC BY 2.0", "https://creativecommons.org/licenses/by/2.0/" },
        { "CC0 1.0", "https://creativecommons.org/publicdomain/zero/1.0/" },
        { "cc0", "https://creativecommons.org/publicdomain/zero/1.0/" },
        { "Public domain", "" },
        { "CC BY-SA 4.0 International", "" },
        { "CC BY-NC 4.0", "" },
    };
    for (const auto& c : cases) {
        const ImageCredit value = credit("A.jpg", "A", c.license);
        // The first character of an empty string is the terminator, which tests false and selects
        // the source.
        const QUrl expected = *c.url ? QUrl(c.url) : value.source;
        EXPECT_EQ(value.licenseUrl(kHosts), expected) << c.license;
    }
}

TEST(ImageCreditTest, JsonKeepsTheFieldOrderAndAnEmptyTitleShowsTheFileName)
{
    ImageCredit value = credit("Stephansdom_2020.jpg", "");
    // Compares the exact text, so key order, missing spaces and the presence of empty fields all
    // matter.
    EXPECT_EQ(dumpJson(value.toJson()),
        R"({"source":"https://commons.wikimedia.org/wiki/File:Stephansdom_2020.jpg","author":"Jane Doe",)"
        R"("license":"CC BY-SA 4.0","title":"","notice":""})");
    EXPECT_EQ(value.displayTitle(), "File:Stephansdom_2020.jpg");
    value.title = "Stephansdom";
    EXPECT_EQ(value.displayTitle(), "Stephansdom");
}

// Text that is not a JSON list loads as an empty register. Within a list each element stands
// alone: those that are no objects, have a source that is not https, is on another host or carries
// user info, or lack a textual author are dropped, and the rest stay.
TEST(ImageCreditsTest, LoadingDropsDamagedEntriesElementByElement)
{
    const struct {
        const char* name;
        const char* stored;
        QStringList kept;
    } cases[] = {
        { "not JSON", "[{", {} },
        { "not a list", R"({"source":"https://commons.wikimedia.org/wiki/File:A.jpg"})", {} },
        { "mixed elements",
            R"([1, "text", null,
             {"source":"https://commons.wikimedia.org/wiki/File:A.jpg","author":"x","license":"CC0 1.0","title":7},
             {"source":"http://commons.wikimedia.org/wiki/File:B.jpg","author":"x","license":"CC0 1.0"},
             {"source":"https://evil.example/wiki/File:C.jpg","author":"x","license":"CC0 1.0"},
             {"source":"https://me:pw@commons.wikimedia.org/wiki/File:D.jpg","author":"x","license":"CC0 1.0"},
             {"source":"https://commons.wikimedia.org/wiki/File:E.jpg","author":3,"license":"CC0 1.0"},
             {"source":"https://commons.wikimedia.org/wiki/File:F.jpg","license":"CC0 1.0"},
             {"source":"https://commons.wikimedia.org/wiki/File:G.jpg","author":"x","license":"CC0 1.0","title":"G"}])",
            { "https://commons.wikimedia.org/wiki/File:A.jpg",
                "https://commons.wikimedia.org/wiki/File:G.jpg" } },
    };
    for (const auto& c : cases) {
        CountingPreferences preferences;
        // Seeded past setValue(), so the write log stays empty and the count below covers record()
        // alone.
        preferences.m_values[ImageCredits::kPreferenceKey] = QString::fromUtf8(c.stored);
        ImageCredits credits(&preferences, kHosts);
        const QList<ImageCredit> all = waitForTask(credits.all());
        EXPECT_EQ(sources(all), c.kept) << c.name;
        // The numeric title 7 does not cost entry A its place; it just loads as empty, which also
        // sorts it before "G".
        for (const ImageCredit& value : all)
            if (value.source.fileName() == "File:A.jpg")
                EXPECT_EQ(value.title, "") << "a title that is no text is empty";
        // The next write replaces the damaged entry with the register.
        waitForTask(credits.record(credit("New.jpg")));
        ASSERT_EQ(preferences.writes.size(), 1) << c.name;
        EXPECT_TRUE(preferences.writes[0].startsWith("[")) << c.name;
        EXPECT_TRUE(preferences.writes[0].contains("File:New.jpg")) << c.name;
    }
}

// The source identifies a credit. Recording an equal one writes nothing, and recording the same
// source with another title overwrites the entry where it stands.
TEST(ImageCreditsTest, RecordingWritesOnlyChangesAndKeepsThePlaceOfAReplacedCredit)
{
    CountingPreferences preferences;
    ImageCredits credits(&preferences, kHosts);
    waitForTask(credits.record(credit("A.jpg", "Vienna")));
    waitForTask(credits.record(credit("A.jpg", "Vienna")));
    EXPECT_EQ(preferences.writes.size(), 1) << "the same credit twice writes once";

    waitForTask(credits.record(credit("B.jpg", "Graz")));
    waitForTask(credits.record(credit("A.jpg", "Wien")));
    // One write each for A, B and the retitled A; the repeated A added none.
    ASSERT_EQ(preferences.writes.size(), 3);
    const QString stored = preferences.writes.last();
    EXPECT_LT(stored.indexOf("File:A.jpg"), stored.indexOf("File:B.jpg")) << "replaced in place";
    EXPECT_TRUE(stored.contains(R"("title":"Wien")"));
    EXPECT_FALSE(stored.contains(R"("title":"Vienna")"));

    // Listed by title in code-unit order: upper case first.
    waitForTask(credits.record(credit("C.jpg", "alpha")));
    QStringList titles;
    for (const ImageCredit& value : waitForTask(credits.all()))
        titles << value.title;
    // G (0x47) and W (0x57) come before a (0x61). This order belongs to all(); the stored text
    // keeps the order of first recording.
    EXPECT_EQ(titles, QStringList({ "Graz", "Wien", "alpha" }));
}

// record() ends without an error for a source it refuses, so the empty write log and the empty
// list are the only signs.
TEST(ImageCreditsTest, CreditsWithUnsafeSourcesAreNotKept)
{
    CountingPreferences preferences;
    ImageCredits credits(&preferences, kHosts);
    for (const char* source : { "http://commons.wikimedia.org/wiki/File:A.jpg",
             "https://evil.example/File:A.jpg", "https://me@commons.wikimedia.org/wiki/File:A.jpg",
             "file:///etc/passwd", "javascript:alert(1)" }) {
        ImageCredit value = credit("A.jpg");
        value.source = QUrl(source);
        waitForTask(credits.record(value));
    }
    EXPECT_TRUE(preferences.writes.isEmpty());
    EXPECT_TRUE(waitForTask(credits.all()).isEmpty());
}

TEST(ImageCreditsTest, WritesRunInOrderAndAFailedOneFailsOnlyItsOwnRecord)
{
    CountingPreferences preferences;
    preferences.hold = true;
    preferences.failNext = { 2 };
    ImageCredits credits(&preferences, kHosts);
    // Each record() runs up to its first wait as soon as it is called, so all three are under way
    // before the first release.
    auto first = capture(credits.record(credit("A.jpg", "A")));
    auto second = capture(credits.record(credit("B.jpg", "B")));
    auto third = capture(credits.record(credit("C.jpg", "C")));
    EXPECT_EQ(preferences.writes.size(), 1) << "a write waits for the one before";
    preferences.releaseOne();
    // Asserted rather than expected, because the next release needs the second write to have
    // queued its gate.
    ASSERT_EQ(preferences.writes.size(), 2);
    preferences.releaseOne();
    ASSERT_EQ(preferences.writes.size(), 3);
    preferences.releaseOne();

    EXPECT_TRUE(first->done && !first->error);
    // The failure reaches the caller of the second record() only; the third write still starts and
    // succeeds.
    EXPECT_TRUE(second->done && second->error) << "its own write failed";
    EXPECT_TRUE(third->done && !third->error);
    // Each write stores the register as it is when that write starts.
    EXPECT_TRUE(preferences.writes[0].contains("File:A.jpg"));
    EXPECT_FALSE(preferences.writes[0].contains("File:B.jpg"));
    // B stays in the register although its own write failed, so the third write carries it along
    // with C.
    EXPECT_TRUE(preferences.writes[2].contains("File:B.jpg") && preferences.writes[2].contains("File:C.jpg"));
    EXPECT_TRUE(preferences.m_values.value(ImageCredits::kPreferenceKey).toString().contains("File:B.jpg"));
}

// Without a store the load fails with StateError. record() depends on the load and fails too, and
// the last call checks that neither attempt left an empty register behind that would pass as
// loaded.
TEST(ImageCreditsTest, AFailedLoadStaysFailedForTheProcess)
{
    ImageCredits credits(nullptr, kHosts);
    EXPECT_THROW(waitForTask(credits.all()), StateError);
    EXPECT_THROW(waitForTask(credits.record(credit("A.jpg"))), StateError);
    EXPECT_THROW(waitForTask(credits.all()), StateError);
}

TEST(ImageCreditsTest, OnlySafeAddressesCountAsOpenable)
{
    EXPECT_TRUE(isOpenableLink(QUrl("https://commons.wikimedia.org/wiki/File:A.jpg")));
    for (const char* url : { "http://commons.wikimedia.org/", "https://user@host.example/", "https:///path",
             "javascript:alert(1)", "file:///home/user", "" })
        EXPECT_FALSE(isOpenableLink(QUrl(url))) << url;
}
