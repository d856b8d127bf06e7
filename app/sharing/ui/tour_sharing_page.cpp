/*
 * Lets the user share one item with a person found by search or nearby, or, for a tour, hand out
 * an invite link. The choices live in members (permission, tab, chosen recipient, busy and failed
 * flags), and rebuild() draws the column anew from them after a change. Searching, sending, making
 * a link and switching visibility go through run(), which lets in one action at a time, shows
 * progress and turns an exception into the failure line. Actions hold an alive token, since the
 * page may be gone after a wait. Links handed out are kept outside the page, so a later page finds
 * them again.
 */
#include "sharing/ui/tour_sharing_page.h"

#include "app_localizations.h"
#include "core/scope.h"
#include "links/account.h"
#include "links/neighbour_links.h"
#include "platform/share.h"
#include "services/places_store.h"
#include "sharing/nearby_users.h"
#include "sharing/ui/nearby_consent.h"
#include "sharing/ui/sharing_history_page.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "ui/shared/profile_avatar.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kHistoryIcon = 0xe889; // history
constexpr char32_t kRouteIcon = 0xeacd; // route
constexpr char32_t kFolderIcon = 0xe2c7; // folder
constexpr char32_t kPlaceIcon = 0xe55f; // place
constexpr char32_t kCopyIcon = 0xe14d; // content_copy
constexpr char32_t kEyeIcon = 0xe8f4; // visibility
constexpr char32_t kShareIcon = 0xe80d; // share
constexpr char32_t kSendIcon = 0xe163; // send
constexpr char32_t kCheckCircle = 0xe86c;
constexpr char32_t kEmptyCircle = 0xe836;

// An object without the text and a value that is no object both give an empty string, so replies
// can be read without checking their shape first.
QString pageText(const Json& row, const char* key)
{
    return row.is_object() ? optionalString(row, key).value_or(QString()) : QString();
}

// The invite links this program handed out, by user, tour and permission. Pressing "invite" again
// hands out the same link while nobody used it, instead of another invitation each time; only a
// token's digest is stored by the backend, so the link itself is known here alone.
struct HandedInvite {
    QString id;
    QString token;
};

// Lives as long as the program and is not written to disk: after a restart the next press makes a
// new invitation. Pages share it, so a link handed out by one is found by the next.
QHash<QString, HandedInvite>& handedInvites()
{
    static QHash<QString, HandedInvite> invites;
    return invites;
}

// The open invitation `id` among the tour's invitations, still good for a day at least.
bool inviteStillOpen(const Json& invites, const QString& id, const QDateTime& now)
{
    if (!invites.is_array() || id.isEmpty())
        return false;
    for (const Json& invite : invites) {
        if (!invite.is_object() || optionalString(invite, "id").value_or(QString()) != id)
            continue;
        // Missing or false means nobody took it; anything else, null included, counts as claimed.
        const auto claimed = invite.find("claimed");
        if (claimed != invite.end() && *claimed != false)
            return false;
        const std::optional<QDateTime> expires
            = parseIso8601(optionalString(invite, "expires_at").value_or(QString()));
        // With 23 hours left the invitation is refused, with 25 it passes, so a link isn't handed
        // out just before it ends. An expiry that does not parse counts as expired.
        return expires && expires->isValid() && *expires > now.addDays(1);
    }
    return false;
}

// The newest open invitation of `permission`: the one a token just created opened.
QString newestOpenInvite(const Json& invites, const QString& permission)
{
    if (!invites.is_array())
        return {};
    // Takes the first match, so it counts on the backend listing the newest first. An invitation
    // without an id gives an empty string, and link() then remembers nothing.
    for (const Json& invite : invites) {
        if (!invite.is_object() || optionalString(invite, "permission").value_or(QString()) != permission)
            continue;
        const auto claimed = invite.find("claimed");
        if (claimed == invite.end() || *claimed == false)
            return optionalString(invite, "id").value_or(QString());
    }
    return {};
}

