/*
 * Shows a card while share requests wait for an answer and tells the host whether there is
 * something to show. Changes on a realtime channel, a resume and the opening of the inbox all lead
 * to refresh(), which reads the full list and replaces m_requests. rebuild() then fills the card
 * from the first request not dismissed, or hides it. The generation counter and the alive token
 * keep late answers from touching newer state or a deleted notice. Pausing closes the channel and
 * resuming opens a new one.
 */
#include "sharing/ui/share_request_notice.h"

#include "app_localizations.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "supabase/client.h"
#include "toolkit/snackbar.h"
#include "ui/shared/received_content_card.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QLayout>
#include <atomic>

namespace orvanta {

namespace {

// Tells apart the notices alive at one time in the channel's name.
std::atomic<quint64> noticeCounter { 0 };

// A missing field and a null one both give "null", and values other than strings are written as
// JSON, so every row yields a key.
QString keyPart(const Json& request, const char* key)
{
    if (!request.contains(key) || request[key].is_null())
        return QStringLiteral("null");
    const Json& value = request[key];
    return value.is_string() ? toQString(value) : dumpJson(value);
}

} // namespace

// For example, kind "tour", id "a1" and no created_at give "tour:a1:null".
QString shareRequestKey(const Json& request)
{
    return keyPart(request, "kind") + QLatin1Char(':') + keyPart(request, "id") + QLatin1Char(':')
        + keyPart(request, "created_at");
}

// One bad row fails the whole answer, so refresh() keeps its former list instead of showing part
// of a new one.
QList<Json> shareRequestRows(const Json& reply)
{
    QList<Json> rows;
    if (reply.is_null())
        return rows;
    if (!reply.is_array())
        throw TypeError(QStringLiteral("Invalid share requests"));
    for (const Json& row : reply) {
        if (!row.is_object())
            throw TypeError(QStringLiteral("Invalid share requests"));
        rows.append(row);
    }
    return rows;
}

ShareRequestNotice::ShareRequestNotice(ShareRequestNoticeArgs args, QWidget* parent,
    supabase::Client* realtime, AppLifecycle& lifecycle, Clock& clock)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_realtime(realtime)
    , m_lifecycle(lifecycle)
    , m_clock(clock)
    , m_identity(++noticeCounter)
{
    // With a store of another type m_realtime stays null: no channel is opened, but the requests
    // are still read on creation, resume and opening.
    if (!m_realtime) {
        if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_args.store))
            m_realtime = &backend->client();
    }
    // The host decides where the notice stands and shows or hides it by tab; with nothing to show
    // the card is hidden and the notice asks for no room.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The card has to exist before connectChannel(), whose refresh ends in rebuild() and uses it.
    m_card = new ReceivedContentCard({}, this);
    m_card->setObjectName(QStringLiteral("incoming-share-notice"));
    m_card->setVisible(false);
    m_observing.emplace(this, m_lifecycle);
    connectChannel();
}

ShareRequestNotice::~ShareRequestNotice()
{
    ++m_generation;
    // The observer goes first, so no resume can open a channel again after it is closed below.
    m_observing.reset();
    disconnectChannel();
}

QString ShareRequestNotice::channelName() const
{
    return QStringLiteral("share-inbox-") + QString::number(m_identity);
}

void ShareRequestNotice::connectChannel()
{
    // This read happens on every call, even if a channel is already open or cannot be made, so a
    // resume also picks up what changed while the app was away.
    runDetached(refresh(), QStringLiteral("share requests"));
    if (m_channel || !m_realtime)
        return;
    const QString user = m_realtime->auth().currentUserId();
    // Without a signed-in user there is no recipient to filter by; the next resume tries again.
    if (user.isEmpty())
        return;
    const AliveToken alive = m_alive.token();
    auto channel = m_realtime->channel(channelName());
    const QString filter = QStringLiteral("recipient_id=eq.") + user;
    // The change itself is not read: the requests are read again, which also drops what was answered.
    const auto changed = [this, alive](const supabase::PostgresChange&) {
        if (alive)
            runDetached(refresh(), QStringLiteral("share requests"));
    };
    // Two tables with two events each make four registrations. They come before subscribe(), as
    // the join request carries them to the server.
    for (const char* table : { "content_shares", "tour_shares" })
        for (const char* event : { "INSERT", "UPDATE" })
            channel->onPostgresChanges(
                { QString::fromLatin1(event), QStringLiteral("public"), QString::fromLatin1(table), filter },
                changed);
    m_channel = channel;
    // Reading again once subscribed covers requests that arrived between the first read and the
    // moment the channel began to deliver.
    channel->subscribe([this, alive](supabase::ChannelStatus status, const QString&) {
        if (alive && status == supabase::ChannelStatus::subscribed)
            runDetached(refresh(), QStringLiteral("share requests"));
    });
}

void ShareRequestNotice::disconnectChannel()
{
    if (!m_channel)
        return;
    // The member is emptied before the client is called, while the local pointer keeps the channel
    // alive through removeChannel().
    const std::shared_ptr<supabase::RealtimeChannel> channel = std::move(m_channel);
    m_channel = nullptr;
    if (m_realtime)
        m_realtime->removeChannel(channel);
}

QCoro::Task<void> ShareRequestNotice::refresh()
{
    // Each read takes a new number and counts only if it is still the latest. If reads 4 and 5
    // overlap and 4 answers last, 4 no longer equals m_generation and is dropped. Pausing raises
    // the number too, so an answer arriving after it is ignored.
    const quint64 generation = ++m_generation;
    const AliveToken alive = m_alive.token();
    PlacesStore* store = m_args.store;
    QList<Json> rows;
    try {
        if (!store)
            co_return;
        const Json reply
            = co_await withTimeout(store->travel(TravelOperation::sharingRequests), kTimeoutMs, {}, m_clock);
        rows = shareRequestRows(reply);
    } catch (...) {
        // A failed read keeps what the notice shows; the next change, resume or opening reads again.
        co_return;
    }
    // The token is tested first, because m_generation is itself a member of a notice that may be
    // gone.
    if (!alive || generation != m_generation)
        co_return;
    m_requests = rows;
    rebuild();
    reportVisibility();
}

