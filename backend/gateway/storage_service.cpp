/*
 * Answers the object routes of the storage API. An object's bytes lie in a file under the root
 * directory, its name, owner and type in a row of storage.objects, and a random file id ties the
 * two together. handle() picks the route and checks the bucket; the method it calls then checks
 * the request and runs its SQL in a CallerTransaction, so the policies of the table decide what
 * the caller may touch. A signed link carries a token, and signedDownload() verifies it before
 * reading as the user who signed. Rows are committed first and the files they no longer name are
 * deleted afterwards, by removeQueuedFiles().
 */
#include "backend/gateway/storage_service.h"

#include "backend/gateway/caller_scope.h"
#include "backend/gateway/jwt.h"
#include "backend/gateway/postgres.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <cstring>

namespace orvanta::backend {

namespace {

// The status goes out twice, as the HTTP status and as a string in the body: 404 gives
// "statusCode":"404".
HttpResponse storageError(int status, const char* error, const QString& message)
{
    return HttpResponse::json(status,
        Json { { "statusCode", std::to_string(status) }, { "error", error },
            { "message", message.toStdString() } });
}

HttpResponse notFound()
{
    return storageError(404, "not_found", QStringLiteral("Object not found"));
}
// Refused reads get this answer too: download() and sign() return it for an object outside the
// caller's own folder that the caller cannot see.
HttpResponse forbidden()
{
    return storageError(403, "Unauthorized", QStringLiteral("new row violates row-level security policy"));
}
HttpResponse signInRequired()
{
    return storageError(401, "Unauthorized", QStringLiteral("A signed-in user is required"));
}

// Object names: "/"-separated segments, none empty, "." or ".."; no control characters.
bool validName(const QString& name)
{
    // The limit counts UTF-8 bytes, not characters: 600 two-byte letters make 1200 bytes and are
    // refused.
    if (name.isEmpty() || name.toUtf8().size() > 1024)
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            return false;
    // split() keeps empty parts, so "/a", "a/" and "a//b" each yield an empty segment and are
    // refused.
    for (const QString& segment : name.split(QLatin1Char('/')))
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

// The user folder of an object, as storage.user_folder() computes it in the policies.
QString userFolder(const QString& bucket, const QString& name)
{
    const QStringList segments = name.split(QLatin1Char('/'));
    // Group media carry the group first: "g1/u1/a.jpg" gives "u1", while in other buckets
    // "u1/a.jpg" does. At least one segment must follow the folder, so a bare "u1" has none and
    // the result is empty.
    const int index = bucket == QLatin1String("group-media") ? 1 : 0;
    return segments.size() > index + 1 ? segments[index] : QString();
}

// Text that does not parse and valid JSON that is no object, such as a list, both come back as
// nullopt, so callers need one test only.
std::optional<Json> jsonObject(const HttpRequest& request)
{
    try {
        Json body = parseOutsideJson(request.body);
        if (body.is_object())
            return body;
    } catch (const std::exception&) { }
    return std::nullopt;
}

HttpResponse badLinkSeconds(int maxSeconds)
{
    return storageError(400, "invalid_request",
        QStringLiteral("expiresIn must be a whole number of seconds from 1 to %1").arg(maxSeconds));
}

bool isTokenChar(char c)
{
    // The cast matters: std::isalnum() is undefined for negative values, which a plain char may
    // hold for bytes above 0x7f.
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Parses `text` as one media type (RFC 9110 8.3.1: type "/" subtype *( OWS ";" OWS name "="
// token-or-quoted-string )) and writes it back in one canonical form: lower-case type, subtype
// and parameter names, quoted values only where needed. Anything else (a list, stray bytes) is
// application/octet-stream: a browser reading "image/png;x=y, text/html" would take the last type.
QByteArray canonicalMediaType(const QByteArray& text)
{
    static const QByteArray fallback = "application/octet-stream";
    // The one read position, shared by both lambdas and the loops below; each moves it forward and
    // none moves it back.
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipBlanks = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    const auto token = [&] {
        const qsizetype from = i;
        while (i < n && isTokenChar(text[i]))
            ++i;
        // May be empty when no token starts here; the callers below treat that as a malformed
        // type.
        return text.mid(from, i - from);
    };
    skipBlanks();
    const QByteArray type = token().toLower();
    if (type.isEmpty() || i >= n || text[i] != '/')
        return fallback;
    ++i;
    const QByteArray subtype = token().toLower();
    if (subtype.isEmpty())
        return fallback;
    QByteArray out = type + '/' + subtype;
    skipBlanks();
    // Each round reads one parameter. In "image/png, text/html" the comma is not a semicolon, so
    // the whole text falls back; a trailing ";" does too, because no name follows it.
    while (i < n) {
        if (text[i] != ';')
            return fallback;
        ++i;
        skipBlanks();
        const QByteArray name = token().toLower();
        if (name.isEmpty() || i >= n || text[i] != '=')
            return fallback;
        ++i;
        QByteArray value;
        if (i < n && text[i] == '"') {
            ++i;
            // Tells a closing quote from the end of the text: the loop stops at either, but only
            // the first completes a value.
            bool closed = false;
            while (i < n) {
                const char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < n)
                    value += text[i++];
                else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                    return fallback;
                else
                    value += c;
            }
            if (!closed)
                return fallback;
        } else {
            value = token();
            if (value.isEmpty())
                return fallback;
        }
        // Quotes are dropped where a token will do: charset="utf-8" becomes charset=utf-8. An
        // empty value cannot be a token, so it keeps its quotes.
        bool plain = !value.isEmpty();
        for (char c : value)
            plain = plain && isTokenChar(c);
        if (plain) {
            out += ';' + name + '=' + value;
        } else {
            QByteArray quoted = value;
            // Backslashes are doubled first. In the other order the backslash just put before a
            // quote would be doubled as well, and the quote would end the string early.
            quoted.replace("\\", "\\\\").replace("\"", "\\\"");
            out += ';' + name + "=\"" + quoted + '"';
        }
        skipBlanks();
    }
    return out;
}

// The program stores photos: raster images (not SVG, which can carry script) are shown,
// everything else downloads as an attachment.
bool shownInline(const QByteArray& contentType)
{
    // Comparing the canonical form makes "IMAGE/PNG; x=1" count as image/png, and a malformed
    // type, read as application/octet-stream, count as no image.
    const QByteArray canonical = canonicalMediaType(contentType);
    const qsizetype parameters = canonical.indexOf(';');
    const QByteArray type = parameters < 0 ? canonical : canonical.left(parameters);
    static const QList<QByteArray> images = { "image/jpeg", "image/png", "image/gif", "image/webp",
        "image/heic", "image/heif", "image/avif", "image/bmp", "image/tiff" };
    return images.contains(type);
}

} // namespace

// Methods open a CallerTransaction on db() and then run their statements through db() again, so
// repeated calls within one request must reach the same connection; otherwise the statements would
// run outside the transaction.
PgConnection& StorageService::db() const
{
    return m_pool.local();
}

StorageService::StorageService(ConnectionPool& pool, const JwtSigner& jwt, QString root)
    : m_pool(pool)
    , m_jwt(jwt)
    , m_root(std::move(root))
{
    // Both directories share one root so that upload() can move a finished file from tmp to
    // objects by a rename.
    QDir().mkpath(m_root + QStringLiteral("/objects"));
    QDir().mkpath(m_root + QStringLiteral("/tmp"));
    QFile::setPermissions(m_root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Tells a GET that follows a signed link, which signedDownload() answers without a Caller, from
// the POST to the same path that makes such a link.
bool StorageService::isSignedDownload(const HttpRequest& request, const QString& subpath)
{
    return request.method == "GET" && subpath.startsWith(QLatin1String("object/sign/"))
        && request.hasQuery(QStringLiteral("token"));
}

HttpResponse StorageService::handle(const HttpRequest& request, const QString& subpath, const Caller& caller)
{
    try {
        if (!subpath.startsWith(QLatin1String("object/")))
            return storageError(404, "not_found", QStringLiteral("Route not found"));
        // The path is cut from the left: "object/sign/photos/u1/a.jpg" loses 7 characters, then 5,
        // and the first slash left splits bucket "photos" from name "u1/a.jpg". Later slashes
        // belong to the name.
        QString rest = subpath.mid(7);
        const QByteArray& m = request.method;
        // Tested before the bucket is read, as is "authenticated/" below, so these two words
        // cannot serve as bucket names in a path.
        if (rest.startsWith(QLatin1String("sign/"))) {
            rest = rest.mid(5);
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            const QString bucket = slash < 0 ? rest : rest.left(slash);
            if (!bucketExists(bucket))
                return storageError(404, "Bucket not found", QStringLiteral("Bucket not found"));
            // Without a slash there is no object name in the path; signMany() takes its names from
            // the body.
            if (slash < 0)
                return m == "POST"
                    ? signMany(request, bucket, caller)
                    : storageError(405, "invalid_request", QStringLiteral("Method not allowed"));
            const QString name = rest.mid(slash + 1);
            if (m == "GET")
                return signedDownload(request, bucket, name);
            if (m == "POST")
                return sign(request, bucket, name, caller);
            return storageError(405, "invalid_request", QStringLiteral("Method not allowed"));
        }
        // Another spelling of the plain read: once the prefix is cut, the GET goes the same way as
        // one without it.
        if (rest.startsWith(QLatin1String("authenticated/"))) {
            if (m != "GET")
                return storageError(405, "invalid_request", QStringLiteral("Method not allowed"));
            rest = rest.mid(14);
        }
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QString bucket = slash < 0 ? rest : rest.left(slash);
        if (!bucketExists(bucket))
            return storageError(404, "Bucket not found", QStringLiteral("Bucket not found"));
        if (slash < 0)
            return m == "DELETE" ? remove(request, bucket, caller)
                                 : storageError(405, "invalid_request", QStringLiteral("Method not allowed"));
        const QString name = rest.mid(slash + 1);
        if (m == "POST")
            return upload(request, bucket, name, caller);
        if (m == "GET")
            return download(bucket, name, caller);
        return storageError(405, "invalid_request", QStringLiteral("Method not allowed"));
    } catch (const SqlError& error) {
        // 42501 is PostgreSQL's code for insufficient privilege, also raised when a row policy
        // refuses a new row. upload() handles its own; this catches it for the other routes.
        if (error.code() == QLatin1String("42501"))
            return forbidden();
        // A database that went away is the gateway's to answer: 503, and when to come back.
        if (error.code().startsWith(QLatin1String("08")))
            throw;
        // The details go to the log only; the client gets a general message.
        qWarning("storage: database failure %s: %s", qPrintable(error.code()), qPrintable(error.message()));
        return storageError(500, "internal", QStringLiteral("Internal storage failure"));
    }
}

// Runs outside a CallerTransaction, so whether a bucket exists does not depend on who asks.
bool StorageService::bucketExists(const QString& bucket)
{
    return db().exec(QStringLiteral("SELECT 1 FROM storage.buckets WHERE id = $1"), { bucket.toUtf8() })
               .rows()
        > 0;
}

QString StorageService::filePath(const QString& fileId) const
{
    // The first two characters of the id name a subdirectory, so "3fa8..." lies in objects/3f/.
    // With the hexadecimal ids upload() makes, that spreads the files over at most 256
    // directories.
    return m_root + QStringLiteral("/objects/") + fileId.left(2) + QLatin1Char('/') + fileId;
}

// The order of steps keeps row and file together: the bytes are first written whole under tmp,
// then the row is written and the file moved within the transaction, and the commit comes last.
// Others therefore see the row only once its file is in place.
HttpResponse StorageService::upload(
    const HttpRequest& request, const QString& bucket, const QString& name, const Caller& caller)
{
    if (!caller.authenticated)
        return signInRequired();
    if (!validName(name))
        return storageError(400, "InvalidKey", QStringLiteral("Invalid key: ") + name);
    // Only the user folder is checked here, before anything is written. Whether the caller belongs
    // to the group of a group-media name is left to the policies at the INSERT.
    if (userFolder(bucket, name) != caller.userId)
        return forbidden();
    {
        // What the caller's objects hold already, without the one an upsert would replace.
        SqlResult used
            = db().exec(QStringLiteral("SELECT coalesce(sum(size) FILTER (WHERE NOT (bucket_id = $2 "
                                       "AND name = $3 AND $4)), 0) FROM storage.objects WHERE owner = $1"),
                { caller.userId.toUtf8(), bucket.toUtf8(), name.toUtf8(),
                    request.header("x-upsert").trimmed().toLower() == "true" ? QByteArray("true")
                                                                             : QByteArray("false") });
        // With an upsert the old size does not count: a caller holding 10 MiB who replaces a 3 MiB
        // object by one of 5 MiB is measured at 7 + 5 = 12 MiB. Reaching the quota exactly is
        // allowed.
        if (used.text(0, 0).toLongLong() + request.body.size() > m_limits.storageQuotaBytes)
            return storageError(413, "Payload too large",
                QStringLiteral(
                    "Storage quota exceeded: your objects may hold at most %1 MiB. Remove some first.")
                    .arg(m_limits.storageQuotaBytes / (1024 * 1024)));
    }
    const QByteArray declaredType = request.header("content-type");
    // A missing type stays empty here; the INSERT turns it into application/octet-stream.
    const QByteArray contentType
        = declaredType.trimmed().isEmpty() ? QByteArray() : canonicalMediaType(declaredType);
    // A form upload wraps the bytes in boundaries and part headers, which would be stored as part
    // of the object.
    if (contentType.startsWith("multipart/"))
        return storageError(
            400, "invalid_request", QStringLiteral("Send the object bytes as the request body"));
    const bool upsert = request.header("x-upsert").trimmed().toLower() == "true";

    // A replacement gets a new id too, so the old file stays whole for its row until the commit
    // and for any download that has it open.
    const QString fileId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString temporary = m_root + QStringLiteral("/tmp/") + fileId;
    {
        // QSaveFile puts the file at its path only on commit(), so a write that fails leaves no
        // partial file there.
        QSaveFile file(temporary);
        if (!file.open(QIODevice::WriteOnly) || file.write(request.body) != request.body.size()
            || !file.commit())
            return storageError(500, "internal", QStringLiteral("The object could not be stored"));
    }
    const QString final = filePath(fileId);
    QString replacedFile;
    QString objectId;
    try {
        CallerTransaction tx(db(), caller);
        if (upsert) {
            // FOR UPDATE locks the old row, so a second upsert of the same name waits here until
            // this one ends.
            SqlResult old
                = db().exec(QStringLiteral("SELECT file_id FROM storage.objects WHERE bucket_id = $1 "
                                           "AND name = $2 FOR UPDATE"),
                    { bucket.toUtf8(), name.toUtf8() });
            if (old.rows() > 0)
                replacedFile = old.text(0, 0);
        }
        // Without upsert there is no ON CONFLICT clause, and a name already taken raises 23505,
        // answered below with 409. With it the existing row is updated and keeps its id, so the Id
        // returned stays the same across replacements.
        SqlResult r = db().exec(QStringLiteral("INSERT INTO storage.objects (bucket_id, name, owner, "
                                               "file_id, content_type, cache_control, size) "
                                               "VALUES ($1, $2, $3, $4, coalesce(nullif($5, ''), "
                                               "'application/octet-stream'), nullif($6, ''), $7) ")
                + (upsert ? QStringLiteral(
                       "ON CONFLICT (bucket_id, name) DO UPDATE SET file_id = EXCLUDED.file_id, "
                       "content_type = EXCLUDED.content_type, cache_control = EXCLUDED.cache_control, "
                       "size = EXCLUDED.size, owner = EXCLUDED.owner, updated_at = now() ")
                          : QString())
                + QStringLiteral("RETURNING id"),
            { bucket.toUtf8(), name.toUtf8(), caller.userId.toUtf8(), fileId.toUtf8(), contentType,
                request.header("cache-control"), QByteArray::number(request.body.size()) });
        objectId = r.text(0, 0);
        // The two-character directory may not exist yet, and a rename does not create it.
        QDir().mkpath(QFileInfo(final).path());
        // Thrown as an SqlError so that a failed move takes the same way out as a failed
        // statement: the temporary file is removed and handle() answers 500.
        if (!QFile::rename(temporary, final))
            throw SqlError(QStringLiteral("58030"), QStringLiteral("The object could not be stored"));
        try {
            tx.commit();
        } catch (...) {
            // After the rename the file no longer lies under its temporary name, so the outer
            // handler would miss it; it has to be removed here.
            QFile::remove(final);
            throw;
        }
    } catch (const SqlError& error) {
        QFile::remove(temporary);
        if (error.code() == QLatin1String("23505"))
            return storageError(409, "Duplicate", QStringLiteral("The resource already exists"));
        // The rules of the bucket refused the row (group media of a group the caller is not in).
        if (error.code() == QLatin1String("42501"))
            return forbidden();
        throw;
    }
    // replacedFile only tells that there was an old row. The deletion waits for the commit,
    // because until then that row still names the old file.
    if (!replacedFile.isEmpty())
        removeQueuedFiles();
    return HttpResponse::json(200,
        Json {
            { "Key", (bucket + QLatin1Char('/') + name).toStdString() }, { "Id", objectId.toStdString() } });
}

namespace {

// An object's bytes go out as the client takes them; the open file stays readable even if the
// object is replaced or removed meanwhile.
class FileBodyStream final : public BodyStream {
public:
    explicit FileBodyStream(std::unique_ptr<QFile> file)
        : m_file(std::move(file))
        , m_size(m_file->size())
    { }
    // Stays right for the whole transfer, since upload() writes each file under a new id and does
    // not write to it again.
    qint64 size() const override { return m_size; }
    QByteArray read(qint64 maxBytes) override { return m_file->read(maxBytes); }

private:
    // Must stay declared before m_size: members are initialized in this order, and m_size is read
    // through m_file.
    std::unique_ptr<QFile> m_file;
    qint64 m_size;
};

} // namespace

// Makes no access check of its own. Callers must first have read the row under the role of the
// user on whose behalf the bytes go out.
HttpResponse StorageService::objectBytes(
    const QString& fileId, const QByteArray& contentType, const QByteArray& cacheControl)
{
    auto file = std::make_unique<QFile>(filePath(fileId));
    if (!file->open(QIODevice::ReadOnly)) {
        qWarning("storage: the bytes of file %s are missing", qPrintable(fileId));
        return notFound();
    }
    HttpResponse out;
    out.stream = std::make_shared<FileBodyStream>(std::move(file));
    // Objects stored before types were made canonical are served the same way.
    out.headers.push_back({ "content-type", canonicalMediaType(contentType) });
    // Anyone's uploads are served from this origin, signed links without a key: a browser must
    // neither guess another type nor render anything but images and the program's own files.
    out.headers.push_back({ "x-content-type-options", "nosniff" });
    if (!shownInline(contentType))
        out.headers.push_back({ "content-disposition", "attachment" });
    if (!cacheControl.isEmpty())
        out.headers.push_back({ "cache-control", cacheControl });
    return out;
}

HttpResponse StorageService::download(const QString& bucket, const QString& name, const Caller& caller)
{
    if (!caller.authenticated)
        return signInRequired();
    CallerTransaction tx(db(), caller);
    SqlResult r = db().exec(QStringLiteral("SELECT file_id, content_type, cache_control FROM storage.objects "
                                           "WHERE bucket_id = $1 AND name = $2"),
        { bucket.toUtf8(), name.toUtf8() });
    tx.commit();
    // No row means missing or hidden by the policies. Only in the caller's own folder is that told
    // as 404; elsewhere the answer is 403 in both cases, so it does not reveal whether the object
    // exists.
    if (r.rows() == 0)
        return userFolder(bucket, name) == caller.userId ? notFound() : forbidden();
    return objectBytes(r.text(0, 0), r.bytes(0, 1), r.bytes(0, 2));
}

std::optional<qint64> StorageService::linkSeconds(const Json& body) const
{
    auto it = body.find("expiresIn");
    // Only a JSON integer passes: 60 does, 60.0 and "60" do not.
    if (it == body.end() || !it->is_number_integer())
        return std::nullopt;
    // An unsigned number beyond the signed range turns negative here and fails the lower bound.
    const qint64 value = it->get<qint64>();
    if (value < 1 || value > m_limits.signedLinkMaxSeconds)
        return std::nullopt;
    return value;
}

// The "url" claim ties the token to one object. signedDownload() rebuilds the same bucket/name
// string and compares, so the two must be changed together.
QString StorageService::signedUrl(
    const QString& bucket, const QString& name, qint64 expiresIn, const QString& signer) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The link names who signed it: a download is answered only while that user may still read
    // the object (a member removed from the group, a profile photo hidden since).
    const QString token = m_jwt.sign(Json { { "url", (bucket + QLatin1Char('/') + name).toStdString() },
        { "sub", signer.toStdString() }, { "iat", now }, { "exp", now + expiresIn } });
    // The path as the hosted service writes it: the names as they are; clients encode it.
    return QStringLiteral("/object/sign/") + bucket + QLatin1Char('/') + name + QStringLiteral("?token=")
        + token;
}

HttpResponse StorageService::sign(
    const HttpRequest& request, const QString& bucket, const QString& name, const Caller& caller)
{
    if (!caller.authenticated)
        return signInRequired();
    const auto body = jsonObject(request);
    // A body that is no JSON object leaves seconds empty as well, so the test below covers both
    // cases.
    const auto seconds = body ? linkSeconds(*body) : std::nullopt;
    if (!seconds)
        return badLinkSeconds(m_limits.signedLinkMaxSeconds);
    CallerTransaction tx(db(), caller);
    // A link is made only for an object the caller can read now; signedDownload() asks again each
    // time the link is used.
    SqlResult r
        = db().exec(QStringLiteral("SELECT 1 FROM storage.objects WHERE bucket_id = $1 AND name = $2"),
            { bucket.toUtf8(), name.toUtf8() });
    tx.commit();
    if (r.rows() == 0)
        return userFolder(bucket, name) == caller.userId ? notFound() : forbidden();
    return HttpResponse::json(
        200, Json { { "signedURL", signedUrl(bucket, name, *seconds, caller.userId).toStdString() } });
}

HttpResponse StorageService::signMany(const HttpRequest& request, const QString& bucket, const Caller& caller)
{
    if (!caller.authenticated)
        return signInRequired();
    const auto body = jsonObject(request);
    const auto seconds = body ? linkSeconds(*body) : std::nullopt;
    if (!seconds)
        return badLinkSeconds(m_limits.signedLinkMaxSeconds);
    auto paths = body->find("paths");
    if (paths == body->end() || !paths->is_array() || paths->empty() || paths->size() > 1000)
        return storageError(
            400, "invalid_request", QStringLiteral("paths must be a list of 1 to 1000 object names"));
    // Checked for the whole list up front, so get<std::string>() in the loop below cannot throw on
    // a wrong type.
    for (const Json& p : *paths)
        if (!p.is_string())
            return storageError(
                400, "invalid_request", QStringLiteral("paths must be a list of object names"));
    CallerTransaction tx(db(), caller);
    // The names travel as one JSON array in a single parameter, so 1000 names still take one
    // query.
    SqlResult r
        = db().exec(QStringLiteral("SELECT name FROM storage.objects WHERE bucket_id = $1 AND name IN "
                                   "(SELECT jsonb_array_elements_text($2::jsonb))"),
            { bucket.toUtf8(), QByteArray::fromStdString(paths->dump()) });
    tx.commit();
    QSet<QString> visible;
    for (int i = 0; i < r.rows(); ++i)
        visible.insert(r.text(i, 0));
    // One entry per requested path, in the order asked and with repeats kept. A name that is
    // missing or hidden gets an error entry in its place, and the answer as a whole stays 200.
    Json out = Json::array();
    for (const Json& p : *paths) {
        const QString name = QString::fromStdString(p.get<std::string>());
        if (visible.contains(name))
            out.push_back({ { "error", nullptr }, { "path", p },
                { "signedURL", signedUrl(bucket, name, *seconds, caller.userId).toStdString() } });
        else
            out.push_back({ { "error", "Either the object does not exist or you do not have access to it" },
                { "path", p }, { "signedURL", nullptr } });
    }
    return HttpResponse::json(200, out);
}

HttpResponse StorageService::signedDownload(
    const HttpRequest& request, const QString& bucket, const QString& name)
{
    JwtSigner::Verified verified
        = m_jwt.verify(request.queryValue(QStringLiteral("token")), QDateTime::currentSecsSinceEpoch());
    if (!verified.ok)
        return storageError(
            400, "InvalidJWT", verified.expired ? QStringLiteral("jwt expired") : verified.reason);
    // A token for "photos/u1/a.jpg" opens nothing else. A token without the claim yields an empty
    // string, which cannot match because the rebuilt one holds at least the slash.
    if (verified.claims.value("url", std::string()) != (bucket + QLatin1Char('/') + name).toStdString())
        return storageError(400, "InvalidSignature", QStringLiteral("The link does not match the object"));
    const QString signer = QString::fromStdString(verified.claims.value("sub", std::string()));
    // A missing or malformed "sub" gives a null UUID, so the link is refused before the value is
    // used as a user id.
    if (QUuid::fromString(signer).isNull())
        return storageError(400, "InvalidSignature", QStringLiteral("The link names no signer"));
    // Read under the signer's role, as the signer would read it now.
    Caller signedBy;
    signedBy.authenticated = true;
    signedBy.userId = signer;
    // Built afresh from the signer's id; other claims of the link's token do not reach the
    // policies.
    signedBy.claims = Json { { "sub", signer.toStdString() }, { "role", "authenticated" } };
    SqlResult r;
    {
        // The inner block ends the signer's transaction before the existence query below, which
        // must not run under the signer's policies.
        CallerTransaction tx(db(), signedBy);
        r = db().exec(QStringLiteral("SELECT file_id, content_type, cache_control FROM storage.objects "
                                     "WHERE bucket_id = $1 AND name = $2"),
            { bucket.toUtf8(), name.toUtf8() });
        tx.commit();
    }
    if (r.rows() == 0) {
        // Asked without the signer's role, to tell an object that is gone (404) from one the
        // signer can no longer see (403).
        const bool exists
            = db().exec(QStringLiteral("SELECT 1 FROM storage.objects WHERE bucket_id = $1 AND name = $2"),
                      { bucket.toUtf8(), name.toUtf8() })
                  .rows()
            > 0;
        return exists ? storageError(
                   403, "Unauthorized", QStringLiteral("The link's signer may no longer read this object"))
                      : notFound();
    }
    return objectBytes(r.text(0, 0), r.bytes(0, 1), r.bytes(0, 2));
}

HttpResponse StorageService::remove(const HttpRequest& request, const QString& bucket, const Caller& caller)
{
    if (!caller.authenticated)
        return signInRequired();
    const auto body = jsonObject(request);
    // A missing body and a missing key both become a null value, which the is_array() test
    // refuses.
    const Json prefixes = body ? body->value("prefixes", Json()) : Json();
    if (!prefixes.is_array() || prefixes.empty() || prefixes.size() > 1000)
        return storageError(
            400, "invalid_request", QStringLiteral("prefixes must be a list of 1 to 1000 object names"));
    for (const Json& p : prefixes) {
        if (!p.is_string() || !validName(QString::fromStdString(p.get<std::string>())))
            return storageError(400, "InvalidKey", QStringLiteral("prefixes must be a list of object names"));
        // One foreign name refuses the whole request: nothing is removed.
        if (userFolder(bucket, QString::fromStdString(p.get<std::string>())) != caller.userId)
            return forbidden();
    }
    CallerTransaction tx(db(), caller);
    // Despite the key "prefixes", names must match exactly: "u1/album" does not remove
    // "u1/album/a.jpg". Names that match no row the caller may delete are left out of the answer,
    // so the list can be "[]" with status 200.
    SqlResult r = db().exec(
        QStringLiteral("DELETE FROM storage.objects WHERE bucket_id = $1 AND name IN "
                       "(SELECT jsonb_array_elements_text($2::jsonb)) RETURNING file_id, "
                       "json_build_object('name', name, 'bucket_id', bucket_id, 'owner', owner, 'id', id, "
                       "'updated_at', updated_at, 'created_at', created_at, "
                       "'metadata', json_build_object('size', size, 'mimetype', content_type))::text"),
        { bucket.toUtf8(), QByteArray::fromStdString(prefixes.dump()) });
    tx.commit();
    removeQueuedFiles();
    QByteArray list = "[";
    for (int i = 0; i < r.rows(); ++i) {
        if (i > 0)
            list += ',';
        // Each row already holds a finished JSON object made by the database, so the texts are
        // joined without parsing them again.
        list += r.bytes(i, 1);
    }
    list += ']';
    return HttpResponse::jsonText(200, list);
}

// Takes no Caller and opens no CallerTransaction. The two conditions cover what the user owns and
// what lies in the user's folder under another owner; the result counts rows, not files.
int StorageService::removeUserObjects(const QString& userId)
{
    SqlResult r
        = db().exec(QStringLiteral("DELETE FROM storage.objects WHERE owner = $1::uuid "
                                   "OR storage.user_folder(bucket_id, name) = $1::text RETURNING file_id"),
            { userId.toUtf8() });
    removeQueuedFiles();
    return r.rows();
}

void StorageService::removeQueuedFiles()
{
    // A file named again since it was queued (a copy made meanwhile) stays.
    SqlResult r = db().exec(
        QStringLiteral("WITH queued AS (DELETE FROM storage.removed_files RETURNING file_id) "
                       "SELECT DISTINCT q.file_id::text FROM queued q "
                       "WHERE NOT EXISTS (SELECT 1 FROM storage.objects o WHERE o.file_id = q.file_id)"));
    // The queue is emptied by whoever calls, so files queued by other requests may be deleted here
    // too. A file already gone only makes remove() return false, which is ignored.
    for (int i = 0; i < r.rows(); ++i)
        QFile::remove(filePath(r.text(i, 0)));
}

} // namespace orvanta::backend
