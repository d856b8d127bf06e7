// The question before a saved tour becomes a group tour: the plain confirmation, the choice between
// overwriting the existing group and a copy under a new name with its checks, and the whole
// conversion behind the entry (group lookup, request id, conversion) on a scripted backend. Draws the
// two dialogs and the invite picker to renders/ in the build folder.
#include "app_localizations.h"
#include "core/clock.h"
#include "journeys/ui/group_tour_conversion.h"
#include "journeys/ui/group_tour_invite_picker.h"
#include "localization_lookup.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QRadioButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Serves both as the group handed straight to the dialog and as the backend's answer to the
// lookup. Its name is the one a copy must not take.
Json existingGroup()
{
    return Json::parse(R"({"id":"g1","name":"Porto trip","revision":3})");
}

// A shown window with one empty page for the dialogs to open on. Each test, and each round of a
// loop, makes its own, so no dialog or typed text carries over.
struct Window {
    QWidget root;
    Navigator* navigator = nullptr;

    Window()
    {
        // Localizations and look are set on the root before any child is created.
        installLocalizations(&root);
        orvanta::test::applyProgramLook(root);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("tour")));
        root.resize(480, 800);
        root.show();
    }

    // Asks the navigator on each call, so the result is the content of whichever route is current
    // at that moment.
    QWidget* context() const { return navigator->currentRoute()->content(); }

    // Pending deletions are sent first, so a widget already given to deleteLater() is not found
    // again. The result is null when no child has both the name and the type. The default type
    // covers push buttons and radio buttons alike, which is all that click() needs.
    template <typename T = QAbstractButton> T* find(const QString& name) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return root.findChild<T*>(name);
    }

    // For widgets that appear only after a task has run. The result of the wait is not passed on:
    // if the time runs out, the second find() returns null, so callers check the pointer.
    template <typename T = QAbstractButton> T* waitFor(const QString& name) const
    {
        spinUntil([&] { return find<T>(name) != nullptr; });
        return find<T>(name);
    }

    // The returned state outlives the dialog and turns done once it is answered. Its value has
    // three forms: empty for cancelled, an answer without a name for the plain confirmation or
    // overwriting, and one with a name for a copy. The tour is called "Lisbon" in every dialog
    // opened this way.
    std::shared_ptr<Captured<std::optional<GroupTourConversionAnswer>>> ask(std::optional<Json> existing)
    {
        return capture(confirmGroupTourConversion(context(), std::move(existing), QStringLiteral("Lisbon")));
    }
};

} // namespace

TEST(GroupTourConversion, CopyNameIsRefusedWhenEmptyOrTakenByTheTourOrTheGroup)
{
    const std::unique_ptr<AppLocalizations> english
        = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    // Only a reference to what english owns, so english must stay alive for the whole test.
    const AppLocalizations& texts = *english;
    const struct {
        const char* typed;
        std::optional<QString> error;
    } cases[] = {
        { "", QStringLiteral("Enter a name.") },
        { "   ", QStringLiteral("Enter a name.") },
        { "Lisbon", QStringLiteral("Choose a different name.") },
        { "  LISBON ", QStringLiteral("Choose a different name.") },
        { "porto TRIP", QStringLiteral("Choose a different name.") },
        { "Porto trip 2", std::nullopt },
        { "Lisbon by the sea", std::nullopt },
    };
    // The taken names are passed with stray blanks and other capitals, so both sides have to be
    // trimmed and folded: "porto TRIP" equals "Porto Trip ". Whole names are compared, which is
    // why "Porto trip 2" is accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(groupConversionNameError(QString::fromUtf8(c.typed), QStringLiteral(" Lisbon"),
                      QStringLiteral("Porto Trip "), texts),
            c.error);
    }
}

TEST(GroupTourConversion, WithoutAGroupAPlainConfirmationConvertsOrCancels)
{
    for (const bool confirm : { true, false }) {
        SCOPED_TRACE(confirm ? "confirm" : "cancel");
        Window window;
        auto answer = window.ask(std::nullopt);
        QAbstractButton* button = window.waitFor(
            confirm ? QStringLiteral("confirm-tour-conversion") : QStringLiteral("tour-conversion-cancel"));
        ASSERT_NE(button, nullptr);
        // With no group there is nothing to overwrite, so the choice of a copy must not be
        // offered.
        EXPECT_EQ(window.find<QWidget>(QStringLiteral("tour-conversion-copy")), nullptr);
        // Both rounds show the same dialog, so it is drawn in one of them only.
        if (confirm)
            EXPECT_TRUE(orvanta::test::matchesPageDump(window.root, QStringLiteral("group-conversion-new")));
        button->click();
        ASSERT_TRUE(spinUntil([&] { return answer->done; }));
        // An answer without a name still counts as a yes; cancelling gives no answer at all.
        if (confirm)
            EXPECT_EQ(*answer->value, GroupTourConversionAnswer {});
        else
            EXPECT_EQ(*answer->value, std::nullopt);
    }
}

