// The new-collection, rename and delete dialogs: validation, the result map, the suggested icon,
// the code-point limits, and the busy state that holds the dialog open while a write runs.
#include "core/async.h"
#include "localization_scope.h"
#include "places/ui/collection_dialogs.h"
#include "support/spin_until.h"
#include "support/task_wait.h"
#include "toolkit/navigator.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace orvanta;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

// Drives the new-collection, rename and delete dialogs with typed text, clicks and keys, on a page
// inside a Navigator. A flow test passes a dialog's task to start, finds the open dialog by its
// object name, works its fields and buttons, and then spins until the shared Outcome reports done.
// Only then is the outcome's value worth reading, since before that it is just a default. Tests
// that look at the form alone build the dialog directly, with no route and no outcome. Everything
// hangs below host, which is why find can search from there.
struct CollectionDialogs : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;

    void SetUp() override
    {
        installLocalizations(&host);
        host.resize(600, 800);
        navigator = new Navigator(&host);
        // The host is given no layout here, so its size is passed on to the navigator by hand.
        navigator->resize(host.size());
        page = new QWidget;
        new QVBoxLayout(page);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("first")));
        // QWidget::isVisible() is true only when every ancestor is shown too, so the check of the
        // failure label in the busy test depends on this call.
        host.show();
    }

    // Closed routes delete their widgets later; finding one of those would test a stale dialog.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        // Deferred deletes are sent explicitly because a plain processEvents() outside a running
        // event loop does not deliver them. A widget pointer kept from before its dialog closed
        // may dangle after this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return host.findChild<T*>(name);
    }

    // Types as the user does, so that the field's input rules run.
    static void type(TextField* field, const QString& text)
    {
        // Selecting everything makes the insert below replace the old text instead of adding to
        // it.
        field->input()->selectAll();
        field->input()->insert(text);
        // Reports what the input holds after the insert, which differs from the argument when the
        // input rules refuse part of it, as in the one-over cases of the limits test.
        emit field->input()->textEdited(field->input()->text());
    }
    // The button must exist, because the result of find goes on unchecked.
    void press(const QString& key) { QTest::mouseClick(find<QPushButton>(key), Qt::LeftButton); }
};

// Shared by the test and the detached coroutine, so it stays valid whichever of them ends first.
template <typename T> struct Outcome {
    bool done = false;
    T value {};
};

// Both arguments are taken by value so that they live in the coroutine frame after start has
// returned. The value is stored before done is set, so whoever sees done can read it. If the task
// throws, done stays false and the waiting test runs into its time limit.
template <typename T> QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    outcome->value = co_await std::move(task);
    outcome->done = true;
}

// Callers look for the dialog right after this returns, so the dialog has to be open before the
// task first suspends.
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    runDetached(collect(std::move(task), outcome));
    return outcome;
}

} // namespace

