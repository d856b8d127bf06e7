/*
 * Keeps a stack of routes, each with a content widget, and shows the topmost page together with
 * what lies above it. pushRoute() records, places and lays out a route before anyone is told;
 * take() is the common way off the stack for pops, removals and closing. A caller awaiting push()
 * resumes when the route's completion receives a value, be it a result or a null one. The rest
 * steers keyboard focus, so that keys reach the navigator and do not land beneath a modal layer.
 */
#include "toolkit/navigator.h"

#include "toolkit/refreshable_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace orvanta {

namespace {

// Set on a route's content widget and pointing back at the route; routeOf() looks for it on the
// way up from any descendant.
constexpr const char* kRouteProperty = "orvanta.route";

// The layer between the pages and a modal route's content: it takes the clicks that miss the content.
class ModalBarrier : public QWidget {
public:
    ModalBarrier(Route* route, QColor color, bool dismissible, QWidget* parent)
        : QWidget(parent)
        , m_route(route)
        , m_color(color)
        , m_dismissible(dismissible)
    {
        setObjectName(QStringLiteral("modal-barrier"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A fully transparent barrier paints nothing but still takes the mouse.
        if (m_color.alpha() == 0)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), m_color);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A press on the content that no part of it took (a row that acts on release, a label)
        // bubbles up to here: it goes on to the navigator, and must not dismiss the route, or the
        // release that would act never arrives.
        if (childAt(event->position().toPoint())) {
            event->ignore();
            return;
        }
        // Accepted whatever follows, so a click beside the content never reaches the pages
        // beneath, even when the route may not be dismissed.
        event->accept();
        if (event->button() != Qt::LeftButton || !m_dismissible || !m_route || !m_route->isCurrent())
            return;
        // The navigator is passed to the coroutine as a parameter, not captured: the lambda object
        // is gone after this statement, while parameters live in the coroutine's frame.
        if (auto* navigator = m_route->navigator())
            runDetached([](QPointer<Navigator> nav) -> QCoro::Task<void> {
                if (nav)
                    co_await nav->maybePop();
            }(navigator));
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    // Keeps the wheel from scrolling a page under the modal layer.
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    QPointer<Route> m_route;
    QColor m_color;
    bool m_dismissible;
};

bool isInside(const QWidget* widget, const QWidget* container)
{
    // The container counts as inside itself; null on either side gives false.
    return widget && container && (widget == container || container->isAncestorOf(widget));
}

} // namespace

Route::Route(QWidget* content, Kind kind, QString name)
    : m_content(content)
    , m_kind(kind)
    , m_name(std::move(name))
{
    if (content)
        content->setProperty(kRouteProperty, QVariant::fromValue<QObject*>(this));
}

Route::~Route()
{
    // A route deleted while on the stack leaves it first, with a null result, so the navigator
    // keeps no pointer to it.
    if (m_navigator)
        m_navigator->take(this, QVariant(), false);
    m_completion.setValue(QVariant());
    // The route owns both widgets. The content of a modal route is a child of the barrier;
    // deleting it first removes it from there, so it is freed once.
    delete m_content.data();
    delete m_barrier;
}

bool Route::isActive() const
{
    // The pointer is set by pushRoute() and cleared when the route leaves the stack, so it doubles
    // as the "on the stack" flag.
    return m_navigator != nullptr;
}

bool Route::isCurrent() const
{
    return m_navigator && m_navigator->currentRoute() == this;
}

bool Route::isFirst() const
{
    return m_navigator && !m_navigator->routes().empty() && m_navigator->routes().front() == this;
}

QRect Route::contentGeometry(const QRect& area) const
{
    return area;
}

QColor Route::barrierColor() const
{
    // Black at alpha 138 of 255, about 54 percent.
    return QColor(0, 0, 0, 0x8A);
}

Navigator::Navigator(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        keepFocusInside(now);
        // A page that rebuilds deletes the control holding the keyboard; the keys then go to the
        // window alone and Escape never reaches this navigator. The page takes the keyboard back.
        Route* current = currentRoute();
        // Applies when the focus vanished from inside the current page, and the lost widget
        // belonged to this navigator rather than to one nested in the page.
        if (now || !old || !current || current->kind() != Route::Kind::page
            || !isInside(old, current->m_content) || Navigator::of(old) != this)
            return;
        const QPointer<Route> route(current);
        // Waits for the next turn of the event loop, when the rebuilding page may have focused
        // something itself. By then the route may be gone or covered, so everything is checked
        // again.
        QTimer::singleShot(0, this, [this, route] {
            if (route && route == currentRoute() && !QApplication::focusWidget()
                && window()->isActiveWindow())
                focusPage(route);
        });
    });
}

