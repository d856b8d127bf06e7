/*
 * A tool button whose popup offers one, two or three rows and reports the pick through a callback.
 * rebuild() renews the icon, texts and menu entries from the current theme, language and row
 * count; the constructor, setRows(), theme changes and each show call it.
 */
#include "ui/place_pieces/place_info_rows_menu.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>

namespace orvanta {

namespace {

constexpr char32_t kLineSpacingIcon = 0xe240;

} // namespace

PlaceInfoRowsMenu::PlaceInfoRowsMenu(int rows, std::function<void(int)> onSelected, QWidget* parent)
    : QToolButton(parent)
    , m_rows(rows)
    , m_onSelected(std::move(onSelected))
{
    setObjectName(QStringLiteral("place-info-rows-menu"));
    OrvantaStyle::setVariant(this, ButtonVariant::icon);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::StrongFocus);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("place-info-rows-items"));
    setMenu(m_menu);
    rebuild();
}

void PlaceInfoRowsMenu::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    paintIconFocusRing(this);
}

void PlaceInfoRowsMenu::setRows(int rows)
{
    // Sets the check mark without calling m_onSelected; a value outside 1 to 3 leaves no entry
    // checked.
    m_rows = rows;
    rebuild();
}

void PlaceInfoRowsMenu::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (isThemeEvent(event->type()))
        rebuild();
}

void PlaceInfoRowsMenu::showEvent(QShowEvent* event)
{
    QToolButton::showEvent(event);
    // Picks up whatever texts and theme apply by now, which may differ from those the constructor
    // found.
    rebuild();
}

void PlaceInfoRowsMenu::rebuild()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    setIcon(materialIcon(kLineSpacingIcon, theme.button(ButtonVariant::icon).foreground, 24));
    setIconSize(QSize(24, 24));
    setToolTip(texts.venueDetailsTitle());
    setAccessibleName(texts.venueDetailsTitle());

    // Clearing deletes the old actions the menu owns, and their connections with them, so a pick
    // is reported once.
    m_menu->clear();
    auto* group = new QActionGroup(m_menu);
    group->setExclusive(true);
    const std::pair<int, QString> entries[] = {
        { 1, texts.placeInfoRowsOne() },
        { 2, texts.placeInfoRowsTwo() },
        { 3, texts.placeInfoRowsThree() },
    };
    for (const auto& [value, label] : entries) {
        QAction* action = m_menu->addAction(label);
        action->setObjectName(QStringLiteral("place-info-rows-%1").arg(value));
        action->setCheckable(true);
        action->setChecked(value == m_rows);
        action->setActionGroup(group);
        if (value == m_rows)
            m_menu->setActiveAction(action);
        // m_rows changes before the callback, so rows() already gives the new value inside it. No
        // rebuild is needed, since the exclusive group moves the check mark.
        connect(action, &QAction::triggered, this, [this, value = value] {
            m_rows = value;
            if (m_onSelected)
                m_onSelected(value);
        });
    }
}

} // namespace orvanta
