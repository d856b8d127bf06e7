/*
 * Reads the values stored for one service out of the Secret Service by speaking the D-Bus wire
 * format directly over a Unix socket. readServiceValues opens and authenticates a Connection, then
 * converse sends its calls in two batches and joins the replies by serial. WireWriter and encode
 * build the messages; takeMessage cuts complete ones off the receive buffer, and small typed
 * readers check a reply's signature before decoding its body. A reader's failure is sticky, so
 * decoding runs straight through and is judged once at the end. One deadline bounds the waits for
 * the socket, and failures come back as none.
 */
#include "platform/secret_service_read.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvanta::secret_service {

namespace {

// The protocol's own limits: a message of at most 128 MiB, its header fields at most 64 MiB, and
// containers nested at most 64 deep.
constexpr quint64 kMessageLimit = quint64(1) << 27;
constexpr quint32 kFieldsLimit = quint32(1) << 26;
constexpr int kDepthLimit = 64;

// These numbers go onto the wire as they are, so they must not be renumbered. takeMessage steps
// over codes that are not listed.
enum HeaderField : quint8 {
    pathField = 1,
    interfaceField = 2,
    memberField = 3,
    replySerialField = 5,
    destinationField = 6,
    signatureField = 8,
};

// For the fixed-size types this is also their size in bytes, which skip relies on; a boolean takes
// four. A variant falls under the default of 1 because it starts with its signature, whose length
// is a single byte.
int alignmentOf(char type)
{
    switch (type) {
    case 'n':
    case 'q':
        return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a':
        return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
        return 8;
    default:
        return 1;
    }
}

// The length of the single complete type at the front of `signature`, or -1.
qsizetype completeTypeLength(QByteArrayView signature)
{
    // Leading array marks belong to the type that follows them: "a{ss}o" gives 5, "ao" gives 2,
    // and a lone "a" gives -1.
    qsizetype at = 0;
    while (at < signature.size() && signature[at] == 'a')
        ++at;
    if (at == signature.size())
        return -1;
    if (signature[at] != '(' && signature[at] != '{')
        return at + 1;
    // Both bracket kinds share one counter, so a mismatched pair is not noticed here; skip rejects
    // it when it walks such an element.
    int open = 0;
    for (; at < signature.size(); ++at) {
        if (signature[at] == '(' || signature[at] == '{')
            ++open;
        else if ((signature[at] == ')' || signature[at] == '}') && --open == 0)
            return at + 1;
    }
    return -1;
}

void put32(char* at, quint32 value, bool bigEndian)
{
    // 0x01020304 becomes 04 03 02 01 in little-endian order and 01 02 03 04 in big-endian order.
    for (int i = 0; i < 4; ++i)
        at[bigEndian ? 3 - i : i] = char((value >> (8 * i)) & 0xff);
}

} // namespace

// Padding is counted from the start of this writer's own buffer. A body written on its own stays
// valid because encode places it at a multiple of 8, the largest alignment there is.
void WireWriter::pad(int alignment)
{
    while (m_data.size() % alignment)
        m_data.append('\0');
}

void WireWriter::byte(quint8 value)
{
    m_data.append(char(value));
}

void WireWriter::u32(quint32 value)
{
    pad(4);
    char raw[4];
    put32(raw, value, m_bigEndian);
    m_data.append(raw, 4);
}

void WireWriter::string(QByteArrayView text)
{
    // The length leaves out the closing zero byte, which is still written.
    u32(quint32(text.size()));
    m_data.append(text);
    m_data.append('\0');
}

void WireWriter::signature(QByteArrayView text)
{
    // A signature's length is one byte, so it needs no padding and can hold at most 255
    // characters.
    byte(quint8(text.size()));
    m_data.append(text);
    m_data.append('\0');
}

void WireWriter::bytes(QByteArrayView value)
{
    u32(quint32(value.size()));
    m_data.append(value);
}

WireWriter::OpenArray WireWriter::beginArray(int elementAlignment)
{
    // The length is not known yet: a zero holds its place until endArray. Offsets are kept rather
    // than pointers, since the buffer may move as it grows.
    u32(0);
    const qsizetype length = m_data.size() - 4;
    pad(elementAlignment);
    return { length, m_data.size() };
}

