// The archive export on a scripted source: table paging, photo numbering with a failed source,
// links refused before any request, a change of user mid-way and the temporary folder; the store's
// own source against a loopback HTTPS host; and the page's save step.
#include "core/async.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "platform/file_selector.h"
#include "platform/url_launcher.h"
#include "services/places_store_fake.h"
#include "support/loopback_https.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/supabase.h"
#include "toolkit/app_bar.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "transfer/archive_export_native.h"
#include "transfer/ui/archive_export_page.h"
#include "ui/theme/orvanta_theme.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace orvanta;
using orvanta::test::LoopbackHttps;
using orvanta::test::spinUntil;
using supabase::FakeHttpTransport;

namespace {

QString rowId(int i)
{
    return QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
}

Json placeRow(int i)
{
    return Json { { "id", rowId(i).toStdString() }, { "name", "Place" }, { "latitude", 45.0 },
        { "longitude", 9.0 }, { "owner_id", "user-1" } };
}

// Rows per table; every page request is recorded as (table, after).
struct ScriptedSource : ArchiveExportSource {
    std::optional<QString> user = QStringLiteral("user-1");
    QHash<QString, QList<Json>> tables;
    QList<QPair<QString, QString>> pages;
    QList<QUrl> signedLinks;
    // Content type by link; absent: the download fails.
    QHash<QString, QString> photos;
    QList<QUrl> downloads;
    std::function<void()> beforeDownload;
    // Links the host refuses (400/403), and the link a photo's path gets when signed once more.
    QSet<QString> refused;
    QHash<QString, QUrl> resigned;
    QList<PlacePhotoRecords> signings;

    std::optional<QString> currentUserId() const override { return user; }
    QCoro::Task<QList<Json>> page(QString table, QString, std::optional<QString> after) override
    {
        pages.append({ table, after.value_or(QString()) });
        QList<Json> rows;
        for (const Json& row : tables.value(table))
            if ((!after || QString::fromStdString(row["id"].get<std::string>()) > *after)
                && rows.size() < kPageRows)
                rows.append(row);
        co_return rows;
    }
    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) override
    {
        signings.append(photos);
        if (signings.size() > 1 && photos.size() == 1)
            co_return QList<QUrl> { resigned.value(
                QString::fromStdString(photos[0]["path"].get<std::string>())) };
        co_return signedLinks.mid(0, photos.size());
    }
    QCoro::Task<std::optional<ArchivePhotoDownload>> downloadPhoto(QUrl link, ArchivePhotoSink& sink) override
    {
        if (beforeDownload)
            beforeDownload();
        downloads.append(link);
        if (refused.contains(link.toString()))
            throw PhotoLinkRefused();
        if (!photos.contains(link.toString()))
            co_return std::nullopt;
        const QByteArray body = "image bytes of " + link.toString().toUtf8();
        sink.begin(photos.value(link.toString()));
        sink.write(body);
        co_return ArchivePhotoDownload { photos.value(link.toString()) };
    }
    QStringList afters(const QString& table) const
    {
        QStringList list;
        for (const auto& [name, after] : pages)
            if (name == table)
                list << after;
        return list;
    }
};

QStringList members(const QString& zip)
{
    QuaZip archive(zip);
    archive.open(QuaZip::mdUnzip);
    return archive.getFileNameList();
}

