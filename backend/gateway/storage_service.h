#pragma once

#include "backend/gateway/http.h"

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

    // `subpath` is what follows "/storage/v1/".
    HttpResponse handle(const HttpRequest& request, const QString& subpath, const Caller& caller);

    // Downloads through a signed link carry their authority in the link itself.
    static bool isSignedDownload(const HttpRequest& request, const QString& subpath);

    // Removes every object of every bucket that lies in the user's folder or that the user
    // uploaded, rows and bytes (a deleted account). Answers how many went.
    int removeUserObjects(const QString& userId);

private:
    HttpResponse upload(
        const HttpRequest& request, const QString& bucket, const QString& name, const Caller& caller);
    HttpResponse download(const QString& bucket, const QString& name, const Caller& caller);
    HttpResponse sign(
        const HttpRequest& request, const QString& bucket, const QString& name, const Caller& caller);
    HttpResponse signMany(const HttpRequest& request, const QString& bucket, const Caller& caller);
    HttpResponse signedDownload(const HttpRequest& request, const QString& bucket, const QString& name);
    HttpResponse remove(const HttpRequest& request, const QString& bucket, const Caller& caller);

    bool bucketExists(const QString& bucket);
    QString filePath(const QString& fileId) const;
    HttpResponse objectBytes(
        const QString& fileId, const QByteArray& contentType, const QByteArray& cacheControl);
    QString signedUrl(const QString& bucket, const QString& name, qint64 expiresIn) const;

    PgConnection& db() const;
    ConnectionPool& m_pool;
    const JwtSigner& m_jwt;
    QString m_root;
};

} // namespace orvanta::backend
