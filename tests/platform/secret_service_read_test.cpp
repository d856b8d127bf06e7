// The keyring reader's D-Bus messages, read from bytes laid out by hand and from a fake bus that
// answers as a Secret Service does.
#include "platform/secret_service_read.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

using namespace orvanta::secret_service;

namespace {

// A GetSecrets reply's body for one item "/c/i/1" holding "pw", little-endian, laid out by hand: the
// array's length (51), padding to the dictionary entry, the item path, five bytes of padding to the
// struct (a reader that aligns only to four bytes stops short), the session path, empty parameters,
// the value, padding and the content type.
const QByteArray kOneSecret = QByteArray::fromHex("33000000" "00000000" "06000000" "2f632f692f3100" "0000000000"
                                                  "02000000" "2f7300" "00" "00000000" "02000000" "7077" "0000"
                                                  "0a000000")
    + QByteArray("text/plain", 11);

// One entry of a GetSecrets reply: the item's object path and the bytes of its value.
struct Secret {
    QByteArray item;
    QByteArray value;
};

// Writes the body for signature a{o(oayays)}: item path, then a struct of session path,
// parameters, value and content type. With one item "/c/i/1" and value "pw" it comes to 59 bytes:
// 4 for the length, 4 of padding and 51 of entries, the number the array announces.
QByteArray secretsBody(const QList<Secret>& secrets, bool bigEndian)
{
    WireWriter out(bigEndian);
    // The argument is the alignment of the elements. Dictionary entries start on multiples of 8,
    // and the padding before the first one does not count towards the array's length.
    const WireWriter::OpenArray entries = out.beginArray(8);
    for (const Secret& secret : secrets) {
        out.pad(8);
        out.string(secret.item);
        // The struct inside the entry is aligned to 8 as well. In the example the path ends at
        // offset 19, so five zero bytes follow and the struct starts at 24.
        out.pad(8);
        out.string("/s");
        out.bytes("");
        out.bytes(secret.value);
        out.string("text/plain");
    }
    out.endArray(entries);
    return out.take();
}

// Writes a variant holding a dictionary of strings. The signature takes 7 bytes (its length, five
// characters and a zero), so the array's length stands at offset 8 and the first entry at 16.
QByteArray attributesBody(const QList<std::pair<QByteArray, QByteArray>>& pairs, bool bigEndian)
{
    WireWriter out(bigEndian);
    out.signature("a{ss}");
    const WireWriter::OpenArray entries = out.beginArray(8);
    for (const auto& [name, value] : pairs) {
        out.pad(8);
        out.string(name);
        out.string(value);
    }
    out.endArray(entries);
    return out.take();
}

// Builds a successful reply to the call with serial `to`. The message's own serial, 100 + to, only
// has to be nonzero and distinct within a test. The fake bus below passes 0 and overwrites both
// serials when it sends.
Message reply(quint32 to, QByteArray signature, QByteArray body, bool bigEndian = false)
{
    Message message;
    message.type = Message::methodReturn;
    message.serial = 100 + to;
    message.replySerial = to;
    message.bigEndian = bigEndian;
    message.signature = std::move(signature);
    message.body = std::move(body);
    return message;
}

// Starts from an ordinary reply and changes its type, so that it still answers the call `to` but
// carries an error text in place of a result.
Message errorReply(quint32 to)
{
    Message message = reply(to, "s", {});
    message.type = Message::error;
    WireWriter text;
    text.string("No such object");
    message.body = text.take();
    return message;
}

// Takes every message from `wire`, handed over `chunk` bytes at a time as reads would.
QList<Message> takeAll(const QByteArray& wire, qsizetype chunk)
{
    QList<Message> taken;
    QByteArray buffer;
    // The buffer keeps what is left of a message between rounds, as the reader of a socket has to.
    // With a chunk of 1 most rounds yield nothing, and a chunk as large as the wire can yield
    // several messages in one round, hence the inner loop.
    for (qsizetype at = 0; at < wire.size(); at += chunk) {
        buffer += wire.mid(at, chunk);
        Message message;
        Taken result;
        while ((result = takeMessage(buffer, &message)) == Taken::message)
            taken.append(message);
        EXPECT_NE(result, Taken::outOfForm);
    }
    // Bytes left over here would mean that a message was cut short or that its length was computed
    // differently from the writer's.
    EXPECT_TRUE(buffer.isEmpty());
    return taken;
}

} // namespace

