// The entry editor: what each way of opening it shows, the record each kind saves, the order of
// the save checks, and saving through conflicts, refusals and retries against a scripted service.
#include "app_localizations.h"
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/ui/journey_entry_editor.h"
#include "journeys/ui/journey_group_result.h"
#include "links/journeys.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/text_field.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Malformed text throws, so a typing slip in a fixture fails the test at once.
Json J(const char* text)
{
    return Json::parse(text);
}

// The sums agree: 3000 + 3000 paid and 2500 + 3500 shared, both 6000. The shares name m2 before
// m1, and the opening test expects the participants in that same order.
const char* kTwoPayers
    = R"({"id":"e1","kind":"expense","title":"Dinner","notes":"","amount":6000,"currency":"EUR",
    "original_amount":6000,"rate":"1","date":"2025-06-11","status":"confirmed","photos":[{"path":"g1/m1/a.jpg"}],
    "payers":[{"member":"m1","amount":3000},{"member":"m2","amount":3000}],"shares":{"m2":2500,"m1":3500}})";

// The user is m1, Ada. Ben has accepted, while Cy is still pending and so must not be offered in a
// split. Revision 4 is the state an editor opens with; tests pass higher numbers for what the
// service answers later.
Json groupJson(qint64 revision = 4, Json entries = Json::array())
{
    Json group = J(R"({"id":"g1","name":"Alps","currency":"EUR","role":"owner","my_id":"m1","closed":false,
        "members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"},
                   {"id":"m2","name":"Ben","role":"editor","status":"accepted"},
                   {"id":"m3","name":"Cy","role":"viewer","status":"pending"}],"body":{"entries":[]}})");
    group["revision"] = revision;
    group["body"]["entries"] = std::move(entries);
    return group;
}

// The group service's answers in order: a JSON answer, or an exception to throw.
struct Reply {
    std::optional<Json> answer;
    std::exception_ptr error;
};

// A data layer whose answers can be held back, as a slow network would.
struct HoldingStore : InMemoryPlacesStore {
    // Without a value, or once completed, calls go straight through. An uncompleted one stops each
    // call until a test sets its value.
    std::optional<Completion<void>> hold;

    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {}) override
    {
        // The wait is on a copy that shares its state with `hold`, so `hold->setValue()` wakes it.
        // The base class is called only afterwards, so a held request has not yet used up a
        // scripted reply.
        if (hold && !hold->isDone())
            co_await Completion<void>(*hold);
        co_return co_await InMemoryPlacesStore::travel(operation, std::move(arguments), std::move(callbacks));
    }
};

// A window with a scripted group service behind it. Tests queue answers with `reply` and `fail`,
// open an editor, and read the requests back from `sent`. The store's handler captures `this`, so
// a Host must stay where it was built.
struct Host {
    QWidget root;
    Navigator* navigator;
    HoldingStore store;
    // The fixed day is what new entries get as their date, hence the 2025-06-12 in the
    // expectations.
    FakeClock clock { QDateTime(QDate(2025, 6, 12), QTime(10, 0), Qt::UTC) };
    std::vector<Reply> replies;
    std::vector<Json> sent;

    Host()
    {
        installLocalizations(&root);
        orvanta::test::applyProgramLook(root);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("group")));
        root.resize(480, 900);
        root.show();
        store.onTravel = [this](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation != TravelOperation::journey)
                return std::nullopt;
            // Recorded before the answer is chosen, so requests that end in an error are counted
            // too.
            sent.push_back(arguments);
            // A request beyond the script fails loudly instead of leaving the editor waiting.
            if (replies.empty())
                throw StateError(QStringLiteral("No reply scripted"));
            // Copied, because erasing the front element would leave a reference dangling.
            const Reply reply = replies.front();
            replies.erase(replies.begin());
            if (reply.error)
                std::rethrow_exception(reply.error);
            return reply.answer;
        };
    }

    struct Opened {
        JourneyEntryEditor* editor;
        std::shared_ptr<Captured<QVariant>> result;
    };

    // Opens an editor on the scripted service and fixed clock. Only a null group is replaced by
    // the default one, so a case can bring its own members or entries. The result is captured at
    // the push and can be checked long after the page has closed.
    Opened open(JourneyEntryEditorArgs args)
    {
        args.groups = JourneyGroups(&store, &clock);
        if (args.group.is_null())
            args.group = groupJson();
        args.clock = &clock;
        auto* editor = new JourneyEntryEditor(std::move(args), navigator);
        auto result = capture(navigator->push(new Route(editor, Route::Kind::page, QStringLiteral("entry"))));
        settle();
        return { editor, result };
    }

    // Several rounds, because handling one event can queue another, as when a choice rebuilds the
    // form on the next turn. The number is fixed and no time is waited for, so tests use
    // `spinUntil` where the end of a save matters.
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    void reply(Json answer) { replies.push_back({ std::move(answer), {} }); }
    // Takes the concrete error type, since `make_exception_ptr` stores the static type `E`;
    // passing a base class would slice the error, and the editor could no longer tell a conflict
    // from another failure.
    template <typename E> void fail(E error)
    {
        replies.push_back({ std::nullopt, std::make_exception_ptr(std::move(error)) });
    }
};

