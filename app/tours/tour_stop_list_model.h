#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvanta {

// One line of a tour's stop list below its day: a stop, a free note or the transfer to the next stop.
struct TourStopEntry {
    enum class Kind { stop, note, transfer };
    Kind kind = Kind::stop;
    // The stop's key, the note's id, or "<from key>-<to key>" for a transfer.
    QString id;
    int day = 0;
    // Stops: the number shown in the badge (from 1); transfers: the number of the stop they leave.
    int position = 0;
    // Stops: the place's name; notes: the note's text; transfers: the name of the stop they leave.
    QString name;
    // Transfers: the keys and the name of the next stop.
    QString from;
    QString to;
    QString toName;
    // Stops: the city and country line under the name (empty without one).
    QString cityLine;
    // Stops: the day as its button words it ("Day 2") and the stop's date as the layout words it
    // (empty without one).
    QString dayText;
    QString date;
    // Stops: the stored notes, whether they say anything, and whether the row offers them at all.
    QString notes;
    bool hasNotes = false;
    bool notesPart = false;
    // Stops: the place is one of the user's own already; whether "Add to my map" answers now.
    // Transfers: whether the transfer may be changed now.
    bool onMap = false;
    bool addEnabled = false;
    // Transfers: the stored connection as JSON text (empty without one), so that a changed
    // transfer is a change of its row.
    QString connection;
    // Notes: drawn in red.
    bool red = false;
    // Every text the row paints, in reading order.
    QStringList painted;

    bool operator==(const TourStopEntry&) const = default;
};

// A run of the timeline on one day: its heading (empty where the layout shows none) and its lines.
struct TourStopGroup {
    // Unique in the list: the day, with a count behind it when the day comes back after another.
    QString key;
    int day = 0;
    QString heading;
    QList<TourStopEntry> entries;

    bool operator==(const TourStopGroup&) const = default;
};

// A tour's timeline as a tree: each day's run a top-level row that takes no focus, its stops, notes
// and transfers the rows below it. A new list is compared with the held one by id: within a day a
// stop gone is one removed row, a new one an inserted row, a stop put elsewhere one moved row, a
// renamed or re-noted one a dataChanged of its row. It starts over only when the days themselves
// change (another selected day, a day that appears or goes).
class TourStopListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The name the row's live widget takes ("tour-stop-…", "inline-note-…",
        // "detail-connection-…", "tour-day-heading-…").
        RowNameRole,
        // TourStopEntry::Kind as an int; -1 for a day's heading.
        KindRole,
        DayRole,
        NameRole,
        PositionRole,
        CityLineRole,
        DayTextRole,
        DateRole,
        NotesRole,
        HasNotesRole,
        NotesPartRole,
        OnMapRole,
        AddEnabledRole,
        RedRole,
        ToNameRole,
        HeadingRole,
        // QStringList: what the row paints, in reading order.
        PaintedTextsRole,
    };
    Q_ENUM(Role)

    static constexpr int kHeadingKind = -1;

    explicit TourStopListModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the whole list again, announcing only what differs (see above).
    void apply(QList<TourStopGroup> groups);
    const QList<TourStopGroup>& groups() const { return m_groups; }
    // The line a row shows, or null for a day's heading.
    const TourStopEntry* entryAt(const QModelIndex& index) const;
    // The row whose live widget takes `name`, or an invalid index.
    QModelIndex indexOfName(const QString& name) const;
    // The row of the entry of this kind and id, or an invalid index.
    QModelIndex indexOf(TourStopEntry::Kind kind, const QString& id) const;
    // The rows of every entry, in the order shown.
    QList<QModelIndex> entryIndexes() const;

    static QString rowNameOf(const TourStopEntry& entry);

private:
    static QVariant headingData(const TourStopGroup& group, int role);
    void applyGroup(int group, QList<TourStopEntry> entries);

    QList<TourStopGroup> m_groups;
};

} // namespace orvanta
