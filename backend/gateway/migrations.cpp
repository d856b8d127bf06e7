/*
 * Brings one database up to date at start. Roles and the bookkeeping table are set up first; then,
 * under an advisory lock, the SHA-256 of each embedded SQL file is compared with the checksum
 * recorded under its name. A known file is skipped, while a new one runs in one transaction with
 * the row that records it, so that neither can stay without the other.
 */
#include "backend/gateway/migrations.h"

#include "backend/gateway/postgres.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <stdexcept>

namespace orvanta::backend {

QStringList applyMigrations(PgConnection& db)
{
    QDir dir(QStringLiteral(":/migrations"));
    // Names sort as text, so 10_x.sql would run before 2_x.sql; numbers in file names need leading
    // zeros.
    QStringList files = dir.entryList({ QStringLiteral("*.sql") }, QDir::Files, QDir::Name);

    // Roles belong to the whole server, where another backend may be creating them right now
    // for its own database; the advisory lock below covers one database only.
    for (const char* role : { "anon", "authenticated" }) {
        // CREATE ROLE has no IF NOT EXISTS form, so the block swallows the error of a role that is
        // already there.
        db.exec(QStringLiteral("DO $$ BEGIN CREATE ROLE %1 NOLOGIN NOINHERIT; "
                               "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$")
                    .arg(QLatin1String(role)));
    }
    db.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS orvanta_meta"));
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS orvanta_meta.migrations ("
                           "name text PRIMARY KEY, checksum text NOT NULL, "
                           "applied_at timestamptz NOT NULL DEFAULT now())"));
    // Two gateways starting on one database must not apply a migration twice.
    db.exec(QStringLiteral("SELECT pg_advisory_lock(7305916)"));
    QStringList applied;
    try {
        for (const QString& name : files) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(("Cannot read migration " + name).toStdString());
            const QByteArray sql = file.readAll();
            const QString checksum
                = QString::fromLatin1(QCryptographicHash::hash(sql, QCryptographicHash::Sha256).toHex());
            // Read with the lock held: a gateway that had to wait finds the rows of the one before
            // it and skips those files.
            SqlResult known
                = db.exec(QStringLiteral("SELECT checksum FROM orvanta_meta.migrations WHERE name = $1"),
                    { name.toUtf8() });
            if (known.rows() > 0) {
                if (known.text(0, 0) != checksum)
                    throw std::runtime_error(("Migration " + name
                        + " changed after it was applied; add a new migration instead (or start with an "
                          "empty data folder)")
                                                 .toStdString());
                continue;
            }
            inTransaction(db, [&] {
                try {
                    db.execScript(QString::fromUtf8(sql));
                } catch (const SqlError& error) {
                    // Only the message changes, to name the file; code, detail and hint pass
                    // through.
                    throw SqlError(error.code(), QStringLiteral("%1: %2").arg(name, error.message()),
                        error.detail(), error.hint());
                }
                db.exec(
                    QStringLiteral("INSERT INTO orvanta_meta.migrations (name, checksum) VALUES ($1, $2)"),
                    { name.toUtf8(), checksum.toUtf8() });
            });
            applied.append(name);
        }
    } catch (...) {
        // The lock belongs to the session, so a rolled-back transaction does not release it.
        db.exec(QStringLiteral("SELECT pg_advisory_unlock(7305916)"));
        throw;
    }
    db.exec(QStringLiteral("SELECT pg_advisory_unlock(7305916)"));
    return applied;
}

} // namespace orvanta::backend
