#pragma once

#include "core/change_notifier.h"
#include "links/map.h"
#include "links/places.h"
#include "models/name_order.h"
#include "models/place.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class CollectionIcon;
class MainAddButtonOverlay;
class NameOrderMenu;
class PlaceInfoRowsMenu;
class PlaceListView;
class PlacesFilterModel;
class PlacesListModel;
class PlacesState;
class TextField;
struct PlaceListTileOptions;

// Whether `place` belongs to the collection (or, with `category`, the tag) `id`; a collection counts
// the legacy single collection id too.
bool isCollectionMember(const SavedPlace& place, const QString& id, bool category);
// The cached member places in `order`.
QList<SavedPlace> collectionMembers(
    const PlacesState& cache, const QString& id, bool category, NameOrder order);
// The name and icon to show: the cached collection's or tag's, else those given at opening.
std::pair<QString, QString> collectionHeading(
    const PlacesState& cache, const QString& id, bool category, const QString& name, const QString& icon);
// The map of a tag's places, centred on the first of them.
MapScene collectionMapScene(const QList<SavedPlace>& places, std::function<void(SavedPlace)> onOpen);
// The places a user may add: with an id, not yet members, whose folded names hold every token of the
// folded search text; A to Z.
QList<SavedPlace> savedPlaceCandidates(
    const PlacesState& cache, const QString& id, bool category, const QString& search);

// The places of one collection or tag: the cached places kept to the members and put in the chosen
// order by a proxy, so that a change to one place moves one row; in tag mode with a map above the
// list. Every action goes back to the opener.
class CollectionContentsPage : public QWidget {
    Q_OBJECT
public:
    using Options = CollectionContentsOptions;

    explicit CollectionContentsPage(Options options, QWidget* parent = nullptr);

    // The member places in the order shown.
    QList<SavedPlace> shownPlaces() const;
    QString shownName() const { return m_name; }
    QString shownIcon() const { return m_icon; }
    // The map of tag mode; null in collection mode, without places, or without a map builder.
    MapSceneWidget* map() const { return m_map; }
    PlaceListView* list() const { return m_list; }
    // The count line of the compact density; null otherwise.
    QLabel* countLine() const { return m_count; }

    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildList(QVBoxLayout* into);
    // What the row of a member shows and does: it opens the place, swipes to edit or delete it
    // and flips its status.
    PlaceListTileOptions memberRow(const SavedPlace& place);

    Options m_options;
    bool m_watchingAppearance = false;
    PlacesListModel* m_model;
    PlacesFilterModel* m_members;
    QString m_name;
    QString m_icon;

    AppBar* m_bar;
    CollectionIcon* m_titleIcon = nullptr;
    PlaceInfoRowsMenu* m_rowsMenu;
    NameOrderMenu* m_orderMenu;
    QStackedWidget* m_body;
    QLabel* m_empty;
    QWidget* m_filled;
    QPointer<MapSceneWidget> m_map;
    PlaceListView* m_list;
    QLabel* m_count = nullptr;
    MainAddButtonOverlay* m_add = nullptr;
};

// The sheet with which the user picks one of their saved places to add; it closes with the place.
class CollectionSavedPlacePicker : public QWidget {
    Q_OBJECT
public:
    CollectionSavedPlacePicker(
        PlacesState* placesState, QString collectionId, bool category, int rows, QWidget* parent = nullptr);

    TextField* searchField() const { return m_search; }
    PlaceListView* list() const { return m_list; }
    // The places offered, in the order shown (A to Z).
    QList<SavedPlace> candidates() const;
    void rebuild();

private:
    PlacesState* m_cache;
    QString m_id;
    bool m_category;
    PlacesListModel* m_model;
    PlacesFilterModel* m_candidates;
    TextField* m_search;
    QStackedWidget* m_body;
    PlaceListView* m_list;
};

// Shows the picker as the collections tab does: a modal sheet of 82 % of the height. The place
// chosen, or none when the sheet is dismissed.
QCoro::Task<std::optional<SavedPlace>> pickSavedPlaceForCollection(
    QWidget* context, PlacesState* placesState, QString collectionId, bool category, int rows);

} // namespace orvanta