QByteArray member(const QString& zip, const QString& name)
{
    QuaZip archive(zip);
    archive.open(QuaZip::mdUnzip);
    archive.setCurrentFile(name);
    QuaZipFile file(&archive);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

struct CollectingSink : ArchivePhotoSink {
    QString type;
    QByteArray body;
    bool begin(const QString& contentType) override
    {
        type = contentType;
        return true;
    }
    bool write(const QByteArray& piece) override
    {
        body.append(piece);
        return true;
    }
};

struct ArchiveExport : ::testing::Test {
    QTemporaryDir temp;
    ScriptedSource source;
    QList<QPair<int, int>> progress;

    ArchiveExportResult run()
    {
        return QCoro::waitFor(exportArchive(
            source,
            [this](int done, int total) {
                progress.append({ done, total });
            },
            temp.path()));
    }
    QStringList leftFolders() const { return QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
};

TEST_F(ArchiveExport, TablesAreReadInPagesOf500AfterTheLastId)
{
    struct Case {
        int rows;
        QStringList afters;
    };
    for (const Case& c : { Case { 1234, { QString(), rowId(499), rowId(999) } },
             Case { 500, { QString(), rowId(499) } }, Case { 0, { QString() } } }) {
        source.pages.clear();
        QList<Json> rows;
        for (int i = 0; i < c.rows; ++i)
            rows.append(Json { { "id", rowId(i).toStdString() }, { "name", "Tag" } });
        source.tables[QStringLiteral("user_tags")] = rows;
        const ArchiveExportResult result = run();
        EXPECT_EQ(source.afters(QStringLiteral("user_tags")), c.afters) << c.rows;
        const Json document = Json::parse(member(result.file, QStringLiteral("archive.json")).toStdString());
        EXPECT_EQ(int(document["categories"].size()), c.rows);
        EXPECT_EQ(document["places"], Json::array()) << "no places: an empty list";
        result.dispose();
    }
    EXPECT_TRUE(progress.isEmpty()) << "progress comes per place";
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(ArchiveExport, AStoredPhotoWhoseLinkExpiredIsSignedOnceMore)
{
    Json row = placeRow(1);
    row["photos"] = Json::array({ Json { { "path", "user-1/a.jpg" } }, Json { { "path", "user-1/b.jpg" } } });
    row["import_metadata"] = Json { { "photo_links", Json::array({ "https://img.example/c" }) } };
    source.tables[QStringLiteral("places")] = { row };
    source.signedLinks = { QUrl(QStringLiteral("https://store.example/a")),
        QUrl(QStringLiteral("https://store.example/b")) };
    // The second link expired and is signed again. The imported link is no stored photo: its
    // refusal leaves it out without signing.
    source.refused = { QStringLiteral("https://store.example/b"), QStringLiteral("https://img.example/c") };
    source.resigned
        = { { QStringLiteral("user-1/b.jpg"), QUrl(QStringLiteral("https://store.example/b2")) } };
    source.photos = { { QStringLiteral("https://store.example/a"), QStringLiteral("image/jpeg") },
        { QStringLiteral("https://store.example/b2"), QStringLiteral("image/png") } };
    const ArchiveExportResult result = run();
    ASSERT_EQ(source.signings.size(), 2);
    EXPECT_EQ(source.signings[1], (PlacePhotoRecords { Json { { "path", "user-1/b.jpg" } } }));
    EXPECT_EQ(source.downloads,
        (QList<QUrl> { QUrl(QStringLiteral("https://store.example/a")),
            QUrl(QStringLiteral("https://store.example/b")), QUrl(QStringLiteral("https://store.example/b2")),
            QUrl(QStringLiteral("https://img.example/c")) }));
    const QStringList names = members(result.file);
    EXPECT_TRUE(names.contains(QStringLiteral("photos/location-1-1.jpg")));
    EXPECT_TRUE(names.contains(QStringLiteral("photos/location-1-2.png")));
    EXPECT_FALSE(names.contains(QStringLiteral("photos/location-1-3.png")));
}

TEST_F(ArchiveExport, PhotosKeepTheirSourceNumbersWhenOneFails)
{
    Json row = placeRow(1);
    row["photos"] = Json::array({ Json { { "path", "user-1/a.jpg" } }, Json { { "path", "user-1/b.jpg" } } });
    row["import_metadata"] = Json { { "photo_links", Json::array({ "https://img.example/c" }) } };
    source.tables[QStringLiteral("places")] = { row };
    source.signedLinks = { QUrl(QStringLiteral("https://store.example/a")),
        QUrl(QStringLiteral("https://store.example/b")) };
    source.photos = { { QStringLiteral("https://store.example/a"), QStringLiteral("image/jpeg") },
        { QStringLiteral("https://img.example/c"), QStringLiteral("image/png") } };
    const ArchiveExportResult result = run();
    EXPECT_EQ(source.downloads.size(), 3);
    const QStringList names = members(result.file);
    EXPECT_TRUE(names.contains(QStringLiteral("photos/location-1-1.jpg")));
    EXPECT_TRUE(names.contains(QStringLiteral("photos/location-1-3.png")));
    EXPECT_FALSE(names.contains(QStringLiteral("photos/location-1-2.jpg")));
    EXPECT_EQ(member(result.file, QStringLiteral("photos/location-1-3.png")),
        QByteArray("image bytes of https://img.example/c"));
    const Json document = Json::parse(member(result.file, QStringLiteral("archive.json")).toStdString());
    EXPECT_EQ(document["places"][0]["photos"].size(), 2u);
    EXPECT_EQ(progress, (QList<QPair<int, int>> { { 1, 1 } }));
    // Neither the user's id nor the temporary downloads end up in the archive.
    EXPECT_FALSE(member(result.file, QStringLiteral("archive.json")).contains("user-1\""));
    EXPECT_EQ(QDir(result.directory).entryList(QDir::Files), QStringList { QStringLiteral("Orvanta.zip") });
    result.dispose();
    EXPECT_FALSE(QDir(result.directory).exists());
}

TEST_F(ArchiveExport, ASignOutFailsTheExportAndLeavesNoFolder)
{
    source.tables[QStringLiteral("places")] = { placeRow(1) };
    source.tables[QStringLiteral("places")][0]["import_metadata"]
        = Json { { "photo_links", Json::array({ "https://img.example/a", "https://img.example/b" }) } };
    source.beforeDownload = [this] { source.user.reset(); };
    // The place rows become records on a worker; the scripted source itself never suspends.
    Completion<ArchiveExportResult> changed;
    settleInto(exportArchive(source, {}, temp.path()), changed);
    ASSERT_TRUE(spinUntil([&] { return changed.isDone(); }, 10000));
    try {
        changed.await_resume();
        ADD_FAILURE() << "the export went on";
    } catch (const Error& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Session changed"));
    }
    EXPECT_TRUE(leftFolders().isEmpty());

    source.user.reset();
    source.pages.clear();
    Completion<ArchiveExportResult> refused;
    settleInto(exportArchive(source, {}, temp.path()), refused);
    ASSERT_TRUE(refused.isDone()) << "refused before anything is read";
    try {
        refused.await_resume();
        ADD_FAILURE() << "exported without a session";
    } catch (const AuthError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Sign in required"));
    }
    EXPECT_TRUE(source.pages.isEmpty());
}

TEST_F(ArchiveExport, TheStoreRefusesLinksThatAreNotPlainHttps)
{
    auto store = std::make_unique<SupabasePlacesStore>(nullptr, QUrl());
    const std::unique_ptr<ArchiveExportSource> real = storeExportSource(store.get());
    for (const char* link :
        { "http://img.example/a.jpg", "https://user:secret@img.example/a.jpg", "ftp://x/a", "nonsense" }) {
        CollectingSink sink;
        EXPECT_FALSE(QCoro::waitFor(real->downloadPhoto(QUrl(QString::fromLatin1(link)), sink))) << link;
        EXPECT_TRUE(sink.type.isEmpty()) << link;
    }
    EXPECT_EQ(archivePhotoExtension(QStringLiteral("IMAGE/PNG")), QStringLiteral("png"));
    EXPECT_EQ(archivePhotoExtension(QStringLiteral("image/heic")), QStringLiteral("heic"));
    EXPECT_EQ(archivePhotoExtension(QStringLiteral("image/webp")), QStringLiteral("webp"));
    EXPECT_EQ(archivePhotoExtension(QStringLiteral("image/gif")), QStringLiteral("jpg"));
}

// Answers the second place's photo only when told: the export stays under way in between.
struct HeldSource : ScriptedSource {
    Completion<std::optional<ArchivePhotoDownload>>* held = nullptr;
    QCoro::Task<std::optional<ArchivePhotoDownload>> downloadPhoto(QUrl, ArchivePhotoSink&) override
    {
        co_return co_await *held;
    }
};

TEST_F(ArchiveExport, ThePageShowsItsProgressAndHoldsBackWhileExporting)
{
    Theme::installStyle();
    QWidget host;
    installLocalizations(&host);
    Theme::apply(&host, orvantaTheme(Appearance {}));
    host.resize(480, 640);
    auto* navigator = new Navigator(&host);
    navigator->resize(host.size());
    navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
    InMemoryPlacesStore store;
    auto files = std::make_shared<FakeFileSelector>();
    Completion<std::optional<ArchivePhotoDownload>> held;
    ArchiveExportEnvironment environment;
    environment.source = [&held] {
        auto source = std::make_unique<HeldSource>();
        source->held = &held;
        Json second = placeRow(2);
        second["import_metadata"] = Json { { "photo_links", Json::array({ "https://img.example/a" }) } };
        source->tables[QStringLiteral("places")] = { placeRow(1), second };
        return std::unique_ptr<ArchiveExportSource>(std::move(source));
    };
    environment.files = files;
    environment.tempRoot = temp.path();
    auto* page = new ArchiveExportPage(ArchiveExportArgs { &store }, environment);
    Route* route = navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("archive-export")));
    host.show();

    files->answer({});
    Completion<void> finished;
    settleInto(page->exportNow(), finished);
    auto* count = page->findChild<QLabel*>(QStringLiteral("archive-export-count"));
    ASSERT_TRUE(
        spinUntil([&] { return count->isVisible() && count->text() == QStringLiteral("1 / 2"); }, 10000))
        << count->text().toStdString();
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("create-archive-export"))->isEnabled());
    EXPECT_FALSE(route->popAllowed()) << "the page cannot be left while exporting";
    EXPECT_EQ(page->findChild<AppBar*>()->leading(), nullptr) << "nor shows a back button";
    EXPECT_TRUE(orvanta::test::matchesPageDump(host, QStringLiteral("archive_export_progress")));

    held.setValue(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return finished.isDone(); }, 10000));
    EXPECT_FALSE(page->failed());
    EXPECT_TRUE(route->popAllowed());
    EXPECT_NE(page->findChild<AppBar*>()->leading(), nullptr);
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(ArchiveExport, ThePageSavesTheArchiveOrEndsQuietlyWhenTheSaveIsCancelled)
{
    Theme::installStyle();
    QWidget host;
    installLocalizations(&host);
    Theme::apply(&host, orvantaTheme(Appearance {}));
    auto* navigator = new Navigator(&host);
    navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
    InMemoryPlacesStore store;
    auto files = std::make_shared<FakeFileSelector>();
    source.tables[QStringLiteral("places")] = { placeRow(1) };
    ArchiveExportEnvironment environment;
    environment.source = [this] {
        auto copy = std::make_unique<ScriptedSource>();
        copy->tables = source.tables;
        return std::unique_ptr<ArchiveExportSource>(std::move(copy));
    };
    environment.files = files;
    environment.tempRoot = temp.path();
    FakeUrlLauncher launcher;
    environment.launcher = &launcher;
    auto* messenger = new SnackbarMessenger(&host);
    auto* page = new ArchiveExportPage(ArchiveExportArgs { &store }, environment);
    navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("archive-export")));
    host.show();

    const QString target = temp.filePath(QStringLiteral("saved.zip"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.close();
    files->answer({ target });
    QCoro::waitFor(page->exportNow());
    EXPECT_FALSE(page->failed());
    EXPECT_TRUE(members(target).contains(QStringLiteral("archive.json"))) << "the target is replaced";
    // Named for the day, and said where it went, with its folder a click away.
    EXPECT_EQ(archiveExportName(QDate(2026, 12, 17)), QStringLiteral("Orvanta 2026-12-17.zip"));
    EXPECT_EQ(files->requests().value(0).options.suggestedName, archiveExportName(QDate::currentDate()));
    ASSERT_TRUE(messenger->isShowing());
    EXPECT_EQ(
        messenger->currentText(), QStringLiteral("Archive saved as ") + QDir::toNativeSeparators(target));
    QPushButton* action = nullptr;
    for (QPushButton* button : messenger->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Show in folder"))
            action = button;
    ASSERT_TRUE(action);
    action->click();
    ASSERT_TRUE(spinUntil([&] { return !launcher.opened().isEmpty(); }));
    EXPECT_EQ(launcher.opened().value(0), QUrl::fromLocalFile(temp.path()));
    messenger->clear();

    files->answer({});
    QCoro::waitFor(page->exportNow());
    EXPECT_FALSE(page->failed());
    EXPECT_EQ(leftFolders(), QStringList()) << "disposed either way";
    QStringList verbs;
    for (const auto& [operation, arguments] : store.travels)
        verbs << QString::fromStdString(arguments.value("verb", std::string()));
    EXPECT_EQ(verbs.count(QStringLiteral("completed")), 2) << verbs.join(u',').toStdString();
    EXPECT_EQ(verbs.count(QStringLiteral("failed")), 0);
}

// Three megabytes that differ from place to place, so that a piece lost or taken twice shows.
QByteArray bigBody()
{
    QByteArray body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
        body += QByteArray::number(i) + ' ';
    return body;
}

// Has no room after every piece until an event later: the download must wait and then go on.
struct PacedSink : ArchivePhotoSink {
    QObject context;
    QByteArray body;
    bool waiting = false;
    int pauses = 0;
    std::function<void()> resume;
    bool begin(const QString&) override { return true; }
    bool write(const QByteArray& piece) override
    {
        body.append(piece);
        if (!waiting) {
            waiting = true;
            QTimer::singleShot(2, &context, [this] {
                waiting = false;
                ++pauses;
                if (resume)
                    std::exchange(resume, {})();
            });
        }
        return true;
    }
    bool full() const override { return waiting; }
    void whenRoom(std::function<void()> then) override { resume = std::move(then); }
};

// The store's source for real: REST pages and signings through the scripted transport, photos from
// a loopback HTTPS host that plays storage (refusing expired links with 400 and 403) and the outside
// hosts of imported links.
struct StoreDownloads : supabase::test::ClientFixture {
    QTemporaryDir temp;
    LoopbackHttps host;
    QHash<QString, int> signings;

    void SetUp() override
    {
        const QString why = host.start([this](QSslSocket* socket, const QByteArray& path, const QByteArray&) {
            using R = LoopbackHttps;
            if (path.endsWith("a.jpg?token=old"))
                R::reply(socket, 400, "application/json", R"({"error":"InvalidJWT"})");
            else if (path.endsWith("b.jpg?token=old"))
                R::reply(socket, 403, "application/json", R"({"error":"expired"})");
            else if (path.endsWith("a.jpg?token=new"))
                R::reply(socket, 200, "image/jpeg", "stored a");
            else if (path.endsWith("b.jpg?token=new"))
                R::reply(socket, 200, "IMAGE/PNG", "stored b");
            else if (path == "/missing")
                R::reply(socket, 404, "image/jpeg", "gone");
            else if (path == "/page")
                R::reply(socket, 200, "text/html", "<html></html>");
            else if (path == "/huge")
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 26214400\r\n\r\n");
            else if (path == "/to-http")
                R::reply(socket, 302, "text/plain", "", "Location: http://127.0.0.1/plain\r\n");
            else if (path == "/to-user")
                R::reply(socket, 302, "text/plain", "",
                    "Location: "
                        + host.origin().replace(QLatin1String("//"), QLatin1String("//ada:pw@")).toLatin1()
                        + "/userinfo-target\r\n");
            else if (path == "/moved")
                R::reply(socket, 302, "text/plain", "", "Location: /landed\r\n");
            else if (path == "/landed")
                R::reply(socket, 200, "image/webp", "outside photo");
            else if (path == "/refused")
                R::reply(socket, 403, "image/jpeg", "");
            else if (path == "/big")
                R::reply(socket, 200, "image/jpeg", bigBody());
            else if (path == "/cut") {
                // Accepted, then broken off: its member is begun and must not stay in the archive.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 100000\r\n\r\n"
                              "the first bytes of a photo");
                socket->disconnectFromHost();
            } else
                R::reply(socket, 500, "text/plain", "unexpected");
        });
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        adjustOptions = [this](supabase::ClientOptions& options) { options.url = QUrl(host.origin()); };
        ClientFixture::SetUp();
        signIn(QStringLiteral("user-1"));
        http->setHandler([this](const supabase::HttpRequest& request)
                             -> std::optional<FakeHttpTransport::Reply> {
            const QString path = supabase::requestPath(request);
            if (path.startsWith(QLatin1String("/rest/v1/places"))
                && !request.url.query().contains(QLatin1String("id=gt"))) {
                Json row = placeRow(1);
                row["photos"] = Json::array(
                    { Json { { "path", "user-1/a.jpg" } }, Json { { "path", "user-1/b.jpg" } } });
                Json links = Json::array();
                for (const char* link :
                    { "/missing", "/page", "/huge", "/to-http", "/to-user", "/moved", "/refused", "/cut" })
                    links.push_back(host.link(QLatin1String(link)).toString().toStdString());
                row["import_metadata"] = Json { { "photo_links", links } };
                return FakeHttpTransport::json(200, Json::array({ row }));
            }
            if (path.startsWith(QLatin1String("/rest/v1/")))
                return FakeHttpTransport::json(200, Json::array());
            if (path.startsWith(QLatin1String("/storage/v1/object/sign/place-photos/"))) {
                const QString object = path.mid(path.lastIndexOf(u'/') + 1);
                const char* token = signings[object]++ == 0 ? "old" : "new";
                return FakeHttpTransport::json(200,
                    Json { { "signedURL",
                        "/object/sign/place-photos/user-1/" + object.toStdString() + "?token=" + token } });
            }
            return FakeHttpTransport::json(500, Json { { "message", "no route" } });
        });
    }
};

TEST_F(StoreDownloads, ABodyWaitsWhileItsMemberHasNoRoomAndArrivesWhole)
{
    SupabasePlacesStore store(client.get(), QUrl(host.origin()));
    const std::unique_ptr<ArchiveExportSource> source = storeExportSource(&store, { host.certificate() });
    PacedSink sink;
    const std::optional<ArchivePhotoDownload> download
        = supabase::test::await(source->downloadPhoto(host.link(QStringLiteral("/big")), sink));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->contentType, QStringLiteral("image/jpeg"));
    EXPECT_TRUE(sink.body == bigBody()) << sink.body.size();
    EXPECT_GT(sink.pauses, 0);
}