QLabel* line(const QString& text, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace

QString tourSharingTitle(const QString& kind, const AppLocalizations& texts)
{
    if (kind == QLatin1String("archive"))
        return texts.shareWholeArchive();
    if (kind == QLatin1String("tour"))
        return texts.shareTour();
    if (kind == QLatin1String("collection") || kind == QLatin1String("tag"))
        return texts.shareCollection();
    return texts.share();
}

TourSharingRequest tourSharingRequest(const QString& kind, const QString& id, const QString& permission,
    const Json& recipient, const QString& searchText)
{
    const QString name = pageText(recipient, "name");
    // A recipient shown under the product name has no name to store, so what the user searched for
    // becomes the label: the text " user42 " gives "user42". Otherwise the name is used.
    const QString label = name == QLatin1String("Orvanta") ? searchText.trimmed() : name;
    const Json recipientId
        = recipient.is_object() && recipient.contains("id") ? recipient["id"] : Json(nullptr);
    // A tour goes out by its own operation with its id under "tour_id"; other kinds share one
    // operation that names the id and the kind.
    if (kind == QLatin1String("tour"))
        return { TravelOperation::share,
            Json { { "tour_id", id.toStdString() }, { "permission", permission.toStdString() },
                { "recipient_id", recipientId }, { "recipient_label", label.toStdString() } } };
    return { TravelOperation::shareContent,
        Json { { "id", id.toStdString() }, { "kind", kind.toStdString() },
            { "permission", permission.toStdString() }, { "recipient_id", recipientId },
            { "recipient_label", label.toStdString() } } };
}

QUrl tourInviteLink(const QUrl& base, const QString& token)
{
    QUrl link(base);
    QString path = link.path();
    // Trailing slashes would double up: path "/base//" becomes "/base" before the suffix is added,
    // and a lone "/" becomes empty.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    link.setPath(path + QStringLiteral("/functions/v1/tour-invite"));
    QUrlQuery query;
    // QUrlQuery takes values as already percent-encoded and leaves a plus sign alone, which many
    // servers read as a space. Encoding first turns "a+b" into "a%2Bb", so the token arrives
    // unchanged.
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    link.setQuery(query);
    link.setFragment(QString());
    return link;
}

// Stays long: a straight list of the page's widgets, top to bottom.
TourSharingPage::TourSharingPage(TourSharingArgs args, QWidget* parent, Clock& clock)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("tour-sharing-page"));
    // The program-wide nearby users, else (a page outside the root) one of its own.
    m_nearby = parent ? NearbyUsersScope::maybeOf(parent) : nullptr;
    if (!m_nearby) {
        m_ownNearby = std::make_unique<NearbyUsers>(m_args.store);
        m_nearby = m_ownNearby.get();
    }
    m_nearbyLifetime = m_nearby->lifetime();
    const AliveToken alive = m_alive.token();
    m_nearbyListener = m_nearby->addListener([this, alive] {
        if (alive)
            nearbyChanged();
    });

    const AppLocalizations& texts = textsOf(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new AppBar(tourSharingTitle(m_args.contentKind, texts), this);
    bar->setTitleWraps(true, 2);
    auto* history = new IconButton(kHistoryIcon, texts.sharingHistory(), bar);
    history->setObjectName(QStringLiteral("tour-sharing-history"));
    connect(history, &QAbstractButton::clicked, this, [this, alive] {
        if (alive)
            openHistory();
    });
    bar->addAction(history);
    layout->addWidget(bar);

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

    // Built once and kept for the page's lifetime: rebuild() moves the row in and out of the
    // column, so text and cursor survive a redraw.
    m_searchRow = new QWidget(content);
    auto* searchLayout = new QHBoxLayout(m_searchRow);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_query = new TextField(m_searchRow);
    m_query->setObjectName(QStringLiteral("sharing-user-search"));
    m_query->setHint(texts.findRecipient());
    searchLayout->addWidget(m_query, 1);
    auto* go = new IconButton(MaterialIcons::arrowForward, texts.search(), m_searchRow);
    go->setObjectName(QStringLiteral("sharing-user-search-go"));
    connect(go, &QAbstractButton::clicked, this, [this, alive] {
        if (alive)
            runDetached(search(), QStringLiteral("user search"));
    });
    searchLayout->addWidget(go);
    m_searchGo = go;
    connect(m_query, &TextField::textChanged, this, [this] {
        // Only a chosen recipient depends on the text; the field itself is never rebuilt.
        if (!m_selected.is_null()) {
            m_selected = Json(nullptr);
            rebuild();
        }
    });
    connect(m_query, &TextField::submitted, this, [this, alive] {
        if (alive)
            runDetached(search(), QStringLiteral("user search"));
    });

    // Sits outside the scrolled area, so the button stays in reach; rebuild() changes its text and
    // state but doesn't replace it.
    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 8, 16, 16);
    m_sendButton = new AppButton(ButtonVariant::filled, kSendIcon, texts.sharingSelectRecipient(), bottom);
    m_sendButton->setObjectName(QStringLiteral("send-sharing"));
    connect(m_sendButton, &QAbstractButton::clicked, this, [this, alive] {
        if (!alive || m_busy)
            return;
        if (m_tab == QLatin1String("link"))
            runDetached(link(), QStringLiteral("invite link"));
        else if (m_selected.is_object())
            runDetached(send(), QStringLiteral("share request"));
    });
    bottomLayout->addWidget(m_sendButton, 1);
    layout->addWidget(bottom);

    if (m_args.recipient.is_object()) {
        m_selected = m_args.recipient;
        m_results = { m_args.recipient };
        const QString username = pageText(m_args.recipient, "username");
        // Without the blocker, setting the text would fire textChanged and clear the recipient
        // just chosen.
        const QSignalBlocker quiet(m_query);
        m_query->setText(!username.isEmpty() ? username : pageText(m_args.recipient, "name"));
    }
    // Comes last, since it uses the column, the search row and the send button made above.
    rebuild();
}

