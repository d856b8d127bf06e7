#pragma once

#include "core/json.h"
#include "models/place_point.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QIODevice;

namespace orvanta {

// The bounds of one decoding. The defaults are the product's; only benchmarks lift them.
struct ImportLimits {
    qint64 maxFileBytes = 20 * 1024 * 1024;
    int maxZipEntries = 50;
    qint64 maxZipDeclaredBytes = 40 * 1024 * 1024;
    int maxPlaces = 2000;
    int maxGroups = 50;
    int maxLinks = 50;
    // Asked between rows (and every few thousand cells of a long line): true stops the decoding
    // part-way with IMPORT_CANCELLED. Called on the decoding's own thread.
    std::function<bool()> cancelled;

    // Raises IMPORT_CANCELLED once `cancelled` says so.
    void checkCancelled() const;
};

// The import codes: the messages of the FormatError a failed decoding raises.
namespace ImportCode {
inline const QString size = QStringLiteral("IMPORT_SIZE");
inline const QString format = QStringLiteral("IMPORT_FORMAT");
inline const QString rows = QStringLiteral("IMPORT_ROWS");
inline const QString archive = QStringLiteral("IMPORT_ARCHIVE");
inline const QString empty = QStringLiteral("IMPORT_EMPTY");
inline const QString xml = QStringLiteral("IMPORT_XML");
inline const QString groups = QStringLiteral("IMPORT_GROUPS");
inline const QString photos = QStringLiteral("IMPORT_PHOTOS");
inline const QString cancelled = QStringLiteral("IMPORT_CANCELLED");
} // namespace ImportCode

// A tag, collection or folder that a source row names.
struct ImportGroup {
    static constexpr quint32 kDefaultColor = 0xFF2463EB;

    QString name;
    quint32 color = kDefaultColor;

    Json toJson() const;
    bool operator==(const ImportGroup&) const = default;
};

// One place read from an import file.
struct ImportedPlace {
    QString name;
    QString address;
    QString description;
    QString notes;
    QString iconText;
    QString category = QStringLiteral("other");
    QString city;
    QString country;
    std::optional<QString> visitStatus;
    std::optional<QString> visitDay;
    bool visitStatusGiven = false;
    std::optional<PlacePoint> point;
    QList<ImportGroup> groups;
    std::optional<double> rating;
    std::optional<QString> createdAt;
    QStringList links;
    // Read from the program's own archive only: the place's symbol, and the archive members that
    // hold its photos (restored by the import; every other file names photos by link alone).
    std::optional<QString> icon;
    QStringList photoMembers;
    bool selected = true;

    std::optional<QString> fingerprint() const;
    bool valid() const;
    bool hasToTryLabel() const;
    // The row of the backend's place import (only valid places are sent; a row needs a point).
    Json toJson(const std::optional<QString>& collectionId = std::nullopt) const;

    bool operator==(const ImportedPlace&) const = default;
};

// What one import file held.
struct ImportDocument {
    QList<ImportedPlace> places;
    int ignored = 0; // geometries that were not points
};

} // namespace orvanta

// Lists of 100,000 places grow by moving their memory, not place by place.
Q_DECLARE_TYPEINFO(orvanta::ImportGroup, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(orvanta::ImportedPlace, Q_RELOCATABLE_TYPE);

namespace orvanta {

// The identity of a place during imports: "name|latitude|longitude", five decimals each.
QString placeFingerprint(const QString& name, const PlacePoint& point);

// One cell of a source row: none, a text (CSV cells, XML element texts) or a JSON value of the file
// (held by pointer: the file's document outlives the row).
using ImportValue = std::variant<std::monostate, QString, const Json*>;

// Column names of a source row, with the columns the place's fields come from worked out once per
// header (CSV) or per run of objects with the same keys (JSON).
struct ImportRowShape {
    QStringList names;
    std::vector<int> fieldColumns; // per field of the column table, -1 when no column matches
};

// One source row: a value per column of its shape.
struct ImportRow {
    std::shared_ptr<const ImportRowShape> shape;
    std::vector<ImportValue> values;
};

class PlacesImport {
public:
    // The places of one file; raises FormatError with an import code, or lets a parser's error
    // through. Never a partial document.
    static ImportDocument decode(
        const QByteArray& bytes, const QString& fileName, const ImportLimits& limits = {});
    // The same from an open file: a ZIP is read through its central directory, so the program's own
    // large archives need not be held in memory.
    static ImportDocument decode(QIODevice& file, const QString& fileName, const ImportLimits& limits = {});
    // One member of a ZIP file, checked against its declared size and CRC-32; IMPORT_SIZE above
    // `cap`, IMPORT_ARCHIVE when the file has no such member.
    static QByteArray archiveMember(QIODevice& file, const QString& name, qint64 cap);

private:
    friend struct PlacesImportInternals; // the readers' tests
    struct ZipReader;
    struct XmlReader;

    static ImportDocument text(const QString& text, const QString& extension, const ImportLimits& limits,
        const QByteArray* utf8 = nullptr);
    static ImportDocument zip(QIODevice& device, const ImportLimits& limits);
    static ImportDocument json(const QString& text, const ImportLimits& limits, const QByteArray* utf8);
    // The program's own archive: each place with the collections and categories its ids name, and
    // its symbol and photos, which come back with it.
    static void archivePlaces(const Json& document, const ImportLimits& limits, ImportDocument& out);
    static ImportedPlace archivePlace(
        const Json& place, const QHash<QString, const Json*>& lookup, const ImportLimits& limits);
    static ImportDocument csv(const QString& text, const ImportLimits& limits);
    static ImportDocument xml(const QString& text, const QString& extension, const ImportLimits& limits,
        const QByteArray* utf8 = nullptr);

    static ImportedPlace row(const ImportRow& row, const ImportLimits& limits,
        const std::optional<PlacePoint>& point = std::nullopt);
    static std::shared_ptr<const ImportRowShape> shapeOf(QStringList names);
    static std::optional<ImportValue> value(const ImportRow& row, const QStringList& aliases);
    static QString string(const ImportValue& value);
    static std::optional<double> number(const ImportValue& value);
    static std::optional<PlacePoint> point(const ImportValue& latitude, const ImportValue& longitude);
    static QList<ImportGroup> groups(const ImportValue& value, const ImportLimits& limits);
    static QStringList photos(const ImportValue& value, const ImportLimits& limits);
    // The ISO-8601 forms a row's dates take: the UTC instant ("…Z") or the local time as written,
    // with milliseconds; none when the text has another form or a field is out of range.
    static std::optional<QString> dateTimeText(const QString& text);
    static std::optional<QString> dateText(const QString& text);
    static void applyToTryRule(ImportDocument& document);
};

} // namespace orvanta
