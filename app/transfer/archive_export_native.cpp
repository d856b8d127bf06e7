#include "transfer/archive_export_native.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/worker.h"
#include "services/places_store.h"
#include "supabase/client.h"
#include "supabase/postgrest.h"
#include "transfer/archive_format.h"
#include "ui/place_pieces/place_photos.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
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
#include <vector>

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
    PhotoFetch(
        QNetworkAccessManager* manager, ArchivePhotoSink* sink, const QList<QSslCertificate>& authorities)
        : m_manager(manager)
        , m_sink(sink)
        , m_authorities(authorities)
    {
        m_silence.setSingleShot(true);
        m_silence.setInterval(kPhotoSilenceMs);
        connect(&m_silence, &QTimer::timeout, this, [this] { fail(); });
    }
    ~PhotoFetch() override
    {
        m_sink->whenRoom({});
        if (m_reply) {
            m_reply->disconnect(this);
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
            || (length.isValid() && length.toLongLong() > ArchiveExportSource::kMaxPhotoBytes)
            || !m_sink->begin(m_type))
            fail();
    }

    // Hands what has arrived to the sink in the reply's own pieces (no copy of ours), while the sink
    // has room; false when the body cannot be kept.
    bool take()
    {
        // A finished reply answers -1 once drained, so what is available decides the end.
        while (m_reply->bytesAvailable() > 0) {
            // While the sink is full, Qt holds what arrives: no more than a photo may be, since a
            // body beyond that is refused as soon as it has arrived. (Qt's own paced reading, a
            // read buffer size, would hold the sender back but halves a fast download.)
            if (m_received + m_reply->bytesAvailable() > ArchiveExportSource::kMaxPhotoBytes)
                return false;
            if (m_sink->full()) {
                m_sink->whenRoom([this] { room(); });
                return true;
            }
            const QByteArray piece = m_reply->read(m_reply->bytesAvailable());
            if (piece.isEmpty())
                return false;
            m_received += piece.size();
            if (!m_sink->write(piece))
                return false;
        }
        return true;
    }

    void body()
    {
        if (m_done.isDone())
            return;
        headers();
        if (m_done.isDone())
            return;
        if (!m_ended)
            m_silence.start();
        if (!take())
            fail();
    }

    // The sink took what it held: reading goes on, and the silence counts from now.
    void room()
    {
        if (m_done.isDone() || !m_reply)
            return;
        if (!m_ended)
            m_silence.start();
        if (!take())
            fail();
        else if (m_ended && m_reply->bytesAvailable() == 0)
            complete(m_type);
    }

    void finished()
    {
        if (m_done.isDone())
            return;
        m_silence.stop();
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (m_reply->error() == QNetworkReply::NoError && status >= 300 && status < 400) {
            QNetworkReply* reply = std::exchange(m_reply, nullptr);
            reply->deleteLater();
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
        if (m_reply->error() != QNetworkReply::NoError || !m_checked) {
            complete(std::nullopt);
            return;
        }
        // What is left of the body may still wait for room in the sink.
        m_ended = true;
        if (!take())
            complete(std::nullopt);
        else if (m_reply->bytesAvailable() == 0)
            complete(m_type);
    }

    void complete(std::optional<QString> type)
    {
        m_sink->whenRoom({});
        QNetworkReply* reply = std::exchange(m_reply, nullptr);
        reply->disconnect(this);
        reply->deleteLater();
        m_done.setValue(std::move(type));
    }

    void fail()
    {
        m_silence.stop();
        m_sink->whenRoom({});
        if (m_reply) {
            QNetworkReply* reply = std::exchange(m_reply, nullptr);
            reply->disconnect(this);
            // Deleting a reply stops its request; abort() would also report an error, a second one
            // for a refused answer whose own is already on its way (Qt warns of that).
            reply->deleteLater();
        }
        m_done.setValue(std::nullopt);
    }

    QNetworkAccessManager* m_manager;
    ArchivePhotoSink* m_sink;
    const QList<QSslCertificate>& m_authorities;
    QPointer<QNetworkReply> m_reply;
    QTimer m_silence;
    QString m_type;
    qint64 m_received = 0;
    int m_redirects = 0;
    bool m_checked = false;
    bool m_ended = false;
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

    QCoro::Task<std::optional<ArchivePhotoDownload>> downloadPhoto(QUrl link, ArchivePhotoSink& sink) override
    {
        if (!usableLink(link))
            co_return std::nullopt;
        // Stored photos are signed links of the backend: in development builds its host carries a
        // certificate of the stand-in's own authority, which the backend client trusts too.
        if (!m_backendAuthoritiesRead) {
            m_backendAuthoritiesRead = true;
            if (auto* transport
                = dynamic_cast<supabase::NetworkTransport*>(m_store->client().transport().get()))
                m_authorities.append(transport->extraCaCertificates()->get());
        }
        PhotoFetch fetch(&m_network, &sink, m_authorities);
        const std::optional<QString> type = co_await fetch.start(link);
        if (fetch.refused())
            throw PhotoLinkRefused();
        if (!type)
            co_return std::nullopt;
        co_return ArchivePhotoDownload { *type };
    }

private:
    SupabasePlacesStore* m_store;
    QList<QSslCertificate> m_authorities;
    bool m_backendAuthoritiesRead = false;
    QNetworkAccessManager m_network;
};

