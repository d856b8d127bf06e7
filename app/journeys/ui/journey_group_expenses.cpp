// The Expenses section of a group's page and the pieces the other sections share: the entry card,
// its source line, the read-only entry dialog and the opening of the entry editor.
#include "app_localizations.h"
#include "journeys/logic/journey_money.h"
#include "journeys/ui/journey_entry_editor.h"
#include "journeys/ui/journey_entry_list.h"
#include "journeys/ui/journey_entry_tile.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_group_result.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcGroupExpenses, "orvanta.journeys.group_expenses")

constexpr char32_t kExpenseEntryIcon = 0xef6e; // receipt_long
constexpr char32_t kEntryWalletIcon = 0xe850; // account_balance_wallet
constexpr char32_t kCalculateIcon = 0xea5f; // calculate

// Reads a text field leniently: a non-object entry, a missing key and a value of another type all
// give an empty string. Callers therefore compare with the expected text and need no checks of
// their own.
QString entryField(const Json& entry, const char* key)
{
    if (!entry.is_object())
        return {};
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Reads the amount as a whole number, with 0 for whatever cannot be one, such as a missing field
// or the text "12".
qint64 entryAmount(const Json& entry)
{
    if (!entry.is_object())
        return 0;
    const auto it = entry.find("amount");
    if (it == entry.end())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Converting a double outside the range of qint64 is undefined, so values from 9.2e18 up,
        // just under the limit of about 9.223e18, become 0, as do NaN and infinity. The rest loses
        // its fraction towards zero: 12.9 gives 12 and -12.9 gives -12.
        return std::isfinite(value) && std::abs(value) < 9.2e18 ? qint64(value) : 0;
    }
    return 0;
}

// The expenses, and the reimbursements and cash fund returns their receivers confirmed: once
// confirmed, those leave the Balances section's waiting list, and without a place here they could be
// neither seen nor corrected any more.
bool inExpenseList(const Json& entry)
{
    const QString kind = entryField(entry, "kind");
    if (kind == QLatin1String("expense"))
        return true;
    // The status counts for these two kinds alone; an expense was accepted above whatever its
    // status. A pending settlement or a contribution gives false.
    return (kind == QLatin1String("settlement") || kind == QLatin1String("refund"))
        && entryField(entry, "status") == QLatin1String("confirmed");
}

} // namespace

// The id "cash" stands for the shared fund and takes its translated name; other ids are looked up
// among the members.
QString JourneyGroupPage::memberShown(
    const AppLocalizations& texts, const JourneyGroup& group, const QString& id)
{
    return id == QLatin1String("cash") ? texts.journeyFund() : placedInLine(texts, group.memberName(id));
}

// Wraps a value whose direction differs from the language's in the Unicode marks FSI (U+2068) and
// PDI (U+2069). A Latin name in an Arabic line then stays one unit and does not pull the colon or
// dot beside it to the wrong side. A value already running the same way, or an empty one, is
// returned as it is.
QString JourneyGroupPage::placedInLine(const AppLocalizations& texts, const QString& value)
{
    const bool rightToLeft = displayLocale(texts).textDirection() == Qt::RightToLeft;
    return value.isEmpty() || value.isRightToLeft() == rightToLeft ? value
                                                                   : QChar(0x2068) + value + QChar(0x2069);
}

// Makes the line that tells where the money came from. A contribution names its depositor, an
// expense joins its payers as in "A · B", a refund names the fund, and the remaining kinds name
// the member in "from". An expense without a payers array keeps the label with nothing after it.
QString JourneyGroupPage::entrySource(
    const AppLocalizations& texts, const JourneyGroup& group, const Json& entry)
{
    const QString kind = entryField(entry, "kind");
    const auto named = [&](const QString& id) { return memberShown(texts, group, id); };
    if (kind == QLatin1String("contribution"))
        return texts.journeyDepositedBy() + QStringLiteral(": ") + named(entryField(entry, "from"));
    if (kind == QLatin1String("expense")) {
        QStringList payers;
        const auto list = entry.is_object() ? entry.find("payers") : entry.end();
        if (list != entry.end() && list->is_array())
            for (const Json& payer : *list)
                payers << named(entryField(payer, "member"));
        return texts.journeyPaidBy() + QStringLiteral(": ") + payers.join(QStringLiteral(" · "));
    }
    if (kind == QLatin1String("refund"))
        return texts.journeyPaidBy() + QStringLiteral(": ") + texts.journeyFund();
    return texts.journeyPaidBy() + QStringLiteral(": ") + named(entryField(entry, "from"));
}

