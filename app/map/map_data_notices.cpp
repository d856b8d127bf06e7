#include "map/map_data_notices.h"

#include <QFile>

namespace orvanta {

namespace {

// An unreadable file gives an empty result; the caller tests the text for emptiness to choose its
// fallback.
PackageLicense packageLicense(const QString& docFolder, const QString& package)
{
    QFile file(docFolder + QLatin1Char('/') + package + QStringLiteral("/copyright"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readDebianCopyright(QString::fromUtf8(file.readAll()));
}

// The GeoNames data carry a licence of their own beside the library's: its paragraph in the file.
PackageLicense geonamesDataLicense(const QString& docFolder)
{
    QFile file(docFolder + QStringLiteral("/libgeonames-common/copyright"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    // The licence's own paragraph: the "License: CC-BY-4.0" line that has the text under it.
    const QString heading = QStringLiteral("\nLicense: CC-BY-4.0\n ");
    // The heading starts with a line break and ends with the indent of the next line, so a licence
    // line with no text beneath it does not match.
    const qsizetype start = text.indexOf(heading);
    if (start < 0)
        return {};
    QStringList lines;
    // Stepping back one character keeps the space that ends the heading, which is the indent of
    // the first text line. Without it that line would fail the test below and the result would be
    // empty.
    const QStringList rest = text.mid(start + heading.size() - 1).split(QLatin1Char('\n'));
    for (const QString& line : rest) {
        // The first line without an indent, blank or a new field, ends the paragraph.
        if (!line.startsWith(QLatin1Char(' ')))
            break;
        // A lone dot stands for a blank line in this format. Other lines lose just one space, so a
        // line indented by three keeps two.
        lines.append(line.trimmed() == QStringLiteral(".") ? QString() : line.mid(1));
    }
    return { QStringLiteral("CC-BY-4.0"), lines.join(QLatin1Char('\n')).trimmed() };
}

} // namespace

QList<LicenseEntry> mapDataNotices(const QString& docFolder)
{
    QList<LicenseEntry> notices;

    PackageLicense leaflet = packageLicense(docFolder, QStringLiteral("libjs-leaflet"));
    if (leaflet.text.isEmpty())
        leaflet = { QStringLiteral("BSD-2-clause"),
            QStringLiteral("Copyright 2010-2011 CloudMade\nCopyright 2010-2019 Vladimir Agafonkin") };
    notices.append({ { QStringLiteral("Leaflet") }, leaflet.text, leaflet.name, LicenseTopic::mapData });

    // The attribution CC BY asks for comes first, the licence text after it.
    const QString attribution = QStringLiteral(
        "City names and positions: GeoNames (https://www.geonames.org), licensed under the Creative Commons "
        "Attribution 4.0 International licence (https://creativecommons.org/licenses/by/4.0/). The program "
        "keeps the cities of at least 15,000 people, with their names, regions, countries, positions and "
        "populations, as the libgeonames package ships them.");
    const PackageLicense geonames = geonamesDataLicense(docFolder);
    notices.append({ { QStringLiteral("GeoNames") },
        geonames.text.isEmpty() ? attribution : attribution + QStringLiteral("\n\n") + geonames.text,
        QStringLiteral("CC-BY-4.0"), LicenseTopic::mapData });

    notices.append({ { QStringLiteral("Natural Earth") },
        QStringLiteral("Country outlines made with Natural Earth: free vector and raster map data at "
                       "https://www.naturalearthdata.com, in the public domain. The outlines are simplified "
                       "from its 1:50m countries."),
        QStringLiteral("Public domain"), LicenseTopic::mapData });
    return notices;
}

void registerMapDataNotices()
{
    // Lives as long as the process, so repeated calls do not list the notices twice.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    LicenseRegister::shared().add([] { return mapDataNotices(); });
}

} // namespace orvanta
