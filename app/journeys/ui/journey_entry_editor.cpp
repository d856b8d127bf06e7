/*
 * Lets a user create or change one money entry of a travel group and saves it with the group.
 * Everything entered is gathered in m_form: applyDefaults() fills it, build() makes the lasting
 * widgets once, rebuild() replaces the sections that depend on kind, payer and split, and
 * refresh() derives texts, errors and enabled states from it. Typing leads to a refresh, while a
 * choice that changes the layout queues a rebuild. save() turns the form into a record, sends it,
 * settles a conflict with the state on the server, and closes the route with the new group as its
 * result.
 */
#include "journeys/ui/journey_entry_editor.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/logic/journey_money.h"
#include "journeys/ui/journey_group_result.h"
#include "journeys/ui/tour_expense_fields.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/date_picker.h"
#include "toolkit/dialogs.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/shared/action_group.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcEntryEditor, "orvanta.journeys.entry_editor")

constexpr int kTitleLength = 200;
constexpr int kNotesLength = 2000;
// A pasted novel must not reach the money parser: no amount, rate or share is this long.
constexpr int kNumberLength = 40;
constexpr int kScrollMs = 220;
constexpr char32_t kCalendarIcon = 0xe935; // calendar_today
// The limits of the date picker. A stored date outside them is still kept in the form until
// another one is picked.
const QDate kFirstDate(1900, 1, 1);
const QDate kLastDate(2200, 1, 1);

const QString kExpense = QStringLiteral("expense");
// Cash and multiple stand in the payer field where a member's id would otherwise be. Cash means
// the group's fund paid; multiple means that the payers are those listed in payerSet.
const QString kCash = QStringLiteral("cash");
const QString kMultiple = QStringLiteral("multiple");

// The kinds the editor can show. applyDefaults() turns any other value into an expense, so the
// later code can choose its sections by these four.
bool knownKind(const QString& kind)
{
    return kind == kExpense || kind == QLatin1String("contribution") || kind == QLatin1String("refund")
        || kind == QLatin1String("settlement");
}

// An amount of the record: an integer, or a real truncated toward zero; none for anything else.
std::optional<qint64> recordAmount(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key))
        return std::nullopt;
    const Json& value = object[key];
    // Tested first because an unsigned number also counts as an integer. A value above the signed
    // maximum gives no amount instead of wrapping round to a negative one.
    if (value.is_number_unsigned())
        return value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max())
            ? std::optional<qint64>(qint64(value.get<quint64>()))
            : std::nullopt;
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The limits lie just inside the range of a signed 64-bit integer, about 9.22e18, which
        // keeps the conversion defined. Within them 12.9 becomes 12 and -12.9 becomes -12.
        if (std::isfinite(number) && number > -9.2e18 && number < 9.2e18)
            return qint64(number);
    }
    return std::nullopt;
}

// Finds an entry in the group's body by its id and returns a copy of it. A missing level, or one
// of an unexpected type, gives none, just like an id that is not there.
std::optional<Json> entryWithId(const JourneyGroup& group, const QString& id)
{
    const Json& json = group.json();
    if (!json.is_object() || !json.contains("body") || !json["body"].is_object())
        return std::nullopt;
    // The call returns a temporary; binding it to a const reference keeps it alive until the
    // function ends.
    const Json& entries = json["body"].value("entries", Json());
    if (!entries.is_array())
        return std::nullopt;
    for (const Json& entry : entries)
        if (entry.is_object() && stringOrEmpty(entry, "id") == id)
            return entry;
    return std::nullopt;
}

// Makes a hidden label in the theme's error colour. It starts hidden so that it takes no room
// until showError() gives it a text.
QLabel* errorLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::of(parent).colors.error);
    label->setPalette(palette);
    label->setVisible(false);
    return label;
}

