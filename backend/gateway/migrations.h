#pragma once

#include <QString>
#include <QStringList>

namespace orvanta::backend {

class PgConnection;

// Applies the migrations built into the program (in file-name order, each once) and returns the
// names it applied. A migration that changed after it was applied stops the start, since the
// database no longer matches the files. Throws SqlError or std::runtime_error.
QStringList applyMigrations(PgConnection& db);

} // namespace orvanta::backend