void WireWriter::endArray(OpenArray opened)
{
    // Padding before the first element does not count. With one pair "server" and "abc" at
    // alignment 8, the length sits at 0, the elements start at 8 and end at 28, so 20 is written
    // and not 24.
    put32(m_data.data() + opened.length, quint32(m_data.size() - opened.start), m_bigEndian);
}

bool WireReader::need(qsizetype size)
{
    // Comparing with what is left, rather than adding to the position, cannot overflow on a huge
    // length. Once m_ok is false it stays false, and later reads give zeros or empty views.
    if (!m_ok || size < 0 || size > m_data.size() - m_position)
        m_ok = false;
    return m_ok;
}

bool WireReader::align(int alignment)
{
    // Rounds up to the next multiple: from position 13 with alignment 8, (13 + 7) / 8 * 8 = 16. An
    // aligned position stays where it is.
    const qsizetype next = (m_position + alignment - 1) / alignment * alignment;
    if (!need(next - m_position))
        return false;
    m_position = next;
    return true;
}

quint8 WireReader::byte()
{
    if (!need(1))
        return 0;
    return quint8(m_data[m_position++]);
}

quint32 WireReader::u32()
{
    if (!align(4) || !need(4))
        return 0;
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(m_data[m_position + (m_bigEndian ? 3 - i : i)])) << (8 * i);
    m_position += 4;
    return value;
}

QByteArrayView WireReader::string()
{
    return terminated(u32());
}

QByteArrayView WireReader::signature()
{
    return terminated(byte());
}

QByteArrayView WireReader::terminated(quint32 length)
{
    // The size check must come first, as it keeps the look at the closing zero within the data.
    // The length is widened before 1 is added, so the largest 32-bit length does not wrap to 0.
    if (!need(qsizetype(length) + 1) || m_data[m_position + length] != '\0') {
        m_ok = false;
        return {};
    }
    // The view points into the data being read; callers that keep the text copy it with
    // toByteArray.
    const QByteArrayView text = m_data.sliced(m_position, length);
    m_position += qsizetype(length) + 1;
    return text;
}

QByteArrayView WireReader::bytes()
{
    const quint32 length = u32();
    if (!need(length))
        return {};
    const QByteArrayView value = m_data.sliced(m_position, length);
    m_position += length;
    return value;
}

qsizetype WireReader::beginArray(int elementAlignment)
{
    const quint32 length = u32();
    // The padding is stepped over even for an empty array, and only then is the length measured,
    // matching what endArray wrote. The result is the position just past the last element, or -1
    // on failure.
    if (!align(elementAlignment) || !need(length))
        return -1;
    return m_position + length;
}

// Steps over one value and takes its type off the front of `signature`, so that both move
// together. Called with "ao" it passes the whole array and leaves the signature empty.
void WireReader::skip(QByteArrayView& signature, int depth)
{
    // The depth limit bounds the recursion, since variants can nest without the outer signature
    // showing it.
    if (!m_ok || depth > kDepthLimit || signature.isEmpty()) {
        m_ok = false;
        return;
    }
    const char type = signature.front();
    signature = signature.sliced(1);
    switch (type) {
    case 'y':
        byte();
        return;
    case 'n':
    case 'q':
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 'x':
    case 't':
    case 'd': {
        const int size = alignmentOf(type);
        if (align(size) && need(size))
            m_position += size;
        return;
    }
    case 's':
    case 'o':
        string();
        return;
    case 'g':
        this->signature();
        return;
    case 'v': {
        // A variant carries its own signature, which must hold exactly one complete type: an empty
        // one fails in the nested call, and left-over characters fail below.
        QByteArrayView inner = this->signature();
        skip(inner, depth + 1);
        if (!inner.isEmpty())
            m_ok = false;
        return;
    }
    case 'a': {
        const qsizetype length = completeTypeLength(signature);
        if (length < 0) {
            m_ok = false;
            return;
        }
        // The element type is cut out once, so the outer signature moves past it even when the
        // array is empty and no element is walked.
        const QByteArrayView element = signature.first(length);
        signature = signature.sliced(length);
        array(alignmentOf(element.front()), [&] {
            // skip consumes the signature it is given, so each element needs a fresh copy.
            QByteArrayView each = element;
            skip(each, depth + 1);
        });
        return;
    }
    case '(':
    case '{': {
        const char close = type == '(' ? ')' : '}';
        align(8);
        int fields = 0;
        // The check of m_ok ends the loop after a failed field, which may not have shortened the
        // signature.
        while (m_ok && !signature.isEmpty() && signature.front() != close) {
            skip(signature, depth + 1);
            ++fields;
        }
        // A structure needs at least one field and its closing bracket; a dictionary entry needs
        // exactly a key and a value.
        if (signature.isEmpty() || fields == 0 || (type == '{' && fields != 2))
            m_ok = false;
        else
            signature = signature.sliced(1);
        return;
    }
    default:
        m_ok = false;
    }
}

