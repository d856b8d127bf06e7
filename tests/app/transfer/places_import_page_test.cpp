// The import page on an in-memory archive with a scripted decoder, file dialog and place search:
// what starts selected, which rows can change, positioning, the size check before reading, the
// rows sent and when nothing is sent.
#include "app_localizations.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "platform/file_selector.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/text_runs.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/readable_column.h"
#include "toolkit/theme.h"
#include "transfer/ui/places_import_page.h"
#include "ui/theme/orvanta_theme.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// The group "Trip" goes onto every place built here, so a test that expects empty groups in the
// sent rows proves that they were removed and not just missing from the start.
ImportedPlace imported(const QString& name, std::optional<PlacePoint> point)
{
    ImportedPlace place;
    place.name = name;
    place.point = point;
    place.groups = { ImportGroup { QStringLiteral("Trip") } };
    return place;
}

// Serves both as an entry of the store, against which duplicates are found, and as the answer of
// the scripted place search.
SavedPlace saved(const QString& name, PlacePoint point)
{
    SavedPlace place;
    place.id = QStringLiteral("saved-") + name;
    place.name = name;
    place.point = point;
    return place;
}

// Neighbouring indexes lie 0.01 degrees of latitude apart, so at(1) is 45.01, 9 and at(7) is
// 45.07, 9. The same index gives the same point again, which is how the tests build a duplicate on
// purpose.
PlacePoint at(int i)
{
    return PlacePoint { 45.0 + i * 0.01, 9.0 };
}

// Hosts one import page above a first route. The scripted decoder and search read the members
// below at the moment they are called, so a test may change them between two files without
// building the page again.
struct ImportPage : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    InMemoryPlacesStore store;
    std::shared_ptr<FakeFileSelector> files = std::make_shared<FakeFileSelector>();
    ImportDocument next; // what the decoder answers
    bool decodeFails = false;
    // The decoder looks at this once, on entry, so it has to be set before the file is handed over
    // or chosen; setting it later does not pause a decoding that already started.
    std::optional<Completion<void>> hold; // keeps the decoding going until set
    // Counted before the decoder waits or throws, so a failed or held file counts too, and an
    // unchanged number proves that the file never reached the decoder.
    int decoded = 0;
    // Kept after the decoder has been entered, so that a test can ask the page's cancelled()
    // callback again once it has pressed cancel.
    ImportLimits decodedLimits; // the limits of the last file handed to the decoder
    std::optional<SavedPlace> searchAnswer;
    QStringList queries;
    PlacesImportPage* page = nullptr;
    QVariant result;
    // Set together with result when the page's route is popped; while it is false, result holds
    // nothing of interest.
    bool closed = false;

    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.resize(480, 800);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        // This route lies under the import page, so that popping the import page leaves another
        // one to return to.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        store.collections = { PlaceCollection { QStringLiteral("c-1"), QStringLiteral("Italy") } };
        store.onTravel = [](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation != TravelOperation::importPlaces)
                return std::nullopt;
            // One row of each import is reported as skipped: 8 rows sent come back as 7 added and
            // 1 skipped.
            return Json { { "added", int(arguments["rows"].size()) - 1 }, { "skipped", 1 } };
        };
        host.show();
    }

    // With handed the page gets its bytes at once and decodes them without a file dialog; without
    // it the page stays empty until choose() is called. A failed ASSERT in here returns from this
    // helper only, and the calling test goes on.
    void open(bool handed = true)
    {
        PlacesImportArgs args;
        args.store = &store;
        if (handed)
            args.contents = QByteArray("file");
        PlacesImportEnvironment environment;
        environment.files = files;
        // The captured this lives in the lambda object and not in the coroutine frame, and it is
        // used again after the wait. Whoever stores this function must therefore keep it alive
        // until the task has ended.
        environment.decode = [this](ImportFile file) -> QCoro::Task<ImportDocument> {
            ++decoded;
            decodedLimits = file.limits;
            if (hold) {
                Completion<void> held = *hold;
                co_await held;
            }
            // Checked after the wait, so a held decoding can still be made to fail before it is
            // released.
            if (decodeFails)
                throw FormatError(QStringLiteral("Damaged ZIP file"));
            co_return next;
        };
        environment.search = [this](QString query) -> QCoro::Task<std::optional<SavedPlace>> {
            queries << query;
            co_return searchAnswer;
        };
        page = new PlacesImportPage(args, environment);
        Route* route
            = navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("places-import")));
        QObject::connect(route, &Route::popped, &host, [this](const QVariant& value) {
            result = value;
            closed = true;
        });
        // Handed contents are decoded asynchronously; without this wait the tests would read a
        // model that is not filled yet.
        ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    }

    // Reads the check state through the model's role, as a view does, and so covers rows that
    // selectedPlaces() would leave out.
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
    // The store records other operations in travels as well, so the entries are filtered; each
    // comparison adds 0 or 1.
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
        // The dialog is created while the import task is running, so the button is looked up
        // afresh on each poll. Callers keep the unfinished task in a variable, answer its dialogs
        // with this, and wait for the task last.
        QPushButton* button = nullptr;
        spinUntil(
            [&] {
                button = host.findChild<QPushButton*>(QString::fromLatin1(name));
                return button && button->isVisible();
            },
            5000);
        if (!button)
            return false;
        button->click();
        return true;
    }
};

