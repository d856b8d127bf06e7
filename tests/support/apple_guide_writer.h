#pragma once

// A minimal writer of the Protocol Buffers wire encoding, for building guide payloads in tests
// (the program itself only reads the format).

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstring>

namespace orvanta::test {

class ProtoWriter {
public:
    ProtoWriter& varint(quint32 field, quint64 value) { return key(field, 0).raw(value); }
    ProtoWriter& fixed64(quint32 field, double value)
    {
        key(field, 1);
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        char bytes[8];
        qToLittleEndian(bits, bytes);
        m_bytes.append(bytes, 8);
        return *this;
    }
    ProtoWriter& fixed32(quint32 field, quint32 value)
    {
        key(field, 5);
        char bytes[4];
        qToLittleEndian(value, bytes);
        m_bytes.append(bytes, 4);
        return *this;
    }
    ProtoWriter& bytes(quint32 field, const QByteArray& value)
    {
        key(field, 2).raw(quint64(value.size()));
        m_bytes.append(value);
        return *this;
    }
    ProtoWriter& text(quint32 field, const QString& value) { return bytes(field, value.toUtf8()); }
    ProtoWriter& message(quint32 field, const ProtoWriter& inner) { return bytes(field, inner.data()); }
    // A key of any field number and wire type.
    ProtoWriter& key(quint64 field, int wire) { return raw((field << 3) | quint64(wire)); }
    ProtoWriter& raw(quint64 value)
    {
        while (value >= 0x80) {
            m_bytes.append(char((value & 0x7f) | 0x80));
            value >>= 7;
        }
        m_bytes.append(char(value));
        return *this;
    }
    ProtoWriter& append(const QByteArray& bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }

    const QByteArray& data() const { return m_bytes; }
    QString base64() const { return QString::fromLatin1(m_bytes.toBase64()); }

private:
    QByteArray m_bytes;
};

// An entry given by coordinates.
inline ProtoWriter coordinateEntry(const QString& name, double latitude, double longitude)
{
    ProtoWriter position;
    position.fixed64(1, latitude).fixed64(2, longitude);
    ProtoWriter entry;
    entry.text(3, name).message(4, position);
    return entry;
}

// An entry given by an Apple identifier, with a type code.
inline ProtoWriter identifierEntry(quint64 identifier, quint64 type = 9902, const QString& name = {})
{
    ProtoWriter entry;
    entry.varint(1, type).varint(2, identifier);
    if (!name.isEmpty())
        entry.text(3, name);
    return entry;
}

} // namespace orvanta::test
