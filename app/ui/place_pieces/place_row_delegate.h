#pragma once

#include <QImage>
#include <QRect>
#include <QStringList>
#include <QStyledItemDelegate>
#include <algorithm>
#include <functional>

namespace orvanta {

struct SavedPlace;
struct ThemeData;

// A model of its own whose rows show places (beside the cache's list and its filter), so that
// PlaceRowDelegate paints them without a copy through a QVariant.
class PlaceRowSource {
public:
    virtual ~PlaceRowSource() = default;
    // The place row `row` shows; null for a row that shows something else.
    virtual const SavedPlace* placeAtRow(int row) const = 0;

    // The location lines the view paints under a place's name (they follow the view's lines
    // setting and the reader's language, which the model does not know); none: the name alone.
    void setPaintedLines(std::function<QStringList(const SavedPlace&)> lines)
    {
        m_paintedLines = std::move(lines);
    }

protected:
    // The texts a place row paints, name first, for the model's "paintedTexts".
    QStringList paintedTextsOf(const SavedPlace& place) const;

private:
    std::function<QStringList(const SavedPlace&)> m_paintedLines;
};

// Where the parts of a place row lie, in the view's coordinates: the card with its outline, the
// status symbol's slot, the name, the location lines and the chevron. Mirrored for right-to-left.
struct PlaceRowGeometry {
    QRect card;
    QRect leading;
    QRect name;
    QRect cityLine; // empty for one line
    QRect addressLine; // empty below three lines
    QRect chevron;
    QRect below; // inside the card under the place's part; empty without room below
};

// Paints the row of one place as the place rows show it at rest: a card with the status symbol (the
// yellow pin or the place's emoji), the name, up to two location lines and a chevron. All rows of
// one line setting have the same height, so a view of 100,000 places lays out none of them; a name
// or line too long for the row is elided. Works over a PlacesListModel or a PlacesFilterModel.
class PlaceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kBottomGap = 10;
    static constexpr int kLeadingSlot = 34;
    // The photo in place of the symbol, square, with room for the visited badge to overhang.
    static constexpr int kPhotoSize = 46;
    static constexpr int kPhotoSlot = kPhotoSize + 4;

    // The picture a row shows for its place in place of the symbol: null while it loads or when the
    // place has none (the symbol then stands in its place).
    using PhotoOf = std::function<QImage(const SavedPlace& place)>;

    explicit PlaceRowDelegate(QObject* parent = nullptr);

    // The rows setting of the list: 1 (name), 2 (and the city line) or 3 (and the address).
    void setLines(int lines);
    int lines() const { return m_lines; }
    // The room between the view's edges and the cards.
    void setSideMargin(int margin) { m_sideMargin = margin; }
    int sideMargin() const { return m_sideMargin; }
    // Whether the rows' live widget swipes, so that a card is at least a swipe row's height (on by
    // default); a list without swipe actions has its cards as tall as their text.
    void setSwipeRows(bool swipe) { m_swipeRows = swipe; }
    // Photos in place of the symbols while set; none: the symbols.
    void setPhotos(PhotoOf photos) { m_photos = std::move(photos); }
    bool showsPhotos() const { return bool(m_photos); }
    // Room inside the card below the place's own part, for what a list shows under each place (a
    // strip of photos); the place's part keeps its height and the card grows by this much.
    void setCardBelow(int below) { m_cardBelow = std::max(0, below); }
    int cardBelow() const { return m_cardBelow; }

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // `shownLines`: the lines the row's place fills (a place without an address line fills two of
    // three); they stand centred in the row, whose height the setting alone fixes.
    PlaceRowGeometry geometry(const QStyleOptionViewItem& option, int shownLines) const;
    // The location lines the row of `place` paints under its name in `view`, as they are painted.
    QStringList paintedLines(const SavedPlace& place, const QWidget* view) const;
    // The height of every row for the theme's fonts.
    int rowHeight(const ThemeData& theme) const;

    // The place an index of either places model, or of a PlaceRowSource, shows; null otherwise.
    static const SavedPlace* placeOf(const QModelIndex& index);

private:
    // The photo, else the status symbol, centred in its slot; `surface` rings the visited badge.
    void paintLeading(QPainter* painter, const QStyleOptionViewItem& option, const SavedPlace& place,
        const QRect& slot, const QColor& surface) const;

    int m_lines = 3;
    int m_sideMargin = 0;
    bool m_swipeRows = true;
    int m_cardBelow = 0;
    PhotoOf m_photos;
};

} // namespace orvanta
