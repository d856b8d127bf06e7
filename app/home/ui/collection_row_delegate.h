#pragma once

#include <QStyledItemDelegate>

namespace orvanta {

// Paints the row of one collection or category as the collections tab's rows show it at rest: a
// card with the icon (in the collection's colour), the name on up to two lines, the number of places
// and a chevron; mirrored for right-to-left. Rows are all as tall as a two-line name needs (at least
// 76, 60 in the compact layout), so the view lays out none of them. Over a CollectionsListModel.
// The row under a LiveRowListView's live row is left to it.
class CollectionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowGap = 10;
    static constexpr int kRowInset = 20;

    explicit CollectionRowDelegate(QObject* parent = nullptr);

    void setCompact(bool compact) { m_compact = compact; }

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_compact = false;
};

} // namespace orvanta