// The refusal that makes the editor fetch the group again. The 400 errors in the retry test are
// shown as messages instead.
BackendError conflict()
{
    return BackendError(409, QStringLiteral("PT409"), QStringLiteral("revision mismatch"));
}

// Null when the name is missing or belongs to another widget type, so it also serves as a check
// that something is absent.
template <typename T> T* child(QWidget* editor, const QString& name)
{
    return editor->findChild<T*>(name);
}

// Compared as text, so the order of the keys counts as well as their values.
std::string recordOf(const Json& envelope)
{
    return envelope["data"]["entry"].dump();
}

} // namespace

// Each case opens an editor, compares the form's state with the expected defaults, and then checks
// that the widgets shown agree with it. All cases share one host, so each must pop its page before
// the next opens.
TEST(JourneyEntryEditor, EachWayOfOpeningStartsFromItsDefaults)
{
    Host host;
    struct Case {
        const char* what;
        JourneyEntryEditorArgs args;
        QString kind, currency, payer, recipient, amount, rate, mode;
        QStringList participants;
        QString payerSelector; // "" when there is none
        bool recipientSelector;
        bool splitPanel;
    };
    JourneyEntryEditorArgs deposit;
    deposit.kind = QStringLiteral("contribution");
    JourneyEntryEditorArgs refund;
    refund.kind = QStringLiteral("refund");
    refund.payer = QStringLiteral("cash");
    refund.recipient = QStringLiteral("m2");
    refund.amount = 1250;
    JourneyEntryEditorArgs twoPayers;
    twoPayers.entry = J(kTwoPayers);
    twoPayers.group = groupJson(4, Json::array({ J(kTwoPayers) }));
    // With `original_amount` null the dollar figure is unknown. The 900 is in the group currency,
    // so the form must open as 9.00 EUR at rate 1; keeping USD at 0.9 would convert the amount a
    // second time.
    JourneyEntryEditorArgs typedInDollarsLost;
    typedInDollarsLost.entry
        = J(R"({"id":"e2","kind":"contribution","amount":900,"currency":"USD","original_amount":null,
        "rate":"0.9","from":"m2"})");
    // The amount is a string, the payers are no list, the shares no object and the rate a number.
    // Each falls back by itself: empty amount, no payer, no participants, rate "1". The split is
    // still "exact", as for the other stored expenses here.
    JourneyEntryEditorArgs malformed;
    malformed.entry = J(
        R"({"id":"e3","kind":"expense","amount":"12","payers":"m1","shares":[1],"tour_cost":5,"rate":7})");
    // "gone" is not among the group's members. It stays as payer, because that is who paid, but is
    // dropped from the participants, which leaves only m1.
    JourneyEntryEditorArgs formerMember;
    formerMember.entry
        = J(R"({"id":"e4","kind":"expense","amount":1000,"currency":"EUR","original_amount":1000,
        "payers":[{"member":"gone","amount":1000}],"shares":{"m1":500,"gone":500}})");
    // A new expense starts with no payer, so the user has to choose one, while a deposit starts
    // with the user. Money from the cash fund has no payer selector but does ask for a recipient.
    const Case cases[] = {
        { "new expense", {}, "expense", "EUR", "", "m2", "", "1", "equal", { "m1", "m2" }, "payer-", false,
            true },
        { "deposit", deposit, "contribution", "EUR", "m1", "m2", "", "1", "equal", { "m1", "m2" }, "payer-m1",
            false, false },
        { "settle-up from the cash fund", refund, "refund", "EUR", "cash", "m2", "12.50", "1", "equal",
            { "m1", "m2" }, "", true, false },
        { "stored expense of two payers", twoPayers, "expense", "EUR", "multiple", "m2", "60.00", "1",
            "exact", { "m2", "m1" }, "payer-multiple", false, true },
        { "only the group amount known: the group currency at rate 1", typedInDollarsLost, "contribution",
            "EUR", "m2", "m2", "9.00", "1", "equal", { "m1", "m2" }, "payer-m2", false, false },
        { "fields of the wrong type open empty", malformed, "expense", "EUR", "", "m2", "", "1", "exact", {},
            "payer-", false, true },
        { "a member who left keeps no share", formerMember, "expense", "EUR", "gone", "m2", "10.00", "1",
            "exact", { "m1" }, "payer-gone", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Host::Opened opened = host.open(c.args);
        const JourneyEntryForm& form = opened.editor->form();
        EXPECT_EQ(form.kind, c.kind);
        EXPECT_EQ(form.currency, c.currency);
        EXPECT_EQ(form.payer, c.payer);
        EXPECT_EQ(form.recipient, c.recipient);
        EXPECT_EQ(form.amountText, c.amount);
        EXPECT_EQ(form.rateText, c.rate);
        EXPECT_EQ(form.splitMode, c.mode);
        EXPECT_EQ(form.participants, c.participants);
        // Only the entry of two payers has a date of its own, 2025-06-11. The others fall back to
        // the clock's day.
        EXPECT_EQ(form.date,
            c.args.entry ? optionalString(*c.args.entry, "date").value_or("2025-06-12") : "2025-06-12");
        DropDown* payer = nullptr;
        // The selector's name ends in the chosen payer, and is just "payer-" while nobody is
        // chosen, so it is found by its prefix and the full name is then checked.
        for (DropDown* drop : opened.editor->findChildren<DropDown*>())
            if (drop->objectName().startsWith(QLatin1String("payer-")))
                payer = drop;
        EXPECT_EQ(payer ? payer->objectName() : QString(), c.payerSelector);
        EXPECT_EQ(child<DropDown>(opened.editor, QStringLiteral("recipient-") + c.recipient) != nullptr,
            c.recipientSelector);
        EXPECT_EQ(
            child<DropDown>(opened.editor, QStringLiteral("journey-split-mode")) != nullptr, c.splitPanel);
        EXPECT_EQ(child<QWidget>(opened.editor, QStringLiteral("journey-split-m3")), nullptr)
            << "a pending member is not offered";
        if (payer && c.payer.isEmpty()) {
            // A combo box shows its placeholder only at index -1. At index 0 the first member
            // would look chosen although the form has no payer.
            EXPECT_EQ(payer->currentIndex(), -1);
            EXPECT_EQ(payer->placeholderText(), QStringLiteral("Choose who paid"));
        }
        host.navigator->pop();
        Host::settle();
    }
}

