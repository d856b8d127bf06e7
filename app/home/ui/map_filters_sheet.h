#pragma once

#include "home/map_filters.h"

#include <QCoroTask>
#include <QMetaType>
#include <QWidget>
#include <optional>

class QCheckBox;

namespace orvanta {

class ListRow;

// The sheet in which the user edits the home map's filter: the visit status, and collections and
// categories. It works on copies: nothing reaches the caller before Apply.
class MapFiltersSheet : public QWidget {
    Q_OBJECT
public:
    MapFiltersSheet(MapPlaceFilters filters, QList<MapCollectionFilter> options, QWidget* parent = nullptr);

    // Shows the sheet at 85 % of the height over `context`; the applied filter, or none when it was
    // closed or dismissed.
    static QCoro::Task<std::optional<MapPlaceFilters>> show(
        QWidget* context, MapPlaceFilters filters, QList<MapCollectionFilter> options);

    QString workingStatus() const { return m_status; }
    QStringList workingSelection() const { return m_selected; }

private:
    void refresh();
    void toggle(const QString& id);

    QList<MapCollectionFilter> m_options;
    QString m_status;
    QStringList m_selected;
    QList<ListRow*> m_statusRows;
    QCheckBox* m_allCollections = nullptr;
    QList<QCheckBox*> m_optionBoxes;
};

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::MapPlaceFilters)
