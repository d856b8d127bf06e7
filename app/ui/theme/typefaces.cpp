#include "ui/theme/typefaces.h"

#include "platform/font_setup.h"
#include "services/license_register.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <mutex>
#include <optional>

namespace orvanta {

namespace {

// The Debian packages the bundled faces come from, for their licence texts.
QString fontPackage(AppTypeface typeface)
{
    switch (typeface) {
    case AppTypeface::inter:
        return QStringLiteral("fonts-inter");
    case AppTypeface::manrope:
        return QStringLiteral("fonts-manrope");
    case AppTypeface::lato:
        return QStringLiteral("fonts-lato");
    case AppTypeface::roboto:
        return QStringLiteral("fonts-roboto-unhinted");
    case AppTypeface::openSans:
        return QStringLiteral("fonts-open-sans");
    default:
        return {};
    }
}

// Where the faces the program carries live: one folder per typeface, named by its `folder`.
QString resourceFolder(AppTypeface typeface)
{
    const auto folder = typefaceFolder(typeface);
    return folder ? QStringLiteral(":/assets/fonts/") + *folder : QString();
}

QStringList carriedFontFiles(AppTypeface typeface)
{
    const QString folder = resourceFolder(typeface);
    if (folder.isEmpty())
        return {};
    // Matched by suffix: name filters compile a regular expression each, on the worker that the
    // first page waits for.
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        for (QLatin1StringView suffix :
            { QLatin1StringView(".woff"), QLatin1StringView(".ttf"), QLatin1StringView(".otf") }) {
            if (name.endsWith(suffix, Qt::CaseInsensitive)) {
                files << dir.filePath(name);
                break;
            }
        }
    }
    return files;
}

// Whether the font database can draw `family`. `QFontDatabase::hasFamily` lists every family and
// asks fontconfig for aliases on each call, holding the database (one lock for every thread, which
// the first page's text waits for) a few tenths of a millisecond each time: the listing is taken
// once, and only names missing from it, which may still be aliases, go to `hasFamily`.
class InstalledFamilies {
public:
    InstalledFamilies()
    {
        const QStringList families = QFontDatabase::families();
        m_families = QSet<QString>(families.begin(), families.end());
    }
    bool has(const QString& family) const
    {
        return m_families.contains(family) || QFontDatabase::hasFamily(family);
    }

private:
    QSet<QString> m_families;
};

QString firstInstalled(
    const InstalledFamilies& installed, const QStringList& candidates, const QString& otherwise)
{
    for (const QString& family : candidates)
        if (installed.has(family))
            return family;
    return otherwise;
}

} // namespace