Navigator::~Navigator()
{
    // Waiting callers learn that their routes are gone.
    auto routes = m_routes;
    // The member list is emptied before any caller resumes, so code run by setValue() finds an
    // empty stack. Clearing m_navigator keeps ~Route() from calling take() on a navigator being
    // destroyed.
    m_routes.clear();
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        Route* route = *it;
        route->m_navigator = nullptr;
        route->m_completion.setValue(QVariant());
    }
    for (Route* route : routes)
        delete route;
}

Navigator* Navigator::of(const QObject* context, bool root)
{
    Navigator* found = nullptr;
    // The search starts at the context itself. Without `root` it ends at the nearest navigator;
    // with it, the walk goes on and the outermost one wins.
    for (const QObject* object = context; object; object = object->parent()) {
        if (auto* navigator = qobject_cast<Navigator*>(const_cast<QObject*>(object))) {
            found = navigator;
            if (!root)
                break;
        }
    }
    return found;
}

Route* Navigator::routeOf(const QObject* widget)
{
    for (const QObject* object = widget; object; object = object->parent()) {
        const QVariant v = object->property(kRouteProperty);
        if (v.isValid())
            if (auto* route = qobject_cast<Route*>(v.value<QObject*>()))
                return route;
    }
    return nullptr;
}

bool Navigator::isCurrent(const QObject* widget)
{
    Route* route = routeOf(widget);
    return route && route->isCurrent();
}

QCoro::Task<QVariant> Navigator::push(Route* route)
{
    // Fetched before the push, so the wait does not depend on the route, which take() schedules
    // for deletion when it ends.
    Completion<QVariant> completion = route->completion();
    pushRoute(route);
    co_return co_await completion;
}

QCoro::Task<QVariant> Navigator::pushPage(QWidget* page, const QString& name)
{
    return push(new Route(page, Route::Kind::page, name));
}

Route* Navigator::pushRoute(Route* route)
{
    // Read before the new route goes on, since observers are told which route it covered.
    Route* previous = currentRoute();
    route->setParent(this);
    route->m_navigator = this;
    m_routes.push_back(route);
    place(route);
    layoutRoutes();
    updateVisibility();
    route->didPush();
    // Walks a copy, so an observer may add or remove observers while being told. By now the stack,
    // geometry and visibility are settled.
    for (auto* observer : std::vector<NavigatorObserver*>(m_observers))
        observer->didPush(route, previous);
    emit stackChanged();
    return route;
}

void Navigator::place(Route* route)
{
    QWidget* content = route->m_content;
    if (!content)
        return;
    if (route->kind() == Route::Kind::page) {
        content->setParent(this);
    } else if (route->blocksBelow()) {
        // The content becomes a child of the barrier, so presses it does not take bubble up to the
        // barrier and not to a page.
        auto* barrier = new ModalBarrier(route, route->barrierColor(), route->barrierDismissible(), this);
        route->m_barrier = barrier;
        content->setParent(barrier);
        barrier->show();
    } else {
        // A route that does not block gets no barrier: what lies beneath keeps receiving clicks
        // around its content.
        content->setParent(this);
    }
    content->show();
    // Content deleted from outside takes its route off the stack. When the route itself is
    // leaving, m_navigator is already null and this does nothing.
    connect(content, &QObject::destroyed, route, [this, route] {
        if (route->m_navigator == this)
            take(route, QVariant(), false);
    });
    if (route->kind() == Route::Kind::modal) {
        // Guarded: the widget may be deleted while the modal route is open.
        route->setProperty(
            "orvanta.previousFocus", QVariant::fromValue(QPointer<QObject>(QApplication::focusWidget())));
        // Moves the focus after the previous holder was noted above; take() gives it back when the
        // modal route closes.
        content->setFocus(Qt::OtherFocusReason);
        if (!content->hasFocus()) {
            // Give the focus to the first control of the modal content that takes it.
            const auto children = content->findChildren<QWidget*>();
            for (QWidget* child : children)
                if (child->isVisibleTo(content) && child->isEnabled()
                    && (child->focusPolicy() & Qt::TabFocus)) {
                    child->setFocus(Qt::TabFocusReason);
                    break;
                }
        }
    }
}

void Navigator::layoutRoutes()
{
    const QRect area = rect();
    // Raising from bottom to top makes the stacking on screen match the stack. A barrier covers
    // the whole area from its origin, so the same content rectangle fits whether the parent is the
    // barrier or the navigator.
    for (Route* route : m_routes) {
        if (route->m_barrier) {
            route->m_barrier->setGeometry(area);
            route->m_barrier->raise();
        }
        if (QWidget* content = route->m_content) {
            content->setGeometry(route->contentGeometry(area));
            content->raise();
        }
    }
}

