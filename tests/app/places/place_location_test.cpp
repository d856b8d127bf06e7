// Location lines of place rows, the shared country label table and the per-list rows choice.
#include "app_localizations.h"
#include "core/async.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "models/place.h"
#include "platform/preferences.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/place_pieces/place_info_rows_preference.h"
#include "ui/place_pieces/place_location_text.h"

#include <QCoreApplication>
#include <QVariant>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::waitForTask;

namespace {

// Rethrows the stored exception so that its type can be matched: an Error gives its message,
// anything else gives "?". The pointer has to hold an exception, because std::rethrow_exception
// does not accept a null one.
QString errorOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("?");
    }
}

// The texts are read as UTF-8, so a case can carry characters such as the middle dot. The name is
// the same for all places, and no expected line contains it, so a name that leaked into a location
// line would show up as a mismatch.
SavedPlace located(const char* city, const char* country, const char* address, bool cityUnavailable = false)
{
    SavedPlace place;
    place.name = QStringLiteral("Somewhere");
    place.city = QString::fromUtf8(city);
    place.country = QString::fromUtf8(country);
    place.address = QString::fromUtf8(address);
    place.cityUnavailable = cityUnavailable;
    return place;
}

} // namespace

TEST(PlaceLocationLines, CityCountryAndAddressRules)
{
    // The table goes from language to country code to label. DE is left out and English is the
    // only language, which lets the cases reach both ways of falling back to the bare code.
    const CountryLabels labels { { QStringLiteral("en"),
        { { QStringLiteral("IT"), QStringLiteral("Italy") },
            { QStringLiteral("IS"), QStringLiteral("Iceland") },
            { QStringLiteral("FR"), QStringLiteral("France") } } } };
    auto texts = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    const std::optional<QString> none;
    struct Case {
        const char* name;
        SavedPlace place;
        std::optional<int> rows;
        bool withLabels;
        const char* language;
        QString city;
        std::optional<QString> address;
    };
    // The dot joins two parts only when both are there. The address moves up to the city line when
    // neither city nor country has text and the rows are 3 or unset: " Via Roma 1 " is trimmed,
    // becomes the city line and leaves no address line, so it is not shown twice. With 2 rows the
    // same place reads as not specified.
    const Case cases[] = {
        { "label found", located("Rome", "IT", ""), 3, true, "en", QStringLiteral("Rome · Italy"), none },
        { "no label for the code", located("Rome", "DE", ""), 3, true, "en", QStringLiteral("Rome · DE"),
            none },
        { "no table", located("Rome", "IT", ""), 3, false, "en", QStringLiteral("Rome · IT"), none },
        { "no such language", located("Rome", "IT", ""), 3, true, "it", QStringLiteral("Rome · IT"), none },
        { "city unavailable", located("", "IS", "", true), 3, true, "en", QStringLiteral("No city · Iceland"),
            none },
        { "no flag, no city", located("  ", "IS", ""), 3, true, "en", QStringLiteral("Iceland"), none },
        { "address stands in", located("", "", " Via Roma 1 "), 3, true, "en", QStringLiteral("Via Roma 1"),
            none },
        { "rows none as 3", located("", "", "Via Roma 1"), std::nullopt, true, "en",
            QStringLiteral("Via Roma 1"), none },
        { "rows 2 no stand-in", located("", "", "Via Roma 1"), 2, true, "en",
            QStringLiteral("Location not specified"), none },
        { "nothing at all", located("", "", ""), 3, true, "en", QStringLiteral("Location not specified"),
            none },
        { "address equal ignoring case", located("Paris", "FR", "paris · france"), 3, true, "en",
            QStringLiteral("Paris · France"), none },
        { "address below", located("Rome", "IT", " Via del Corso 12 "), 3, true, "en",
            QStringLiteral("Rome · Italy"), QStringLiteral("Via del Corso 12") },
        { "rows 2 drops the address", located("Rome", "IT", "Via del Corso 12"), 2, true, "en",
            QStringLiteral("Rome · Italy"), none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null table stands for labels that are not loaded. The line must still come out, with
        // the country code in place of its name.
        const PlaceLocationLines lines = placeLocationLines(
            c.place, c.rows, c.withLabels ? &labels : nullptr, QString::fromUtf8(c.language), *texts);
        EXPECT_EQ(lines.cityLine, c.city);
        EXPECT_EQ(lines.addressLine, c.address);
    }
    // One row has no room for a location, so both lines stay at their defaults even though this
    // place has a city, a country and an address.
    EXPECT_EQ(placeLocationLines(located("Rome", "IT", "Via"), 1, &labels, QStringLiteral("en"), *texts),
        PlaceLocationLines {});
}

TEST(CountryLabels, DecodesTheLabelsObjectOnly)
{
    // A bad entry is skipped without harming its neighbours: XX holds a number and is dropped
    // while IT beside it stays, and "de" holds a text instead of an object, so the whole language
    // is left out.
    const CountryLabels table = CountryLabelsLoader::decode(R"({"version":2,"labels":{
        "en":{"IT":"Italy","XX":7},"it":{"IT":"Italia"},"de":"broken"}})");
    EXPECT_EQ(table.value(QStringLiteral("en")).value(QStringLiteral("IT")), QStringLiteral("Italy"));
    EXPECT_FALSE(table.value(QStringLiteral("en")).contains(QStringLiteral("XX")));
    EXPECT_EQ(table.value(QStringLiteral("it")).value(QStringLiteral("IT")), QStringLiteral("Italia"));
    EXPECT_FALSE(table.contains(QStringLiteral("de")));
    // A document that is wrong at the top is refused whole, unlike a single bad entry. The texts
    // are an empty one, a cut object, a list, an object without "labels", and "labels" given as a
    // list.
    for (const char* corrupt : { "", "{", "[]", R"({"names":{}})", R"({"labels":[]})" })
        EXPECT_THROW(CountryLabelsLoader::decode(corrupt), FormatError) << corrupt;
}

