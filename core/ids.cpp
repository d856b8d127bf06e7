/*
 * Makes identifiers, hashes and the PKCE pair from Qt's UUID, hash and random generators.
 */
#include "core/ids.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace orvanta {

QString uuidV4()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString uuidV5(const QString& name, const QUuid& ns)
{
    return QUuid::createUuidV5(ns, name).toString(QUuid::WithoutBraces);
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString pkceVerifier(int randomBytes)
{
    // Base64 turns 32 bytes into 43 characters and 96 into 128, hence the bounds; the default 48
    // gives 64. The buffer may start uninitialized because the next line fills every byte.
    QByteArray bytes(qBound(32, randomBytes, 96), Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(base64Url(bytes));
}

QString pkceChallenge(const QString& verifier)
{
    // Hashes the verifier's text, not the random bytes behind it, and encodes the raw digest
    // rather than its hex form.
    return QString::fromLatin1(
        base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
}

} // namespace orvanta