// The writer is first compared with the bytes laid out by hand, and only then are those bytes read
// back. A padding mistake made alike in writer and reader would pass a mere round trip.
TEST(SecretServiceWire, LaysOutAndReadsBackTheProtocolsPadding)
{
    EXPECT_EQ(secretsBody({ { "/c/i/1", "pw" } }, false), kOneSecret);
    Message handMade = reply(4, "a{o(oayays)}", kOneSecret);
    QByteArray wire = encode(handMade);
    Message taken;
    ASSERT_EQ(takeMessage(wire, &taken), Taken::message);
    const auto read = secrets(taken);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (QHash<QByteArray, QByteArray> { { "/c/i/1", "pw" } }));
}

// Sends four replies and a signal through one stream in both byte orders. Each message states its
// own order, and the bodies are written in the same one, since a reader goes by the message's
// header for both.
TEST(SecretServiceWire, ReadsRepliesInEitherByteOrderSplitAcrossReads)
{
    for (const bool bigEndian : { false, true }) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        WireWriter session(bigEndian);
        session.signature("s");
        session.string("");
        session.string("/org/freedesktop/secrets/session/s7");
        WireWriter search(bigEndian);
        // Object paths are aligned to 4, the alignment of their length. The reply holds two arrays
        // one after the other, unlocked items first; only the first may appear in the result.
        const WireWriter::OpenArray unlocked = search.beginArray(4);
        // With length and closing zero the two paths take 15 and 16 bytes, so one is followed by a
        // byte of padding and the other by none.
        search.string("/c/login/1");
        search.string("/c/login/22");
        search.endArray(unlocked);
        const WireWriter::OpenArray locked = search.beginArray(4);
        search.string("/c/other/3");
        search.endArray(locked);
        // A signal and a header field of a type the reader has no use for come in between.
        Message signal = reply(0, "s", {}, bigEndian);
        signal.type = Message::signal;
        signal.replySerial = 0;
        signal.address = { {}, "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameAcquired" };
        WireWriter name(bigEndian);
        name.string(":1.7");
        signal.body = name.take();

        // The values include a letter of two bytes in UTF-8 and an empty value, which must come
        // back as an entry and not be dropped.
        const QHash<QByteArray, QByteArray> values { { "/c/login/1", "é" }, { "/c/login/22", "" } };
        const QList<std::pair<QByteArray, QByteArray>> named { { "user", "session" }, { "server", "Orvanta" } };
        const QByteArray wire = encode(reply(2, "vo", session.take(), bigEndian)) + encode(signal)
            + encode(reply(3, "aoao", search.take(), bigEndian))
            + encode(reply(4, "a{o(oayays)}", secretsBody({ { "/c/login/1", "é" }, { "/c/login/22", "" } }, bigEndian),
                bigEndian))
            + encode(reply(5, "v", attributesBody(named, bigEndian), bigEndian));
        // One byte at a time splits the stream at every possible place. Seven is not a multiple of
        // the alignments, so the cuts wander through the fields, and the full size delivers all
        // five messages at once.
        for (const qsizetype chunk : { qsizetype(1), qsizetype(7), wire.size() }) {
            SCOPED_TRACE(chunk);
            const QList<Message> taken = takeAll(wire, chunk);
            ASSERT_EQ(taken.size(), 5);
            EXPECT_EQ(taken[1].address.member, "NameAcquired");
            EXPECT_EQ(sessionPath(taken[0]), QByteArray("/org/freedesktop/secrets/session/s7"));
            EXPECT_EQ(unlockedItems(taken[2]), (QList<QByteArray> { "/c/login/1", "/c/login/22" }));
            EXPECT_EQ(secrets(taken[3]), values);
            EXPECT_EQ(attributes(taken[4]), (QHash<QByteArray, QByteArray>(named.cbegin(), named.cend())));
        }
    }
}

