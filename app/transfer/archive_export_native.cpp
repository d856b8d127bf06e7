#include "transfer/archive_export_native.h"

#include "core/worker.h"

#include "core/async.h"
#include "core/errors.h"
#include "services/places_store.h"
#include "supabase/client.h"
#include "supabase/postgrest.h"
#include "transfer/archive_format.h"
#include "ui/places/place_photos.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <exception>
#include <memory>

namespace orvanta {

namespace {

const QString kFolderPrefix = QStringLiteral("orvanta-export-");
const QString kArchiveName = QStringLiteral("Orvanta.zip");
constexpr int kTableTimeoutMs = 30000;
constexpr int kPhotoSilenceMs = 15000;
constexpr int kMaxRedirects = 5;

bool usableLink(const QUrl& link)
{
    return link.isValid() && link.scheme() == QLatin1String("https") && link.userInfo().isEmpty()
        && !link.host().isEmpty();
}

// One download through a shared manager: follows HTTPS redirects itself, so each hop is checked.
class PhotoFetch : public QObject {
public:
    PhotoFetch(QNetworkAccessManager* manager, QFile* target, const QList<QSslCertificate>& authorities)
        : m_manager(manager)
        , m_target(target)
        , m_authorities(authorities)
    {
        m_silence.setSingleShot(true);
        m_silence.setInterval(kPhotoSilenceMs);
        connect(&m_silence, &QTimer::timeout, this, [this] { fail(); });
    }
    ~PhotoFetch() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }

    // The last answer refused the link (400 or 403).
    bool refused() const { return m_refused; }

    Completion<std::optional<QString>> start(const QUrl& link)
    {
        get(link);
        return m_done;
    }

private:
    void get(const QUrl& link)
    {
        QNetworkRequest request(link);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!m_authorities.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(m_authorities);
            request.setSslConfiguration(tls);
        }
        m_reply = m_manager->get(request);
        m_silence.start();
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { headers(); });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { body(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { finished(); });
    }

    void headers()
    {
        if (m_checked || m_done.isDone())
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return; // handled when the reply finishes
        m_checked = true;
        m_refused = status == 400 || status == 403;
        m_type = m_reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (status != 200 || !m_type.startsWith(QLatin1String("image/"))
            || (length.isValid() && length.toLongLong() > ArchiveExportSource::kMaxPhotoBytes))
            fail();
    }

    void body()
    {
        if (m_done.isDone())
            return;
        headers();
        if (m_done.isDone())
            return;
        m_silence.start();
        const QByteArray chunk = m_reply->readAll();
        m_received += chunk.size();
        if (m_received > ArchiveExportSource::kMaxPhotoBytes || m_target->write(chunk) != chunk.size())
            fail();
    }

    void finished()
    {
        if (m_done.isDone())
            return;
        m_silence.stop();
        QNetworkReply* reply = std::exchange(m_reply, nullptr);
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 300 && status < 400) {
            // Qt's parsed location header takes absolute links only; a relative one is resolved here.
            const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location").trimmed(), QUrl::StrictMode);
            const QUrl next = location.isValid() ? reply->url().resolved(location) : QUrl();
            if (++m_redirects > kMaxRedirects || !usableLink(next)) {
                m_done.setValue(std::nullopt);
                return;
            }
            get(next);
            return;
        }
        if (reply->error() != QNetworkReply::NoError || !m_checked) {
            m_done.setValue(std::nullopt);
            return;
        }
        const QByteArray rest = reply->readAll();
        m_received += rest.size();
        if (m_received > ArchiveExportSource::kMaxPhotoBytes || m_target->write(rest) != rest.size()) {
            m_done.setValue(std::nullopt);
            return;
        }
        m_done.setValue(m_type);
    }

    void fail()
    {
        m_silence.stop();
        if (m_reply) {
            QNetworkReply* reply = std::exchange(m_reply, nullptr);
            reply->disconnect(this);
            // Aborted once the reply's own signal has returned: an abort from inside its handler
            // makes Qt report the error twice.
            QMetaObject::invokeMethod(
                reply,
                [reply] {
                    reply->abort();
                    reply->deleteLater();
                },
                Qt::QueuedConnection);
        }
        m_done.setValue(std::nullopt);
    }

    QNetworkAccessManager* m_manager;
    QFile* m_target;
    const QList<QSslCertificate>& m_authorities;
    QPointer<QNetworkReply> m_reply;
    QTimer m_silence;
    QString m_type;
    qint64 m_received = 0;
    int m_redirects = 0;
    bool m_checked = false;
    bool m_refused = false;
    Completion<std::optional<QString>> m_done;
};

