/*
 * Builds the form for one tour expense, checks the name and amount typed into it, and hands the
 * finished record to a callback. The text fields hold the name and amount, while the cost details
 * live in m_details and their selectors are replaced after a change. Saving and deleting are
 * coroutines of one pattern: turn back when busy or closed, lock the form, await the callback,
 * then close on success or unlock on failure. They share m_saving and m_closed, and after an await
 * they check that the editor still exists before they touch it.
 */
#include "journeys/ui/personal_tour_expense_editor.h"

#include "app_localizations.h"
#include "journeys/logic/journey_json.h"
#include "journeys/logic/journey_money.h"
#include "journeys/ui/tour_expense_fields.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace orvanta {

namespace {

const QString kEditorEuro = QStringLiteral("EUR");

// Without an entry the text is empty, so the constructor and build() need no separate case for a
// new expense.
QString expenseText(const std::optional<Json>& entry, const char* key)
{
    return entry ? stringOrEmpty(*entry, key) : QString();
}

} // namespace

PersonalTourExpenseEditor::PersonalTourExpenseEditor(PersonalTourExpenseEditorArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("personal-tour-expense-editor"));
    // A missing plan becomes an empty one, because fromEntry() below and rebuildFields()
    // dereference the pointer without a test.
    if (!m_args.plan)
        m_args.plan = std::make_shared<const TourExpensePlan>(Json::object(), TourExpenseCategories {});
    const QString stored = expenseText(m_args.entry, "id");
    // An entry without an id leaves m_id unset, so that id() draws one instead of the record
    // carrying an empty id.
    if (!stored.isEmpty())
        m_id = stored;
    // Must come before build(), which ends by handing these details to the selectors.
    m_details = TourExpenseDetails::fromEntry(m_args.entry, *m_args.plan);
    build();
}

PersonalTourExpenseEditor::~PersonalTourExpenseEditor()
{
    m_closed = true;
}

QString PersonalTourExpenseEditor::id()
{
    if (!m_id)
        m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return *m_id;
}

QString PersonalTourExpenseEditor::nameText() const
{
    return m_name->text();
}

QString PersonalTourExpenseEditor::amountText() const
{
    return m_amount->text();
}

QString PersonalTourExpenseEditor::nameError() const
{
    return m_name->errorText();
}

QString PersonalTourExpenseEditor::amountError() const
{
    return m_amount->errorText();
}

void PersonalTourExpenseEditor::setNameText(const QString& text)
{
    m_name->setText(text);
}

void PersonalTourExpenseEditor::setAmountText(const QString& text)
{
    m_amount->setText(text);
}

void PersonalTourExpenseEditor::updateDetails(const TourExpenseDetails& details)
{
    // The record is built when the save starts, so a change made now would show in the form
    // without being part of what is stored.
    if (m_saving)
        return;
    // Taken over at once, ahead of the deferred rebuild, so a save in between already writes the
    // new choice.
    m_details = details;
    // The selectors report from inside their own signal: rebuild them once it has returned.
    QTimer::singleShot(0, this, [this] { rebuildFields(); });
}

