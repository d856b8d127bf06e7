/*
 * Gathers what reaches the program from outside in the queue m_items and tells listeners when the
 * queue is touched. start takes the link the program was opened with and subscribes to later ones,
 * and handleLink turns a recognised invitation into an item; add puts in items made elsewhere.
 * remove takes an item off again and deletes the temporary copies that belong to this service.
 * After dispose nothing more is queued or notified.
 */
#include "services/incoming_share_service.h"

#include "core/errors.h"
#include "platform/deep_links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>

namespace orvanta {

Q_LOGGING_CATEGORY(lcIncoming, "orvanta.incoming")

namespace {

const QString kTourInvite = QStringLiteral("tour-invite");
const QString kGroupInvite = QStringLiteral("group-invite");

// Does not anchor the match itself; the patterns passed in have to carry ^ and $.
bool matchesWhole(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

const QRegularExpression& tokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return pattern;
}

const QRegularExpression& groupIdPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern;
}

// An absent parameter gives no value, one without text gives an empty string, which the patterns
// then refuse. Decoding comes before the match, so a token with %2D in place of a hyphen still
// fits.
std::optional<QString> queryValue(const QUrl& link, const QString& name)
{
    const QUrlQuery query(link);
    if (!query.hasQueryItem(name))
        return std::nullopt;
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

IncomingItem IncomingItem::invite(const QString& token)
{
    IncomingItem item;
    item.inviteToken = token;
    return item;
}

IncomingItem IncomingItem::group(const QString& id)
{
    IncomingItem item;
    item.groupId = id;
    return item;
}

IncomingShareService::IncomingShareService(DeepLinks* links, QUrl backendUrl, QString scheme, QObject* parent)
    : QObject(parent)
    , m_links(links)
    , m_backendUrl(std::move(backendUrl))
    , m_scheme(std::move(scheme))
    , m_temporaryFolder(QDir::temp().filePath(QStringLiteral("orvanta-incoming")))
{ }

IncomingShareService::~IncomingShareService()
{
    QObject::disconnect(m_linkSubscription);
}

void IncomingShareService::changed()
{
    if (!m_disposed)
        notify();
}

QCoro::Task<void> IncomingShareService::start()
{
    if (!m_links || m_disposed)
        co_return;
    // Connected before the start link is read, so no link falls between the two steps.
    m_linkSubscription
        = connect(m_links, &DeepLinks::linkReceived, this, [this](const QString& link) { handleLink(link); });
    try {
        if (const std::optional<QString> link = m_links->initialLink())
            handleLink(*link);
    } catch (...) {
        qCInfo(lcIncoming) << "Start link ignored:" << errorMessage(std::current_exception());
    }
}

bool IncomingShareService::invitationLink(const QUrl& link, const QString& kind) const
{
    // A kind such as tour-invite is accepted either as the host under the program's own scheme or
    // as the last path segment on the backend host. QUrl keeps the scheme in lower case, so
    // m_scheme has to be lower case as well.
    if (link.scheme() == m_scheme && link.host() == kind)
        return true;
    return link.scheme() == QLatin1String("https") && link.host() == m_backendUrl.host()
        && link.path() == QStringLiteral("/functions/v1/") + kind;
}

bool IncomingShareService::handleLink(const QString& text)
{
    if (m_disposed)
        return false;
    const QUrl link(text);
    if (!link.isValid())
        return false;

    if (invitationLink(link, kGroupInvite)) {
        const std::optional<QString> id = queryValue(link, QStringLiteral("id"));
        if (!id || !matchesWhole(groupIdPattern(), *id))
            return false;
        // The pattern allows either case, so ids are folded before the search and one id in two
        // spellings is queued once. Tokens further down keep their case.
        const QString groupId = id->toLower();
        const bool queued = std::any_of(m_items.cbegin(), m_items.cend(),
            [&groupId](const IncomingItem& item) { return item.groupId == groupId; });
        if (!queued)
            m_items.append(IncomingItem::group(groupId));
        // Also runs when the id was queued already, so listeners hear of a link opened again; true
        // means recognised, not newly added.
        changed();
        return true;
    }

    if (!invitationLink(link, kTourInvite))
        return false;
    const std::optional<QString> token = queryValue(link, QStringLiteral("token"));
    if (!token || !matchesWhole(tokenPattern(), *token))
        return false;
    const bool queued = std::any_of(m_items.cbegin(), m_items.cend(),
        [&token](const IncomingItem& item) { return item.inviteToken == token; });
    if (!queued)
        m_items.append(IncomingItem::invite(*token));
    changed();
    return true;
}

void IncomingShareService::add(const IncomingItem& item)
{
    if (m_disposed)
        return;
    if (!m_items.contains(item))
        m_items.append(item);
    changed();
}

void IncomingShareService::remove(const IncomingItem& item)
{
    // The item leaves the queue whatever happens to its files; a copy that cannot be deleted is
    // just logged.
    m_items.removeOne(item);
    for (const std::optional<QString>& path : { item.photoPath, item.filePath }) {
        const std::optional<QString> copy = path ? ownCopy(*path) : std::nullopt;
        if (copy && !QFile::remove(*copy))
            qCInfo(lcIncoming) << "A temporary copy stayed behind";
    }
    changed();
}

std::optional<QString> IncomingShareService::ownCopy(const QString& path) const
{
    // Compared after every link and ".." is resolved, so a path that only looks inside the folder
    // never reaches a file of the user's.
    const QString folder = QFileInfo(m_temporaryFolder).canonicalFilePath();
    const QFileInfo file(path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path);
    const QString canonical = file.canonicalFilePath();
    // canonicalFilePath is empty for what does not exist, so a missing folder or file gives no
    // result. The added slash closes the prefix: a file in a neighbour such as orvanta-incoming2
    // does not pass.
    if (folder.isEmpty() || canonical.isEmpty() || !file.isFile()
        || !canonical.startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    return canonical;
}

void IncomingShareService::dispose()
{
    if (m_disposed)
        return;
    // Set before the subscription and the base class are shut down, so changed stays silent from
    // here on and a second call does nothing.
    m_disposed = true;
    QObject::disconnect(m_linkSubscription);
    ChangeNotifier::dispose();
}

} // namespace orvanta