TEST(SecretServiceWire, RefusesRepliesOutOfForm)
{
    // The well-formed body for "/s" is 19 bytes: variant signature at 0, padding at 3, the empty
    // string from 4 to 8, padding, the path's length at 12, the path at 16 and its closing zero at
    // 18. The cases below each break one of these parts.
    WireWriter pathOnly;
    pathOnly.string("/s");
    WireWriter session;
    session.signature("s");
    session.string("");
    session.string("/s");
    QByteArray tooLong = session.data();
    // Size 19 less 7 is offset 12, the low byte of the little-endian length. It now claims 64
    // bytes where three are left.
    tooLong[tooLong.size() - 7] = char(0x40); // the path's length, now past the body
    QByteArray unterminated = session.data();
    unterminated.back() = 'x';
    struct Case {
        const char* name;
        Message reply;
    };
    // Cutting the body to nine bytes keeps the whole variant and loses only the path. The last
    // case announces two strings in the variant's signature, whereas a variant holds exactly one
    // value.
    const QList<Case> cases {
        { "an error", errorReply(2) },
        { "another signature", reply(2, "so", session.data()) },
        { "no session path", reply(2, "vo", session.data().first(9)) },
        { "a path longer than the body", reply(2, "vo", tooLong) },
        { "a path without its closing zero", reply(2, "vo", unterminated) },
        { "more than the signature", reply(2, "vo", session.data() + pathOnly.data()) },
        { "a variant of two values", reply(2, "vo", QByteArray::fromHex("02737300") + session.data().sliced(4)) },
    };
    for (const Case& each : cases)
        EXPECT_EQ(sessionPath(each.reply), std::nullopt) << each.name;

    QByteArray secretsTooShort = kOneSecret;
    // 0x32 is 50, one less than the true 51, so the closing zero of the content type falls outside
    // the array.
    secretsTooShort[0] = char(0x32); // the array ends inside its last entry
    EXPECT_EQ(secrets(reply(4, "a{o(oayays)}", secretsTooShort)), std::nullopt);
    // The bytes form a valid variant holding the string "/s", so it is the type of the value that
    // has to be refused, not its layout.
    EXPECT_EQ(attributes(reply(5, "v", QByteArray::fromHex("01730000") + pathOnly.data())), std::nullopt)
        << "attributes that are not a dictionary";
}

// Damage in the header has to be told apart from a message that is merely incomplete: an
// incomplete one is waited for, while after a bad length or byte order the start of the next
// message cannot be found.
TEST(SecretServiceWire, EndsTheConversationOnAHeaderOutOfForm)
{
    const QByteArray good = encode(reply(2, "vo", {}));
    // Each helper changes a fresh copy, so a case differs from the well-formed message in one
    // place only.
    const auto withByte = [&](qsizetype at, quint8 value) {
        QByteArray wire = good;
        wire[at] = char(value);
        return wire;
    };
    // The length is copied in the machine's own byte order, while the message was encoded as
    // little-endian.
    const auto withLength = [&](qsizetype at, quint32 value) {
        QByteArray wire = good;
        std::memcpy(wire.data() + at, &value, 4);
        return wire;
    };
    struct Case {
        const char* name;
        QByteArray wire;
    };
    // The offsets follow the fixed start of a D-Bus message: byte order at 0, version at 3, body
    // length at 4, length of the header fields at 12. The first field starts at 16 with its code,
    // then the signature's length, so its type character is at 18.
    const QList<Case> cases {
        { "a byte order that is neither", withByte(0, 'x') },
        { "another protocol version", withByte(3, 2) },
        { "a two-gigabyte body", withLength(4, 0x80000000u) },
        { "header fields past the limit", withLength(12, 0x10000000u) },
        { "a field of no known type", withByte(18, 'z') },
    };
    for (const Case& each : cases) {
        QByteArray buffer = each.wire;
        Message message;
        EXPECT_EQ(takeMessage(buffer, &message), Taken::outOfForm) << each.name;
    }
}

TEST(SecretServiceWire, FindsTheSocketsOfAnAddressList)
{
    struct Case {
        QString addresses;
        QList<QByteArray> sockets;
    };
    // An abstract socket's name starts with a zero byte, so its length is given: 1 + 12 = 13. In
    // the mixed list TCP and tmpdir entries yield nothing, the path is found behind another key,
    // and %20 becomes a space.
    const QList<Case> cases {
        { "unix:path=/run/user/1000/bus", { "/run/user/1000/bus" } },
        { "unix:abstract=/tmp/dbus-Ab,guid=0f", { QByteArray("\0/tmp/dbus-Ab", 13) } },
        { "tcp:host=localhost,port=1;unix:guid=1,path=/a%20b;unix:tmpdir=/tmp", { "/a b" } },
        { "", {} },
    };
    for (const Case& each : cases)
        EXPECT_EQ(socketAddresses(each.addresses), each.sockets) << each.addresses.toStdString();
}

namespace {

// A session bus on a socket of the test's own, answering one connection as the bus and a Secret
// Service would: `answer` is asked for each call's reply (none: no reply at all).
class FakeBus {
public:
    using Answer = std::function<std::optional<Message>(const Message& call)>;

