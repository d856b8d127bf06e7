// The place editor over a map that only records its scenes, a scripted store and a fake image
// picker: the merges of a chosen position, the field rules, and what a save hands to its opener.
#include "app_localizations.h"
#include "core/errors.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "localization_lookup.h"
#include "localization_scope.h"
#include "places/ui/place_editor.h"
#include "places/ui/place_symbol_picker.h"
#include "places/ui/point_picker.h"
#include "places/ui/tag_manager_page.h"
#include "platform/file_selector.h"
#include "services/places_store_fake.h"
#include "support/photo_fixtures.h"
#include "support/recording_map.h"
#include "support/scripted_image_loader.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "toolkit/app_bar.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;
using orvanta::test::settleEvents;
using orvanta::test::spinUntil;

namespace {

const QString kEn = QStringLiteral("en");

// A recognisable, non-empty value: a merge that drops the web information leaves an empty object,
// one that keeps it leaves these hours.
Json info()
{
    return Json { { "opening_hours", "9-18" } };
}

// The form before a merge, with everything filled but the category. The blank category lets a case
// see whether the merge takes the one of the chosen place.
PlacePositionFields fields(const char* name, std::optional<PlacePoint> point)
{
    PlacePositionFields f;
    f.name = QString::fromUtf8(name);
    f.point = point;
    f.address = QStringLiteral("Via Roma 1");
    f.provider = QStringLiteral("apple");
    f.providerId = QStringLiteral("poi-1");
    f.city = QStringLiteral("Milano");
    f.country = QStringLiteral("IT");
    f.webInfo = info();
    return f;
}

// A venue that differs from the form above in address, provider id, city spelling ("Milan" against
// "Milano") and category, so a field taken over can be told from one left alone. Provider and
// country are equal in both.
SavedPlace picked(const char* name, PlacePoint point, const char* category = "museum")
{
    SavedPlace p;
    p.name = QString::fromUtf8(name);
    p.point = point;
    p.address = QStringLiteral("Piazza del Duomo");
    p.provider = QStringLiteral("apple");
    p.providerId = QStringLiteral("poi-2");
    p.city = QStringLiteral("Milan");
    p.country = QStringLiteral("IT");
    p.category = QString::fromUtf8(category);
    return p;
}

// Two points in the same city, less than a kilometre apart: even a short move has to count as a
// different position.
const PlacePoint kHere { 45.4642, 9.1916 };
const PlacePoint kThere { 45.4719, 9.1879 };

TEST(PlaceEditorMerge, ChosenPositionTable)
{
    // One row of the merge table. The opened name is the one the form started with: a name still
    // equal to it counts as not typed by the user and may be replaced.
    struct Case {
        const char* what;
        PlacePositionFields before;
        MapSelection selection;
        std::optional<QString> openedName;
        PlacePositionFields expected;
    };
    std::vector<Case> cases;
    {
        // Moving the pin without choosing a venue keeps the name but drops what described the old
        // venue: address, city, country, provider id and web information. The provider turns to
        // "manual".
        PlacePositionFields after = fields("Bar", kThere);
        after.address.clear();
        after.city.clear();
        after.country.clear();
        after.provider = QStringLiteral("manual");
        after.providerId.reset();
        after.webInfo = Json::object();
        cases.push_back({ "an empty point elsewhere forgets the old venue", fields("Bar", kHere),
            { kThere, {} }, {}, after });
    }
    // The selection carries no venue here either, but the point is equal to the old one, so
    // nothing is treated as moved and nothing is cleared.
    cases.push_back({ "the very same point keeps everything", fields("Bar", kHere), { kHere, {} }, {},
        fields("Bar", kHere) });
    {
        // With no earlier point there is nothing to be equal to, so details already in the form
        // are cleared just as after a move.
        PlacePositionFields before = fields("Bar", std::nullopt);
        PlacePositionFields after = fields("Bar", kHere);
        after.address.clear();
        after.city.clear();
        after.country.clear();
        after.provider = QStringLiteral("manual");
        after.providerId.reset();
        after.webInfo = Json::object();
        cases.push_back({ "a first point counts as moved", before, { kHere, {} }, {}, after });
    }
    // Builds the expected form after a venue was chosen. Name and category are passed in because
    // those two depend on what the form held before; the rest comes straight from the venue, and
    // the web information is emptied.
    const auto takenFrom = [](PlacePositionFields f, const SavedPlace& p, QString name, QString category) {
        f.name = std::move(name);
        f.point = p.point;
        f.address = p.address;
        f.provider = p.provider;
        f.providerId = p.providerId;
        f.city = p.city;
        f.country = p.country;
        f.category = std::move(category);
        f.webInfo = Json::object();
        return f;
    };
    const SavedPlace duomo = picked("Duomo", kThere);
    // "My bar" differs from the opened "Bar", so it was typed and survives. The blank category is
    // filled with "museum".
    cases.push_back({ "a typed name stays", fields("My bar", kHere), { kThere, duomo }, QStringLiteral("Bar"),
        takenFrom(fields("My bar", kHere), duomo, QStringLiteral("My bar"), QStringLiteral("museum")) });
    // The name still equals the opened "Bar", so the venue's "Duomo" takes its place.
    cases.push_back(
        { "the opened name is replaced", fields("Bar", kHere), { kThere, duomo }, QStringLiteral("Bar"),
            takenFrom(fields("Bar", kHere), duomo, QStringLiteral("Duomo"), QStringLiteral("museum")) });
    // Two spaces count as blank, so the name is replaced even though there is no opened name to
    // compare with.
    cases.push_back({ "a blank name is replaced", fields("  ", kHere), { kThere, duomo }, {},
        takenFrom(fields("  ", kHere), duomo, QStringLiteral("Duomo"), QStringLiteral("museum")) });
    {
        // Here the category is already "food" and must not become "museum". "Bar" stays too,
        // because without an opened name a non-blank name counts as typed.
        PlacePositionFields before = fields("Bar", kHere);
        before.category = QStringLiteral("food");
        cases.push_back({ "a chosen category stays", before, { kThere, duomo }, {},
            takenFrom(before, duomo, QStringLiteral("Bar"), QStringLiteral("food")) });
    }
    {
        // The same venue picked again at the same point: its information still belongs to it.
        PlacePositionFields before = fields("Duomo", kThere);
        // These three fields close the gaps between the two helpers; name, point, provider and
        // country already agree. The form then describes the chosen venue exactly, so the merge
        // fills the category and keeps the opening hours.
        before.address = duomo.address;
        before.city = duomo.city;
        before.providerId = duomo.providerId;
        PlacePositionFields after = before;
        after.category = QStringLiteral("museum");
        cases.push_back(
            { "the same venue again keeps the information", before, { kThere, duomo }, {}, after });
    }
    for (const Case& c : cases)
        EXPECT_EQ(mergePickedPoint(c.before, c.selection, c.openedName), c.expected) << c.what;
}

// This merge takes no opened name: what is in the field decides alone, so a non-blank name stays
// and a blank one is filled.
TEST(PlaceEditorMerge, IdentifiedPlaceGivesPositionAndNameOnlyWhenBlank)
{
    const SavedPlace duomo = picked("Duomo", kThere);
    for (const auto& [typed, expectedName] :
        std::vector<std::pair<QString, QString>> { { QStringLiteral("My bar"), QStringLiteral("My bar") },
            { QStringLiteral(" "), QStringLiteral("Duomo") } }) {
        PlacePositionFields before = fields("", kHere);
        before.name = typed;
        const PlacePositionFields after = mergeIdentifiedPlace(before, duomo);
        EXPECT_EQ(after.name, expectedName);
        EXPECT_EQ(after.point, kThere);
        EXPECT_EQ(after.address, duomo.address);
        EXPECT_EQ(after.city, duomo.city);
        EXPECT_EQ(after.providerId, duomo.providerId);
        EXPECT_EQ(after.webInfo, Json::object());
        // The category stays blank although the identified place says "museum". This is where the
        // merge differs from that of a picked point, which fills a blank category.
        EXPECT_EQ(after.category, before.category);
    }
}

TEST(PlaceEditorRules, FieldMessagesTable)
{
    // The texts are looked up directly by language, so the rules can be checked without a window
    // or an installed localization.
    const std::unique_ptr<AppLocalizations> english
        = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    const AppLocalizations& texts = *english;
    const QString name = QStringLiteral("Enter a name.");
    const QString invalid = QStringLiteral("Check the entered fields and dates.");
    // An empty optional means no error. Space and tab alone count as an empty name, so trimming
    // comes before the check.
    for (const auto& [text, error] :
        std::vector<std::pair<QString, std::optional<QString>>> {
            { QString(), name }, { QStringLiteral(" \t"), name }, { QStringLiteral("Duomo"), std::nullopt } })
        EXPECT_EQ(placeNameError(text, texts), error) << text.toStdString();
    // Blank is allowed because the country is optional, and " FR " passes because outer spaces are
    // ignored. "a1" has a digit, "ITA" is too long, and "Ωx" shows that two letters aren't enough:
    // both must be from the basic Latin alphabet.
    for (const auto& [text, error] : std::vector<std::pair<QString, std::optional<QString>>> {
             { QString(), std::nullopt }, { QStringLiteral("  "), std::nullopt },
             { QStringLiteral("it"), std::nullopt }, { QStringLiteral(" FR "), std::nullopt },
             { QStringLiteral("a1"), invalid }, { QStringLiteral("ITA"), invalid },
             { QStringLiteral("é"), invalid }, { QStringLiteral("Ωx"), invalid } })
        EXPECT_EQ(countryCodeError(text, texts), error) << text.toStdString();
}

TEST(PlaceEditorRules, InputRulesTable)
{
    // Runs a rule as one change of the field from the first text to the second, with the caret at
    // the end both times, and returns the text the rule lets through.
    const auto edit = [](const TextInputFormatter& rule, const QString& before, const QString& after) {
        return rule
            .formatEditUpdate({ before, TextSelection::collapsed(int(before.size())), {} },
                { after, TextSelection::collapsed(int(after.size())), {} })
            .text;
    };
    SingleLineText line;
    // A line break becomes a space rather than vanishing, so pasted words don't run together.
    EXPECT_EQ(edit(line, QString(), QStringLiteral("Café\nCentral")), QStringLiteral("Café Central"));
    // The whole run of four break characters gives one space, and the final break gives another
    // that isn't trimmed: "a b " with its trailing space.
    EXPECT_EQ(edit(line, QString(), QStringLiteral("a\r\n\r\nb\n")), QStringLiteral("a b "));
    EXPECT_EQ(edit(line, QString(), QStringLiteral("plain")), QStringLiteral("plain"));
    CountryCodeInput country;
    // Accepted letters are raised to capitals as they are typed.
    EXPECT_EQ(edit(country, QString(), QStringLiteral("it")), QStringLiteral("IT"));
    // A change that breaks the rule is refused as a whole and the earlier text stays: a digit, a
    // third letter and a space each leave the field as it was.
    EXPECT_EQ(edit(country, QStringLiteral("A"), QStringLiteral("A1")), QStringLiteral("A"));
    EXPECT_EQ(edit(country, QStringLiteral("IT"), QStringLiteral("ITA")), QStringLiteral("IT"));
    EXPECT_EQ(edit(country, QStringLiteral("I"), QStringLiteral("I ")), QStringLiteral("I"));
    // Emptying the field must pass, or a country once entered could not be removed.
    EXPECT_EQ(edit(country, QStringLiteral("IT"), QString()), QString());
}

TEST(PlaceEditorRules, NoCityMarkTable)
{
    // The starting point of the table: a stored place without a city that is marked as having
    // none. Its twin differs in the mark alone, to show that the rule keeps a mark but doesn't set
    // one.
    SavedPlace flagged = picked("Hut", kHere);
    flagged.city.clear();
    flagged.cityUnavailable = true;
    SavedPlace unflagged = flagged;
    unflagged.cityUnavailable = false;
    struct Case {
        const char* what;
        std::optional<SavedPlace> place;
        QString city, country;
        std::optional<PlacePoint> point;
        bool kept;
    };
    // The mark holds while the place was flagged, the city is blank, the country is filled in and
    // the point is the stored one. The failing rows each break one of these conditions, the last
    // by having no stored place at all.
    const std::vector<Case> cases {
        { "unchanged", flagged, QString(), QStringLiteral("IT"), kHere, true },
        { "a blank city still counts as none", flagged, QStringLiteral("  "), QStringLiteral("IT"), kHere,
            true },
        { "a typed city", flagged, QStringLiteral("Aosta"), QStringLiteral("IT"), kHere, false },
        { "the country cleared", flagged, QString(), QStringLiteral(" "), kHere, false },
        { "the point moved", flagged, QString(), QStringLiteral("IT"), kThere, false },
        { "never flagged", unflagged, QString(), QStringLiteral("IT"), kHere, false },
        { "a new place", std::nullopt, QString(), QStringLiteral("IT"), kHere, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(keepsNoCityMark(c.place, c.city, c.country, c.point), c.kept) << c.what;
}

TEST(PlaceEditorRules, ChosenCollectionsTable)
{
    const auto collection = [](const char* id) {
        PlaceCollection c;
        c.id = QString::fromLatin1(id);
        c.name = c.id;
        return c;
    };
    // The list is deliberately out of alphabetical order (c, a, b), so that a result in list order
    // can't be mistaken for a sorted one.
    const QList<PlaceCollection> offered { collection("c"), collection("a"), collection("b") };
    using Set = QSet<QString>;
    struct Case {
        const char* what;
        std::optional<QString> primary;
        // A set has no order of its own, so the order in the result has to come from the offered
        // list or from sorting.
        Set chosen;
        PlaceCollectionChoice expected;
    };
    // Examples of the order: with "a" as primary and all three chosen, the others follow the list
    // as c, b. When "z" is no longer chosen, the first chosen id in the list takes over, here "a".
    // For y, x and b the listed "b" becomes primary and the unknown ids follow as x, y.
    const std::vector<Case> cases {
        { "the primary stays while chosen", QStringLiteral("a"), Set { "a", "b", "c" },
            { QStringLiteral("a"), { "c", "b" } } },
        { "an unchosen primary passes on in list order", QStringLiteral("z"), Set { "a", "b" },
            { QStringLiteral("a"), { "b" } } },
        { "none chosen", QStringLiteral("a"), Set {}, { std::nullopt, {} } },
        { "no primary before", std::nullopt, Set { "b", "c" }, { QStringLiteral("c"), { "b" } } },
        { "ids the list lacks come last, sorted", std::nullopt, Set { "y", "x", "b" },
            { QStringLiteral("b"), { "x", "y" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosenCollections(c.primary, c.chosen, offered), c.expected) << c.what;
}

// ---------------------------------------------------------------------------------------------
// The screen

struct Editor : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    NeighbourLinks links;
    InMemoryPlacesStore store;
    test::ScriptedLoader loader;
    std::shared_ptr<FakeImagePicker> picker = std::make_shared<FakeImagePicker>();
    // Collects each place passed to the save callback before any answer is given, so declined and
    // failing saves count as well.
    QList<SavedPlace> handed;
    // What onSave answers for each call, in turn; once empty, the place with an id.
    std::deque<std::function<std::optional<SavedPlace>(const SavedPlace&)>> answers;
    // The result of the editor opened last. Each open replaces it, so a test that opens several
    // editors must read it before the next one.
    std::shared_ptr<Captured<std::optional<SavedPlace>>> closed;
    // Set when an editor builds its map and replaced by the next editor. The test doesn't own it:
    // use it only while that editor is open.
    RecordingMap* map = nullptr;

    void SetUp() override
    {
        // Localizations, links and image loader are installed on the host before pages are added,
        // so an editor opened later finds them above it.
        installLocalizations(&host);
        NeighbourLinks::install(&host, &links);
        ImageLoader::install(&host, &loader);
        host.resize(700, 900);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&host);
        layout->addWidget(navigator);
        // A plain page lies under the editor, so popping the editor leaves the navigator with a
        // route to return to.
        auto* first = new QWidget;
        navigator->pushRoute(new Route(first, Route::Kind::page, QStringLiteral("first")));
        messenger = new SnackbarMessenger(&host);
        host.show();
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so the links, store and loader go before the
        // host. Closing the pages and settling events here ends the editors while what they point
        // to still exists.
        navigator->closeAll();
        settleEvents();
    }

    // The arguments an opener would pass, wired to the fixture. With no store the pointer is null,
    // which some tests use to see what the editor then leaves out.
    PlaceEditorArgs args(std::optional<SavedPlace> place = std::nullopt, bool withStore = true)
    {
        PlaceEditorArgs a;
        a.mapBuilder = [this](const MapScene& scene) { return map = new RecordingMap(scene); };
        // The place comes by value, so giving it an id below changes this copy and not the one
        // already recorded.
        a.onSave = [this](SavedPlace place) -> QCoro::Task<std::optional<SavedPlace>> {
            handed.append(place);
            if (!answers.empty()) {
                // The answer is copied out and removed before it runs. Even one that throws is
                // used up, and the next save gets the answer after it.
                const auto answer = answers.front();
                answers.pop_front();
                co_return answer(place);
            }
            // Acts like a store that creates a row: a new place gets an id, while one being edited
            // keeps its own.
            if (!place.id)
                place.id = QStringLiteral("33333333-3333-4333-8333-333333333333");
            co_return place;
        };
        a.place = std::move(place);
        a.store = withStore ? &store : nullptr;
        a.imagePicker = picker;
        return a;
    }

    PlaceEditor* open(PlaceEditorArgs a)
    {
        // The push task runs until the page closes, so it is captured rather than awaited, and the
        // wait below is for the editor to appear.
        closed = capture(pushPlaceEditor(navigator, std::move(a)));
        EXPECT_TRUE(spinUntil([&] { return editor() != nullptr; }));
        return editor();
    }
    PlaceEditor* editor() const
    {
        // A popped editor may still be a child of the host until its deferred deletion runs.
        // Without this flush, waits for the editor to disappear could see the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return host.findChild<PlaceEditor*>(QStringLiteral("place-editor"));
    }
    // Needs an open editor, since the result of the lookup is used without a null check. It
    // returns null when no child has that name and type, which tests use to prove that something
    // is absent.
    template <typename T = QWidget> T* find(const QString& key) const { return editor()->findChild<T*>(key); }
    void typeName(const QString& text)
    {
        // Goes through the inner input, selecting the old text and inserting over it, so the
        // editor sees the change as typing and not as a value set by code.
        auto* field = find<TextField>(QStringLiteral("place-name"));
        field->input()->selectAll();
        field->input()->insert(text);
    }
    void save()
    {
        // Starts the save and lets queued events run. A result that takes longer needs its own
        // wait in the test.
        runDetached(editor()->save());
        settleEvents();
    }
    // False while no editor is shown as well as before its tags have arrived, so it can be polled
    // across an opening.
    bool tagsLoaded() const { return editor() && editor()->tagCatalog().has_value(); }
};

// Answers its first pick only when the test says so, so the form can be seen while it prepares;
// later picks go to `then`.
struct HeldPicker : ImagePicker {
    // Completed by the test. The waiting pick holds a copy, so copies have to share one result for
    // the answer to reach it.
    Completion<std::optional<QString>> answer;
    std::shared_ptr<ImagePicker> then;
    bool held = false;
    QCoro::Task<std::optional<QString>> pickImage(QString title) override
    {
        if (held)
            co_return co_await then->pickImage(title);
        // Set before the wait begins, so a second pick made meanwhile already goes to the other
        // picker.
        held = true;
        const Completion<std::optional<QString>> first = answer;
        co_return co_await Completion<std::optional<QString>>(first);
    }
};

SavedPlace manualAt(PlacePoint point)
{
    SavedPlace place;
    place.point = point;
    return place;
}

TEST_F(Editor, BlankManualPlaceReadsNewAndStopsAtTheEmptyName)
{
    // The place has a point but no id, and the missing id is what makes the title read "New place"
    // rather than "Edit place".
    PlaceEditor* e = open(args(manualAt(kHere)));
    EXPECT_EQ(e->findChild<AppBar*>()->title(), QStringLiteral("New place"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("place-editor-position-status"))->text(),
        QStringLiteral("Position selected"));
    EXPECT_EQ(
        find<QPushButton>(QStringLiteral("place-editor-pick-point"))->text(), QStringLiteral("Move the pin"));
    EXPECT_EQ(map->scene().selectedPoint, kHere);
    save();
    // The empty name stops the save before the callback and shows its message at the field. The
    // editor isn't left in its saving state, so the user can go on.
    EXPECT_EQ(find<TextField>(QStringLiteral("place-name"))->errorText(), QStringLiteral("Enter a name."));
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_FALSE(e->saving());
}

TEST_F(Editor, ThePositionMapOpensOnThePointAndLetsTheWheelScrollTheForm)
{
    open(args(manualAt(kHere)));
    std::optional<MapCameraSnapshot> camera = map->scene().camera();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->center, kHere);
    EXPECT_LE(camera->distance, 20000);

    // The host is made lower so that the form is taller than its view. Without a scroll range the
    // checks of the bar would prove nothing.
    host.resize(700, 500); // the form scrolls
    settleEvents();
    // Looks at direct children only, so a scrolling field inside the form can't be taken for the
    // form itself.
    auto* form = editor()->findChild<QAbstractScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(form);
    QScrollBar* bar = form->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Sends one notch downwards (120 units in Qt) straight to the middle of the map. Whether the
    // map or the form acts on it is then up to the editor.
    const auto turn = [&](Qt::KeyboardModifiers modifiers) {
        const QPointF at = QPointF(map->width() / 2.0, map->height() / 2.0);
        QWheelEvent wheel(at, map->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(map, &wheel);
    };
    // The click row has to come last: a click keeps the wheel with the map until the pointer
    // leaves, so a plain turn after it would no longer scroll the form.
    const struct {
        const char* what;
        bool click;
        Qt::KeyboardModifiers modifiers;
        bool scrolls;
    } cases[] = {
        { "a plain turn scrolls the form", false, Qt::NoModifier, true },
        { "with Ctrl the map has it", false, Qt::ControlModifier, false },
        { "after a click into the map the map has it", true, Qt::NoModifier, false },
    };
    for (const auto& c : cases) {
        bar->setValue(0);
        if (c.click)
            QTest::mouseClick(map, Qt::LeftButton);
        // The map's counter keeps running over the rows, so each turn is measured against its
        // value just before.
        const int zooms = map->wheelTurns;
        turn(c.modifiers);
        // Together the two checks say that exactly one side took the turn: either the form moved
        // or the map counted it, not both and not neither.
        EXPECT_EQ(bar->value() > 0, c.scrolls) << c.what;
        EXPECT_EQ(map->wheelTurns > zooms, !c.scrolls) << c.what;
    }
    // Leaving the map ends the click's hold.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(map, &leave);
    bar->setValue(0);
    turn(Qt::NoModifier);
    EXPECT_GT(bar->value(), 0);
}

TEST_F(Editor, WithoutAPointTheFilledFormAsksForOne)
{
    PlaceEditor* e = open(args());
    EXPECT_EQ(find<QLabel>(QStringLiteral("place-editor-position-status"))->text(),
        QStringLiteral("Choose a point on the map."));
    // With the name filled in, the save gets past the name check and stops at the missing point.
    // That message appears in the snackbar, as no text field belongs to it.
    typeName(QStringLiteral("Duomo"));
    save();
    EXPECT_EQ(messenger->currentText(), QStringLiteral("Choose a point on the map."));
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_FALSE(e->saving());
}

TEST_F(Editor, CountryFieldAcceptsTwoLettersOrNothing)
{
    struct Case {
        QString country;
        bool saves;
    };
    for (const Case& c : { Case { QStringLiteral("it"), true }, Case { QStringLiteral("a1"), false },
             Case { QString(), true } }) {
        SavedPlace place = picked("Duomo", kHere);
        place.country = c.country; // as a stored row may carry it
        open(args(place));
        handed.clear();
        save();
        ASSERT_EQ(handed.size(), c.saves ? 1 : 0) << c.country.toStdString();
        if (c.saves) {
            // The record keeps "it" as it was stored; the capitals appear when it is turned into
            // JSON, where "IT" is expected.
            EXPECT_EQ(handed[0].country, c.country);
            EXPECT_EQ(handed[0].toJson()["country"], c.country.toUpper().toStdString());
        } else {
            EXPECT_EQ(find<TextField>(QStringLiteral("place-editor-country"))->errorText(),
                QStringLiteral("Check the entered fields and dates."));
            // The message must be in view: the folded tile opens.
            EXPECT_TRUE(find<QPushButton>(QStringLiteral("place-editor-geography"))->isChecked());
            // A refused save leaves the editor open, so it is popped by hand. A successful one
            // closes it by itself, and the wait below covers both.
            navigator->pop();
        }
        ASSERT_TRUE(spinUntil([&] { return editor() == nullptr; }));
    }
}

TEST_F(Editor, SaveAssemblesTheRecordAsTypedAndKeepsTheId)
{
    SavedPlace place = picked("Duomo", kHere);
    place.id = QStringLiteral("11111111-1111-4111-8111-111111111111");
    // Fields this test doesn't edit are filled too: web information, collections, visit, rating
    // and import data. The comparison of the whole record below fails if the save loses one of
    // them.
    place.webInfo = info();
    place.collectionId = QStringLiteral("c1");
    place.collectionIds = { QStringLiteral("c2") };
    place.tagIds = { QStringLiteral("t1") };
    place.visitStatus = QStringLiteral("visited");
    place.rating = 4;
    place.importMetadata = Json { { "source", "csv" } };
    // The tag has to exist in the store, because the save drops tag ids that the loaded catalogue
    // doesn't know.
    store.tags = { { QStringLiteral("t1"), QStringLiteral("Art"), QStringLiteral("🎨") } };
    PlaceEditor* e = open(args(place));
    EXPECT_EQ(e->findChild<AppBar*>()->title(), QStringLiteral("Edit place"));
    ASSERT_TRUE(spinUntil([&] { return tagsLoaded(); }));
    // The outer spaces are part of the test: notes are handed over exactly as typed, without
    // trimming.
    find<FormattedTextEdit>(QStringLiteral("place-notes"))->setText(QStringLiteral("  go early "));
    save();
    ASSERT_EQ(handed.size(), 1);
    SavedPlace expected = place;
    expected.notes = QStringLiteral("  go early ");
    EXPECT_EQ(handed[0], expected);
    ASSERT_TRUE(spinUntil([&] { return closed->done; }));
    ASSERT_TRUE(closed->value && *closed->value);
    EXPECT_EQ((*closed->value)->id, place.id);

    // Typing in the name drops the web information of the old name.
    open(args(place));
    // The point, address and provider id stay the same, so the changed name alone is what empties
    // the web information.
    typeName(QStringLiteral("Duomo di Milano"));
    save();
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed[1].webInfo, Json::object());
}

TEST_F(Editor, NoCityMarkFollowsTheFields)
{
    SavedPlace place = picked("Hut", kHere);
    place.id = QStringLiteral("11111111-1111-4111-8111-111111111111");
    place.city.clear();
    place.cityUnavailable = true;
    PlaceEditor* e = open(args(place, false));
    EXPECT_TRUE(e->confirmedNoCity());
    EXPECT_FALSE(find<QLabel>(QStringLiteral("place-editor-no-city"))->isHidden());
    // The label follows the field at once, without a save: a city in the field contradicts the
    // statement that there is none.
    find<TextField>(QStringLiteral("place-editor-city"))->setText(QStringLiteral("Aosta"));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("place-editor-no-city"))->isHidden());
    find<TextField>(QStringLiteral("place-editor-city"))->setText(QString());
    // A bare point elsewhere also clears the country. So the blank city no longer keeps the mark:
    // the point has moved and the country is gone.
    e->applySelection({ kThere, {} });
    save();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_FALSE(handed[0].cityUnavailable);
}

TEST_F(Editor, PickedPointArrivesThroughThePicker)
{
    links.pointPicker = [](QWidget*, const PointPickerArgs& args) -> QCoro::Task<void> {
        // The picker must start from the point the editor holds now.
        EXPECT_EQ(args.initialPoint, std::optional<PlacePoint>(kHere));
        args.onSelected({ kThere, picked("Duomo", kThere) });
        co_return;
    };
    // The form has no name yet, so the chosen venue's name is expected to fill it along with point
    // and address.
    PlaceEditor* e = open(args(manualAt(kHere)));
    runDetached(e->pickPoint());
    settleEvents();
    EXPECT_EQ(e->point(), kThere);
    EXPECT_EQ(e->nameText(), QStringLiteral("Duomo"));
    EXPECT_EQ(
        find<QLabel>(QStringLiteral("place-editor-address"))->text(), QStringLiteral("Piazza del Duomo"));
    EXPECT_EQ(map->scene().selectedPoint, kThere);
    // A picker answering an impossible point leaves the save at the position message.
    links.pointPicker = [](QWidget*, const PointPickerArgs& args) -> QCoro::Task<void> {
        // Latitude ends at 90 degrees, so 91 can't be a position. The save has to stop as if no
        // point were chosen, even though one was handed over.
        args.onSelected({ PlacePoint { 91, 0 }, {} });
        co_return;
    };
    runDetached(e->pickPoint());
    settleEvents();
    save();
    EXPECT_EQ(messenger->currentText(), QStringLiteral("Choose a point on the map."));
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(Editor, TenStoredPhotosDisableAddingUntilOneIsRemoved)
{
    SavedPlace place = picked("Duomo", kHere);
    // Fills the place up to the limit, with paths numbered from 0, so index 3 below is
    // "user-1/3.png".
    for (int i = 0; i < kEditorMaxPhotos; ++i)
        place.photos.append(Json { { "path", QStringLiteral("user-1/%1.png").arg(i).toStdString() } });
    PlaceEditor* e = open(args(place));
    auto* add = find<QPushButton>(QStringLiteral("place-editor-add-photo"));
    EXPECT_FALSE(add->isEnabled());
    e->removeStoredPhoto(3);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(e->photos().size(), kEditorMaxPhotos - 1);
    // Removing a photo in the form changes the form alone. The store gets no removal call, so
    // leaving without saving doesn't cost the stored photo.
    EXPECT_TRUE(store.calls.filter(QStringLiteral("remove")).isEmpty());
    save();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].photos.size(), kEditorMaxPhotos - 1);
    // Checks which photo went and not just how many: the one at index 3 must be missing from the
    // record.
    EXPECT_FALSE(handed[0].photos.contains(place.photos[3]));
}

