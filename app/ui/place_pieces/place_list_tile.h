#pragma once

#include "models/place.h"
#include "toolkit/tap_surface.h"
#include "ui/shared/archive_swipe_row.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace orvanta {

class ClampedText;
class PlaceLocationText;

// What one place row shows and does. Components are factories: the header is built again when its
// swipe panel opens or closes.
struct PlaceListTileOptions {
    SavedPlace place;
    std::function<void()> onTap;
    std::optional<int> rows; // 1..3; none behaves as 3
    std::function<QWidget*()> leading; // in place of the status symbol
    std::function<QWidget*()> below; // under the row, inside the same card
    std::vector<ArchiveSwipeAction> actions; // revealed by a left swipe
    std::function<QCoro::Task<void>()> onToggleStatus; // run by a right swipe
    std::optional<QString> statusLabel;
};

// The header of a place row: symbol, name, location lines and a chevron. Compact (while the row's
// swipe panel is open) it keeps only the name, at most 2 lines, and the city line.
class PlaceRowHeader : public TapSurface {
    Q_OBJECT
public:
    PlaceRowHeader(const PlaceListTileOptions& options, bool compact, QWidget* parent = nullptr);

    bool isCompact() const { return m_compact; }
    // Whether bind() can show `options` without building anew (same layout: rows 1 or not, the
    // status symbol as leading).
    bool canShow(const PlaceListTileOptions& options) const;
    void bind(const PlaceListTileOptions& options);
    ClampedText* title() const { return m_title; }
    PlaceLocationText* location() const { return m_location; } // null for rows 1
    QWidget* leading() const { return m_leading; } // null when compact
    QWidget* trailing() const { return m_trailing; } // null when compact

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();

    bool m_compact;
    bool m_customLeading = false;
    std::function<void()> m_onTap;
    QLabel* m_chevron = nullptr;
    bool m_hovered = false;
    ClampedText* m_title = nullptr;
    PlaceLocationText* m_location = nullptr;
    QWidget* m_leading = nullptr;
    QWidget* m_trailing = nullptr;
};

// The row of one place in every list of places: the header alone, or inside a swipe row keyed
// "archive-place-" + id (or the name of a place without id) when it has actions or a status swipe;
// `below` follows in the same card. A row can be bound to another place, so long lists reuse it.
class PlaceListTile : public QWidget {
    Q_OBJECT
public:
    explicit PlaceListTile(PlaceListTileOptions options = {}, QWidget* parent = nullptr);
    ~PlaceListTile() override;

    void setOptions(PlaceListTileOptions options);
    const PlaceListTileOptions& options() const { return m_options; }

    // The swipe row, or null when the row has nothing to swipe.
    ArchiveSwipeRow* swipeRow() const { return m_swipe; }
    // The header as shown now (inside the swipe row when there is one).
    PlaceRowHeader* header() const;
    QWidget* belowWidget() const { return m_below; }

    static QString swipeKey(const SavedPlace& place);

private:
    void build();
    ArchiveSwipeRow::Config swipeConfig() const;

    PlaceListTileOptions m_options;
    QWidget* m_card = nullptr;
    ArchiveSwipeRow* m_swipe = nullptr;
    PlaceRowHeader* m_header = nullptr; // when there is no swipe row
    QWidget* m_below = nullptr;
};

} // namespace orvanta
