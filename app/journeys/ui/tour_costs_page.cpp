/*
 * Loads a tour's cost sheet, together with its journey group when a group id was given, and shows
 * total, budget and grouped expenses as one scrolling page. reload() numbers each load, loadInto()
 * keeps the result in m_load, and rebuild() makes the content afresh from it. Edits pass through
 * run(), which admits one at a time; a personal expense, the budget or a category is written by
 * update() with the revision of the sheet the edit began from, while a group's expenses go to the
 * journey entry editor. Page and dialog may vanish while a coroutine waits, so an alive token is
 * checked before members are touched.
 */
#include "journeys/ui/tour_costs_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/date_format.h"
#include "core/errors.h"
#include "journeys/logic/journey_money.h"
#include "journeys/ui/journey_entry_editor.h"
#include "journeys/ui/personal_tour_expense_editor.h"
#include "journeys/ui/tour_expense_fields.h"
#include "links/journeys.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/shared/action_group.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcTourCosts, "orvanta.journeys.tour_costs")

constexpr char32_t kCategoryIcon = 0xe574; // category
constexpr char32_t kEditIcon = 0xe3c9; // edit
// The two limits are input lengths in characters, one for amounts and one for category names;
// whether a text is acceptable is left to the dialog's validator.
constexpr int kValueNumericLength = 16;
constexpr int kValueNameLength = 50;

// Used by currency() while no group is loaded, and when the group's own code is empty or cannot be
// read.
const QString kCostsEuro = QStringLiteral("EUR");

// The parent must not be null, since the theme and its font families are looked up through it.
// Without a name the label keeps an empty object name.
QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    const ThemeData& theme = Theme::of(parent);
    label->setFont(style.font(theme.fontFamilies));
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A label above a value; the value in the title-medium style.
QWidget* budgetValue(const QString& label, const QString& value, QWidget* parent, const QString& name,
    std::optional<QColor> color = std::nullopt)
{
    // The name goes on the box, and its two labels derive theirs from it: "tour-costs-total" gives
    // "tour-costs-total-label" and "tour-costs-total-value".
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const ThemeData& theme = Theme::of(parent);
    column->addWidget(styledLabel(label, theme.text.bodySmall, box, name + QStringLiteral("-label")));
    QLabel* shown = styledLabel(value, theme.text.titleMedium, box, name + QStringLiteral("-value"));
    if (color)
        shown->setStyleSheet(QStringLiteral("color: %1").arg(color->name()));
    column->addWidget(shown);
    return box;
}

// The budget's bar: the share of the budget spent, in the error colour once it is overspent.
class BudgetBar : public QWidget {
public:
    // The fraction is painted as given, without clamping, so the caller passes a share between 0
    // and 1. Overspending is told by `over` alone, which changes the colour and not the length.
    BudgetBar(double fraction, bool over, QWidget* parent)
        : QWidget(parent)
        , m_fraction(fraction)
        , m_over(over)
    {
        setObjectName(QStringLiteral("tour-costs-budget-bar"));
        // Read by the tests and by assistive tools.
        setProperty("fraction", fraction);
        setProperty("over", over);
        setAccessibleName(textsOf(parent).tourCostBudget());
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    double fraction() const { return m_fraction; }
    QColor barColor() const
    {
        const ThemeData& theme = Theme::of(this);
        return m_over ? theme.colors.error : theme.colors.primary;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ThemeData& theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors.secondaryContainer);
        painter.drawRoundedRect(rect(), 3, 3);
        // At a width of 200 and a fraction of 0.25 the bar is 50 wide and starts at 0; right to
        // left it is moved to cover 150 to 200, so it still grows from the leading edge.
        QRectF bar(0, 0, width() * m_fraction, height());
        if (layoutDirection() == Qt::RightToLeft)
            bar.moveRight(width());
        painter.setBrush(barColor());
        painter.drawRoundedRect(bar, 3, 3);
    }

private:
    double m_fraction;
    bool m_over;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The value dialog

TourCostValueDialog::TourCostValueDialog(TourCostValueSave onSave, TourCostValueCheck validator,
    const QString& initial, bool numeric, QWidget* parent)
    : QWidget(parent)
    , m_onSave(std::move(onSave))
    , m_validator(std::move(validator))
{
    setObjectName(QStringLiteral("tour-cost-value"));
    // Without a parent the dialog looks up the texts through itself.
    const AppLocalizations& texts = textsOf(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_field = new TextField(this);
    m_field->setObjectName(QStringLiteral("tour-cost-value-field"));
    m_field->setLabel(numeric ? texts.journeyAmount() : texts.name());
    m_field->input()->setMaxLength(numeric ? kValueNumericLength : kValueNameLength);
    m_field->input()->setInputMethodHints(numeric ? Qt::ImhFormattedNumbersOnly : Qt::ImhNone);
    m_field->setText(initial);
    connect(m_field, &TextField::submitted, this,
        [this] { runDetached(save(), QStringLiteral("tour cost value")); });
    column->addWidget(m_field);

    m_cancel = new AppButton(ButtonVariant::text, texts.cancel(), this);
    m_cancel->setObjectName(QStringLiteral("tour-cost-value-cancel"));
    // A click that still arrives during a save is dropped here, so the dialog cannot close before
    // the outcome is known.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_saving)
            closeRoute(this);
    });
    m_save = new AppButton(ButtonVariant::filled, texts.save(), this);
    m_save->setObjectName(QStringLiteral("tour-cost-value-save"));
    m_save->setDefault(true);
    connect(m_save, &QAbstractButton::clicked, this,
        [this] { runDetached(save(), QStringLiteral("tour cost value")); });
    column->addWidget(new DialogActions({ m_cancel, m_save }, this));
    // The dialog is placed on its route only after this; the field takes the keyboard once shown.
    QTimer::singleShot(0, m_field->input(), [input = m_field->input()] { input->setFocus(); });
}

