#pragma once

#include <QWidget>
#include <functional>

namespace orvanta {

// One entry of a group: an icon, the title with its lines below, and on the end side the amount with
// an optional delete button. The whole tile reacts to a tap (and to Enter or Space).
struct JourneyEntryTileArgs {
    QString title;
    // May hold line breaks.
    QString subtitle;
    QString amount;
    char32_t icon = 0;
    std::function<void()> onTap;
    // None: no delete button.
    std::function<void()> onDelete;
    QString deleteTooltip;
    // Object name of the delete button.
    QString deleteKey;
};

class JourneyEntryTile : public QWidget {
    Q_OBJECT
public:
    explicit JourneyEntryTile(JourneyEntryTileArgs args, QWidget* parent = nullptr);

    bool hasDelete() const { return bool(m_args.onDelete); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    JourneyEntryTileArgs m_args;
    QWidget* m_amountColumn = nullptr;
};

} // namespace orvanta
