#pragma once

#include "models/name_order.h"

#include <QToolButton>
#include <functional>
#include <optional>

class QMenu;

namespace orvanta {

// A menu button (sort-by-letters icon, tooltip `sortOrder`) whose three entries choose a NameOrder;
// the current one is marked. The entry for the list's own order shows the given label, or
// `defaultOrder` without one.
class NameOrderMenu : public QToolButton {
    Q_OBJECT
public:
    NameOrderMenu(NameOrder order, std::function<void(NameOrder)> onChanged,
        std::optional<QString> originalLabel = std::nullopt, QWidget* parent = nullptr);

    NameOrder order() const { return m_order; }
    void setOrder(NameOrder order);
    QMenu* orderMenu() const { return m_menu; }
    // The entry labels in menu order (as shown in the current language).
    QStringList entryLabels() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    NameOrder m_order;
    std::function<void(NameOrder)> m_onChanged;
    std::optional<QString> m_originalLabel;
    QMenu* m_menu;
};

} // namespace orvanta