    // The socket is already listening when the constructor returns, so a client can connect at
    // once even if the thread has not yet reached accept.
    FakeBus(QString path, Answer answer) : m_path(std::move(path)), m_answer(std::move(answer))
    {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed first, so copying at most one byte less than the field's size leaves the path
        // terminated.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(m_path).constData(), sizeof address.sun_path - 1);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 1);
        // Started in the body, when every member exists; the mutex and the list of members are
        // declared after the thread.
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket wakes a thread still blocked in accept, for a test whose
    // client never connected. A connection already accepted is not ended by this: join waits until
    // the client closes its side. The descriptor is closed last, when the thread no longer uses
    // it.
    ~FakeBus()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }
    QString address() const { return QStringLiteral("unix:path=") + m_path; }
    // Gives a copy under the lock, since the serving thread may be adding to the list at the same
    // time.
    QList<QByteArray> members() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_members;
    }

private:
    // Serves one connection in two stages, a login in text lines and then binary messages, and
    // ends when the client closes it. Everything goes through `received`, because a single read
    // may hold part of a line or several messages.
    void serve()
    {
        const int peer = ::accept(m_socket, nullptr, nullptr);
        if (peer < 0)
            return;
        QByteArray received;
        char chunk[4096];
        bool authenticated = false;
        for (;;) {
            const ssize_t read = ::recv(peer, chunk, sizeof chunk, 0);
            if (read <= 0)
                break;
            received.append(chunk, read);
            if (!authenticated) {
                const qsizetype end = received.indexOf("\r\n");
                if (end < 0)
                    continue;
                // The client has to open with a single zero byte before its first command.
                // Anything else ends the connection without a reply.
                if (!received.startsWith(QByteArray(1, '\0') + "AUTH EXTERNAL "))
                    break;
                received.remove(0, end + 2);
                ::send(peer, "OK 0123456789abcdef\r\n", 21, MSG_NOSIGNAL);
                authenticated = true;
            }
            // BEGIN gets no answer; binary messages follow it directly, possibly in the same read,
            // so the rest of the buffer is parsed straight away.
            if (received.startsWith("BEGIN\r\n"))
                received.remove(0, 7);
            Message call;
            QByteArray replies;
            while (takeMessage(received, &call) == Taken::message) {
                {
                    // The lock covers only the list. The answer is computed outside it, on this
                    // thread, so an answer function must not depend on state the test changes
                    // meanwhile.
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    m_members.append(call.address.member);
                }
                if (std::optional<Message> answer = m_answer(call)) {
                    // The reply is matched to its call by this serial, which is why the answer
                    // functions can leave it at 0.
                    answer->replySerial = call.serial;
                    answer->serial = 1000 + call.serial;
                    replies += encode(*answer);
                }
            }
            ::send(peer, replies.constData(), size_t(replies.size()), MSG_NOSIGNAL);
        }
        ::close(peer);
    }

    QString m_path;
    Answer m_answer;
    int m_socket = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_members;
};

// A keyring holding `items` (path, attributes, value), all unlocked.
struct FakeItem {
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> attributes;
    QByteArray value;
};

// Returns an answer function with its own copy of the items, as it is run on the bus's thread. It
// neither filters a search nor looks at which secrets were asked for, so choosing the right items
// is left entirely to the reader under test.
FakeBus::Answer secretService(QList<FakeItem> items)
{
    return [items](const Message& call) -> std::optional<Message> {
        const QByteArray& member = call.address.member;
        if (member == "Hello") {
            WireWriter name;
            name.string(":1.7");
            return reply(0, "s", name.take());
        }
        if (member == "OpenSession") {
            WireWriter session;
            session.signature("s");
            session.string("");
            session.string("/org/freedesktop/secrets/session/1");
            return reply(0, "vo", session.take());
        }
        if (member == "SearchItems") {
            WireWriter found;
            const WireWriter::OpenArray unlocked = found.beginArray(4);
            for (const FakeItem& item : items)
                found.string(item.path);
            found.endArray(unlocked);
            // The second array, for locked items, is empty but must still be written, as the
            // signature promises two.
            found.endArray(found.beginArray(4));
            return reply(0, "aoao", found.take());
        }
        if (member == "GetSecrets") {
            QList<Secret> secrets;
            for (const FakeItem& item : items)
                secrets.append({ item.path, item.value });
            return reply(0, "a{o(oayays)}", secretsBody(secrets, false));
        }
        // Attributes are asked for one item at a time, with the item's path as the address of the
        // call. An unknown path, an item without attributes or any other member ends in the error
        // below.
        for (const FakeItem& item : items) {
            // An item without attributes stands for one removed since the search.
            if (member == "Get" && call.address.path == item.path && !item.attributes.isEmpty())
                return reply(0, "v", attributesBody(item.attributes, false));
        }
        return errorReply(0);
    };
}