namespace {

// The font list and the process's font rules, which the substitutions and the fallback sorts read.
// The icon face is installed as TrueType and in its web packagings, and fontconfig offers the WOFF2
// first: FreeType then inflated it on every start. The rules skip web packagings; the host applies
// them (and lists the fonts) on a worker as soon as the application exists.
void awaitFontDatabase()
{
    awaitPreparedFonts();
    applyFontRules();
}

void installSubstitutions()
{
    const InstalledFamilies installed;
    const QString noto = firstInstalled(installed,
        { QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans") }, QStringLiteral("Sans Serif"));
    QFont::insertSubstitution(QStringLiteral("OrvantaRoboto"), QStringLiteral("Roboto"));
    if (!installed.has(QStringLiteral("Roboto")))
        QFont::insertSubstitution(QStringLiteral("OrvantaRoboto"), noto);

    // A family that is neither installed nor carried (a build without its files) still draws text.
    // The carried files are looked at first: asking the font database for a missing family costs a
    // few tenths of a millisecond, and the first page waits for these substitutions.
    for (AppTypeface typeface : kAppTypefaces) {
        const auto family = fontFamily(typeface);
        if (family && typeface != AppTypeface::roboto && carriedFontFiles(typeface).isEmpty()
            && !installed.has(*family))
            QFont::insertSubstitution(*family, noto);
    }
    // The fallback list names faces of other systems; map them onto the Noto families here.
    const std::pair<const char*, const char*> cjk[]
        = { { "Noto Sans SC", "Noto Sans CJK SC" }, { "Noto Sans JP", "Noto Sans CJK JP" },
              { "Noto Sans KR", "Noto Sans CJK KR" }, { "Microsoft YaHei", "Noto Sans CJK SC" },
              { "Yu Gothic", "Noto Sans CJK JP" }, { "Malgun Gothic", "Noto Sans CJK KR" } };
    for (const auto& [name, substitute] : cjk)
        if (!installed.has(QString::fromLatin1(name)))
            QFont::insertSubstitution(QString::fromLatin1(name), QString::fromLatin1(substitute));
    for (const char* name : { "Segoe UI", "Arial" })
        if (!installed.has(QString::fromLatin1(name)))
            QFont::insertSubstitution(QString::fromLatin1(name), noto);
}

// Waited for before the application object goes (its font database with it).
std::optional<QFuture<void>>& substitutions()
{
    static std::optional<QFuture<void>> installed;
    return installed;
}

// The carried faces' registration on the start's worker, after the substitutions.
std::optional<QFuture<void>>& carriedRegistration()
{
    static std::optional<QFuture<void>> registered;
    return registered;
}

void registerCarriedFaces()
{
    // Concurrent callers wait for the one registration: none may go on to start the browser engine
    // while a face is still being added.
    static std::once_flag once;
    std::call_once(once, [] {
        for (AppTypeface typeface : kAppTypefaces) {
            const auto family = fontFamily(typeface);
            if (!family || typeface == AppTypeface::roboto || QFontDatabase::hasFamily(*family))
                continue;
            for (const QString& file : carriedFontFiles(typeface))
                if (QFontDatabase::addApplicationFont(file) < 0)
                    qWarning("Typeface file %s could not be loaded", qPrintable(file));
        }
    });
}

void awaitStartFonts()
{
    if (std::optional<QFuture<void>>& installed = substitutions())
        installed->waitForFinished();
    if (std::optional<QFuture<void>>& registered = carriedRegistration())
        registered->waitForFinished();
}

} // namespace

void installTypefaces()
{
    awaitFontDatabase();
    installSubstitutions();
}

void installTypefacesInBackground()
{
    std::optional<QFuture<void>>& installed = substitutions();
    if (installed)
        return;
    installed = QtConcurrent::run([] {
        awaitFontDatabase();
        installSubstitutions();
    });
    // Its own task, so that the first page waits only for the substitutions.
    carriedRegistration() = QtConcurrent::run([future = *installed]() mutable {
        future.waitForFinished();
        registerCarriedFaces();
    });
    qAddPostRoutine(&awaitStartFonts);
}

void awaitTypefaces()
{
    if (std::optional<QFuture<void>>& installed = substitutions())
        installed->waitForFinished();
}

void awaitCarriedTypefaces()
{
    awaitTypefaces();
    if (std::optional<QFuture<void>>& registered = carriedRegistration())
        registered->waitForFinished();
    registerCarriedFaces();
}

bool loadTypeface(AppTypeface typeface)
{
    awaitTypefaces();
    const auto family = fontFamily(typeface);
    if (!family)
        return true;
    if (typeface == AppTypeface::roboto)
        return QFontDatabase::hasFamily(QStringLiteral("Roboto"));
    awaitCarriedTypefaces();
    return QFontDatabase::hasFamily(*family);
}

QString resolvedFontFamily(AppTypeface typeface)
{
    const auto family = fontFamily(typeface);
    if (!family)
        return {};
    loadTypeface(typeface);
    QFont font(*family);
    return QFontInfo(font).family();
}

bool isTypefaceBundled(AppTypeface typeface)
{
    return loadTypeface(typeface);
}

QString typefaceLicenseText(AppTypeface typeface, const QString& assetFolder)
{
    const auto asset = licenseAsset(typeface);
    if (!asset)
        return {};
    QStringList candidates { QStringLiteral(":/") + *asset };
    if (!assetFolder.isEmpty()) {
        // The asset path starts with "assets/"; the asset folder is that folder itself.
        candidates << assetFolder + QLatin1Char('/') + asset->mid(QStringLiteral("assets/").size());
    }
    const QString package = fontPackage(typeface);
    if (!package.isEmpty())
        candidates << QStringLiteral("/usr/share/doc/") + package + QStringLiteral("/copyright");
    for (const QString& path : candidates) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    return {};
}

void registerTypefaceLicenses()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    LicenseRegister::shared().add([] {
        QList<LicenseEntry> entries;
        for (AppTypeface typeface : kAppTypefaces) {
            if (!fontFamily(typeface))
                continue;
            // The label is the family itself for every typeface but system, which has none.
            const QString label
                = typeface == AppTypeface::roboto ? QStringLiteral("Roboto") : *fontFamily(typeface);
            // Debian's copyright files are read for the licence they name, not shown as they stand.
            PackageLicense license = readDebianCopyright(typefaceLicenseText(typeface));
            if (license.text.isEmpty())
                continue;
            if (license.name.isEmpty() && license.text.contains(QStringLiteral("SIL Open Font License")))
                license.name = QStringLiteral("OFL-1.1");
            entries.append({ { label }, license.text, license.name, LicenseTopic::typeface });
        }
        return entries;
    });
}

} // namespace orvanta