TourSharingPage::~TourSharingPage()
{
    // A program-wide service can be deleted before this page. Its handle has then expired, and
    // m_nearby must not be touched.
    if (!m_nearbyLifetime.expired())
        m_nearby->removeListener(m_nearbyListener);
    // Only after the listener is removed, so that stopping the service can't call back into a page
    // being destroyed.
    if (m_ownNearby)
        m_ownNearby->dispose();
}

bool TourSharingPage::mounted() const
{
    // Without a route there are two cases: a page that never had one, for example one placed in a
    // plain window, counts as mounted, while one that had a route and lost it has been closed.
    const Route* route = Navigator::routeOf(this);
    if (!route)
        return !m_routed;
    return route->isActive();
}

void TourSharingPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Remembered from the first show with a route, so that mounted() can tell the two cases apart.
    if (Navigator::routeOf(this))
        m_routed = true;
}

// Runs one action with the page's busy and failed states around it. The action has to be taken by
// value: a coroutine lambda reads its captures from the closure, so the closure must live in this
// frame until the wait is over. An action that ends early with co_return counts as done, not as
// failed.
QCoro::Task<void> TourSharingPage::run(std::function<QCoro::Task<void>()> action)
{
    if (m_busy)
        co_return;
    const AliveToken alive = m_alive.token();
    m_busy = true;
    m_failed = false;
    rebuild();
    try {
        co_await action();
    } catch (...) {
        if (alive)
            m_failed = true;
    }
    if (!alive)
        co_return;
    m_busy = false;
    rebuild();
}

QCoro::Task<bool> TourSharingPage::profileReady()
{
    const auto ensure = NeighbourLinks::of(this).ensureSharingProfile;
    if (!ensure)
        co_return true;
    co_return co_await ensure(SharingProfileCheckArgs { this, m_args.store });
}

void TourSharingPage::setQuery(const QString& text)
{
    m_query->setText(text);
}

