/*
 * Supplies modal dialogs and bottom sheets as routes of a Navigator. showAppDialog and
 * showBottomSheet take over a content widget, wrap it in a route, push it and wait for the result;
 * closeRoute ends that wait from any widget inside. The routes compute where the content goes, and
 * a sheet also moves in by an animated progress value. AppDialog is a ready-made content widget
 * with title, text, body and action buttons, each button closing its route with a fixed result.
 */
#include "toolkit/dialogs.h"

#include "toolkit/motion.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

// Word-wrapped content gets taller as it gets narrower, so the height for this width is asked
// first of the widget, then of its layout; the plain size hint is the last resort.
int preferredHeight(QWidget* content, int width)
{
    if (content->hasHeightForWidth())
        return content->heightForWidth(width);
    if (auto* layout = content->layout(); layout && layout->hasHeightForWidth())
        return layout->totalHeightForWidth(width);
    return content->sizeHint().height();
}

// The sheet's surface with rounded top corners and the drag handle above the content.
class SheetFrame : public QWidget {
public:
    SheetFrame(QWidget* content, bool handle)
    {
        setObjectName(QStringLiteral("bottom-sheet"));
        auto* layout = new QVBoxLayout(this);
        // The 22 pixels hold the handle that paintEvent draws: 9 above it, 4 for the handle, 9
        // below.
        layout->setContentsMargins(0, handle ? 22 : 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(content);
        m_handle = handle;
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    // A sheet is a menu: Up and Down move between its entries, as in any menu, once the entry
    // holding the keyboard leaves them unused (a field, a list or a scroll area keeps its own).
    // The frame holds the keyboard when the sheet opens, so the first Down enters the entries.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        // Arrow keys of the keypad carry KeypadModifier, so that one is tolerated; Shift, Ctrl and
        // others leave the key to the base class.
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && !(event->modifiers() & ~Qt::KeypadModifier)
            && moveFocus(key == Qt::Key_Down)) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const ThemeData& theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal r = theme.sheetRadius;
        QPainterPath path;
        QRectF area = rect();
        // The shape reaches r below the widget, so its lower rounded corners are cut off and the
        // visible bottom edge is straight.
        path.addRoundedRect(area.adjusted(0, 0, 0, r), r, r);
        painter.fillPath(path, theme.bottomSheetBackground);
        if (m_handle) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(theme.colors.onSurfaceVariant, 0.4));
            painter.drawRoundedRect(QRectF(width() / 2.0 - 16, 9, 32, 4), 2, 2);
        }
    }

private:
    // The next (or previous) control of the sheet that Tab would reach, in the order Tab goes; the
    // ends stay put.
    bool moveFocus(bool down)
    {
        QList<QWidget*> stops;
        // The focus chain is a ring, so the walk ends on coming back to the frame; it also passes
        // widgets outside the sheet, which isAncestorOf filters out.
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
            if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
                && !w->focusProxy())
                stops.append(w);
        if (stops.isEmpty())
            return false;
        const QWidget* focused = QApplication::focusWidget();
        qsizetype at = -1;
        for (qsizetype i = 0; i < stops.size(); ++i)
            if (focused && (stops[i] == focused || stops[i]->isAncestorOf(focused)))
                at = i;
        // With no entry focused, Down enters at the first and Up at the last. With three entries
        // and the last focused, Down gives 3, clamped back to 2.
        const qsizetype next = at < 0 ? (down ? 0 : stops.size() - 1)
                                      : std::clamp<qsizetype>(at + (down ? 1 : -1), 0, stops.size() - 1);
        stops[next]->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    bool m_handle = true;
};

} // namespace

DialogRoute::DialogRoute(QWidget* content, bool barrierDismissible, QString name)
    : Route(content, Kind::modal, std::move(name))
    , m_dismissible(barrierDismissible)
{ }

// Centres the content with 40 pixels free at each side and 24 above and below. In an area 400 wide
// the limit is 320, and a hint of 200 is raised to 280. At 300 wide the limit is 220, and the
// minimum drops to it so that the clamp's bounds stay in order.
QRect DialogRoute::contentGeometry(const QRect& area) const
{
    QWidget* content = m_content;
    if (!content)
        return {};
    const int maxWidth = std::max(1, std::min(560, area.width() - 80));
    const int width = std::clamp(content->sizeHint().width(), std::min(280, maxWidth), maxWidth);
    const int maxHeight = std::max(1, area.height() - 48);
    const int height = std::clamp(preferredHeight(content, width), 1, maxHeight);
    return QRect(
        area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

// The base class is initialised first, so it copies the name before the options are moved from.
SheetRoute::SheetRoute(QWidget* content, SheetOptions options)
    : Route(content, Kind::modal, options.name)
    , m_options(std::move(options))
{ }

QColor SheetRoute::barrierColor() const
{
    return QColor(0, 0, 0, 0x8A);
}

// Without a height factor the sheet is as high as its content, up to 90% of the area. m_progress
// lifts it from below the edge: in an area 800 high starting at 0, a 300-high sheet has its top at
// 800, then 650 at half progress and 500 at the end.
QRect SheetRoute::contentGeometry(const QRect& area) const
{
    QWidget* content = m_content;
    if (!content)
        return {};
    const int width = std::min(area.width(), std::max(1, m_options.maxWidth.value_or(640)));
    int height = 0;
    if (m_options.heightFactor)
        height = int(area.height() * std::clamp(*m_options.heightFactor, 0.0, 1.0));
    else
        height = std::min(preferredHeight(content, width), int(area.height() * 0.9));
    height = std::max(1, height);
    const int y = area.bottom() + 1 - int(height * m_progress);
    return QRect(area.x() + (area.width() - width) / 2, y, width, height);
}

void SheetRoute::didPush()
{
    m_progress = 0.0;
    // The route may be destroyed while the animation runs, so the callback checks it, and its
    // navigator, on each step.
    QPointer<SheetRoute> self(this);
    Motion::animate(this, "enter", 0.0, 1.0, Motion::sheetTransition, [self](const QVariant& v) {
        if (!self)
            return;
        self->m_progress = v.toDouble();
        if (auto* navigator = self->navigator())
            navigator->relayout();
    });
}

AppDialog::AppDialog(const QString& title, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("app-dialog"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 24, 24, 18);
    m_layout->setSpacing(16);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("dialog-title"));
    m_title->setWordWrap(true);
    m_layout->addWidget(m_title);
    setTitle(title);
}

void AppDialog::setTitle(const QString& title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    const ThemeData& theme = Theme::of(this);
    m_title->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
}

void AppDialog::setText(const QString& text)
{
    if (!m_text) {
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("dialog-text"));
        m_text->setWordWrap(true);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Right after the title, so the text comes before a body that was set earlier.
        m_layout->insertWidget(1, m_text);
    }
    m_text->setText(text);
}