// Gives the text as typed; save() trims its own copy before checking and storing it.
QString TourCostValueDialog::text() const
{
    return m_field->text();
}

void TourCostValueDialog::setText(const QString& text)
{
    m_field->setText(text);
}

QString TourCostValueDialog::errorText() const
{
    return m_field->errorText();
}

// Checks the text, hands it to the save callback and closes only when that reports success. After
// a failed save the dialog stays open with the typed text, so the user can try again.
QCoro::Task<void> TourCostValueDialog::save()
{
    // Return in the field and the Save button both lead here; the second of two quick requests
    // ends at once instead of writing twice.
    if (m_saving)
        co_return;
    const QString text = m_field->text().trimmed();
    // A dialog made without a validator accepts every text, the empty one included.
    const std::optional<QString> error = m_validator ? m_validator(text) : std::nullopt;
    // Set on success as well: an empty string takes away the error left by an earlier attempt.
    m_field->setErrorText(error.value_or(QString()));
    if (error) {
        emit redrawn();
        co_return;
    }
    // Taken before the wait, because the dialog may be deleted during it and m_saving could then
    // no longer be read.
    const AliveToken alive = m_alive.token();
    m_saving = true;
    refresh();
    // The copy lives in this coroutine's frame. The callback is itself a coroutine that reads its
    // captures from the callable, so they must survive the wait even if the dialog, and m_onSave
    // with it, is destroyed.
    const TourCostValueSave onSave = m_onSave;
    // Without a callback the text counts as stored and the dialog simply closes.
    const bool stored = onSave ? co_await onSave(text) : true;
    if (!alive)
        co_return;
    if (stored) {
        // refresh() forbade popping when the save began, so the route must be released before it
        // is asked to close.
        if (Route* route = Navigator::routeOf(this))
            route->setPopAllowed(true);
        closeRoute(this, true);
        co_return;
    }
    // Reached only when the save reported failure: the field, both buttons and the route's pop are
    // released again.
    m_saving = false;
    refresh();
}

// Brings the controls and the route in line with m_saving; call it after each change of that flag
// while the dialog stays open.
void TourCostValueDialog::refresh()
{
    m_field->setEnabled(!m_saving);
    m_cancel->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving);
    // Neither the back action nor a tap beside the dialog may drop a save under way.
    if (Route* route = Navigator::routeOf(this))
        route->setPopAllowed(!m_saving);
    emit redrawn();
}

// ---------------------------------------------------------------------------------------------
// The page

TourCostsPage::TourCostsPage(const TourCostsArgs& args, QWidget* parent)
    : QWidget(parent)
    , m_store(args.store)
    , m_tour(args.tour)
    , m_groupId(args.groupId)
    , m_clock(args.clock ? args.clock : &Clock::system())
{
    setObjectName(QStringLiteral("tour-costs-page"));
    // build() comes before the first reload(), since rebuild() does nothing without the scroll
    // area and otherwise relies on the list, the add button and the bottom bar.
    build();
    // The listener holds the token as well as `this`, and tests the token first: open() reads
    // members and must not run on a destroyed page.
    const AliveToken alive = m_alive.token();
    if (m_store)
        m_session = m_store->sessionChanges().listen([this, alive](bool) {
            // Another account must not see this one's figures, nor see them replaced late.
            if (alive && open())
                reload();
        });
    reload();
}

TourCostsPage::~TourCostsPage()
{
    // From here open() answers false. The raised generation also outdates a load still under way,
    // and cancelling the subscription stops further session changes from reaching the page.
    m_closed = true;
    ++m_generation;
    m_session.cancel();
}

// Tells whether the page may still load, redraw or show messages. Callers resuming from a wait
// test their alive token before this, as it reads members.
bool TourCostsPage::open() const
{
    if (m_closed)
        return false;
    // A page without a route counts as open: the constructor already calls reload(), before the
    // page has been pushed.
    const Route* route = Navigator::routeOf(this);
    if (!route)
        return true;
    // A navigator being torn down has let go of its routes before it answers their pushes.
    const Navigator* navigator = Navigator::of(this);
    return route->isActive() && navigator && navigator->currentRoute();
}

JourneyGroups TourCostsPage::groups() const
{
    return JourneyGroups(m_store, m_clock);
}

QString TourCostsPage::money(qint64 amount, const QString& currency) const
{
    return tourCostMoney(amount, currency, displayLocale(textsOf(this)));
}