QCoro::Task<void> TourSharingPage::search()
{
    const AliveToken alive = m_alive.token();
    auto action = [this, alive]() -> QCoro::Task<void> {
        const QString query = m_query->text().trimmed();
        // Counted after trimming: " ab " has size 2 and asks nothing. The last results stay as
        // they are.
        if (query.size() < 3)
            co_return;
        PlacesStore* store = m_args.store;
        const Json found = co_await withTimeout(
            store->travel(TravelOperation::findUsers, Json { { "query", query.toStdString() } }), kTimeoutMs,
            {}, m_clock);
        if (!alive || !mounted())
            co_return;
        QList<Json> rows;
        // Null passes as a list with nobody in it, and the loop then runs zero times; another type
        // is an error.
        if (!found.is_null() && !found.is_array())
            throw TypeError(QStringLiteral("Invalid user list"));
        for (const Json& row : found) {
            // A row the page cannot show or send to is left out.
            if (row.is_object() && row.contains("id") && row["id"].is_string() && row.contains("name")
                && row["name"].is_string())
                rows.append(row);
        }
        // Assigned only after a valid reply, so a failed search keeps the earlier results along
        // with the person chosen from them.
        m_results = rows;
        m_selected = Json(nullptr);
        m_searched = true;
    };
    co_await run(action);
}

QCoro::Task<void> TourSharingPage::send()
{
    const AliveToken alive = m_alive.token();
    auto action = [this, alive]() -> QCoro::Task<void> {
        // A copy, because m_selected can change during the waits below: typing in the search field
        // or a person leaving the nearby list clears it.
        const Json chosen = m_selected;
        if (!chosen.is_object())
            co_return;
        if (!co_await profileReady() || !alive || !mounted())
            co_return;
        // Tested after the profile check, which may wait for the user: by then the person may have
        // left or visibility may be off. Search results skip this test.
        if (m_tab == QLatin1String("nearby")
            && (!m_nearby->visible() || !m_nearby->hasUser(pageText(chosen, "id"))))
            throw StateError(QStringLiteral("User no longer nearby"));
        // Built after the wait, yet still from the permission that was shown at the press, as
        // choosePermission() does nothing while an action runs.
        const TourSharingRequest request
            = tourSharingRequest(m_args.contentKind, m_args.contentId, m_permission, chosen, m_query->text());
        PlacesStore* store = m_args.store;
        const Json reply = co_await withTimeout(
            store->travel(request.operation, request.arguments), kTimeoutMs, {}, m_clock);
        if (!alive || !mounted())
            co_return;
        // A reply without a status can't be taken for success, so it shows the failure line and
        // keeps the recipient for another try.
        if (!reply.is_object() || !reply.contains("status") || reply["status"].is_null())
            throw StateError(QStringLiteral("Share not confirmed"));
        const AppLocalizations& texts = textsOf(this);
        const QString status = pageText(reply, "status");
        // A status without a message of its own, such as "pending", reads as a request that was
        // sent.
        const QString message = status == QLatin1String("accepted") ? texts.shareAccepted()
            : status == QLatin1String("copied")                     ? texts.personalCopySaved()
            : status == QLatin1String("declined")                   ? texts.shareDeclined()
                                                                    : texts.shareRequestSent();
        showSnackBar(this, message);
        // Clearing the choice disables the send button, so the same share isn't sent twice by a
        // second press.
        m_selected = Json(nullptr);
    };
    co_await run(action);
}

