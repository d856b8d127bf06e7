/*
 * Lays out and paints the bar at the top of a page by hand, without a QLayout. The setters store
 * their value and call arrange(), which places the leading control, the actions and the title, and
 * also makes or removes the automatic back button from the navigator's state at that moment.
 * applyTheme() ends in arrange() too, because the title's font decides its height. Positions are
 * worked out from left to right and then mirrored for right-to-left layouts.
 */
#include "toolkit/app_bar.h"

#include "core/scope.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace orvanta {

AppBar::AppBar(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("app-bar"));
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("app-bar-title"));
    // Keeps a title that contains markup characters from being read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyTheme();
}

void AppBar::setTitle(const QString& title)
{
    m_title->setText(title);
    arrange();
}

QString AppBar::title() const
{
    return m_title->text();
}

void AppBar::addAction(QWidget* action)
{
    action->setParent(this);
    // Changing the parent hides a widget, so it has to be shown again. The bar now owns it.
    action->show();
    m_actions << action;
    arrange();
}

void AppBar::setLeading(QWidget* leading)
{
    // Set even for null, and never cleared here: after the first call the automatic back button
    // stays away. A replaced control is deleted later, as this may run from its own signal.
    m_explicitLeading = true;
    if (m_leading && m_leading != leading)
        m_leading->deleteLater();
    m_leading = leading;
    if (leading) {
        leading->setParent(this);
        leading->show();
    }
    arrange();
}

void AppBar::setAutomaticBack(bool automatic)
{
    m_automaticBack = automatic;
    arrange();
}

QWidget* AppBar::leading() const
{
    return m_explicitLeading ? m_leading.data() : m_backButton.data();
}

void AppBar::setTitleSpacing(int spacing)
{
    m_titleSpacing = spacing;
    arrange();
}

void AppBar::setReservedSideSpace(int side)
{
    m_reservedSide = side;
    arrange();
}

void AppBar::setBarHeight(int height)
{
    m_height = std::max(1, height);
    // The height policy is Fixed, so a surrounding layout takes the new height from sizeHint() and
    // has to be told that it changed.
    updateGeometry();
    arrange();
}

void AppBar::setTitleWraps(bool wraps, int maxLines)
{
    m_title->setWordWrap(wraps);
    m_maxLines = std::max(1, maxLines);
    arrange();
}

QSize AppBar::sizeHint() const
{
    return QSize(200, m_height);
}

void AppBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The bar may have been given its place in the page after construction, so the theme and the
    // route are looked up again here.
    applyTheme();
}

void AppBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void AppBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isThemeEvent(event->type()) || event->type() == QEvent::LayoutDirectionChange)
        applyTheme();
}

void AppBar::applyTheme()
{
    const ThemeData& theme = Theme::of(this);
    m_title->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, theme.appBarForeground);
    m_title->setPalette(palette);
    arrange();
}

QString backButtonText(const QObject* context)
{
    const ToolkitTexts* texts = Scope<ToolkitTexts>::maybeOf(context);
    // An empty published word counts as missing and gives way to the built-in one.
    return texts && !texts->back.isEmpty() ? texts->back : ToolkitTexts().back;
}

void AppBar::arrange()
{
    // The back button appears while the page's navigator can go back and the page is not its first.
    Route* route = Navigator::routeOf(this);
    const bool wantsBack
        = m_automaticBack && !m_explicitLeading && route && route->isActive() && !route->isFirst();
    if (wantsBack && !m_backButton) {
        auto* back = new IconButton(MaterialIcons::arrowBack, backButtonText(this), this);
        back->setObjectName(QStringLiteral("app-bar-back"));
        connect(back, &QAbstractButton::clicked, this, [this] {
            // Looked up at the click, not when the button was made. The coroutine takes a QPointer
            // as a parameter, which lives in its frame and turns null if the navigator is gone
            // before it runs.
            if (Navigator* navigator = Navigator::of(this))
                runDetached([](QPointer<Navigator> nav) -> QCoro::Task<void> {
                    if (nav)
                        co_await nav->maybePop();
                }(navigator));
        });
        m_backButton = back;
        // Made once the page is on its way in, the button would join the focus chain at the
        // window's end: it is the first thing on the page to reach with Tab.
        // The bar itself takes no keyboard, and Qt orders only widgets that do: for the moment of
        // the move it does.
        const Qt::FocusPolicy policy = focusPolicy();
        setFocusPolicy(Qt::TabFocus);
        QWidget::setTabOrder(this, back);
        setFocusPolicy(policy);
        back->show();
    } else if (!wantsBack && m_backButton) {
        // Gone at once, not when the event loop next deletes: a page that blocks its back action
        // must not show the button meanwhile.
        m_backButton->hide();
        // Deferred because the button may still be delivering its click. Clearing the pointer lets
        // a later call make a new one.
        m_backButton->deleteLater();
        m_backButton = nullptr;
    }

    const ThemeData& theme = Theme::of(this);
    const QRect area = rect();
    int left = 4;
    if (QWidget* lead = leading()) {
        const QSize s = lead->sizeHint();
        lead->setGeometry(QStyle::visualRect(
            layoutDirection(), area, QRect(left, (m_height - s.height()) / 2, s.width(), s.height())));
        left += s.width();
    }
    int right = area.width() - 4;
    // Placed from the end inwards, so the actions read in the order they were added. In a bar 400
    // wide with two actions of 40, the last stands at 356 and the first at 316.
    for (auto it = m_actions.rbegin(); it != m_actions.rend(); ++it) {
        // Skips deleted actions and those hidden on purpose. isVisible() would not do: it is also
        // false for every action while the bar itself is not yet shown.
        if (!*it || (*it)->isHidden())
            continue;
        const QSize s = (*it)->sizeHint();
        right -= s.width();
        (*it)->setGeometry(QStyle::visualRect(
            layoutDirection(), area, QRect(right, (m_height - s.height()) / 2, s.width(), s.height())));
    }
    int titleLeft = leading() ? left + m_titleSpacing : 16;
    int titleRight = right - 16;
    int titleWidth = std::max(1, titleRight - titleLeft);
    const bool centre = theme.appBarCenterTitle;
    if (m_reservedSide >= 0) {
        // A reserved side overrides the fitting below, and 0 counts as one. With 50 in a bar 400
        // wide, the title starts at 66 and is 268 wide.
        titleLeft = m_reservedSide + 16;
        titleWidth = std::max(1, area.width() - 2 * titleLeft);
    } else if (centre) {
        // Centred in the bar as a whole, keeping clear of both sides.
        const int side = std::max(titleLeft, area.width() - titleRight);
        // The wider side is kept free on both sides. In a bar 400 wide, a leading control of 40
        // and default spacing need 60, two actions of 40 need 100, so the title runs from 100 to
        // 300.
        titleLeft = side;
        titleWidth = std::max(1, area.width() - 2 * side);
    }
    m_title->setAlignment((centre ? Qt::AlignHCenter : Qt::AlignLeading) | Qt::AlignVCenter);
    const int lineHeight = m_title->fontMetrics().lineSpacing();
    // Wrapped text gets the height it needs, up to the line limit and never more than the bar.
    // Needing 72 at 24 a line with two lines allowed gives 48.
    const int titleHeight = std::min(m_height,
        m_title->wordWrap() ? std::min(m_title->heightForWidth(titleWidth), lineHeight * m_maxLines)
                            : lineHeight);
    m_title->setGeometry(QStyle::visualRect(
        layoutDirection(), area, QRect(titleLeft, (m_height - titleHeight) / 2, titleWidth, titleHeight)));
}

void AppBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).appBarBackground);
}

} // namespace orvanta