class StoreExportSource : public ArchiveExportSource {
public:
    StoreExportSource(SupabasePlacesStore* store, QList<QSslCertificate> authorities)
        : m_store(store)
        , m_authorities(std::move(authorities))
    {
        m_network.setAutoDeleteReplies(false);
    }

    std::optional<QString> currentUserId() const override
    {
        if (!m_store->isSignedIn())
            return std::nullopt;
        return m_store->currentUserId();
    }

    QCoro::Task<QList<Json>> page(QString table, QString columns, std::optional<QString> afterId) override
    {
        auto query = m_store->client().from(table).select(columns);
        query.order(QStringLiteral("id"), supabase::OrderOptions { true }).limit(kPageRows);
        if (afterId)
            query.gt(QStringLiteral("id"), *afterId);
        const Json rows = co_await query.execute(std::chrono::milliseconds(kTableTimeoutMs));
        if (!rows.is_array())
            throw TypeError(QStringLiteral("Rows must be a list"));
        QList<Json> list;
        list.reserve(qsizetype(rows.size()));
        for (const Json& row : rows)
            list.append(row);
        co_return list;
    }

    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) override
    {
        co_return co_await withTimeout(m_store->photoUrls(std::move(photos)), kTableTimeoutMs);
    }

    QCoro::Task<std::optional<ArchivePhotoDownload>> downloadPhoto(QUrl link, QString target) override
    {
        if (!usableLink(link))
            co_return std::nullopt;
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            co_return std::nullopt;
        // Stored photos are signed links of the backend: in development builds its host carries a
        // certificate of the stand-in's own authority, which the backend client trusts too.
        if (!m_backendAuthoritiesRead) {
            m_backendAuthoritiesRead = true;
            if (auto* transport = dynamic_cast<supabase::NetworkTransport*>(m_store->client().transport().get()))
                m_authorities.append(transport->extraCaCertificates()->get());
        }
        PhotoFetch fetch(&m_network, &file, m_authorities);
        const std::optional<QString> type = co_await fetch.start(link);
        file.close();
        if (fetch.refused())
            throw PhotoLinkRefused();
        if (!type || file.error() != QFileDevice::NoError)
            co_return std::nullopt;
        co_return ArchivePhotoDownload { *type };
    }

private:
    SupabasePlacesStore* m_store;
    QList<QSslCertificate> m_authorities;
    bool m_backendAuthoritiesRead = false;
    QNetworkAccessManager m_network;
};

// Copies downloaded photos into the archive on a worker, one at a time and in order, so the next
// photo downloads while the one before is stored. Removes each downloaded file once it is stored. Goes
// only after the copy in flight has ended, since that copy writes the archive and reads a file of the
// export's folder.
class PhotoMemberCopier {
public:
    explicit PhotoMemberCopier(ArchiveZipWriter& writer)
        : m_writer(writer)
    {
    }
    ~PhotoMemberCopier()
    {
        if (m_copy.isValid())
            m_copy.waitForFinished();
        release();
    }
    PhotoMemberCopier(const PhotoMemberCopier&) = delete;
    PhotoMemberCopier& operator=(const PhotoMemberCopier&) = delete;

    // Waits for the copy before, then starts storing the opened `body` as `member`.
    QCoro::Task<void> add(std::unique_ptr<QFile> body, QString member)
    {
        co_await finish();
        m_body = std::move(body);
        m_copy = QtConcurrent::run([&writer = m_writer, file = m_body.get(), member]() -> std::exception_ptr {
            try {
                writer.addStoredFile(member, *file);
                return {};
            } catch (...) {
                return std::current_exception();
            }
        });
    }

