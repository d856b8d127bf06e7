#pragma once

#include "models/place.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_photo_strips.h"
#include "ui/place_pieces/place_row_delegate.h"
#include "ui/shared/live_row_list_view.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace orvanta {

// A place of the Photos tab with the number of photos it counts for.
struct LocationPhotoEntry {
    SavedPlace place;
    QString key;
    QString signature;
    int count = 0;
    // The place's imported photo links, read from its record once per change of its photo lists:
    // a row painted again reuses them rather than reading the record's JSON.
    QStringList links;

    bool operator==(const LocationPhotoEntry& other) const
    {
        return key == other.key && signature == other.signature && count == other.count
            && place == other.place;
    }
};

// The listed places of the Photos tab, one row each. The tab hands over each new list whole; rows
// are matched by the place's key, so that a place changed, added or removed is that row's
// dataChanged, insertion or removal, and a renamed place moves by leaving and coming back where it
// now sorts. Only a list that shares little with the last (a search typed, another order) starts
// the rows over.
class LocationPhotosModel : public QAbstractListModel, public PlaceRowSource {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the place's id, else its key
        KeyRole,
        CountRole, // int: the photos the place counts for
        RowNameRole, // "photo-location-" and the id: the name of the row's live widget
        PaintedTextsRole, // QStringList: the name and the location lines the view hands over
    };
    Q_ENUM(Role)

    explicit LocationPhotosModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const SavedPlace* placeAtRow(int row) const override;
    const QList<LocationPhotoEntry>& entries() const { return m_entries; }
    const LocationPhotoEntry& entryAt(int row) const { return m_entries.at(row); }
    // The row of the place remembered as `key`, or -1.
    int rowOf(const QString& key) const;
    void setEntries(const QList<LocationPhotoEntry>& entries);

    static QString idOf(const LocationPhotoEntry& entry) { return entry.place.id.value_or(entry.key); }

private:
    // Removes and inserts rows so that the keys read as `entries`' do, keeping the longest run of
    // rows already in that order; false (nothing done) when that would move most rows.
    bool follow(const QList<LocationPhotoEntry>& entries);

    QList<LocationPhotoEntry> m_entries;
};

// Paints a row of the Photos tab: the place row as every list of places paints it, its card grown
// to hold the place's photo strip below (the first pictures that fit, rounded, from the reading
// side), with placeholders while the strip loads.
class LocationPhotosDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr QSize kThumbnail { 112, 84 };
    static constexpr int kStripIndent = 12;
    static constexpr int kStripGap = 8;
    static constexpr int kStripRoom = kThumbnail.height() + kStripIndent;
    // Where the pictures stand in the strip's room, painted or live.
    static constexpr QMargins kStripMargins { kStripIndent, 0, kStripIndent, kStripIndent };

    // The strip in memory for an entry, or none while it loads.
    using StripOf = std::function<std::optional<PlacePhotoStrip>(const LocationPhotoEntry& entry)>;

    LocationPhotosDelegate(PlaceRowDelegate* rows, StripOf strips, QObject* parent = nullptr);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The thumbnails' boxes of a strip in `area`, in strip order from the reading side, as many as
    // fit whole (at least one).
    static QList<QRect> thumbnailBoxes(const QRect& area, Qt::LayoutDirection direction, int count);
    // A strip's pictures in `area` (with the remove buttons of a saved place's), or `count` grey
    // boxes while it has none.
    static void paintStrip(QPainter* painter, const QWidget* widget, const QRect& area,
        Qt::LayoutDirection direction, const std::optional<PlacePhotoStrip>& strip, int count,
        bool removable);

private:
    PlaceRowDelegate* m_rows;
    StripOf m_strips;
};

// The room of the live row's strip, painted as the row's strip was painted: the real strip over it
// hides itself while it loads, and the row would otherwise lose its pictures for that moment.
class LocationPhotoStripBackdrop : public QWidget {
    Q_OBJECT
public:
    LocationPhotoStripBackdrop(std::function<std::optional<PlacePhotoStrip>()> strip, int count,
        bool removable, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<std::optional<PlacePhotoStrip>()> m_strip;
    int m_count;
    bool m_removable;
};

// The Photos tab's rows: every row painted; the row the user works with (under the pointer, or the
// current one for the menu key) gets a live place row over it, with its swipe actions, row menu and
// a real photo strip (open a photo, scroll, remove). Return or a click on a painted row opens the
// place, Delete runs the row's removing entry. The view is as tall as its rows and scrolls inside
// the page's own scroller (with the header above it): `reveal` brings a rectangle of it into view.
class LocationPhotosListView : public LiveRowListView {
    Q_OBJECT
public:
    struct Actions {
        // What the live row of an entry shows and does (its strip included, as `below`).
        std::function<PlaceListTileOptions(const LocationPhotoEntry& entry)> tile;
        std::function<void(const QRect&)> reveal; // a rectangle of the viewport to bring into view
        std::function<int()> pageHeight; // the height of the page's view of the rows
    };

    LocationPhotosListView(
        LocationPhotosModel* model, LocationPhotosDelegate::StripOf strips, Actions actions, QWidget* parent);

    LocationPhotosModel* photosModel() const { return m_model; }
    PlaceRowDelegate* rowDelegate() const { return m_rows; }
    // The place rows setting, 1 to 3 lines.
    void setLines(int lines);
    // The height all rows take.
    int contentHeight() const;
    // The live row, or null when no row is being worked with.
    PlaceListTile* rowWidget() const;
    // Makes the row of `key` the live one (as pointing at it does); false for no such row.
    bool openKey(const QString& key);

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void bindTile(QWidget* holder, const QModelIndex& index) const;
    void runTap(const QModelIndex& index) const;

    LocationPhotosModel* m_model;
    PlaceRowDelegate* m_rows;
    Actions m_actions;
};

} // namespace orvanta
