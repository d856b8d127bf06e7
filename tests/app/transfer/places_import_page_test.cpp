// The import page on an in-memory archive with a scripted decoder, file dialog and place search:
// what starts selected, which rows can change, positioning, the size check before reading, the
// rows sent and when nothing is sent.
#include "localization_scope.h"
#include "render_picture.h"
#include "platform/file_selector.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "spin_until.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "transfer/places_import_page.h"
#include "ui/theme/orvanta_theme.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

ImportedPlace imported(const QString& name, std::optional<PlacePoint> point)
{
    ImportedPlace place;
    place.name = name;
    place.point = point;
    place.groups = { ImportGroup { QStringLiteral("Trip") } };
    return place;
}

SavedPlace saved(const QString& name, PlacePoint point)
{
    SavedPlace place;
    place.id = QStringLiteral("saved-") + name;
    place.name = name;
    place.point = point;
    return place;
}

PlacePoint at(int i) { return PlacePoint { 45.0 + i * 0.01, 9.0 }; }

struct ImportPage : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    InMemoryPlacesStore store;
    std::shared_ptr<FakeFileSelector> files = std::make_shared<FakeFileSelector>();
    ImportDocument next; // what the decoder answers
    int decoded = 0;
    std::optional<SavedPlace> searchAnswer;
    QStringList queries;
    PlacesImportPage* page = nullptr;
    QVariant result;
    bool closed = false;

    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.resize(480, 800);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        store.collections = { PlaceCollection { QStringLiteral("c-1"), QStringLiteral("Italy") } };
        store.onTravel = [](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation != TravelOperation::importPlaces)
                return std::nullopt;
            return Json { { "added", int(arguments["rows"].size()) - 1 }, { "skipped", 1 } };
        };
        host.show();
    }

    void open(bool handed = true)
    {
        PlacesImportArgs args;
        args.store = &store;
        if (handed)
            args.contents = QByteArray("file");
        PlacesImportEnvironment environment;
        environment.files = files;
        environment.decode = [this](QByteArray, QString) -> QCoro::Task<ImportDocument> {
            ++decoded;
            co_return next;
        };
        environment.search = [this](QString query) -> QCoro::Task<std::optional<SavedPlace>> {
            queries << query;
            co_return searchAnswer;
        };
        page = new PlacesImportPage(args, environment);
        Route* route = navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("places-import")));
        QObject::connect(route, &Route::popped, &host, [this](const QVariant& value) {
            result = value;
            closed = true;
        });
        ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    }

    QList<bool> selection() const
    {
        QList<bool> selected;
        for (int row = 0; row < page->model()->rowCount(); ++row)
            selected << (page->model()->index(row).data(Qt::CheckStateRole).toInt() == Qt::Checked);
        return selected;
    }
    bool checkable(int row) const
    {
        return page->model()->flags(page->model()->index(row)) & Qt::ItemIsUserCheckable;
    }
    int importCalls() const
    {
        int count = 0;
        for (const auto& [operation, arguments] : store.travels)
            count += operation == TravelOperation::importPlaces;
        return count;
    }
    // Answers the open dialog with the button of that name.
    bool press(const char* name)
    {
        QPushButton* button = nullptr;
        spinUntil([&] {
            button = host.findChild<QPushButton*>(QString::fromLatin1(name));
            return button && button->isVisible();
        }, 5000);
        if (!button)
            return false;
        button->click();
        return true;
    }
};

