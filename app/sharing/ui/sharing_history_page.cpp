#include "sharing/ui/sharing_history_page.h"

#include "app_localizations.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "sharing/ui/sharing_page_parts.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kSentIcon = 0xe0b2; // call_made: towards the upper right
constexpr char32_t kReceivedIcon = 0xe0b5; // call_received: towards the lower left

QString historyText(const Json& row, const char* key)
{
    return row.is_object() ? optionalString(row, key).value_or(QString()) : QString();
}

// A list reply as rows: null is empty; anything else that is not a list of maps fails.
QList<Json> mapsOf(const Json& reply)
{
    QList<Json> rows;
    if (reply.is_null())
        return rows;
    if (!reply.is_array())
        throw TypeError(QStringLiteral("Invalid sharing history"));
    for (const Json& row : reply) {
        if (!row.is_object())
            throw TypeError(QStringLiteral("Invalid sharing history"));
        rows.append(row);
    }
    return rows;
}

} // namespace

QString sharingHistoryStatus(const Json& row, const AppLocalizations& texts)
{
    const QString status = historyText(row, "status");
    if (status == QLatin1String("copied"))
        return texts.personalCopySaved();
    if (status == QLatin1String("accepted"))
        return texts.shareAccepted();
    if (status == QLatin1String("declined"))
        return texts.shareDeclined();
    if (status == QLatin1String("cancelled"))
        return texts.shareCancelled();
    // The history keeps the event of sending; once a later event answered it (accepted, declined,
    // ended), "Awaiting acceptance" on it would be stale. It then says only what was sent.
    if (row.is_object() && row.value("current", Json(true)) == Json(false))
        return {};
    return texts.sharePending();
}

bool sharingHistoryRevocable(const Json& row)
{
    const QString status = historyText(row, "status");
    return row.is_object() && row.value("current", Json(false)) == true
        && (status == QLatin1String("pending") || status == QLatin1String("accepted"));
}

bool sharingInviteRevocable(const Json& invite)
{
    return !(invite.is_object() && invite.value("claimed", Json(false)) == true
        && historyText(invite, "permission") == QLatin1String("copy"));
}

Json sharingHistoryCancelArguments(const Json& row)
{
    const Json kind = row.is_object() && row.contains("kind") ? row["kind"] : Json(nullptr);
    const char* idKey = kind == Json("tour") ? "content_id" : "request_id";
    return Json { { "kind", kind },
        { "id", row.is_object() && row.contains(idKey) ? row[idKey] : Json(nullptr) },
        { "recipient_id",
            row.is_object() && row.contains("recipient_id") ? row["recipient_id"] : Json(nullptr) } };
}

