/*
 * Shows how many group invitations await an answer, as one row that is hidden while the count is
 * zero. The timer, a session change, a return to the foreground and the end of openInvitations()
 * all lead to poll(), which stores the count and has refresh() redraw the row. m_loading keeps
 * polls from overlapping, and m_generation marks the session a poll belongs to, so an answer from
 * an earlier session is dropped. Callbacks and coroutines test an alive token before they touch
 * the widget again.
 */
#include "journeys/ui/journey_invites_notice.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "journeys/journey_groups.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcInvitesNotice, "orvanta.journeys.invites_notice")

constexpr char32_t kGroupAddIcon = 0xe7f0; // group_add

} // namespace

JourneyInvitesNotice::JourneyInvitesNotice(
    JourneyInvitesNoticeArgs args, QWidget* parent, Clock* clock, AppLifecycle* lifecycle)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_clock(clock ? clock : &Clock::system())
    , m_lifecycle(lifecycle ? lifecycle : &AppLifecycle::instance())
{
    setObjectName(QStringLiteral("journey-invites-notice"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 12);
    layout->setSpacing(0);
    m_row = new ListRow;
    m_row->setObjectName(QStringLiteral("journey-invites-open"));
    m_row->setLeadingIcon(kGroupAddIcon);
    m_row->setTrailingIcon(MaterialIcons::chevronRight);
    const AliveToken alive = m_alive.token();
    m_row->setOnTap([this, alive] {
        if (alive && m_args.onOpen)
            runDetached(openInvitations(), QStringLiteral("group invitations"));
    });
    m_card = new BorderedListEntry(m_row, 0, std::nullopt, this);
    layout->addWidget(m_card);

    m_observer = std::make_unique<ScopedLifecycleObserver>(this, *m_lifecycle);
    // Without a store there is no session to follow, and poll() returns at once, so the notice
    // stays hidden.
    if (m_args.store)
        m_session = m_args.store->sessionChanges().listen([this, alive](bool) {
            if (alive)
                sessionChanged();
        });
    m_timer = m_clock->start(
        kPollMs,
        [this, alive] {
            if (alive)
                runDetached(poll(), QStringLiteral("group invitations"));
        },
        true);
    // Hides the notice, as the count is still 0, until the first poll brings an answer.
    refresh();
    runDetached(poll(), QStringLiteral("group invitations"));
}

JourneyInvitesNotice::~JourneyInvitesNotice()
{
    ++m_generation;
    if (m_timer)
        m_timer->cancel();
    m_session.cancel();
}

// The layout's own hint would include its margins, 12 pixels at the bottom even with no row.
// Giving 0 by 0 lets the notice take no room at all.
QSize JourneyInvitesNotice::sizeHint() const
{
    return m_count > 0 ? QWidget::sizeHint() : QSize(0, 0);
}

QSize JourneyInvitesNotice::minimumSizeHint() const
{
    return m_count > 0 ? QWidget::minimumSizeHint() : QSize(0, 0);
}

void JourneyInvitesNotice::didChangeAppLifecycleState(LifecycleState state)
{
    if (state == LifecycleState::resumed)
        runDetached(poll(), QStringLiteral("group invitations"));
}

void JourneyInvitesNotice::sessionChanged()
{
    // A poll begun in generation 4 finds 5 when it answers and leaves without touching m_count or
    // m_loading, which may by then belong to the next poll. The count is zeroed so that one user's
    // invitations are not shown to the next.
    ++m_generation;
    m_count = 0;
    // The answer of a poll from before the change is dropped, so it must not hold the next one back.
    m_loading = false;
    refresh();
    runDetached(poll(), QStringLiteral("group invitations"));
}

QCoro::Task<void> JourneyInvitesNotice::openInvitations()
{
    const AliveToken alive = m_alive.token();
    // The copy keeps the callback and what it captured alive while the opened screen is up, even
    // if this widget is destroyed meanwhile.
    const std::function<QCoro::Task<void>()> open = m_args.onOpen;
    co_await open();
    // What the user answered there waits no more: the notice says so now, not at the next poll.
    if (alive)
        co_await poll();
}

QCoro::Task<void> JourneyInvitesNotice::poll()
{
    PlacesStore* store = m_args.store;
    if (m_loading || !store || !store->isSignedIn())
        co_return;
    // Minimised or suspended, nobody sees the count; the next resume polls at once.
    if (m_lifecycle->state() == LifecycleState::paused || m_lifecycle->state() == LifecycleState::hidden)
        co_return;
    const AliveToken alive = m_alive.token();
    const quint64 generation = m_generation;
    m_loading = true;
    int count = 0;
    try {
        const JourneyGroups groups(store, m_clock);
        count = int((co_await groups.list(QStringLiteral("invitations"))).size());
    } catch (const std::exception& error) {
        qCInfo(lcInvitesNotice) << "the invitations could not be counted:" << error.what();
    }
    if (!alive || generation != m_generation)
        co_return;
    // Compared before m_count is overwritten. m_loading is cleared before anyone is told, so a
    // listener that calls poll() in response is not turned away.
    const bool changed = count != m_count;
    m_count = count;
    m_loading = false;
    refresh();
    // onCountChanged runs only when a poll finds a different count, so 2 followed by 2 is silent.
    // The countChanged signal is sent on every refresh.
    if (changed && m_args.onCountChanged)
        m_args.onCountChanged(m_count);
}

void JourneyInvitesNotice::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    m_row->setTitle(texts.journeyInvitation());
    m_row->setSubtitle(QString::number(m_count) + QStringLiteral(" · ") + texts.journeyTravelGroups());
    m_card->setVisible(m_count > 0);
    setVisible(m_count > 0);
    // Both size hints depend on m_count, so the parent layout has to be told to ask for them
    // again.
    updateGeometry();
    emit countChanged(m_count);
}

void JourneyInvitesNotice::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Title and subtitle are translated texts, so they are set anew with the count unchanged.
    // m_row is null until the constructor creates it.
    if (event->type() == QEvent::LanguageChange && m_row)
        refresh();
}

} // namespace orvanta
