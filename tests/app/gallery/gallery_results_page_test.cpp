// The results of a gallery analysis on the page, over a scripted store: countries and their boxes,
// the select-all box scoped to the view, folding, the photo viewer's cache, zoom and pan, and
// locating a candidate through a recording place search; dumps of what the results show.
#include "app_localizations.h"
#include "core/app_lifecycle.h"
#include "gallery/gallery_session.h"
#include "gallery/ui/gallery_import_page.h"
#include "gallery/ui/gallery_photo_viewer.h"
#include "gallery/ui/gallery_results_model.h"
#include "gallery/ui/gallery_results_view.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/travel_support.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The longitude is fixed, so name, country and latitude alone tell places apart. Two calls with
// the same arguments describe the same place, which the locating test relies on.
SavedPlace placeIn(const QString& name, const char* country, double latitude)
{
    SavedPlace place;
    place.name = name;
    place.point = PlacePoint { latitude, 9.0 };
    place.country = QString::fromUtf8(country);
    return place;
}

// Encodes a real image, so the viewer's decoding runs as it would on a file. Its 64 by 48 size
// gives the zoom test a known 4:3 shape.
QByteArray png()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Makes a photo whose bytes come from memory. The reader holds its own copy of the bytes and a
// share of the counter, so both outlive this call however late the read happens.
GalleryPhotoRef photo(int index, std::shared_ptr<int> reads = {})
{
    const QByteArray bytes = png();
    GalleryPhoto::Reader read = [bytes, reads]() -> QCoro::Task<PhotoDraft> {
        // Counts reads as they start; callers that don't care about the number pass no counter.
        if (reads)
            ++*reads;
        PhotoDraft draft;
        draft.bytes = bytes;
        co_return draft;
    };
    return std::make_shared<GalleryPhoto>(QStringLiteral("/p/%1.jpg").arg(index), read,
        GalleryPhoto::Reader {}, std::nullopt, true, GalleryPhoto::MetadataReader {});
}

// Holds everything a page is given by pointer: preferences, clock, lifecycle and the link to the
// place search. These must outlive the page, so they are members and TearDown removes the
// navigator before they go. The page pointer is only a shortcut; the page itself is handed to a
// Route.
struct ResultsPage : TravelFixture {
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    FakeClock clock;
    AppLifecycle lifecycle;
    QWidget host;
    Navigator* navigator = nullptr;
    GalleryImportPage* page = nullptr;
    // What the place search was last asked, and the place it will answer with. A test sets
    // searchAnswer before clicking and resets searched before waiting for another search.
    std::optional<PlaceSearchArgs> searched;
    std::optional<SavedPlace> searchAnswer;
    NeighbourLinks links;

