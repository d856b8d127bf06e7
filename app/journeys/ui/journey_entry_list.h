#pragma once

#include "core/json.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

namespace orvanta {

// What one entry row shows, made once per entry and kept while the entry and what its texts are
// made of stay the same.
struct JourneyEntryRow {
    QString id;
    QString title;
    // May hold line breaks.
    QString subtitle;
    QString amount;
    char32_t icon = 0;
    bool deletable = false;
    // The entry as the backend sent it, handed to whoever opens it.
    Json entry;
    // Identifies the drawn look: equal keys measure and paint alike.
    quint64 key = 0;

    void updateKey();
};

// The entries of a group between an optional header row (first) and footer row (last), which hold
// widgets of their own. A new list of rows is applied by entry id: rows that stay the same cost
// nothing, a changed row is one `dataChanged`, and a run of added or removed rows is one insertion
// or removal, so a view keeps its place and rebuilds nothing it already shows.
class JourneyEntryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubtitleRole,
        AmountRole,
        IconRole,
        DeletableRole,
        KeyRole,
        // The extra rows: 1 header, 2 footer, 0 an entry.
        PartRole,
        // QStringList: what an entry row paints, in reading order (title, subtitle, amount); none
        // for the header and the footer, whose widgets show their own texts.
        PaintedTextsRole,
    };

    explicit JourneyEntryModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the entries; answers whether anything shown changed.
    bool apply(QList<JourneyEntryRow> rows);
    const QList<JourneyEntryRow>& rows() const { return m_rows; }
    // The entry of a model row, or none for the header, the footer and rows out of range.
    const JourneyEntryRow* entryAt(int row) const;
    int rowOf(const QString& id) const;
    int headerRow() const { return 0; }
    int footerRow() const { return int(m_rows.size()) + 1; }

private:
    QList<JourneyEntryRow> m_rows;
};

// Paints an entry row as the group's entry cards look: an outlined card, the kind's icon, the title
// over its lines, the amount in a fixed share of the width on the end side and under it the delete
// button where the row may be deleted. Row heights are measured once per look and width.
class JourneyEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kGap = 14;

    explicit JourneyEntryDelegate(QListView* view);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the delete button of the row drawn in `rect` stands.
    QRect deleteRect(const QRect& rect, const QModelIndex& index, Qt::LayoutDirection direction) const;
    void forgetSizes() { m_heights.clear(); }
    void setHovered(const QPersistentModelIndex& index, bool onDelete);
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    struct Fonts {
        QFont title, subtitle, amount;
    };
    Fonts fonts() const;
    int measure(const QModelIndex& index, int width) const;

    QListView* m_view;
    mutable QHash<quint64, int> m_heights;
    mutable int m_heightsWidth = -1;
    QPersistentModelIndex m_hovered;
    bool m_hoveredDelete = false;
    bool m_enabled = true;
};

// The list view of a group's entries: a tap (or Enter, Space) opens an entry, its delete button (or
// the Delete key) asks to delete it. Builds and paints only the rows in view.
class JourneyEntryList : public QListView {
    Q_OBJECT
public:
    explicit JourneyEntryList(QWidget* parent = nullptr);

    JourneyEntryModel* entries() const { return m_model; }
    JourneyEntryDelegate* delegate() const { return m_delegate; }
    // Holds `widget` in the header or footer row (none: an empty row).
    void setHeader(QWidget* widget);
    void setFooter(QWidget* widget);
    // Taps and deletes answer only while enabled; the rows still scroll.
    void setActionsEnabled(bool enabled);
    bool actionsEnabled() const { return m_enabled; }
    QString deleteTooltip() const { return m_deleteTooltip; }
    void setDeleteTooltip(const QString& text) { m_deleteTooltip = text; }
    // The room left free beside the rows on both sides.
    void setSideMargins(int side) { setViewportMargins(side, 0, side, 0); }
    // Lays the rows out again (after the header or footer changed size).
    void relayout();

signals:
    void tapped(const QString& id);
    void deleteRequested(const QString& id);

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool onDelete(const QModelIndex& index, const QPoint& at) const;
    void placeWidget(int row, QWidget* widget);

    JourneyEntryModel* m_model;
    JourneyEntryDelegate* m_delegate;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_footer;
    QPersistentModelIndex m_pressed;
    QString m_deleteTooltip;
    bool m_enabled = true;
};

} // namespace orvanta
