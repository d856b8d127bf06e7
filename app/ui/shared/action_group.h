#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace orvanta {

// Whether n children of minimum width `minChildWidth` (scaled by the text scale) fit side by side,
// 16 apart, in `availableWidth`.
bool actionGroupFitsRow(double availableWidth, int count, double minChildWidth, double textScale);
// The width a dialog's actions may use in a window `screenWidth` wide: 128 less, within 1..420.
int dialogActionsAvailableWidth(int screenWidth);

// Buttons side by side with equal widths and 16-pixel gaps when they fit, otherwise stacked in the
// given order, each as wide as the group.
class ActionGroup : public QWidget {
    Q_OBJECT
public:
    ActionGroup(const QList<QWidget*>& children, std::optional<int> availableWidth, int minChildWidth,
        QWidget* parent = nullptr);

    // Lays out in a row at the current width.
    bool usesRow() const { return usesRowAt(width()); }
    bool usesRowAt(int width) const;
    void setAvailableWidth(std::optional<int> width);
    const QList<QPointer<QWidget>>& children() const { return m_children; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kGap = 16;

protected:
    // The width the rule compares against (the given one, or the width the parent offers).
    virtual int decisionWidth(int ownWidth) const;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void arrange();
    int rowHeight() const;

    QList<QPointer<QWidget>> m_children;
    std::optional<int> m_availableWidth;
    int m_minChildWidth;
};

// The button row of a dialog: minimum width 72 per button, the available width following the window,
// in a box at most 420 wide. Two or three buttons share a row on a normal window and stack on a
// narrow one or with large text.
class DialogActions : public ActionGroup {
    Q_OBJECT
public:
    explicit DialogActions(const QList<QWidget*>& buttons, QWidget* parent = nullptr);

protected:
    int decisionWidth(int ownWidth) const override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace orvanta