    void SetUp() override
    {
        // The store and the HTTP transport used below belong to the base fixture, so its set-up
        // comes first.
        TravelFixture::SetUp();
        setTravelPreferences(preferences);
        // Written before any page opens, so the stored value is the same in each run.
        await(preferences->setString(
            kGalleryDeviceKey, QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")));
        lifecycle.report(LifecycleState::resumed);
        // Returning nullopt leaves a request hanging. That test comes first, so it wins over the
        // general answers below: an empty array for any other GET and a null body for the rest.
        http->setHandler([](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
            const QString path = request.url.path();
            // A save stays under way: its request is never answered.
            if (path.startsWith(QLatin1String("/auth/v1/token"))
                || path.endsWith(QLatin1String("/rpc/import_gallery_places")))
                return std::nullopt;
            if (request.method == "GET")
                return FakeHttpTransport::json(200, Json::array());
            return FakeHttpTransport::json(200, nullptr);
        });
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.setAutoFillBackground(true);
        // The page dumps are taken of this host, so its size is fixed before anything is laid out
        // in it.
        host.resize(480, 900);
        // Stands in for the place search: it records the request and, if a test has prepared an
        // answer, hands it over at once. There is no co_await in it, so the args reference is used
        // only while the caller's object still exists.
        links.placeSearch = [this](QWidget*, const PlaceSearchArgs& args) -> QCoro::Task<void> {
            searched = args;
            if (args.onClosed && searchAnswer)
                args.onClosed(searchAnswer);
            co_return;
        };
        NeighbourLinks::install(&host, &links);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        // A route below the gallery page, so that page is not the only one in the navigator.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        host.show();
    }
    void TearDown() override
    {
        host.hide();
        // The page was given raw pointers to the store, preferences, clock and lifecycle. Deleting
        // the navigator here, and not leaving it to the host's destructor, takes it down before
        // the base fixture is torn down.
        delete navigator;
        setTravelPreferences(nullptr);
        TravelFixture::TearDown();
    }

    // A page showing results: two Italian candidates (one chosen), one French, one without a place.
    void open()
    {
        GalleryImportArgs args;
        args.store = store.get();
        args.preferences = preferences.get();
        GalleryImportEnvironment environment;
        environment.clock = &clock;
        environment.lifecycle = &lifecycle;
        page = new GalleryImportPage(args, std::nullopt, environment);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("gallery-import")));
        // The session first restores its own state. The analysis is filled by hand only once that
        // is over and nothing is being analysed, so neither can interfere with the candidates
        // added below.
        ASSERT_TRUE(spinUntil([&] { return page->session()->restored() && !page->session()->analysing(); }));
        GalleryAnalysis& analysis = page->session()->analysis();
        // Appends a candidate and returns it, so the caller can still change it, as the first call
        // does with selected. The photo's index is the list's size before the append, giving
        // /p/0.jpg to /p/3.jpg.
        const auto add = [&](const char* digest, std::optional<SavedPlace> place, const char* region) {
            auto candidate = std::make_shared<GalleryCandidate>(QString::fromUtf8(digest),
                QString::fromUtf8(digest), QStringLiteral("query ") + QString::fromUtf8(digest),
                QString::fromUtf8(region), QStringList { QStringLiteral("museum") }, false, false, place);
            candidate->photos = { photo(int(analysis.candidates.size())) };
            candidate->digests = { QString::fromUtf8(digest) };
            analysis.candidates << candidate;
            return candidate;
        };
        // The order here fixes the indexes that selected() takes: rome 0, milan 1, paris 2, lost
        // 3. Only rome starts chosen, which makes Italy's box mixed and the save button count one.
        add("rome", placeIn(QStringLiteral("Colosseo"), "IT", 41.89), "Lazio")->selected = true;
        add("milan", placeIn(QStringLiteral("Brera"), "IT", 45.47), "Lombardia");
        add("paris", placeIn(QStringLiteral("Louvre"), "FR", 48.86), "");
        add("lost", std::nullopt, "");
        // Called once all four candidates are in, so the list is built from the full set; the wait
        // then covers the time until its rows exist.
        page->session()->previousResults();
        ASSERT_TRUE(spinUntil([&] { return hasRow(QStringLiteral("gallery-country-header-IT")); }));
    }