// The attributes of an entry as the reader expects them: the key under "user", the service under
// "server" and the kind of value under "type". The defaults describe an entry that is taken, so a
// test names only what differs.
QList<std::pair<QByteArray, QByteArray>> storeAttributes(QByteArray key, QByteArray type = "plaintext",
    QByteArray service = "Orvanta")
{
    return { { "user", std::move(key) }, { "server", std::move(service) }, { "type", std::move(type) } };
}

} // namespace

// One item out of seven qualifies. The failed attribute query for "/c/gone" costs only that item,
// whereas a failure of the earlier calls gives up the whole read, as the next test shows.
TEST(SecretServiceRead, TakesTheStoresTextValuesAndNothingElse)
{
    QTemporaryDir folder;
    FakeBus bus(folder.filePath(QStringLiteral("bus")),
        secretService({
            { "/c/1", storeAttributes("session"), "{\"token\":\"é\"}" },
            { "/c/2", storeAttributes("picture", "base64"), "AAEC" },
            { "/c/3", storeAttributes("stranger", "plaintext", "Another"), "theirs" },
            { "/c/4", storeAttributes("twice"), "one" },
            { "/c/5", storeAttributes("twice"), "other" },
            { "/c/gone", {}, "no attributes" },
            { "/c/6", { { "server", "Orvanta" }, { "type", "plaintext" } }, "no key" },
        }));
    const auto values = readServiceValues(bus.address(), QStringLiteral("Orvanta"));
    ASSERT_TRUE(values);
    // A value of another type or service, a key held twice with two values and an item without
    // attributes are left for the store to read itself.
    EXPECT_EQ(*values, (QHash<QString, QString> { { "session", QStringLiteral("{\"token\":\"é\"}") } }));
}

TEST(SecretServiceRead, AnswersNothingWhenTheBusOrTheServiceFails)
{
    QTemporaryDir folder;
    // Wraps a working service so that exactly one member fails, which shows that the empty result
    // comes from that call and not from the setup.
    const auto failing = [](QByteArray member) -> FakeBus::Answer {
        return [member, answer = secretService({ { "/c/1", storeAttributes("session"), "v" } })](const Message& call) {
            return call.address.member == member ? std::optional<Message>(errorReply(0)) : answer(call);
        };
    };
    for (const QByteArray member : { "OpenSession", "SearchItems", "GetSecrets" }) {
        FakeBus bus(folder.filePath(QString::fromLatin1(member)), failing(member));
        EXPECT_EQ(readServiceValues(bus.address(), QStringLiteral("Orvanta")), std::nullopt)
            << member.constData();
    }
    // A bus that never answers is given up within the limit.
    FakeBus silent(folder.filePath(QStringLiteral("silent")), [](const Message&) { return std::nullopt; });
    // Even the first call stays unanswered here, so only the limit passed as the last argument
    // ends the wait.
    EXPECT_EQ(readServiceValues(silent.address(), QStringLiteral("Orvanta"), 100), std::nullopt);
    EXPECT_EQ(readServiceValues(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("Orvanta")), std::nullopt);
    // A TCP address names no Unix socket, so there is nothing to connect to and the result is
    // empty, just as for a socket that does not exist.
    EXPECT_EQ(readServiceValues(QStringLiteral("tcp:host=localhost,port=1"), QStringLiteral("Orvanta")), std::nullopt);
}

TEST(SecretServiceRead, WithoutAnAddressLooksInTheRuntimeFolder)
{
    QTemporaryDir runtime;
    FakeBus bus(runtime.filePath(QStringLiteral("bus")), secretService({ { "/c/1", storeAttributes("session"), "v" } }));
    // The variable belongs to the whole process, so it is kept and put back right after the read,
    // before any check.
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto values = readServiceValues(QString(), QStringLiteral("Orvanta"));
    qputenv("XDG_RUNTIME_DIR", before);
    EXPECT_EQ(values, (QHash<QString, QString> { { "session", "v" } }));
    // The full order of the conversation: the greeting, the session, the search, the values and
    // then the attributes, asked once here because there is one item.
    EXPECT_EQ(bus.members(), (QList<QByteArray> { "Hello", "OpenSession", "SearchItems", "GetSecrets", "Get" }));
}
