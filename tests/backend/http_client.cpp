/*
 * Sends one HTTPS request at a time and blocks in a local event loop until the reply has finished
 * or 30 seconds have passed, then copies status, headers and body into a plain value. The JSON
 * variant only adds a content type and serialises the body before going the same way.
 */
#include "http_client.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>

namespace orvanta::testing {

QByteArray HttpReply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

Json HttpReply::json() const
{
    try {
        return Json::parse(body.toStdString());
    } catch (const std::exception&) {
        return nullptr;
    }
}

HttpClient::HttpClient(QUrl base, QString publishableKey, QSslConfiguration tls)
    : m_base(std::move(base))
    , m_key(std::move(publishableKey))
    , m_tls(std::move(tls))
{ }

HttpReply HttpClient::send(const QByteArray& method, const QString& path, const QByteArray& body,
    const QList<QPair<QByteArray, QByteArray>>& headers, bool withKey)
{
    QNetworkRequest request(QUrl(m_base.toString() + path));
    request.setSslConfiguration(m_tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (withKey)
        request.setRawHeader("apikey", m_key.toUtf8());
    if (!accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    // Set last, so a header from the caller replaces the key or token set above under the same
    // name.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = m_network->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpReply out;
    if (!reply->isFinished()) {
        reply->abort();
        out.networkError = QStringLiteral("timed out");
    }
    // Without an HTTP answer the attribute is missing and toInt gives 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // Qt reports an error for 4xx answers too; those are left to the status.
    if (out.status == 0)
        out.networkError = reply->errorString();
    reply->deleteLater();
    return out;
}

HttpReply HttpClient::postJson(
    const QString& path, const Json& body, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QList<QPair<QByteArray, QByteArray>> all = headers;
    // Put first, so that a Content-Type among the caller's own headers is set later and wins.
    all.prepend({ "Content-Type", "application/json" });
    return send("POST", path, QByteArray::fromStdString(body.dump()), all);
}

} // namespace orvanta::testing
