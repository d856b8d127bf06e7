// The tag manager on a scripted store: what it shows per mode, how creating, editing and deleting
// tags move the selection, the failures, and what Save and going back answer.
#include "core/async.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "places/ui/tag_manager_page.h"
#include "services/places_store_fake.h"
#include "support/spin_until.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Only the icon is the same for every call. The fields not set here keep their defaults.
PlaceCollection collection(const QString& id, const QString& name)
{
    PlaceCollection c;
    c.id = id;
    c.name = name;
    c.icon = QStringLiteral("🗂️");
    return c;
}

// Runs the page in a real widget tree under host. The store is scripted and every lookup starts at
// host. Tests open the page with open(), press its buttons by name, then wait with spinUntil,
// because the page's work finishes later than the click.
struct TagManager : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    QWidget* page = nullptr;
    InMemoryPlacesStore store;
    // Numbers the tags created through the store: the first is t1, the next t2. Seeded tags use
    // other ids ("old", "t9"), so the two never clash.
    int nextId = 1;

    void SetUp() override
    {
        // The backend's rules: names unique per user after trimming and ignoring case.
        store.onTravel = [this](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            // A missing key reads as an empty string. That is how a create, which sends no id,
            // shares the branch below with an edit.
            const auto text = [&arguments](const char* key) {
                return arguments.contains(key) ? QString::fromStdString(arguments[key].get<std::string>())
                                               : QString();
            };
            if (operation == TravelOperation::saveTag) {
                const QString id = text("id");
                // The tag being edited is skipped, so it may keep its own name. On a create the id
                // is empty and matches no stored tag, so each one is compared: "museums" against
                // "Museums" throws the 409.
                for (const PlaceTag& tag : store.tags)
                    if (tag.id != id
                        && tag.name.trimmed().compare(text("name").trimmed(), Qt::CaseInsensitive) == 0)
                        throw BackendError(409, QStringLiteral("23505"),
                            QStringLiteral("duplicate key value violates unique constraint"));
                // A number is used up only after the duplicate check has passed, so a refused name
                // leaves no gap in the ids.
                PlaceTag saved { id.isEmpty() ? QStringLiteral("t%1").arg(nextId++) : id, text("name"),
                    text("icon") };
                auto found = std::find_if(
                    store.tags.begin(), store.tags.end(), [&](const PlaceTag& t) { return t.id == id; });
                // An edited tag keeps its place in the list and a new one goes to the end. The
                // tests rely on this when they read store.tags[1] before and after an edit.
                if (found != store.tags.end())
                    *found = saved;
                else
                    store.tags.append(saved);
                return Json { { "id", saved.id.toStdString() }, { "name", saved.name.toStdString() },
                    { "icon", saved.icon.toStdString() } };
            }
            if (operation == TravelOperation::deleteTag) {
                // An unknown id removes nothing and gets the same null answer.
                store.tags.removeIf([&](const PlaceTag& t) { return t.id == text("id"); });
                return Json(nullptr);
            }
            // Only saving and deleting are scripted here; no other operation gets an answer from
            // this function.
            return std::nullopt;
        };
        installLocalizations(&host);
        host.resize(600, 800);
        navigator = new Navigator(&host);
        // The host has no layout, so the navigator is given its size by hand.
        navigator->resize(host.size());
        page = new QWidget;
        new QVBoxLayout(page);
        // A page below the tag manager, so that closing the manager has somewhere to return to.
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("first")));
        messenger = new SnackbarMessenger(&host);
        host.show();
    }

    // Closed routes delete their widgets later; finding one of those would test a stale screen.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        // The null receiver means pending deletions run for every object. A pointer from an
        // earlier lookup may therefore dangle after this call if its page has closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return host.findChild<T*>(name);
    }
    TagManagerPage* manager() const { return find<TagManagerPage>(QStringLiteral("tag-manager-page")); }
    bool loaded() const
    {
        // False also while no page is found. It looks the page up again on each call, so it can be
        // polled while pages come and go.
        return manager() && manager()->phase() == TagManagerPage::Phase::loaded && !manager()->busy();
    }
    // The button must be on screen, since the result of the lookup is not checked. Check boxes are
    // not push buttons, so tests click those directly.
    void press(const QString& key) { QTest::mouseClick(find<QPushButton>(key), Qt::LeftButton); }

    std::shared_ptr<std::optional<QVariant>> open(TagManagerPage::Options options)
    {
        // The returned value has three states: no value while the page is open, an invalid
        // QVariant after going back, and a valid one after Save. It is shared because the detached
        // task writes it after this method has returned.
        options.store = &store;
        auto outcome = std::make_shared<std::optional<QVariant>>();
        // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in
        // the coroutine's frame, while captures would vanish with the lambda when open() returns
        // and the task is still waiting.
        auto run = [](Navigator* nav, TagManagerPage::Options o,
                       std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<void> {
            *out = co_await nav->pushPage(new TagManagerPage(std::move(o)), QStringLiteral("tag-manager"));
        };
        runDetached(run(navigator, std::move(options), outcome));
        // The push finishes only when the page closes, so the wait is for the loaded page instead.
        // ASSERT_TRUE cannot be used in a function that returns a value.
        EXPECT_TRUE(spinUntil([&] { return loaded(); }));
        return outcome;
    }

    // Runs the tag dialog: `name` typed, `icon` chosen (empty: none), then Save.
    TagEditDialog* fillTagDialog(const QString& name, const QString& icon)
    {
        EXPECT_TRUE(spinUntil([&] { return find<TagEditDialog>(QStringLiteral("tag-dialog")) != nullptr; }));
        auto* dialog = find<TagEditDialog>(QStringLiteral("tag-dialog"));
        // Selecting first makes the insert replace what is there: the old name on an edit, or the
        // text left from a refused try.
        dialog->nameField()->input()->selectAll();
        dialog->nameField()->input()->insert(name);
        // With no icon given the dialog keeps what it has, which is the tag's own icon on an edit
        // and none for a new tag.
        if (!icon.isEmpty())
            dialog->setIcon(icon);
        press(QStringLiteral("save-tag"));
        // Use the pointer only while the dialog stays open, as it does after a refused name.
        return dialog;
    }
    bool checked(const QString& key) const
    {
        // A missing box counts as unchecked, so false alone does not prove that the row exists.
        auto* box = find<QCheckBox>(key);
        return box && box->isChecked();
    }
};

} // namespace

