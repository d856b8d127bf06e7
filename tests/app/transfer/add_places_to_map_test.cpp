// Saving a tour's places into the archive: which places are passed over, what is refused before
// anything is sent, the rows' form, and the counts the result reports.
#include "app_localizations.h"
#include "support/profile_support.h"
#include "toolkit/dialogs.h"
#include "transfer/add_places_to_map.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Runs addPlacesToMap against an in-memory store whose import call gets a canned answer, so the
// tests see both what is sent and what the user is told. run() starts the task, presses the
// confirmation and the result dialog as they show up, and returns the task's answer. sent() then
// reads the rows back from the calls the store has recorded. Those records pile up within a test,
// so cases that share a store clear them first.
SavedPlace stop(const QString& name, double latitude, std::optional<QString> providerId = std::nullopt)
{
    SavedPlace place;
    place.name = name;
    place.point = PlacePoint { latitude, 9.0 };
    if (providerId) {
        place.provider = QStringLiteral("apple");
        place.providerId = providerId;
    }
    return place;
}

struct AddAll : ::testing::Test {
    ScreenHost host;
    InMemoryPlacesStore store;
    // The store's own count of skipped rows; the result dialog adds the places passed over before
    // sending to it.
    Json answer = Json { { "added", 2 }, { "skipped", 1 } };

    void SetUp() override
    {
        store.onTravel = [this](TravelOperation operation, const Json&) -> std::optional<Json> {
            if (operation == TravelOperation::importPlaces)
                return answer;
            return std::nullopt;
        };
    }
    std::vector<Json> sent() const
    {
        std::vector<Json> rows;
        // One entry per import call, so the size of the result counts calls and the size of an
        // entry counts rows.
        for (const auto& [operation, arguments] : store.travels)
            if (operation == TravelOperation::importPlaces)
                rows.push_back(arguments["rows"]);
        return rows;
    }
    // Runs the operation, answering the confirmation with `confirm` when it is asked.
    bool run(QList<SavedPlace> places, bool confirm = true, QString* resultText = nullptr)
    {
        auto task = addPlacesToMap(AddPlacesToMapArgs { host.caller, &store, std::move(places) });
        Completion<bool> done;
        settleInto(std::move(task), done);
        // The task may end without asking anything, as when nothing is left to add, so both
        // outcomes end the wait and isDone() is checked again before clicking.
        if (!done.isDone()
            && spinUntil([&] { return done.isDone() || host.visible("confirm-add-all-to-map"); }, 3000)
            && !done.isDone()) {
            host.click(confirm ? "confirm-add-all-to-map" : "cancel-add-all-to-map");
            if (confirm
                && spinUntil([&] { return done.isDone() || host.visible("add-all-to-map-result-ok"); }, 3000)
                && !done.isDone()) {
                // The labels are read before the click below dismisses the dialog they belong to.
                if (resultText)
                    for (QLabel* label :
                        host.visible<AppDialog>("add-all-to-map-result")->findChildren<QLabel*>())
                        *resultText += label->text() + u'\n';
                host.click("add-all-to-map-result-ok");
            }
        }
        spinUntil([&] { return done.isDone(); }, 3000);
        return QCoro::waitFor(done);
    }
};

