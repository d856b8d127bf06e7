#pragma once

#include "models/name_order.h"
#include "models/place.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace orvanta {

class CollectionRowDelegate;
class CollectionsListModel;
class LiveRowListView;
class MainAddButtonOverlay;
class NameOrderMenu;
class PlacesState;

// One entry of the collections tab: a tag some place carries (shown as a category), or a collection.
struct CollectionsTabEntry {
    bool category = false;
    QString id;
    QString name;
    QString icon; // as stored; the tile shows collectionDisplayIcon of it
    std::optional<qint64> color; // collections only
    int count = 0;

    bool operator==(const CollectionsTabEntry&) const = default;
};

// The tab's entries: the tags at least one place carries, in cache order, then every collection
// (empty ones too), put in `order` by folded name. A collection counts the places that name it in
// their collections or through the older single collection link.
QList<CollectionsTabEntry> collectionsTabEntries(const QList<SavedPlace>& places, const QList<PlaceTag>& tags,
    const QList<PlaceCollection>& collections, NameOrder order);

// The longest name the rename dialog allows: 80 for a category, 120 for a collection.
int collectionRenameLimit(bool category);

// The swipe row's key ("collection-swipe-tag-<id>" / "collection-swipe-group-<id>") and the tile's
// ("category-collection-<id>" / "owned-collection-<id>").
QString collectionSwipeKey(const CollectionsTabEntry& entry);
QString collectionTileKey(const CollectionsTabEntry& entry);

// What the tab's controls do; all run the shell's members.
struct CollectionsTabActions {
    std::function<void(NameOrder)> setOrder;
    std::function<void()> add;
    std::function<bool(const CollectionsTabEntry&)> swipeEnabled;
    std::function<void(const CollectionsTabEntry&)> open;
    // Complete when their dialog has closed; the row stays busy meanwhile.
    std::function<QCoro::Task<void>(QWidget* row, const CollectionsTabEntry&)> rename;
    std::function<QCoro::Task<void>(QWidget* row, const CollectionsTabEntry&)> remove;
    // Offers the collection or category to another user; none: no share action.
    std::function<QCoro::Task<void>(QWidget* row, const CollectionsTabEntry&)> share;
};

// The second tab of the home: the heading with the sort menu over the collections and used
// categories (or the empty state), with the central add button for a new collection. Holds no data:
// the shell hands it the entries on every rebuild, and its list model follows them row by row.
class CollectionsTab : public QWidget {
    Q_OBJECT
public:
    explicit CollectionsTab(CollectionsTabActions actions, QWidget* parent = nullptr);
    // A tab takes the room the home gives it and asks for none: its list scrolls and its empty state
    // may clip. (The home's column is sized from its parts' preferred heights while the header
    // wraps text; a tall tab there would hold the column above the window's height.)
    QSize minimumSizeHint() const override { return { 0, 0 }; }
    QSize sizeHint() const override { return { 0, 0 }; }
    bool hasHeightForWidth() const override { return false; }

    // Which controls have their screens in this build (the neighbour entries are known only once the
    // shell stands in the window); a control without one is left out.
    struct Offered {
        bool add = false;
        bool rename = false;
        bool remove = false;
        bool operator==(const Offered&) const = default;
    };
    void setEntries(QList<CollectionsTabEntry> entries, NameOrder order, Offered offered);
    const QList<CollectionsTabEntry>& entries() const { return m_entries; }

    // The rows: painted, with a live row (swipe actions, menu) over the one worked with.
    LiveRowListView* list() const { return m_list; }
    CollectionsListModel* model() const { return m_model; }
    QWidget* emptyState() const { return m_empty; }
    NameOrderMenu* sortMenu() const { return m_sort; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void bindRow(QWidget* row, int index);

    CollectionsTabActions m_actions;
    QList<CollectionsTabEntry> m_entries;
    Offered m_offered;
    NameOrderMenu* m_sort = nullptr;
    QLabel* m_title = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_empty = nullptr;
    CollectionsListModel* m_model = nullptr;
    CollectionRowDelegate* m_delegate = nullptr;
    LiveRowListView* m_list = nullptr;
    bool m_compact = false;
    MainAddButtonOverlay* m_addButton = nullptr;
};

} // namespace orvanta