    // Waits for the copy in flight; its failure is the export's.
    QCoro::Task<void> finish()
    {
        if (!m_copy.isValid())
            co_return;
        const std::exception_ptr failure = co_await m_copy;
        m_copy = {};
        release();
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    void release()
    {
        if (!m_body)
            return;
        const QString path = m_body->fileName();
        m_body.reset();
        QFile::remove(path);
    }

    ArchiveZipWriter& m_writer;
    std::unique_ptr<QFile> m_body;
    QFuture<std::exception_ptr> m_copy;
};

// Every row of one table, page after page, the session checked before each.
QCoro::Task<QList<Json>> readTable(ArchiveExportSource& source, std::function<bool()> sameSession,
    QString table, QString columns)
{
    QList<Json> rows;
    std::optional<QString> after;
    for (;;) {
        if (!sameSession())
            throw AuthError(QStringLiteral("Session changed"));
        const QList<Json> page = co_await source.page(table, columns, after);
        rows.append(page);
        if (page.size() < ArchiveExportSource::kPageRows)
            break;
        const Json& last = page.last();
        const auto id = last.is_object() ? last.find("id") : last.end();
        if (id == last.end() || !id->is_string())
            throw TypeError(QStringLiteral("Rows need an id"));
        after = QString::fromStdString(id->get<std::string>());
    }
    co_return rows;
}

} // namespace

void ArchiveExportResult::dispose() const
{
    if (directory.isEmpty())
        return;
    const QFileInfo info(directory);
    // Only a folder this export made, never whatever a caller may have put there.
    if (!info.fileName().startsWith(kFolderPrefix) || !info.isDir())
        return;
    QDir(directory).removeRecursively();
}

QString archivePhotoExtension(const QString& contentType)
{
    const QString type = contentType.toLower();
    if (type.contains(QLatin1String("png")))
        return QStringLiteral("png");
    if (type.contains(QLatin1String("heic")))
        return QStringLiteral("heic");
    if (type.contains(QLatin1String("webp")))
        return QStringLiteral("webp");
    return QStringLiteral("jpg");
}

std::unique_ptr<ArchiveExportSource> storeExportSource(
    SupabasePlacesStore* store, QList<QSslCertificate> extraAuthorities)
{
    return std::make_unique<StoreExportSource>(store, std::move(extraAuthorities));
}