TEST_F(CollectionDialogs, NewCollectionResultFollowsTheForm)
{
    // An empty chosenIcon means the dialog's own suggestion is kept, and the first palette colour
    // means no colour button is pressed.
    struct Case {
        const char* name;
        QString typed;
        QString description;
        std::optional<QString> chosenIcon;
        qint64 color;
        std::optional<std::string> expected; // the result's JSON text; none: the dialog stays open
    };
    // Names and descriptions carry outer blanks on purpose: " Pasta \n" has to come out as
    // "Pasta". The last case types a name with a suggestion of its own, so 🎭 in the result shows
    // that an explicit choice beats 🍽️.
    const Case cases[] = {
        { "blank stays open", QStringLiteral("   "), {}, {}, kCollectionPalette[0], std::nullopt },
        { "suggested icon and default colour", QStringLiteral("  Ristorante Da Mario "),
            QStringLiteral(" Pasta \n"), {}, kCollectionPalette[0],
            R"({"name":"Ristorante Da Mario","description":"Pasta","icon":"🍽️","color":4280574955})" },
        { "chosen icon and colour win", QStringLiteral("Ristorante"), {}, QStringLiteral("🎭"),
            kCollectionPalette[3],
            R"({"name":"Ristorante","description":"","icon":"🎭","color":4289410407})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = start(showCollectionNameDialog(page));
        auto* dialog = find<CollectionNameDialog>(QStringLiteral("collection-name-dialog"));
        ASSERT_TRUE(dialog);
        type(dialog->nameField(), c.typed);
        dialog->descriptionField()->setPlainText(c.description);
        if (c.chosenIcon)
            dialog->chooseIcon(*c.chosenIcon);
        // A colour button's key ends in the colour as upper-case hex. The last case's 4289410407
        // gives "collection-color-FFAB3567".
        if (c.color != kCollectionPalette[0])
            press(QStringLiteral("collection-color-") + QString::number(quint32(c.color), 16).toUpper());
        // Without a press this checks that a new dialog starts on the first palette colour.
        EXPECT_EQ(dialog->color(), c.color);
        press(QStringLiteral("save-collection"));
        // Gives a dialog that wrongly accepted the form the chance to finish before done is
        // checked below.
        QCoreApplication::processEvents();
        if (!c.expected) {
            EXPECT_FALSE(outcome->done);
            EXPECT_EQ(dialog->nameField()->errorText(), QStringLiteral("Enter a name."));
            // The refused dialog is still open and its task pending, so it is cancelled here
            // before the next case opens another one.
            press(QStringLiteral("cancel-collection"));
            ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
            // Cancelling yields no result at all, not a map with empty fields.
            EXPECT_FALSE(outcome->value);
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
        ASSERT_TRUE(outcome->value);
        // The comparison is on text, so the order of the keys counts as well as their values.
        EXPECT_EQ(outcome->value->dump(), *c.expected);
    }
}

TEST_F(CollectionDialogs, SuggestedIconFollowsTheTypedName)
{
    CollectionNameDialog dialog(page);
    type(dialog.nameField(), QStringLiteral("Beach days"));
    EXPECT_EQ(dialog.currentIcon(), QStringLiteral("🏖️"));
    // The second name replaces the first, which shows that the suggestion is worked out again and
    // does not stick to the first match.
    type(dialog.nameField(), QStringLiteral("Ristorante"));
    EXPECT_EQ(dialog.currentIcon(), QStringLiteral("🍽️"));
}

TEST_F(CollectionDialogs, NameLimitsCountCodePoints)
{
    // 80 emoji are 160 UTF-16 units yet fit a tag name, which the data layer counts in code points.
    const QString flag = QStringLiteral("🏔");
    // kept tells whether the field still holds the typed text unchanged.
    struct Case {
        const char* name;
        int limit;
        QString typed;
        bool kept;
    };
    // The tag rows follow the constant, while the collection rows use the literals 120 and 121 and
    // so pin kCollectionNameMaxLength to exactly 120. One emoji more than the tag limit must
    // already be refused.
    const Case cases[] = {
        { "tag at its limit", kTagNameMaxLength, flag.repeated(kTagNameMaxLength), true },
        { "tag one over", kTagNameMaxLength, flag.repeated(kTagNameMaxLength + 1), false },
        { "collection at its limit", kCollectionNameMaxLength, QStringLiteral("1").repeated(120), true },
        { "collection one over", kCollectionNameMaxLength, QStringLiteral("1").repeated(121), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The save callback can stay empty because no button is pressed.
        RenameCollectionDialog dialog(QString(), QString(), c.limit, {}, page);
        type(dialog.nameField(), c.typed);
        EXPECT_EQ(dialog.nameField()->text() == c.typed, c.kept);
    }
}

TEST_F(CollectionDialogs, RenameStoresTheSuggestionForAPinAndClosesWithTrue)
{
    QStringList saved;
    // Captures saved by reference, so saved has to outlive the dialog's task. The coroutine
    // finishes without suspending.
    auto onSave = [&saved](QString name, QString icon) -> QCoro::Task<void> {
        saved = { name, icon };
        co_return;
    };
    // The collection starts with the pin, and the save is expected to carry the icon suggested for
    // the new name instead: 📍 with "Beach days " is stored as 🏖️.
    auto outcome = start(showRenameCollectionDialog(
        page, QStringLiteral("Trip"), QStringLiteral("📍"), kCollectionNameMaxLength, onSave));
    auto* dialog = find<RenameCollectionDialog>(QStringLiteral("rename-collection-dialog"));
    ASSERT_TRUE(dialog);
    type(dialog->nameField(), QStringLiteral("  "));
    press(QStringLiteral("confirm-collection-rename"));
    EXPECT_EQ(dialog->nameField()->errorText(), QStringLiteral("Enter a name."));
    // An empty list proves that the callback did not run for a blank name. The same dialog is then
    // used for the valid attempt.
    EXPECT_TRUE(saved.isEmpty());

    type(dialog->nameField(), QStringLiteral("Beach days "));
    press(QStringLiteral("confirm-collection-rename"));
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, std::optional<bool>(true));
    EXPECT_EQ(saved, (QStringList { QStringLiteral("Beach days"), QStringLiteral("🏖️") }));
}

TEST_F(CollectionDialogs, BusyDialogsHoldTheBackKeyAndReopenAfterAFailure)
{
    struct Case {
        const char* name;
        QString dialogKey;
        QString confirmKey;
        QString cancelKey;
    };
    const Case cases[] = {
        { "rename", QStringLiteral("rename-collection-dialog"), QStringLiteral("confirm-collection-rename"),
            QStringLiteral("cancel-collection-rename") },
        { "delete", QStringLiteral("delete-collection-dialog"), QStringLiteral("confirm-delete-collection"),
            QStringLiteral("cancel-delete-collection") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands for the write in progress: the dialog stays busy until the test settles it.
        auto pending = std::make_shared<Completion<void>>();
        // A coroutine lambda reads its captures through the lambda object, so a copy of it has to
        // live until the write ends.
        auto wait = [pending]() -> QCoro::Task<void> { co_await *pending; };
        auto outcome = c.dialogKey.startsWith(QStringLiteral("rename"))
            ? start(showRenameCollectionDialog(page, QStringLiteral("Trip"), QStringLiteral("🚆"),
                kTagNameMaxLength, [wait](QString, QString) { return wait(); }))
            : start(showDeleteCollectionDialog(page, QStringLiteral("Trip"), wait));
        ASSERT_TRUE(find(c.dialogKey));
        press(c.confirmKey);
        EXPECT_FALSE(find<QPushButton>(c.confirmKey)->isEnabled());
        EXPECT_FALSE(find<QPushButton>(c.cancelKey)->isEnabled());
        // The navigator's back request and the Escape key are two separate ways out, and both have
        // to be refused during the write.
        EXPECT_FALSE(waitForTask(navigator->maybePop()));
        QTest::keyClick(navigator, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(outcome->done);

        // Ends the write with an exception. Its own text must not reach the user: the label below
        // shows the general message.
        pending->setError(std::make_exception_ptr(std::runtime_error("Deletion not confirmed")));
        ASSERT_TRUE(spinUntil([&] { return find<QPushButton>(c.confirmKey)->isEnabled(); }));
        EXPECT_TRUE(find<QLabel>(QStringLiteral("operation-failed"))->isVisible());
        EXPECT_EQ(find<QLabel>(QStringLiteral("operation-failed"))->text(),
            QStringLiteral("Operation failed. Try again."));
        EXPECT_FALSE(outcome->done);

        // After a failure the dialog can be left again, and cancelling then reports false, not an
        // empty value.
        press(c.cancelKey);
        ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->value, std::optional<bool>(false));
    }
}

TEST_F(CollectionDialogs, DeleteTitleQuotesTheNameAndClosesWithTrue)
{
    int runs = 0;
    auto outcome
        = start(showDeleteCollectionDialog(page, QStringLiteral("Alps"), [&runs]() -> QCoro::Task<void> {
              ++runs;
              co_return;
          }));
    auto* dialog = find<DeleteCollectionDialog>(QStringLiteral("delete-collection-dialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Delete “Alps”?"));
    press(QStringLiteral("confirm-delete-collection"));
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, std::optional<bool>(true));
    // One click must run the delete callback exactly once.
    EXPECT_EQ(runs, 1);
}