// Rows 0 to 2 match the three saved places, rows 3 to 9 are new, and row 10 repeats row 5. Only
// the new ones start selected, but the two unselected kinds differ: a row that is already saved is
// locked, a repeat can still be ticked.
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
    EXPECT_EQ(
        selected, (QList<bool> { false, false, false, true, true, true, true, true, true, true, false }));
    for (int row : { 0, 1, 2 }) {
        EXPECT_TRUE(page->model()->duplicate(row));
        EXPECT_FALSE(checkable(row)) << row;
    }
    // The repeat is no duplicate of a saved place: the user may still choose it.
    EXPECT_FALSE(page->model()->duplicate(10));
    EXPECT_TRUE(checkable(10));
    EXPECT_TRUE(page->model()->setData(page->model()->index(10), Qt::Checked, Qt::CheckStateRole));
    // Seven rows started selected and row 10 was ticked by hand, which makes eight. The refused
    // tick on row 0 below must not add to them.
    EXPECT_EQ(page->selectedPlaces().size(), 8);
    EXPECT_FALSE(page->model()->setData(page->model()->index(0), Qt::Checked, Qt::CheckStateRole));

    // The three places already saved count as skipped duplicates, beside the one the backend skipped.
    auto importing = page->importSelection();
    ASSERT_TRUE(press("import-confirm-yes"));
    QString shown;
    // Each label adds at least a line break, so the text stops being empty as soon as the dialog
    // exists with one label in it.
    ASSERT_TRUE(spinUntil([&] {
        if (QWidget* dialog = host.findChild<QWidget*>(QStringLiteral("import-completed")))
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                shown += label->text() + u'\n';
        return !shown.isEmpty();
    }));
    // Eight rows were sent, so the store answers 7 added and 1 skipped. The three saved places
    // were never sent and are added by the page: 3 + 1 = 4 duplicates.
    EXPECT_TRUE(shown.contains(QStringLiteral("7 places added · 4 duplicates skipped")))
        << shown.toStdString();
    // Pressed before the task is waited for, because the task is still held up by this dialog.
    ASSERT_TRUE(press("import-completed-ok"));
    QCoro::waitFor(std::move(importing));
}

TEST_F(ImportPage, PositioningMakesAPlaceValidUnlessItBecomesADuplicate)
{
    store.places.append(saved(QStringLiteral("Saved"), at(1)));
    next.places
        = { imported(QStringLiteral("Lost"), std::nullopt), imported(QStringLiteral("Saved"), std::nullopt) };
    next.places[0].address = QStringLiteral("Via Roma 1");
    open();
    EXPECT_EQ(selection(), (QList<bool> { false, false }));
    EXPECT_FALSE(checkable(0));
    EXPECT_EQ(page->model()->index(0).data(ImportPreviewModel::positionRole).toString(),
        QStringLiteral("Choose on the map"));
    // The row paints its name, each detail line whole, then its action, and says so in that order.
    const QModelIndex lost = page->model()->index(0);
    // The role is looked up by its name. If the model has no such role, key() gives -1 and the
    // list comes out empty, so the comparison fails instead of reading some other role.
    const QStringList painted
        = lost.data(page->model()->roleNames().key(QByteArrayLiteral("paintedTexts"), -1)).toStringList();
    EXPECT_EQ(painted,
        QStringList { QStringLiteral("Lost") } + lost.data(ImportPreviewModel::detailRole).toStringList()
            + QStringList { QStringLiteral("Choose on the map") });
    EXPECT_EQ(painted.value(1), QStringLiteral("Via Roma 1"));

    struct Case {
        int row;
        PlacePoint point;
        bool selected;
    };
    // Row 0 moves to a free point and becomes selected. Row 1 is called "Saved" and moves to the
    // point of the saved place of that name, so it turns into a duplicate and stays unselected.
    for (const Case& c : { Case { 0, at(7), true }, Case { 1, at(1), false } }) {
        searchAnswer = saved(QStringLiteral("found"), c.point);
        QCoro::waitFor(page->position(c.row));
        EXPECT_EQ(selection()[c.row], c.selected) << c.row;
        // The point is stored in the document in both cases, even where the row ends up as a
        // duplicate.
        EXPECT_TRUE(page->document()->places[c.row].point.has_value());
    }
    // The search text is the row's name and address joined by a space, which helps to find a place
    // whose name alone is vague.
    EXPECT_EQ(queries.first(), QStringLiteral("Lost Via Roma 1"));
    EXPECT_TRUE(page->model()->duplicate(1));
}