TEST_F(ImportPage, SavedPlacesAndRepeatsInTheFileStartUnselected)
{
    for (int i = 0; i < 3; ++i)
        store.places.append(saved(QStringLiteral("Place %1").arg(i), at(i)));
    for (int i = 0; i < 10; ++i)
        next.places.append(imported(QStringLiteral("Place %1").arg(i), at(i)));
    next.places.append(imported(QStringLiteral("Place 5"), at(5))); // the same place twice in the file
    open();

    ASSERT_TRUE(page->document());
    EXPECT_EQ(decoded, 1) << "a handed file is decoded at once";
    const QList<bool> selected = selection();
    EXPECT_EQ(selected, (QList<bool> { false, false, false, true, true, true, true, true, true, true, false }));
    for (int row : { 0, 1, 2 }) {
        EXPECT_TRUE(page->model()->duplicate(row));
        EXPECT_FALSE(checkable(row)) << row;
    }
    // The repeat is no duplicate of a saved place: the user may still choose it.
    EXPECT_FALSE(page->model()->duplicate(10));
    EXPECT_TRUE(checkable(10));
    EXPECT_TRUE(page->model()->setData(page->model()->index(10), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(page->selectedPlaces().size(), 8);
    EXPECT_FALSE(page->model()->setData(page->model()->index(0), Qt::Checked, Qt::CheckStateRole));
}

TEST_F(ImportPage, PositioningMakesAPlaceValidUnlessItBecomesADuplicate)
{
    store.places.append(saved(QStringLiteral("Saved"), at(1)));
    next.places = { imported(QStringLiteral("Lost"), std::nullopt), imported(QStringLiteral("Saved"), std::nullopt) };
    next.places[0].address = QStringLiteral("Via Roma 1");
    open();
    EXPECT_EQ(selection(), (QList<bool> { false, false }));
    EXPECT_FALSE(checkable(0));
    EXPECT_EQ(page->model()->index(0).data(ImportPreviewModel::positionRole).toString(), QStringLiteral("Choose on the map"));

    struct Case {
        int row;
        PlacePoint point;
        bool selected;
    };
    for (const Case& c : { Case { 0, at(7), true }, Case { 1, at(1), false } }) {
        searchAnswer = saved(QStringLiteral("found"), c.point);
        QCoro::waitFor(page->position(c.row));
        EXPECT_EQ(selection()[c.row], c.selected) << c.row;
        EXPECT_TRUE(page->document()->places[c.row].point.has_value());
    }
    EXPECT_EQ(queries.first(), QStringLiteral("Lost Via Roma 1"));
    EXPECT_TRUE(page->model()->duplicate(1));
}

TEST_F(ImportPage, ChosenFilesAreCheckedForSizeBeforeReadingAndCancelKeepsTheDocument)
{
    next.places = { imported(QStringLiteral("A"), at(1)) };
    open();
    ASSERT_TRUE(page->document());

    files->answer({}); // cancelled
    QCoro::waitFor(page->choose());
    EXPECT_EQ(decoded, 1);
    EXPECT_FALSE(page->failed());
    EXPECT_EQ(page->document()->places.size(), 1);

    QTemporaryDir folder;
    const QString large = folder.filePath(QStringLiteral("large.csv"));
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(21 * 1024 * 1024));
    file.close();
    files->answer({ large });
    QCoro::waitFor(page->choose());
    EXPECT_EQ(decoded, 1) << "never decoded";
    EXPECT_TRUE(page->failed());
    EXPECT_EQ(page->document()->places.size(), 1) << "the document shown before stays";
    ASSERT_EQ(files->requests().size(), 2);
    EXPECT_EQ(files->requests()[0].options.filters.value(0).label, QStringLiteral("ZIP / CSV / GeoJSON / GPX / KML"));
}

TEST_F(ImportPage, DecliningSendsNothingAndATargetCollectionEmptiesGroups)
{
    next.places = { imported(QStringLiteral("A"), at(1)), imported(QStringLiteral("B"), at(2)) };
    open();

    auto declined = page->importSelection();
    ASSERT_TRUE(press("import-confirm-cancel"));
    QCoro::waitFor(std::move(declined));
    EXPECT_EQ(importCalls(), 0);

    page->setCollectionId(QStringLiteral("c-1"));
    auto importing = page->importSelection();
    ASSERT_TRUE(press("import-confirm-yes"));
    ASSERT_TRUE(press("import-completed-ok"));
    QCoro::waitFor(std::move(importing));
    ASSERT_EQ(importCalls(), 1);
    Json rows;
    for (const auto& [operation, arguments] : store.travels)
        if (operation == TravelOperation::importPlaces)
            rows = arguments["rows"];
    ASSERT_EQ(rows.size(), 2u);
    for (const Json& row : rows) {
        EXPECT_EQ(row["collection_id"], "c-1");
        EXPECT_EQ(row["groups"], Json::array());
    }
    ASSERT_TRUE(spinUntil([&] { return closed; }));
    EXPECT_EQ(result, QVariant(true));
}

TEST_F(ImportPage, CountsThatAreNotIntegersFailAndKeepThePage)
{
    store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation != TravelOperation::importPlaces)
            return std::nullopt;
        return Json { { "added", "2" } };
    };
    next.places = { imported(QStringLiteral("A"), at(1)) };
    open();
    auto importing = page->importSelection();
    ASSERT_TRUE(press("import-confirm-yes"));
    QCoro::waitFor(std::move(importing));
    EXPECT_TRUE(page->failed());
    EXPECT_FALSE(closed);
    EXPECT_EQ(page->selectedPlaces().size(), 1);
}

TEST_F(ImportPage, APictureOfTheDocumentWithItsMarkedRows)
{
    store.places.append(saved(QStringLiteral("Colosseum"), at(0)));
    next.places = { imported(QStringLiteral("Colosseum"), at(0)), imported(QStringLiteral("Pantheon"), at(1)),
        imported(QStringLiteral("Trevi Fountain"), std::nullopt), imported(QStringLiteral("Piazza Navona"), at(3)) };
    open();
    ASSERT_TRUE(page->document());
    EXPECT_EQ(selection(), (QList<bool> { false, true, false, true }));
    EXPECT_GT(test::savePictureColours(host, QStringLiteral(ORVANTA_RENDER_DIR), QStringLiteral("places_import_document")),
        20);
}

} // namespace