// An owner may edit every entry and other members only those whose "actor_id" is their own, in
// both cases only while the group is editable. The delete buttons and the choice between editor
// and read-only dialog follow this one rule.
bool JourneyGroupPage::mayEditEntry(const JourneyGroup& group, const Json& entry)
{
    return group.editable() && (group.owner() || entryField(entry, "actor_id") == group.myId());
}

// Fills `content` with a scroll area and hands back, through `column`, the layout the caller puts
// its widgets into. `content` must not have a layout yet, since this installs one. `bottom` is the
// room left under the last widget.
QScrollArea* JourneyGroupPage::sectionScroll(QWidget* content, QVBoxLayout*& column, int bottom)
{
    const bool compact = AppearanceScope::isCompact(this);
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("journey-section-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    column = new QVBoxLayout(inner);
    const int side = compact ? 12 : 20;
    column->setContentsMargins(side, 8, side, bottom);
    column->setSpacing(0);
    // The inner widget gets its layout before it is handed over, as QScrollArea requires;
    // otherwise its contents would not be sized and shown properly.
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    return scroll;
}

QWidget* JourneyGroupPage::expenseHeader(const JourneyGroup& group, bool empty, QWidget* parent)
{
    const AppLocalizations& texts = textsOf(this);
    const QString currency = group.currency();
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("journey-expenses-header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    // The ledger may be dereferenced only after ok(). When the check fails, no figure is shown,
    // but the rest of the header is still built.
    const JourneyGroupCheck check = group.check();
    if (check.ok()) {
        const JourneyLedger& ledger = *check.ledger;
        auto* spent = new JourneySummary(texts.journeyTotal(), journeyMoney(ledger.spent(), currency),
            QStringLiteral("journey-total-spent"), header);
        // The compact layout puts the fund's balance beside the total in one bordered card, while
        // the wide one shows the total alone here.
        if (AppearanceScope::isCompact(this)) {
            auto* card = new QWidget(header);
            auto* pair = new QHBoxLayout(card);
            pair->setContentsMargins(8, 0, 8, 0);
            pair->addWidget(spent, 1);
            pair->addWidget(new JourneySummary(texts.journeyFundAvailable(),
                                journeyMoney(ledger.fund(), currency), {}, card),
                1);
            column->addWidget(new BorderedListEntry(card, 0, std::nullopt, header));
        } else {
            column->addWidget(spent);
        }
    } else {
        column->addWidget(failureLine(header));
    }
    column->addSpacing(20);
    if (empty) {
        auto* empty = new QLabel(texts.journeyNoEntries(), header);
        empty->setObjectName(QStringLiteral("journey-no-expenses"));
        empty->setWordWrap(true);
        column->addWidget(empty);
    }
    return header;
}

// Folds what a row depends on besides its own entry into one string, which expenseRows() compares
// with that of the previous fill. An editable group in EUR that the user does not own starts with
// "EUR|10|". The translated "paid by" text stands in for the language, and the dump of the members
// makes a renamed member count as a change.
QString JourneyGroupPage::rowContext(const JourneyGroup& group) const
{
    // The member names, the currency, the rights and the language make the texts beside the entry.
    QString context = group.currency() + QLatin1Char('|') + QString::number(group.editable())
        + QString::number(group.owner()) + QLatin1Char('|') + textsOf(this).journeyPaidBy();
    // If the user's id cannot be read, the context simply goes without it and the list is still
    // built.
    try {
        context += group.myId();
    } catch (const std::exception&) { }
    const Json& json = group.json();
    if (const auto members = json.find("members"); members != json.end())
        context += QString::fromStdString(members->dump());
    return context;
}

// Turns the stored entries into list rows, copying a row from the current list when neither its
// entry nor the context has changed. It reads the list's present rows, so it must run before new
// ones are applied. A missing or malformed body gives no rows.
QList<JourneyEntryRow> JourneyGroupPage::expenseRows(const JourneyGroup& group)
{
    const AppLocalizations& texts = textsOf(this);
    const QString context = rowContext(group);
    // Rows of entries that did not change keep what they show.
    QHash<QString, const JourneyEntryRow*> kept;
    // The pointers lead into the rows the list holds now; they serve only within this call, and a
    // reused row is copied out. When the context differs, the map stays empty and each row is
    // built afresh.
    if (m_expenseList && context == m_rowsContext)
        for (const JourneyEntryRow& row : m_expenseList->entries()->rows())
            kept.insert(row.id, &row);
    m_rowsContext = context;

    const QString currency = group.currency();
    QList<JourneyEntryRow> rows;
    const Json& json = group.json();
    const auto body = json.find("body");
    if (body == json.end() || !body->is_object())
        return rows;
    const auto entries = body->find("entries");
    if (entries == body->end() || !entries->is_array())
        return rows;
    rows.reserve(qsizetype(entries->size()));
    // The last stored first.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
        const Json& entry = *it;
        if (!inExpenseList(entry))
            continue;
        const QString id = entryField(entry, "id");
        // An id not seen before gives a null pointer and so a new row. With a known id the whole
        // stored JSON is compared, so a change in any field, even one that is not displayed,
        // rebuilds the row.
        if (const JourneyEntryRow* held = kept.value(id); held && held->entry == entry) {
            rows.append(*held);
            continue;
        }
        JourneyEntryRow row;
        row.id = id;
        row.title = entryField(entry, "title");
        row.subtitle = journeyKind(texts, entryField(entry, "kind")) + QStringLiteral(" · ")
            + entryField(entry, "date") + QLatin1Char('\n') + entrySource(texts, group, entry);
        if (entryField(entry, "status") == QLatin1String("pending"))
            row.subtitle += QLatin1Char('\n') + texts.journeyPending();
        row.amount = journeyMoney(entryAmount(entry), currency);
        row.icon
            = entryField(entry, "kind") == QLatin1String("expense") ? kExpenseEntryIcon : kEntryWalletIcon;
        row.deletable = mayEditEntry(group, entry);
        row.entry = entry;
        row.updateKey();
        rows.append(std::move(row));
    }
    return rows;
}

// Creates the section once, with list, signal handlers and footer, and leaves the data to
// updateExpenses(), which can later refresh the same widgets in place.
QWidget* JourneyGroupPage::expenseList(const JourneyGroup& group)
{
    const AppLocalizations& texts = textsOf(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("journey-expenses"));
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* list = new JourneyEntryList(content);
    list->setObjectName(QStringLiteral("journey-expense-list"));
    const int side = AppearanceScope::isCompact(this) ? 12 : 20;
    list->setSideMargins(side);
    list->setDeleteTooltip(texts.remove());
    outer->addWidget(list);
    // The handlers below hold this token and do nothing once the page is no longer alive.
    const AliveToken alive = m_alive.token();
    connect(list, &JourneyEntryList::tapped, this, [this, alive](const QString& id) {
        if (alive)
            openEntry(id);
    });
    connect(list, &JourneyEntryList::deleteRequested, this, [this, alive](const QString& id) {
        if (alive)
            deleteEntry(id);
    });

    auto* footer = new QWidget(list->viewport());
    footer->setObjectName(QStringLiteral("journey-expenses-footer"));
    auto* column = new QVBoxLayout(footer);
    // Room below the last row for the add button floating over the list.
    column->setContentsMargins(0, 6, 0, 102);
    auto* summary = new AppButton(ButtonVariant::outlined, kCalculateIcon, texts.journeyCalculate(), footer);
    summary->setObjectName(QStringLiteral("journey-balance-summary"));
    connect(summary, &QAbstractButton::clicked, this, [this, alive] {
        if (alive && !m_busy)
            showSection(balances);
    });
    column->addWidget(summary, 0, Qt::AlignLeading);

    // These must be set before updateExpenses() is called below, as it returns at once while the
    // list or its container is null.
    m_expenses = content;
    m_expenseList = list;
    m_calculate = summary;
    // The add button of a list built before goes with that list.
    m_expenseAdd = nullptr;
    // A context is never empty, since it contains its separators, so the cleared value matches
    // nothing and the first fill builds every row.
    m_rowsContext.clear();
    list->setFooter(footer);
    updateExpenses(group);
    return content;
}

// Brings rows, header and buttons in line with the group and the busy flag. It does nothing while
// the section has not been built or is gone.
void JourneyGroupPage::updateExpenses(const JourneyGroup& group)
{
    if (!m_expenseList || !m_expenses)
        return;
    // The rows come first because the header needs to know whether there are any. They are counted
    // after filtering, so a group holding only contributions still shows the text for no entries.
    QList<JourneyEntryRow> rows = expenseRows(group);
    m_expenseList->setHeader(expenseHeader(group, rows.isEmpty(), m_expenseList->viewport()));
    m_expenseList->entries()->apply(std::move(rows));
    m_expenseList->setActionsEnabled(!m_busy);
    if (m_calculate)
        m_calculate->setEnabled(!m_busy);
    // The add button exists only while an entry can be added: it is created when that becomes
    // possible and removed, not greyed out, when the group is read-only or a change is running.
    const bool adding = group.editable() && !m_busy;
    if (adding && !m_expenseAdd) {
        const AliveToken alive = m_alive.token();
        m_expenseAdd = mainAddButtonOverlay(
            m_expenses, QStringLiteral("journey-add-expense"),
            [this, alive] {
                if (alive)
                    runDetached(editEntry(), QStringLiteral("new expense"));
            },
            textsOf(this).journeyNewExpense());
        m_expenseAdd->show();
    } else if (!adding && m_expenseAdd) {
        // deleteLater() waits for the event loop, so the button is hidden at once to vanish
        // without delay. Clearing the pointer lets the next update create a new one.
        m_expenseAdd->hide();
        m_expenseAdd->deleteLater();
        m_expenseAdd = nullptr;
    }
}

// Looks the entry up at the time of the tap, so an id that has left the list opens nothing.
// entryDetails() takes the JSON by value and keeps its copy even if the rows are replaced while
// the dialog is up.
void JourneyGroupPage::openEntry(const QString& id)
{
    if (!m_expenseList)
        return;
    const int row = m_expenseList->entries()->rowOf(id);
    if (const JourneyEntryRow* entry = m_expenseList->entries()->entryAt(row))
        runDetached(entryDetails(entry->entry), QStringLiteral("journey entry"));
}

// A press that arrives while another change runs, or before a group is loaded, is dropped and not
// queued.
void JourneyGroupPage::deleteEntry(const QString& id)
{
    if (m_busy || !m_group)
        return;
    runDetached(change(QStringLiteral("delete_entry"), Json { { "entry_id", id.toStdString() } }, true),
        QStringLiteral("delete entry"));
}

QLabel* JourneyGroupPage::failureLine(QWidget* parent)
{
    // The entries do not add up: the figures give way to the failure, the lists still show.
    auto* line = new QLabel(textsOf(this).operationFailed(), parent);
    line->setObjectName(QStringLiteral("journey-figures-failed"));
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: %1").arg(Theme::of(this).colors.error.name()));
    return line;
}

// Builds a single entry as a standalone card with the same texts as a list row, plus a button to
// confirm receipt where that applies. The busy flag is read while building, so the card has to be
// built again when it changes.
QWidget* JourneyGroupPage::entryCard(const JourneyGroup& group, const Json& entry)
{
    const AppLocalizations& texts = textsOf(this);
    const QString id = entryField(entry, "id");
    const bool pending = entryField(entry, "status") == QLatin1String("pending");
    const AliveToken alive = m_alive.token();

    JourneyEntryTileArgs args;
    args.title = entryField(entry, "title");
    args.subtitle = journeyKind(texts, entryField(entry, "kind")) + QStringLiteral(" · ")
        + entryField(entry, "date") + QLatin1Char('\n') + entrySource(texts, group, entry);
    if (pending)
        args.subtitle += QLatin1Char('\n') + texts.journeyPending();
    args.amount = journeyMoney(entryAmount(entry), group.currency());
    args.icon = entryField(entry, "kind") == QLatin1String("expense") ? kExpenseEntryIcon : kEntryWalletIcon;
    // The card keeps its own copy of the entry, so a tap opens the entry as it was when the card
    // was built, whereas openEntry() looks it up by id.
    args.onTap = [this, alive, entry] {
        if (alive)
            runDetached(entryDetails(entry), QStringLiteral("journey entry"));
    };
    // Leaving onDelete unset is what keeps the tile from creating a delete button.
    if (!m_busy && mayEditEntry(group, entry)) {
        args.deleteTooltip = texts.remove();
        args.deleteKey = QStringLiteral("journey-delete-entry-") + id;
        args.onDelete = [this, alive, id] {
            if (alive)
                runDetached(
                    change(QStringLiteral("delete_entry"), Json { { "entry_id", id.toStdString() } }, true),
                    QStringLiteral("delete entry"));
        };
    }
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("journey-entry-") + id);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new JourneyEntryTile(std::move(args), body));
    QString me;
    try {
        me = group.myId();
    } catch (const std::exception&) { }
    // Only the receiver of a pending payment can confirm it. The test for an empty id matters: an
    // entry without "to" also reads as empty, and the two would otherwise match whenever the
    // user's id is unknown.
    if (pending && !me.isEmpty() && entryField(entry, "to") == me) {
        auto* confirm = new AppButton(ButtonVariant::outlined, texts.journeyConfirmReceived(), body);
        confirm->setObjectName(QStringLiteral("journey-confirm-receipt-") + id);
        confirm->setEnabled(!m_busy);
        connect(confirm, &QAbstractButton::clicked, this, [this, alive, id] {
            if (alive)
                runDetached(change(QStringLiteral("confirm_payment"),
                                Json { { "entry_id", id.toStdString() } }, true),
                    QStringLiteral("confirm receipt"));
        });
        auto* holder = new QWidget(body);
        auto* line = new QHBoxLayout(holder);
        // The side margin of 16 equals the tile's own, so the button lines up with the icon above
        // it.
        line->setContentsMargins(16, 0, 16, 12);
        line->addWidget(confirm, 0, Qt::AlignLeading);
        line->addStretch(1);
        column->addWidget(holder);
    }
    return new BorderedListEntry(body, 14);
}

