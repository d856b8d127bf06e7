#pragma once

#include "core/json.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>

namespace orvanta {

// One expense as its row shows it.
struct TourCostRow {
    QString id;
    QString title;
    QString subtitle;
    QString amount;
    // A tap opens the expense (the sheet may be edited and the user may change this entry).
    bool opens = false;
    Json entry;

    bool operator==(const TourCostRow&) const = default;
};

// One heading of the list (a day or a category) and its expenses.
struct TourCostSection {
    // "tour-costs-header-" followed by this names the heading: the day number or the category id.
    QString key;
    QString heading;
    QList<TourCostRow> rows;

    bool operator==(const TourCostSection&) const = default;
};

// The expenses of a tour's cost sheet as a tree: each heading a top-level row, its expenses the
// rows below it. A new list of sections with the same headings and expenses in the same order
// changes only the rows whose texts changed; anything else (another grouping, an expense added or
// gone) starts over, which a reload after a write may cause at most once.
class TourCostModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The name the row's live widget takes ("tour-costs-header-…", "tour-cost-row-…").
        RowNameRole,
        SubtitleRole,
        AmountRole,
        OpensRole,
        HeadingRole,
        // QStringList: what the row paints, in reading order: the heading; an expense's title,
        // subtitle and amount.
        PaintedTextsRole,
    };

    explicit TourCostModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    void apply(QList<TourCostSection> sections);
    const QList<TourCostSection>& sections() const { return m_sections; }
    // The expense a row shows, or none for a heading.
    const TourCostRow* rowAt(const QModelIndex& index) const;
    // The index of the row (heading or expense) whose live widget takes `name`.
    QModelIndex indexOfName(const QString& name) const;

private:
    QList<TourCostSection> m_sections;
};

// Paints a heading as the page's title-small line with room above and below, and an expense as
// the bordered list row it would be as a widget: title over subtitle, the amount at the end.
// Mirrored right to left.
class TourCostDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowGap = 10;
    static constexpr int kHeadingGap = 8;

    explicit TourCostDelegate(QWidget* view);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The height of the row at `width`.
    int rowHeight(const QModelIndex& index, int width) const;

private:
    QWidget* m_view;
};

// The expense list of the tour costs page: as tall as its rows, since the page scrolls as a whole,
// headings always open. The row under the pointer (or the one Return, Space or the automation
// opens) carries a live widget, the heading label or the expense's list row, so pressing and
// focusing look as they do elsewhere; the others are painted. A tap on an expense, or Return or
// Space on the current one, asks to open it.
class TourCostList : public QTreeView {
    Q_OBJECT
public:
    explicit TourCostList(QWidget* parent = nullptr);

    TourCostModel* costs() const { return m_model; }
    void apply(QList<TourCostSection> sections);
    // Taps answer only while enabled.
    void setActionsEnabled(bool enabled);
    bool actionsEnabled() const { return m_enabled; }
    // The widget over the live row, or null.
    QWidget* liveRow() const;
    // Makes `index` the live row (an invalid index: none).
    Q_INVOKABLE void openRow(const QModelIndex& index);

signals:
    void expenseTapped(const QString& id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
        const QList<int>& roles = QList<int>()) override;
    void reset() override;

private:
    bool holdsLive() const;
    QWidget* liveWidget(const QModelIndex& index);
    void bindLive();
    void placeLive();
    void fitRows();
    void tap(const QModelIndex& index);

    TourCostModel* m_model;
    TourCostDelegate* m_delegate;
    QPointer<QWidget> m_holder;
    QPersistentModelIndex m_live;
    bool m_enabled = true;
};

} // namespace orvanta