TEST_F(Editor, AddedPhotoBecomesPendingAndAFailedPickKeepsIt)
{
    QTemporaryDir folder;
    const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::encoded(test::filled(64, 48), "JPEG"));
    file.close();
    // The order of the picks: the first is held back and answered by the test, the second gets the
    // missing file, the third gets no file, which stands for a cancelled dialog.
    picker->answer(folder.filePath(QStringLiteral("missing.jpg")));
    picker->answer(std::nullopt);
    auto held = std::make_shared<HeldPicker>();
    held->then = picker;
    PlaceEditorArgs a = args(picked("Duomo", kHere));
    a.imagePicker = held;
    PlaceEditor* e = open(a);

    runDetached(e->addPhoto());
    // Nothing has been awaited since the pick started, so the preparing state must be set before
    // the picker answers.
    EXPECT_TRUE(e->preparingPhoto());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("place-editor-add-photo"))->text(),
        QStringLiteral("Preparing photo…"));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("place-editor-add-photo"))->isEnabled());
    save(); // refused while a photo is prepared
    EXPECT_TRUE(handed.isEmpty());
    // Releases the first pick. Reading the file happens after this, hence the wait for the
    // preparation to end.
    held->answer.setValue(photo);
    ASSERT_TRUE(spinUntil([&] { return !e->preparingPhoto(); }));
    ASSERT_TRUE(e->pendingPhoto());
    // A copy, so that the two later picks can be compared with the draft as it was.
    const PhotoDraft first = *e->pendingPhoto();
    EXPECT_FALSE(find(QStringLiteral("place-editor-pending-photo"))->isHidden());

    runDetached(e->addPhoto());
    ASSERT_TRUE(spinUntil([&] { return !e->preparingPhoto(); }));
    EXPECT_EQ(messenger->currentText(),
        QStringLiteral(
            "Photo not imported. Check the format or permissions and try again. Maximum size: 20 MB."));
    // The failed pick shows its message but leaves the earlier photo in place; an error doesn't
    // cost the user what was already chosen.
    EXPECT_EQ(e->pendingPhoto(), first);

    runDetached(e->addPhoto()); // cancelled
    ASSERT_TRUE(spinUntil([&] { return !e->preparingPhoto(); }));
    EXPECT_EQ(e->pendingPhoto(), first);
    save();
    ASSERT_EQ(handed.size(), 1);
    // The photo travels in the handed record as a pending draft, so uploading it is left to
    // whoever receives the save.
    EXPECT_EQ(handed[0].pendingPhoto, first);
}