// Sends whoever may edit the entry to the editor and shows everyone else a dialog with title,
// amount and notes. The entry is a value parameter because the coroutine still needs it after its
// caller has returned.
QCoro::Task<void> JourneyGroupPage::entryDetails(Json entry)
{
    if (!m_group || !open())
        co_return;
    if (mayEditEntry(*m_group, entry)) {
        co_await editEntry(entry);
        co_return;
    }
    const AppLocalizations& texts = textsOf(this);
    auto* dialog = new AppDialog(entryField(entry, "title"));
    dialog->setObjectName(QStringLiteral("journey-entry-details"));
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* amount = new QLabel(journeyMoney(entryAmount(entry), m_group->currency()), inner);
    amount->setObjectName(QStringLiteral("journey-entry-details-amount"));
    column->addWidget(amount);
    auto* notes = new QLabel(entryField(entry, "notes"), inner);
    notes->setObjectName(QStringLiteral("journey-entry-details-notes"));
    notes->setWordWrap(true);
    // The notes cannot be edited here, but their text can be selected and copied by mouse or
    // keyboard.
    notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(notes);
    column->addStretch(1);
    scroll->setWidget(inner);
    dialog->setBody(scroll);
    QPushButton* close = dialog->addAction(texts.close(), QVariant(), int(ButtonVariant::outlined));
    close->setObjectName(QStringLiteral("journey-entry-details-close"));
    co_await showAppDialog(this, dialog);
}