TEST(GroupTourConversion, OverwriteSendsNoNameAndATakenCopyNameKeepsTheDialogOpen)
{
    Window window;
    auto answer = window.ask(existingGroup());
    ASSERT_NE(window.waitFor(QStringLiteral("tour-conversion-overwrite")), nullptr);
    window.find(QStringLiteral("tour-conversion-copy"))->click();
    auto* name = window.find<QLineEdit>(QStringLiteral("tour-conversion-copy-name"));
    ASSERT_NE(name, nullptr);
    // This is the group's own name with other capitals and outer blanks, so confirming must be
    // refused.
    name->setText(QStringLiteral(" PORTO trip "));
    window.find(QStringLiteral("confirm-tour-conversion"))->click();
    // There is no event to wait for, since the test is that no answer comes. A few rounds give a
    // wrongly closing dialog time to finish.
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(answer->done);
    // Two widgets share the stem of the name: the line edit takes the text, and the TextField with
    // "-field" at the end holds the error.
    auto* field = window.find<TextField>(QStringLiteral("tour-conversion-copy-name-field"));
    EXPECT_EQ(field->errorText(), QStringLiteral("Choose a different name."));
    EXPECT_TRUE(orvanta::test::matchesPageDump(window.root, QStringLiteral("group-conversion-existing")));

    // The refused name is still in the field. It must not block overwriting, nor travel with the
    // answer.
    window.find(QStringLiteral("tour-conversion-overwrite"))->click();
    window.find(QStringLiteral("confirm-tour-conversion"))->click();
    ASSERT_TRUE(spinUntil([&] { return answer->done; }));
    EXPECT_EQ(*answer->value, GroupTourConversionAnswer {}) << "overwrite carries no name";
}

TEST(GroupTourConversion, TheTypedNameComesBackAfterSwitchingOptions)
{
    Window window;
    auto answer = window.ask(existingGroup());
    ASSERT_NE(window.waitFor(QStringLiteral("tour-conversion-copy")), nullptr);
    window.find(QStringLiteral("tour-conversion-copy"))->click();
    auto* name = window.find<QLineEdit>(QStringLiteral("tour-conversion-copy-name"));
    name->setText(QStringLiteral("  Lisbon coast "));
    window.find(QStringLiteral("tour-conversion-overwrite"))->click();
    // isVisibleTo() asks whether the field itself is hidden below root, whatever the state of the
    // window on screen. The same pointer is used before and after the switch, so the field has to
    // be hidden and not rebuilt.
    EXPECT_FALSE(name->isVisibleTo(&window.root));
    window.find(QStringLiteral("tour-conversion-copy"))->click();
    EXPECT_TRUE(name->isVisibleTo(&window.root));
    EXPECT_EQ(name->text(), QStringLiteral("  Lisbon coast "));
    window.find(QStringLiteral("confirm-tour-conversion"))->click();
    ASSERT_TRUE(spinUntil([&] { return answer->done; }));
    EXPECT_EQ(*answer->value, GroupTourConversionAnswer { QStringLiteral("Lisbon coast") })
        << "trimmed, in the letter case typed";
}