TEST_F(Editor, IdentifiedPhotoPlaceFillsThePositionWhileTheEditorIsShown)
{
    PhotoDraft photo;
    photo.bytes = test::encoded(test::filled(64, 48), "JPEG");
    photo.extension = QStringLiteral("jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    SavedPlace place = manualAt(kHere);
    place.name = QStringLiteral("My bar");
    place.pendingPhoto = photo;
    SavedPlace duomo = picked("Duomo", kThere);
    PhotoDraft located = photo;
    // Same bytes as the first draft, but with a point. The two drafts therefore compare as
    // different, which shows below that the editor took over the returned one.
    located.point = kThere;
    duomo.pendingPhoto = located;

    // The page answers once the test releases it, so the editor can be closed underneath it.
    std::vector<PhotoCompareArgs> opened;
    Completion<bool> release;
    bool held = false;
    links.photoCompare = [&](QWidget*, const PhotoCompareArgs& a) -> QCoro::Task<void> {
        opened.push_back(a);
        // On the first visit the flag is false and the page answers at once. On the second it
        // waits, then calls back although the editor has been closed.
        if (held)
            co_await Completion<bool>(release);
        a.onFinished(duomo);
    };
    PlaceEditor* e = open(args(place));
    auto* identify = find<QPushButton>(QStringLiteral("editor-photo-identify"));
    ASSERT_TRUE(identify);
    EXPECT_FALSE(identify->isHidden());
    identify->click();
    settleEvents();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].photo, photo);
    // The button opens the page without starting the identification by itself.
    EXPECT_FALSE(opened[0].autoIdentify);
    EXPECT_EQ(opened[0].store, &store);
    EXPECT_EQ(e->point(), kThere);
    // The typed name stays while point and address come from the identified place: the same merge
    // as in the table, seen through the screen.
    EXPECT_EQ(e->nameText(), QStringLiteral("My bar"));
    EXPECT_EQ(e->address(), duomo.address);
    EXPECT_EQ(e->pendingPhoto(), located);

    // Closed while the page is open: the answer goes nowhere.
    held = true;
    runDetached(e->identifyPhoto());
    settleEvents();
    ASSERT_EQ(opened.size(), 2u);
    // The editor is popped before the page is released, so the callback arrives when no editor is
    // there to take it.
    navigator->pop();
    release.setValue(true);
    ASSERT_TRUE(spinUntil([&] { return editor() == nullptr; }));
    settleEvents();
    ASSERT_TRUE(closed->done);
    // The editor's result holds no place, so the late answer wasn't passed on to the opener as if
    // it had been saved.
    EXPECT_FALSE(closed->value && *closed->value);

    // Without the page in the window, or without a store, there is no button.
    links.photoCompare = {};
    open(args(place));
    // With a store but no compare page the button exists and is hidden. Without a store, as
    // checked at the end, it isn't created at all.
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("editor-photo-identify"))->isHidden());
    navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return editor() == nullptr; }));
    links.photoCompare = [&](QWidget*, const PhotoCompareArgs&) -> QCoro::Task<void> { co_return; };
    open(args(place, false));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("editor-photo-identify")));
}

