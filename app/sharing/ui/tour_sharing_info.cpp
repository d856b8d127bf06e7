/*
 * Shows how one tour is shared: its recipients with their state, or, for a received tour, its
 * sender and a note. openArchiveTourSharingInfo() checks the tour row, builds the page with or
 * without callbacks and pushes it. The load callback decides what the page is: with one, refresh()
 * fetches the entries and rebuild() draws progress, a retry button or the list; without one, just
 * the fixed texts are drawn. Adding a recipient opens the sharing page and, once that closes,
 * refreshes the list. After a wait, the page's coroutines test the alive token before they touch
 * it.
 */
#include "sharing/ui/tour_sharing_info.h"

#include "app_localizations.h"
#include "links/neighbour_links.h"
#include "links/sharing.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "sharing/ui/sharing_page_parts.h"
#include "sharing/ui/tour_sharing_page.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kPersonIcon = 0xe7fd;
constexpr char32_t kPersonAddIcon = 0xe7fe;

std::optional<QString> infoText(const Json& row, const char* key)
{
    // Rows come from the backend, so a row that is no object counts as having no text instead of
    // being read by key.
    return row.is_object() ? optionalString(row, key) : std::nullopt;
}

} // namespace

QString tourShareName(const Json& row, const AppLocalizations& texts)
{
    // Tested before the label, so a link row shows the link text even if it carries a label.
    if (infoText(row, "status") == QStringLiteral("link"))
        return texts.sharingLinkShort();
    if (const std::optional<QString> label = infoText(row, "recipient_label"))
        return label->trimmed();
    return QStringLiteral("Orvanta");
}

QCoro::Task<TourSharingInfo> loadTourSharingInfo(
    PlacesStore* store, QString tourId, const AppLocalizations& texts, Clock& clock)
{
    // Texts are taken before the wait: the catalogue may change while the rows are on their way.
    const QString accepted = texts.shareAccepted();
    const QString copied = texts.personalCopySaved();
    const QString pending = texts.sharePending();
    const QString link = texts.sharingLinkShort();
    const Json which { { "tour_id", tourId.toStdString() } };
    const Json rows = co_await withTimeout(store->travel(TravelOperation::shares, which), 15000, {}, clock);
    // The exception reaches refresh(), which then offers a retry; an empty list passes and ends as
    // a page with no entries.
    if (!rows.is_array())
        throw TypeError(QStringLiteral("Invalid sharing information"));
    TourSharingInfo info;
    for (const Json& row : rows) {
        const std::optional<QString> status = infoText(row, "status");
        if (!row.is_object() || !status)
            continue;
        // A state without a text drops the row: "declined" adds no entry, while "link" shows as
        // pending.
        QString state;
        if (*status == QLatin1String("accepted"))
            state = accepted;
        else if (*status == QLatin1String("copied"))
            state = copied;
        else if (*status == QLatin1String("pending") || *status == QLatin1String("link"))
            state = pending;
        else
            continue;
        // Same order of choice as tourShareName(), but with the link text taken before the wait.
        QString name;
        if (*status == QLatin1String("link"))
            name = link;
        else if (const std::optional<QString> label = infoText(row, "recipient_label"))
            name = label->trimmed();
        else
            name = QStringLiteral("Orvanta");
        info.entries.append({ name, state });
    }
    info.canAdd = true;
    co_return info;
}

