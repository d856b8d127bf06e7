/*
 * Offers three orders in a tool button's menu and reports the user's choice through a callback.
 * rebuild() makes the icon, the tooltip and the entries from the theme, the localizations and
 * m_order; it runs at construction, on show, on a theme event and from setOrder(). A pick stores
 * the order before the callback runs, so order() already gives the new value there.
 */
#include "ui/shared/name_order_menu.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>

namespace orvanta {

NameOrderMenu::NameOrderMenu(NameOrder order, std::function<void(NameOrder)> onChanged,
    std::optional<QString> originalLabel, QWidget* parent)
    : QToolButton(parent)
    , m_order(order)
    , m_onChanged(std::move(onChanged))
    , m_originalLabel(std::move(originalLabel))
{
    setObjectName(QStringLiteral("name-order-menu"));
    OrvantaStyle::setVariant(this, ButtonVariant::icon);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::StrongFocus);
    m_menu = new QMenu(this);
    setMenu(m_menu);
    rebuild();
}

void NameOrderMenu::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    paintIconFocusRing(this);
}

// Moves the mark without calling m_onChanged, so an owner can set the order from inside its own
// callback without a loop.
void NameOrderMenu::setOrder(NameOrder order)
{
    m_order = order;
    rebuild();
}

QStringList NameOrderMenu::entryLabels() const
{
    QStringList labels;
    for (QAction* action : m_menu->actions())
        labels << action->text();
    return labels;
}

void NameOrderMenu::showEvent(QShowEvent* event)
{
    QToolButton::showEvent(event);
    // Texts and theme are looked up through this widget, and the lookup at construction may have
    // found no localizations; showing it replaces the fallback labels.
    rebuild();
}

void NameOrderMenu::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (isThemeEvent(event->type()))
        rebuild();
}

void NameOrderMenu::rebuild()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const ThemeData& theme = Theme::of(this);
    setIcon(materialIcon(MaterialIcons::sortByAlpha, theme.button(ButtonVariant::icon).foreground, 24));
    setIconSize(QSize(24, 24));
    const QString tip = l10n ? l10n->sortOrder() : QStringLiteral("Sort");
    setToolTip(tip);
    setAccessibleName(tip);

    // Clearing first keeps repeated rebuilds from adding the three entries again.
    m_menu->clear();
    auto* group = new QActionGroup(m_menu);
    group->setExclusive(true);
    const std::pair<NameOrder, QString> entries[] = {
        { NameOrder::original,
            m_originalLabel.value_or(l10n ? l10n->defaultOrder() : QStringLiteral("Default order")) },
        { NameOrder::ascending, l10n ? l10n->alphabeticalAscending() : QStringLiteral("A-Z") },
        { NameOrder::descending, l10n ? l10n->alphabeticalDescending() : QStringLiteral("Z-A") },
    };
    for (const auto& [order, label] : entries) {
        QAction* action = m_menu->addAction(label);
        action->setCheckable(true);
        action->setChecked(order == m_order);
        action->setActionGroup(group);
        // The exclusive group moves the mark by itself, so no rebuild is needed. Choosing the
        // entry already marked triggers too, and the callback then gets the same order again.
        connect(action, &QAction::triggered, this, [this, order = order] {
            m_order = order;
            if (m_onChanged)
                m_onChanged(order);
        });
    }
}

} // namespace orvanta