QString sharingEventTime(const Json& value, const AppLocalizations& texts)
{
    if (!value.is_string())
        return {};
    const std::optional<QDateTime> time = parseIso8601(QString::fromStdString(value.get<std::string>()));
    if (!time)
        return {};
    const QDateTime local = time->toLocalTime();
    const QLocale locale = displayLocale(texts);
    return displayDate(local.date(), texts) + QStringLiteral(" · ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString sharingHistoryDetails(const Json& row, const AppLocalizations& texts)
{
    QStringList lines;
    const QString contentName = historyText(row, "content_name");
    if (!contentName.isEmpty())
        lines << contentName;
    const QString access = historyText(row, "permission") == QLatin1String("copy") ? texts.sendPersonalCopy()
                                                                                   : texts.viewLinkedShare();
    const QString status = sharingHistoryStatus(row, texts);
    lines << (status.isEmpty() ? access : access + QStringLiteral(" · ") + status);
    const QString when = sharingEventTime(row.value("occurred_at", Json(nullptr)), texts);
    if (!when.isEmpty())
        lines << when;
    return lines.join(QLatin1Char('\n'));
}

SharingHistoryPage::SharingHistoryPage(
    PlacesStore* store, std::optional<QString> tourId, bool embedded, QWidget* parent, Clock& clock)
    : QWidget(parent)
    , m_store(store)
    , m_tourId(std::move(tourId))
    , m_embedded(embedded)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("sharing-history-page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!m_embedded)
        layout->addWidget(new AppBar(textsOf(this).sharingHistory(), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(8);
    keepReadableColumn(content, 16);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    runDetached(load(), QStringLiteral("sharing history"));
}

QCoro::Task<void> SharingHistoryPage::load(bool reset)
{
    if (m_loading)
        co_return;
    const AliveToken alive = m_alive.token();
    m_loading = true;
    m_failed = false;
    rebuild();
    PlacesStore* store = m_store;
    Clock& clock = m_clock;
    const std::optional<QString> tourId = m_tourId;
    const int offset = reset ? 0 : int(m_rows.size());
    try {
        const Json page = co_await withTimeout(
            store->travel(TravelOperation::sharingHistory, Json { { "offset", offset } }), kTimeoutMs, {},
            clock);
        Json invites = Json(nullptr);
        if (tourId) {
            const Json which { { "tour_id", tourId->toStdString() } };
            invites = co_await withTimeout(
                store->travel(TravelOperation::listInvites, which), kTimeoutMs, {}, clock);
        }
        if (!alive)
            co_return;
        const QList<Json> received = mapsOf(page);
        const QList<Json> inviteRows = mapsOf(invites);
        if (reset)
            m_rows.clear();
        for (const Json& row : received) {
            const Json id = row.contains("id") ? row["id"] : Json(nullptr);
            bool seen = false;
            for (const Json& held : m_rows)
                if ((held.contains("id") ? held["id"] : Json(nullptr)) == id)
                    seen = true;
            if (!seen)
                m_rows.append(row);
        }
        // Counted before repeated rows were dropped: a full page says more may follow.
        m_hasMore = received.size() == kPageSize;
        m_invites = inviteRows;
    } catch (...) {
        if (!alive)
            co_return;
        m_failed = true;
    }
    m_loading = false;
    rebuild();
}

QCoro::Task<void> SharingHistoryPage::cancel(Json row, bool invitation)
{
    if (m_loading)
        co_return;
    const AliveToken alive = m_alive.token();
    m_loading = true;
    rebuild();
    PlacesStore* store = m_store;
    try {
        if (invitation) {
            const Json which { { "id", row.contains("id") ? row["id"] : Json(nullptr) } };
            co_await withTimeout(
                store->travel(TravelOperation::revokeInvite, which), kTimeoutMs, {}, m_clock);
        } else {
            co_await withTimeout(
                store->travel(TravelOperation::cancelShare, sharingHistoryCancelArguments(row)), kTimeoutMs,
                {}, m_clock);
        }
    } catch (...) {
        if (!alive)
            co_return;
        m_failed = true;
        m_loading = false;
        rebuild();
        co_return;
    }
    if (!alive)
        co_return;
    m_loading = false;
    co_await load(true);
}

void SharingHistoryPage::rebuild()
{
    clearSharingColumn(m_column);
    const AppLocalizations& texts = textsOf(this);
    QWidget* content = m_column->parentWidget();
    const AliveToken alive = m_alive.token();
    if (m_failed) {
        auto* line = new QLabel(texts.operationFailed(), content);
        line->setObjectName(QStringLiteral("sharing-history-failed"));
        line->setWordWrap(true);
        m_column->addWidget(line);
    }
    if (m_loading) {
        auto* bar = new LinearProgress(content);
        bar->setObjectName(QStringLiteral("sharing-history-progress"));
        m_column->addWidget(bar);
    }
    for (const Json& invite : m_invites)
        m_column->addWidget(inviteRow(invite, content));
    if (!m_loading && m_rows.isEmpty() && m_invites.isEmpty()) {
        auto* empty = new QLabel(texts.noSharingHistory(), content);
        empty->setObjectName(QStringLiteral("sharing-history-empty"));
        empty->setWordWrap(true);
        m_column->addWidget(empty);
    }
    for (const Json& row : m_rows)
        m_column->addWidget(historyRow(row, content));
    if (m_hasMore && !m_loading) {
        auto* more = new AppButton(ButtonVariant::outlined, texts.loadMore(), content);
        more->setObjectName(QStringLiteral("sharing-history-more"));
        connect(more, &QAbstractButton::clicked, this, [this, alive] {
            if (alive)
                runDetached(load(), QStringLiteral("sharing history"));
        });
        m_column->addWidget(more, 0, Qt::AlignLeft);
    }
    m_column->addStretch(1);
}

// An invite link of the tour, with Revoke while it can still be withdrawn.
ListRow* SharingHistoryPage::inviteRow(const Json& invite, QWidget* content)
{
    const AppLocalizations& texts = textsOf(this);
    const AliveToken alive = m_alive.token();
    auto* entry = new ListRow(content);
    entry->setObjectName(QStringLiteral("sharing-invite-") + historyText(invite, "id"));
    entry->setTitle(texts.inviteLink());
    entry->setSubtitle(historyText(invite, "expires_at"));
    if (sharingInviteRevocable(invite)) {
        auto* revoke = new AppButton(ButtonVariant::text, texts.revoke(), entry);
        revoke->setObjectName(QStringLiteral("sharing-invite-revoke-") + historyText(invite, "id"));
        revoke->setEnabled(!m_loading);
        connect(revoke, &QAbstractButton::clicked, this, [this, alive, invite] {
            if (alive)
                runDetached(cancel(invite, true), QStringLiteral("invite revocation"));
        });
        entry->setTrailing(revoke);
    }
    return entry;
}

// One sharing event: who, what and when, with Revoke while the share is still in force.
ListRow* SharingHistoryPage::historyRow(const Json& row, QWidget* content)
{
    const AppLocalizations& texts = textsOf(this);
    const AliveToken alive = m_alive.token();
    const QString id
        = row.contains("id") ? QString::fromStdString(row["id"].dump()).remove(QLatin1Char('"')) : QString();
    auto* entry = new ListRow(content);
    entry->setObjectName(QStringLiteral("sharing-history-row-") + id);
    entry->setLeadingIcon(row.value("sent", Json(false)) == true ? kSentIcon : kReceivedIcon);
    const QString person = historyText(row, "person");
    entry->setTitle(person.isEmpty() ? QStringLiteral("Orvanta") : person);
    entry->setSubtitle(sharingHistoryDetails(row, texts));
    if (sharingHistoryRevocable(row)) {
        auto* revoke = new AppButton(ButtonVariant::text, texts.revoke(), entry);
        revoke->setObjectName(QStringLiteral("sharing-history-revoke-") + id);
        revoke->setEnabled(!m_loading);
        connect(revoke, &QAbstractButton::clicked, this, [this, alive, row] {
            if (alive)
                runDetached(cancel(row), QStringLiteral("share cancellation"));
        });
        entry->setTrailing(revoke);
    }
    return entry;
}

} // namespace orvanta