// The currency used for each amount on the page: the group's code where it can be read and is not
// empty, otherwise euro. A group that throws an Error therefore does not stop the page from being
// drawn.
QString TourCostsPage::currency() const
{
    if (m_load && m_load->group) {
        try {
            const QString code = m_load->group->currency();
            if (!code.isEmpty())
                return code;
        } catch (const Error&) { }
    }
    return kCostsEuro;
}

// Prefers the tour held by the loaded group, if it is an object, over the record the page was
// opened with, so a group page follows the tour as last loaded.
Json TourCostsPage::tourRecord() const
{
    if (m_load && m_load->group) {
        try {
            if (const std::optional<Json> tour = m_load->group->tour(); tour && tour->is_object())
                return *tour;
        } catch (const Error&) { }
    }
    return m_tour;
}

// Built anew at each call from the current tour, language and category names. It is shared and
// constant so that editors and button handlers can keep it after a reload has replaced m_load.
std::shared_ptr<const TourExpensePlan> TourCostsPage::plan() const
{
    const Json names = m_load ? m_load->costs.categoryNames() : Json::object();
    return std::make_shared<const TourExpensePlan>(tourRecord(), tourExpenseCategories(textsOf(this), names));
}

// A personal tour takes its expenses from the cost sheet. A group tour takes them from the group's
// entries, of which just the objects of kind "expense" count. An Error while reading leaves what
// was collected so far, possibly nothing.
QList<Json> TourCostsPage::entries() const
{
    if (!m_load)
        return {};
    if (!m_load->group)
        return m_load->costs.entries();
    QList<Json> expenses;
    try {
        for (const Json& entry : m_load->group->entries())
            if (entry.is_object() && optionalString(entry, "kind") == QStringLiteral("expense"))
                expenses.append(entry);
    } catch (const Error&) { }
    return expenses;
}

// Before the first load no entry opens. For a group the user's role and id are passed on too; if
// reading either throws an Error, what could not be read stays empty and tourCostEntryOpens
// decides with that.
bool TourCostsPage::entryOpens(const Json& entry) const
{
    if (!m_load)
        return false;
    QString role, myId;
    if (m_load->group) {
        try {
            role = m_load->group->role();
            myId = m_load->group->myId();
        } catch (const Error&) { }
    }
    return tourCostEntryOpens(m_load->costs.editable(), m_load->group.has_value(), role, myId, entry);
}

// Returns no value when the text is acceptable, which is how TourCostValueDialog recognises a text
// it may save.
std::optional<QString> TourCostsPage::budgetError(const QString& text, const QString& currency) const
{
    if (tourBudgetInput(text, currency).valid)
        return std::nullopt;
    return textsOf(this).journeyInvalidAmount();
}

// The category's own id is passed along with the name, so the check can tell the category being
// renamed from the others.
std::optional<QString> TourCostsPage::categoryNameError(
    const TourExpenseCategories& categories, const QString& id, const QString& name) const
{
    if (tourCategoryNameFree(categories, id, name))
        return std::nullopt;
    return textsOf(this).tourCostCategoryNameError();
}

void TourCostsPage::setGrouping(TourCostGrouping grouping)
{
    // Grouping is only a view of the entries already in m_load, so a change needs a rebuild but no
    // request.
    if (m_grouping == grouping)
        return;
    m_grouping = grouping;
    rebuild();
}

// --- Loading and writing ---

void TourCostsPage::reload()
{
    // Each load gets its own generation. If load 4 is still waiting when load 5 begins, the answer
    // to 4 no longer matches m_generation and is dropped, whichever arrives first.
    if (!open())
        return;
    const quint64 generation = ++m_generation;
    m_loading = true;
    // Draws the waiting state at once: the spinner on a first load, or the Retry button disabled
    // after a failure.
    rebuild();
    runDetached(loadInto(generation), QStringLiteral("tour costs"));
}

QCoro::Task<void> TourCostsPage::loadInto(quint64 generation)
{
    // Exceptions end here: a failed load is logged and leads to the Retry view, not to whoever
    // started the task.
    const AliveToken alive = m_alive.token();
    std::optional<TourCostsLoad> result;
    try {
        result = co_await load();
    } catch (const std::exception& error) {
        qCInfo(lcTourCosts) << "the tour costs could not be loaded:" << error.what();
    }
    // The order matters, as the token must be checked before any member is read. An outdated load
    // leaves m_loading set, because the newer one is still running and will clear it.
    if (!alive || !open() || generation != m_generation)
        co_return;
    m_loading = false;
    if (result) {
        m_load = std::move(result);
        m_failed = false;
    } else {
        // An earlier m_load is kept but not shown, since buildContent() tests m_failed before it
        // draws the sheet.
        m_failed = true;
    }
    rebuild();
}