TEST_F(AddAll, PlacesAlreadySavedOrRepeatedArePassedOver)
{
    store.places = { stop(QStringLiteral("Duomo"), 45.1),
        stop(QStringLiteral("Old name"), 40.0, QStringLiteral("I1")) };
    struct Case {
        const char* what;
        QList<SavedPlace> places;
        bool result;
        int rows;
        const char* snackbar;
    };
    // " duomo " at the same point matches "Duomo", so case and outer spaces don't count. A shared
    // provider id matches even though name and latitude differ. One latitude out of range refuses
    // the whole call, including the valid place beside it.
    const Case cases[] = {
        { "all saved", { stop(QStringLiteral(" duomo "), 45.1) }, false, 0, "alreadyOnMap" },
        { "same provider id, other name", { stop(QStringLiteral("New name"), 41.0, QStringLiteral("I1")) },
            false, 0, "alreadyOnMap" },
        { "latitude 91", { stop(QStringLiteral("A"), 44.0), stop(QStringLiteral("B"), 91.0) }, false, 0,
            "failed" },
        { "the same place twice", { stop(QStringLiteral("A"), 44.0), stop(QStringLiteral("A"), 44.0) }, true,
            1, nullptr },
    };
    for (const Case& c : cases) {
        // Rows and snackbar of the previous case would otherwise be taken for this one's.
        store.travels.clear();
        host.messenger->clear();
        EXPECT_EQ(run(c.places), c.result) << c.what;
        const auto rows = sent();
        EXPECT_EQ(rows.empty() ? 0 : int(rows[0].size()), c.rows) << c.what;
        if (c.snackbar)
            EXPECT_EQ(host.messenger->currentText(),
                QString::fromLatin1(c.snackbar) == QLatin1String("failed")
                    ? QStringLiteral("Operation failed. Try again.")
                    : textsOf(host.caller).alreadyOnMap())
                << c.what;
    }
}

TEST_F(AddAll, AtMost2000PlacesGoInOneCall)
{
    for (int count : { 2000, 2001 }) {
        store.travels.clear();
        QList<SavedPlace> places;
        // Names and latitudes all differ, so none is dropped as a repeat, and the last latitude,
        // 10 + 2000 * 0.001 = 12, stays in range.
        for (int i = 0; i < count; ++i)
            places.append(stop(QStringLiteral("P%1").arg(i), 10.0 + i * 0.001));
        EXPECT_EQ(run(places), count == 2000) << count;
        EXPECT_EQ(sent().size(), count == 2000 ? 1u : 0u) << count;
    }
}

TEST_F(AddAll, RowsAreFreeOfLinksAndTheResultCountsPassedOverPlaces)
{
    store.places = { stop(QStringLiteral("Saved 1"), 1.0), stop(QStringLiteral("Saved 2"), 2.0) };
    // Carries a status, a collection and import metadata, to show which of them survive in the
    // row.
    SavedPlace visited = stop(QStringLiteral("Visited"), 3.0);
    visited.visitStatus = QStringLiteral("visited");
    visited.collectionIds = { QStringLiteral("c") };
    visited.importMetadata = Json { { "source", "file" }, { "source_rating", 4 } };
    const QList<SavedPlace> places
        = { stop(QStringLiteral("Saved 1"), 1.0), visited, stop(QStringLiteral("Saved 2"), 2.0),
              stop(QStringLiteral("New"), 4.0), stop(QStringLiteral("Third"), 5.0) };

    // Declining sends nothing, so the single call counted further down belongs to the second run.
    EXPECT_FALSE(run(places, false)) << "declined";
    EXPECT_TRUE(sent().empty());

    QString text;
    EXPECT_TRUE(run(places, true, &text));
    ASSERT_EQ(sent().size(), 1u);
    // Of five places the two saved ones drop out; the rest keep their order: Visited, New, Third.
    const Json rows = sent()[0];
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["visit_status"], "visited");
    EXPECT_EQ(rows[1]["visit_status"], "wish");
    EXPECT_EQ(rows[0]["collection_ids"], Json::array());
    // The source is overwritten, while the other metadata stays.
    EXPECT_EQ(rows[0]["import_metadata"], (Json { { "source", "orvanta-tour" }, { "source_rating", 4 } }));
    EXPECT_EQ(rows[0]["id"], nullptr);
    EXPECT_EQ(rows[0]["groups"], Json::array());
    // Sorted keys would put "collection_ids" ahead of "name", so the row must keep its insertion
    // order.
    EXPECT_EQ(rows[0].items().begin().key(), "name");
    // 2 added comes from the store's answer; 3 is its 1 skipped plus the 2 saved places never
    // sent.
    EXPECT_TRUE(text.contains(textsOf(host.caller).importResult(2, 3))) << text.toStdString();
}

} // namespace
