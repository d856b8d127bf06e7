/*
 * Calls an edge function by POST and turns its answer into JSON data. The request goes out through
 * the client's fetch, and the body is read before the status is judged, so that a failure carries
 * the function's own answer in its FunctionError.
 */
#include "supabase/functions.h"

#include "supabase/client.h"

namespace supabase {

using orvanta::Json;

namespace {

Json readBody(const HttpResponse& response)
{
    if (response.body.trimmed().isEmpty())
        return nullptr;
    const QByteArray type = response.header("Content-Type").toLower();
    // Without a Content-Type the body is tried as JSON and kept as text if that fails; with a
    // declared JSON type the same failure is a FormatError.
    if (type.contains("json") || type.isEmpty()) {
        try {
            return Json::parse(response.body.begin(), response.body.end());
        } catch (const Json::exception&) {
            if (type.contains("json"))
                throw orvanta::FormatError(QStringLiteral("Invalid JSON"));
        }
    }
    return Json(response.body.toStdString());
}

} // namespace

QCoro::Task<FunctionResponse> Functions::invoke(
    QString name, std::optional<Json> body, Timeout timeout, Headers headers) const
{
    HttpRequest request;
    request.method = "POST";
    QUrl url = m_client->functionsUrl();
    // Encoding the name keeps a slash within one path segment: a/b becomes a%2Fb.
    url.setPath(url.path(QUrl::FullyEncoded) + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name)),
        QUrl::StrictMode);
    request.url = url;
    request.headers = headers;
    if (body) {
        request.setHeader("Content-Type", "application/json");
        request.body = QByteArray::fromStdString(body->dump());
        request.hasBody = true;
    }
    const HttpResponse response = co_await m_client->fetch(std::move(request), timeout);
    Json data;
    try {
        data = readBody(response);
    } catch (const orvanta::FormatError&) {
        // A malformed body on an error status must not hide that status, so it is kept as plain
        // text.
        if (response.ok())
            throw;
        data = Json(response.body.toStdString());
    }
    if (!response.ok()) {
        QString reason;
        if (data.is_object()) {
            reason = orvanta::optionalString(data, "error").value_or(QString());
            if (reason.isEmpty())
                reason = orvanta::optionalString(data, "message").value_or(QString());
        }
        throw orvanta::FunctionError(response.status, data,
            reason.isEmpty()
                ? QStringLiteral("Function %1 failed with status %2").arg(name).arg(response.status)
                : reason);
    }
    co_return FunctionResponse { response.status, data };
}

} // namespace supabase