TEST_F(Editor, ChosenSymbolMovesTheIconMarkAndTheIconLink)
{
    SavedPlace place = picked("Duomo", kHere);
    // The symbol can be a stored photo, marked in the photo's own record, or a linked picture,
    // named in the import data. The test starts with both set, so a choice has to clear the other
    // kind.
    place.photos = { Json { { "path", "u/a.png" }, { "list_icon", true } }, Json { { "path", "u/b.png" } } };
    place.importMetadata = Json { { "photo_links", Json::array({ "https://example.org/1.jpg" }) },
        { "list_icon_photo_link", "https://example.org/1.jpg" } };
    PlaceEditor* e = open(args(place));
    // Gathers the paths of the marked photos as a list, so that a second mark left behind would
    // show up too.
    const auto marked = [&] {
        QStringList paths;
        for (const Json& photo : e->photos())
            if (photo.value("list_icon", false))
                paths.append(QString::fromStdString(photo["path"].get<std::string>()));
        return paths;
    };
    // Choosing the second photo takes the mark off the first and drops the icon link, but the list
    // of photo links stays, as it holds pictures and not the choice.
    e->applySymbolChoice(PlaceSymbolChoice::ofPhotoPath(QStringLiteral("u/b.png")));
    EXPECT_EQ(marked(), QStringList { QStringLiteral("u/b.png") });
    EXPECT_FALSE(e->importMetadata().contains("list_icon_photo_link"));
    EXPECT_EQ(e->importMetadata()["photo_links"], place.importMetadata["photo_links"]);

    // The other way round: a linked picture becomes the symbol, and no stored photo may keep its
    // mark.
    e->applySymbolChoice(PlaceSymbolChoice::ofPhotoLink(QStringLiteral("https://example.org/1.jpg")));
    EXPECT_TRUE(marked().isEmpty());
    EXPECT_EQ(e->importMetadata()["list_icon_photo_link"], "https://example.org/1.jpg");

    e->applySymbolChoice(PlaceSymbolChoice::ofIcon(QStringLiteral("⛪")));
    EXPECT_EQ(e->icon(), QStringLiteral("⛪"));
    EXPECT_TRUE(marked().isEmpty());
    EXPECT_FALSE(e->importMetadata().contains("list_icon_photo_link"));
    save();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].icon, QStringLiteral("⛪"));
    // Both photos are still there: choosing an icon clears marks and doesn't remove pictures.
    EXPECT_EQ(handed[0].photos.size(), 2);
}