TourSharingInfoPage::TourSharingInfoPage(QString name, Load load, AddSharing addSharing,
    std::optional<QString> senderName, std::optional<QString> note, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_load(std::move(load))
    , m_addSharing(std::move(addSharing))
    , m_senderName(std::move(senderName))
    , m_note(std::move(note))
{
    setObjectName(QStringLiteral("tour-sharing-info-page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(textsOf(this).tourSharingInfo(), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(10);
    keepReadableColumn(content, 16);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    // m_column must exist by now: both branches draw into it, refresh() already before its first
    // wait.
    if (m_load)
        runDetached(refresh(), QStringLiteral("sharing information"));
    else
        rebuild();
}

QCoro::Task<void> TourSharingInfoPage::refresh()
{
    if (!m_load)
        co_return;
    const AliveToken alive = m_alive.token();
    // Loads can overlap, since refresh() doesn't wait for an earlier call. If load 1 answers after
    // load 2 has started, its number is no longer current and its result is dropped; m_loading is
    // left for load 2 to clear.
    const quint64 generation = m_loads.next();
    m_loading = true;
    rebuild();
    std::optional<TourSharingInfo> loaded;
    // The copy sits in this coroutine's frame, so the callback and its captures outlive the page
    // if it is deleted during the wait.
    const Load load = m_load;
    try {
        loaded = co_await load();
    } catch (...) { }
    if (!alive || !m_loads.isCurrent(generation))
        co_return;
    m_loading = false;
    // Empty after a failed load, which replaces an older list as well and makes rebuild() show the
    // retry button.
    m_info = loaded;
    rebuild();
}

QCoro::Task<void> TourSharingInfoPage::invite()
{
    if (!m_addSharing)
        co_return;
    const AliveToken alive = m_alive.token();
    const AddSharing add = m_addSharing;
    co_await add(this);
    if (alive)
        co_await refresh();
}

void TourSharingInfoPage::rebuild()
{
    clearSharingColumn(m_column);
    const AppLocalizations& texts = textsOf(this);
    QWidget* content = m_column->parentWidget();
    const AliveToken alive = m_alive.token();
    auto* heading = new QLabel(m_name, content);
    heading->setObjectName(QStringLiteral("tour-sharing-info-name"));
    heading->setWordWrap(true);
    // Scaled from the current font, so a 10 pt font gives a 14 pt heading.
    QFont large = heading->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    heading->setFont(large);
    m_column->addWidget(heading);
    if (m_senderName) {
        auto* sender = new ListRow(content);
        sender->setObjectName(QStringLiteral("tour-sharing-info-sender"));
        sender->setLeadingIcon(kPersonIcon);
        sender->setTitle(texts.sharedBy(*m_senderName));
        m_column->addWidget(sender);
    }
    if (m_note) {
        auto* note = new QLabel(*m_note, content);
        note->setObjectName(QStringLiteral("tour-sharing-info-note"));
        note->setWordWrap(true);
        m_column->addWidget(note);
    }
    // Without a load callback the page ends with the texts above. Otherwise progress comes first,
    // then a missing m_info stands for a failed load, and just a loaded list can offer the add
    // button.
    if (m_load) {
        if (m_loading) {
            auto* bar = new LinearProgress(content);
            bar->setObjectName(QStringLiteral("tour-sharing-info-progress"));
            m_column->addWidget(bar);
        } else if (!m_info) {
            auto* retry = new AppButton(ButtonVariant::outlined, texts.retry(), content);
            retry->setObjectName(QStringLiteral("tour-sharing-info-retry"));
            connect(retry, &QAbstractButton::clicked, this, [this, alive] {
                if (alive)
                    runDetached(refresh(), QStringLiteral("sharing information"));
            });
            m_column->addWidget(retry, 0, Qt::AlignLeft);
        } else {
            if (m_info->entries.isEmpty()) {
                auto* empty = new QLabel(texts.tourSharingEmpty(), content);
                empty->setObjectName(QStringLiteral("tour-sharing-info-empty"));
                m_column->addWidget(empty);
            }
            for (const auto& [name, state] : m_info->entries) {
                auto* entry = new ListRow(content);
                entry->setLeadingIcon(kPersonIcon);
                entry->setTitle(name);
                entry->setSubtitle(state);
                m_column->addWidget(entry);
            }
            if (m_info->canAdd && m_addSharing) {
                auto* add
                    = new AppButton(ButtonVariant::outlined, kPersonAddIcon, texts.tourAddSharing(), content);
                add->setObjectName(QStringLiteral("tour-sharing-info-add"));
                connect(add, &QAbstractButton::clicked, this, [this, alive] {
                    if (alive)
                        runDetached(invite(), QStringLiteral("add sharing"));
                });
                m_column->addWidget(add, 0, Qt::AlignLeft);
            }
        }
    }
    m_column->addStretch(1);
}

QCoro::Task<void> openArchiveTourSharingInfo(QWidget* context, PlacesStore* store, Json tour, bool received)
{
    const std::optional<QString> id = infoText(tour, "id");
    const std::optional<QString> name = infoText(tour, "name");
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!id || !name || !navigator)
        co_return;
    TourSharingInfoPage* page = nullptr;
    if (received) {
        // No load and no add callback: nothing is fetched and the page offers no way to share the
        // tour on. The sender line is left out if the row has no sender_name.
        page = new TourSharingInfoPage(
            *name, {}, {}, infoText(tour, "sender_name"), textsOf(navigator).readOnlyTour(), navigator);
    } else {
        const QString tourId = *id;
        const QString tourName = *name;
        // The load can run again much later, on a retry, so the navigator is held by a guarded
        // pointer that turns null when it is deleted.
        const QPointer<Navigator> where(navigator);
        auto load = [store, tourId, where]() -> QCoro::Task<TourSharingInfo> {
            if (!where)
                throw StateError(QStringLiteral("Page closed"));
            co_return co_await loadTourSharingInfo(store, tourId, textsOf(where));
        };
        // Looks up the navigator from the page that asks, at the time of the press, and waits for
        // the pushed page to close; invite() relies on this wait to refresh afterwards.
        auto addSharing = [store, tourId, tourName](QWidget* from) -> QCoro::Task<void> {
            Navigator* nav = Navigator::of(from);
            if (!nav)
                co_return;
            // A null recipient means nobody is chosen yet when the sharing page opens.
            TourSharingArgs args { store, tourId, QStringLiteral("tour"), tourName, Json(nullptr) };
            co_await nav->pushPage(new TourSharingPage(args, nav), QStringLiteral("tour-sharing"));
        };
        page = new TourSharingInfoPage(*name, load, addSharing, std::nullopt, std::nullopt, navigator);
    }
    co_await navigator->pushPage(page, QStringLiteral("tour-sharing-info"));
}

} // namespace orvanta