// Lays out the fixed 16 bytes, the header fields, padding to 8 and then the body, which must
// already be written in the byte order the message names.
QByteArray encode(const Message& message)
{
    WireWriter out(message.bigEndian);
    out.byte(message.bigEndian ? 'B' : 'l');
    out.byte(message.type);
    // No flags are set, so a method call asks for a reply; collect would otherwise wait for one in
    // vain.
    out.byte(0);
    out.byte(1);
    out.u32(quint32(message.body.size()));
    out.u32(message.serial);
    const WireWriter::OpenArray fields = out.beginArray(8);
    // A header field is a structure of a code and a variant: it starts at a multiple of 8, and its
    // value must follow in the type named here.
    const auto field = [&out](HeaderField code, QByteArrayView type) {
        out.pad(8);
        out.byte(code);
        out.signature(type);
    };
    const auto text = [&](HeaderField code, QByteArrayView type, QByteArrayView value) {
        // An empty field is left out altogether, since an empty object path or name is not valid
        // on the wire.
        if (value.isEmpty())
            return;
        field(code, type);
        out.string(value);
    };
    text(pathField, "o", message.address.path);
    text(interfaceField, "s", message.address.interface);
    text(memberField, "s", message.address.member);
    text(destinationField, "s", message.address.destination);
    if (message.replySerial) {
        field(replySerialField, "u");
        out.u32(message.replySerial);
    }
    if (!message.signature.isEmpty()) {
        field(signatureField, "g");
        out.signature(message.signature);
    }
    out.endArray(fields);
    // The header is padded even when there is no body. This padding is not part of the fields'
    // length, so it comes after endArray.
    out.pad(8);
    QByteArray wire = out.take();
    wire.append(message.body);
    return wire;
}

QByteArray methodCall(quint32 serial, const Address& to, QByteArrayView signature, QByteArrayView body)
{
    Message call;
    call.type = Message::methodCall;
    call.serial = serial;
    call.address = to;
    call.signature = signature.toByteArray();
    call.body = body.toByteArray();
    return encode(call);
}