QCoro::Task<TourCostsLoad> TourCostsPage::load()
{
    // The sheet and the group are asked for at once; either failing fails the load.
    Completion<TourCosts> sheet;
    // Both requests are started before either is awaited, so the page waits for the slower one and
    // not for the sum of the two.
    settleInto<TourCosts>(request(QStringLiteral("get")), sheet);
    std::optional<Completion<JourneyGroup>> group;
    if (m_groupId) {
        group.emplace();
        settleInto<JourneyGroup>(groups().get(*m_groupId), *group);
    }
    TourCostsLoad loaded;
    // A failure of the sheet is held back until the group has settled too, so neither request is
    // left unawaited. If both fail, the sheet's error is the one reported.
    std::exception_ptr failure;
    try {
        loaded.costs = co_await Completion<TourCosts>(sheet);
    } catch (...) {
        failure = std::current_exception();
    }
    if (group) {
        try {
            loaded.group = co_await Completion<JourneyGroup>(*group);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return loaded;
}

QCoro::Task<TourCosts> TourCostsPage::request(
    QString action, std::optional<Json> data, std::optional<qint64> expected)
{
    // A page without a store fails here. As this is a coroutine, the error reaches the code
    // awaiting the task, where load() or update() deals with it like any failed request.
    PlacesStore* store = m_store;
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    Json arguments = Json::object();
    // A group tour is addressed by its group id, a personal one by the "id" of the record the page
    // was opened with; the "group" flag tells which of the two was sent.
    arguments["id"] = toJson(m_groupId ? *m_groupId : optionalString(m_tour, "id").value_or(QString()));
    arguments["group"] = m_groupId.has_value();
    arguments["action"] = toJson(action);
    if (data)
        arguments["data"] = *data;
    // Only writes pass a revision, namely that of the sheet the edit started from; "get" leaves it
    // out.
    if (expected)
        arguments["expected"] = *expected;
    Clock* clock = m_clock;
    // Store and clock were copied into locals, so nothing after this wait needs the page itself.
    const Json answer = co_await withTimeout(
        store->travel(TravelOperation::tourCosts, std::move(arguments)), kRequestTimeoutMs, {}, *clock);
    co_return TourCosts::fromAnswer(answer);
}

// Sends one change and reports whether it was stored. It does not throw for a std::exception, so
// the dialog or editor awaiting it gets a plain false and can stay open.
QCoro::Task<bool> TourCostsPage::update(TourCosts costs, QString action, Json data)
{
    const AliveToken alive = m_alive.token();
    bool stored = false;
    try {
        co_await request(action, std::move(data), costs.revision());
        stored = true;
    } catch (const std::exception& error) {
        qCInfo(lcTourCosts) << "the tour costs write" << action << "failed:" << error.what();
    }
    // If the page has gone, the true outcome is still returned, but neither the reload nor the
    // message is attempted.
    if (!alive || !open())
        co_return stored;
    // The reload fetches the new revision along with the figures. It starts while the dialog or
    // editor that asked for the write is still open.
    if (stored)
        reload();
    else
        showSnackBar(this, textsOf(this).operationFailed());
    co_return stored;
}

// Runs one editing action from start to finish and ignores further ones meanwhile. The action is
// taken by value on purpose: its coroutine reads the lambda's captures from this object, so the
// callable has to live in this frame until the action ends.
QCoro::Task<void> TourCostsPage::run(std::function<QCoro::Task<void>()> action)
{
    if (m_busy || !open())
        co_return;
    const AliveToken alive = m_alive.token();
    m_busy = true;
    refreshEnabled();
    // The error is held so that the controls are released first, and is then passed on to the
    // caller.
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // A page that is gone or closed is left untouched; its flag and buttons no longer matter.
    if (alive && open()) {
        m_busy = false;
        refreshEnabled();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// --- Editing ---

QCoro::Task<void> TourCostsPage::expense(TourCosts costs, std::optional<JourneyGroup> group,
    std::shared_ptr<const TourExpensePlan> plan, std::optional<Json> entry)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const AliveToken alive = m_alive.token();
    // The group branch gives the editor the groups service and the group's own record, so no save
    // callback is passed. The personal branch supplies callbacks that write through update().
    if (group) {
        JourneyEntryEditorArgs args;
        args.groups = groups();
        args.group = group->json();
        args.entry = entry;
        args.kind = QStringLiteral("expense");
        args.plan = plan;
        args.clock = m_clock;
        co_await navigator->pushPage(
            new JourneyEntryEditor(std::move(args)), QStringLiteral("journey-entry"));
    } else {
        // The callbacks live in the editor, which may still call them once the page is gone; they
        // then report failure instead of reaching a deleted page.
        const QPointer<TourCostsPage> self(this);
        PersonalTourExpenseEditorArgs args;
        args.entry = entry;
        args.plan = plan;
        args.onSave = [self, costs](Json record) -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            Json data = Json::object();
            data["expense"] = std::move(record);
            co_return co_await self->update(costs, QStringLiteral("save_expense"), std::move(data));
        };
        const QString id = entry ? optionalString(*entry, "id").value_or(QString()) : QString();
        // Deleting is offered only for an existing expense; a new one gets no callback.
        if (entry)
            args.onDelete = [self, costs, id]() -> QCoro::Task<bool> {
                if (!self)
                    co_return false;
                Json data = Json::object();
                data["id"] = toJson(id);
                co_return co_await self->update(costs, QStringLiteral("delete_expense"), std::move(data));
            };
        co_await navigator->pushPage(
            new PersonalTourExpenseEditor(std::move(args)), QStringLiteral("personal-tour-expense"));
    }
    // Reloaded from the event loop: the editor's route may close as its navigator goes away.
    if (alive && open())
        QTimer::singleShot(0, this, [this] {
            if (open())
                reload();
        });
}

// Opens the budget dialog and stores the amount in the currency shown when the edit began, even if
// a reload changes the page's currency meanwhile.
QCoro::Task<void> TourCostsPage::budget(TourCosts costs, QString currency)
{
    const AppLocalizations& texts = textsOf(this);
    const QPointer<TourCostsPage> self(this);
    const std::optional<qint64> current = costs.budget();
    TourCostValueCheck check = [self, currency](const QString& text) -> std::optional<QString> {
        return self ? self->budgetError(text, currency) : std::nullopt;
    };
    TourCostValueSave save = [self, costs, currency](QString text) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        // The dialog's check only answers yes or no, so the text is parsed again here to obtain
        // the amount.
        const TourBudgetInput input = tourBudgetInput(text, currency);
        if (!input.valid)
            co_return false;
        Json data = Json::object();
        // Input that is valid but carries no amount is sent as an explicit null, so the key is
        // always present in a set_budget request.
        data["budget"] = input.budget ? Json(*input.budget) : Json(nullptr);
        co_return co_await self->update(costs, QStringLiteral("set_budget"), std::move(data));
    };
    // The field starts with the current budget as a decimal text, or empty when none is set.
    co_await editValue(std::move(save), texts.tourCostBudget(), std::move(check),
        current ? JourneyMoney::decimal(*current, currency) : QString(), true);
}

// Works in two steps: a dialog lists the categories and closes with the one picked, then a second
// dialog asks for its name. Plan and sheet are those shown when the button was built.
QCoro::Task<void> TourCostsPage::categories(TourCosts costs, std::shared_ptr<const TourExpensePlan> plan)
{
    const AppLocalizations& texts = textsOf(this);
    const AliveToken alive = m_alive.token();
    auto* dialog = new AppDialog(texts.tourCostCategories());
    dialog->setObjectName(QStringLiteral("tour-cost-categories-dialog"));
    auto* list = new QWidget(dialog);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto& category : plan->categories()) {
        auto* row = new ListRow(list);
        row->setObjectName(QStringLiteral("tour-cost-category-") + category.first);
        row->setTitle(category.second);
        row->setTrailingIcon(kEditIcon, 18);
        const QString id = category.first;
        row->setOnTap([dialog, id] { closeRoute(dialog, id); });
        column->addWidget(row);
    }
    auto* add = new ListRow(list);
    add->setObjectName(QStringLiteral("tour-cost-add-category"));
    add->setLeadingIcon(MaterialIcons::add);
    add->setTitle(texts.tourCostAddCategory());
    // An empty string stands for adding a category, whereas the rows above close the dialog with
    // their category's id.
    add->setOnTap([dialog] { closeRoute(dialog, QString()); });
    column->addWidget(add);
    dialog->setBody(list);
    const QVariant chosen = co_await showAppDialog(this, dialog);
    // Dismissing the dialog yields something other than a string, which this test tells apart from
    // the empty string meaning "add". Without it a dismissal would open the dialog for a new name.
    if (!alive || !open() || chosen.metaType() != QMetaType::fromType<QString>())
        co_return;

    const QString picked = chosen.toString();
    const bool adding = picked.isEmpty();
    // The id of a new category is made before the name is asked for, so the name check, the save
    // and any repeated attempt use the same one.
    const QString id = adding ? QUuid::createUuid().toString(QUuid::WithoutBraces) : picked;
    const QString title
        = adding ? textsOf(this).tourCostAddCategory() : textsOf(this).tourCostRenameCategory();
    const QString initial
        = adding ? QString() : tourCostCategoryName(plan->categories(), id).value_or(QString());
    const QPointer<TourCostsPage> self(this);
    const TourExpenseCategories shown = plan->categories();
    TourCostValueCheck check = [self, shown, id](const QString& text) -> std::optional<QString> {
        return self ? self->categoryNameError(shown, id, text) : std::nullopt;
    };
    // Captures the id and not the name: adding and renaming are the same request, told apart only
    // by whether the sheet knows the id.
    TourCostValueSave save = [self, costs, id](QString text) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        Json data = Json::object();
        data["id"] = toJson(id);
        data["name"] = toJson(text.trimmed());
        co_return co_await self->update(costs, QStringLiteral("save_category"), std::move(data));
    };
    co_await editValue(std::move(save), title, std::move(check), initial, false);
}

