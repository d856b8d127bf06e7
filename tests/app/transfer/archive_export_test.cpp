// The archive export on a scripted source: table paging, photo numbering with a failed source,
// links refused before any request, a change of user mid-way and the temporary folder; and the
// page's save step.
#include "core/async.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "platform/file_selector.h"
#include "services/places_store_fake.h"
#include "spin_until.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "transfer/archive_export_native.h"
#include "transfer/archive_export_page.h"
#include "ui/theme/orvanta_theme.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <QSet>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

QString rowId(int i) { return QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')); }

Json placeRow(int i)
{
    return Json { { "id", rowId(i).toStdString() }, { "name", "Place" }, { "latitude", 45.0 }, { "longitude", 9.0 },
        { "owner_id", "user-1" } };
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
            if ((!after || QString::fromStdString(row["id"].get<std::string>()) > *after) && rows.size() < kPageRows)
                rows.append(row);
        co_return rows;
    }
    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) override
    {
        signings.append(photos);
        if (signings.size() > 1 && photos.size() == 1)
            co_return QList<QUrl> { resigned.value(QString::fromStdString(photos[0]["path"].get<std::string>())) };
        co_return signedLinks.mid(0, photos.size());
    }
    QCoro::Task<std::optional<ArchivePhotoDownload>> downloadPhoto(QUrl link, QString target) override
    {
        if (beforeDownload)
            beforeDownload();
        downloads.append(link);
        if (refused.contains(link.toString()))
            throw PhotoLinkRefused();
        if (!photos.contains(link.toString()))
            co_return std::nullopt;
        QFile file(target);
        file.open(QIODevice::WriteOnly);
        file.write("image bytes of " + link.toString().toUtf8());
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

struct ArchiveExport : ::testing::Test {
    QTemporaryDir temp;
    ScriptedSource source;
    QList<QPair<int, int>> progress;

    ArchiveExportResult run()
    {
        return QCoro::waitFor(exportArchive(
            source, [this](int done, int total) { progress.append({ done, total }); }, temp.path()));
    }
    QStringList leftFolders() const
    {
        return QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

TEST_F(ArchiveExport, TablesAreReadInPagesOf500AfterTheLastId)
{
    struct Case {
        int rows;
        QStringList afters;
    };
    for (const Case& c : { Case { 1234, { QString(), rowId(499), rowId(999) } }, Case { 500, { QString(), rowId(499) } },
             Case { 0, { QString() } } }) {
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
    source.signedLinks = { QUrl(QStringLiteral("https://store.example/a")), QUrl(QStringLiteral("https://store.example/b")) };
    // The second link expired and is signed again. The imported link is no stored photo: its
    // refusal leaves it out without signing.
    source.refused = { QStringLiteral("https://store.example/b"), QStringLiteral("https://img.example/c") };
    source.resigned = { { QStringLiteral("user-1/b.jpg"), QUrl(QStringLiteral("https://store.example/b2")) } };
    source.photos = { { QStringLiteral("https://store.example/a"), QStringLiteral("image/jpeg") },
        { QStringLiteral("https://store.example/b2"), QStringLiteral("image/png") } };
    const ArchiveExportResult result = run();
    ASSERT_EQ(source.signings.size(), 2);
    EXPECT_EQ(source.signings[1], (PlacePhotoRecords { Json { { "path", "user-1/b.jpg" } } }));
    EXPECT_EQ(source.downloads,
        (QList<QUrl> { QUrl(QStringLiteral("https://store.example/a")), QUrl(QStringLiteral("https://store.example/b")),
            QUrl(QStringLiteral("https://store.example/b2")), QUrl(QStringLiteral("https://img.example/c")) }));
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
    source.signedLinks = { QUrl(QStringLiteral("https://store.example/a")), QUrl(QStringLiteral("https://store.example/b")) };
    source.photos = { { QStringLiteral("https://store.example/a"), QStringLiteral("image/jpeg") },
        { QStringLiteral("https://img.example/c"), QStringLiteral("image/png") } };
    const ArchiveExportResult result = run();
    EXPECT_EQ(source.downloads.size(), 3);
    const QStringList names = members(result.file);
    EXPECT_TRUE(names.contains(QStringLiteral("photos/location-1-1.jpg")));
    EXPECT_TRUE(names.contains(QStringLiteral("photos/location-1-3.png")));
    EXPECT_FALSE(names.contains(QStringLiteral("photos/location-1-2.jpg")));
    EXPECT_EQ(member(result.file, QStringLiteral("photos/location-1-3.png")), QByteArray("image bytes of https://img.example/c"));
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
    // The scripted source never suspends: the export ends before a wait could start.
    Completion<ArchiveExportResult> changed;
    settleInto(exportArchive(source, {}, temp.path()), changed);
    ASSERT_TRUE(changed.isDone());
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
    for (const char* link : { "http://img.example/a.jpg", "https://user:secret@img.example/a.jpg", "ftp://x/a", "nonsense" })
        EXPECT_FALSE(QCoro::waitFor(real->downloadPhoto(QUrl(QString::fromLatin1(link)), temp.filePath("x")))) << link;
    EXPECT_EQ(archivePhotoExtension(QStringLiteral("IMAGE/PNG")), QStringLiteral("png"));
    EXPECT_EQ(archivePhotoExtension(QStringLiteral("image/heic")), QStringLiteral("heic"));
    EXPECT_EQ(archivePhotoExtension(QStringLiteral("image/webp")), QStringLiteral("webp"));
    EXPECT_EQ(archivePhotoExtension(QStringLiteral("image/gif")), QStringLiteral("jpg"));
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
    EXPECT_EQ(files->requests().value(0).options.suggestedName, QStringLiteral("Orvanta.zip"));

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

} // namespace