TEST_F(Editor, TagDeletedMeanwhileIsNotWritten)
{
    store.tags = { { QStringLiteral("t1"), QStringLiteral("Art"), QStringLiteral("🎨") },
        { QStringLiteral("t2"), QStringLiteral("Food"), QStringLiteral("🍝") } };
    SavedPlace place = picked("Duomo", kHere);
    place.tagIds = { QStringLiteral("t1"), QStringLiteral("t2") };
    PlaceEditor* e = open(args(place));
    ASSERT_TRUE(spinUntil([&] { return tagsLoaded(); }));
    EXPECT_TRUE(find(QStringLiteral("place-editor-tag-t2")));

    // No tag page is provided through the links here, so the editor opens its own, which the test
    // finds in the host.
    runDetached(e->chooseTags());
    ASSERT_TRUE(spinUntil([&] { return host.findChild<TagManagerPage*>() != nullptr; }));
    store.tags.removeLast(); // deleted on the manager's page
    navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return tagsLoaded(); }));
    EXPECT_FALSE(find(QStringLiteral("place-editor-tag-t2")));
    // The place was opened with both tags. The second has gone from the reloaded catalogue, so its
    // id is left out of the record.
    save();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].tagIds, QStringList { QStringLiteral("t1") });
}

TEST_F(Editor, TheTagButtonOpensTheTagManagerEntryAndTakesItsChoice)
{
    store.tags = { { QStringLiteral("t1"), QStringLiteral("Cafés"), QStringLiteral("☕") } };
    const struct {
        const char* what;
        bool tourStop;
    } cases[]
        = { { "a place: collections and categories", false }, { "a tour stop: categories only", true } };
    for (const auto& c : cases) {
        std::optional<TagManagerArgs> asked;
        links.tagManager = [&](QWidget*, const TagManagerArgs& a) -> QCoro::Task<void> {
            asked = a;
            // The two modes answer through different callbacks: with collections a filter
            // selection comes back, for a tour stop a plain list of tags. Either way the editor
            // must end up with "t1".
            if (a.options.collectionsMode)
                a.onFilters(PlaceFiltersSelection { { QStringLiteral("t1") }, {}, {} });
            else
                a.onTags({ QStringLiteral("t1") });
            co_return;
        };
        handed.clear();
        PlaceEditorArgs a = args(picked("Duomo", kHere));
        a.tourStopMode = c.tourStop;
        PlaceEditor* e = open(a);
        EXPECT_EQ(find<QPushButton>(QStringLiteral("place-tags"))->text(), QStringLiteral("Collections"))
            << c.what;
        runDetached(e->chooseTags());
        // The tag's chip appears once the choice has reached the form, so it is the sign that the
        // test may go on to save.
        ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("place-editor-tag-t1")) != nullptr; }))
            << c.what;
        ASSERT_TRUE(asked) << c.what;
        EXPECT_EQ(asked->options.collectionsMode, !c.tourStop) << c.what;
        EXPECT_EQ(asked->options.store, &store) << c.what;
        save();
        ASSERT_EQ(handed.size(), 1) << c.what;
        EXPECT_EQ(handed[0].tagIds, QStringList { QStringLiteral("t1") }) << c.what;
        ASSERT_TRUE(spinUntil([&] { return editor() == nullptr; })) << c.what;
    }
}