// Shows `text` in an error label and lets a screen reader announce it as it appears.
void showError(QLabel* label, const QString& text)
{
    if (!label)
        return;
    // True when the text differs or when the label is not yet shown or hidden as the new text
    // requires. refresh() passes the same error again on each keystroke, and without this test a
    // screen reader would repeat it every time.
    const bool changed = label->text() != text || label->isHidden() == !text.isEmpty();
    label->setText(text);
    label->setVisible(!text.isEmpty());
    label->setAccessibleName(text);
    // Visible here includes the parents, so an error set while its section is not on screen is not
    // announced.
    if (changed && !text.isEmpty() && label->isVisible()) {
        QAccessibleEvent announce(label, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
    }
}

// The rate and the amount as typed: a stored entry's own, else the proposed amount.
void takeAmount(JourneyEntryForm& form, const std::optional<Json>& stored, std::optional<qint64> amount,
    const QString& groupCurrency)
{
    // Records may hold the rate as text or as a number. Text is shown exactly as stored, a number
    // in compact form, and anything else as a rate of 1.
    const Json rate = stored ? stored->value("rate", Json()) : Json();
    form.rateText = rate.is_string() ? toQString(rate)
        : rate.is_number()           ? compactNumberText(rate.get<double>())
                                     : QStringLiteral("1");
    // For a stored entry the proposed amount is dropped, even if the record turns out to hold no
    // readable amount.
    if (stored) {
        amount = recordAmount(*stored, "original_amount");
        if (!amount) {
            amount = recordAmount(*stored, "amount");
            // Without the typed amount only the group-currency figure is known: showing it in the
            // entry's currency would convert it a second time on save.
            form.currency = groupCurrency;
            form.rateText = QStringLiteral("1");
        }
    }
    if (amount) {
        // An amount that cannot be written in the form's currency leaves the field empty, and the
        // user types it anew.
        try {
            form.amountText = JourneyMoney::decimal(*amount, form.currency);
        } catch (const Error&) { }
    }
}

// What an equal split gives each participant; none while the amount or the people are missing.
JourneyAmounts equalShares(std::optional<qint64> base, const QStringList& participants)
{
    if (!base || participants.isEmpty())
        return {};
    // Each participant gets the same weight of 1 and the allocation does the dividing, so the
    // preview does no rounding of its own.
    JourneyAmounts weights;
    for (const QString& member : participants)
        weights.emplace_back(member, 1);
    try {
        return JourneyMoney::allocate(*base, weights);
    } catch (const JourneyMoneyError&) {
        // No preview is better than a partial one: refreshSplit() hides the labels of those
        // without a share.
        return {};
    }
}

// A stored expense's split: its shares and payers, in the group's currency, as exact amounts.
void takeStoredSplit(JourneyEntryForm& form, const Json& source, const QString& groupCurrency)
{
    // The record holds finished amounts, so the split reopens as exact amounts whatever mode it
    // was entered in. The participants proposed earlier are dropped and replaced by those with a
    // stored share.
    form.splitMode = QStringLiteral("exact");
    const Json shares = source.value("shares", Json());
    form.participants.clear();
    if (shares.is_object()) {
        for (const auto& [key, value] : shares.items()) {
            // The keys of shareTexts serve as the list of known members. applyDefaults() must
            // therefore have added a slot for each row of the group before this runs.
            const QString member = QString::fromStdString(key);
            // A member who left the group keeps no share: the split then shows the mismatch.
            if (!form.shareTexts.contains(member))
                continue;
            const std::optional<qint64> share = recordAmount(shares, key.c_str());
            if (share && !form.participants.contains(member)) {
                form.participants.append(member);
                form.shareTexts[member] = JourneyMoney::decimal(*share, groupCurrency);
            }
        }
    }
    const Json payers = source.value("payers", Json());
    QList<QPair<QString, qint64>> read;
    if (payers.is_array())
        for (const Json& payer : payers) {
            const QString member = stringOrEmpty(payer, "member");
            const std::optional<qint64> value = recordAmount(payer, "amount");
            if (!member.isEmpty() && value)
                read.append({ member, *value });
        }
    // One payer is shown as an ordinary choice and several as the combined entry. With none
    // readable the field is empty and the user has to choose, even if a payer was proposed before.
    if (read.size() == 1)
        form.payer = read.first().first;
    else if (read.size() > 1)
        form.payer = kMultiple;
    else
        form.payer = QString();
    // A member listed twice appears once in the set, and the text keeps the later amount.
    for (const auto& [member, value] : read) {
        if (!form.payerSet.contains(member))
            form.payerSet.append(member);
        form.payerAmountTexts[member] = JourneyMoney::decimal(value, groupCurrency);
    }
}

// The recipient a new entry proposes: the first other accepted member, else the user.
QString proposedRecipient(const QList<Json>& rows, const QString& myId)
{
    for (const Json& row : rows)
        if (stringOrEmpty(row, "id") != myId && stringOrEmpty(row, "status") == QLatin1String("accepted"))
            return stringOrEmpty(row, "id");
    return myId;
}

// Keeps the photo entries that are objects. The editor neither shows nor changes them; the form
// just carries them along.
Json storedPhotos(const Json& source)
{
    const Json photos = source.value("photos", Json());
    Json kept = Json::array();
    if (photos.is_array())
        for (const Json& photo : photos)
            if (photo.is_object())
                kept.push_back(photo);
    return kept;
}

// Asks whether to overwrite an entry someone else changed meanwhile, showing what they saved.
AppDialog* conflictDialog(
    const AppLocalizations& texts, const std::optional<Json>& server, const QString& groupCurrency)
{
    auto* dialog = new AppDialog(texts.journeyConflict());
    dialog->setObjectName(QStringLiteral("journey-conflict-dialog"));
    // Shows title, amount and notes on three lines. An unreadable amount leaves its line empty
    // instead of showing a wrong figure.
    if (server) {
        const std::optional<qint64> amount = recordAmount(*server, "amount");
        dialog->setText(stringOrEmpty(*server, "title") + QLatin1Char('\n')
            + (amount ? journeyMoney(*amount, groupCurrency) : QString()) + QLatin1Char('\n')
            + stringOrEmpty(*server, "notes"));
    }
    dialog->addAction(texts.cancel(), false, int(ButtonVariant::text))
        ->setObjectName(QStringLiteral("journey-conflict-cancel"));
    dialog->addAction(texts.confirm(), true)->setObjectName(QStringLiteral("journey-conflict-confirm"));
    return dialog;
}

// The text the form shows for a save that failed.
QString saveFailureText(const AppLocalizations& texts, const std::exception_ptr& failure)
{
    // Rethrowing is how the stored exception is sorted by its type. A refusal for any reason but a
    // lack of funds leaves the try block and ends at the general message.
    try {
        std::rethrow_exception(failure);
    } catch (const JourneyConflict&) {
        return texts.journeyConflict();
    } catch (const BackendError& error) {
        qCInfo(lcEntryEditor) << "the entry was refused:" << error.code();
        if (error.message().contains(QLatin1String("insufficient_fund")))
            return texts.journeyInsufficientFund();
    } catch (const std::exception& error) {
        qCInfo(lcEntryEditor) << "the entry could not be saved:" << error.what();
    }
    return texts.operationFailed();
}

// The input hint just suggests a suitable on-screen keyboard. Letters can still get in, and the
// parsing in refresh() and on saving is what judges the text.
TextField* numericField(QWidget* parent, const QString& name)
{
    auto* field = new TextField(parent);
    field->setObjectName(name);
    field->input()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->input()->setMaxLength(kNumberLength);
    return field;
}

} // namespace

