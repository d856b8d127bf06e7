/*
 * Turns operations on one bucket into HTTP requests sent through the client, and turns the answers
 * back into keys, bytes, links or JSON. An operation builds its address in objectUrl, awaits the
 * client's fetch and throws what storageError makes of a response that is not ok, so callers meet
 * service failures as exceptions. Both removal methods end in sendRemoval, which chooses the
 * credentials by whether a token came with the call. The bucket holds a bare Client pointer, so
 * the client has to outlive the bucket and its running requests.
 */
#include "supabase/storage.h"

#include "supabase/client.h"

namespace supabase {

using orvanta::Json;

namespace {

// Object paths keep their '/' separators; every segment is percent-encoded.
QString encodePath(const QString& path)
{
    QStringList segments;
    // Splitting comes before encoding because toPercentEncoding would turn the separator itself
    // into %2F: "a b/c#1" becomes "a%20b/c%231".
    for (const auto& segment : path.split(u'/'))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(u'/');
}

// "//a/b/" becomes "a/b"; a path of slashes alone becomes empty, and doubled slashes inside the
// path stay.
QString trimmedPath(QString path)
{
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

orvanta::StorageError storageError(const HttpResponse& response)
{
    Json body;
    // An error body need not be JSON. The null value then skips the object branch, leaving the
    // HTTP status and the general message.
    try {
        body = Json::parse(response.body.begin(), response.body.end());
    } catch (const Json::exception&) {
        body = nullptr;
    }
    QString statusCode = QString::number(response.status);
    QString message;
    if (body.is_object()) {
        // The body's code wins over the HTTP status: a 400 that carries {"statusCode":"409"} is
        // reported as "409". A value that is not a string is written out as JSON text.
        if (auto it = body.find("statusCode"); it != body.end() && !it->is_null())
            statusCode = it->is_string() ? orvanta::toQString(*it) : orvanta::dumpJson(*it);
        message = orvanta::optionalString(body, "message").value_or(QString());
        if (message.isEmpty())
            message = orvanta::optionalString(body, "error").value_or(QString());
    }
    if (message.isEmpty())
        message = QStringLiteral("Storage request failed with status %1").arg(response.status);
    return orvanta::StorageError(message, statusCode);
}

StorageBucket::StorageBucket(Client* client, QString bucket)
    : m_client(client)
    , m_bucket(std::move(bucket))
{ }

QUrl StorageBucket::objectUrl(const QString& prefix, const QString& path) const
{
    QUrl url = m_client->storageUrl();
    // Both halves are already percent-encoded, and StrictMode below keeps them so; the default
    // mode of setPath would encode each '%' again as %25. Prefix "/object", bucket "b" and path
    // "/x y.jpg" append "/object/b/x%20y.jpg".
    QString full = url.path(QUrl::FullyEncoded) + prefix + u'/' + encodePath(m_bucket);
    // A null path addresses the bucket itself, as sendRemoval needs; an empty path that is not
    // null still adds a '/'.
    if (!path.isNull())
        full += u'/' + encodePath(trimmedPath(path));
    url.setPath(full, QUrl::StrictMode);
    return url;
}

QCoro::Task<QString> StorageBucket::upload(
    QString path, QByteArray bytes, FileOptions options, Timeout timeout) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = objectUrl(QStringLiteral("/object"), path);
    request.setHeader("Content-Type", options.contentType.toUtf8());
    request.setHeader("cache-control", "max-age=" + options.cacheControl.toUtf8());
    request.setHeader("x-upsert", options.upsert ? "true" : "false");
    request.body = bytes;
    request.hasBody = true;
    Client* client = m_client;
    // Worked out before the co_await, so that nothing after it reads a member: from() returns a
    // temporary bucket that may be gone when the coroutine resumes.
    const QString fallbackKey = m_bucket + u'/' + trimmedPath(path);
    const HttpResponse response = co_await client->fetch(std::move(request), timeout);
    if (!response.ok())
        throw storageError(response);
    Json answer;
    // The status has already reported success, so a body that is not JSON must not surface as a
    // parse error.
    try {
        answer = Json::parse(response.body.begin(), response.body.end());
    } catch (const Json::exception&) {
        answer = nullptr;
    }
    co_return orvanta::optionalString(answer, "Key").value_or(fallbackKey);
}

QCoro::Task<QByteArray> StorageBucket::download(QString path, Timeout timeout) const
{
    HttpRequest request;
    request.url = objectUrl(QStringLiteral("/object/authenticated"), path);
    const HttpResponse response = co_await m_client->fetch(std::move(request), timeout);
    if (!response.ok())
        throw storageError(response);
    co_return response.body;
}

QCoro::Task<QUrl> StorageBucket::createSignedUrl(QString path, int expiresIn, Timeout timeout) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = objectUrl(QStringLiteral("/object/sign"), path);
    request.setHeader("Content-Type", "application/json");
    Json body = Json::object();
    body["expiresIn"] = expiresIn;
    request.body = QByteArray::fromStdString(body.dump());
    request.hasBody = true;
    // Also read before the co_await, so that resuming does not touch the bucket object.
    const QUrl storageBase = m_client->storageUrl();
    const HttpResponse response = co_await m_client->fetch(std::move(request), timeout);
    if (!response.ok())
        throw storageError(response);
    const Json answer = orvanta::parseJson(response.body);
    QString link = orvanta::optionalString(answer, "signedURL").value_or(QString());
    if (link.isEmpty())
        link = orvanta::optionalString(answer, "signedUrl").value_or(QString());
    if (link.isEmpty())
        throw orvanta::StorageError(QStringLiteral("Signed link missing"), QString::number(response.status));
    // The service answers a path below the storage endpoint, with the object name as it was
    // given (not percent-encoded): encoded here the way browsers encode a whole address.
    const QUrl relative
        = QUrl(QString::fromLatin1(QUrl::toPercentEncoding(link, QByteArrayLiteral(";,/?:@&=+$!*'()#~"))),
            QUrl::StrictMode);
    // Relative means without a scheme: "/object/sign/b/a.jpg?token=t" is placed below the storage
    // address, while a full address is returned as it came.
    if (relative.isRelative()) {
        QUrl absolute = storageBase;
        const QString base = storageBase.path(QUrl::FullyEncoded);
        const QString tail = relative.path(QUrl::FullyEncoded);
        // setPath replaces the whole path, so the base path has to be put in front again, with
        // exactly one '/' added if the tail lacks it.
        absolute.setPath(base + (tail.startsWith(u'/') ? tail : u'/' + tail), QUrl::StrictMode);
        absolute.setQuery(relative.query(QUrl::FullyEncoded), QUrl::StrictMode);
        co_return absolute;
    }
    co_return relative;
}

QCoro::Task<Json> StorageBucket::remove(QStringList paths, Timeout timeout) const
{
    co_return co_await sendRemoval(std::move(paths), QString(), timeout);
}

QCoro::Task<Json> StorageBucket::removeAs(QStringList paths, QString accessToken, Timeout timeout) const
{
    // sendRemoval takes an empty token to mean the current session, so without this check the
    // removal would run under whichever account is signed in now.
    if (accessToken.isEmpty())
        throw orvanta::AuthError(QStringLiteral("Sign in required"));
    co_return co_await sendRemoval(std::move(paths), std::move(accessToken), timeout);
}

QCoro::Task<Json> StorageBucket::sendRemoval(QStringList paths, QString accessToken, Timeout timeout) const
{
    HttpRequest request;
    request.method = "DELETE";
    request.url = objectUrl(QStringLiteral("/object"), QString());
    request.setHeader("Content-Type", "application/json");
    Json body = Json::object();
    body["prefixes"] = Json::array();
    // Names travel in the JSON body without percent-encoding, but trimmed as in upload, so that
    // the same path string names the same object. An empty list sends "prefixes":[].
    for (const auto& path : paths)
        body["prefixes"].push_back(trimmedPath(path).toStdString());
    request.body = QByteArray::fromStdString(body.dump());
    request.hasBody = true;
    Client::Credentials credentials = Client::Credentials::session;
    if (!accessToken.isEmpty()) {
        request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
        credentials = Client::Credentials::asGiven;
    }
    const HttpResponse response = co_await m_client->fetch(std::move(request), timeout, credentials);
    if (!response.ok())
        throw storageError(response);
    // An empty body on success counts as an empty list and is kept away from the parser.
    if (response.body.trimmed().isEmpty())
        co_return Json::array();
    co_return orvanta::parseJson(response.body);
}

} // namespace supabase
