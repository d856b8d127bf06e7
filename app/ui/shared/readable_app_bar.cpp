/*
 * Keeps an app bar tall enough for its wrapped title. On show, the bar starts watching its
 * top-level window, and each resize of that window calls `relayoutFor`. That turns the window's
 * width and the number of actions into side space, title width and finally bar height, and hands
 * the results to `AppBar`.
 */
#include "ui/shared/readable_app_bar.h"

#include "toolkit/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>

namespace orvanta {

// None or one action gives 56, two give 96 and three give 144.
int readableAppBarSideSpace(int actionCount)
{
    return std::max(56, 48 * actionCount);
}

// The side space counts twice because the title is centred: at 360 wide with two actions, 360 - 2
// * (96 + 16) = 136.
int readableAppBarTitleWidth(int screenWidth, int actionCount)
{
    return std::max(1, screenWidth - 2 * (readableAppBarSideSpace(actionCount) + 16));
}

int readableAppBarHeight(
    const QString& title, const QFont& font, int titleWidth, Qt::LayoutDirection direction)
{
    QTextLayout layout(title, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    // The limit matches the 20 lines given to `setTitleWraps` in the constructor; change both
    // together.
    for (int lines = 0; lines < 20; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(titleWidth);
        height += line.height();
    }
    layout.endLayout();
    return std::max(56, int(std::ceil(height)) + 20);
}

ReadableAppBar::ReadableAppBar(const QString& title, const QList<QWidget*>& actions, QWidget* parent)
    : AppBar(title, parent)
{
    setObjectName(QStringLiteral("readable-app-bar"));
    for (QWidget* action : actions)
        addAction(action);
    setTitleSpacing(8);
    setTitleWraps(true, 20);
}

void ReadableAppBar::relayoutFor(int screenWidth)
{
    const ThemeData& theme = Theme::of(this);
    const QFont font = theme.text.titleLarge.font(theme.fontFamilies);
    const int actionCount = int(actions().size());
    const int titleWidth = readableAppBarTitleWidth(screenWidth, actionCount);
    setReservedSideSpace(readableAppBarSideSpace(actionCount));
    setBarHeight(readableAppBarHeight(title(), font, titleWidth, layoutDirection()));
}

void ReadableAppBar::showEvent(QShowEvent* event)
{
    AppBar::showEvent(event);
    QWidget* top = window();
    // The bar can be shown again under another window, so the filter moves with it and the old
    // window stops driving the height.
    if (top != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = top;
        if (top && top != this)
            top->installEventFilter(this);
    }
    relayoutFor(top ? top->width() : width());
}

bool ReadableAppBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        relayoutFor(m_window->width());
    return AppBar::eventFilter(watched, event);
}

ReadableAppBar* readableAppBar(const QString& title, const QList<QWidget*>& actions, QWidget* parent)
{
    return new ReadableAppBar(title, actions, parent);
}

} // namespace orvanta