TEST(JourneyEntryEditor, SeveralPayersShowAsOneDisabledChoiceAndReadOnlyLines)
{
    Host host;
    JourneyEntryEditorArgs args;
    // The group here has no entries, so what the form shows comes from `args.entry` alone.
    args.entry = J(kTwoPayers);
    const Host::Opened opened = host.open(args);
    auto* payer = child<DropDown>(opened.editor, QStringLiteral("payer-multiple"));
    ASSERT_NE(payer, nullptr);
    EXPECT_EQ(payer->currentText(), QString::fromUtf8("Ada · Ben"));
    // The enabled state of a single choice is kept by the model's item, not by the drop-down,
    // hence the cast.
    auto* model = qobject_cast<QStandardItemModel*>(payer->model());
    ASSERT_NE(model, nullptr);
    // The combined choice shows who paid but cannot be picked by hand.
    EXPECT_FALSE(model->item(payer->currentIndex())->isEnabled());
    auto* line = child<QLabel>(opened.editor, QStringLiteral("journey-payer-line-m2"));
    ASSERT_NE(line, nullptr);
    // Stored minor units become a plain decimal text: 3000 reads 30.00, and m2's share of 2500
    // reads 25.00 below.
    EXPECT_EQ(line->text(), QString::fromUtf8("Ben · 30.00 EUR"));
    EXPECT_EQ(
        child<TextField>(opened.editor, QStringLiteral("journey-share-m2"))->text(), QStringLiteral("25.00"));
}

TEST(JourneyEntryEditor, SplitPanelFollowsTheTyping)
{
    Host host;
    const Host::Opened opened = host.open({});
    JourneyEntryEditor* editor = opened.editor;
    // 10,01 is 1001 units, which halves to 500 with one left over. The odd unit goes to m1, so the
    // previews read 5.01 and 5.00. No events are processed in between: the previews must follow
    // the typing at once.
    editor->setAmountText(QStringLiteral("10,01"));
    EXPECT_EQ(child<QLabel>(editor, QStringLiteral("journey-split-preview-m1"))->text(),
        QStringLiteral("5.01 EUR"));
    EXPECT_EQ(child<QLabel>(editor, QStringLiteral("journey-split-preview-m2"))->text(),
        QStringLiteral("5.00 EUR"));

    editor->chooseSplitMode(QStringLiteral("percent"));
    // Changing the mode rebuilds the split panel on a later turn of the event loop, so the percent
    // fields are used only after this.
    Host::settle();
    editor->setShareText(QStringLiteral("m1"), QStringLiteral("33.33"));
    // m2 has no percentage yet and counts as nothing: 100 − 33.33 = 66.67. With m2 at 70 the sum
    // is 103.33, and the label turns from what remains to the 3.33 that is too much.
    EXPECT_EQ(child<QLabel>(editor, QStringLiteral("journey-split-difference"))->text(),
        QStringLiteral("Remaining: 66.67%"));
    editor->setShareText(QStringLiteral("m2"), QStringLiteral("70"));
    EXPECT_EQ(child<QLabel>(editor, QStringLiteral("journey-split-total"))->text(),
        QStringLiteral("Shares: 103.33%"));
    EXPECT_EQ(child<QLabel>(editor, QStringLiteral("journey-split-difference"))->text(),
        QStringLiteral("Over the total: 3.33%"));

    editor->chooseCurrency(QStringLiteral("USD"));
    // Looked up without settling, so the currency's name and the rate field must follow within the
    // call itself. The rate matters only when the currency differs from the group's.
    EXPECT_NE(child<DropDown>(editor, QStringLiteral("currency-USD")), nullptr);
    EXPECT_TRUE(child<TextField>(editor, QStringLiteral("journey-entry-rate"))->isVisibleTo(editor));
}