TEST_F(Editor, TourStopModeOffersTagsOnlyAndWritesNothing)
{
    PlaceEditorArgs a = args(picked("Duomo", kHere));
    a.tourStopMode = true;
    PlaceEditor* e = open(a);
    EXPECT_EQ(find<QPushButton>(QStringLiteral("place-editor-save"))->text(), QStringLiteral("Add to tour"));
    runDetached(e->chooseTags());
    ASSERT_TRUE(spinUntil([&] { return host.findChild<TagManagerPage*>() != nullptr; }));
    EXPECT_EQ(host.findChild<TagManagerPage*>()->findChild<AppBar*>()->title(),
        QStringLiteral("Categories and tags"));
    navigator->pop();
    settleEvents();
    save();
    ASSERT_EQ(handed.size(), 1);
    // The place reaches the opener's callback but the store sees no save, so adding to a tour
    // doesn't write a place from here.
    EXPECT_FALSE(store.calls.contains(QStringLiteral("save")));
}

TEST_F(Editor, FailedAndDeclinedSavesKeepTheFormUntilOneSucceeds)
{
    // Two answers are queued: the first returns nothing, the second throws. The third save finds
    // the queue empty and gets the ordinary successful answer.
    answers.push_back([](const SavedPlace&) -> std::optional<SavedPlace> { return std::nullopt; });
    answers.push_back([](const SavedPlace&) -> std::optional<SavedPlace> {
        throw StateError(QStringLiteral("Sign in required"));
    });
    SavedPlace place = picked("Duomo", kHere);
    place.id = QStringLiteral("11111111-1111-4111-8111-111111111111");
    PlaceEditor* e = open(args(place));

    save(); // declined sign-in
    EXPECT_EQ(handed.size(), 1);
    // The very same editor is still shown, not a new one, so what the user entered is kept. The
    // save button works again.
    EXPECT_EQ(editor(), e);
    EXPECT_FALSE(e->saving());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("save-place"))->isEnabled());

    save(); // thrown
    ASSERT_TRUE(spinUntil([&] {
        return messenger->currentText() == QStringLiteral("The place was not saved. Please try again.");
    }));
    EXPECT_EQ(editor(), e);
    // A thrown save is also recorded in the store as a failed activity about a place. Searching
    // the recorded calls for the operation avoids depending on their order.
    const auto failed = std::find_if(store.travels.begin(), store.travels.end(),
        [](const auto& travel) { return travel.first == TravelOperation::recordActivity; });
    ASSERT_NE(failed, store.travels.end());
    EXPECT_EQ(failed->second["kind"], "place");
    EXPECT_EQ(failed->second["verb"], "failed");

    save();
    ASSERT_TRUE(spinUntil([&] { return closed->done; }));
    // Three attempts arrived at the callback, and only the last one closed the editor with a
    // place.
    EXPECT_EQ(handed.size(), 3);
    ASSERT_TRUE(*closed->value);
}