// A row's painted detail lines and its action start on the leading side, below the name: on the right
// when the page reads right to left, where the view's painter reads right to left too.
TEST_F(ImportPage, PaintedLinesStartOnTheLeadingSide)
{
    next.places = { imported(QStringLiteral("Lost"), std::nullopt) };
    next.places[0].address = QStringLiteral("Via Roma 1");
    open();
    auto* list = page->findChild<QListView*>();
    ASSERT_TRUE(list);
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        // The option is filled by hand, since no view is painting here. Its rectangle is 400 wide,
        // so the checks below take 200, the middle, as the border between the two sides.
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 400, 200);
        option.direction = direction;
        option.font = list->font();
        option.palette = list->palette();
        // Records the text runs with their horizontal position instead of drawing pixels. It is
        // declared outside the block below so that the painter has ended before the runs are read
        // and before the device goes away.
        orvanta::test::TextRunDevice device;
        {
            QPainter painter(&device);
            painter.setLayoutDirection(direction);
            list->itemDelegate()->paint(&painter, option, page->model()->index(0));
        }
        for (const QString& text : { QStringLiteral("Via Roma 1"), QStringLiteral("Choose on the map") }) {
            // Stays empty if no run equals the whole text, which tells a line that is missing,
            // split or shortened from one that starts at 0.
            std::optional<qreal> start;
            for (const auto& [run, x] : device.engine.runs)
                if (run == text)
                    start = x;
            ASSERT_TRUE(start) << text.toStdString() << " is drawn";
            if (direction == Qt::RightToLeft)
                EXPECT_GT(*start, 200) << text.toStdString();
            else
                EXPECT_LT(*start, 200) << text.toStdString();
        }
    }
}

TEST_F(ImportPage, ChosenFilesAreCheckedForSizeBeforeReadingAndCancelKeepsTheDocument)
{
    next.places = { imported(QStringLiteral("A"), at(1)) };
    open();
    ASSERT_TRUE(page->document());

    // An empty answer stands for a closed dialog: the decoder count stays at the 1 from open(),
    // and neither an error nor a new document appears.
    files->answer({}); // cancelled
    QCoro::waitFor(page->choose());
    EXPECT_EQ(decoded, 1);
    EXPECT_FALSE(page->failed());
    EXPECT_EQ(page->document()->places.size(), 1);

    QTemporaryDir folder;
    const QString large = folder.filePath(QStringLiteral("large.csv"));
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 21 MiB is just above the 20 MiB that an import may have. resize() gives the file its length
    // without the test having to write that much data.
    ASSERT_TRUE(file.resize(21 * 1024 * 1024));
    file.close();
    files->answer({ large });
    QCoro::waitFor(page->choose());
    EXPECT_EQ(decoded, 1) << "never decoded";
    EXPECT_TRUE(page->failed());
    EXPECT_FALSE(page->document()) << "a failed file leaves nothing of the one before";
    // One request for the cancelled dialog and one for the large file; the file handed over in
    // open() needed none.
    ASSERT_EQ(files->requests().size(), 2);
    EXPECT_EQ(files->requests()[0].options.filters.value(0).label,
        QStringLiteral("ZIP / CSV / GeoJSON / GPX / KML"));
}