TEST_F(TagManager, EmptyTextsAndRowsPerMode)
{
    struct Case {
        const char* name;
        bool collectionsMode;
        QList<PlaceCollection> collections;
        bool emptyText;
        QString title;
        QString newLabel;
    };
    const Case cases[] = {
        { "tag-only", false, { collection(QStringLiteral("c1"), QStringLiteral("Alps")) }, true,
            QStringLiteral("Categories and tags"), QStringLiteral("New category/tag") },
        { "collections, none", true, {}, true, QStringLiteral("Collections"),
            QStringLiteral("New collection") },
        { "collections only", true, { collection(QStringLiteral("c1"), QStringLiteral("Alps")) }, false,
            QStringLiteral("Collections"), QStringLiteral("New collection") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagManagerPage::Options options;
        options.collectionsMode = c.collectionsMode;
        options.collections = c.collections;
        // The same choice is passed in every case, but only the last case shows a row for it. In
        // tag-only mode c1 is given too and still has no row, so the empty text shows.
        options.selectedCollections = { QStringLiteral("c1") };
        open(options);
        EXPECT_EQ(find<QLabel>(QStringLiteral("no-tags"))->isVisible(), c.emptyText);
        EXPECT_EQ(find<QPushButton>(QStringLiteral("new-tag"))->text(), c.newLabel);
        EXPECT_EQ(checked(QStringLiteral("select-collection-c1")), !c.emptyText);
        if (c.emptyText)
            EXPECT_EQ(find<QLabel>(QStringLiteral("no-tags"))->text(),
                QStringLiteral("Create your first category and choose an icon."));
        // Closes this case's page before the next opens. Otherwise the lookups by name could meet
        // two pages with the same widget names.
        navigator->pop();
        QCoreApplication::processEvents();
    }
}

TEST_F(TagManager, CreateEditDeleteMoveTheSelectionAndBackAnswersNothing)
{
    store.tags = { PlaceTag { QStringLiteral("old"), QStringLiteral("Museums"), QStringLiteral("🏛️") } };
    auto outcome = open({});

    press(QStringLiteral("new-tag"));
    TagEditDialog* dialog = fillTagDialog(QStringLiteral("   "), QString());
    // The refusal leaves the dialog open, so the next two fills reuse it without pressing new-tag
    // again.
    EXPECT_EQ(dialog->nameField()->errorText(), QStringLiteral("Enter a name."));
    fillTagDialog(QStringLiteral("Beaches "), QString());
    EXPECT_EQ(messenger->currentText(), QStringLiteral("Choose an icon from the library."));
    fillTagDialog(QStringLiteral("Beaches "), QStringLiteral("🏖️"));
    // loaded() may still be true from before the press, so the new tag's row is awaited as well.
    ASSERT_TRUE(spinUntil([&] { return loaded() && find(QStringLiteral("select-tag-t1")); }));
    // Index 1 follows the page's first load, so neither refused try reached the store. The name
    // goes out trimmed and without an id. The comparison is on text, so the order of the keys
    // counts.
    EXPECT_EQ(store.travels[1].second.dump(), R"({"name":"Beaches","icon":"🏖️"})");
    EXPECT_TRUE(checked(QStringLiteral("select-tag-t1")));

    // Editing keeps the choice; the id travels with the change.
    runDetached(manager()->edit(store.tags[1]));
    // No icon is passed, yet this save goes through because the tag already has one.
    fillTagDialog(QStringLiteral("Beach"), QString());
    ASSERT_TRUE(spinUntil([&] { return loaded() && store.tags[1].name == QStringLiteral("Beach"); }));
    // The store changes first and the page's own list follows only when it has been read again,
    // hence a second wait.
    ASSERT_TRUE(spinUntil([&] {
        return manager()->tags().size() == 2 && manager()->tags()[1].name == QStringLiteral("Beach");
    }));
    EXPECT_TRUE(checked(QStringLiteral("select-tag-t1")));

    // A duplicate name fails in the backend; the dialog has closed and nothing else moves.
    press(QStringLiteral("new-tag"));
    fillTagDialog(QStringLiteral("museums"), QStringLiteral("🎨"));
    ASSERT_TRUE(spinUntil([&] {
        return messenger->currentText()
            == QStringLiteral("Could not save. Check whether this name is already used.");
    }));
    EXPECT_EQ(manager()->tags().size(), 2);
    // The refused tag is not chosen and the earlier choice stays.
    EXPECT_EQ(manager()->selectedTags(), QSet<QString> { QStringLiteral("t1") });

    // Deleting a chosen tag unchecks it.
    runDetached(manager()->remove(store.tags[1]));
    // remove() asks first; nothing is deleted until the confirm button is pressed.
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("confirm-delete-tag")) != nullptr; }));
    press(QStringLiteral("confirm-delete-tag"));
    ASSERT_TRUE(spinUntil([&] { return loaded() && manager()->tags().size() == 1; }));
    EXPECT_TRUE(manager()->selectedTags().isEmpty());

    // A new tag exists in the backend, but going back answers nothing.
    press(QStringLiteral("new-tag"));
    fillTagDialog(QStringLiteral("Parks"), QStringLiteral("🌳"));
    ASSERT_TRUE(spinUntil([&] { return loaded() && manager()->tags().size() == 2; }));
    EXPECT_TRUE(navigator->pop());
    ASSERT_TRUE(spinUntil([&] { return outcome->has_value(); }));
    // The outcome now has a value, but the QVariant in it is invalid: the page closed without an
    // answer. Going back drops the selection only, so the store still holds Museums and Parks.
    EXPECT_FALSE(outcome->value().isValid());
    EXPECT_EQ(store.tags.size(), 2);
}

