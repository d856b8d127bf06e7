#pragma once

#include <QComboBox>
#include <QToolButton>
#include <QVariant>
#include <functional>

class QMenu;

namespace orvanta {

// A button that opens a menu of entries; choosing one calls `onSelected` with its value. The current
// value, if any, is marked.
class PopupMenuButton : public QToolButton {
    Q_OBJECT
public:
    PopupMenuButton(char32_t icon, const QString& helpText, QWidget* parent = nullptr);

    QAction* addEntry(const QString& label, const QVariant& value, char32_t icon = 0);
    void addSeparator();
    void setCurrentValue(const QVariant& value);
    void setOnSelected(std::function<void(const QVariant&)> onSelected)
    {
        m_onSelected = std::move(onSelected);
    }
    QMenu* entries() const { return m_menu; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* m_menu;
    std::function<void(const QVariant&)> m_onSelected;
};

// A drop-down choosing one value, optionally with a label above it drawn by the caller; it follows the
// theme through the style and the palette.
class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);
    void addEntry(const QString& label, const QVariant& value);
    QVariant currentValue() const { return currentData(); }
    // Selects the entry of `value`; false when there is none.
    bool setCurrentValue(const QVariant& value);
};

} // namespace orvanta