    // Null while the page has no results list, so callers that may run early have to check it.
    GalleryResultsView* list() const
    {
        return page->findChild<GalleryResultsView*>(QStringLiteral("gallery-results-list"));
    }
    // Whether the list holds the row of that name (painted: its widget comes only when worked with).
    bool hasRow(const QString& name) const
    {
        // A list that exists but is hidden counts as having no rows, and rowNamed() is negative
        // for a name it doesn't know.
        GalleryResultsView* view = list();
        return view && view->isVisibleTo(page) && view->resultsModel()->rowNamed(name) >= 0;
    }
    // Reads the texts from the model without opening the row, so no widget is made. The row must
    // exist: nothing here checks for a missing list or name.
    QStringList paintedTexts(const QString& row) const
    {
        GalleryResultsModel* model = list()->resultsModel();
        return model->index(model->rowNamed(row)).data(GalleryResultsModel::PaintedTextsRole).toStringList();
    }
    // A control of a row, once the row is scrolled to and worked with, as a user would.
    template <typename T = QWidget> T* inRow(const QString& row, const QString& key) const
    {
        // Each try looks up the list and the row afresh, since the list may be rebuilt between
        // tries; it then scrolls there, opens the row and searches for the control. On a timeout
        // the test is marked failed but goes on, because gtest's ASSERT macros cannot be used in a
        // function that returns a value. The result is then null, so callers should assert it
        // before use.
        T* found = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            GalleryResultsView* view = list();
            const int at = view ? view->resultsModel()->rowNamed(row) : -1;
            if (at < 0)
                return false;
            const QModelIndex index = view->resultsModel()->index(at);
            view->scrollTo(index);
            view->openRow(index);
            return (found = find<T>(key)) != nullptr;
        })) << key.toStdString();
        return found;
    }

    template <typename T = QWidget> T* find(const QString& key) const
    {
        // Several widgets may share a name, so hidden ones are passed over. Visibility is judged
        // relative to the page, whether or not the page itself is on screen.
        for (T* widget : page->findChildren<T*>(key))
            if (widget->isVisibleTo(page))
                return widget;
        return nullptr;
    }
    bool shown(const QString& key) const { return find(key) != nullptr; }
    // Waits for a box outside the rows, such as select-all; like inRow() it records a failure and
    // returns null on a timeout.
    QCheckBox* box(const QString& key)
    {
        QCheckBox* found = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (found = find<QCheckBox>(key)) != nullptr; }))
            << key.toStdString();
        return found;
    }
    bool selected(int index) const { return page->session()->analysis().candidates[index]->selected; }
    void settle() const
    {
        // Handling one event may post another, so a single pass is not enough. Five passes are
        // still a bounded wait: where a change may take longer, the tests use spinUntil() with a
        // condition.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
};

TEST_F(ResultsPage, CountryBoxGoesMixedAllNoneAndSelectAllKeepsToTheView)
{
    open();
    const QString italyRow = QStringLiteral("gallery-country-header-IT");
    QCheckBox* italy = inRow<QCheckBox>(italyRow, QStringLiteral("gallery-country-select-IT"));
    ASSERT_TRUE(italy);
    // Rome is chosen and milan is not, so one of Italy's two candidates is on.
    EXPECT_EQ(italy->checkState(), Qt::PartiallyChecked);
    // From the mixed state a click chooses all of the country; the next one, from all, clears it.
    italy->click();
    settle();
    EXPECT_TRUE(selected(0) && selected(1));
    // The box is fetched again because the row's widget may have been replaced after the choice
    // changed; the earlier pointer is not used past its first click.
    inRow<QCheckBox>(italyRow, QStringLiteral("gallery-country-select-IT"))->click();
    settle();
    EXPECT_FALSE(selected(0) || selected(1));
    // The country code is empty for the candidate without a place, so the row's name ends in the
    // dash.
    const QString unknownRow = QStringLiteral("gallery-country-header-");
    // Opening the row and finding its toggle comes first: otherwise the missing box below could
    // simply mean that the row's widget had not been made yet.
    ASSERT_TRUE(inRow(unknownRow, QStringLiteral("gallery-country-toggle-")));
    EXPECT_FALSE(find(QStringLiteral("gallery-country-select-")))
        << "no box for a country without addable candidates";

    // With France chosen in the navigation, select-all reaches only the French candidate.
    QAbstractButton* france = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (france = find<QAbstractButton>(QStringLiteral("gallery-country-jump-FR"))); }));
    france->click();
    settle();
    EXPECT_EQ(page->session()->countryFilter, std::optional<QString>(QStringLiteral("FR")));
    box(QStringLiteral("gallery-select-all"))->click();
    settle();
    EXPECT_TRUE(selected(2));
    // Both Italian candidates were cleared above, so either one being on now would mean that
    // select-all had reached beyond the view.
    EXPECT_FALSE(selected(0) || selected(1));
    EXPECT_FALSE(hasRow(QStringLiteral("gallery-country-header-IT")));
    // The earlier steps scrolled the list, and the dump has to start from a fixed position.
    list()->scrollToTop();
    EXPECT_TRUE(orvanta::test::matchesPageDump(host, QStringLiteral("gallery_results_by_country")));
}

