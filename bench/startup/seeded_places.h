// The places the start benches seed through the stand-in, and the same places as the map page's scene
// for the bare window: a file import's rows (a name, a point spread over the world, an address, a
// city and a country, half of them visited).
#pragma once

#include <QByteArray>
#include <QString>

namespace startup {

// Places `from` to `to` (1-based, inclusive) of the seeded archive, owned by `owner`.
inline QString seedPlacesSql(const QString& owner, int from, int to)
{
    return QStringLiteral(
        "INSERT INTO public.places (owner_id, name, latitude, longitude, address, city, country, "
        "visit_status, "
        "category) SELECT '%1', 'Place ' || g, -60 + (g::bigint * 7919 % 12000) / 100.0, -179 + (g::bigint * "
        "104729 % 35800) / 100.0, g || ' Main Street', 'City ' || (g % 5000), 'FR', CASE WHEN g % 2 = 0 THEN "
        "'visited' ELSE 'wish' END, 'other' FROM generate_series(%2, %3) AS g")
        .arg(owner)
        .arg(from)
        .arg(to);
}

// The home map's scene with the first `count` seeded places, as the program hands it to its page.
inline QByteArray seededScene(int count)
{
    QByteArray scene
        = R"({"dark":false,"unconfiguredMessage":"","selectable":false,"selectablePOIs":true,)"
          R"("expandable":true,"preferInlinePlaceSelection":false,"category":"all","tour":false,)"
          R"("showUserLocation":false,"places":[)";
    scene.reserve(scene.size() + qsizetype(count) * 150);
    for (qint64 g = 1; g <= count; ++g) {
        if (g > 1)
            scene += ',';
        const double latitude = -60 + double(g * 7919 % 12000) / 100.0;
        const double longitude = -179 + double(g * 104729 % 35800) / 100.0;
        scene += QStringLiteral(R"({"id":"00000000-0000-4000-8000-%1","name":"Place %2","icon":"%3",)"
                                R"("visitStatus":"%4","latitude":%5,"longitude":%6})")
                     .arg(g, 12, 10, QLatin1Char('0'))
                     .arg(g)
                     .arg(QStringLiteral("\U0001F4CD"))
                     .arg(g % 2 == 0 ? QStringLiteral("visited") : QStringLiteral("wish"))
                     .arg(latitude, 0, 'g', 17)
                     .arg(longitude, 0, 'g', 17)
                     .toUtf8();
    }
    scene += "]}";
    return scene;
}

} // namespace startup