TEST(CountryLabels, ConcurrentCallersShareOneReadAndAFailureSticks)
{
    int reads = 0;
    // The read hangs on this until the test sets a value, which keeps the first load unfinished
    // while the second one is made. It stands before the loader because the reader captures it by
    // reference.
    Completion<QByteArray> document;
    CountryLabelsLoader loader([&]() -> QCoro::Task<QByteArray> {
        ++reads;
        co_return co_await document;
    });
    auto first = capture(loader.load());
    // Made while the first read is still waiting, so this call has to join that read. A second
    // read would raise the counter checked below.
    auto second = capture(loader.load());
    // loaded() gives no table while a read is under way, so a caller that cannot wait has to cope
    // with null.
    EXPECT_EQ(loader.loaded(), nullptr);
    document.setValue(QByteArray(R"({"labels":{"en":{"IT":"Italy"}}})"));
    // Events run before the flags are checked, so that waiting loads which are resumed through the
    // event loop have finished.
    QCoreApplication::processEvents();
    // This has to be an ASSERT, since the lines below read the stored values.
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ(first->value->value(QStringLiteral("en")).value(QStringLiteral("IT")), QStringLiteral("Italy"));
    EXPECT_EQ(*first->value, *second->value);
    // A load made after the table has arrived gets the same table, and the counter stays at 1: the
    // kept result answers it.
    EXPECT_EQ(waitForTask(loader.load()), *first->value);
    ASSERT_NE(loader.loaded(), nullptr);
    EXPECT_EQ(reads, 1);

    // The two rounds fail at different places: the reader itself throws, or it delivers bytes that
    // cannot be decoded. The loader has to remember both in the same way.
    for (const bool unreadable : { true, false }) {
        SCOPED_TRACE(unreadable ? "unreadable" : "corrupt");
        int attempts = 0;
        CountryLabelsLoader failing([&]() -> QCoro::Task<QByteArray> {
            ++attempts;
            if (unreadable)
                throw StateError(QStringLiteral("Country labels unavailable"));
            // This co_return also makes the lambda a coroutine, so the StateError above ends up in
            // the returned task and is not thrown out of the call.
            co_return QByteArray("not json");
        });
        auto once = capture(failing.load());
        // The second load gets the first one's error without another attempt: one failure lasts
        // for the lifetime of the loader, and attempts stays at 1.
        auto again = capture(failing.load());
        QCoreApplication::processEvents();
        ASSERT_TRUE(once->done && again->done);
        EXPECT_TRUE(once->error && again->error);
        EXPECT_EQ(errorOf(again->error),
            unreadable ? QStringLiteral("Country labels unavailable") : QStringLiteral("Invalid JSON"));
        // After a failure there is still no table, the same state as before loading, so location
        // lines go on showing country codes.
        EXPECT_EQ(failing.loaded(), nullptr);
        EXPECT_EQ(attempts, 1);
    }
}

