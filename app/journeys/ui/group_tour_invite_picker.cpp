/*
 * Lets the user search for people and choose those to invite, while the selection itself stays
 * with the owner. Edits restart a short pause, after which a search runs; submitting or retrying
 * searches at once. A generation counter decides which search may still write its outcome, since
 * several can overlap. Choosing, removing or changing the role only calls back to the owner, and
 * the widget shows the new state when redraw() brings it. Rebuilding the result rows ends in
 * refresh(), which sets what is visible and enabled, so chips have to be rebuilt before the
 * results.
 */
#include "journeys/ui/group_tour_invite_picker.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/menus.h"
#include "toolkit/progress.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "toolkit/wrap_layout.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSet>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcInvitePicker, "orvanta.journeys.invite_picker")

constexpr char32_t kPersonAddIcon = 0xe7fe; // person_add
constexpr int kQueryLength = 320;

// People are told apart by this id alone: it filters results, selects whom to remove and names the
// widgets.
QString userId(const Json& user)
{
    return stringOrEmpty(user, "id");
}

} // namespace

// m_clock reads m_args, which works because m_args is declared, and so initialised, before it.
// Without a given clock the system one is used.
GroupTourInvitePicker::GroupTourInvitePicker(GroupTourInvitePickerArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_clock(m_args.clock ? m_args.clock : &Clock::system())
{
    setObjectName(QStringLiteral("group-tour-invite-picker"));
    build();
}

GroupTourInvitePicker::~GroupTourInvitePicker()
{
    // A search still under way finds the picker gone and changes nothing.
    m_debounce.reset();
    ++m_generation;
}

QString GroupTourInvitePicker::chipLabel(const Json& user)
{
    for (const char* key : { "display_name", "name", "username" })
        if (QString text = stringOrEmpty(user, key); !text.isEmpty())
            return text;
    return {};
}

// Unlike chipLabel() it does not fall back to the username, because the row already shows that in
// its subtitle.
QString GroupTourInvitePicker::resultTitle(const Json& user)
{
    for (const char* key : { "display_name", "name" })
        if (QString text = stringOrEmpty(user, key); !text.isEmpty())
            return text;
    return {};
}

// Stays long: a straight list of the picker's widgets, top to bottom.
void GroupTourInvitePicker::build()
{
    const AppLocalizations& texts = textsOf(this);
    const auto& theme = Theme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);

    auto* heading = new QLabel(texts.groupSharingGroup(), content);
    heading->setObjectName(QStringLiteral("group-invite-heading"));
    heading->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    heading->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(16);

    m_role = new DropDown(content);
    m_role->setObjectName(QStringLiteral("group-tour-participant-role"));
    m_role->addEntry(texts.journeyEditor(), QStringLiteral("editor"));
    m_role->addEntry(texts.journeyViewer(), QStringLiteral("viewer"));
    m_role->setCurrentValue(m_args.role);
    m_role->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated comes from the user's choice and not from setCurrentValue(), so redraw() can set
    // the role without reporting it back.
    connect(m_role, &QComboBox::activated, this, [this](int) {
        const QString role = m_role->currentValue().toString();
        // Copied before the call: the owner may answer with redraw(), which replaces m_args and
        // with it the function that is still running.
        const auto onRole = m_args.onRoleChanged;
        if (m_args.enabled && role != m_args.role && onRole)
            onRole(role);
    });
    column->addWidget(
        new LabeledInput(texts.sharingRights(), m_role, QMargins(0, 8, 0, 8), nullptr, false, content));

    // The gap is a widget and not layout spacing so that it can be hidden together with the chips.
    m_chipsGap = new QWidget(content);
    m_chipsGap->setFixedHeight(12);
    column->addWidget(m_chipsGap);
    m_chips = new QWidget(content);
    m_chips->setObjectName(QStringLiteral("group-invite-chips"));
    m_chipsLayout = new WrapLayout(m_chips, 8);
    column->addWidget(m_chips);
    column->addSpacing(12);

    m_query = new TextField(content);
    m_query->setObjectName(QStringLiteral("group-invite-search-field"));
    m_query->input()->setObjectName(QStringLiteral("group-invite-search"));
    m_query->setHint(texts.findRecipient());
    m_query->input()->setMaxLength(kQueryLength);
    m_query->input()->setAccessibleName(texts.findRecipient());
    m_query->input()->addAction(
        materialIcon(MaterialIcons::search, theme.colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    connect(m_query, &TextField::textChanged, this, [this] { queryEdited(); });
    connect(m_query, &TextField::submitted, this, [this] {
        // The pending pause would only repeat this search.
        m_debounce.reset();
        runDetached(search(), QStringLiteral("invite search"));
    });
    column->addWidget(m_query);

    m_progressBox = new QWidget(content);
    auto* progressLayout = new QVBoxLayout(m_progressBox);
    progressLayout->setContentsMargins(0, 12, 0, 0);
    m_progress = new LinearProgress(m_progressBox);
    m_progress->setObjectName(QStringLiteral("group-invite-progress"));
    progressLayout->addWidget(m_progress);
    column->addWidget(m_progressBox);

    auto* retry = new AppButton(ButtonVariant::text, texts.retry(), content);
    retry->setObjectName(QStringLiteral("group-invite-retry"));
    connect(retry, &QAbstractButton::clicked, this,
        [this] { runDetached(search(), QStringLiteral("invite search")); });
    m_retry = retry;
    column->addWidget(retry, 0, Qt::AlignLeading);

    m_resultsBox = new QWidget(content);
    m_resultsBox->setObjectName(QStringLiteral("group-invite-results"));
    m_resultsLayout = new QVBoxLayout(m_resultsBox);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(0);
    column->addWidget(m_resultsBox);

    outer->addWidget(new BorderedListEntry(content, 10, std::nullopt, this));
    // Both rebuilds come last, as the second ends in refresh(), which reaches the role, query,
    // progress and retry widgets made above.
    rebuildChips();
    rebuildResults();
}

void GroupTourInvitePicker::redraw(const GroupTourInvitePickerArgs& args)
{
    m_args = args;
    // New values may come without a clock; the one chosen at construction is filled in, and
    // m_clock itself stays unchanged.
    if (!m_args.clock)
        m_args.clock = m_clock;
    m_role->setCurrentValue(m_args.role);
    // The found rows are kept and only filtered again, so a new selection needs no new search. The
    // chips go first because the refresh at the end of rebuildResults() enables or disables them
    // too.
    rebuildChips();
    rebuildResults();
}

void GroupTourInvitePicker::queryEdited()
{
    // Makes a search under way outdated at the first keystroke, so its answer to the old text is
    // dropped. A progress bar already showing stays until the next search settles it.
    ++m_generation;
    m_debounce.reset();
    // The timer dies with the picker, so the pointer it holds cannot outlive it.
    m_debounce
        = m_clock->start(kDebounceMs, [this] { runDetached(search(), QStringLiteral("invite search")); });
}

QCoro::Task<void> GroupTourInvitePicker::search()
{
    // Each search takes its own number. If search 4 is waiting, an edit makes the counter 5 and
    // the next search 6; when the answer to 4 arrives it no longer matches and is ignored.
    const quint64 generation = ++m_generation;
    const QString query = m_query->text().trimmed();
    // The length is taken after trimming, so "ab " counts as 2 and is too short. The counter has
    // already moved on, so an earlier search cannot fill the emptied list again.
    if (query.size() < kMinQueryLength || !m_args.enabled) {
        m_results.clear();
        m_loading = false;
        m_failed = false;
        rebuildResults();
        co_return;
    }
    // Taken before the wait: afterwards the picker may be gone, and this token is what can still
    // be asked.
    const AliveToken alive = m_alive.token();
    m_loading = true;
    m_failed = false;
    refresh();
    PlacesStore* store = m_args.store;
    Clock* clock = m_clock;
    std::optional<QList<Json>> found;
    try {
        // Thrown inside the try block so that a missing store ends like a failed search, with the
        // retry button shown.
        if (!store)
            throw StateError(QStringLiteral("Sign in required"));
        const Json answer = co_await withTimeout(
            store->travel(TravelOperation::findUsers, Json { { "query", query.toStdString() } }),
            kSearchTimeoutMs, {}, *clock);
        if (!answer.is_array())
            throw TypeError(QStringLiteral("Invalid user list"));
        QList<Json> rows;
        // One row that is not an object fails the whole answer. The rows gather in a local list
        // that reaches `found` only when complete, so a failure leaves nothing half taken over.
        for (const Json& row : answer) {
            if (!row.is_object())
                throw TypeError(QStringLiteral("Invalid user list"));
            // A row without an id can be neither chosen nor told from the chosen ones.
            if (!userId(row).isEmpty())
                rows.append(row);
        }
        found = std::move(rows);
    } catch (const std::exception& error) {
        // Only logs and touches no member, because the picker may have been destroyed during the
        // wait.
        qCInfo(lcInvitePicker) << "the user search failed:" << error.what();
    }
    // The token has to be asked first: in a destroyed picker m_generation must not be read at all.
    if (!alive || generation != m_generation)
        co_return;
    // After a failure the rows of the last successful search stay in place, with the retry button
    // above them.
    if (found)
        m_results = std::move(*found);
    else
        m_failed = true;
    m_loading = false;
    rebuildResults();
}

QList<Json> GroupTourInvitePicker::shownResults() const
{
    // Filtering happens on reading and leaves m_results whole, so a person taken off the selection
    // shows up in the results again at once.
    QSet<QString> chosen;
    for (const Json& person : m_args.people)
        chosen.insert(userId(person));
    QList<Json> shown;
    for (const Json& row : m_results)
        if (!chosen.contains(userId(row)))
            shown.append(row);
    return shown;
}

void GroupTourInvitePicker::addPerson(const Json& user)
{
    const auto onPeople = m_args.onPeopleChanged;
    // With 48 people chosen one more goes through; with 49 the call does nothing. The check is
    // repeated here because the call arrives on a later turn than the click.
    if (!m_args.enabled || m_args.people.size() >= kMaxPeople || !onPeople)
        return;
    // The change is made on a copy. m_args.people keeps the old list until the owner sends the new
    // one through redraw().
    QList<Json> people = m_args.people;
    people.append(user);
    onPeople(std::move(people));
}

void GroupTourInvitePicker::removePerson(const QString& id)
{
    const auto onPeople = m_args.onPeopleChanged;
    if (!m_args.enabled || !onPeople)
        return;
    // Everyone with another id is kept in order. The owner is called even if no one matched, then
    // with an unchanged list.
    QList<Json> people;
    for (const Json& person : m_args.people)
        if (userId(person) != id)
            people.append(person);
    onPeople(std::move(people));
}

void GroupTourInvitePicker::rebuildChips()
{
    // takeAt() only hands the item over, so both the widget and its layout item have to be deleted
    // here.
    while (QLayoutItem* item = m_chipsLayout->takeAt(0)) {
        // Every control's own handler reaches the editor on a later turn, so none is running here.
        delete item->widget();
        delete item;
    }
    for (const Json& person : std::as_const(m_args.people)) {
        // The handler below captures this id by value, since the chip and the list it came from
        // may be replaced before the queued call runs.
        const QString id = userId(person);
        auto* chip = new Chip(Chip::Kind::input, chipLabel(person), m_chips);
        chip->setObjectName(QStringLiteral("group-invite-") + id);
        chip->setAccessibleDescription(textsOf(this).remove());
        connect(chip, &Chip::deleted, this, [this, id] {
            // The chip goes with the redraw this causes: let its own handler return first.
            QMetaObject::invokeMethod(
                this, [this, id] { removePerson(id); }, Qt::QueuedConnection);
        });
        m_chipsLayout->addWidget(chip);
    }
    // Gap and chips hide together, so an empty selection leaves no blank strip above the search
    // field.
    const bool any = !m_args.people.isEmpty();
    m_chipsGap->setVisible(any);
    m_chips->setVisible(any);
    m_chips->updateGeometry();
}

void GroupTourInvitePicker::rebuildResults()
{
    const AppLocalizations& texts = textsOf(this);
    while (QLayoutItem* item = m_resultsLayout->takeAt(0)) {
        // Every control's own handler reaches the editor on a later turn, so none is running here.
        delete item->widget();
        delete item;
    }
    for (const Json& user : shownResults()) {
        const QString id = userId(user);
        auto* row = new ListRow(m_resultsBox);
        row->setObjectName(QStringLiteral("group-invite-result-") + id);
        row->setTitle(resultTitle(user));
        const QString username = stringOrEmpty(user, "username");
        row->setSubtitle(username.isEmpty() ? QString() : QStringLiteral("@") + username);
        auto* add = new IconButton(kPersonAddIcon, texts.journeyInvitation(), row);
        // refresh() finds the add buttons by this name prefix, so the two must change together.
        add->setObjectName(QStringLiteral("add-group-invite-") + id);
        // The handler keeps its own copy of the row, because a later search may replace m_results
        // while the button exists.
        const Json chosen = user;
        // Queued because adding a person leads to a redraw that deletes this very button; its
        // click handler has to return first.
        connect(add, &QAbstractButton::clicked, this, [this, chosen] {
            QMetaObject::invokeMethod(
                this, [this, chosen] { addPerson(chosen); }, Qt::QueuedConnection);
        });
        row->setTrailing(add);
        m_resultsLayout->addWidget(row);
    }
    // New rows start out enabled, so the current state has to be applied to them after each
    // rebuild.
    refresh();
}

void GroupTourInvitePicker::refresh()
{
    const bool enabled = m_args.enabled;
    m_role->setEnabled(enabled);
    m_query->setEnabled(enabled);
    m_progressBox->setVisible(m_loading);
    m_retry->setVisible(m_failed);
    m_retry->setEnabled(enabled);
    // The chips are looked up afresh each time, as rebuildChips() replaces them and no list of
    // them is kept.
    for (Chip* chip : m_chips->findChildren<Chip*>())
        chip->setEnabled(enabled);
    // At the limit only the add buttons give out; search, role and chips stay usable, so someone
    // can still be removed to make room.
    const bool canAdd = enabled && m_args.people.size() < kMaxPeople;
    for (QAbstractButton* button : m_resultsBox->findChildren<QAbstractButton*>())
        if (button->objectName().startsWith(QLatin1String("add-group-invite-")))
            button->setEnabled(canAdd);
    // Sent on each refresh, which includes the start of a search as well as its end.
    emit redrawn();
}

} // namespace orvanta