QCoro::Task<ArchiveExportResult> exportArchive(
    ArchiveExportSource& source, std::function<void(int done, int total)> onProgress, QString tempRoot)
{
    const std::optional<QString> user = source.currentUserId();
    if (!user)
        throw AuthError(QStringLiteral("Sign in required"));
    const std::function<bool()> sameSession = [&source, user] { return source.currentUserId() == user; };

    // The four tables at the same time.
    QCoro::Task<QList<Json>> placesRead = readTable(
        source, sameSession, QStringLiteral("places"), QStringLiteral("*,place_collection_memberships(collection_id)"));
    QCoro::Task<QList<Json>> collectionsRead
        = readTable(source, sameSession, QStringLiteral("collections"), QStringLiteral("*"));
    QCoro::Task<QList<Json>> toursRead
        = readTable(source, sameSession, QStringLiteral("tours"), QStringLiteral("*,tour_stops(*)"));
    QCoro::Task<QList<Json>> tagsRead
        = readTable(source, sameSession, QStringLiteral("user_tags"), QStringLiteral("id,name,icon"));
    Completion<QList<Json>> places, collections, tours, tags;
    settleInto(std::move(placesRead), places);
    settleInto(std::move(collectionsRead), collections);
    settleInto(std::move(toursRead), tours);
    settleInto(std::move(tagsRead), tags);
    QList<Json> placeRows = co_await places;
    const QList<Json> collectionRows = co_await collections;

    ArchiveContents contents;
    contents.tours = co_await tours;
    contents.categories = co_await tags;
    QList<SavedPlace> saved;
    saved.reserve(placeRows.size());
    for (const Json& row : placeRows)
        saved.append(SavedPlace::fromJson(row));
    // A large archive is held once, not as rows and places side by side.
    placeRows = {};
    for (const Json& row : collectionRows) {
        const PlaceCollection collection = PlaceCollection::fromJson(row);
        contents.collections.append(
            ArchiveCollection { collection.id, collection.name, collection.description, collection.icon, collection.color });
    }
    if (!sameSession())
        throw AuthError(QStringLiteral("Session changed"));

    if (tempRoot.isEmpty())
        tempRoot = QDir::tempPath();
    QTemporaryDir folder(QDir(tempRoot).filePath(kFolderPrefix + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        throw StateError(QStringLiteral("Cannot create the export folder"));
    // QTemporaryDir removes the folder on every failure below; a finished export hands it on.
    const ArchiveExportResult result { QDir(folder.path()).filePath(kArchiveName), folder.path() };
    {
        QFile zipFile(result.file);
        if (!zipFile.open(QIODevice::WriteOnly))
            throw StateError(QStringLiteral("Cannot write the archive"));
        ArchiveZipWriter writer(zipFile);
        PhotoMemberCopier copier(writer);
        const int total = int(saved.size());
        for (int index = 0; index < total; ++index) {
            const SavedPlace& place = saved[index];
            QList<QUrl> links;
            if (!place.photos.isEmpty()) {
                try {
                    links = co_await source.photoUrls(place.photos);
                } catch (...) {
                    links.clear();
                }
            }
            const qsizetype stored = std::min(links.size(), place.photos.size());
            for (const QString& link : importedPhotoLinks(place))
                links.append(QUrl(link));
            ArchivePlace entry { place.toJson(), place.id.value_or(QString()), {} };
            for (int photo = 0; photo < links.size(); ++photo) {
                if (!sameSession())
                    throw AuthError(QStringLiteral("Session changed"));
                const QString base = QStringLiteral("photos/location-%1-%2").arg(index + 1).arg(photo + 1);
                const QString temporary = QDir(folder.path())
                                              .filePath(QStringLiteral("download-%1-%2-%3")
                                                      .arg(index)
                                                      .arg(index + 1)
                                                      .arg(photo + 1));
                std::optional<ArchivePhotoDownload> download;
                bool refused = false;
                try {
                    download = co_await source.downloadPhoto(links[photo], temporary);
                } catch (const PhotoLinkRefused&) {
                    refused = true;
                } catch (...) {
                    download.reset();
                }
                // Signed links last 300 s: one that expired while earlier photos downloaded is
                // signed once more rather than leaving the photo out.
                if (refused && photo < stored) {
                    QList<QUrl> fresh;
                    try {
                        fresh = co_await source.photoUrls(PlacePhotoRecords { place.photos[photo] });
                    } catch (...) {
                        fresh.clear();
                    }
                    if (!sameSession())
                        throw AuthError(QStringLiteral("Session changed"));
                    if (!fresh.isEmpty()) {
                        try {
                            download = co_await source.downloadPhoto(fresh.first(), temporary);
                        } catch (...) {
                            download.reset();
                        }
                    }
                }
                auto body = std::make_unique<QFile>(temporary);
                if (download && body->open(QIODevice::ReadOnly)) {
                    const QString member = base + u'.' + archivePhotoExtension(download->contentType);
                    co_await copier.add(std::move(body), member);
                    entry.photoMembers.append(member);
                } else {
                    QFile::remove(temporary);
                }
            }
            contents.places.append(std::move(entry));
            if (onProgress)
                onProgress(index + 1, total);
        }
        co_await copier.finish();
        saved = {};
        contents.createdAt = std::chrono::system_clock::now();
        // The text members of a large archive take seconds to write and compress: on a worker, as
        // the photos are copied, so the window stays responsive. Nothing else touches the writer or
        // the file meanwhile; the frame holding them waits here.
        co_await runInWorker([&writer, &contents, &zipFile] {
            writer.addTextMembers(contents);
            writer.finish();
            zipFile.close();
        });
        if (zipFile.error() != QFileDevice::NoError)
            throw StateError(QStringLiteral("Cannot write the archive"));
    }
    if (!sameSession())
        throw AuthError(QStringLiteral("Session changed"));
    folder.setAutoRemove(false);
    co_return result;
}

} // namespace orvanta