TEST(CountryLabels, TheBuiltAssetHasEveryInterfaceLanguage)
{
    QFile asset(kCountryLabelsAsset);
    if (!asset.exists())
        GTEST_SKIP() << "the country name asset is not built into this program yet";
    const CountryLabels table = waitForTask(loadCountryLabels());
    // The size counts languages, not countries, because the outer key is the language. A language
    // added to or removed from the asset changes this number.
    EXPECT_EQ(table.size(), 30);
    EXPECT_EQ(table.value(QStringLiteral("en")).value(QStringLiteral("IT")), QStringLiteral("Italy"));
}

namespace {

// A preferences store that counts reads and can hold every access until the test lets it through.
class CountingPreferences : public MemoryPreferences {
public:
    // Mutable because value() is const in the base class and still has to count.
    mutable int reads = 0;
    bool failReads = false;
    std::optional<QVariant> value(const QString& key) const override
    {
        // Counted before the failure check, so a read that throws is counted too.
        ++reads;
        if (failReads)
            throw StateError(QStringLiteral("Preferences unreadable"));
        return MemoryPreferences::value(key);
    }
};

// Gives a preference its store through a coroutine that can be held back or made to fail. The
// function from access() captures this object, so an Access has to outlive the preference that
// uses it; the tests declare it first.
struct Access {
    CountingPreferences store;
    bool slow = false;
    bool fails = false;
    std::vector<Completion<void>> waiting;

    PlaceInfoRowsPreference::PreferencesAccess access()
    {
        return [this]() -> QCoro::Task<PreferencesStore*> {
            if (slow) {
                waiting.emplace_back();
                // The gate is copied out before the wait, because another access may grow the
                // vector and move its elements, which would leave a reference dangling. The copy
                // still opens when release() sets the element in the vector.
                Completion<void> gate = waiting.back();
                co_await gate;
            }
            // Checked after the gate, so what counts is the flag at the time the access is let
            // through, not at the time it was asked for.
            if (fails)
                throw StateError(QStringLiteral("Preferences unavailable"));
            co_return &store;
        };
    }
    // Opens each held access and then runs events, so that the loads and saves behind the gates
    // can finish before the caller checks them. The gates stay in the list afterwards.
    void release()
    {
        for (Completion<void>& gate : waiting)
            gate.setValue();
        QCoreApplication::processEvents();
    }
};

// Has to equal what key() builds for user-1 and the locations scope, because the tests put values
// in the store under this key directly.
const QString kKey = QStringLiteral("orvanta_place_info_rows_user-1_locations");

} // namespace

TEST(PlaceInfoRowsPreference, KeyPerUserAndScope)
{
    EXPECT_EQ(
        PlaceInfoRowsPreference(PlaceInfoRowsPreference::kLocations, QStringLiteral("user-1")).key(), kKey);
    // Without a user, "signed_out" takes the place of the user id, so the choice made while signed
    // out has a key of its own.
    EXPECT_EQ(PlaceInfoRowsPreference(PlaceInfoRowsPreference::kPhotos, std::optional<QString>()).key(),
        QStringLiteral("orvanta_place_info_rows_signed_out_photos"));
    const PlaceInfoRowsPreference fresh(QStringLiteral("collections"), QStringLiteral("u"));
    EXPECT_EQ(fresh.rows(), 3);
    EXPECT_EQ(fresh.generation(), 0);
    EXPECT_FALSE(fresh.saved());
}

TEST(PlaceInfoRowsPreference, StoredValuesReadAsChoiceOrThree)
{
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        int rows;
    };
    // Only whole numbers from 1 to 3 count, in either integer width. The text "2" and the real 2.0
    // are not converted, and a number out of range is not moved to the nearest end: -1 gives 3,
    // not 1.
    const Case cases[] = {
        { "one", QVariant(1), 1 },
        { "two as long", QVariant(qint64(2)), 2 },
        { "nothing stored", std::nullopt, 3 },
        { "seven", QVariant(7), 3 },
        { "minus one", QVariant(-1), 3 },
        { "text two", QVariant(QStringLiteral("2")), 3 },
        { "real two", QVariant(2.0), 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access access;
        // For "nothing stored" the key is left out altogether, which is different from storing an
        // empty value.
        if (c.stored)
            waitForTask(access.store.setValue(kKey, *c.stored));
        PlaceInfoRowsPreference preference(
            PlaceInfoRowsPreference::kLocations, QStringLiteral("user-1"), access.access());
        EXPECT_EQ(waitForTask(preference.load()), c.rows);
        EXPECT_EQ(preference.rows(), c.rows);
    }
}