void PersonalTourExpenseEditor::build()
{
    const AppLocalizations& texts = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppBar(texts.journeyNewExpense(), this);
    m_bar->setObjectName(QStringLiteral("personal-expense-bar"));
    // Without a delete callback there is no button and m_delete stays null, which setSaving()
    // allows for.
    if (m_args.onDelete) {
        m_delete = new IconButton(MaterialIcons::deleteOutline, texts.remove(), m_bar);
        m_delete->setObjectName(QStringLiteral("personal-expense-delete"));
        connect(m_delete, &QAbstractButton::clicked, this,
            [this] { runDetached(remove(), QStringLiteral("tour expense delete")); });
        m_bar->addAction(m_delete);
    }
    outer->addWidget(m_bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(AppearanceScope::pageInsets(parent() ? parent() : this));
    column->setSpacing(0);
    const QMargins around(0, 8, 0, 8);
    // Enter in either field and the save button share this handler, so all three pass the same
    // checks in submit().
    const auto submitOnEnter = [this] { runDetached(submit(), QStringLiteral("tour expense save")); };

    m_name = new TextField(content);
    m_name->setObjectName(QStringLiteral("personal-expense-name"));
    m_name->input()->setMaxLength(kNameLength);
    m_name->addFormatter(std::make_shared<InitialCapitalization>());
    m_name->setText(expenseText(m_args.entry, "title"));
    connect(m_name, &TextField::submitted, this, submitOnEnter);
    column->addWidget(new LabeledInput(texts.name(), m_name, around, nullptr, false, content));

    m_amount = new TextField(content);
    m_amount->setObjectName(QStringLiteral("personal-expense-amount"));
    m_amount->input()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (m_args.entry) {
        // The stored number counts cents, so 1250 stands for 12.50 euros. An amount that is
        // missing, not a number or not reducible to an integer leaves the field empty, and
        // validate() then asks for one.
        const Json* amount = journey_json::field(*m_args.entry, "amount");
        const std::optional<qint64> minor
            = amount && amount->is_number() ? journey_json::truncatedInteger(*amount) : std::nullopt;
        if (minor)
            m_amount->setText(JourneyMoney::decimal(*minor, kEditorEuro));
    }
    connect(m_amount, &TextField::submitted, this, submitOnEnter);
    column->addWidget(new LabeledInput(
        texts.journeyAmount() + QStringLiteral(" (EUR)"), m_amount, around, nullptr, false, content));

    // The selectors get a container of their own, so rebuildFields() can exchange them without
    // disturbing their place in the column.
    auto* fields = new QWidget(content);
    m_fieldsBox = new QVBoxLayout(fields);
    m_fieldsBox->setContentsMargins(0, 8, 0, 8);
    column->addWidget(fields);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(20, 20, 20, 20);
    m_save = new AppButton(ButtonVariant::filled, MaterialIcons::check, texts.save(), bottom);
    m_save->setObjectName(QStringLiteral("personal-expense-save"));
    connect(m_save, &QPushButton::clicked, this, submitOnEnter);
    bottomLayout->addWidget(m_save, 1);
    outer->addWidget(bottom);

    // Needs m_fieldsBox, hence its place after the layout. The redrawn() it emits here comes
    // during construction, before a caller can have connected to it.
    rebuildFields();
    m_name->input()->setFocus();
}

void PersonalTourExpenseEditor::rebuildFields()
{
    if (m_fields) {
        // Hidden now but deleted later: the old selectors leave the page at once, while their
        // memory lasts until control is back in the event loop.
        m_fields->hide();
        m_fields->deleteLater();
    }
    // The callback holds a guarded pointer and does nothing once the editor is gone. The saving
    // state is passed along too, since a rebuild queued just before a save can run while that save
    // is under way.
    const QPointer<PersonalTourExpenseEditor> self(this);
    m_fields = new TourExpenseFields(
        *m_args.plan, m_details,
        [self](const TourExpenseDetails& details) {
            if (self)
                self->updateDetails(details);
        },
        !m_saving, m_fieldsBox->parentWidget());
    m_fieldsBox->addWidget(m_fields);
    emit redrawn();
}

std::optional<qint64> PersonalTourExpenseEditor::parse() const
{
    // Unreadable text raises JourneyMoneyError and ends in the same empty result as zero or a
    // negative amount: 0 cents is turned away, 1 cent passes.
    try {
        const qint64 amount = JourneyMoney::parse(m_amount->text(), kEditorEuro);
        if (amount > 0)
            return amount;
    } catch (const JourneyMoneyError&) { }
    return std::nullopt;
}

Json PersonalTourExpenseEditor::record()
{
    Json expense = Json::object();
    expense["id"] = toJson(id());
    // Trimmed just as validate() trims it, so a name that passed there is not stored empty.
    expense["title"] = toJson(m_name->text().trimmed());
    // submit() gets here after validate() has found an amount; the 0 serves callers that ask for
    // the record of an unfinished form.
    expense["amount"] = parse().value_or(0);
    expense["tour_cost"] = m_details.toJson();
    return expense;
}

bool PersonalTourExpenseEditor::validate()
{
    const AppLocalizations& texts = textsOf(this);
    // Both checks run before either message is set, so two errors can show together, and a field
    // that now passes loses its old message.
    const bool nameOk = !m_name->text().trimmed().isEmpty();
    const bool amountOk = parse().has_value();
    m_name->setErrorText(nameOk ? QString() : texts.tourCostEnterName());
    m_amount->setErrorText(amountOk ? QString() : texts.journeyInvalidAmount());
    // With both fields wrong, the focus goes to the name, the upper of the two.
    if (!nameOk)
        m_name->input()->setFocus();
    else if (!amountOk)
        m_amount->input()->setFocus();
    return nameOk && amountOk;
}

// Locks the form before a callback is awaited and unlocks it when that reports failure. After
// success it stays locked, and close() takes the page away.
void PersonalTourExpenseEditor::setSaving(bool saving)
{
    m_saving = saving;
    m_name->setEnabled(!saving);
    m_amount->setEnabled(!saving);
    m_save->setEnabled(!saving);
    if (m_delete)
        m_delete->setEnabled(!saving);
    if (m_fields)
        m_fields->setEnabled(!saving);
    // Leaving mid-save would drop a write that may still land.
    if (Route* route = Navigator::routeOf(this))
        route->setPopAllowed(!saving);
    emit redrawn();
}

void PersonalTourExpenseEditor::close()
{
    Navigator* navigator = Navigator::of(this);
    Route* route = Navigator::routeOf(this);
    if (m_closed || !navigator || !route)
        return;
    // Set before the route goes, so that a second call, or a coroutine resuming meanwhile, turns
    // back.
    m_closed = true;
    // Lifts the ban on popping that setSaving(true) placed on the route.
    route->setPopAllowed(true);
    navigator->removeRoute(route);
}

QCoro::Task<void> PersonalTourExpenseEditor::submit()
{
    // A second Enter or click during a save ends here, so one expense is not sent twice at the
    // same time.
    if (m_saving || m_closed || !validate())
        co_return;
    // Kept in the coroutine's own frame, because the editor may be destroyed during the wait and
    // could not be asked itself.
    const AliveToken alive = m_alive.token();
    setSaving(true);
    // A copy, so the callable outlives the wait even if the editor and its m_args do not.
    const auto save = m_args.onSave;
    bool stored = false;
    if (save)
        stored = co_await save(record());
    // The token is tested first: m_closed can be read only while the editor exists.
    if (!alive || m_closed)
        co_return;
    if (stored) {
        close();
        co_return;
    }
    setSaving(false);
}

QCoro::Task<void> PersonalTourExpenseEditor::remove()
{
    if (m_saving || m_closed || !m_args.onDelete)
        co_return;
    const AppLocalizations& texts = textsOf(this);
    const AliveToken alive = m_alive.token();
    ConfirmationQuestion question;
    question.title = texts.remove();
    // Shows the name as typed at this moment, which may differ from the stored title.
    question.text = m_name->text();
    question.confirmLabel = texts.remove();
    question.dialogName = QStringLiteral("personal-expense-delete-dialog");
    question.cancelName = QStringLiteral("personal-expense-delete-cancel");
    question.confirmName = QStringLiteral("personal-expense-delete-confirm");
    const bool yes = co_await askConfirmation(this, std::move(question));
    // The form is not locked while the question is open, so the state is checked anew: the editor
    // may be gone, closed or busy saving by the time the answer comes.
    if (!yes || !alive || m_closed || m_saving)
        co_return;
    setSaving(true);
    const auto erase = m_args.onDelete;
    const bool deleted = co_await erase();
    if (!alive || m_closed)
        co_return;
    if (deleted) {
        close();
        co_return;
    }
    // After a failed delete the typed texts are still there and the user can try again.
    setSaving(false);
}

} // namespace orvanta
