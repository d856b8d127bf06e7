#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSslConfiguration>
#include <QUrl>
#include <memory>

namespace orvanta::testing {

struct HttpReply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString networkError;

    QByteArray header(const QByteArray& name) const;
    Json json() const; // null when the body is not JSON
};

// A blocking HTTPS client for end-to-end tests: waits in a local event loop, follows no
// redirects, trusts only the given TLS configuration.
class HttpClient {
public:
    HttpClient(QUrl base, QString publishableKey, QSslConfiguration tls);

    HttpReply send(const QByteArray& method, const QString& path, const QByteArray& body = {},
        const QList<QPair<QByteArray, QByteArray>>& headers = {}, bool withKey = true);
    HttpReply get(const QString& path, const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        return send("GET", path, {}, headers);
    }
    HttpReply postJson(
        const QString& path, const Json& body, const QList<QPair<QByteArray, QByteArray>>& headers = {});

    // Sent as `Authorization: Bearer` when not empty.
    QString accessToken;

private:
    QUrl m_base;
    QString m_key;
    QSslConfiguration m_tls;
    std::unique_ptr<QNetworkAccessManager> m_network = std::make_unique<QNetworkAccessManager>();
};

} // namespace orvanta::testing