// The stored photo members' writes (begin, pieces, end), handed to a worker in batches, one batch at
// a time and in order: copying into the archive and its checksum run beside the next pieces'
// download. At most kHeldBytes wait; beyond that the sink is full and the download holds back.
class StoredMemberWrites : public QObject {
public:
    static constexpr qint64 kHeldBytes = 8 * 1024 * 1024;
    // Handing a batch to the worker costs the user-interface thread more than a network piece is
    // worth: pieces wait until they add up to this or their member ends.
    static constexpr qint64 kBatchBytes = 1024 * 1024;

    explicit StoredMemberWrites(ArchiveZipWriter& writer)
        : m_writer(writer)
    {
        connect(&m_watcher, &QFutureWatcher<std::exception_ptr>::finished, this, [this] { batchDone(); });
    }
    ~StoredMemberWrites() override
    {
        // A batch still running writes into the archive that outlives this object.
        m_watcher.waitForFinished();
    }

    void begin(const QString& name) { push(Op { Op::Begin, name, {}, false }); }
    void write(const QByteArray& piece)
    {
        m_heldBytes += piece.size();
        push(Op { Op::Write, {}, piece, false });
    }
    void end(bool keep) { push(Op { Op::End, {}, {}, keep }); }
    bool full() const { return m_heldBytes >= kHeldBytes; }
    void whenRoom(std::function<void()> resume) { m_resume = std::move(resume); }
    std::exception_ptr failure() const { return m_failure; }