JourneyEntryEditor::JourneyEntryEditor(JourneyEntryEditorArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_group(m_args.group)
{
    setObjectName(QStringLiteral("journey-entry-editor"));
    if (PlacesStore* store = m_args.groups.store()) {
        // The token lets the listener notice that the editor has been destroyed before it reads
        // any member.
        const AliveToken alive = m_alive.token();
        m_session = store->sessionChanges().listen([this, alive](bool) {
            // As the back action would: a running save keeps the editor until it ends.
            if (!alive || m_saving)
                return;
            // Closed from the event loop and not from inside the store's notification. The editor
            // is the timer's context, so the call is dropped if the editor is gone by then.
            QTimer::singleShot(0, this, [this] { closeWith(std::nullopt); });
        });
    }
    // The order matters: build() reads its starting values from the form that applyDefaults()
    // fills.
    applyDefaults();
    build();
}

JourneyEntryEditor::~JourneyEntryEditor()
{
    // A coroutine still waiting on the server must not go on with an editor that is being torn
    // down.
    m_closed = true;
    m_session.cancel();
}

QString JourneyEntryEditor::groupCurrency() const
{
    return stringOrEmpty(m_group.json(), "currency");
}

QDate JourneyEntryEditor::today() const
{
    // A clock passed in replaces the system's, and the date is that of the local time zone.
    const Clock& clock = m_args.clock ? *m_args.clock : Clock::system();
    return clock.now().toLocalTime().date();
}

// Fills the form, in falling order of priority, from the stored entry, from the proposals in the
// arguments and from general defaults. The steps build on each other: the currency is needed for
// the amount, and the members' slots for the stored split.
void JourneyEntryEditor::applyDefaults()
{
    const std::optional<Json>& entry = m_args.entry;
    // An entry that is not an object still counts as existing, but all its values are read as
    // missing.
    const Json source = entry && entry->is_object() ? *entry : Json::object();
    const bool existing = entry.has_value();
    const QString groupCurrency
        = m_group.json().is_object() ? stringOrEmpty(m_group.json(), "currency") : QString();
    QString myId;
    QList<Json> rows;
    // A group whose data cannot be read leaves the user's id or the rows empty, and the editor
    // still opens.
    try {
        myId = m_group.myId();
        rows = m_group.rows();
    } catch (const Error&) { }

    m_form.kind = existing ? stringOrEmpty(source, "kind") : m_args.kind;
    if (!knownKind(m_form.kind))
        m_form.kind = kExpense;
    // An unknown or missing currency, as with each new entry, falls back to the group's.
    m_form.currency = stringOrEmpty(source, "currency");
    if (!journeyCurrencies.contains(m_form.currency))
        m_form.currency = groupCurrency;
    // A new entry gets its id here and not at the time of saving. It stays the same through
    // repeated attempts, and save() uses it to find the entry again after a conflict.
    m_form.entryId = stringOrEmpty(source, "id");
    if (m_form.entryId.isEmpty())
        m_form.entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // Cut to the same lengths that the fields allow, so the form and the fields start out equal.
    m_form.title = stringOrEmpty(source, "title").left(kTitleLength);
    m_form.notes = stringOrEmpty(source, "notes").left(kNotesLength);
    const std::optional<QDate> stored = parseIsoDate(stringOrEmpty(source, "date"));
    m_form.date = formatIsoDate(stored && stored->isValid() ? *stored : today());

    // updateTourDetails() also moves the date to the chosen day of the plan. That suits a new
    // entry, whereas a stored one has to keep its own date.
    if (m_args.plan) {
        m_form.tour = TourExpenseDetails::fromEntry(entry, *m_args.plan);
        if (!existing)
            updateTourDetails(*m_form.tour);
    }

    // Comes after the currency is settled, because the amount is formatted in it. For an entry
    // without its original amount this call may itself set the currency back to the group's.
    takeAmount(m_form, existing ? std::optional<Json>(source) : std::nullopt, m_args.amount, groupCurrency);

    // Every row gets an empty text slot, whatever its status, since a stored split may refer to
    // members who are not accepted. Just the accepted ones start as participants.
    for (const Json& row : rows) {
        const QString id = stringOrEmpty(row, "id");
        m_form.shareTexts.insert(id, QString());
        m_form.payerAmountTexts.insert(id, QString());
        if (stringOrEmpty(row, "status") == QLatin1String("accepted") && !m_form.participants.contains(id))
            m_form.participants.append(id);
    }
    m_form.payerAmountTexts.insert(kCash, QString());

    // The payer: who deposited or paid back, else the proposed one; a new expense waits for a choice.
    const QString from = stringOrEmpty(source, "from");
    if (!from.isEmpty())
        m_form.payer = from;
    else if (m_args.payer && !m_args.payer->isEmpty())
        m_form.payer = *m_args.payer;
    else if (!existing && m_args.kind == kExpense)
        m_form.payer = QString();
    else
        m_form.payer = myId;

    // Has to follow both the loop over the rows, whose slots it needs, and the choice of payer,
    // which it replaces.
    if (existing && m_form.kind == kExpense)
        takeStoredSplit(m_form, source, groupCurrency);

    const QString to = stringOrEmpty(source, "to");
    if (!to.isEmpty())
        m_form.recipient = to;
    else if (m_args.recipient && !m_args.recipient->isEmpty())
        m_form.recipient = *m_args.recipient;
    else
        m_form.recipient = proposedRecipient(rows, myId);
    m_form.photos = storedPhotos(source);
}

// Lists whom the selectors and the split offer: the accepted members, and anyone the form still
// refers to, such as the payer of an old entry who is no longer accepted. Rows without an id and
// repeated ids are skipped.
QStringList JourneyEntryEditor::visibleMembers() const
{
    QStringList members;
    QList<Json> rows;
    try {
        rows = m_group.rows();
    } catch (const Error&) { }
    for (const Json& row : rows) {
        const QString id = stringOrEmpty(row, "id");
        if (id.isEmpty() || members.contains(id))
            continue;
        if (stringOrEmpty(row, "status") == QLatin1String("accepted") || m_form.participants.contains(id)
            || m_form.payerSet.contains(id) || id == m_form.payer || id == m_form.recipient)
            members.append(id);
    }
    return members;
}

QString JourneyEntryEditor::name(const QString& id) const
{
    // The fund is not a member, so it has a name of its own. An id that the group cannot name is
    // shown as it is.
    if (id == kCash)
        return textsOf(this).journeyFund();
    try {
        return m_group.memberName(id);
    } catch (const Error&) {
        return id;
    }
}

// Stays long: a straight list of the editor's widgets, top to bottom.
void JourneyEntryEditor::build()
{
    const AppLocalizations& texts = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppBar(journeyKind(texts, m_form.kind), this);
    m_bar->setObjectName(QStringLiteral("journey-entry-bar"));
    outer->addWidget(m_bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("journey-entry-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    const QMargins around(0, 8, 0, 8);

    m_titleField = new TextField(m_content);
    m_titleField->setObjectName(QStringLiteral("journey-entry-title"));
    m_titleField->input()->setMaxLength(kTitleLength);
    m_titleField->addFormatter(std::make_shared<InitialCapitalization>());
    m_titleField->setText(m_form.title);
    // Connected after the text is set, so filling the field does not come back as an edit.
    connect(m_titleField, &TextField::textChanged, this, [this] { m_form.title = m_titleField->text(); });
    // Enter in any one-line field saves, as the button does.
    const auto saveOnEnter = [this] { runDetached(save(), QStringLiteral("journey entry save")); };
    connect(m_titleField, &TextField::submitted, this, saveOnEnter);
    column->addWidget(new LabeledInput(texts.name(), m_titleField, around, nullptr, false, m_content));

    m_amountField = numericField(m_content, QStringLiteral("journey-entry-amount"));
    // The text has to be set before the signal is connected. setAmountText() ends in refresh(),
    // which uses the rate field, the date button and others that do not exist yet at this point.
    m_amountField->setText(m_form.amountText);
    connect(m_amountField, &TextField::textChanged, this, [this] { setAmountText(m_amountField->text()); });
    connect(m_amountField, &TextField::submitted, this, saveOnEnter);
    m_currency = new DropDown(m_content);
    for (const QString& code : journeyCurrencies)
        m_currency->addEntry(code, code);
    m_currency->setCurrentValue(m_form.currency);
    // This signal is sent for a choice made by the user, not for a value set from code, so
    // chooseCurrency() can set the current value without calling itself.
    connect(m_currency, &QComboBox::activated, this,
        [this](int) { chooseCurrency(m_currency->currentValue().toString()); });
    auto* amountInput
        = new LabeledInput(texts.journeyAmount(), m_amountField, around, nullptr, false, m_content);
    auto* currencyInput
        = new LabeledInput(texts.journeyCurrency(), m_currency, around, nullptr, false, m_content);
    column->addWidget(new ActionGroup({ amountInput, currencyInput }, std::nullopt, 120, m_content));

    m_rateField = numericField(m_content, QStringLiteral("journey-entry-rate"));
    m_rateField->setText(m_form.rateText);
    connect(m_rateField, &TextField::textChanged, this, [this] { setRateText(m_rateField->text()); });
    connect(m_rateField, &TextField::submitted, this, saveOnEnter);
    // Made with an empty label because refresh() writes the formula, which depends on the chosen
    // currency.
    m_rateInput = new LabeledInput(QString(), m_rateField, around, nullptr, false, m_content);
    column->addWidget(m_rateInput);

    // Holds the place between the rate and the date for the sections that rebuild() exchanges, so
    // the widgets around them stay as they are.
    auto* dynamic = new QWidget(m_content);
    m_dynamic = new QVBoxLayout(dynamic);
    m_dynamic->setContentsMargins(0, 0, 0, 0);
    m_dynamic->setSpacing(0);
    column->addWidget(dynamic);

    m_dateButton = new AppButton(ButtonVariant::outlined, kCalendarIcon, QString(), m_content);
    m_dateButton->setObjectName(QStringLiteral("journey-entry-date"));
    m_dateButton->setMinimumHeight(56);
    connect(m_dateButton, &QPushButton::clicked, this,
        [this] { runDetached(pickDate(), QStringLiteral("entry date")); });
    column->addWidget(new LabeledInput(texts.journeyDate(), m_dateButton, around, nullptr, false, m_content));

    m_notesField = new FormattedTextEdit(m_content);
    m_notesField->setObjectName(QStringLiteral("journey-entry-notes"));
    m_notesField->setMaxLength(kNotesLength);
    m_notesField->setVisibleLines(3, 5);
    m_notesField->addFormatter(std::make_shared<InitialCapitalization>());
    m_notesField->setText(m_form.notes);
    connect(
        m_notesField, &FormattedTextEdit::textChanged, this, [this] { m_form.notes = m_notesField->text(); });
    column->addWidget(new LabeledInput(texts.notes(), m_notesField, around, nullptr, false, m_content));
    column->addStretch(1);
    m_scroll->setWidget(m_content);
    outer->addWidget(m_scroll, 1);

    // The error and the save button stand outside the scroll area. They stay in view however far
    // the form is scrolled, and they are not part of the content that is disabled during a save.
    auto* bar = new QWidget(this);
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(20, 20, 20, 20);
    barLayout->setSpacing(8);
    m_error = errorLabel(bar, QStringLiteral("journey-entry-error"));
    barLayout->addWidget(m_error);
    auto* saveRow = new QHBoxLayout;
    m_save = new AppButton(ButtonVariant::filled, MaterialIcons::check, texts.save(), bar);
    m_save->setObjectName(QStringLiteral("journey-save-entry"));
    connect(m_save, &QPushButton::clicked, this,
        [this] { runDetached(save(), QStringLiteral("journey entry save")); });
    m_progress = new CircularProgress(bar, 20);
    m_progress->setObjectName(QStringLiteral("journey-save-progress"));
    m_progress->setVisible(false);
    saveRow->addWidget(m_save, 1);
    saveRow->addWidget(m_progress);
    barLayout->addLayout(saveRow);
    outer->addWidget(bar);

    // Must come last: it ends in refresh(), which fills in the rate's label, the date and the
    // states of widgets made throughout this function.
    rebuild();
}

// Builds the payer selector with its error line and, for an expense with several payers, one line
// for each with the amount paid. The fund can be chosen for an expense only.
QWidget* JourneyEntryEditor::buildPayer(QWidget* parent)
{
    const AppLocalizations& texts = textsOf(this);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);
    const bool expense = m_form.kind == kExpense;
    auto* selector = new DropDown(box);
    selector->setObjectName(QStringLiteral("payer-") + m_form.payer);
    for (const QString& member : visibleMembers())
        selector->addEntry(name(member), member);
    if (expense)
        selector->addEntry(texts.journeyFund(), kCash);
    // Several payers appear as one joined entry so that the selector can show the stored state.
    // The entry is disabled, and choosePayer() ignores its value too, because such a set cannot be
    // put together in this editor.
    if (expense && m_form.payer == kMultiple) {
        QStringList names;
        for (const QString& member : m_form.payerSet)
            names << name(member);
        selector->addEntry(names.join(QStringLiteral(" · ")), kMultiple);
        if (auto* model = qobject_cast<QStandardItemModel*>(selector->model()))
            if (QStandardItem* item = model->item(selector->count() - 1))
                item->setEnabled(false);
    }
    // An empty payer, or one who is not among the entries, leaves the selector without a choice
    // and asks for one, where it would otherwise seem as if the first member had been picked.
    if (m_form.payer.isEmpty() || !selector->setCurrentValue(m_form.payer)) {
        selector->setCurrentIndex(-1);
        selector->setPlaceholderText(texts.journeyChoosePayer());
    }
    connect(selector, &QComboBox::activated, this,
        [this, selector](int) { choosePayer(selector->currentValue().toString()); });
    m_payerSelector = selector;
    column->addWidget(new LabeledInput(
        m_form.kind == QLatin1String("contribution") ? texts.journeyDepositedBy() : texts.journeyPaidBy(),
        selector, QMargins(0, 8, 0, 8), nullptr, false, box));
    m_payerError = errorLabel(box, QStringLiteral("journey-payer-error"));
    column->addWidget(m_payerError);
    if (expense && m_form.payer == kMultiple) {
        const QString currency = groupCurrency();
        // These lines can be read but not edited. Their amounts were read from the record in the
        // group's currency, not in the one the entry was typed in.
        for (const QString& member : m_form.payerSet) {
            auto* line = new QLabel(name(member) + QStringLiteral(" · ")
                    + m_form.payerAmountTexts.value(member) + QLatin1Char(' ') + currency,
                box);
            line->setObjectName(QStringLiteral("journey-payer-line-") + member);
            line->setContentsMargins(0, 12, 0, 0);
            column->addWidget(line);
        }
    }
    return box;
}

QWidget* JourneyEntryEditor::buildRecipient(QWidget* parent)
{
    auto* selector = new DropDown(parent);
    selector->setObjectName(QStringLiteral("recipient-") + m_form.recipient);
    for (const QString& member : visibleMembers())
        selector->addEntry(name(member), member);
    // A recipient who is not among the entries leaves the selector empty instead of showing the
    // first member as if chosen.
    if (!selector->setCurrentValue(m_form.recipient))
        selector->setCurrentIndex(-1);
    connect(selector, &QComboBox::activated, this,
        [this, selector](int) { chooseRecipient(selector->currentValue().toString()); });
    auto* input = new LabeledInput(
        textsOf(this).journeyParticipants(), selector, QMargins(0, 8, 0, 28), nullptr, false, parent);
    return input;
}

// Returns the one share field of a member, making it on first use. The field starts as a child of
// the editor, and buildSplit() moves it into the member's block when it is to be seen.
TextField* JourneyEntryEditor::shareField(const QString& member)
{
    if (TextField* field = m_shareFields.value(member))
        return field;
    auto* field = numericField(this, QStringLiteral("journey-share-") + member);
    // Set before connecting, so that loading the stored text does not run setShareText().
    field->setText(m_form.shareTexts.value(member));
    connect(
        field, &TextField::textChanged, this, [this, member, field] { setShareText(member, field->text()); });
    connect(field, &TextField::submitted, this,
        [this] { runDetached(save(), QStringLiteral("journey entry save")); });
    m_shareFields.insert(member, field);
    return field;
}

// Builds the split panel: the mode, a tick box per visible member, and a totals line. The equal
// mode adds a preview label to each member; the other two add an input field to those who take
// part. The figures themselves are filled in by refreshSplit().
QWidget* JourneyEntryEditor::buildSplit(QWidget* parent)
{
    const AppLocalizations& texts = textsOf(this);
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 16, 0, 20);
    column->setSpacing(0);

    auto* mode = new DropDown(panel);
    mode->setObjectName(QStringLiteral("journey-split-mode"));
    mode->addEntry(texts.journeyEqual(), QStringLiteral("equal"));
    mode->addEntry(texts.journeyExact(), QStringLiteral("exact"));
    mode->addEntry(texts.journeyPercent(), QStringLiteral("percent"));
    mode->setCurrentValue(m_form.splitMode);
    connect(mode, &QComboBox::activated, this,
        [this, mode](int) { chooseSplitMode(mode->currentValue().toString()); });
    column->addWidget(
        new LabeledInput(texts.journeyDivision(), mode, QMargins(0, 8, 0, 8), nullptr, false, panel));

    const bool equal = m_form.splitMode == QLatin1String("equal");
    const QString currency = groupCurrency();
    m_previews.clear();
    for (const QString& member : visibleMembers()) {
        auto* block = new QWidget(panel);
        block->setObjectName(QStringLiteral("journey-split-") + member);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 4, 0, 4);
        blockLayout->setSpacing(2);
        // A tick box treats an ampersand in its text as the mark of a shortcut key, so a name has
        // to be escaped to appear as written.
        auto* box = new QCheckBox(mnemonicSafe(name(member)), block);
        box->setObjectName(QStringLiteral("journey-split-check-") + member);
        // Also done before connecting: otherwise setting the starting state would be handled as a
        // change of participants.
        box->setChecked(m_form.participants.contains(member));
        connect(box, &QCheckBox::toggled, this, [this, member](bool on) { setParticipant(member, on); });
        blockLayout->addWidget(box);
        if (equal) {
            auto* preview = new QLabel(block);
            preview->setObjectName(QStringLiteral("journey-split-preview-") + member);
            preview->setContentsMargins(28, 0, 0, 0);
            blockLayout->addWidget(preview);
            m_previews.insert(member, preview);
        } else if (m_form.participants.contains(member)) {
            TextField* field = shareField(member);
            // A widget is hidden by Qt when its parent changes, which is why the field has to be
            // shown again explicitly.
            field->setParent(block);
            field->show();
            const QString unit
                = m_form.splitMode == QLatin1String("percent") ? QStringLiteral("%") : currency;
            blockLayout->addWidget(new LabeledInput(name(member) + QStringLiteral(" · ") + unit, field,
                QMargins(0, 8, 0, 8), nullptr, false, block));
        }
        column->addWidget(block);
    }

    // A container of its own, so that refreshSplit() can hide both figures at once through their
    // parent.
    auto* totals = new QWidget(panel);
    auto* totalsLayout = new QHBoxLayout(totals);
    totalsLayout->setContentsMargins(0, 10, 0, 0);
    totalsLayout->setSpacing(12);
    m_splitShares = new QLabel(totals);
    m_splitShares->setObjectName(QStringLiteral("journey-split-total"));
    m_splitShares->setWordWrap(true);
    m_splitDifference = new QLabel(totals);
    m_splitDifference->setObjectName(QStringLiteral("journey-split-difference"));
    m_splitDifference->setWordWrap(true);
    totalsLayout->addWidget(m_splitShares);
    totalsLayout->addWidget(m_splitDifference);
    totalsLayout->addStretch(1);
    column->addWidget(totals);
    m_splitError = errorLabel(panel, QStringLiteral("journey-split-error"));
    m_splitError->setContentsMargins(0, 8, 0, 0);
    column->addWidget(m_splitError);
    return panel;
}