TEST_F(ImportPage, AFileThatFailsToDecodeLeavesNothingOfThePreviousFileImportable)
{
    next.places = { imported(QStringLiteral("First file's place"), at(1)) };
    open(false);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("places.zip"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content does not matter to the scripted decoder; the file just has to exist and be small
    // enough to be read.
    file.write("PK");
    file.close();
    auto* importButton = page->findChild<QPushButton*>(QStringLiteral("import-selected"));
    ASSERT_TRUE(importButton);

    files->answer({ path });
    QCoro::waitFor(page->choose());
    ASSERT_EQ(page->selectedPlaces().size(), 1);
    EXPECT_TRUE(importButton->isEnabled());

    // The same path is chosen again, so the decoder's failure is the one thing that differs from
    // the first, successful round.
    decodeFails = true;
    files->answer({ path });
    QCoro::waitFor(page->choose());
    EXPECT_TRUE(page->failed());
    EXPECT_FALSE(page->document());
    EXPECT_EQ(page->model()->rowCount(), 0);
    EXPECT_TRUE(page->selectedPlaces().isEmpty());
    // isVisibleTo() asks whether the button would show if the page did, so the answer does not
    // depend on the state of the window around it.
    EXPECT_FALSE(importButton->isVisibleTo(page));
    // Calls the import directly, past the hidden button. No dialog is answered here, so the wait
    // can end only if the page returns without asking.
    QCoro::waitFor(page->importSelection());
    EXPECT_EQ(importCalls(), 0) << "the first file's place is not saved";
}

TEST_F(ImportPage, ACancelledDecodingStopsTheDecoderAndFreesThePage)
{
    next.places = { imported(QStringLiteral("Late"), at(1)) };
    open(false);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("wide.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,lat,lon\nLate,45,9\n");
    file.close();
    // Set after open(false), which decodes nothing, and before choose(), so the chosen file is the
    // one that gets stuck in the decoder.
    hold = Completion<void>();
    files->answer({ path });
    auto choosing = page->choose();
    // The file is read before the decoder is entered, so the task may need some turns of the event
    // loop to get there.
    ASSERT_TRUE(spinUntil([&] { return page->decoding(); }));
    auto* cancel = page->findChild<QPushButton*>(QStringLiteral("import-cancel-decoding"));
    ASSERT_TRUE(cancel && cancel->isVisibleTo(page));
    ASSERT_TRUE(decodedLimits.cancelled);
    EXPECT_FALSE(decodedLimits.cancelled());
    // The checks that follow run without any event loop turn in between: the page must leave its
    // loading state within the click, while the decoder is still waiting.
    cancel->click();
    EXPECT_TRUE(decodedLimits.cancelled()) << "the decoder is told to stop, not left to finish";
    EXPECT_FALSE(page->loading());
    EXPECT_FALSE(page->failed());
    EXPECT_FALSE(cancel->isVisibleTo(page));
    // Lets the cancelled decoder finish after all and return its place. The page has to drop this
    // late answer, and the task could not end without the release.
    hold->setValue();
    QCoro::waitFor(std::move(choosing));
    EXPECT_FALSE(page->document()) << "the cancelled file's places never show";
    EXPECT_FALSE(page->loading());
}

TEST_F(ImportPage, AWideWindowKeepsThePageInTheReadableColumn)
{
    host.resize(2560, 1440);
    // The navigator got its size by hand in SetUp and does not follow the host, so it is resized
    // too.
    navigator->resize(host.size());
    open();
    QApplication::processEvents();
    for (const char* name :
        { "choose-import-file", "import-file-requirements", "import-preview", "import-selected" }) {
        SCOPED_TRACE(name);
        auto* widget = page->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(widget);
        const QRect rect(widget->mapTo(page, QPoint(0, 0)), widget->size());
        // The column is centred, with equal margins on both sides. QRect::right() is left + width
        // - 1, so a widget that fills the column exactly still passes the strict comparison below.
        const int left = (page->width() - kReadableColumnWidth) / 2;
        EXPECT_GE(rect.left(), left);
        EXPECT_LT(rect.right(), left + kReadableColumnWidth);
    }
}

// Needs no page, just the texts. With both parts missing one combined sentence is expected, and a
// name made of spaces counts as missing. Latitude 91 lies just outside the range and 201
// characters just above the limit.
TEST(ImportInvalidReason, SaysWhatIsMissingOrTooLong)
{
    const auto texts = lookupAppLocalizations(LocaleTag::parse(u"en"));
    const struct {
        QString name;
        std::optional<PlacePoint> point;
        const char* reason;
    } cases[] = {
        { QStringLiteral("  "), std::nullopt, "Name and valid coordinates required" },
        { QString(), at(1), "Name required" },
        { QStringLiteral("Duomo"), std::nullopt, "Valid coordinates required" },
        { QStringLiteral("Duomo"), PlacePoint { 91, 9 }, "Valid coordinates required" },
        { QString(201, u'x'), at(1),
            "Too long: a name may have up to 200 characters, notes and a description up to 10,000 each, a "
            "group "
            "name up to 120" },
    };
    for (const auto& entry : cases) {
        const ImportedPlace place = imported(entry.name, entry.point);
        // The reason is defined for invalid places, so each case is first shown to be one.
        ASSERT_FALSE(place.valid()) << entry.reason;
        EXPECT_EQ(importInvalidReason(place, *texts), QString::fromUtf8(entry.reason));
    }
}

TEST_F(ImportPage, DecliningSendsNothingAndATargetCollectionEmptiesGroups)
{
    next.places = { imported(QStringLiteral("A"), at(1)), imported(QStringLiteral("B"), at(2)) };
    open();

    auto declined = page->importSelection();
    ASSERT_TRUE(press("import-confirm-cancel"));
    QCoro::waitFor(std::move(declined));
    EXPECT_EQ(importCalls(), 0);

    // Goes on with the same page after the refusal, which also shows that declining kept the
    // selection: both places are sent now.
    page->setCollectionId(QStringLiteral("c-1"));
    auto importing = page->importSelection();
    ASSERT_TRUE(press("import-confirm-yes"));
    ASSERT_TRUE(press("import-completed-ok"));
    QCoro::waitFor(std::move(importing));
    // Exactly one import was sent, so the loop below cannot mix the rows of two calls.
    ASSERT_EQ(importCalls(), 1);
    Json rows;
    for (const auto& [operation, arguments] : store.travels)
        if (operation == TravelOperation::importPlaces)
            rows = arguments["rows"];
    ASSERT_EQ(rows.size(), 2u);
    for (const Json& row : rows) {
        EXPECT_EQ(row["collection_id"], "c-1");
        // Both places came with the group "Trip"; a chosen collection takes the place of the
        // groups.
        EXPECT_EQ(row["groups"], Json::array());
    }
    // A successful import closes the page with the value true, which the caller can use to tell it
    // from a plain return.
    ASSERT_TRUE(spinUntil([&] { return closed; }));
    EXPECT_EQ(result, QVariant(true));
}

TEST_F(ImportPage, CountsThatAreNotIntegersFailAndKeepThePage)
{
    store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation != TravelOperation::importPlaces)
            return std::nullopt;
        // The count is text instead of a number, and "skipped" is missing. Such an answer must not
        // be shown as a result.
        return Json { { "added", "2" } };
    };
    next.places = { imported(QStringLiteral("A"), at(1)) };
    open();
    auto importing = page->importSelection();
    ASSERT_TRUE(press("import-confirm-yes"));
    // No completion dialog is answered here; the task ends without one because the answer was
    // refused. The page stays open with its selection, so the user can try again.
    QCoro::waitFor(std::move(importing));
    EXPECT_TRUE(page->failed());
    EXPECT_FALSE(closed);
    EXPECT_EQ(page->selectedPlaces().size(), 1);
}

TEST_F(ImportPage, APictureOfTheDocumentWithItsMarkedRows)
{
    store.places.append(saved(QStringLiteral("Colosseum"), at(0)));
    // The rows cover the three states a row can have here: already saved, ready to import, and
    // without a point.
    next.places = { imported(QStringLiteral("Colosseum"), at(0)), imported(QStringLiteral("Pantheon"), at(1)),
        imported(QStringLiteral("Trevi Fountain"), std::nullopt),
        imported(QStringLiteral("Piazza Navona"), at(3)) };
    open();
    ASSERT_TRUE(page->document());
    EXPECT_EQ(selection(), (QList<bool> { false, true, false, true }));
    EXPECT_TRUE(orvanta::test::matchesPageDump(host, QStringLiteral("places_import_document")));
}

} // namespace