std::optional<Json> ShareRequestNotice::firstVisible() const
{
    for (const Json& request : m_requests)
        if (!m_dismissed.contains(shareRequestKey(request)))
            return request;
    return std::nullopt;
}

void ShareRequestNotice::reportVisibility()
{
    if (m_args.onVisibility)
        m_args.onVisibility(firstVisible().has_value());
}

// Marks every request now held, not just the one on the card. A read still under way may bring the
// same rows back, but their keys keep them hidden, while a request with a new key shows the card
// again.
void ShareRequestNotice::dismiss()
{
    for (const Json& request : m_requests)
        m_dismissed.insert(shareRequestKey(request));
    rebuild();
    if (m_args.onVisibility)
        m_args.onVisibility(false);
}

QCoro::Task<void> ShareRequestNotice::open()
{
    if (m_busy)
        co_return;
    const AliveToken alive = m_alive.token();
    m_busy = true;
    rebuild();
    // The local copy keeps the callback alive while it is awaited, even if the notice is deleted
    // meanwhile.
    const auto onOpen = m_args.onOpen;
    bool failed = false;
    try {
        if (onOpen)
            co_await onOpen();
        // Requests answered in the inbox leave the card through this read. refresh() swallows a
        // failed read itself, so that does not bring up the message below.
        if (alive)
            co_await refresh();
    } catch (...) {
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed)
        showSnackBar(this, textsOf(this).operationFailed());
    m_busy = false;
    rebuild();
}

void ShareRequestNotice::rebuild()
{
    const std::optional<Json> shown = firstVisible();
    if (!shown) {
        m_card->setVisible(false);
        relayout();
        return;
    }
    const AppLocalizations& texts = textsOf(this);
    const QString kind = optionalString(*shown, "kind").value_or(QString());
    const QString sender = optionalString(*shown, "sender_name").value_or(QStringLiteral("Orvanta"));
    const AliveToken alive = m_alive.token();
    ReceivedContentCard::Config config;
    config.description = texts.receivedShareSummary(kind, sender);
    config.count = int(m_requests.size());
    config.busy = m_busy;
    config.onOpen = [this, alive] {
        if (alive)
            runDetached(open(), QStringLiteral("share inbox"));
    };
    config.onDismiss = [this, alive] {
        if (alive)
            dismiss();
    };
    config.openKey = QStringLiteral("open-incoming-share");
    config.dismissKey = QStringLiteral("dismiss-incoming-share");
    m_card->setConfig(config);
    m_card->setVisible(true);
    // The notice has no layout of its own, so the card is sized by hand here and in resizeEvent().
    m_card->setGeometry(rect());
    relayout();
}

bool ShareRequestNotice::hasHeightForWidth() const
{
    return true;
}

int ShareRequestNotice::heightForWidth(int width) const
{
    // isHidden() reflects only the card's own state. isVisible() would also be false while the
    // host hides the notice, and a filled card would then measure 0.
    return m_card->isHidden() ? 0 : m_card->heightForWidth(width);
}

QSize ShareRequestNotice::sizeHint() const
{
    if (m_card->isHidden())
        return { 0, 0 };
    const QSize card = m_card->sizeHint();
    // The height is taken for the wider of the two widths: in a notice 400 wide, a card that asks
    // for 320 is measured at 400, where its text may need fewer lines.
    return { card.width(), heightForWidth(std::max(width(), card.width())) };
}

QSize ShareRequestNotice::minimumSizeHint() const
{
    // A minimum width of 0 lets the host make the notice narrow, while the height still asks for
    // the whole card at the present width.
    return { 0, m_card->isHidden() ? 0 : heightForWidth(width() > 0 ? width() : m_card->sizeHint().width()) };
}

void ShareRequestNotice::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The card may have changed while the host kept the notice hidden: its column measures again.
    relayout();
}

void ShareRequestNotice::relayout()
{
    // A layout caches the sizes of its items; invalidating the parent's makes it ask for the
    // height again after the card appears, changes or goes.
    updateGeometry();
    if (QWidget* parent = parentWidget())
        if (QLayout* layout = parent->layout())
            layout->invalidate();
}

void ShareRequestNotice::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_card->setGeometry(rect());
}

void ShareRequestNotice::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The card reads its title and button from the catalogue when it is made: a new language
    // makes it anew, and the description follows.
    if (event->type() == QEvent::LanguageChange) {
        ReceivedContentCard* old = m_card;
        // The new card takes over the old one's configuration and stays hidden until rebuild()
        // decides. The old one is removed with deleteLater(), since it may still be handling an
        // event.
        m_card = new ReceivedContentCard(old->config(), this);
        m_card->setObjectName(QStringLiteral("incoming-share-notice"));
        m_card->setVisible(false);
        old->hide();
        old->deleteLater();
        rebuild();
    }
}

void ShareRequestNotice::didChangeAppLifecycleState(LifecycleState state)
{
    switch (state) {
    case LifecycleState::resumed:
        // After a pause the channel is gone and a new one is made; after mere inactivity it is
        // still there, and only the requests are read again.
        connectChannel();
        break;
    case LifecycleState::paused:
    case LifecycleState::hidden:
    case LifecycleState::detached:
        ++m_generation;
        disconnectChannel();
        break;
    case LifecycleState::inactive:
        break;
    }
}

} // namespace orvanta