TEST_F(Editor, FailedCatalogueLoadIsRetriedBySave)
{
    store.tags = { { QStringLiteral("t1"), QStringLiteral("Art"), QStringLiteral("🎨") } };
    // The first load of the tags fails with a 503. The failure applies to the next such call, so a
    // later attempt can succeed.
    store.failNext(QStringLiteral("travel"), BackendError(503, QString(), QStringLiteral("unavailable")));
    SavedPlace place = picked("Duomo", kHere);
    place.tagIds = { QStringLiteral("t1") };
    open(args(place));
    settleEvents();
    // After the failed load there is no catalogue and no chip, although the place still carries
    // the tag's id.
    EXPECT_FALSE(tagsLoaded());
    EXPECT_FALSE(find(QStringLiteral("place-editor-tag-t1")));
    save();
    ASSERT_EQ(handed.size(), 1);
    // The save loads the catalogue again before it filters the tags. If it treated the failed load
    // as an empty catalogue, the place would lose "t1".
    EXPECT_EQ(handed[0].tagIds, QStringList { QStringLiteral("t1") });
}

// ---------------------------------------------------------------------------------------------
// Renders

QString renderFolder()
{
    // The folder is fixed when the tests are built. It is created with its parents if needed, and
    // an existing one is no error.
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    QDir().mkpath(folder);
    return folder;
}