TEST_F(TagManager, SaveAnswersPerMode)
{
    store.tags = { PlaceTag { QStringLiteral("t9"), QStringLiteral("Food"), QStringLiteral("🍽️") } };
    {
        auto outcome = open({});
        QTest::mouseClick(find<QCheckBox>(QStringLiteral("select-tag-t9")), Qt::LeftButton);
        press(QStringLiteral("confirm-tags"));
        ASSERT_TRUE(spinUntil([&] { return outcome->has_value(); }));
        // Tag mode answers a plain set of ids, collections mode a PlaceFiltersSelection. Reading
        // the wrong type would give an empty default, which the comparison would catch.
        EXPECT_EQ(outcome->value().value<QSet<QString>>(), QSet<QString> { QStringLiteral("t9") });
    }
    {
        TagManagerPage::Options options;
        options.collectionsMode = true;
        options.collections = { collection(QStringLiteral("c1"), QStringLiteral("Alps")) };
        const PlaceCollection made = collection(QStringLiteral("c2"), QStringLiteral("Lakes"));
        // In collections mode the new-tag button calls this instead of opening the tag dialog. It
        // answers at once, so there is no dialog to fill.
        options.onNewCollection = [made]() -> QCoro::Task<std::optional<PlaceCollection>> { co_return made; };
        auto outcome = open(options);
        press(QStringLiteral("new-tag"));
        ASSERT_TRUE(spinUntil([&] { return checked(QStringLiteral("select-collection-c2")); }));
        press(QStringLiteral("confirm-tags"));
        ASSERT_TRUE(spinUntil([&] { return outcome->has_value(); }));
        const auto selection = outcome->value().value<PlaceFiltersSelection>();
        EXPECT_TRUE(selection.tagIds.isEmpty());
        // Only the newly made collection is chosen. The full list holds c1 as well, so the caller
        // also receives the data of a collection it did not pass in.
        EXPECT_EQ(selection.collectionIds, QSet<QString> { QStringLiteral("c2") });
        EXPECT_EQ(selection.collections.size(), 2);
    }
}