TEST_F(ResultsPage, FoldingHidesTilesAndChoosingACountryUnfoldsAll)
{
    open();
    inRow<QAbstractButton>(
        QStringLiteral("gallery-country-header-IT"), QStringLiteral("gallery-country-toggle-IT"))
        ->click();
    // Folding takes the candidate's row out of the model, so the test waits for its name to
    // disappear and not for a widget to hide.
    ASSERT_TRUE(spinUntil([&] { return !hasRow(QStringLiteral("gallery-candidate-rome")); }));
    EXPECT_TRUE(page->session()->collapsedCountries.contains(QStringLiteral("IT")));
    // The list is drawn again after folding; on a slow machine its navigation comes a little later.
    ASSERT_TRUE(
        spinUntil([&] { return find<QAbstractButton>(QStringLiteral("gallery-country-all")) != nullptr; }));
    find<QAbstractButton>(QStringLiteral("gallery-country-all"))->click();
    ASSERT_TRUE(spinUntil([&] { return hasRow(QStringLiteral("gallery-candidate-rome")); }));
    // Choosing all countries empties the set of folded ones as well as the filter, so Italy's
    // tiles return without a click on its own toggle.
    EXPECT_TRUE(page->session()->collapsedCountries.isEmpty());
}

TEST_F(ResultsPage, LocatingJoinsTheChosenPlaceAndSelectsIt)
{
    open();
    // Closing the search without a place changes nothing.
    const QString lost = QStringLiteral("gallery-candidate-lost");
    QAbstractButton* locate = inRow<QAbstractButton>(lost, QStringLiteral("gallery-locate-lost"));
    ASSERT_TRUE(locate);
    locate->click();
    ASSERT_TRUE(spinUntil([&] { return searched.has_value(); }));
    // The search opens with the query open() gave this candidate, "query " followed by its digest.
    EXPECT_EQ(searched->initialQuery, QStringLiteral("query lost"));
    settle();
    EXPECT_EQ(page->session()->analysis().candidates.size(), 4);

    // Cleared so that the wait below sees the second search and not the record of the first.
    searched.reset();
    // The same name, country and latitude as milan's place, so the located candidate must merge
    // with that one: four candidates become three.
    searchAnswer = placeIn(QStringLiteral("Brera"), "IT", 45.47);
    // The row may have been drawn again since the first click, so its button is looked up anew.
    locate = inRow<QAbstractButton>(lost, QStringLiteral("gallery-locate-lost"));
    ASSERT_TRUE(locate);
    locate->click();
    ASSERT_TRUE(spinUntil([&] { return searched.has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return page->session()->analysis().candidates.size() == 3; }))
        << "the located candidate joins the one of the same place";
    // Index 1 is still milan, which open() left unchosen, so the choice can only come from the
    // locating.
    EXPECT_TRUE(selected(1)) << "and that candidate ends up chosen";
}

