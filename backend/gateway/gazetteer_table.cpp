/*
 * Copies the gazetteer into the database as one JSON document, and only when its content has
 * changed. The whole list is built and hashed before the transaction opens, so the table lock is
 * not held during that work. Inside it, the stored fingerprint decides between leaving early and
 * replacing all rows together with the fingerprint.
 */
#include "backend/gateway/gazetteer_table.h"

#include "backend/gateway/gazetteer.h"
#include "backend/gateway/postgres.h"
#include "core/json.h"

#include <QCryptographicHash>

namespace orvanta::backend {

void writeGazetteerCities(PgConnection& db, const Gazetteer& gazetteer)
{
    Json rows = Json::array();
    const auto& cities = gazetteer.cities();
    for (std::size_t i = 0; i < cities.size(); ++i) {
        const GazetteerCity& city = cities[i];
        // The id is the city's index in cities(), the number nearestIndex() returns, so reordering
        // the list changes the ids and the fingerprint too.
        rows.push_back(Json { { "id", int(i) }, { "name", city.name.toStdString() },
            { "state", city.state.toStdString() }, { "country_code", city.countryCode.toStdString() },
            { "country_name", city.countryName.toStdString() }, { "latitude", city.latitude },
            { "longitude", city.longitude }, { "population", qint64(city.population) } });
    }
    const QByteArray document = QByteArray::fromStdString(rows.dump());
    const QByteArray fingerprint = QCryptographicHash::hash(document, QCryptographicHash::Sha256).toHex();

    inTransaction(db, [&] {
        // Two gateways on one database start at once only in tests; the lock keeps their writes apart.
        db.exec(QStringLiteral("LOCK TABLE public.gazetteer_source IN EXCLUSIVE MODE"));
        // Asked only under the lock: a gateway that waited for another then finds the fingerprint
        // that one committed.
        const SqlResult stored = db.exec(
            QStringLiteral("SELECT 1 FROM public.gazetteer_source WHERE fingerprint = $1"), { fingerprint });
        if (stored.rows() > 0)
            return;
        db.exec(QStringLiteral("DELETE FROM public.gazetteer_cities"));
        // Keys are matched to the record's columns by name, but SELECT * fills the table by
        // position, so both column orders must agree.
        db.exec(QStringLiteral("INSERT INTO public.gazetteer_cities "
                               "SELECT * FROM jsonb_to_recordset($1::jsonb) AS c(id integer, name text, "
                               "state text, country_code text, country_name text, latitude double precision, "
                               "longitude double precision, population integer)"),
            { document });
        db.exec(QStringLiteral("INSERT INTO public.gazetteer_source (fingerprint) VALUES ($1) "
                               "ON CONFLICT (only_row) DO UPDATE SET fingerprint = excluded.fingerprint"),
            { fingerprint });
    });
}

} // namespace orvanta::backend