// Takes at most one message off the front of `buffer`. Unless it answers Taken::message, both
// buffer and `message` are left untouched, so the caller can append more bytes and try again.
Taken takeMessage(QByteArray& buffer, Message* message)
{
    if (buffer.isEmpty())
        return Taken::incomplete;
    // Tested on the first byte alone, so a stream that is not D-Bus is turned down without waiting
    // for a full header.
    if (buffer.front() != 'l' && buffer.front() != 'B')
        return Taken::outOfForm;
    if (buffer.size() < 16)
        return Taken::incomplete;
    const bool bigEndian = buffer.front() == 'B';
    WireReader head(QByteArrayView(buffer).first(16), bigEndian);
    head.byte();
    const quint8 type = head.byte();
    head.byte();
    const quint8 version = head.byte();
    const quint32 bodyLength = head.u32();
    const quint32 serial = head.u32();
    const quint32 fieldsLength = head.u32();
    const quint64 fieldsEnd = 16 + quint64(fieldsLength);
    // The body starts at the next multiple of 8: with 109 bytes of fields, fieldsEnd is 125 and
    // bodyStart 128, so a body of 20 gives a total of 148. The 64-bit sums cannot wrap on 32-bit
    // lengths.
    const quint64 bodyStart = (fieldsEnd + 7) / 8 * 8;
    const quint64 total = bodyStart + bodyLength;
    // The limits are tested before the check for completeness, so an oversized claim fails at once
    // instead of making the caller collect bytes for it.
    if (version != 1 || type == 0 || serial == 0 || fieldsLength > kFieldsLimit || total > kMessageLimit)
        return Taken::outOfForm;
    if (quint64(buffer.size()) < total)
        return Taken::incomplete;

    Message taken;
    taken.type = type;
    taken.serial = serial;
    taken.bigEndian = bigEndian;
    // This reader starts at the message's first byte because alignment counts from there, and it
    // ends at fieldsEnd so that no field can reach into the body.
    WireReader fields(QByteArrayView(buffer).first(qsizetype(fieldsEnd)), bigEndian);
    // Past the fixed part (read above) to the fields' array.
    for (int word = 0; word < 3; ++word)
        fields.u32();
    fields.array(8, [&] {
        fields.align(8);
        const quint8 code = fields.byte();
        QByteArrayView valueType = fields.signature();
        // A known code with the wrong value type gives no target and falls through to the skipping
        // branch, rather than being read as something it is not.
        QByteArray* text = code == pathField && valueType == "o" ? &taken.address.path
            : code == interfaceField && valueType == "s"         ? &taken.address.interface
            : code == memberField && valueType == "s"            ? &taken.address.member
            : code == destinationField && valueType == "s"       ? &taken.address.destination
                                                                 : nullptr;
        if (text) {
            *text = fields.string().toByteArray();
        } else if (code == replySerialField && valueType == "u") {
            taken.replySerial = fields.u32();
        } else if (code == signatureField && valueType == "g") {
            taken.signature = fields.signature().toByteArray();
        } else {
            // Fields this reader has no use for, known or not, are stepped over.
            fields.skip(valueType);
            // The field's variant must hold one complete type, the same rule skip applies to
            // nested variants.
            if (!valueType.isEmpty())
                fields.fail();
        }
    });
    if (!fields.ok() || !fields.atEnd())
        return Taken::outOfForm;
    // The body is copied out before the message is cut from the buffer. Its contents are not
    // checked here; that is left to the reader of the particular reply.
    taken.body = buffer.mid(qsizetype(bodyStart), qsizetype(bodyLength));
    buffer.remove(0, qsizetype(total));
    *message = std::move(taken);
    return Taken::message;
}

