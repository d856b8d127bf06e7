#pragma once

namespace orvanta::backend {

class Gazetteer;
class PgConnection;

// Copies the gazetteer's cities into table gazetteer_cities, where the procedures that complete
// places read them; skipped when the table already holds the same list.
void writeGazetteerCities(PgConnection& db, const Gazetteer& gazetteer);

} // namespace orvanta::backend
