/*
 * Turns a local socket's byte stream into JSON-headed messages and back, and converts page
 * settings and header fields to and from JSON. Incoming bytes gather in a buffer, readFrames()
 * cuts complete frames into an inbox, and dispatch() hands them to the handler, while waitFor()
 * searches that same inbox directly. Flags shared by these paths stop the socket's signals and
 * nested handlers from reading or delivering twice. A connection failure or malformed frame marks
 * the channel lost for good.
 */
#include "platform/web_host_channel.h"

#include "core/errors.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QtEndian>

namespace orvanta {

namespace {

// A header is small; the bytes beside it are at most one page resource or one picture.
constexpr quint32 kMaxHeader = 64u << 20;
constexpr quint32 kMaxData = 1024u << 20;
constexpr int kPrefix = 8;

} // namespace

Json webSettingsToJson(const WebSettings& settings)
{
    // These short keys are the wire names that webSettingsFromJson() looks up, so both functions
    // must change together.
    return Json { { "script", settings.scriptEnabled }, { "contextMenu", settings.contextMenu },
        { "zoom", settings.zoom }, { "transparent", settings.transparentBackground },
        { "windows", settings.multipleWindows }, { "gesture", settings.playbackRequiresUserGesture } };
}

WebSettings webSettingsFromJson(const Json& json)
{
    // Starts from the struct's defaults, so an absent or mistyped key keeps its default: {"zoom":
    // true} turns zoom on and leaves script enabled.
    WebSettings settings;
    settings.scriptEnabled = headerFlag(json, "script", settings.scriptEnabled);
    settings.contextMenu = headerFlag(json, "contextMenu", settings.contextMenu);
    settings.zoom = headerFlag(json, "zoom", settings.zoom);
    settings.transparentBackground = headerFlag(json, "transparent", settings.transparentBackground);
    settings.multipleWindows = headerFlag(json, "windows", settings.multipleWindows);
    settings.playbackRequiresUserGesture = headerFlag(json, "gesture", settings.playbackRequiresUserGesture);
    return settings;
}

bool isScriptArgumentName(const std::string& name)
{
    // Accepts ASCII names only: "_a1" and "$x" pass, while "1a", "a-b" and the empty string fail.
    // Reserved words such as "class" also pass.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    return pattern.match(QString::fromStdString(name)).hasMatch();
}

QString headerText(const Json& header, const char* key)
{
    if (!header.is_object())
        return {};
    const auto it = header.find(key);
    return it != header.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

qint64 headerNumber(const Json& header, const char* key, qint64 fallback)
{
    if (!header.is_object())
        return fallback;
    const auto it = header.find(key);
    // Only integers count: 3 is taken, but 3.0 and "3" give the fallback.
    return it != header.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

double headerReal(const Json& header, const char* key, double fallback)
{
    if (!header.is_object())
        return fallback;
    const auto it = header.find(key);
    // Accepts integers as well as fractions, so 2 is read as 2.0.
    return it != header.end() && it->is_number() ? it->get<double>() : fallback;
}

bool headerFlag(const Json& header, const char* key, bool fallback)
{
    if (!header.is_object())
        return fallback;
    const auto it = header.find(key);
    return it != header.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

QString WebHostMessage::op() const
{
    return headerText(header, "op");
}

WebHostChannel::WebHostChannel(QObject* parent)
    : QObject(parent)
{
}

WebHostChannel::~WebHostChannel()
{
    // Cleared before the abort, because aborting can signal a disconnect and run lost() during
    // destruction; with no callback set, lost() posts nothing.
    onClosed = nullptr;
    onMessage = nullptr;
    if (m_socket)
        m_socket->abort();
}

bool WebHostChannel::open(qintptr descriptor)
{
    m_socket = new QLocalSocket(this);
    if (!m_socket->setSocketDescriptor(descriptor))
        return false;
    connect(m_socket, &QLocalSocket::readyRead, this, [this] {
        // Inside `waitFor` (the socket signals from within its own wait) the waiting loop reads.
        if (m_waiting)
            return;
        if (readFrames())
            dispatch();
    });
    connect(m_socket, &QLocalSocket::disconnected, this, &WebHostChannel::lost);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        // A wait in waitFor() that merely runs out of time is not a lost connection.
        if (error != QLocalSocket::SocketTimeoutError)
            lost();
    });
    return true;
}

bool WebHostChannel::isOpen() const
{
    // A malformed frame sets m_lost while the socket may still be connected; the channel counts as
    // closed from then on, so send() drops its messages.
    return m_socket && !m_lost && m_socket->state() == QLocalSocket::ConnectedState;
}

void WebHostChannel::close()
{
    if (m_socket)
        m_socket->disconnectFromServer();
}

void WebHostChannel::send(const Json& header, const QByteArray& data)
{
    if (!isOpen())
        return;
    const std::string text = header.dump();
    char prefix[kPrefix];
    // Both lengths count bytes and are big-endian, header first. A 20-byte header with 5 bytes of
    // data makes a frame of 8 + 20 + 5 = 33 bytes.
    qToBigEndian<quint32>(quint32(text.size()), prefix);
    qToBigEndian<quint32>(quint32(data.size()), prefix + 4);
    m_socket->write(prefix, kPrefix);
    m_socket->write(text.data(), qint64(text.size()));
    if (!data.isEmpty())
        m_socket->write(data);
}

bool WebHostChannel::readFrames()
{
    if (!m_socket)
        return false;
    m_buffer += m_socket->readAll();
    qsizetype offset = 0;
    while (m_buffer.size() - offset >= kPrefix) {
        const quint32 headerSize = qFromBigEndian<quint32>(m_buffer.constData() + offset);
        const quint32 dataSize = qFromBigEndian<quint32>(m_buffer.constData() + offset + 4);
        // Checked as soon as the prefix is in, before waiting for the body, so a bad length never
        // makes the buffer grow towards it.
        if (headerSize > kMaxHeader || dataSize > kMaxData) {
            lost();
            return false;
        }
        const qsizetype whole = kPrefix + qsizetype(headerSize) + qsizetype(dataSize);
        if (m_buffer.size() - offset < whole)
            break;
        WebHostMessage message;
        try {
            // Parses in place without copying; the view is valid because m_buffer stays unchanged
            // until the loop has ended.
            message.header = parseJson(QByteArray::fromRawData(m_buffer.constData() + offset + kPrefix, headerSize));
        } catch (const Error&) {
            lost();
            return false;
        }
        if (!message.header.is_object()) {
            lost();
            return false;
        }
        // mid() makes a copy, which the message needs since the buffer's front is removed below.
        message.data = m_buffer.mid(offset + kPrefix + headerSize, dataSize);
        m_inbox.push_back(std::move(message));
        offset += whole;
    }
    // Drops whole frames in one go; a partial frame stays at the front for the next read.
    m_buffer.remove(0, offset);
    // True also when the waiting messages came from an earlier read.
    return !m_inbox.empty();
}

void WebHostChannel::dispatch()
{
    // A handler may wait for an answer out of turn (and so read more messages): the loop below takes
    // whatever is left once it returns.
    if (m_dispatching)
        return;
    m_dispatching = true;
    QPointer<WebHostChannel> self(this);
    while (self && !m_inbox.empty()) {
        WebHostMessage message = std::move(m_inbox.front());
        // Removed before the handler runs, so a nested waitFor() can search and erase in the inbox
        // without meeting this message again.
        m_inbox.pop_front();
        // A copy: the handler may end this channel's owner, and the channel with it.
        if (const auto handler = onMessage)
            handler(std::move(message));
    }
    // The handler may have destroyed the channel, in which case touching the member would write to
    // freed memory.
    if (self)
        m_dispatching = false;
}

void WebHostChannel::scheduleDispatch()
{
    // At most one delivery is pending at a time; it empties the inbox, so more would be redundant.
    if (m_dispatchPosted || m_inbox.empty())
        return;
    m_dispatchPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_dispatchPosted = false;
            dispatch();
        },
        Qt::QueuedConnection);
}