// A painted text starts on the row's leading side, where its live widget puts it: on the left, and
// on the right when the page reads right to left.
TEST_F(ResultsPage, PaintedTextsStartOnTheLeadingSide)
{
    open();
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        host.setLayoutDirection(direction);
        GalleryResultsView* view = list();
        // The region heading holds one short word, so its text fits in half of the row and the
        // side it starts on can be told from the pixels.
        const QModelIndex heading = view->resultsModel()->index(
            view->resultsModel()->rowNamed(QStringLiteral("gallery-region-IT-Lazio")));
        settle();
        view->scrollTo(heading);
        // An invalid index leaves no row open, so the heading is drawn by the list's painting and
        // not by a live widget.
        view->openRow(QModelIndex());
        settle();
        const QRect row = view->visualRect(heading);
        // The picture is taken from the viewport, so a row partly scrolled out would be cut off
        // and its measured edges wrong.
        ASSERT_TRUE(view->viewport()->rect().contains(row));
        const QImage drawn = view->viewport()->grab(row).toImage();
        // The corner pixel serves as the background colour; any pixel that differs from it counts
        // as text.
        const QColor behind = drawn.pixelColor(0, 0);
        // The limits start outside the picture on opposite sides, so the first text pixel sets
        // both. If nothing is drawn, right stays -1 and the check after the loop catches it.
        int left = drawn.width(), right = -1;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y) != behind) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0) << "the heading is drawn";
        // The inner edge is what is tested: reading right to left, even the leftmost text pixel
        // must lie past the middle, and otherwise the rightmost one must lie before it.
        if (direction == Qt::RightToLeft)
            EXPECT_GT(left, drawn.width() / 2);
        else
            EXPECT_LT(right, drawn.width() / 2);
    }
    host.setLayoutDirection(Qt::LeftToRight);
}

// The painted rows say what their widgets say: every text a row's widget shows, the row paints and
// names in its painted texts, in the same order.
TEST_F(ResultsPage, PaintedRowsSayWhatTheirWidgetsShow)
{
    open();
    // Opens the row so that its live widget exists, then collects the texts of the widget's
    // visible children in the order findChildren() gives them. That order matters, because the
    // lists are compared element by element.
    const auto widgetTexts = [&](const QString& row) {
        QStringList texts;
        GalleryResultsView* view = list();
        view->openRow(view->resultsModel()->index(view->resultsModel()->rowNamed(row)));
        settle();
        QWidget* live = view->rowWidget();
        // Without a live widget the list stays empty, and the comparison fails because the painted
        // texts are required not to be.
        if (!live)
            return texts;
        for (QWidget* widget : live->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(live))
                continue;
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
                texts << label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget);
                     button && !button->text().isEmpty())
                texts << button->text();
            else if (auto* location = qobject_cast<PlaceLocationText*>(widget)) {
                // The location widget is neither a label nor a button here, so its lines are read
                // directly: the city line, then the address line if there is one.
                texts << location->lines().cityLine;
                if (location->lines().addressLine)
                    texts << *location->lines().addressLine;
            }
        }
        // Drops empty lines, such as a place without a city line, since there is nothing to paint
        // for them.
        texts.removeAll(QString());
        return texts;
    };
    for (const QString& row : { QStringLiteral("gallery-country-header-IT"),
             QStringLiteral("gallery-candidate-rome"), QStringLiteral("gallery-candidate-lost") }) {
        // Read before widgetTexts() opens the row, so the painted texts are those of a row without
        // a live widget.
        const QStringList painted = paintedTexts(row);
        // Two empty lists would compare equal, so the painted one must hold something for the next
        // check to mean anything.
        EXPECT_FALSE(painted.isEmpty()) << row.toStdString();
        EXPECT_EQ(painted, widgetTexts(row)) << row.toStdString();
    }
    EXPECT_EQ(
        paintedTexts(QStringLiteral("gallery-region-IT-Lazio")), QStringList { QStringLiteral("Lazio") });
}

// The keys reach every row: Space on a candidate chooses it, on a country folds it.
TEST_F(ResultsPage, KeysChooseACandidateAndFoldACountry)
{
    open();
    GalleryResultsView* view = list();
    // The list itself takes the keys, so it gets the focus and no row widget needs to be opened.
    view->setFocus();
    // Space acts on the current row, so the row is made current first. It is looked up by name at
    // each press, because choosing or folding may move the rows.
    const auto press = [&](const QString& row) {
        view->setCurrentIndex(view->resultsModel()->index(view->resultsModel()->rowNamed(row)));
        QTest::keyClick(view, Qt::Key_Space);
        settle();
    };
    press(QStringLiteral("gallery-candidate-milan"));
    EXPECT_TRUE(selected(1));
    // The same key again takes the choice back.
    press(QStringLiteral("gallery-candidate-milan"));
    EXPECT_FALSE(selected(1));
    press(QStringLiteral("gallery-country-header-IT"));
    ASSERT_TRUE(spinUntil([&] { return !hasRow(QStringLiteral("gallery-candidate-rome")); }));
    EXPECT_TRUE(hasRow(QStringLiteral("gallery-country-header-IT"))) << "a folded country keeps its header";
}

