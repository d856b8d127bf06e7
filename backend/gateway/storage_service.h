#pragma once

#include "backend/gateway/http.h"
#include "backend/gateway/usage_limits.h"

namespace orvanta::backend {

class JwtSigner;
class ConnectionPool;
class PgConnection;

// Object storage: private buckets whose rows (storage.objects) carry the row-level security
// and whose bytes live on disk under the storage folder, named by a random file id so that no
// object name ever becomes a file path.
class StorageService {
public:
    StorageService(ConnectionPool& pool, const JwtSigner& jwt, QString root);
    // The storage quota per user and the longest life of a signed link.
    void setUsageLimits(const UsageLimits& limits) { m_limits = limits; }

    // `subpath` is what follows "/storage/v1/".
    HttpResponse handle(const HttpRequest& request, const QString& subpath, const Caller& caller);

    // Downloads through a signed link carry their authority in the link itself.
    static bool isSignedDownload(const HttpRequest& request, const QString& subpath);

    // Removes every object of every bucket that lies in the user's folder or that the user
    // uploaded, rows and bytes (a deleted account). Answers how many went.
    int removeUserObjects(const QString& userId);

    // An object's bytes as the caller's role may read them: 404 when the caller's own folder lacks
    // it, 403 for anything else the caller cannot see.
    HttpResponse download(const QString& bucket, const QString& name, const Caller& caller);

    // Removes the bytes of object rows that were deleted or replaced (by any statement, the
    // procedures' included) once no other row names the same file: copies share stored files.
    void removeQueuedFiles();

private:
    HttpResponse upload(
        const HttpRequest& request, const QString& bucket, const QString& name, const Caller& caller);
    HttpResponse sign(
        const HttpRequest& request, const QString& bucket, const QString& name, const Caller& caller);
    HttpResponse signMany(const HttpRequest& request, const QString& bucket, const Caller& caller);
    HttpResponse signedDownload(const HttpRequest& request, const QString& bucket, const QString& name);
    HttpResponse remove(const HttpRequest& request, const QString& bucket, const Caller& caller);

    bool bucketExists(const QString& bucket);
    QString filePath(const QString& fileId) const;
    HttpResponse objectBytes(
        const QString& fileId, const QByteArray& contentType, const QByteArray& cacheControl);
    QString signedUrl(
        const QString& bucket, const QString& name, qint64 expiresIn, const QString& signer) const;
    std::optional<qint64> linkSeconds(const Json& body) const;

    PgConnection& db() const;
    ConnectionPool& m_pool;
    const JwtSigner& m_jwt;
    QString m_root;
    UsageLimits m_limits;
};

} // namespace orvanta::backend