namespace {

// A reply of the expected signature, read from its start.
std::optional<WireReader> replyReader(const Message& reply, QByteArrayView signature)
{
    // An error reply ends here as none, so callers need no separate test for a call that failed.
    if (reply.type != Message::methodReturn || reply.signature != signature)
        return std::nullopt;
    return WireReader(reply.body, reply.bigEndian);
}

// Passes `value` on only if every read succeeded and the body was used up. The readers below can
// therefore decode without checks in between, since zeros and empties from a failed read never get
// out.
template <typename Value>
std::optional<Value> whole(const WireReader& reader, Value value)
{
    if (!reader.ok() || !reader.atEnd())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QByteArray> sessionPath(const Message& openSessionReply)
{
    std::optional<WireReader> in = replyReader(openSessionReply, "vo");
    if (!in)
        return std::nullopt;
    // The first value is the algorithm's output, which "plain" does not need; it still has to be
    // stepped over to reach the session's path.
    QByteArrayView output = "v";
    in->skip(output);
    const QByteArray path = in->string().toByteArray();
    return whole(*in, path);
}

std::optional<QList<QByteArray>> unlockedItems(const Message& searchItemsReply)
{
    std::optional<WireReader> in = replyReader(searchItemsReply, "aoao");
    if (!in)
        return std::nullopt;
    QList<QByteArray> items;
    in->array(4, [&] { items.append(in->string().toByteArray()); });
    // The second array lists the locked items. They are not returned, but walking them lets the
    // check for a fully read body succeed.
    QByteArrayView locked = "ao";
    in->skip(locked);
    return whole(*in, items);
}

std::optional<QHash<QByteArray, QByteArray>> secrets(const Message& getSecretsReply)
{
    std::optional<WireReader> in = replyReader(getSecretsReply, "a{o(oayays)}");
    if (!in)
        return std::nullopt;
    QHash<QByteArray, QByteArray> values;
    in->array(8, [&] {
        // The dictionary entry and the structure inside it each start at a multiple of 8. The
        // fields that are not kept must still be read, in this order, to reach the value.
        in->align(8);
        const QByteArrayView item = in->string();
        in->align(8);
        in->string(); // the session
        in->bytes(); // the algorithm's parameters: none for "plain"
        const QByteArrayView value = in->bytes();
        in->string(); // the content type
        values.insert(item.toByteArray(), value.toByteArray());
    });
    return whole(*in, values);
}

std::optional<QHash<QByteArray, QByteArray>> attributes(const Message& getReply)
{
    std::optional<WireReader> in = replyReader(getReply, "v");
    // Reading the signature here also moves past it, leaving the reader at the array inside the
    // variant.
    if (!in || in->signature() != "a{ss}")
        return std::nullopt;
    QHash<QByteArray, QByteArray> found;
    in->array(8, [&] {
        in->align(8);
        const QByteArrayView name = in->string();
        const QByteArrayView value = in->string();
        found.insert(name.toByteArray(), value.toByteArray());
    });
    return whole(*in, found);
}

QList<QByteArray> socketAddresses(const QString& addressList)
{
    QList<QByteArray> found;
    for (const QString& entry : addressList.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:")))
            continue;
        // Options are split before they are decoded, so an escaped comma stays in its value.
        // "unix:path=/run/user/1000/bus,guid=ab" yields just the path, as keys other than path and
        // abstract are ignored.
        for (const QStringView option : QStringView(entry).sliced(5).split(QLatin1Char(','))) {
            const qsizetype equals = option.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            const QStringView key = option.first(equals);
            const QByteArray value = QUrl::fromPercentEncoding(option.sliced(equals + 1).toUtf8()).toUtf8();
            if (key == QLatin1String("path"))
                found.append(value);
            else if (key == QLatin1String("abstract"))
                found.append(QByteArray(1, '\0') + value);
        }
    }
    return found;
}

namespace {

// Secrets pass through these buffers: they are cleared before they go.
void wipe(QByteArray& buffer)
{
    // Writing to a shared buffer would make a copy and clear only that, so shared ones are just
    // let go. Growing to the capacity first makes the clearing reach past the current content,
    // where removed bytes may linger.
    if (buffer.isDetached() && buffer.capacity() > 0) {
        buffer.resize(buffer.capacity());
        explicit_bzero(buffer.data(), size_t(buffer.size()));
    }
    buffer.clear();
}

// The bus wants Hello as the first call on a connection, so converse puts it ahead of the others.
Address busHello()
{
    return { "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello" };
}

// The Secret Service's calls: to its service object unless another object is named.
Address secretsCall(QByteArray member, QByteArray path = "/org/freedesktop/secrets",
    QByteArray interface = "org.freedesktop.Secret.Service")
{
    return { "org.freedesktop.secrets", std::move(path), std::move(interface), std::move(member) };
}

// One conversation with the bus, within one deadline.
class Connection {
public:
    // Room for the usual replies from the start: a buffer that grows leaves its old copy unwiped.
    explicit Connection(int limitMs) : m_deadline(limitMs) { m_received.reserve(65536); }
    ~Connection()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        wipe(m_received);
    }

    // Tries the addresses in order and keeps the first that connects. A refused one is closed and
    // passed over, but failing to create a socket ends the search.
    bool open(const QList<QByteArray>& addresses)
    {
        for (const QByteArray& address : addresses) {
            sockaddr_un to {};
            // One byte of sun_path is kept free for the zero that ends a path.
            if (address.isEmpty() || size_t(address.size()) > sizeof(to.sun_path) - 1)
                continue;
            to.sun_family = AF_UNIX;
            std::memcpy(to.sun_path, address.constData(), size_t(address.size()));
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (socket < 0)
                return false;
            // A path's length includes its closing zero, already there from the zeroed structure.
            // An abstract name must be passed without it, as every byte counted becomes part of
            // the name.
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address.size())
                + (address.front() == '\0' ? 0 : 1));
            if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), length) == 0) {
                m_socket = socket;
                return true;
            }
            ::close(socket);
        }
        return false;
    }

    // EXTERNAL: the bus knows who we are from the socket; we name our user id, in hexadecimal digits
    // of its decimal form.
    bool authenticate()
    {
        // User id 1000 becomes the text "1000" and then "31303030".
        const QByteArray user = QByteArray::number(::getuid()).toHex();
        // The protocol requires a single zero byte before the first authentication line.
        if (!send(QByteArray(1, '\0') + "AUTH EXTERNAL " + user + "\r\n"))
            return false;
        qsizetype lineEnd;
        while ((lineEnd = m_received.indexOf("\r\n")) < 0) {
            if (!receive())
                return false;
        }
        const bool accepted = m_received.startsWith("OK ");
        m_received.remove(0, lineEnd + 2);
        // The server must stay silent between its OK and our BEGIN, so anything after the line
        // counts as a failure. It also means that collect starts with an empty buffer.
        return accepted && m_received.isEmpty();
    }

    bool send(QByteArrayView data)
    {
        while (!data.isEmpty()) {
            if (!waitFor(POLLOUT))
                return false;
            // A call may send only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error instead of a SIGPIPE that could end the process.
            const ssize_t sent = ::send(m_socket, data.data(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (sent > 0)
                data = data.sliced(sent);
        }
        return true;
    }

    // Reads until every serial in `wanted` has its reply (a return or an error); what else comes
    // (the bus's signals) is dropped.
    bool collect(const QList<quint32>& wanted, QHash<quint32, Message>& replies)
    {
        // The serials in `wanted` must be distinct and not yet in `replies`, or the count would
        // never reach zero and the wait would run into the deadline.
        qsizetype missing = wanted.size();
        while (missing > 0) {
            Message message;
            switch (takeMessage(m_received, &message)) {
            case Taken::outOfForm:
                return false;
            case Taken::incomplete:
                if (!receive())
                    return false;
                break;
            case Taken::message:
                // Errors count as replies so that one failed call does not hold up the rest. A
                // second reply to the same serial is ignored.
                if ((message.type == Message::methodReturn || message.type == Message::error)
                    && wanted.contains(message.replySerial) && !replies.contains(message.replySerial)) {
                    replies.insert(message.replySerial, std::move(message));
                    --missing;
                }
                break;
            }
        }
        return true;
    }

private:
    bool waitFor(short events)
    {
        for (;;) {
            // Worked out anew on each round, so interrupted waits do not extend the deadline. A
            // timer that never expires gives -1, which poll also takes as no limit.
            const qint64 left = m_deadline.remainingTime();
            if (left == 0)
                return false;
            pollfd watched { m_socket, events, 0 };
            const int ready = ::poll(&watched, 1, int(left));
            // A hang-up or error reported without the requested event counts as failure.
            if (ready > 0)
                return (watched.revents & events) != 0;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    bool receive()
    {
        char chunk[16384];
        for (;;) {
            if (!waitFor(POLLIN))
                return false;
            // Readiness is only a hint, so the read must not block; with nothing there, the loop
            // waits again under the deadline.
            const ssize_t read = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
            if (read > 0) {
                m_received.append(chunk, read);
                explicit_bzero(chunk, size_t(read));
                return true;
            }
            // Zero bytes mean that the peer closed the connection; a reply still awaited can no
            // longer arrive.
            if (read == 0 || (errno != EAGAIN && errno != EINTR))
                return false;
        }
    }

    QDeadlineTimer m_deadline;
    int m_socket = -1;
    QByteArray m_received;
};

// The bus's replies are matched to our calls by their serials; the bus passes a reply only from the
// peer the call went to, so a reply cannot come from anybody else.
std::optional<QHash<QString, QString>> converse(Connection& bus, const QString& service)
{
    // Serials must be non-zero and unique on the connection. firstAttributes has to stay the
    // highest, because item i uses firstAttributes + i: three items take 5, 6 and 7.
    enum : quint32 { hello = 1, openSession = 2, search = 3, getSecrets = 4, firstAttributes = 5 };
    // OpenSession takes the algorithm's name and a variant, written as its signature followed by
    // the value. With "plain" the secrets arrive unencrypted, which is why secrets() can use their
    // bytes directly.
    WireWriter plain;
    plain.string("plain");
    plain.signature("s");
    plain.string("");
    // The search names only the server attribute; type and user are checked later, on the
    // attributes of what was found.
    WireWriter lookFor;
    const WireWriter::OpenArray pairs = lookFor.beginArray(8);
    lookFor.pad(8);
    lookFor.string("server");
    lookFor.string(service.toUtf8());
    lookFor.endArray(pairs);
    // The bus takes messages right after BEGIN: the three calls go out with it.
    const QByteArray opening = "BEGIN\r\n" + methodCall(hello, busHello())
        + methodCall(openSession, secretsCall("OpenSession"), "sv", plain.data())
        + methodCall(search, secretsCall("SearchItems"), "a{ss}", lookFor.data());
    if (!bus.send(opening))
        return std::nullopt;
    QHash<quint32, Message> replies;
    if (!bus.collect({ hello, openSession, search }, replies))
        return std::nullopt;
    const std::optional<QByteArray> session = sessionPath(replies[openSession]);
    const std::optional<QList<QByteArray>> items = unlockedItems(replies[search]);
    if (!session || !items)
        return std::nullopt;
    // An empty result means that the search found no unlocked item, which differs from none, the
    // answer when the conversation failed.
    QHash<QString, QString> values;
    if (items->isEmpty())
        return values;

    WireWriter wanted;
    const WireWriter::OpenArray paths = wanted.beginArray(4);
    for (const QByteArray& item : *items)
        wanted.string(item);
    wanted.endArray(paths);
    wanted.string(*session);
    QByteArray calls = methodCall(getSecrets, secretsCall("GetSecrets"), "aoo", wanted.data());
    QList<quint32> serials { getSecrets };
    // The same body serves every item, since the item is named by the object path the call goes
    // to.
    WireWriter itemAttributes;
    itemAttributes.string("org.freedesktop.Secret.Item");
    itemAttributes.string("Attributes");
    for (qsizetype i = 0; i < items->size(); ++i) {
        serials.append(firstAttributes + quint32(i));
        calls += methodCall(serials.back(), secretsCall("Get", items->at(i), "org.freedesktop.DBus.Properties"), "ss",
            itemAttributes.data());
    }
    // The secrets and all the attributes are asked for in one batch, so the number of items does
    // not add round trips.
    if (!bus.send(calls) || !bus.collect(serials, replies))
        return std::nullopt;
    std::optional<QHash<QByteArray, QByteArray>> read = secrets(replies[getSecrets]);
    // secrets() has copied the values by now, and wiping ahead of the check clears the reply even
    // if it could not be decoded.
    wipe(replies[getSecrets].body);
    if (!read)
        return std::nullopt;

    const QByteArray serviceName = service.toUtf8();
    QSet<QString> twice;
    for (qsizetype i = 0; i < items->size(); ++i) {
        // An item gone since the search has no attributes: the store reads that key itself.
        const std::optional<QHash<QByteArray, QByteArray>> named = attributes(replies[firstAttributes + quint32(i)]);
        const auto secret = read->constFind(items->at(i));
        // Only items that report this very server, the type "plaintext" and a user are taken; the
        // user attribute becomes the key.
        if (!named || secret == read->cend() || named->value("server") != serviceName
            || named->value("type") != "plaintext" || !named->contains("user"))
            continue;
        const QString key = QString::fromUtf8(named->value("user"));
        const QString value = QString::fromUtf8(*secret);
        // Two items for one key: which one the store's library would read is its own affair.
        if (values.contains(key) && values.value(key) != value)
            twice.insert(key);
        // Equal duplicates keep their one value. Differing ones are noted in `twice` and removed
        // only after the loop: removing at once would let a third item bring the key back.
        values.insert(key, value);
    }
    // Must follow the loop above, which reads the secrets through iterators into this hash.
    for (auto& secret : *read)
        wipe(secret);
    for (const QString& key : twice)
        values.remove(key);
    return values;
}

} // namespace

std::optional<QHash<QString, QString>> readServiceValues(const QString& busAddress, const QString& service, int limitMs)
{
    QList<QByteArray> addresses = socketAddresses(busAddress);
    // Without an address, where the bus libraries look first.
    if (busAddress.isEmpty() && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        addresses.append(qgetenv("XDG_RUNTIME_DIR") + "/bus");
    // The deadline starts here and is shared by authentication and both batches of calls, rather
    // than starting afresh for each.
    Connection bus(limitMs);
    // A given address without a usable unix entry leaves the list empty, so open fails and the
    // answer is none.
    if (!bus.open(addresses) || !bus.authenticate())
        return std::nullopt;
    return converse(bus, service);
}

} // namespace orvanta::secret_service