TEST_F(StoreDownloads, RefusedStoredLinksAreSignedAgainAndBadOutsideAnswersAreLeftOut)
{
    SupabasePlacesStore store(client.get(), QUrl(host.origin()));
    const std::unique_ptr<ArchiveExportSource> source = storeExportSource(&store, { host.certificate() });
    const ArchiveExportResult result = supabase::test::await(exportArchive(*source, {}, temp.path()));
    EXPECT_EQ(signings.value(QStringLiteral("a.jpg")), 2) << "400: signed once more";
    EXPECT_EQ(signings.value(QStringLiteral("b.jpg")), 2) << "403: signed once more";
    QStringList names = members(result.file).filter(QStringLiteral("photos/"));
    names.sort();
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("photos/location-1-1.jpg"), QStringLiteral("photos/location-1-2.png"),
            QStringLiteral("photos/location-1-8.webp") }))
        << QString::fromLatin1(host.paths().join(' ')).toStdString();
    EXPECT_EQ(member(result.file, QStringLiteral("photos/location-1-1.jpg")), QByteArray("stored a"));
    EXPECT_EQ(member(result.file, QStringLiteral("photos/location-1-8.webp")), QByteArray("outside photo"));
    // Redirects to plain http or to a link with user information are never followed; an imported
    // link refused with 403 is no stored photo and is not signed.
    for (const QByteArray& path : host.paths()) {
        EXPECT_FALSE(path.contains("plain")) << path.toStdString();
        EXPECT_FALSE(path.contains("userinfo")) << path.toStdString();
    }
    EXPECT_EQ(host.paths().count("/refused"), 1);
    EXPECT_EQ(host.paths().count("/cut"), 1);
    const Json document = Json::parse(member(result.file, QStringLiteral("archive.json")).toStdString());
    EXPECT_EQ(document["places"][0]["photos"].size(), 3u);
    EXPECT_EQ(QDir(result.directory).entryList(QDir::Files), QStringList { QStringLiteral("Orvanta.zip") })
        << "no download is left behind";
    result.dispose();
}

} // namespace