// Builds the tour fields from the plan and the form's tour details. Both are read without a check,
// so the caller has to make sure that both are present, as rebuild() does.
QWidget* JourneyEntryEditor::buildTour(QWidget* parent)
{
    const AliveToken alive = m_alive.token();
    auto onChange = [this, alive](const TourExpenseDetails& details) {
        if (!alive)
            return;
        // Stored at once, including the date of the chosen day, so a save started before the
        // queued rebuild already uses the new details.
        updateTourDetails(details);
        // Not from inside the selector's own signal: the fields are made again afterwards.
        QTimer::singleShot(0, this, [this] { rebuild(); });
    };
    return new TourExpenseFields(*m_args.plan, *m_form.tour, onChange, !m_saving, parent);
}

// Replaces the sections that depend on the entry's kind, its payer and the way it is split. It
// deletes the widgets of the previous round, so the handlers inside them queue it for later and do
// not call it directly.
void JourneyEntryEditor::rebuild()
{
    if (!m_dynamic)
        return;
    // The share fields outlive a redraw of the split, so typing and focus are not lost.
    for (TextField* field : std::as_const(m_shareFields)) {
        field->hide();
        // The old body deletes its children with it, so the fields have to be moved out before it
        // is discarded.
        field->setParent(this);
    }
    if (m_dynamicBody) {
        m_dynamicBody->hide();
        m_dynamic->removeWidget(m_dynamicBody);
        // Deleted later because one of its widgets may still be busy delivering an event.
        m_dynamicBody->deleteLater();
    }
    // These point into the body that is about to go. Those not made again for the current kind
    // stay null, and refresh() tests for that before using them.
    m_splitError = nullptr;
    m_splitShares = nullptr;
    m_splitDifference = nullptr;
    m_payerError = nullptr;
    m_payerSelector = nullptr;
    m_previews.clear();

    auto* body = new QWidget(m_dynamic->parentWidget());
    body->setObjectName(QStringLiteral("journey-entry-sections"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString kind = m_form.kind;
    // An expense shows payer, split and possibly the tour; a contribution just the payer; a refund
    // just the recipient; a settlement both payer and recipient.
    if (kind == kExpense || kind == QLatin1String("contribution") || kind == QLatin1String("settlement"))
        column->addWidget(buildPayer(body));
    if (kind == QLatin1String("refund") || kind == QLatin1String("settlement"))
        column->addWidget(buildRecipient(body));
    if (kind == kExpense) {
        column->addWidget(buildSplit(body));
        if (m_args.plan && m_form.tour)
            column->addWidget(buildTour(body));
    }
    m_dynamic->addWidget(body);
    m_dynamicBody = body;
    refresh();
}

// Brings everything derived from the form up to date without making new widgets, so it can run on
// each keystroke. It also applies the saving state to the controls and to the route.
void JourneyEntryEditor::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    const QString groupCurrency = this->groupCurrency();
    // The typed amount is read in the entry's currency, while the base amount is the one in the
    // group's currency that the split works with.
    const std::optional<qint64> typed = journeyParsedAmount(m_form.amountText, m_form.currency);
    const std::optional<qint64> base = journeyBaseAmount(m_form, groupCurrency);

    m_currency->setObjectName(QStringLiteral("currency-") + m_form.currency);
    // The error needs both a failed check on this field and a text that is still wrong. It goes as
    // soon as the amount becomes valid and returns if that is undone, until the next attempt to
    // save sets the field anew.
    m_amountField->setErrorText(m_errorField == QLatin1String("amount") && (!typed || *typed < 1)
            ? texts.journeyInvalidAmount()
            : QString());
    // An entry in the group's own currency needs no rate, so the field is hidden; its text remains
    // in the form.
    const bool foreign = m_form.currency != groupCurrency;
    m_rateInput->setVisible(foreign);
    // A formula reads left to right in every language: isolated, a right-to-left line keeps it whole.
    m_rateInput->label()->setText(QChar(0x2066) + QStringLiteral("1 ") + m_form.currency
        + QStringLiteral(" = … ") + groupCurrency + QChar(0x2069));
    m_rateField->setErrorText(
        m_errorField == QLatin1String("rate") && !base ? texts.journeyInvalidAmount() : QString());

    if (m_payerError) {
        QString payerError;
        // A settlement from a member to the same member is marked at the payer as well, though a
        // payer has been chosen.
        if (m_errorField == QLatin1String("payer")
            && (m_form.payer.isEmpty()
                || (m_form.kind == QLatin1String("settlement") && m_form.payer == m_form.recipient)))
            payerError = texts.journeyChoosePayer();
        else if (m_errorField == QLatin1String("payers") && m_form.payer == kMultiple)
            payerError = texts.journeySplitMismatch();
        showError(m_payerError, payerError);
    }

    if (m_form.kind == kExpense && m_splitDifference)
        refreshSplit(groupCurrency, base);

    m_dateButton->setText(displayDate(parseIsoDate(m_form.date).value_or(QDate()), texts));
    // The stored form of the date is given to assistive tools beside the one written for reading.
    m_dateButton->setAccessibleDescription(m_form.date);
    showError(m_error, m_errorMessage.value_or(QString()));

    // Every control waits while a save runs.
    m_content->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving);
    m_save->setVisible(true);
    m_progress->setVisible(m_saving);
    // Going back is blocked during a save, so the result still finds an open editor. closeWith()
    // lifts the block again before it removes the route.
    if (Route* route = Navigator::routeOf(this))
        route->setPopAllowed(!m_saving);
    emit redrawn();
}