QCoro::Task<void> TourSharingPage::link()
{
    const AliveToken alive = m_alive.token();
    auto action = [this, alive]() -> QCoro::Task<void> {
        if (!co_await profileReady() || !alive)
            co_return;
        // Only the backend's own store knows the address a link points to: checked before an
        // invite is made that could never be handed out.
        auto* backend = dynamic_cast<SupabasePlacesStore*>(m_args.store);
        if (!backend)
            throw StateError(QStringLiteral("Cloud required"));
        const QUrl base = backend->projectUrl();
        const QString permission = m_permission;
        // The user is part of the key so that another account on this computer doesn't get the
        // first one's link. For user u1 and tour t7, "u1/t7/view" and "u1/t7/copy" hold separate
        // links.
        const QString key = backend->currentUserId().value_or(QString()) + QLatin1Char('/') + m_args.contentId
            + QLatin1Char('/') + permission;
        const Json tour { { "tour_id", m_args.contentId.toStdString() } };
        QString token;
        if (const auto handed = handedInvites().constFind(key); handed != handedInvites().constEnd()) {
            // Copied out of the hash, since another page may change the hash during the wait and
            // make the iterator invalid.
            const HandedInvite known = *handed;
            const Json open = co_await withTimeout(
                backend->travel(TravelOperation::listInvites, tour), kTimeoutMs, {}, m_clock);
            if (!alive || !mounted())
                co_return;
            // A link that was used, is missing from the list or ends soon is forgotten; the token
            // stays empty and the next step makes a new one.
            if (inviteStillOpen(open, known.id, m_clock.now()))
                token = known.token;
            else
                handedInvites().remove(key);
        }
        if (token.isEmpty()) {
            const Json which { { "tour_id", m_args.contentId.toStdString() },
                { "permission", permission.toStdString() } };
            const Json reply = co_await withTimeout(
                backend->travel(TravelOperation::createInvite, which), kTimeoutMs, {}, m_clock);
            if (!alive || !mounted())
                co_return;
            token = pageText(reply, "token");
            if (token.isEmpty())
                throw StateError(QStringLiteral("Invite not created"));
            // Remembering which invitation it was only saves later presses a new one: a failure
            // here still hands out the link just made.
            try {
                const Json open = co_await withTimeout(
                    backend->travel(TravelOperation::listInvites, tour), kTimeoutMs, {}, m_clock);
                // The reply to createInvite is read for its token alone, so the matching id has to
                // be looked up in the list.
                if (const QString id = newestOpenInvite(open, permission); !id.isEmpty())
                    handedInvites().insert(key, { id, token });
            } catch (...) { }
            if (!alive || !mounted())
                co_return;
        }
        const QUrl invite = tourInviteLink(base, token);
        Share* published = Scope<Share>::maybeOf(this);
        // The fallback lives in this coroutine's frame, so the reference to it stays good through
        // the wait.
        DesktopShare fallback(nullptr);
        Share& share = published ? *published : static_cast<Share&>(fallback);
        const ShareResult result = co_await share.shareUri(invite, QStringLiteral("Orvanta"));
        // The desktop has no share sheet: the link went to the clipboard, which shows nothing.
        if (alive && mounted() && result == ShareResult::shared)
            showSnackBar(this, textsOf(this).linkCopied());
    };
    co_await run(action);
}

QCoro::Task<void> TourSharingPage::toggleNearby(bool on)
{
    const AliveToken alive = m_alive.token();
    auto action = [this, alive, on]() -> QCoro::Task<void> {
        NearbyUsers* nearby = m_nearby;
        // Turning visibility off needs neither profile nor consent, so it can't be held up by
        // them.
        if (!on) {
            co_await nearby->stop();
            co_return;
        }
        // Order matters: consent is asked only once the profile is ready, and the service starts
        // only after both. A refusal ends the action without the failure line.
        if (!co_await profileReady() || !alive)
            co_return;
        if (!co_await confirmNearbyVisibility(this) || !alive)
            co_return;
        co_await nearby->start();
    };
    co_await run(action);
}

void TourSharingPage::choosePermission(const QString& permission)
{
    // The running action may still read the permission after a wait, so it stays fixed until then.
    if (m_busy)
        return;
    m_permission = permission;
    rebuild();
}

void TourSharingPage::chooseTab(const QString& tab)
{
    if (m_busy)
        return;
    m_tab = tab;
    // A person picked on one tab can't be sent to from another. The search results themselves are
    // kept and show again on return.
    m_selected = Json(nullptr);
    m_failed = false;
    rebuild();
}

void TourSharingPage::select(const Json& user)
{
    if (m_busy)
        return;
    m_selected = user;
    rebuild();
}