    // Every write handed over is in the archive; fails with the first write that failed.
    QCoro::Task<void> settled()
    {
        while (m_running || !m_pending.isEmpty()) {
            startBatch();
            Completion<void> idle;
            m_idle = idle;
            co_await idle;
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    struct Op {
        enum Kind { Begin, Write, End } kind;
        QString name;
        QByteArray bytes;
        bool keep;
    };

    void push(Op op)
    {
        if (m_failure)
            return;
        m_pendingBytes += op.bytes.size();
        m_pendingEnd = m_pendingEnd || op.kind == Op::End;
        m_pending.append(std::move(op));
        if (m_pendingEnd || m_pendingBytes >= kBatchBytes)
            startBatch();
    }

    void startBatch()
    {
        if (m_running || m_pending.isEmpty() || m_failure)
            return;
        m_running = true;
        m_batchBytes = std::exchange(m_pendingBytes, 0);
        m_pendingEnd = false;
        m_watcher.setFuture(QtConcurrent::run([writer = &m_writer, batch = std::exchange(m_pending, {})] {
            try {
                for (const Op& op : batch) {
                    if (op.kind == Op::Begin)
                        writer->beginStoredMember(op.name);
                    else if (op.kind == Op::Write)
                        writer->writeStored(op.bytes.constData(), op.bytes.size());
                    else
                        writer->endStoredMember(op.keep);
                }
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        }));
    }

    void batchDone()
    {
        m_running = false;
        m_heldBytes -= m_batchBytes;
        if (const std::exception_ptr failure = m_watcher.result()) {
            m_failure = failure;
            m_pending.clear();
            m_pendingBytes = 0;
            m_heldBytes = 0;
        }
        if (m_pendingEnd || m_pendingBytes >= kBatchBytes || m_idle)
            startBatch();
        if (!full() && m_resume)
            std::exchange(m_resume, {})();
        if (!m_running && m_pending.isEmpty() && m_idle)
            std::exchange(m_idle, std::nullopt)->setValue();
    }

    ArchiveZipWriter& m_writer;
    QList<Op> m_pending;
    qint64 m_pendingBytes = 0;
    bool m_pendingEnd = false; // a member ends among the pending writes: they go at once
    qint64 m_heldBytes = 0;
    qint64 m_batchBytes = 0;
    bool m_running = false;
    std::exception_ptr m_failure;
    std::function<void()> m_resume;
    std::optional<Completion<void>> m_idle;
    QFutureWatcher<std::exception_ptr> m_watcher;
};

// A photo's member, begun once its download was accepted: the body goes straight into the archive.
// A failure to write is kept for the export to raise, since the network's handlers must not throw.
class PhotoMemberSink : public ArchivePhotoSink {
public:
    PhotoMemberSink(StoredMemberWrites& writes, QString base)
        : m_writes(writes)
        , m_base(std::move(base))
    { }

    bool begin(const QString& contentType) override
    {
        if (begun() || m_writes.failure())
            return false;
        m_member = m_base + u'.' + archivePhotoExtension(contentType);
        m_writes.begin(m_member);
        return true;
    }
    bool write(const QByteArray& piece) override
    {
        if (m_writes.failure())
            return false;
        m_writes.write(piece);
        return true;
    }
    bool full() const override { return m_writes.full(); }
    void whenRoom(std::function<void()> resume) override { m_writes.whenRoom(std::move(resume)); }

    bool begun() const { return !m_member.isEmpty(); }
    // Ends the member: kept when the download completed. The member's name when kept; a write that
    // failed so far fails here.
    std::optional<QString> end(bool complete)
    {
        if (begun())
            m_writes.end(complete);
        if (const std::exception_ptr failure = m_writes.failure())
            std::rethrow_exception(failure);
        if (!complete || !begun())
            return std::nullopt;
        return m_member;
    }

private:
    StoredMemberWrites& m_writes;
    QString m_base;
    QString m_member;
};

// Every row of one table, page after page, the session checked before each; each page handed to
// `take` as it comes, so that rows need not be held beside what is made of them.
QCoro::Task<void> readTable(ArchiveExportSource& source, std::function<bool()> sameSession, QString table,
    QString columns, std::function<void(QList<Json>&&)> take)
{
    std::optional<QString> after;
    for (;;) {
        if (!sameSession())
            throw AuthError(QStringLiteral("Session changed"));
        QList<Json> page = co_await source.page(table, columns, after);
        const qsizetype count = page.size();
        if (count == ArchiveExportSource::kPageRows) {
            const Json& last = page.last();
            const auto id = last.is_object() ? last.find("id") : last.end();
            if (id == last.end() || !id->is_string())
                throw TypeError(QStringLiteral("Rows need an id"));
            after = QString::fromStdString(id->get<std::string>());
        }
        take(std::move(page));
        if (count < ArchiveExportSource::kPageRows)
            break;
    }
}

QCoro::Task<QList<Json>> readRows(
    ArchiveExportSource& source, std::function<bool()> sameSession, QString table, QString columns)
{
    QList<Json> rows;
    co_await readTable(source, std::move(sameSession), std::move(table), std::move(columns),
        [&rows](QList<Json>&& page) { rows.append(std::move(page)); });
    co_return rows;
}

// The places as records, each page made on a worker as it arrives (and its rows freed there), so
// that reading the next page does not wait for them.
QCoro::Task<QList<ArchivePlace>> readPlaces(ArchiveExportSource& source, std::function<bool()> sameSession)
{
    std::vector<QCoro::Task<QList<ArchivePlace>>> pages;
    co_await readTable(source, std::move(sameSession), QStringLiteral("places"),
        QStringLiteral("*,place_collection_memberships(collection_id)"), [&pages](QList<Json>&& page) {
            pages.push_back(runInWorker([rows = std::move(page)]() mutable {
                QList<ArchivePlace> places;
                places.reserve(rows.size());
                for (const Json& row : std::exchange(rows, {}))
                    places.append(ArchivePlace { SavedPlace::fromJson(row), {} });
                return places;
            }));
        });
    QList<ArchivePlace> places;
    places.reserve(qsizetype(pages.size()) * ArchiveExportSource::kPageRows);
    for (QCoro::Task<QList<ArchivePlace>>& page : pages) {
        QList<ArchivePlace> made = co_await std::move(page);
        for (ArchivePlace& place : made)
            places.append(std::move(place));
    }
    co_return places;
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

namespace {

// The four tables at the same time; AuthError when the session changed meanwhile.
QCoro::Task<ArchiveContents> readArchiveContents(
    ArchiveExportSource& source, const std::function<bool()>& sameSession)
{
    QCoro::Task<QList<ArchivePlace>> placesRead = readPlaces(source, sameSession);
    QCoro::Task<QList<Json>> collectionsRead
        = readRows(source, sameSession, QStringLiteral("collections"), QStringLiteral("*"));
    QCoro::Task<QList<Json>> toursRead
        = readRows(source, sameSession, QStringLiteral("tours"), QStringLiteral("*,tour_stops(*)"));
    QCoro::Task<QList<Json>> tagsRead
        = readRows(source, sameSession, QStringLiteral("user_tags"), QStringLiteral("id,name,icon"));
    Completion<QList<ArchivePlace>> places;
    Completion<QList<Json>> collections, tours, tags;
    settleInto(std::move(placesRead), places);
    settleInto(std::move(collectionsRead), collections);
    settleInto(std::move(toursRead), tours);
    settleInto(std::move(tagsRead), tags);

    ArchiveContents contents;
    contents.places = co_await places.take();
    const QList<Json> collectionRows = co_await collections;
    contents.tours = co_await tours;
    contents.categories = co_await tags;
    for (const Json& row : collectionRows) {
        const PlaceCollection collection = PlaceCollection::fromJson(row);
        contents.collections.append(ArchiveCollection {
            collection.id, collection.name, collection.description, collection.icon, collection.color });
    }
    if (!sameSession())
        throw AuthError(QStringLiteral("Session changed"));
    co_return contents;
}

// One download into the member `base`: the member's name, or none when the download failed.
// `refused` tells whether the link was refused before anything was written.
QCoro::Task<std::optional<QString>> downloadMember(
    ArchiveExportSource& source, StoredMemberWrites& writes, QUrl link, QString base, bool* refused)
{
    // The body goes straight into its member; a download that breaks off leaves the member out of
    // the finished archive.
    PhotoMemberSink sink(writes, base);
    std::optional<ArchivePhotoDownload> download;
    try {
        download = co_await source.downloadPhoto(link, sink);
    } catch (const PhotoLinkRefused&) {
        if (refused)
            *refused = !sink.begun();
    } catch (...) {
        download.reset();
    }
    co_return sink.end(download.has_value());
}

// The photo `photo` of a place into its member; a stored photo whose signed link was refused is
// signed once more.
QCoro::Task<std::optional<QString>> archivePhoto(ArchiveExportSource& source, StoredMemberWrites& writes,
    const SavedPlace& place, QUrl link, QString base, bool storedPhoto, int photo,
    const std::function<bool()>& sameSession)
{
    bool refused = false;
    std::optional<QString> member = co_await downloadMember(source, writes, link, base, &refused);
    // Signed links last 300 s: one that expired while earlier photos downloaded is signed once more
    // rather than leaving the photo out.
    if (refused && storedPhoto) {
        QList<QUrl> fresh;
        try {
            fresh = co_await source.photoUrls(PlacePhotoRecords { place.photos[photo] });
        } catch (...) {
            fresh.clear();
        }
        if (!sameSession())
            throw AuthError(QStringLiteral("Session changed"));
        if (!fresh.isEmpty())
            member = co_await downloadMember(source, writes, fresh.first(), base, nullptr);
    }
    co_return member;
}

// Every photo of the places into its member, place by place, with progress after each place.
QCoro::Task<void> archivePhotos(ArchiveExportSource& source, StoredMemberWrites& writes,
    ArchiveContents& contents, const std::function<void(int, int)>& onProgress,
    const std::function<bool()>& sameSession)
{
    const int total = int(contents.places.size());
    for (int index = 0; index < total; ++index) {
        ArchivePlace& entry = contents.places[index];
        const SavedPlace& place = entry.place;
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
        for (int photo = 0; photo < links.size(); ++photo) {
            if (!sameSession())
                throw AuthError(QStringLiteral("Session changed"));
            const QString base = QStringLiteral("photos/location-%1-%2").arg(index + 1).arg(photo + 1);
            const std::optional<QString> member = co_await archivePhoto(
                source, writes, place, links[photo], base, photo < stored, photo, sameSession);
            if (member)
                entry.photoMembers.append(*member);
        }
        if (onProgress)
            onProgress(index + 1, total);
    }
}

// The text members and the directory, on a worker.
void finishArchive(ArchiveZipWriter& writer, const ArchiveContents& contents, QFile& zipFile)
{
    writer.addTextMembers(contents);
    writer.finish();
    zipFile.close();
}

} // namespace

QCoro::Task<ArchiveExportResult> exportArchive(
    ArchiveExportSource& source, std::function<void(int done, int total)> onProgress, QString tempRoot)
{
    const std::optional<QString> user = source.currentUserId();
    if (!user)
        throw AuthError(QStringLiteral("Sign in required"));
    const std::function<bool()> sameSession = [&source, user] { return source.currentUserId() == user; };
    ArchiveContents contents = co_await readArchiveContents(source, sameSession);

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
        StoredMemberWrites writes(writer);
        co_await archivePhotos(source, writes, contents, onProgress, sameSession);
        co_await writes.settled();
        contents.createdAt = std::chrono::system_clock::now();
        // The text members of a large archive take seconds to write and compress: on a worker, so the
        // window stays responsive. Nothing else touches the writer or the file meanwhile; the frame
        // holding them waits here.
        co_await runInWorker([&writer, &contents, &zipFile] { finishArchive(writer, contents, zipFile); });
        if (zipFile.error() != QFileDevice::NoError)
            throw StateError(QStringLiteral("Cannot write the archive"));
    }
    if (!sameSession())
        throw AuthError(QStringLiteral("Session changed"));
    folder.setAutoRemove(false);
    co_return result;
}

} // namespace orvanta
