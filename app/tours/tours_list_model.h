#pragma once

#include "core/json.h"
#include "models/tour.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

// The tours of one list of the Tours tab as rows, in the order the backend gives them. Every load
// of the tab hands it the whole list again; it tells the views only what differs, by tour id: a
// tour gone is one removed row, a new tour one inserted row, an edited tour one row's dataChanged.
// The rows start over only when the tours that stay change their order, when a tour has no id or
// shares it, or on clear().
class ToursListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The name as a search or a name order compares it.
        FoldedNameRole,
        // The stored duration as a number (0 when it is none), for sorting.
        DurationDaysRole,
        StopCountRole,
        IconRole, // the stored icon text: a "tour:" symbol or an emoji
        // The line under the name and the days badge, as setWords words them; empty when none.
        DestinationRole,
        DaysTextRole,
        ReadOnlyRole,
        // Every text the row paints: the name, the destination, the days.
        PaintedTextsRole,
    };
    Q_ENUM(Role)

    explicit ToursListModel(QObject* parent = nullptr);
    ~ToursListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes a load's list, announcing what changed since the last one row by row.
    void setTours(QList<TourRecord> tours);
    // Forgets every row (a new session).
    void clear();
    const QList<TourRecord>& tours() const { return m_tours; }
    const TourRecord& tourAt(int row) const { return m_tours.at(row); }
    // The row of the tour with this id, or -1.
    int rowOfId(const QString& id) const;

    // Tours shared with the user, which they may only read.
    void setReadOnly(bool readOnly);
    bool readOnly() const { return m_readOnly; }

    // What a row says beside the name, in the reader's language. Screen readers hear the name,
    // then these, as the row's accessible text.
    struct Words {
        QString destination; // the line under the name; empty leaves it out
        QString days; // the days badge
        QString readOnly; // said of a tour the user may only read
    };
    // Country names and the language arrive late, so refreshWords() words every row again: a row
    // whose words differ is one change of those roles.
    using Wording = std::function<Words(const TourRecord& tour)>;
    void setWording(Wording wording);
    void refreshWords();

private:
    struct Row {
        QString id;
        QString folded;
        Words words;
    };
    Row rowOf(const TourRecord& tour) const;
    void reset(QList<TourRecord> tours);

    QList<TourRecord> m_tours;
    QList<Row> m_rows; // index for index
    bool m_readOnly = false;
    Wording m_wording;
};

// The id of a tour record as text: "" when it has none, a number's digits when it is one.
QString tourRowId(const TourRecord& tour);

} // namespace orvanta