std::optional<WebHostMessage> WebHostChannel::waitFor(const std::function<bool(const WebHostMessage&)>& wanted,
                                                      int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    std::optional<WebHostMessage> found;
    // Restoring the earlier value at the end keeps the flag set for an enclosing wait.
    const bool wasWaiting = m_waiting;
    m_waiting = true;
    for (;;) {
        // Reading and searching come before the deadline check, so even a timeout of 0 finds a
        // message that has already arrived. The search covers the whole inbox, oldest first,
        // including messages left from before this call.
        readFrames();
        for (auto it = m_inbox.begin(); it != m_inbox.end(); ++it) {
            if (wanted(*it)) {
                found = std::move(*it);
                m_inbox.erase(it);
                break;
            }
        }
        if (found || !isOpen() || deadline.hasExpired())
            break;
        // Waits in slices of at most a second: 2500 ms becomes up to 1000, 1000 and 500. A slice
        // that times out on an open channel just goes round again.
        if (!m_socket->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000))) && !isOpen())
            break;
    }
    m_waiting = wasWaiting;
    // Messages read while waiting would otherwise sit until the socket next has something to read.
    if (!m_dispatching)
        scheduleDispatch();
    return found;
}

void WebHostChannel::lost()
{
    // Several paths can report the same loss, such as an error followed by a disconnect; only the
    // first gets through.
    if (m_lost)
        return;
    m_lost = true;
    if (auto closed = onClosed) {
        // Reported from the event loop: the loss may be noticed inside a send or a wait.
        QMetaObject::invokeMethod(
            this, [closed] { closed(); }, Qt::QueuedConnection);
    }
}

} // namespace orvanta
