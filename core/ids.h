#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace orvanta {

// Random UUID, lower case with dashes.
QString uuidV4();
// Name-based UUID (SHA-1); the URL namespace unless another is given.
QString uuidV5(
    const QString& name, const QUuid& ns = QUuid(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8")));
// SHA-256 as 64 lower-case hex digits.
QString sha256Hex(const QByteArray& bytes);
QByteArray base64Url(const QByteArray& bytes); // URL alphabet, no padding

// PKCE: a fresh verifier of 43 to 128 unreserved characters and its S256 challenge.
QString pkceVerifier(int randomBytes = 48);
QString pkceChallenge(const QString& verifier);

} // namespace orvanta