TEST_F(ResultsPage, ASaveUnderWayLocksTheChoicesAndShowsItsProgress)
{
    open();
    page->session()->includePhotos = false;
    QAbstractButton* save = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (save = find<QAbstractButton>(QStringLiteral("gallery-save-selected"))); }));
    // Only rome is chosen after open(), hence the count of one.
    EXPECT_EQ(save->text(), textsOf(page).galleryAddSelected(1));
    // The fixture never answers the import request, so the save cannot finish: the locked state
    // lasts and can be checked and dumped without a race.
    save->click();
    QLabel* phase = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (phase = find<QLabel>(QStringLiteral("gallery-save-phase"))); }));
    EXPECT_TRUE(page->session()->saving());
    // The controls are looked up again after the click, since the page may have been redrawn for
    // the save.
    EXPECT_FALSE(box(QStringLiteral("gallery-select-all"))->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("gallery-close"))->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("gallery-save-selected"))->isEnabled());
    EXPECT_TRUE(orvanta::test::matchesPageDump(host, QStringLiteral("gallery_save_in_progress")));
}

TEST_F(ResultsPage, WithoutASelectorOfItsOwnThePageAsksTheSystemsFolderDialog)
{
    // The page is set up here and not through open(), because this test starts from the start
    // view, without any results.
    GalleryImportArgs args;
    args.store = store.get();
    args.preferences = preferences.get();
    GalleryImportEnvironment environment; // as the program opens it: no file selector given
    environment.clock = &clock;
    environment.lifecycle = &lifecycle;
    page = new GalleryImportPage(args, std::nullopt, environment);
    navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("gallery-import")));
    ASSERT_TRUE(spinUntil([&] { return page->session()->restored() && !page->session()->analysing(); }));
    // Waits for the button to be enabled as well as present: click() does nothing on a disabled
    // button.
    QAbstractButton* all = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (all = find<QAbstractButton>(QStringLiteral("gallery-all"))) && all->isEnabled(); }));
    all->click();
    // The dialog is found while it is open, so click() above has to return without waiting for it
    // to close. As the active modal widget it can be told from the page's own widgets.
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->reject();
    // Cancelling has to end the request too: the session must not be left analysing, and the page
    // must be back at its start.
    ASSERT_TRUE(spinUntil([&] { return !page->session()->analysing(); }));
    EXPECT_EQ(page->view(), GalleryView::start) << "a cancelled dialog leaves the page as it was";
}