void TourSharingPage::nearbyChanged()
{
    // A person chosen by search need not be nearby, so the choice is dropped just on the nearby
    // tab.
    if (m_tab == QLatin1String("nearby") && m_selected.is_object()
        && !m_nearby->hasUser(pageText(m_selected, "id")))
        m_selected = Json(nullptr);
    rebuild();
}

void TourSharingPage::openHistory()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    std::optional<QString> tour;
    if (m_args.contentKind == QLatin1String("tour"))
        tour = m_args.contentId;
    auto* page = new SharingHistoryPage(m_args.store, tour, false, navigator);
    // Navigator and page are passed as parameters, not captured: the lambda itself is gone at the
    // end of this statement, while parameters are copied into the coroutine's frame.
    runDetached(
        [](Navigator* nav, QWidget* history) -> QCoro::Task<void> {
            co_await nav->pushPage(history, QStringLiteral("sharing-history"));
        }(navigator, page),
        QStringLiteral("sharing history"));
}

void TourSharingPage::showDetails()
{
    const AppLocalizations& texts = textsOf(this);
    const QString body
        = (m_permission == QLatin1String("copy") ? texts.personalCopyHint() : texts.linkedShareHint())
        + QStringLiteral("\n\n") + texts.sharePrivacy();
    auto* dialog = new AppDialog(texts.sharingRights());
    dialog->setObjectName(QStringLiteral("sharing-rights-dialog"));
    dialog->setText(body);
    dialog->addAction(texts.close(), true);
    runDetached(
        [](QWidget* context, QWidget* shown) -> QCoro::Task<void> { co_await showAppDialog(context, shown); }(
                                                 this, dialog),
        QStringLiteral("sharing rights"));
}

QWidget* TourSharingPage::userRow(const Json& user, QWidget* parent)
{
    const QString id = pageText(user, "id");
    auto* row = new ListRow(parent);
    row->setObjectName(QStringLiteral("sharing-user-") + id);
    row->setLeading(new ProfileAvatar(m_args.store, id, 20, row));
    row->setTitle(pageText(user, "name"));
    const QString username = pageText(user, "username");
    if (!username.isEmpty())
        row->setSubtitle(QStringLiteral("@") + username);
    // Compared by id, so the mark stays right when the lists hold fresh copies of the same person.
    const bool chosen = m_selected.is_object() && pageText(m_selected, "id") == id;
    row->setTrailingIcon(chosen ? kCheckCircle : kEmptyCircle);
    row->setSelected(chosen);
    row->setEnabled(!m_busy);
    const AliveToken alive = m_alive.token();
    // The row data is captured by value, as m_results may be replaced before the tap.
    row->setOnTap([this, alive, user] {
        if (alive)
            select(user);
    });
    return row;
}

// Search is offered for every kind and comes first. Invitations are made by tour id, so just a
// tour gets "link": a tour with nearby support has search, nearby and link, a tag without it has
// search alone.
QStringList tourSharingTabs(const QString& kind, bool nearbySupported)
{
    QStringList tabs { QStringLiteral("search") };
    if (nearbySupported)
        tabs.append(QStringLiteral("nearby"));
    if (kind == QLatin1String("tour"))
        tabs.append(QStringLiteral("link"));
    return tabs;
}

void TourSharingPage::rebuild()
{
    // Not clearSharingColumn(), because the search row must survive: it leaves the layout but
    // stays a child of the content. The rest is deleted later, as the button whose click led here
    // may still be on the stack.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget != m_searchRow)
            widget->deleteLater();
        delete item;
    }
    addItemHeader();
    addModeChoice();
    addTabs();
    // Out of the layout the row would still be visible over the other widgets, so it is hidden on
    // other tabs.
    m_searchRow->setVisible(m_tab == QLatin1String("search"));
    m_searchGo->setEnabled(!m_busy);
    if (m_tab == QLatin1String("search"))
        addSearchTab();
    if (m_tab == QLatin1String("nearby"))
        addNearbyTab();
    addStatusLines();
    refreshSendButton();
}