// The share figures beside each participant, the totals line and the split's error: all follow
// the typed amount, so they change per keystroke without a rebuild.
void JourneyEntryEditor::refreshSplit(const QString& groupCurrency, std::optional<qint64> base)
{
    const AppLocalizations& texts = textsOf(this);
    const bool equal = m_form.splitMode == QLatin1String("equal");
    const bool percent = m_form.splitMode == QLatin1String("percent");
    // The unit in which the share texts are read depends on the mode, since percentages are typed
    // into the same fields as amounts.
    const QString shareCurrency = journeyShareCurrency(m_form, groupCurrency);
    const JourneyAmounts preview = equal ? equalShares(base, m_form.participants) : JourneyAmounts();
    // The labels belong to all visible members, but the preview holds participants. Those without
    // a share get an empty text, and their label is hidden.
    for (auto it = m_previews.begin(); it != m_previews.end(); ++it) {
        if (!it.value())
            continue;
        QString text;
        for (const auto& share : preview)
            if (share.first == it.key())
                text = journeyMoney(share.second, groupCurrency);
        it.value()->setText(text);
        it.value()->setVisible(!text.isEmpty());
    }
    qint64 entered = 0;
    bool malformed = false;
    for (const QString& member : m_form.participants) {
        const std::optional<qint64> share
            = journeyParsedAmount(m_form.shareTexts.value(member), shareCurrency);
        // A text that cannot be read adds nothing to the sum but is remembered, so a split with a
        // faulty field is reported even if the others happen to reach the total.
        entered += share.value_or(0);
        malformed = malformed || !share;
        if (TextField* field = m_shareFields.value(member))
            field->setErrorText(
                m_errorField == QLatin1String("split") && !share ? texts.journeyInvalidAmount() : QString());
    }
    // Percentages are counted in hundredths, so 10000 is the whole. Entries of 6000 and 3000 add
    // up to 9000 and leave 1000, that is ten percent, still to be given out.
    const std::optional<qint64> target = percent ? std::optional<qint64>(10000) : base;
    const bool showTotals = !equal && target && !m_form.participants.isEmpty();
    auto figure = [&](qint64 value) {
        // The euro is used here just for its two decimal places, which fit hundredths of a
        // percent.
        return percent ? JourneyMoney::decimal(value, QStringLiteral("EUR")) + QLatin1Char('%')
                       : journeyMoney(value, groupCurrency);
    };
    if (showTotals) {
        m_splitShares->setText(texts.journeyShares() + QStringLiteral(": ") + figure(entered));
        // The figure is shown without a sign, and the word before it says which side it is on. An
        // exact match reads as a remainder of zero.
        m_splitDifference->setText(
            (entered > *target ? texts.journeyAmountExcess() : texts.journeyAmountRemaining())
            + QStringLiteral(": ") + figure(std::abs(entered - *target)));
    }
    m_splitShares->parentWidget()->setVisible(showTotals);
    QString splitError;
    if (m_errorField == QLatin1String("split")) {
        // Having nobody selected is reported first, because comparing sums would mean nothing
        // then. In equal mode it is the one error shown here, as there are no typed shares to
        // compare.
        if (m_form.participants.isEmpty())
            splitError = texts.journeySelectParticipants();
        else if (!equal && (malformed || !target || entered != *target))
            splitError = texts.journeySplitMismatch();
    }
    showError(m_splitError, splitError);
}

void JourneyEntryEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The title is set here because refresh() does not touch it. The event can also arrive before
    // the bar has been made.
    if (event->type() == QEvent::LanguageChange && m_bar) {
        m_bar->setTitle(journeyKind(textsOf(this), m_form.kind));
        refresh();
    }
}

void JourneyEntryEditor::setTitle(const QString& text)
{
    m_titleField->setText(text);
    m_form.title = text;
}

// Serves both the field's own signal and callers that set the amount from code. The comparison
// avoids writing back what the field already holds, which would disturb the typing and signal
// again.
void JourneyEntryEditor::setAmountText(const QString& text)
{
    m_form.amountText = text;
    if (m_amountField->text() != text)
        m_amountField->setText(text);
    refresh();
}

void JourneyEntryEditor::setRateText(const QString& text)
{
    m_form.rateText = text;
    if (m_rateField->text() != text)
        m_rateField->setText(text);
    refresh();
}

void JourneyEntryEditor::setNotes(const QString& text)
{
    m_notesField->setText(text);
    m_form.notes = text;
}

void JourneyEntryEditor::setShareText(const QString& member, const QString& text)
{
    // Members without a slot in the form are ignored; applyDefaults() and replaceGroup() are what
    // add the slots.
    if (!m_form.shareTexts.contains(member))
        return;
    m_form.shareTexts[member] = text;
    // The field is made if needed, so a share can be set before its section has been shown.
    TextField* field = shareField(member);
    if (field->text() != text)
        field->setText(text);
    refresh();
}