TEST(GalleryPhotoViewerTest, KeepsOnlyTheShownPhotoAndItsNeighbours)
{
    QWidget host;
    installLocalizations(&host);
    // All five photos share this counter, so it gives the total number of reads over the whole
    // viewer.
    auto reads = std::make_shared<int>(0);
    QList<GalleryPhotoRef> photos;
    for (int i = 0; i < 5; ++i)
        photos << photo(i, reads);
    GalleryPhotoViewer viewer(photos, nullptr, &host);
    EXPECT_EQ(viewer.counterText(), QStringLiteral("1 / 5"));
    viewer.turnTo(1);
    // Neighbours are kept but not loaded ahead: at page 1 the cache holds 0 and 1, and page 2 is
    // missing because it has not been shown yet.
    EXPECT_EQ(viewer.cachedPages(), (QList<int> { 0, 1 }));
    viewer.turnTo(3);
    EXPECT_EQ(viewer.cachedPages(), (QList<int> { 3 }))
        << "turning from the second to the fourth drops the first and second";
    // Page 3 is a neighbour of page 2 and stays; page 2 is loaded now for the first time.
    viewer.turnTo(2);
    EXPECT_EQ(viewer.cachedPages(), (QList<int> { 2, 3 }));
    // Pages 0, 1, 3 and 2 were each read once, which makes four. Page 4 was never turned to, so
    // its photo is not read.
    EXPECT_TRUE(spinUntil([&] { return *reads == 4; }));

    GalleryPhotoViewer single({ photo(9) }, nullptr, &host);
    EXPECT_EQ(single.counterText(), QStringLiteral("1 / 1"));
    viewer.resize(720, 560);
    EXPECT_TRUE(spinUntil([&] { return *reads == 4; }));
    // The shown photo is decoded after its read: the dump waits for its spinner to go.
    EXPECT_TRUE(spinUntil([&] {
        // The spinner is recognised by its class name, namespace included, so its header isn't
        // needed here. A hidden spinner may remain in the tree, so only visible ones count.
        const auto widgets = viewer.findChildren<QWidget*>();
        return std::none_of(widgets.begin(), widgets.end(), [&](QWidget* widget) {
            return widget->inherits("orvanta::CircularProgress") && widget->isVisibleTo(&viewer);
        });
    }));
    EXPECT_TRUE(orvanta::test::matchesPageDump(viewer, QStringLiteral("gallery_photo_viewer")));
}