void TourSharingPage::addItemHeader()
{
    QWidget* content = m_column->parentWidget();
    const QString name = m_args.name.value_or(QString());
    if (!name.isEmpty()) {
        auto* header = new ListRow(content);
        header->setObjectName(QStringLiteral("sharing-item"));
        const QString& kind = m_args.contentKind;
        header->setLeadingIcon(kind == QLatin1String("tour")                          ? kRouteIcon
                : kind == QLatin1String("collection") || kind == QLatin1String("tag") ? kFolderIcon
                                                                                      : kPlaceIcon);
        header->setTitle(name);
        m_column->addWidget(header);
        m_column->addSpacing(20);
    }
}

void TourSharingPage::addModeChoice()
{
    const AppLocalizations& texts = textsOf(this);
    QWidget* content = m_column->parentWidget();
    const AliveToken alive = m_alive.token();
    auto* modeHeading = new QWidget(content);
    auto* modeHeadingLayout = new QHBoxLayout(modeHeading);
    modeHeadingLayout->setContentsMargins(0, 0, 0, 0);
    modeHeadingLayout->addWidget(line(texts.sharingModeTitle(), modeHeading), 1);
    auto* rights = new IconButton(MaterialIcons::info, texts.sharingRights(), modeHeading);
    rights->setObjectName(QStringLiteral("sharing-rights"));
    connect(rights, &QAbstractButton::clicked, this, [this, alive] {
        if (alive)
            showDetails();
    });
    modeHeadingLayout->addWidget(rights);
    m_column->addWidget(modeHeading);

    auto* modes = new QWidget(content);
    auto* modesLayout = new QHBoxLayout(modes);
    modesLayout->setContentsMargins(0, 0, 0, 0);
    for (const auto& [mode, icon, label] :
        { std::tuple { QStringLiteral("copy"), kCopyIcon, texts.sharingCopyShort() },
            std::tuple { QStringLiteral("view"), kEyeIcon, texts.sharingViewShort() } }) {
        const bool chosen = m_permission == mode;
        auto* button
            = new AppButton(chosen ? ButtonVariant::tonal : ButtonVariant::outlined, icon, label, modes);
        button->setObjectName(QStringLiteral("sharing-mode-") + mode);
        // A click on a checkable button flips its mark by itself, even on the one already chosen;
        // the rebuild after choosePermission() sets the marks right again.
        button->setCheckable(true);
        button->setChecked(chosen);
        button->setEnabled(!m_busy);
        const QString value = mode;
        connect(button, &QAbstractButton::clicked, this, [this, alive, value] {
            if (alive)
                choosePermission(value);
        });
        modesLayout->addWidget(button, 1);
    }
    m_column->addWidget(modes);
    m_column->addWidget(
        line(m_permission == QLatin1String("copy") ? texts.sharingCopySummary() : texts.sharingViewSummary(),
            content, QStringLiteral("sharing-mode-summary")));
    m_column->addWidget(line(texts.sharingRecipientTitle(), content));
}

void TourSharingPage::addTabs()
{
    const AppLocalizations& texts = textsOf(this);
    QWidget* content = m_column->parentWidget();
    const AliveToken alive = m_alive.token();
    auto* tabs = new QWidget(content);
    auto* tabsLayout = new QHBoxLayout(tabs);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    for (const QString& value : tourSharingTabs(m_args.contentKind, NearbyUsers::supported())) {
        const QString label = value == QLatin1String("search") ? texts.search()
            : value == QLatin1String("nearby")                 ? texts.sharingNearbyShort()
                                                               : texts.sharingLinkShort();
        const bool chosen = m_tab == value;
        auto* button = new AppButton(chosen ? ButtonVariant::tonal : ButtonVariant::text, label, tabs);
        button->setObjectName(QStringLiteral("sharing-tab-") + value);
        button->setCheckable(true);
        button->setChecked(chosen);
        button->setEnabled(!m_busy);
        connect(button, &QAbstractButton::clicked, this, [this, alive, value] {
            if (alive)
                chooseTab(value);
        });
        tabsLayout->addWidget(button, 1);
    }
    m_column->addWidget(tabs);
}