TEST(PlaceInfoRowsPreference, FailingStoreLeavesTheRowsAsTheyAre)
{
    for (const bool unreachable : { true, false }) {
        SCOPED_TRACE(unreachable ? "store unreachable" : "read fails");
        Access access;
        // The stored 1 differs from the default 3, so a load that answers 3 shows that the failure
        // left the rows alone.
        waitForTask(access.store.setInt(kKey, 1));
        access.fails = unreachable;
        access.store.failReads = !unreachable;
        PlaceInfoRowsPreference preference(
            PlaceInfoRowsPreference::kLocations, QStringLiteral("user-1"), access.access());
        EXPECT_EQ(waitForTask(preference.load()), 3);
        // The store can be reached again from here on, so in both rounds the save gets as far as
        // the write and fails there.
        access.store.setFailWrites(true);
        access.fails = false;
        waitForTask(preference.save(2)); // a failed write is silent and the choice holds
        EXPECT_EQ(preference.rows(), 2);
        // The 2 can only come from memory: the store still holds 1, and in the second round its
        // reads throw as well.
        EXPECT_EQ(waitForTask(preference.load()), 2);
    }
}

TEST(PlaceInfoRowsPreference, SavesValidateAndTheLastOneWins)
{
    Access access;
    access.slow = true;
    waitForTask(access.store.setInt(kKey, 1));
    PlaceInfoRowsPreference preference(
        PlaceInfoRowsPreference::kLocations, QStringLiteral("user-1"), access.access());
    // The values just outside each end of the range. Both tasks are done while the store is still
    // held back, so the check comes before any access to it.
    for (const int outside : { 0, 4 }) {
        // The lambda captures nothing and takes what it needs as parameters. Parameters are kept
        // with the coroutine, while captures would be gone with the temporary lambda once the call
        // returns.
        auto failed = capture([](PlaceInfoRowsPreference& p, int rows) -> QCoro::Task<bool> {
            co_await p.save(rows);
            co_return true;
        }(preference, outside));
        ASSERT_TRUE(failed->done);
        EXPECT_EQ(errorOf(failed->error), QStringLiteral("rows must be between 1 and 3"));
    }
    EXPECT_EQ(preference.generation(), 0);
    EXPECT_FALSE(preference.saved());

    // A load waiting for the store while the user chooses answers the choice, not the stored 1.
    auto loading = capture(preference.load());
    auto two = capture([](PlaceInfoRowsPreference& p) -> QCoro::Task<bool> {
        co_await p.save(2);
        co_return true;
    }(preference));
    auto three = capture([](PlaceInfoRowsPreference& p) -> QCoro::Task<bool> {
        co_await p.save(3);
        co_return true;
    }(preference));
    // The choice counts at once, before the store can be reached. Each accepted save raises the
    // generation by one, here from 0 to 2, and the refused ones did not touch it.
    EXPECT_EQ(preference.rows(), 3);
    EXPECT_EQ(preference.generation(), 2);
    // Taken while both saves are held at the gate, so the difference below leaves out the write
    // that stored the 1.
    const int writesBefore = access.store.writeCount();
    access.release();
    ASSERT_TRUE(loading->done && two->done && three->done);
    EXPECT_EQ(*loading->value, 3);
    // Two saves lead to one write: the save of 2 finds that a newer choice exists and leaves the
    // store alone, so an older value cannot land after a newer one.
    EXPECT_EQ(access.store.writeCount() - writesBefore, 1);
    EXPECT_EQ(access.store.getInt(kKey), 3);

    // Once saved, a load answers from memory without reading the key.
    access.slow = false;
    const int readsBefore = access.store.reads;
    EXPECT_EQ(waitForTask(preference.load()), 3);
    EXPECT_EQ(access.store.reads, readsBefore);
}