TEST(JourneyEntryEditor, MemberNamesLabelTheSplitAsTyped)
{
    Host host;
    JourneyEntryEditorArgs args;
    args.group = groupJson();
    // In a button's text a single "&" marks the next character as a shortcut and is not drawn. A
    // name holding one has to be escaped, or the label would lose it and gain a stray shortcut.
    args.group["members"][1]["name"] = "Ben & Jerry";
    const Host::Opened opened = host.open(std::move(args));
    auto* box = child<QCheckBox>(opened.editor, QStringLiteral("journey-split-check-m2"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(mnemonicShown(box->text()), QStringLiteral("Ben & Jerry"));
    EXPECT_TRUE(QKeySequence::mnemonic(box->text()).isEmpty());
}

// Tests the step from form to record without any window. The base form fills both payer and
// recipient, so each kind has to leave out the one it does not use. Title and notes carry spaces
// that must be trimmed, and the participants are listed with m2 first to show that their order is
// kept.
TEST(JourneyEntryRecord, EachKindSavesExactlyItsFields)
{
    JourneyEntryForm base;
    base.entryId = QStringLiteral("e9");
    base.currency = QStringLiteral("EUR");
    base.title = QStringLiteral(" Taxi ");
    base.amountText = QStringLiteral("12,5");
    base.notes = QStringLiteral(" late ");
    base.rateText = QStringLiteral("1");
    base.date = QStringLiteral("2025-06-12");
    base.payer = QStringLiteral("m1");
    base.recipient = QStringLiteral("m2");
    base.participants = { QStringLiteral("m2"), QStringLiteral("m1") };
    // The fields common to all kinds, in the order they are written. The placeholders are kind,
    // title, amount in the group currency, typed currency, typed amount and rate. The whole text
    // is compared, so an extra key or a changed order fails as surely as a wrong value.
    const QString head
        = QStringLiteral(R"({"id":"e9","kind":"%1","title":"%2","notes":"late","amount":%3,"currency":"%4",)"
                         R"("original_amount":%5,"rate":"%6","date":"2025-06-12","photos":[])");
    struct Case {
        const char* what;
        std::function<void(JourneyEntryForm&)> change;
        QString json;
    };
    const Case cases[] = {
        { "deposit: from only", [](JourneyEntryForm& f) { f.kind = "contribution"; },
            head.arg("contribution", "Taxi", "1250", "EUR", "1250", "1") + R"(,"from":"m1"})" },
        { "cash fund return: to only",
            [](JourneyEntryForm& f) {
                f.kind = "refund";
                // The cash fund is a payer with the fixed id "cash". In a refund it is implied, so
                // the record names only `to`; in the expense below it appears as a member under
                // `payers`.
                f.payer = "cash";
            },
            head.arg("refund", "Taxi", "1250", "EUR", "1250", "1") + R"(,"to":"m2"})" },
        { "reimbursement: both", [](JourneyEntryForm& f) { f.kind = "settlement"; },
            head.arg("settlement", "Taxi", "1250", "EUR", "1250", "1") + R"(,"from":"m1","to":"m2"})" },
        { "an expense from the cash fund, a blank title",
            [](JourneyEntryForm& f) {
                f.kind = "expense";
                f.payer = "cash";
                // A title of spaces counts as empty and is replaced by the fallback passed to
                // `journeyEntryRecord`.
                f.title = "   ";
                f.amountText = "10.01";
            },
            head.arg("expense", "New expense", "1001", "EUR", "1001", "1")
                + R"(,"payers":[{"member":"cash","amount":1001}],"shares":{"m2":500,"m1":501}})" },
        { "typed in dollars at a typed rate, tied to a tour day",
            [](JourneyEntryForm& f) {
                f.kind = "expense";
                // The typed 1250 cents become 1250 × 0.9 = 1125 in the group currency. Payers and
                // shares are in that currency as well: 1125 splits into 562 for m2 and 563 for m1.
                // The rate is saved trimmed and with a point.
                f.currency = "USD";
                f.rateText = " 0,9 ";
                f.tour = TourExpenseDetails { 2, "food", std::nullopt };
            },
            head.arg("expense", "Taxi", "1125", "USD", "1250", "0.9")
                + R"(,"payers":[{"member":"m1","amount":1125}],"shares":{"m2":562,"m1":563},"tour_cost":{"day":2,"category":"food"}})" },
        { "a 50/50 percent split of 1001: the first id gets the odd unit",
            [](JourneyEntryForm& f) {
                f.kind = "expense";
                f.amountText = "10.01";
                f.splitMode = "percent";
                // Half of 1001 is 500.5. Both shares are first cut to 500, and the unit left over
                // goes to m1, the lower id, although m2 comes first in the participants. "50" and
                // "50,00" mean the same.
                f.shareTexts = { { "m1", "50" }, { "m2", "50,00" } };
            },
            head.arg("expense", "Taxi", "1001", "EUR", "1001", "1")
                + R"(,"payers":[{"member":"m1","amount":1001}],"shares":{"m2":500,"m1":501}})" },
        { "exact shares and two payers as typed",
            [](JourneyEntryForm& f) {
                f.kind = "expense";
                f.splitMode = "exact";
                f.shareTexts = { { "m1", "2.5" }, { "m2", "10" } };
                // "multiple" makes the record take its payers from `payerSet` and their texts. The
                // order follows the set, so m2 comes first: 50 + 1200 = 1250. The exact shares,
                // 1000 + 250, reach the same total.
                f.payer = "multiple";
                f.payerSet = { "m2", "m1" };
                f.payerAmountTexts = { { "m1", "12.00" }, { "m2", "0.50" } };
            },
            head.arg("expense", "Taxi", "1250", "EUR", "1250", "1")
                + R"(,"payers":[{"member":"m2","amount":50},{"member":"m1","amount":1200}],"shares":{"m2":1000,"m1":250}})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JourneyEntryForm form = base;
        c.change(form);
        const JourneyEntryCheck check
            = journeyEntryRecord(form, QStringLiteral("EUR"), QStringLiteral("New expense"));
        // Checked before the record, since a failed check would explain a record that does not
        // match.
        EXPECT_EQ(check.errorField, QString());
        EXPECT_EQ(QString::fromStdString(check.record.dump()), c.json);
    }
}

// The base is a valid expense of 20 EUR paid by m1 for two people. Each case but the first spoils
// one aspect of it, so the field named is the one at fault. The first breaks two, which fixes the
// order: the amount is reported before the payer.
TEST(JourneyEntryRecord, ChecksPointAtTheFirstFieldAUserMustMend)
{
    JourneyEntryForm base;
    base.kind = QStringLiteral("expense");
    base.currency = QStringLiteral("EUR");
    base.amountText = QStringLiteral("20");
    base.rateText = QStringLiteral("1");
    base.payer = QStringLiteral("m1");
    base.recipient = QStringLiteral("m2");
    base.participants = { QStringLiteral("m1"), QStringLiteral("m2") };
    // Far more digits than a 64-bit integer can hold, so the amount must be refused rather than
    // overflow into some other number.
    const QString pasted(10000, QLatin1Char('9'));
    const struct {
        const char* what;
        std::function<void(JourneyEntryForm&)> change;
        const char* field;
    } cases[] = {
        { "empty amount before a missing payer",
            [](JourneyEntryForm& f) {
                f.amountText = "";
                f.payer = "";
            },
            "amount" },
        { "zero", [](JourneyEntryForm& f) { f.amountText = "0,00"; }, "amount" },
        { "too precise", [](JourneyEntryForm& f) { f.amountText = "12.555"; }, "amount" },
        { "a fraction of yen",
            [](JourneyEntryForm& f) {
                f.currency = "JPY";
                // Yen have no smaller unit, so 12.5 cannot be written as a whole number of them,
                // while the same text is a valid amount in euros.
                f.amountText = "12.5";
                f.rateText = "0.0062";
            },
            "amount" },
        { "a pasted wall of digits", [&pasted](JourneyEntryForm& f) { f.amountText = pasted; }, "amount" },
        { "a rate that is no number",
            [](JourneyEntryForm& f) {
                f.currency = "USD";
                f.rateText = "abc";
            },
            "rate" },
        { "a rate turning the amount into nothing",
            [](JourneyEntryForm& f) {
                f.currency = "USD";
                f.amountText = "0.01";
                // One cent at 0.1 is a tenth of a euro cent and rounds to 0. The typed amount is
                // valid by itself, so the error belongs to the rate.
                f.rateText = "0.1";
            },
            "rate" },
        { "an expense without payer", [](JourneyEntryForm& f) { f.payer = ""; }, "payer" },
        { "paying oneself back",
            [](JourneyEntryForm& f) {
                f.kind = "settlement";
                // The payer stays m1 from the base, so both ends of the settlement are the same
                // person.
                f.recipient = "m1";
            },
            "payer" },
        { "nobody shares", [](JourneyEntryForm& f) { f.participants.clear(); }, "split" },
        { "exact shares short of the total",
            [](JourneyEntryForm& f) {
                f.splitMode = "exact";
                // 10 + 9.99 = 19.99, one cent short of 20. There is no tolerance for near misses.
                f.shareTexts = { { "m1", "10" }, { "m2", "9.99" } };
            },
            "split" },
        { "a malformed share",
            [](JourneyEntryForm& f) {
                f.splitMode = "percent";
                // m1 alone already makes 100 percent, so reading "x" as zero would let this pass.
                // An unreadable share has to be an error by itself.
                f.shareTexts = { { "m1", "100" }, { "m2", "x" } };
            },
            "split" },
        { "percentages with three decimals",
            [](JourneyEntryForm& f) {
                f.splitMode = "percent";
                // These add up to exactly 100, so it is the third decimal that is refused, not the
                // sum.
                f.shareTexts = { { "m1", "33.333" }, { "m2", "66.667" } };
            },
            "split" },
        { "payers not adding up",
            [](JourneyEntryForm& f) {
                f.payer = "multiple";
                f.payerSet = { "m1", "m2" };
                // 10 + 9 = 19, while the expense is 20.
                f.payerAmountTexts = { { "m1", "10" }, { "m2", "9" } };
            },
            "payers" },
        { "a payer of nothing",
            [](JourneyEntryForm& f) {
                f.payer = "multiple";
                f.payerSet = { "m1", "m2" };
                // The sum is right here, 20 + 0. A payer who paid nothing is refused all the same.
                f.payerAmountTexts = { { "m1", "20" }, { "m2", "0" } };
            },
            "payers" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JourneyEntryForm form = base;
        c.change(form);
        EXPECT_EQ(journeyEntryRecord(form, QStringLiteral("EUR"), QStringLiteral("New expense")).errorField,
            QString::fromLatin1(c.field));
    }
}

TEST(JourneyEntryEditor, AFailedSaveShowsItsFieldAndNothingIsSent)
{
    Host host;
    const Host::Opened opened = host.open({});
    JourneyEntryEditor* editor = opened.editor;
    editor->setAmountText(QStringLiteral("20"));
    editor->choosePayer(QStringLiteral("m1"));
    // Choosing a payer rebuilds the form on a later turn, so the participants are changed only
    // after that.
    Host::settle();
    editor->setParticipant(QStringLiteral("m1"), false);
    editor->setParticipant(QStringLiteral("m2"), false);
    Host::settle();
    // With nobody selected, a member's preview is hidden instead of showing an amount of zero.
    EXPECT_EQ(child<QLabel>(editor, QStringLiteral("journey-split-preview-m1"))->isVisibleTo(editor), false);
    orvanta::test::waitForTask(editor->save());
    EXPECT_EQ(editor->errorField(), QStringLiteral("split"));
    auto* message = child<QLabel>(editor, QStringLiteral("journey-split-error"));
    EXPECT_EQ(message->text(), QStringLiteral("Select at least one participant."));
    EXPECT_TRUE(message->isVisibleTo(editor));
    // The form is checked before the service is called, so a mistake in it costs no request and
    // none of the scripted replies.
    EXPECT_TRUE(host.sent.empty());
}

// After a time-out the editor cannot know whether the service stored the record. Repeating the
// same request id lets a repeated save be recognised as the same one, whereas a changed record is
// a new request and needs a new id. The attempts run in order on one editor, each building on the
// state the last one left.
TEST(JourneyEntryEditor, RetriesKeepTheRequestIdOnlyWhileTheRecordIsUnchanged)
{
    Host host;
    JourneyEntryEditorArgs args;
    args.kind = QStringLiteral("contribution");
    const Host::Opened opened = host.open(args);
    JourneyEntryEditor* editor = opened.editor;
    editor->setAmountText(QStringLiteral("20"));

    // Only the error `insufficient_fund` has a message of its own here; the others get the general
    // one, even when the service sent a text such as "Invalid entry".
    const struct {
        const char* what;
        std::function<void()> before;
        std::exception_ptr error;
        const char* message;
    } attempts[] = {
        { "time-out", [] {}, std::make_exception_ptr(TimeoutError()), "Operation failed. Try again." },
        { "same record", [] {}, std::make_exception_ptr(BackendError(400, "P0001", "insufficient_fund")),
            "Insufficient common cash balance." },
        { "changed notes", [editor] { editor->setNotes(QStringLiteral("Hut")); },
            std::make_exception_ptr(BackendError(400, "P0001", "Invalid entry")),
            "Operation failed. Try again." },
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        attempt.before();
        // Pushed directly because the error is already an exception pointer, which `fail` would
        // wrap a second time.
        host.replies.push_back({ std::nullopt, attempt.error });
        orvanta::test::waitForTask(editor->save());
        // A failed save must free the form again, or the user could not correct it and retry.
        EXPECT_FALSE(editor->saving());
        EXPECT_EQ(editor->errorMessage(), QString::fromUtf8(attempt.message));
        EXPECT_EQ(child<QLabel>(editor, QStringLiteral("journey-entry-error"))->text(),
            QString::fromUtf8(attempt.message));
    }
    ASSERT_EQ(host.sent.size(), 3u);
    // The second attempt sent the same record as the first, so the ids match. The third carries
    // the new notes, so its id differs.
    EXPECT_EQ(host.sent[0]["request"], host.sent[1]["request"]);
    EXPECT_NE(host.sent[1]["request"], host.sent[2]["request"]);
    EXPECT_EQ(host.sent[2]["data"]["entry"]["notes"], "Hut");

    host.reply(groupJson(5));
    orvanta::test::waitForTask(editor->save());
    Host::settle();
    ASSERT_TRUE(opened.result->done);
    ASSERT_TRUE(opened.result->value);
    // The editor closes with the group from the service's answer, revision 5, not with the one it
    // was opened on.
    EXPECT_EQ(opened.result->value->value<JourneyGroupResult>().group["revision"], 5);
}

// After a conflict the editor fetches the group and compares the fresh entry with the one it
// opened. If nobody touched that entry it saves again by itself; if it changed, the user decides;
// if it is gone, or the second save conflicts too, it stays open with a message. The save is never
// repeated more than once.
TEST(JourneyEntryEditor, ConflictsAreResolvedAgainstTheFreshGroup)
{
    // The entry as someone else left it: title and notes differ, while the id and the amount stay
    // the same.
    const Json touched = [] {
        Json entry = J(kTwoPayers);
        entry["title"] = "Dinner for three";
        entry["notes"] = "Cy joined";
        return entry;
    }();
    struct Case {
        const char* what;
        bool existing;
        Json fresh;
        std::optional<bool> answer; // the dialog's answer; none: no dialog expected
        bool secondConflict;
        // Counts the `save_entry` requests, including the refused first one; the `get` between
        // them is not counted.
        int sends;
        std::optional<QString> message;
        bool closed;
    };
    const Case cases[] = {
        { "a new entry after someone else's change: sent again at once", false, groupJson(6), std::nullopt,
            false, 2, std::nullopt, true },
        { "an untouched entry: sent again at once", true, groupJson(6, Json::array({ J(kTwoPayers) })),
            std::nullopt, false, 2, std::nullopt, true },
        { "a changed entry, confirmed", true, groupJson(6, Json::array({ touched })), true, false, 2,
            std::nullopt, true },
        { "a changed entry, declined", true, groupJson(6, Json::array({ touched })), false, false, 1,
            std::nullopt, false },
        { "a deleted entry", true, groupJson(6), std::nullopt, false, 1,
            QStringLiteral("The group changed. Refresh before saving."), false },
        { "a second conflict", false, groupJson(6), std::nullopt, true, 2,
            QStringLiteral("The group changed. Refresh before saving."), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A host for each case, because some leave a scripted reply unused, which would otherwise
        // answer the next case's first request.
        Host host;
        JourneyEntryEditorArgs args;
        args.kind = QStringLiteral("contribution");
        if (c.existing) {
            args.entry = J(kTwoPayers);
            args.group = groupJson(4, Json::array({ J(kTwoPayers) }));
        }
        const Host::Opened opened = host.open(args);
        JourneyEntryEditor* editor = opened.editor;
        if (!c.existing) {
            editor->setAmountText(QStringLiteral("20"));
        }
        // The script follows the order of requests: the first save is refused, the fetch answers
        // with `fresh`, and the last reply is for a second save, if there is one.
        host.fail(conflict());
        host.reply(c.fresh);
        if (c.secondConflict)
            host.fail(conflict());
        else
            host.reply(groupJson(7));
        // Tracked rather than waited for, because with a dialog open the save cannot end before a
        // button is clicked further down.
        auto saving = trackEnd(editor->save());
        Host::settle();
        if (c.answer) {
            auto* dialog = host.root.findChild<QWidget*>(QStringLiteral("journey-conflict-dialog"));
            ASSERT_NE(dialog, nullptr);
            const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
            const bool shown = std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
                // The dialog must show the fresh entry, so that the user sees what would be
                // overwritten. The amount, 6000, reads 60.00 EUR.
                return label->text() == QStringLiteral("Dinner for three\n60.00 EUR\nCy joined");
            });
            EXPECT_TRUE(shown) << "the server's title, amount and notes";
            auto* button
                = dialog->findChild<QAbstractButton*>(*c.answer ? QStringLiteral("journey-conflict-confirm")
                                                                : QStringLiteral("journey-conflict-cancel"));
            ASSERT_NE(button, nullptr);
            button->click();
        } else {
            EXPECT_EQ(host.root.findChild<QWidget*>(QStringLiteral("journey-conflict-dialog")), nullptr);
        }
        orvanta::test::spinUntil([&] { return *saving; }, 5000);
        Host::settle();
        QStringList actions;
        for (const Json& envelope : host.sent)
            actions << toQString(envelope["action"]);
        QStringList expected { "save_entry", "get" };
        for (int i = 1; i < c.sends; ++i)
            expected << "save_entry";
        EXPECT_EQ(actions, expected);
        if (c.sends == 2) {
            EXPECT_EQ(host.sent[2]["request"], host.sent[0]["request"]) << "the same request id";
            // The repeat differs only in the revision it builds on: 6 from the fetched group
            // instead of the 4 the editor opened with. Request id and record stay the same, since
            // it is still the same save.
            EXPECT_EQ(host.sent[2]["expected"], 6) << "against the fresh revision";
            EXPECT_EQ(recordOf(host.sent[2]), recordOf(host.sent[0]));
        }
        EXPECT_EQ(opened.result->done, c.closed);
        // An editor left open must be usable again. After a declined dialog there is no message at
        // all, as declining is the user's own choice and not a failure.
        if (!c.closed) {
            EXPECT_EQ(editor->errorMessage(), c.message);
            EXPECT_FALSE(editor->saving());
        }
    }
}

TEST(JourneyEntryEditor, LeavingWaitsForTheSaveAndASessionChangeCloses)
{
    Host host;
    JourneyEntryEditorArgs args;
    args.kind = QStringLiteral("contribution");
    Host::Opened opened = host.open(args);
    opened.editor->setAmountText(QStringLiteral("5"));
    // Set only after the editor is open, so that nothing but the save is held back.
    host.store.hold = Completion<void>();
    host.reply(groupJson(5));
    auto saving = trackEnd(opened.editor->save());
    Host::settle();
    EXPECT_TRUE(opened.editor->saving());
    EXPECT_FALSE(opened.editor->findChild<QWidget*>(QStringLiteral("journey-entry-amount"))->isEnabled());
    // Leaving now would lose the outcome of a save that may still succeed, so the pop is refused
    // and the fields stay disabled.
    EXPECT_FALSE(orvanta::test::waitForTask(host.navigator->maybePop())) << "leaving is refused while saving";
    host.store.setUser(QStringLiteral("user-2"));
    Host::settle();
    // A change of user normally closes the editor, but the running save comes first and still
    // delivers its result.
    EXPECT_FALSE(opened.result->done) << "a running save keeps the editor";
    host.store.hold->setValue();
    orvanta::test::spinUntil([&] { return opened.result->done; }, 5000);
    ASSERT_TRUE(opened.result->value);
    EXPECT_EQ(opened.result->value->value<JourneyGroupResult>().group["revision"], 5);

    // The hold is completed by now and no longer stops calls. The second editor has no save
    // running, so a change of user may close it at once.
    Host::Opened idle = host.open(args);
    host.store.setUser(QStringLiteral("user-3"));
    orvanta::test::spinUntil([&] { return idle.result->done; }, 5000);
    ASSERT_TRUE(idle.result->value);
    // The result has a value, so the page did close, but the variant in it is invalid: no group is
    // handed back.
    EXPECT_FALSE(idle.result->value->isValid()) << "a new user closes an idle editor with nothing";
}

TEST(JourneyEntryEditor, PicturesOfEachForm)
{
    Host host;
    JourneyEntryEditorArgs deposit;
    deposit.kind = QStringLiteral("contribution");
    JourneyEntryEditorArgs refund;
    refund.kind = QStringLiteral("refund");
    refund.payer = QStringLiteral("cash");
    refund.recipient = QStringLiteral("m2");
    refund.amount = 1250;
    const struct {
        const char* name;
        JourneyEntryEditorArgs args;
        // Empty for the kinds without a split panel, where there are no shares to fill in.
        QString mode;
        bool totals;
    } cases[] = {
        { "journey-entry-equal", {}, "equal", false },
        { "journey-entry-exact", {}, "exact", true },
        { "journey-entry-percent", {}, "percent", true },
        { "journey-entry-deposit", deposit, "", false },
        { "journey-entry-refund", refund, "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Host::Opened opened = host.open(c.args);
        JourneyEntryEditor* editor = opened.editor;
        if (!c.mode.isEmpty()) {
            editor->setTitle(QStringLiteral("Museum"));
            editor->setAmountText(QStringLiteral("42"));
            editor->chooseSplitMode(c.mode);
            // The share fields of the new mode exist only after the rebuild.
            Host::settle();
            editor->setShareText(QStringLiteral("m1"), QStringLiteral("20"));
        }
        auto* difference = child<QLabel>(editor, QStringLiteral("journey-split-difference"));
        // A deposit or refund may have no such label, so a null pointer counts as not shown. With
        // equal shares there is nothing left to add up, so the totals stay hidden there as well.
        EXPECT_EQ(difference && difference->isVisibleTo(editor), c.totals);
        // The whole window is compared with the dump stored under the case's name, so a change to
        // the surrounding look shows up here too.
        EXPECT_TRUE(orvanta::test::matchesPageDump(host.root, QString::fromLatin1(c.name)));
        host.navigator->pop();
        Host::settle();
    }
}