TEST(GroupTourConversion, TheEntryConvertsUnderTheCallersRequestIdAndAnswersFalseWhenCancelled)
{
    // The backend's part: the group made from the tour, and the conversion's answer.
    InMemoryPlacesStore store;
    // Only journey calls are kept, in the order they came: first the lookup of the group, then the
    // conversion, if there is one.
    std::vector<Json> calls;
    store.onTravel = [&](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
        // An empty result means that this script has no answer for the operation.
        if (operation != TravelOperation::journey)
            return std::nullopt;
        calls.push_back(arguments);
        if (arguments.value("action", std::string()) == "conversion_status")
            return existingGroup();
        return Json::parse(
            R"({"id":"g2","name":"Coast","currency":"EUR","role":"owner","my_id":"m1","closed":false,
            "revision":1,"members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"}],"body":{"entries":[]}})");
    };
    for (const bool cancel : { true, false }) {
        SCOPED_TRACE(cancel ? "cancelled" : "copied");
        // The store is shared by both rounds, so the calls of the first must be cleared for the
        // counts below to hold.
        calls.clear();
        Window window;
        std::optional<QString> askedCopy;
        std::optional<Json> askedGroup;
        std::optional<Json> converted;
        GroupTourConversionArgs args;
        args.context = window.context();
        args.store = &store;
        args.tourId = QStringLiteral("t1");
        args.tourName = QStringLiteral("Lisbon");
        // Receives the group that was found and the name for the copy. The string it returns is
        // the request id under which the conversion is sent.
        args.onConfirmed = [&](const std::optional<Json>& existing, const std::optional<QString>& copy) {
            askedGroup = existing;
            askedCopy = copy;
            return QStringLiteral("request-1");
        };
        args.onConverted = [&](const Json& group) { converted = group; };
        auto done = capture(convertTourToGroupTour(args));
        // The dialog opens only after the lookup has answered, so its widgets have to be waited
        // for.
        ASSERT_NE(window.waitFor(QStringLiteral("tour-conversion-copy")), nullptr);
        if (cancel) {
            window.find(QStringLiteral("tour-conversion-cancel"))->click();
            ASSERT_TRUE(spinUntil([&] { return done->done; }));
            EXPECT_EQ(done->value, false);
            // The one call is the lookup made before the question was asked.
            EXPECT_EQ(calls.size(), 1u) << "nothing converted";
            continue;
        }
        window.find(QStringLiteral("tour-conversion-copy"))->click();
        window.find<QLineEdit>(QStringLiteral("tour-conversion-copy-name"))->setText(QStringLiteral("Coast"));
        window.find(QStringLiteral("confirm-tour-conversion"))->click();
        ASSERT_TRUE(spinUntil([&] { return done->done; }));
        EXPECT_EQ(done->value, true);
        EXPECT_EQ(askedGroup, existingGroup());
        EXPECT_EQ(askedCopy, QStringLiteral("Coast"));
        // Stops the test here if the conversion was not sent, because calls[1] is read next.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].value("action", std::string()), "copy_conversion");
        // Looks for the id anywhere in the arguments, so the test does not fix the key it is sent
        // under.
        EXPECT_EQ(calls[1].dump().find("request-1") != std::string::npos, true) << calls[1].dump();
        ASSERT_TRUE(converted.has_value());
        // g2 is the group from the conversion's answer; the one found by the lookup was g1.
        EXPECT_EQ(converted->value("id", std::string()), "g2");
    }
}

TEST(GroupTourInvitePickerRender, ChipsAndResults)
{
    QWidget root;
    installLocalizations(&root);
    orvanta::test::applyProgramLook(root);
    auto* layout = new QVBoxLayout(&root);
    InMemoryPlacesStore store;
    store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation != TravelOperation::findUsers)
            return std::nullopt;
        // The users differ in shape on purpose of the lookup: u4 has "name" where the others have
        // "display_name". u1 is also among the people given to the picker below.
        return Json::parse(R"([{"id":"u3","display_name":"Benedetta Rossi","username":"bene"},
            {"id":"u4","name":"Ben Okafor","username":"benok"},{"id":"u1","display_name":"Ada","username":"ada"}])");
    };
    FakeClock clock;
    GroupTourInvitePickerArgs args;
    args.store = &store;
    args.clock = &clock;
    // u2 has no display name, only a username, so the drawing covers that case as well.
    args.people = { Json::parse(R"({"id":"u1","display_name":"Ada Lovelace","username":"ada"})"),
        Json::parse(R"({"id":"u2","username":"grace_h"})") };
    auto* picker = new GroupTourInvitePicker(args, &root);
    layout->addWidget(picker);
    layout->addStretch(1);
    root.resize(420, 640);
    root.show();
    picker->queryField()->input()->setText(QStringLiteral("ben"));
    // The search waits for a pause in typing. The clock is a fake one, so without this step the
    // wait would never end and no search would be sent.
    clock.advance(GroupTourInvitePicker::kDebounceMs);
    // The answer holds three users, one of them already among the people, and two are expected to
    // show. They arrive through a task, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return picker->shownResults().size() == 2; }));
    // u2 is not in the search answer, so this widget comes from the people given at the start and
    // must still be there after the search.
    EXPECT_NE(root.findChild<QWidget*>(QStringLiteral("group-invite-u2")), nullptr);
    EXPECT_TRUE(orvanta::test::matchesPageDump(root, QStringLiteral("group-invite-picker")));
}