// Returns once the dialog has closed. Its result is not needed, because the save has already run
// inside the dialog through onSave.
QCoro::Task<void> TourCostsPage::editValue(
    TourCostValueSave onSave, QString title, TourCostValueCheck validator, QString initial, bool numeric)
{
    auto* dialog = new AppDialog(title);
    dialog->setObjectName(QStringLiteral("tour-cost-value-dialog"));
    dialog->setBody(
        new TourCostValueDialog(std::move(onSave), std::move(validator), initial, numeric, dialog));
    co_await showAppDialog(this, dialog);
}

// --- The screen ---

void TourCostsPage::build()
{
    // Makes the parts that last as long as the page: the bar, the list, the scroll area and the
    // bottom button. What scrolls is made by buildContent() and replaced at each rebuild.
    const AppLocalizations& texts = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppBar(texts.tourCosts(), this);
    m_bar->setObjectName(QStringLiteral("tour-costs-app-bar"));
    outer->addWidget(m_bar);

    m_list = new TourCostList(this);
    m_list->hide();
    // While the page is busy a tap is ignored; the rows keep their look.
    connect(m_list, &TourCostList::expenseTapped, this, &TourCostsPage::openExpense);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("tour-costs-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll, 1);

    m_bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(m_bottom);
    bottomLayout->setContentsMargins(20, 20, 20, 20);
    m_add = new AppButton(ButtonVariant::filled, MaterialIcons::add, texts.tourCostAddExpense(), m_bottom);
    m_add->setObjectName(QStringLiteral("tour-costs-add"));
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (!m_load)
            return;
        // The sheet, group and plan are copied at the click, so a reload that replaces m_load
        // while the editor is open does not change what the editor works on.
        const TourCosts costs = m_load->costs;
        const std::optional<JourneyGroup> group = m_load->group;
        const std::shared_ptr<const TourExpensePlan> shownPlan = plan();
        const QPointer<TourCostsPage> self(this);
        std::function<QCoro::Task<void>()> action = [self, costs, group, shownPlan]() -> QCoro::Task<void> {
            if (self)
                co_await self->expense(costs, group, shownPlan, std::nullopt);
        };
        runDetached(run(std::move(action)), QStringLiteral("tour expense"));
    });
    bottomLayout->addWidget(m_add, 1);
    outer->addWidget(m_bottom);
}

