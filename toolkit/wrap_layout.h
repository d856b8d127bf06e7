#pragma once

#include <QLayout>
#include <QList>

namespace orvanta {

// Lays its items out in rows, starting a new row when the next item would not fit, each row at the
// leading or the trailing edge (mirrored for right-to-left) and its items centred in the row's
// height. Heights follow the width, so a narrow owner grows instead of clipping its items (chips,
// action buttons). Hidden items take no room.
class WrapLayout : public QLayout {
public:
    WrapLayout(QWidget* parent, int gap, Qt::Alignment rows = Qt::AlignLeading);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_gap;
    bool m_trailing;
};

} // namespace orvanta
