#pragma once

// A reader of the values a Secret Service keeps, speaking D-Bus on one socket of its own. The start
// reads the stored session with it: the keyring library would first load its GLib stack, open a
// GDBus connection and make its proxies, work that slowed the making of the application object
// beside it. It only reads; the keyring store's reads that it does not answer, and every write, go
// through the keyring library as before.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace orvanta::secret_service {

// Values in the wire's layout: each aligned to its size from the start of the message, in one byte
// order ('l' or 'B' in the message's first byte).
class WireWriter {
public:
    explicit WireWriter(bool bigEndian = false) : m_bigEndian(bigEndian) {}

    void pad(int alignment);
    void byte(quint8 value);
    void u32(quint32 value);
    // A string or an object path.
    void string(QByteArrayView text);
    void signature(QByteArrayView text);
    void bytes(QByteArrayView value); // "ay"
    // An array's length is known once its elements are written: begin answers where to fill it in.
    struct OpenArray {
        qsizetype length;
        qsizetype start;
    };
    OpenArray beginArray(int elementAlignment);
    void endArray(OpenArray opened);

    const QByteArray& data() const { return m_data; }
    QByteArray take() { return std::move(m_data); }

private:
    QByteArray m_data;
    bool m_bigEndian;
};

// Reads what a WireWriter wrote; a value out of form (past the end, a string without its closing
// zero, a length past the data) clears ok and every later read answers nothing.
class WireReader {
public:
    WireReader(QByteArrayView data, bool bigEndian) : m_data(data), m_bigEndian(bigEndian) {}

    bool align(int alignment);
    quint8 byte();
    quint32 u32();
    QByteArrayView string(); // also an object path
    QByteArrayView signature();
    QByteArrayView bytes(); // "ay"
    // Steps over one value of a single complete type (the signature's first), however nested.
    void skip(QByteArrayView& signature, int depth = 0);
    // Reads the array that starts here, `element` once for each element (aligned first), until its
    // length is used up; the last element must end where that length says.
    template <typename Element>
    void array(int elementAlignment, Element element)
    {
        const qsizetype end = beginArray(elementAlignment);
        while (m_ok && m_position < end)
            element();
        if (m_position != end)
            m_ok = false;
    }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_position == m_data.size(); }
    void fail() { m_ok = false; }

private:
    bool need(qsizetype size);
    // Where an array that starts here ends, or -1.
    qsizetype beginArray(int elementAlignment);
    // A string's or signature's text of `length` bytes, and its closing zero.
    QByteArrayView terminated(quint32 length);

    QByteArrayView m_data;
    qsizetype m_position = 0;
    bool m_bigEndian;
    bool m_ok = true;
};

// Where a method call goes: a bus name, an object, an interface and a method.
struct Address {
    QByteArray destination;
    QByteArray path;
    QByteArray interface;
    QByteArray member;
};

struct Message {
    enum Type : quint8 { methodCall = 1, methodReturn = 2, error = 3, signal = 4 };
    quint8 type = 0;
    quint32 serial = 0;
    quint32 replySerial = 0;
    bool bigEndian = false;
    Address address; // what a call names; empty parts are left out
    QByteArray signature;
    QByteArray body; // in the message's byte order
};

// A method call, little-endian, asking for a reply.
QByteArray methodCall(quint32 serial, const Address& to, QByteArrayView signature = {}, QByteArrayView body = {});
// Any message in its wire form, in its own byte order: the tests make the bus's answers with it.
QByteArray encode(const Message& message);

enum class Taken { message, incomplete, outOfForm };
// Takes the first whole message off the front of `buffer`. Incomplete leaves the buffer as it is; a
// message out of form (its header, a length past the protocol's limit) ends the conversation.
Taken takeMessage(QByteArray& buffer, Message* message);

// The replies the reader asks for, each read only when it has the signature expected.
std::optional<QByteArray> sessionPath(const Message& openSessionReply);             // (v, o)
std::optional<QList<QByteArray>> unlockedItems(const Message& searchItemsReply);     // (ao, ao)
std::optional<QHash<QByteArray, QByteArray>> secrets(const Message& getSecretsReply); // a{o(oayays)}
std::optional<QHash<QByteArray, QByteArray>> attributes(const Message& getReply);     // v of a{ss}

// The socket addresses a D-Bus address list names, in order: "unix:path=" and "unix:abstract=" entries
// (an abstract one starts with a zero byte); anything else is left to the bus library.
QList<QByteArray> socketAddresses(const QString& addressList);

// The text values that the keyring store's library keeps for `service` in unlocked collections,
// by key ("user" is the key, "server" the service, "type" "plaintext" for a text value): nothing is
// unlocked and nobody is asked. None when the bus or the Secret Service cannot be reached, answers
// out of form or takes longer than `limitMs` in all.
std::optional<QHash<QString, QString>> readServiceValues(
    const QString& busAddress, const QString& service, int limitMs = 2000);

} // namespace orvanta::secret_service
