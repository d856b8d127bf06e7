/*
 * Provides a tool button that pops up a menu of valued entries, and a combo box addressed by value
 * instead of by index. In the button, a chosen action hands its value to the stored callback,
 * while marking the current entry is a separate step done through setCurrentValue().
 */
#include "toolkit/menus.h"

#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"

#include <QMenu>

namespace orvanta {

PopupMenuButton::PopupMenuButton(char32_t icon, const QString& helpText, QWidget* parent)
    : QToolButton(parent)
{
    OrvantaStyle::setVariant(this, ButtonVariant::icon);
    setAutoRaise(true);
    // A press opens the menu at once; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(helpText);
    setAccessibleName(helpText);
    setIcon(materialIcon(icon, Theme::of(this).button(ButtonVariant::icon).foreground, 24));
    setIconSize(QSize(24, 24));
    // setMenu() does not take ownership, so the button is made the menu's parent.
    m_menu = new QMenu(this);
    setMenu(m_menu);
}

void PopupMenuButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    paintIconFocusRing(this);
}

QAction* PopupMenuButton::addEntry(const QString& label, const QVariant& value, char32_t icon)
{
    QAction* action = m_menu->addAction(mnemonicSafe(label));
    // The value is kept on the action for the comparison in setCurrentValue(); the lambda holds
    // its own copy for the callback.
    action->setData(value);
    action->setCheckable(true);
    if (icon)
        action->setIcon(materialIcon(icon, Theme::of(this).colors.onSurfaceVariant, 20));
    connect(action, &QAction::triggered, this, [this, value] {
        // Looked up when the entry is chosen, so the callback may be set or replaced after entries
        // were added.
        if (m_onSelected)
            m_onSelected(value);
    });
    return action;
}

void PopupMenuButton::addSeparator()
{
    m_menu->addSeparator();
}

void PopupMenuButton::setCurrentValue(const QVariant& value)
{
    // Entries whose value differs lose their mark, so a value that matches none leaves the menu
    // unmarked.
    for (QAction* action : m_menu->actions())
        if (!action->isSeparator())
            action->setChecked(action->data() == value);
}

DropDown::DropDown(QWidget* parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("drop-down"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void DropDown::addEntry(const QString& label, const QVariant& value)
{
    addItem(label, value);
}

bool DropDown::setCurrentValue(const QVariant& value)
{
    const int index = findData(value);
    // With no match the present selection stays as it was.
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

} // namespace orvanta
