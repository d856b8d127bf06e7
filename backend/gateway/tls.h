#pragma once

#include <QSslConfiguration>
#include <QString>

namespace orvanta::backend {

// The development certificate authority and the server certificate it signs for 127.0.0.1 and
// localhost. Development builds of the program trust the authority's certificate; nothing else
// does. The authority may only vouch for loopback names, so its key is of no use elsewhere.
struct DevelopmentCertificates {
    QString authorityCertificate; // <data>/tls/ca.crt, the file clients trust
    QSslConfiguration server;
};

// Creates what is missing or about to expire under `<dataDir>/tls`. Throws std::runtime_error.
DevelopmentCertificates ensureDevelopmentCertificates(const QString& dataDir);

// A random secret kept in `<dataDir>/jwt-secret` (created on first start, owner-only).
QByteArray ensureSigningSecret(const QString& dataDir);

// The service key: what development tools (the mailbox) must present, never a client. Kept
// owner-only in `<dataDir>/service-key`, created on first start, so that only the user who runs
// the backend can read it; the ready line names the file, never the key.
QString serviceKeyPath(const QString& dataDir);
QByteArray ensureServiceKey(const QString& dataDir);

} // namespace orvanta::backend