void Navigator::updateVisibility()
{
    // Routes below the topmost page are hidden. With page A, page B and a dialog, topPage is 1: A
    // is hidden, B and the dialog show. Without any page it stays -1 and everything shows.
    int topPage = -1;
    for (int i = int(m_routes.size()) - 1; i >= 0; --i)
        if (m_routes[i]->kind() == Route::Kind::page) {
            topPage = i;
            break;
        }
    for (int i = 0; i < int(m_routes.size()); ++i) {
        Route* route = m_routes[i];
        const bool visible = i >= topPage;
        if (route->m_barrier)
            route->m_barrier->setVisible(visible);
        if (route->m_content)
            route->m_content->setVisible(visible);
    }
    Route* current = currentRoute();
    if (current != m_lastCurrent) {
        QPointer<Route> old = m_lastCurrent;
        // Stored before the signals, so a receiver that pushes or pops compares against the new
        // state.
        m_lastCurrent = current;
        // A route that has left the stack is not told here: take() emits its change itself.
        if (old && old->isActive())
            emit old->currentChanged(false);
        if (current)
            emit current->currentChanged(true);
        // Modal routes got their focus in place().
        if (current && current->kind() == Route::Kind::page)
            focusPage(current);
    }
}

void Navigator::focusPage(Route* route)
{
    QWidget* content = route->m_content;
    if (!content || !content->isVisible())
        return;
    // Keys reach this navigator through the focused widget. A page that took over the area while the
    // keyboard stayed on the page beneath it (now hidden), or nowhere, would never hear Escape.
    QWidget* focus = QApplication::focusWidget();
    // Stray means no focus, a hidden holder, one outside any navigator, or one in this navigator
    // but on another route. A visible control in a different navigator keeps the keyboard.
    const bool stray = !focus || !focus->isVisible() || !Navigator::of(focus)
        || (isInside(focus, this) && !isInside(focus, content));
    if (!stray)
        return;
    // The page's own last focused control is preferred, so returning to a page resumes where the
    // user was.
    QWidget* remembered = content->focusWidget();
    if (remembered && remembered->isVisible() && isInside(remembered, content))
        remembered->setFocus(Qt::OtherFocusReason);
    else
        content->setFocus(Qt::OtherFocusReason);
}

bool Navigator::pop(const QVariant& result)
{
    if (!canPop())
        return false;
    // Unlike maybePop(), this does not ask the route's m_willPop.
    take(currentRoute(), result, true);
    return true;
}

QCoro::Task<bool> Navigator::maybePop(const QVariant& resultArgument)
{
    // Copied before any suspension: the caller's value may be a temporary.
    const QVariant result = resultArgument;
    Route* route = currentRoute();
    if (!route || !canPop() || !route->popAllowed())
        co_return false;
    if (route->m_willPop) {
        AliveToken alive = m_alive.token();
        QPointer<Route> guard(route);
        const bool leave = co_await route->m_willPop();
        // While the question was open the navigator or route may have gone, or another route may
        // have come on top; then nothing is popped, even if the answer was yes.
        if (!alive || !guard || currentRoute() != guard.data() || !leave)
            co_return false;
    }
    take(route, result, true);
    co_return true;
}

QCoro::Task<bool> Navigator::mayQuit()
{
    AliveToken alive = m_alive.token();
    // Collected up front as guarded pointers, top route first, because the stack may change while
    // a question is open.
    std::vector<QPointer<Route>> asked;
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it)
        if ((*it)->m_willQuit)
            asked.emplace_back(*it);
    for (const QPointer<Route>& route : asked) {
        if (!route)
            continue;
        // A copy in the coroutine's frame, so the function outlives its route if that is deleted
        // before the answer.
        const std::function<QCoro::Task<bool>()> ask = route->m_willQuit;
        const bool quit = co_await ask();
        // The first refusal ends the round; the routes below are not asked.
        if (!alive || !quit)
            co_return false;
    }
    co_return true;
}

void Navigator::popUntilFirst()
{
    // Pops without asking; each awaiting caller receives a null result.
    while (canPop())
        take(currentRoute(), QVariant(), true);
}

void Navigator::popUntil(const std::function<bool(Route*)>& predicate)
{
    // The predicate sees the current route and is not popped past when it matches. If none
    // matches, the loop ends where canPop() does.
    while (canPop() && !predicate(currentRoute()))
        take(currentRoute(), QVariant(), true);
}

void Navigator::removeRoute(Route* route, const QVariant& result)
{
    // Null or a route of another navigator is ignored. Observers hear didRemove rather than
    // didPop.
    if (route && route->m_navigator == this)
        take(route, result, false);
}