// Opens the editor for a new or an existing entry and takes over the group it returns. `entry` is
// empty for a new one; `from` and `transfer` fill in the parties beforehand. It ends without
// effect when the page has no group, is not open or has no navigator.
QCoro::Task<void> JourneyGroupPage::editEntry(std::optional<Json> entry, std::optional<QString> from,
    QString kind, std::optional<JourneyTransfer> transfer)
{
    if (!m_group || !open())
        co_return;
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const AliveToken alive = m_alive.token();
    JourneyEntryEditorArgs args;
    args.groups = client();
    args.group = m_group->json();
    args.entry = std::move(entry);
    args.kind = kind;
    // A transfer outranks `from`: one of 500 from A to B presets payer A, recipient B and amount
    // 500, whatever `from` says.
    args.payer = transfer ? std::optional<QString>(transfer->from) : from;
    if (transfer) {
        args.recipient = transfer->to;
        args.amount = transfer->amount;
    }
    args.clock = m_clientClock;
    QVariant result;
    // A failure is logged and leaves `result` empty, so it takes the same way as an editor closed
    // without saving: the refresh at the end.
    try {
        result = co_await navigator->pushPage(
            new JourneyEntryEditor(std::move(args)), QStringLiteral("journey-entry"));
    } catch (const std::exception& error) {
        qCInfo(lcGroupExpenses) << "the entry editor failed:" << error.what();
    }
    // The editor may have been open for long, so both the page's existence and its open state are
    // checked anew before any member is used.
    if (!alive || !open())
        co_return;
    if (result.metaType() == QMetaType::fromType<JourneyGroupResult>()) {
        JourneyGroup saved(result.value<JourneyGroupResult>().group);
        bool newer = true;
        try {
            // The page may have received a later state while the editor was open. With revision 7
            // held, a saved 7 or 8 is taken over and a saved 6 is not; if a revision cannot be
            // read, the held group stays.
            newer = !m_group || saved.revision() >= m_group->revision();
        } catch (const std::exception&) {
            newer = false;
        }
        if (newer && saved.check().ok()) {
            ++m_generation;
            m_group = std::move(saved);
            rebuildSection();
            redraw();
        }
        // Shown even when the returned group was not taken over, because the editor did hand back
        // a saved result and only the page's copy was left as it was.
        showSnackBar(this, textsOf(this).savedSuccessfully());
        co_return;
    }
    // Without a saved group from the editor, the page fetches the state itself instead of relying
    // on what it held before.
    co_await refresh(true);
}

} // namespace orvanta
