#pragma once

#include "ui/shared/live_row_list_view.h"

#include <QHash>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

namespace orvanta {

class GalleryResultsModel;
struct GalleryResultRow;
struct ThemeData;

// Paints the rows of the gallery's results as their widgets show them at rest: a country header
// (divider, choice box, flag, name and photo count), a region heading, a candidate's card
// (thumbnail, title, location and count lines, status, choice box or stored check, types, the
// "choose on map" button) and the line of photos without a position. Rows wrap their texts to the
// view's width; everything is mirrored for right-to-left. The blocks above and below the rows are
// widgets of the view: their rows are as tall as those widgets want to be.
class GalleryResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCardGap = 8;
    static constexpr QSize kThumbnail { 52, 60 };

    explicit GalleryResultDelegate(QAbstractItemView* view);

    // The room between the view's edges and the rows (the page's insets).
    void setInsets(const QMargins& insets) { m_insets = insets; }
    QMargins insets() const { return m_insets; }

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The part of a row's rectangle its content takes: inside the insets.
    QRect content(const QRect& row, const QModelIndex& index) const;

private:
    void paintCountry(
        QPainter* painter, const QStyleOptionViewItem& option, const GalleryResultRow& row) const;
    void paintCandidate(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
        const GalleryResultRow& row) const;
    int rowHeight(const GalleryResultRow& row, int width, const ThemeData& theme) const;
    QPixmap flag(const QString& code) const;

    QAbstractItemView* m_view;
    QMargins m_insets;
    mutable QHash<QString, QPixmap> m_flags;
};

// The list of the gallery's results, head and foot included, over a GalleryResultsModel: the
// delegate paints every row; the row the user works with (under the pointer, or the current one
// for the menu key) gets its real widget over it, built by `liveRow`. Return or Space on a current
// candidate toggles its choice, on a country header folds or unfolds it.
class GalleryResultsView : public LiveRowListView {
    Q_OBJECT
public:
    struct Actions {
        // The widget of a country header or a candidate row; null for rows without one.
        std::function<QWidget*(const GalleryResultRow& row)> liveRow;
        std::function<void(const GalleryResultRow& row)> activate;
    };

    GalleryResultsView(GalleryResultsModel* model, Actions actions, QWidget* parent = nullptr);

    GalleryResultsModel* resultsModel() const { return m_model; }
    GalleryResultDelegate* rowDelegate() const { return m_delegate; }
    void setInsets(const QMargins& insets);
    // The widgets above and below the rows; each replaces the one before (which goes).
    void setBlocks(QWidget* head, QWidget* foot);
    QWidget* head() const { return m_head; }
    QWidget* foot() const { return m_foot; }
    // Scrolls so that `child` (a widget of the head or foot) shows.
    void bringIntoView(QWidget* child);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void bindRow(QWidget* holder, const QModelIndex& index);
    void placeBlocks();

    GalleryResultsModel* m_model;
    GalleryResultDelegate* m_delegate;
    Actions m_actions;
    QPointer<QWidget> m_head;
    QPointer<QWidget> m_foot;
};

} // namespace orvanta