// Replaces the whole scrolled content. It is the one way state reaches the screen, so call it
// after changing m_load, m_failed, m_loading or m_grouping.
void TourCostsPage::rebuild()
{
    if (!m_scroll)
        return;
    // Cleared before buildContent(), which enters the new content's buttons; the old ones are
    // about to be deleted.
    m_busyControls.clear();
    QWidget* content = buildContent();
    // A reload keeps the reader's place in the list.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The old content may hold the button whose click led here (Retry, the groupings): it goes
    // once that click has returned.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(content);
    m_content = content;
    m_scroll->verticalScrollBar()->setValue(scrolled);
    // Adding is offered only over a sheet that is loaded, shown and editable. During a later
    // reload the button stays, as m_load is kept.
    m_bottom->setVisible(m_load.has_value() && !m_failed && m_load->costs.editable());
    refreshEnabled();
}

void TourCostsPage::refreshEnabled()
{
    // The entries are guarded pointers, so a button deleted with its content is skipped. The add
    // button is handled on its own because it is not part of the content.
    for (const QPointer<QWidget>& control : std::as_const(m_busyControls))
        if (control)
            control->setEnabled(!m_busy);
    m_add->setEnabled(!m_busy);
    emit redrawn();
}

// Yields one of three views: the spinner before any result, the Retry button after a failure, or
// the sheet. The content has no parent until rebuild() puts it in the scroll area.
QWidget* TourCostsPage::buildContent()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(AppearanceScope::pageInsets(parent() ? parent() : this));
    column->setSpacing(0);
    // The list outlives the content it stands in; it is put back below when there is a sheet.
    m_list->hide();
    // This must happen before rebuild() discards the old content, whose deletion would otherwise
    // take the list with it as a child and leave m_list dangling.
    m_list->setParent(this);

    // The first load shows a spinner; a later one keeps what was shown (content or failure).
    if (!m_load && !m_failed) {
        auto* spinner = new CircularProgress(content);
        spinner->setObjectName(QStringLiteral("tour-costs-loading"));
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
        return content;
    }
    if (m_failed) {
        auto* retry = new AppButton(ButtonVariant::outlined, texts.retry(), content);
        retry->setObjectName(QStringLiteral("tour-costs-retry"));
        // Pressing Retry sets m_loading and rebuilds, so the button is replaced by a disabled one
        // until the load settles.
        retry->setEnabled(!m_loading);
        connect(retry, &QPushButton::clicked, this, [this] { reload(); });
        column->addStretch(1);
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch(1);
        return content;
    }

    // The total, the empty message and the list's visibility all derive from this list; sections()
    // reads the entries again from the same m_load.
    const QList<Json> shown = entries();
    const Json tour = tourRecord();
    column->addWidget(styledLabel(optionalString(tour, "name").value_or(QString()), theme.text.titleLarge,
        content, QStringLiteral("tour-costs-title")));
    column->addSpacing(12);
    column->addWidget(summaryCard(m_load->costs, tourCostTotal(shown), currency()));
    column->addWidget(groupingButtons(content));
    column->addSpacing(8);
    if (QWidget* manage = categoriesButton(content)) {
        column->addWidget(manage, 0, Qt::AlignLeading);
        column->addSpacing(8);
    }
    if (shown.isEmpty()) {
        column->addSpacing(20);
        column->addWidget(styledLabel(
            texts.tourCostEmpty(), theme.text.bodyMedium, content, QStringLiteral("tour-costs-empty")));
        column->addSpacing(20);
    }
    m_list->apply(sections());
    column->addWidget(m_list);
    // Shown explicitly, because the list was hidden above and moving it into the layout does not
    // undo that. With no expenses the empty message stands alone.
    m_list->setVisible(!shown.isEmpty());
    column->addStretch(1);
    return content;
}