void TourSharingPage::addSearchTab()
{
    const AppLocalizations& texts = textsOf(this);
    QWidget* content = m_column->parentWidget();
    m_column->addWidget(m_searchRow);
    for (const Json& user : m_results)
        m_column->addWidget(userRow(user, content));
    // m_searched keeps this line away until a search has answered; before that, an empty list
    // means nothing yet.
    if (m_searched && m_results.isEmpty())
        m_column->addWidget(line(texts.sharingNoUsers(), content, QStringLiteral("sharing-no-users")));
}

void TourSharingPage::addNearbyTab()
{
    const AppLocalizations& texts = textsOf(this);
    QWidget* content = m_column->parentWidget();
    const AliveToken alive = m_alive.token();
    auto* visibility = new ListRow(content);
    visibility->setObjectName(QStringLiteral("sharing-nearby-visibility"));
    visibility->setTitle(texts.nearbyVisibilityTitle());
    visibility->setSubtitle(texts.nearbyConsent());
    auto* toggle = new Switch(visibility);
    toggle->setChecked(m_nearby->visible());
    toggle->setEnabled(!m_busy);
    toggle->setAccessibleName(texts.nearbyVisibilityTitle());
    // The argument is the state the click asked for and goes to toggleNearby(); setChecked() emits
    // no clicked signal, so putting the switch back doesn't start a second action.
    connect(toggle, &QAbstractButton::clicked, this, [this, alive, toggle](bool on) {
        if (!alive)
            return;
        // The switch follows the service, not the click.
        toggle->setChecked(m_nearby->visible());
        runDetached(toggleNearby(on), QStringLiteral("nearby visibility"));
    });
    visibility->setTrailing(toggle);
    m_column->addWidget(visibility);
    // One message at most, with a failure first. None appears while the user is visible and people
    // are listed, as the rows below say enough.
    if (m_nearby->failed())
        m_column->addWidget(line(texts.nearbyFailed(), content, QStringLiteral("sharing-nearby-failed")));
    else if (m_nearby->visible() && m_nearby->users().isEmpty())
        m_column->addWidget(line(texts.sharingNoUsers(), content, QStringLiteral("sharing-no-users")));
    else if (!m_nearby->visible())
        m_column->addWidget(line(texts.nearbyStartHint(), content, QStringLiteral("sharing-nearby-hint")));
    for (const Json& user : m_nearby->users())
        m_column->addWidget(userRow(user, content));
}

void TourSharingPage::addStatusLines()
{
    const AppLocalizations& texts = textsOf(this);
    QWidget* content = m_column->parentWidget();
    if (m_tab == QLatin1String("link"))
        m_column->addWidget(
            line(texts.sharingLinkSummary(), content, QStringLiteral("sharing-link-summary")));
    if (m_busy) {
        auto* bar = new LinearProgress(content);
        bar->setObjectName(QStringLiteral("sharing-progress"));
        m_column->addWidget(bar);
    }
    if (m_failed)
        m_column->addWidget(line(texts.operationFailed(), content, QStringLiteral("sharing-failed")));
    m_column->addStretch(1);
}

void TourSharingPage::refreshSendButton()
{
    const AppLocalizations& texts = textsOf(this);
    if (m_tab == QLatin1String("link")) {
        m_sendButton->setText(texts.inviteLink());
        m_sendButton->setIcon(materialIcon(kShareIcon, m_sendButton->palette().buttonText().color(), 18));
    } else {
        // In a button text "&" marks a shortcut key, so a name such as "A & B" would lose the sign
        // without mnemonicSafe().
        m_sendButton->setText(m_selected.is_object()
                ? mnemonicSafe(texts.sharingSendTo(pageText(m_selected, "name")))
                : texts.sharingSelectRecipient());
        m_sendButton->setIcon(materialIcon(kSendIcon, m_sendButton->palette().buttonText().color(), 18));
    }
    // A link needs no recipient; on the other tabs a person has to be chosen.
    m_sendButton->setEnabled(!m_busy && (m_tab == QLatin1String("link") || m_selected.is_object()));
}

} // namespace orvanta