TEST_F(TagManager, CollectionsModeCreatesACategoryTooAndAnswersItChosen)
{
    // A user with neither collections nor categories: the page a place editor opens.
    TagManagerPage::Options options;
    options.collectionsMode = true;
    auto outcome = open(options);
    EXPECT_TRUE(find<QLabel>(QStringLiteral("no-tags"))->isVisible());
    // Here new-tag stands for a new collection, so categories have a button of their own.
    auto* newCategory = find<QPushButton>(QStringLiteral("new-category"));
    ASSERT_TRUE(newCategory);
    EXPECT_EQ(newCategory->text(), QStringLiteral("New category/tag"));

    press(QStringLiteral("new-category"));
    fillTagDialog(QStringLiteral("Cafés"), QStringLiteral("☕"));
    ASSERT_TRUE(spinUntil([&] { return loaded() && find(QStringLiteral("select-tag-t1")); }));
    EXPECT_TRUE(checked(QStringLiteral("select-tag-t1")));
    EXPECT_TRUE(spinUntil([&] {
        auto* heading = find<QLabel>(QStringLiteral("tag-section-heading"));
        // Asks whether the heading is shown within the page, whatever the state of the windows
        // above it.
        return heading && heading->isVisibleTo(manager());
    }));
    press(QStringLiteral("confirm-tags"));
    ASSERT_TRUE(spinUntil([&] { return outcome->has_value(); }));
    const auto selection = outcome->value().value<PlaceFiltersSelection>();
    EXPECT_EQ(selection.tagIds, QSet<QString> { QStringLiteral("t1") });
    EXPECT_TRUE(selection.collectionIds.isEmpty());
}

TEST_F(TagManager, ALoadFailureOffersRetry)
{
    // Only the next call fails, so the retry further down reaches the store normally.
    store.failNext(QStringLiteral("travel"), StateError(QStringLiteral("offline")));
    TagManagerPage::Options options;
    options.store = &store;
    // Built by hand because open() waits for the loaded phase, which this page does not reach
    // before the retry.
    auto* manager = new TagManagerPage(options);
    navigator->pushRoute(new Route(manager, Route::Kind::page));
    ASSERT_TRUE(spinUntil([&] { return manager->phase() == TagManagerPage::Phase::failed; }));
    press(QStringLiteral("retry-tags"));
    ASSERT_TRUE(spinUntil([&] { return manager->phase() == TagManagerPage::Phase::loaded; }));
}