// The shown photo starts fitted to its page; the + and - keys and Ctrl with the wheel zoom it
// between the fit and eight times the fit, the wheel alone scrolls, and dragging pans it.
TEST(GalleryPhotoViewerTest, ZoomsBetweenTheFitAndEightTimesAndPansByDragging)
{
    QWidget host;
    installLocalizations(&host);
    // The viewer takes this size, which is larger than the 64 by 48 photo, so fitting means
    // enlarging it.
    host.resize(420, 340);
    GalleryPhotoViewer viewer({ photo(0) }, nullptr, &host);
    viewer.resize(host.size());
    host.show();
    auto* area
        = viewer.findChild<QWidget*>(QStringLiteral("gallery-viewer-page-0"))->findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    QWidget* photo = area->widget();
    ASSERT_TRUE(photo);
    // The photo's drawn size is read from a property of the widget, because the widget's own
    // geometry need not match it.
    const auto shown = [&] { return photo->property("photoSize").toSize(); };
    // The size is empty until the photo has been read and decoded, so measuring the fit has to
    // wait for it.
    ASSERT_TRUE(spinUntil([&] { return area->isVisible() && !shown().isEmpty(); }));
    const QSize fit = shown();
    EXPECT_TRUE(fit.width() == area->viewport()->width() || fit.height() == area->viewport()->height())
        << "the photo fills the page in one direction";
    // At the fit neither scroll bar has any range, so there is nothing to pan yet.
    EXPECT_FALSE(area->horizontalScrollBar()->maximum() > 0 || area->verticalScrollBar()->maximum() > 0);

    // Sends a wheel event straight to the viewport, aimed at its centre. A delta of 120 is one
    // notch of an ordinary wheel: positive turns away from the user, negative towards them.
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(area->viewport()->rect().center());
        QWheelEvent event(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
            modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &event);
    };
    const auto key = [&](Qt::Key pressed) { QTest::keyClick(&viewer, pressed); };
    // The steps run in order, each starting from the zoom the last one left, while the expected
    // zoom is always measured against the fit. One step multiplies or divides by 1.25: 1, 1.25,
    // 1.5625, then back to 1.25.
    const struct {
        const char* what;
        std::function<void()> act;
        double zoom; // of the fit, after the action
    } steps[] = {
        { "plus", [&] { key(Qt::Key_Plus); }, 1.25 },
        { "equals, the plus key without Shift", [&] { key(Qt::Key_Equal); }, 1.5625 },
        { "minus", [&] { key(Qt::Key_Minus); }, 1.25 },
        { "Ctrl with the wheel away", [&] { wheel(120, Qt::ControlModifier); }, 1.5625 },
        { "the wheel alone", [&] { wheel(-120, Qt::NoModifier); }, 1.5625 },
        { "Ctrl with the wheel back", [&] { wheel(-120, Qt::ControlModifier); }, 1.25 },
        { "never smaller than the fit",
            [&] {
                // From 1.25 the first press reaches the fit; the other four must change nothing,
                // where unchecked they would shrink the photo to about 0.41.
                for (int i = 0; i < 5; ++i)
                    key(Qt::Key_Minus);
            },
            1 },
        { "never beyond eight times",
            [&] {
                // Ten steps up from the fit would give 1.25 to the tenth power, about 9.31. The
                // ninth is still below the limit at about 7.45, so the tenth is the one held at 8.
                for (int i = 0; i < 10; ++i)
                    key(Qt::Key_Plus);
            },
            8 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Sizes are whole pixels, so the ratio to the fit is only nearly exact; the tolerance of
        // 0.01 takes up the rounding.
        step.act();
        // Scroll bars coming or going leave the fit as it was.
        EXPECT_NEAR(double(shown().width()) / fit.width(), step.zoom, 0.01);
        EXPECT_NEAR(double(shown().height()) / fit.height(), step.zoom, 0.01);
    }
    const QSize largest = shown();
    // One more press at the limit must leave the size exactly as it was, with no tolerance.
    key(Qt::Key_Plus);
    EXPECT_EQ(shown(), largest);

    QScrollBar* across = area->horizontalScrollBar();
    QScrollBar* down = area->verticalScrollBar();
    // The drag below moves by 100 and 50. Starting from the middle of a range above 200 leaves at
    // least 100 on either side, so neither bar is stopped at its end.
    ASSERT_GT(across->maximum(), 200);
    ASSERT_GT(down->maximum(), 200);
    across->setValue(across->maximum() / 2);
    down->setValue(down->maximum() / 2);
    const QPoint from(across->value(), down->value());
    QWidget* surface = area->viewport();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    // The drag goes through a point on the way, so the result also shows that the moves add up to
    // the whole distance: 40 and then 60 to the left, 20 and then 30 down.
    QTest::mouseMove(surface, QPoint(160, 120));
    QTest::mouseMove(surface, QPoint(100, 150));
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 150));
    // The pointer goes from (200, 100) to (100, 150), by -100 and +50, and the scroll bars move by
    // the opposite amounts.
    EXPECT_EQ(QPoint(across->value(), down->value()), from + QPoint(100, -50))
        << "the photo follows the pointer: dragging left and down shows more of its right and top";
    // The drag left the bar away from its end, so a notch towards the user has room to scroll
    // down.
    const int before = down->value();
    wheel(-120, Qt::NoModifier);
    EXPECT_GT(down->value(), before) << "the wheel alone scrolls the zoomed photo";
    EXPECT_EQ(shown(), largest);

    // Zooming keeps what is in the middle of the view there.
    const auto middle = [&] {
        // The middle of the view as a fraction of the photo's widget, which can be compared across
        // zooms. At offset 1000 in a view 400 wide, a width of 3200 gives 1200 / 3200 = 0.375;
        // after a step down to 2560 the offset must be 760 for the same fraction.
        return QPointF((across->value() + area->viewport()->width() / 2.0) / photo->width(),
            (down->value() + area->viewport()->height() / 2.0) / photo->height());
    };
    const QPointF looked = middle();
    // Zooming out from the limit is used because another step in would leave the size as it is and
    // show nothing.
    key(Qt::Key_Minus);
    EXPECT_NEAR(middle().x(), looked.x(), 0.01);
    EXPECT_NEAR(middle().y(), looked.y(), 0.01);
}

} // namespace
