#pragma once

#include "core/json.h"
#include "supabase/http.h"

#include <QStringList>
#include <QUrl>

namespace supabase {

class Client;

struct FileOptions {
    QString contentType = QStringLiteral("application/octet-stream");
    QString cacheControl = QStringLiteral("3600"); // seconds
    bool upsert = false; // false: an existing object fails with "409"
};

// One bucket of object storage (/storage/v1). Failures raise StorageError with the service's status
// code as text ("409" for an object that exists, "401", "404").
class StorageBucket {
public:
    StorageBucket(Client* client, QString bucket);

    // Answers the object's key ("<bucket>/<path>").
    QCoro::Task<QString> upload(
        QString path, QByteArray bytes, FileOptions options = {}, Timeout timeout = std::nullopt) const;
    // Download with the caller's credentials.
    QCoro::Task<QByteArray> download(QString path, Timeout timeout = std::nullopt) const;
    // An absolute https link that works without credentials for `expiresIn` seconds.
    QCoro::Task<QUrl> createSignedUrl(QString path, int expiresIn, Timeout timeout = std::nullopt) const;
    // Removes the objects in one request; answers the removed objects as the service lists them.
    QCoro::Task<orvanta::Json> remove(QStringList paths, Timeout timeout = std::nullopt) const;
    // The same under `accessToken` instead of the current session: a write that started under one
    // account takes back what it uploaded after the session changed. Never sent without a token.
    QCoro::Task<orvanta::Json> removeAs(
        QStringList paths, QString accessToken, Timeout timeout = std::nullopt) const;

    QString bucket() const { return m_bucket; }

private:
    QUrl objectUrl(const QString& prefix, const QString& path) const;
    QCoro::Task<orvanta::Json> sendRemoval(QStringList paths, QString accessToken, Timeout timeout) const;

    Client* m_client;
    QString m_bucket;
};

class StorageClient {
public:
    explicit StorageClient(Client* client)
        : m_client(client)
    { }
    StorageBucket from(const QString& bucket) const { return StorageBucket(m_client, bucket); }

private:
    Client* m_client;
};

// Reads a storage failure: {statusCode, error, message} or the HTTP status alone.
orvanta::StorageError storageError(const HttpResponse& response);

} // namespace supabase