void Navigator::take(Route* route, const QVariant& result, bool notifyAsPop)
{
    auto it = std::find(m_routes.begin(), m_routes.end(), route);
    // A route already taken is not found, which makes a repeated or nested call harmless to the
    // stack.
    if (it == m_routes.end())
        return;
    const bool wasCurrent = route == currentRoute();
    // Unlinked before anything is hidden or announced, so code that runs in response already sees
    // the stack without this route.
    m_routes.erase(it);
    route->m_navigator = nullptr;
    // Lets updateVisibility() treat the route now on top as new and announce it.
    if (route == m_lastCurrent)
        m_lastCurrent = nullptr;
    if (route->m_barrier)
        route->m_barrier->hide();
    if (route->m_content)
        route->m_content->hide();
    Route* previous = currentRoute();
    QWidget* previousFocus
        = qobject_cast<QWidget*>(route->property("orvanta.previousFocus").value<QPointer<QObject>>().data());
    updateVisibility();
    // Comes after updateVisibility(), since the old holder must be visible again to qualify. A
    // modal route removed from under another leaves the focus where it is.
    if (wasCurrent && route->kind() == Route::Kind::modal && previousFocus && isInside(previousFocus, this)
        && previousFocus->isVisible())
        previousFocus->setFocus(Qt::OtherFocusReason);
    for (auto* observer : std::vector<NavigatorObserver*>(m_observers)) {
        if (notifyAsPop)
            observer->didPop(route, previous);
        else
            observer->didRemove(route, previous);
    }
    emit route->currentChanged(false);
    emit route->popped(result);
    emit stackChanged();
    // The awaiting caller resumes inside setValue and may tear this navigator down; the route goes
    // on the next turn, and nothing here is touched after the resume.
    Completion<QVariant> completion = route->m_completion;
    route->deleteLater();
    completion.setValue(result);
}

void Navigator::addObserver(NavigatorObserver* observer)
{
    // Null is ignored and an observer is added once, so it is told once per change.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void Navigator::removeObserver(NavigatorObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void Navigator::watchWindowClose()
{
    QWidget* window = this->window();
    // Calling this again after the navigator moved to another window shifts the filter from the
    // old window to the new one.
    if (m_watchedWindow == window)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    window->installEventFilter(this);
}

void Navigator::closeAll()
{
    // Empties the stack, first route included, without asking; awaiting callers get null results.
    while (!m_routes.empty())
        take(m_routes.back(), QVariant(), false);
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutRoutes();
}

bool Navigator::handleBack()
{
    if (!canPop())
        return false;
    // Popping may have to wait for the route's answer, so it runs detached. True therefore means
    // the key or button was used, not that the route left.
    runDetached([](QPointer<Navigator> nav) -> QCoro::Task<void> {
        if (nav)
            co_await nav->maybePop();
    }(this));
    return true;
}

void Navigator::keyPressEvent(QKeyEvent* event)
{
    // Escape, the Back key, Alt+Left and the platform's close shortcut all count as back. When
    // nothing can be popped, the event goes on to the base class and may reach an outer navigator.
    const bool back = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back
        || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)
        || event->matches(QKeySequence::Close);
    if (back && handleBack()) {
        event->accept();
        return;
    }
    // A list answers F5 itself while it holds the keyboard; from anywhere else on the page (a
    // search field, a button) the key refreshes every list the page shows.
    if (event->matches(QKeySequence::Refresh) && refreshShownLists()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Navigator::refreshShownLists()
{
    Route* current = currentRoute();
    if (!current || !current->m_content)
        return false;
    bool any = false;
    // Covers lists at any depth of the current route's content, but skips hidden ones, such as
    // those on a tab not shown.
    for (RefreshableList* list : current->m_content->findChildren<RefreshableList*>())
        if (list->isVisible()) {
            list->refresh();
            any = true;
        }
    return any;
}

void Navigator::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton && handleBack()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool Navigator::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the close before the window does, so callers are released first; the event
    // is then passed on unchanged.
    if (watched == m_watchedWindow && event->type() == QEvent::Close)
        closeAll();
    return QWidget::eventFilter(watched, event);
}

void Navigator::keepFocusInside(QWidget* now)
{
    Route* current = currentRoute();
    if (!now || !current || current->kind() != Route::Kind::modal || !current->blocksBelow()
        || !current->m_content)
        return;
    // Focus outside this navigator is left alone. The focus change caused below comes back here
    // and ends at this test, as the content lies within the barrier.
    if (!isInside(now, this) || isInside(now, current->m_barrier))
        return;
    // Keyboard focus may not wander onto the pages beneath a modal layer.
    current->m_content->setFocus(Qt::OtherFocusReason);
}

} // namespace orvanta
