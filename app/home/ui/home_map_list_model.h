#pragma once

#include "models/place.h"
#include "ui/place_pieces/place_row_delegate.h"

#include <QAbstractListModel>
#include <QList>

namespace orvanta {

// The map tab's list as rows: the places its filters let through, in the order the tab derived.
// The derivation hands over the cache's list and the indexes shown, both shared, so taking them
// copies no place. Rows that show the same places as before (a status set, a place renamed in
// place) are each row's dataChanged, which keeps the row being worked with; any other change
// starts the rows over.
class HomeMapListModel : public QAbstractListModel, public PlaceRowSource {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The name of the row's live widget, the same for every row.
        RowNameRole,
        PaintedTextsRole, // QStringList: the name and the location lines the view hands over
    };
    Q_ENUM(Role)

    explicit HomeMapListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const SavedPlace* placeAtRow(int row) const override;
    const SavedPlace& placeAt(int row) const { return m_cached.at(m_visible.at(row)); }

    // `visible` indexes `cached`.
    void setRows(const QList<SavedPlace>& cached, const QList<qsizetype>& visible);

private:
    bool sameRows(const QList<SavedPlace>& cached, const QList<qsizetype>& visible) const;

    QList<SavedPlace> m_cached;
    QList<qsizetype> m_visible;
};

} // namespace orvanta