QWidget* TourCostsPage::groupingButtons(QWidget* content)
{
    const AppLocalizations& texts = textsOf(this);
    auto* byDay = new AppButton(ButtonVariant::outlined, texts.tourCostByDay(), content);
    byDay->setObjectName(QStringLiteral("tour-costs-by-day"));
    // The button of the current grouping is the disabled one, which also marks the choice. These
    // two stay out of m_busyControls, as regrouping writes nothing.
    byDay->setEnabled(m_grouping == TourCostGrouping::byCategory);
    connect(byDay, &QPushButton::clicked, this, [this] { setGrouping(TourCostGrouping::byDay); });
    auto* byCategory = new AppButton(ButtonVariant::outlined, texts.tourCostByCategory(), content);
    byCategory->setObjectName(QStringLiteral("tour-costs-by-category"));
    byCategory->setEnabled(m_grouping == TourCostGrouping::byDay);
    connect(byCategory, &QPushButton::clicked, this, [this] { setGrouping(TourCostGrouping::byCategory); });
    return new ActionGroup({ byDay, byCategory }, std::nullopt, 145, content);
}

QWidget* TourCostsPage::categoriesButton(QWidget* content)
{
    // Read-only sheets get no button; the caller checks for null and leaves out the spacing as
    // well. m_load must be set, which buildContent() ensures by returning early.
    if (!m_load->costs.editable())
        return nullptr;
    const TourCosts costs = m_load->costs;
    const std::shared_ptr<const TourExpensePlan> shownPlan = plan();
    const QPointer<TourCostsPage> self(this);
    auto* manage
        = new AppButton(ButtonVariant::text, kCategoryIcon, textsOf(this).tourCostCategories(), content);
    manage->setObjectName(QStringLiteral("tour-costs-categories"));
    connect(manage, &QPushButton::clicked, this, [self, costs, shownPlan] {
        if (!self)
            return;
        std::function<QCoro::Task<void>()> action = [self, costs, shownPlan]() -> QCoro::Task<void> {
            if (self)
                co_await self->categories(costs, shownPlan);
        };
        runDetached(self->run(std::move(action)), QStringLiteral("tour cost categories"));
    });
    // Registered so that refreshEnabled() can disable it while another edit runs.
    m_busyControls.append(manage);
    return manage;
}

// Turns the loaded entries into what the list shows, in the order tourCostGroups gives. The list
// compares the result with its previous sections, so keys and ids should stay the same between
// reloads.
QList<TourCostSection> TourCostsPage::sections() const
{
    if (!m_load)
        return {};
    const AppLocalizations& texts = textsOf(this);
    const std::shared_ptr<const TourExpensePlan> shownPlan = plan();
    const QString code = currency();
    QList<TourCostSection> sections;
    for (const TourCostGroup& costGroup : tourCostGroups(entries(), m_grouping, *shownPlan)) {
        TourCostSection section;
        if (m_grouping == TourCostGrouping::byCategory) {
            // A category whose name the plan does not know is headed "other", but its key remains
            // the category's own id, so two such groups are still told apart.
            section.heading = tourCostCategoryName(shownPlan->categories(), costGroup.category)
                                  .value_or(texts.tourCostOther());
            section.key = costGroup.category;
        } else {
            // Day 0 stands for expenses without a day. Its key is "0", so that heading is named
            // "tour-costs-header-0", as day 3's is "tour-costs-header-3".
            section.heading = costGroup.day == 0 ? texts.tourCostNoDay()
                                                 : tourExpenseDay(this, *shownPlan, costGroup.day);
            section.key = QString::number(costGroup.day);
        }
        for (const Json& entry : costGroup.entries)
            section.rows.append(expenseRow(entry, *shownPlan, code));
        sections.append(std::move(section));
    }
    return sections;
}

// The list passes only an id, so the entry is looked up again in the current load. An id that is
// gone, or an entry the user may not open, makes the tap do nothing.
void TourCostsPage::openExpense(const QString& id)
{
    if (!m_load)
        return;
    std::optional<Json> entry;
    for (const Json& shown : entries())
        if (optionalString(shown, "id").value_or(QString()) == id && entryOpens(shown))
            entry = shown;
    if (!entry)
        return;
    const TourCosts costs = m_load->costs;
    const std::optional<JourneyGroup> group = m_load->group;
    const std::shared_ptr<const TourExpensePlan> shownPlan = plan();
    const QPointer<TourCostsPage> self(this);
    // If another edit is running, run() drops this one; a tap is not queued for later.
    std::function<QCoro::Task<void>()> action
        = [self, costs, group, shownPlan, entry]() -> QCoro::Task<void> {
        if (self)
            co_await self->expense(costs, group, shownPlan, entry);
    };
    runDetached(run(std::move(action)), QStringLiteral("tour expense"));
}