void AppDialog::setBody(QWidget* body)
{
    delete m_body;
    m_body = body;
    m_layout->insertWidget(m_text ? 2 : 1, body, 1);
}

// The result is stored in the connection now; an answer known only at click time needs a
// connection of its own. The row is made on first use, and setActionsWidget must run before the
// button is created, because m_actions becomes its parent.
QPushButton* AppDialog::addAction(const QString& text, const QVariant& result, int variant)
{
    if (!m_actionRow) {
        auto* row = new QWidget(this);
        m_actionRow = new QHBoxLayout(row);
        m_actionRow->setContentsMargins(0, 8, 0, 0);
        m_actionRow->setSpacing(8);
        m_actionRow->addStretch(1);
        setActionsWidget(row);
    }
    auto* button = new QPushButton(mnemonicSafe(text), m_actions);
    OrvantaStyle::setVariant(button, variant < 0 ? ButtonVariant::text : static_cast<ButtonVariant>(variant));
    m_actionRow->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, result] { closeRoute(this, result); });
    return button;
}

void AppDialog::setActionsWidget(QWidget* actions)
{
    if (m_actions && m_actions != actions)
        delete m_actions;
    m_actions = actions;
    m_layout->addWidget(actions);
}

// Picks the button Enter stands for: the default one, otherwise the last that is not hidden. If
// the button picked is disabled the answer is null, so Enter never falls through to another, such
// as Cancel.
QAbstractButton* AppDialog::confirmingAction() const
{
    if (!m_actions)
        return nullptr;
    const QList<QPushButton*> buttons = m_actions->findChildren<QPushButton*>();
    QPushButton* chosen = nullptr;
    for (QPushButton* button : buttons) {
        if (button->isHidden())
            continue;
        if (button->isDefault())
            return button->isEnabled() ? button : nullptr;
        chosen = button;
    }
    return chosen && chosen->isEnabled() ? chosen : nullptr;
}

void AppDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // A field that handled Enter itself may have closed the dialog already: only the current one acts.
    const Route* route = Navigator::routeOf(this);
    // Auto-repeat is ignored so that an Enter key still held from opening the dialog does not
    // confirm it. A focused button inside the dialog goes before the confirming one.
    if (enter && modifiers == Qt::NoModifier && !event->isAutoRepeat() && route && route->isCurrent()) {
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        QAbstractButton* pressed
            = focused && isAncestorOf(focused) && focused->isEnabled() ? focused : confirmingAction();
        if (pressed) {
            pressed->click();
            event->accept();
            return;
        }
    }
    QFrame::keyPressEvent(event);
}

void AppDialog::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.surfaceContainerHigh);
    painter.drawRoundedRect(QRectF(rect()), theme.dialogRadius, theme.dialogRadius);
}

// Takes ownership of the content: with no navigator to show it in, it is deleted and an empty
// result returned.
QCoro::Task<QVariant> showAppDialog(QWidget* context, QWidget* content, bool barrierDismissible, bool useRoot)
{
    Navigator* navigator = Navigator::of(context, useRoot);
    if (!navigator) {
        delete content;
        co_return QVariant();
    }
    co_return co_await navigator->push(new DialogRoute(content, barrierDismissible));
}

QCoro::Task<QVariant> showBottomSheet(
    QWidget* context, QWidget* content, const SheetOptions& options, bool useRoot)
{
    Navigator* navigator = Navigator::of(context, useRoot);
    if (!navigator) {
        delete content;
        co_return QVariant();
    }
    auto* frame = new SheetFrame(content, options.showDragHandle);
    // The options are a reference, so they are copied into the route before the coroutine suspends
    // and must not be read after it.
    co_return co_await navigator->push(new SheetRoute(frame, options));
}

// Popping takes the top route, so it is used just when this widget's route is current and may be
// popped. Otherwise the route is removed by identity, leaving others above it in place. Returns
// false when there is no route or navigator.
bool closeRoute(QWidget* widget, const QVariant& result)
{
    Route* route = Navigator::routeOf(widget);
    if (!route || !route->navigator())
        return false;
    if (route->isCurrent() && route->navigator()->canPop())
        route->navigator()->pop(result);
    else
        route->navigator()->removeRoute(route, result);
    return true;
}

} // namespace orvanta