TEST_F(Editor, RendersNewEditAndTourStop)
{
    Theme::installStyle();
    Theme::apply(&host, orvantaTheme(Appearance {}));
    // A tall window, so that more of the form is in the picture without scrolling.
    host.resize(720, 1500);
    SavedPlace stored = picked("Duomo di Milano", kHere);
    stored.id = QStringLiteral("11111111-1111-4111-8111-111111111111");
    stored.visitStatus = QStringLiteral("visited");
    stored.rating = 5;
    stored.description = QStringLiteral("Gothic cathedral, five centuries in the making.");
    stored.tagIds = { QStringLiteral("t1") };
    store.tags = { { QStringLiteral("t1"), QStringLiteral("Art"), QStringLiteral("🎨") } };
    struct Case {
        QString name;
        std::optional<SavedPlace> place;
        bool tourStop;
    };
    for (const Case& c : { Case { QStringLiteral("place-editor-new"), std::nullopt, false },
             Case { QStringLiteral("place-editor-edit"), stored, false },
             Case { QStringLiteral("place-editor-tour-stop"), stored, true } }) {
        PlaceEditorArgs a = args(c.place);
        a.tourStopMode = c.tourStop;
        PlaceEditor* e = open(a);
        // The stored place has a tag whose chip needs the loaded catalogue. The new place has
        // none, so its picture doesn't wait for it.
        if (c.place)
            ASSERT_TRUE(spinUntil([&] { return tagsLoaded(); }));
        settleEvents();
        const QImage image = e->grab().toImage();
        EXPECT_TRUE(image.save(renderFolder() + QLatin1Char('/') + c.name + QStringLiteral(".png")));
        // The pictures are written for people to look at and aren't compared with a reference. The
        // height merely shows that the page was laid out.
        EXPECT_GT(image.height(), 400);
        navigator->pop();
        ASSERT_TRUE(spinUntil([&] { return editor() == nullptr; }));
    }
}

} // namespace

TEST_F(Editor, BackAsksBeforeUnsavedEditsGoAndLeavesAtOnceWithoutThem)
{
    SavedPlace stored = manualAt(PlacePoint { 45.46, 9.19 });
    stored.id = QStringLiteral("33333333-3333-4333-8333-333333333333");
    stored.name = QStringLiteral("Duomo");
    const struct {
        const char* what;
        bool edit;
        const char* answer; // the dialog's button pressed, or none
        bool stays;
    } cases[] = {
        { "untouched: leaves without a question", false, nullptr, false },
        { "edited, kept editing: stays", true, "discard-changes-keep", true },
        { "edited, discarded: leaves", true, "discard-changes-discard", false },
    };
    for (const auto& c : cases) {
        open(args(stored));
        if (c.edit)
            typeName(QStringLiteral("Duomo di Milano"));
        // With unsaved edits this task ends only once the question is answered, so it is captured
        // and the button is pressed while it runs.
        auto back = capture(navigator->maybePop());
        settleEvents();
        // A null name would make the search match a button of whatever name, including the
        // editor's own. The dash takes its place where no button is expected.
        auto* button = host.findChild<QAbstractButton*>(QString::fromLatin1(c.answer ? c.answer : "-"));
        EXPECT_EQ(button != nullptr, c.answer != nullptr) << c.what;
        if (button) {
            button->click();
            settleEvents();
        }
        ASSERT_TRUE(spinUntil([&] { return back->done; })) << c.what;
        EXPECT_EQ(editor() != nullptr, c.stays) << c.what;
        // After "keep editing" the page is still open. A plain pop closes it without asking, so
        // the next row starts from the first page.
        if (editor())
            navigator->pop();
        settleEvents();
    }
    EXPECT_TRUE(handed.isEmpty()) << "nothing was saved";
}