// Changes the currency alone: the typed amount and the rate stay as they are and are read anew. No
// section depends on it in its layout, so a refresh is enough.
void JourneyEntryEditor::chooseCurrency(const QString& code)
{
    if (m_saving || !journeyCurrencies.contains(code))
        return;
    m_form.currency = code;
    m_currency->setCurrentValue(code);
    refresh();
}

void JourneyEntryEditor::choosePayer(const QString& id)
{
    if (m_saving || id == kMultiple || id == m_form.payer)
        return;
    m_form.payer = id;
    // A single payer replaces the several of a stored expense.
    m_form.payerSet.clear();
    // Queued because the selector whose signal led here is part of the body that the rebuild
    // discards. The same holds for the recipient, the split mode and the tick boxes.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void JourneyEntryEditor::chooseRecipient(const QString& id)
{
    if (m_saving || id == m_form.recipient)
        return;
    m_form.recipient = id;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void JourneyEntryEditor::chooseSplitMode(const QString& mode)
{
    if (m_saving || mode == m_form.splitMode)
        return;
    if (mode != QLatin1String("equal") && mode != QLatin1String("exact") && mode != QLatin1String("percent"))
        return;
    // The share texts are kept, so figures typed as exact amounts stand in the same fields when
    // the mode becomes percent and are then read as percentages.
    m_form.splitMode = mode;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void JourneyEntryEditor::setParticipant(const QString& member, bool participant)
{
    if (m_saving || participant == m_form.participants.contains(member))
        return;
    // Leaving the split does not clear the member's share text, so ticking the box again brings
    // the earlier figure back.
    if (participant)
        m_form.participants.append(member);
    else
        m_form.participants.removeAll(member);
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void JourneyEntryEditor::setDate(const QDate& date)
{
    if (!date.isValid())
        return;
    m_form.date = formatIsoDate(date);
    // Before build() has run there is no button, and the form alone is updated.
    if (m_dateButton)
        refresh();
}

// Takes over the tour details and moves the entry's date to that day of the plan when the plan has
// a valid date for it. It does not refresh, as applyDefaults() calls it before any widget exists.
void JourneyEntryEditor::updateTourDetails(const TourExpenseDetails& details)
{
    m_form.tour = details;
    if (m_args.plan)
        if (const std::optional<QDate> date = m_args.plan->date(details.day); date && date->isValid())
            m_form.date = formatIsoDate(*date);
}

QCoro::Task<void> JourneyEntryEditor::pickDate()
{
    if (m_saving)
        co_return;
    // The editor may be closed and deleted while the picker is open, so the result is applied
    // through this guarded pointer. A cancelled picker leaves the date alone.
    QPointer<JourneyEntryEditor> self(this);
    const AppLocalizations& texts = textsOf(this);
    DatePickerOptions options;
    options.first = kFirstDate;
    options.last = kLastDate;
    // A stored date outside the calendar's range opens at the nearest end of it.
    options.initial = parseIsoDate(m_form.date).value_or(today());
    options.confirmText = texts.confirm();
    options.cancelText = texts.cancel();
    options.title = texts.journeyDate();
    options.locale = displayLocale(texts);
    const std::optional<QDate> picked = co_await showDatePicker(this, options);
    if (self && picked)
        self->setDate(*picked);
}

// Marks the field that the check refused and brings it into view. The general message is removed,
// so an older failure to save does not stand beside the new error.
void JourneyEntryEditor::invalid(const QString& field)
{
    m_errorField = field;
    m_errorMessage.reset();
    refresh();
    QWidget* target = nullptr;
    if (field == QLatin1String("amount"))
        target = m_amountField;
    else if (field == QLatin1String("rate"))
        target = m_rateField;
    else if (field == QLatin1String("payer") || field == QLatin1String("payers"))
        target = m_payerSelector;
    else if (field == QLatin1String("split"))
        target = m_splitError;
    // Scrolling waits for the event loop so that error texts which have just appeared are laid out
    // first. The target is guarded because a rebuild in between may delete it.
    const QPointer<QWidget> guarded(target);
    QTimer::singleShot(0, this, [this, guarded] {
        if (guarded)
            scrollTo(guarded);
    });
}

void JourneyEntryEditor::scrollTo(QWidget* target)
{
    // The position is calculated relative to the content, which requires the target to lie inside
    // it.
    if (!m_scroll || !m_content->isAncestorOf(target))
        return;
    const QPoint at = target->mapTo(m_content, QPoint(0, 0));
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int viewport = m_scroll->viewport()->height();
    // Moves no further than needed and leaves a margin of 20. With a viewport of 600 at position
    // 0, a target at 700 with a height of 50 gives 700 + 50 - 600 + 20 = 170, so it ends 20 above
    // the lower edge. A target already in full view changes nothing.
    int wanted = bar->value();
    if (at.y() < bar->value())
        wanted = at.y() - 20;
    else if (at.y() + target->height() > bar->value() + viewport)
        wanted = at.y() + target->height() - viewport + 20;
    wanted = std::clamp(wanted, bar->minimum(), bar->maximum());
    if (wanted == bar->value())
        return;
    Motion::animate(bar, "scroll", bar->value(), wanted, kScrollMs,
        [bar](const QVariant& v) { bar->setValue(v.toInt()); });
}

void JourneyEntryEditor::setSaving(bool saving)
{
    m_saving = saving;
    refresh();
}

// Sends the record against the group held in m_group, so after a conflict replaceGroup() has to
// run first. The request id is the one save() has prepared.
QCoro::Task<JourneyGroup> JourneyEntryEditor::commit(Json record)
{
    Json data = Json::object();
    data["entry"] = std::move(record);
    const JourneyGroups groups = m_args.groups;
    co_return co_await groups.change(m_group, QStringLiteral("save_entry"), std::move(data), m_requestId);
}

// Takes over the group's newer state without touching what the user has entered. Members who are
// new in it get empty slots but do not become participants.
void JourneyEntryEditor::replaceGroup(const JourneyGroup& group)
{
    m_group = group;
    QList<Json> rows;
    try {
        rows = m_group.rows();
    } catch (const Error&) { }
    for (const Json& row : rows) {
        const QString id = stringOrEmpty(row, "id");
        if (!m_form.shareTexts.contains(id))
            m_form.shareTexts.insert(id, QString());
        if (!m_form.payerAmountTexts.contains(id))
            m_form.payerAmountTexts.insert(id, QString());
    }
}

// Checks the form, sends the record, and on a conflict compares the server's entry with the one
// the editor started from. It ends by closing with the new group or by returning the form to the
// user with its contents intact.
QCoro::Task<void> JourneyEntryEditor::save()
{
    if (m_saving)
        co_return;
    const JourneyEntryCheck check
        = journeyEntryRecord(m_form, groupCurrency(), journeyKind(textsOf(this), m_form.kind));
    if (!check.errorField.isEmpty()) {
        invalid(check.errorField);
        co_return;
    }
    // From here on members are reached through this pointer after each wait, since the editor can
    // be deleted in the meantime.
    QPointer<JourneyEntryEditor> self(this);
    m_errorField.clear();
    m_errorMessage.reset();
    setSaving(true);

    const QString payload = dumpJson(check.record);
    // Trying again with an unchanged record repeats the same request id, and any change to the
    // record brings a new one. A repeated attempt can thus be told apart from a different save.
    if (payload != m_lastPayload || m_requestId.isEmpty()) {
        m_requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_lastPayload = payload;
    }

    std::optional<JourneyGroup> saved;
    std::exception_ptr failure;
    bool conflict = false;
    bool declined = false;
    try {
        saved = co_await commit(check.record);
    } catch (const JourneyConflict&) {
        // Just noted here, because C++ does not allow waiting on a coroutine inside a catch block
        // and the conflict needs further requests.
        conflict = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (conflict) {
        try {
            if (!self || self->m_closed)
                co_return;
            const JourneyGroups groups = self->m_args.groups;
            const JourneyGroup fresh = co_await groups.get(self->m_group.id());
            if (!self || self->m_closed)
                co_return;
            // The comparison covers this one entry. If somebody changed another part of the group,
            // both texts are equal and the save goes on without a question. The same holds for a
            // new entry, which is absent on both sides.
            const std::optional<Json> server = entryWithId(fresh, self->m_form.entryId);
            const std::optional<Json> started = entryWithId(self->m_group, self->m_form.entryId);
            // Someone deleted the entry being edited: sending it again would bring it back.
            if (self->m_args.entry && !server)
                throw JourneyConflict();
            const QString serverText = server ? dumpJson(*server) : QString();
            const QString startedText = started ? dumpJson(*started) : QString();
            bool proceed = serverText == startedText;
            if (!proceed) {
                AppDialog* dialog
                    = conflictDialog(textsOf(self), server, stringOrEmpty(fresh.json(), "currency"));
                const QVariant answer = co_await showAppDialog(self, dialog);
                if (!self || self->m_closed)
                    co_return;
                // Only an explicit confirmation counts. A dialog closed in any other way returns
                // no true value and is treated as a refusal.
                proceed = answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
            }
            if (proceed) {
                // The fresh group must be in place before sending, or the second attempt would run
                // against the same outdated state. A further conflict is caught below and shown as
                // a message, without another round.
                self->replaceGroup(fresh);
                saved = co_await self->commit(check.record);
            } else {
                // A refusal is the user's own decision, so no error is shown and the form simply
                // becomes usable again.
                declined = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self || self->m_closed)
        co_return;
    if (saved) {
        // The request is complete, so its id must not be used for a later one.
        self->m_requestId.clear();
        self->m_lastPayload.clear();
        // Set directly and not through setSaving(), as there is no point in redrawing a form that
        // is about to close.
        self->m_saving = false;
        self->closeWith(saved);
        co_return;
    }
    if (failure && !declined)
        self->m_errorMessage = saveFailureText(textsOf(self), failure);
    self->setSaving(false);
}

// Removes the editor's route, with the saved group as its result or with an empty one when nothing
// was saved. The flag makes a second call do nothing, for instance when the session changes just
// after a save.
void JourneyEntryEditor::closeWith(const std::optional<JourneyGroup>& group)
{
    if (m_closed)
        return;
    Navigator* navigator = Navigator::of(this);
    Route* route = Navigator::routeOf(this);
    // Without a route there is nothing to remove, and the editor is not marked as closed.
    if (!navigator || !route)
        return;
    m_closed = true;
    m_session.cancel();
    // A running save had blocked leaving the page through refresh(), so the block is lifted before
    // the route is removed.
    route->setPopAllowed(true);
    navigator->removeRoute(
        route, group ? QVariant::fromValue(JourneyGroupResult { group->json() }) : QVariant());
}

} // namespace orvanta
