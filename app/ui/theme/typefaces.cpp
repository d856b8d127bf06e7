#include "ui/theme/typefaces.h"

#include "services/license_register.h"
#include "ui/theme/orvanta_theme.h"
#include "platform/font_setup.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <array>
#include <future>
#include <thread>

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
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.woff"), QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                                             QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

QString firstInstalled(const QStringList& candidates, const QString& otherwise)
{
    for (const QString& family : candidates)
        if (QFontDatabase::hasFamily(family))
            return family;
    return otherwise;
}

} // namespace

namespace {

void installSubstitutions()
{
    // The icon face is installed as TrueType and in its web packagings, and fontconfig offers the
    // WOFF2 first: FreeType then inflated it on every start. The rules skip web packagings; the
    // host applies them (and lists the fonts) on a worker as soon as the application exists.
    awaitPreparedFonts();
    applyFontRules();
    const QString noto = firstInstalled({QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")},
                                        QStringLiteral("Sans Serif"));
    QFont::insertSubstitution(QStringLiteral("OrvantaRoboto"), QStringLiteral("Roboto"));
    if (!QFontDatabase::hasFamily(QStringLiteral("Roboto")))
        QFont::insertSubstitution(QStringLiteral("OrvantaRoboto"), noto);

    // A family that is neither installed nor carried (a build without its files) still draws text.
    for (AppTypeface typeface : kAppTypefaces) {
        const auto family = fontFamily(typeface);
        if (family && typeface != AppTypeface::roboto && !QFontDatabase::hasFamily(*family)
            && carriedFontFiles(typeface).isEmpty())
            QFont::insertSubstitution(*family, noto);
    }
    // The fallback list names faces of other systems; map them onto the Noto families here.
    const std::pair<const char*, const char*> cjk[] = {
        {"Noto Sans SC", "Noto Sans CJK SC"}, {"Noto Sans JP", "Noto Sans CJK JP"}, {"Noto Sans KR", "Noto Sans CJK KR"},
        {"Microsoft YaHei", "Noto Sans CJK SC"}, {"Yu Gothic", "Noto Sans CJK JP"}, {"Malgun Gothic", "Noto Sans CJK KR"}};
    for (const auto& [name, substitute] : cjk)
        if (!QFontDatabase::hasFamily(QString::fromLatin1(name)))
            QFont::insertSubstitution(QString::fromLatin1(name), QString::fromLatin1(substitute));
    for (const char* name : {"Segoe UI", "Arial"})
        if (!QFontDatabase::hasFamily(QString::fromLatin1(name)))
            QFont::insertSubstitution(QString::fromLatin1(name), noto);

}

// The first text of a family list asks the font database for the family's fallbacks, a fontconfig
// sort of every installed face (about a millisecond each); the database keeps them for every
// thread, so asking ahead takes that off the first page: the default appearance's families (a
// start with another typeface asks again) and Roboto, which the sign-in page's Google button asks
// for alone. Nothing visible changes with it, so text need not wait for it: whichever thread asks
// first sorts, the other finds the result.
void warmFallbacks()
{
    QFontMetrics(TextStyle{}.font(orvantaTheme(Appearance{}).fontFamilies)).height();
    if (const std::optional<QString> roboto = fontFamily(AppTypeface::roboto))
        QFontMetrics(QFont(*roboto)).height();
}

// Joined at the latest when the process ends; text waits only for the substitutions.
struct TypefaceInstaller {
    std::thread thread;
    std::shared_future<void> substituted;
    ~TypefaceInstaller()
    {
        if (thread.joinable())
            thread.join();
    }
};

TypefaceInstaller& typefaceInstaller()
{
    static TypefaceInstaller installer;
    return installer;
}

} // namespace

void installTypefaces()
{
    installSubstitutions();
    warmFallbacks();
}

void installTypefacesInBackground()
{
    TypefaceInstaller& installer = typefaceInstaller();
    if (installer.thread.joinable())
        return;
    std::promise<void> substituted;
    installer.substituted = substituted.get_future().share();
    installer.thread = std::thread([substituted = std::move(substituted)]() mutable {
        installSubstitutions();
        substituted.set_value();
        warmFallbacks();
    });
}

void awaitTypefaces()
{
    TypefaceInstaller& installer = typefaceInstaller();
    if (installer.substituted.valid())
        installer.substituted.wait();
}

bool loadTypeface(AppTypeface typeface)
{
    awaitTypefaces();
    const auto family = fontFamily(typeface);
    if (!family)
        return true;
    if (typeface == AppTypeface::roboto)
        return QFontDatabase::hasFamily(QStringLiteral("Roboto"));
    // Each carried typeface is tried once: parsing its faces costs a few milliseconds, and a file
    // that failed will not load on a second try either.
    static std::array<bool, kAppTypefaces.size()> tried {};
    bool& done = tried[static_cast<std::size_t>(typeface)];
    if (!done && !QFontDatabase::hasFamily(*family)) {
        done = true;
        for (const QString& file : carriedFontFiles(typeface))
            if (QFontDatabase::addApplicationFont(file) < 0)
                qWarning("Typeface file %s could not be loaded", qPrintable(file));
    }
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
            const QString label = typeface == AppTypeface::roboto ? QStringLiteral("Roboto") : *fontFamily(typeface);
            const QString text = typefaceLicenseText(typeface);
            if (!text.isEmpty())
                entries.append({{label}, text});
        }
        return entries;
    });
}

} // namespace orvanta