// Draws the total, and with a budget also the bar and what remains or is overspent. Without a
// budget only the total is shown and, on an editable sheet, the button to set one.
QWidget* TourCostsPage::summaryCard(const TourCosts& costs, qint64 total, const QString& code)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const bool compact = AppearanceScope::isCompact(this);
    const std::optional<qint64> budget = costs.budget();
    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    // The compact layout places the budget beside the total. The wide one shows the total as a
    // large figure and adds the budget below the bar, so the budget appears once either way.
    if (compact) {
        auto* row = new QHBoxLayout;
        row->setSpacing(24);
        row->addWidget(
            budgetValue(texts.journeyTotal(), money(total, code), card, QStringLiteral("tour-costs-total")));
        if (budget)
            row->addWidget(budgetValue(
                texts.tourCostBudget(), money(*budget, code), card, QStringLiteral("tour-costs-budget")));
        row->addStretch(1);
        column->addLayout(row);
    } else {
        column->addWidget(styledLabel(texts.journeyTotal(), theme.text.bodyMedium, card));
        column->addWidget(styledLabel(
            money(total, code), theme.text.headlineMedium, card, QStringLiteral("tour-costs-total-value")));
    }

    if (budget) {
        const TourBudgetState state = tourBudgetState(total, *budget);
        column->addWidget(new BudgetBar(state.fraction, state.over, card));
        auto* values = new QHBoxLayout;
        values->setSpacing(24);
        if (!compact)
            values->addWidget(budgetValue(
                texts.tourCostBudget(), money(*budget, code), card, QStringLiteral("tour-costs-budget")));
        // One field serves both cases: state.over chooses the label and the error colour, while
        // the amount is state.difference either way.
        values->addWidget(
            budgetValue(state.over ? texts.tourCostOverBudget() : texts.journeyAmountRemaining(),
                money(state.difference, code), card, QStringLiteral("tour-costs-remaining"),
                state.over ? std::optional<QColor>(theme.colors.error) : std::nullopt));
        values->addStretch(1);
        column->addLayout(values);
    }

    if (costs.editable()) {
        auto* edit = new AppButton(
            ButtonVariant::text, budget ? texts.tourCostEditBudget() : texts.tourCostSetBudget(), card);
        edit->setObjectName(QStringLiteral("tour-costs-budget-button"));
        const QPointer<TourCostsPage> self(this);
        // Copied because `costs` is a reference into m_load, which a reload may replace before the
        // button is clicked.
        const TourCosts shown = costs;
        const QString currencyCode = code;
        connect(edit, &QPushButton::clicked, this, [self, shown, currencyCode] {
            if (!self)
                return;
            std::function<QCoro::Task<void>()> action = [self, shown, currencyCode]() -> QCoro::Task<void> {
                if (self)
                    co_await self->budget(shown, currencyCode);
            };
            runDetached(self->run(std::move(action)), QStringLiteral("tour budget"));
        });
        m_busyControls.append(edit);
        column->addWidget(edit, 0, Qt::AlignLeading);
    }
    return new BorderedListEntry(card, 10);
}

// Collects everything a row paints, so the list needs neither the plan nor the currency. Missing
// ids and titles become empty strings.
TourCostRow TourCostsPage::expenseRow(
    const Json& entry, const TourExpensePlan& plan, const QString& code) const
{
    const AppLocalizations& texts = textsOf(this);
    TourCostRow row;
    row.id = optionalString(entry, "id").value_or(QString());
    row.title = optionalString(entry, "title").value_or(QString());
    row.amount = money(tourCostAmount(entry), code);
    row.opens = entryOpens(entry);
    row.entry = entry;

    QStringList parts;
    const QString category = tourCostCategory(entry);
    const std::optional<int> day = plan.dayForEntry(entry);
    // The subtitle leaves out what the heading above already says: by day it names the category,
    // by category the day. Grouped by category, an expense without a day gets no part here.
    if (m_grouping == TourCostGrouping::byDay)
        parts.append(tourCostCategoryName(plan.categories(), category).value_or(texts.tourCostOther()));
    else if (day)
        parts.append(tourExpenseDay(this, plan, *day));
    // The entry's own date is added only when the plan has no date for its day. Testing `day`
    // first also guards the dereference. Grouped by category, an expense with a valid date but no
    // day and no stop has that date as its whole subtitle.
    if (!day || !plan.date(*day)) {
        const std::optional<QDate> date = parseIsoDate(optionalString(entry, "date").value_or(QString()));
        if (date && date->isValid())
            parts.append(formatMediumDate(*date, displayLocale(texts)));
    }
    // An entry without this key gives null, which fails the object test, so no stop is named. The
    // same holds for a stop key the plan does not know.
    const Json cost = entry.value("tour_cost", Json());
    if (cost.is_object()) {
        if (const std::optional<QString> key = optionalString(cost, "stop_key"))
            if (const std::optional<TourStop> stop = plan.stop(key))
                parts.append(stop->place.name);
    }
    row.subtitle = parts.join(QStringLiteral(" · "));
    return row;
}

void TourCostsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The bar's title and the add button are outside the rebuilt content, so their texts are set
    // by hand; the rebuild renews all the others, headings and dates included, without a new
    // request.
    if (event->type() == QEvent::LanguageChange && m_bar) {
        const AppLocalizations& texts = textsOf(this);
        m_bar->setTitle(texts.tourCosts());
        m_add->setText(texts.tourCostAddExpense());
        rebuild();
    }
}

// Completes when the page's route is popped. Without a navigator around `context` nothing opens
// and the task ends at once.
QCoro::Task<void> openTourCostsPage(QWidget* context, const TourCostsArgs& args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    // `args` is a reference and is read only while the page is constructed, before the wait, so it
    // need not outlive the page.
    co_await navigator->pushPage(new TourCostsPage(args, navigator), QStringLiteral("tour-costs"));
}

} // namespace orvanta
