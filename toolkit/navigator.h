#pragma once

#include "core/async.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace orvanta {

class Navigator;

// One entry of a navigator's stack: a page, or a modal layer (dialog, sheet) drawn over the pages.
// Pushing it hands its content to the navigator; popping completes its result and deletes the content.
class Route : public QObject {
    Q_OBJECT
public:
    enum class Kind { page, modal };

    explicit Route(QWidget* content, Kind kind = Kind::page, QString name = {});
    ~Route() override;

    Kind kind() const { return m_kind; }
    QString name() const { return m_name; }
    QWidget* content() const { return m_content; }
    Navigator* navigator() const { return m_navigator; }

    // In a navigator's stack, on top of it, at its bottom.
    bool isActive() const;
    bool isCurrent() const;
    bool isFirst() const;

    // A route that refuses the back action stays until code pops it (the lock page, say).
    void setPopAllowed(bool allowed) { m_popAllowed = allowed; }
    bool popAllowed() const { return m_popAllowed; }
    // Asked before the back action leaves the route; answering false keeps it.
    void setWillPop(std::function<QCoro::Task<bool>()> willPop) { m_willPop = std::move(willPop); }
    // Asked before the program quits at the user's command (work under way, say); false keeps it.
    void setWillQuit(std::function<QCoro::Task<bool>()> willQuit) { m_willQuit = std::move(willQuit); }

    // Completes with the value the route was popped with (an invalid QVariant for none).
    Completion<QVariant> completion() const { return m_completion; }

signals:
    // The route became the current one, or stopped being it.
    void currentChanged(bool current);
    void popped(const QVariant& result);

protected:
    friend class Navigator;
    // Where a modal route puts its content within the navigator's rectangle.
    virtual QRect contentGeometry(const QRect& area) const;
    // Modal routes: the colour of the layer between the pages and the content, and whether a click on
    // it pops the route. A modal route that does not block leaves the pages usable around it.
    virtual QColor barrierColor() const;
    virtual bool barrierDismissible() const { return true; }
    virtual bool blocksBelow() const { return true; }
    // Called once the content is placed, and when it leaves (for entrance and exit movement).
    virtual void didPush() { }

    QPointer<QWidget> m_content;
    QWidget* m_barrier = nullptr;

private:
    Kind m_kind;
    QString m_name;
    Navigator* m_navigator = nullptr;
    bool m_popAllowed = true;
    std::function<QCoro::Task<bool>()> m_willPop;
    std::function<QCoro::Task<bool>()> m_willQuit;
    Completion<QVariant> m_completion;
};

// Told of every change of a navigator's stack.
class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(Route* route, Route* previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didPop(Route* route, Route* previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didRemove(Route* route, Route* previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
};

// A stack of routes in one area of the window. Pages fill the area and only the top page shows;
// modal routes lie over the pages beneath them. The back action (Escape, Ctrl+W, Alt+Left, the mouse's
// back button) pops the current route unless it refuses; a page that becomes current takes the keyboard
// when it was left behind; closing the window completes every waiting result.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The nearest navigator at or above `context`; with `root`, the outermost one.
    static Navigator* of(const QObject* context, bool root = false);
    // The route whose content holds `widget`, or null.
    static Route* routeOf(const QObject* widget);
    // "Is this screen's route the current one": false when `widget` is not in a route.
    static bool isCurrent(const QObject* widget);

    // Pushes `route` and completes with the value it is popped with (none when removed otherwise).
    QCoro::Task<QVariant> push(Route* route);
    // Pushes without waiting; the result can still be awaited through route->completion().
    Route* pushRoute(Route* route);
    QCoro::Task<QVariant> pushPage(QWidget* page, const QString& name = {});

    // Completes with the popped value when it is a T, else none.
    template <typename T> QCoro::Task<std::optional<T>> pushFor(Route* route)
    {
        const QVariant result = co_await push(route);
        // Only a value of exactly that type counts: QVariant would happily read "abc" as 0.
        if (result.metaType() == QMetaType::fromType<T>())
            co_return result.value<T>();
        co_return std::nullopt;
    }

    // Pops the current route with `result`; false when only the first route is left.
    bool pop(const QVariant& result = {});
    // The back action: asks the current route (popAllowed, willPop) first; true when it popped.
    QCoro::Task<bool> maybePop(const QVariant& result = {});
    // Asks the routes, newest first, whether the program may quit; false once one says no.
    QCoro::Task<bool> mayQuit();
    // Pops every route above the first; their results complete with none.
    void popUntilFirst();
    // Pops routes from the top until `predicate` holds for the current one.
    void popUntil(const std::function<bool(Route*)>& predicate);
    // Takes `route` out of the stack wherever it is; its result completes with `result`.
    void removeRoute(Route* route, const QVariant& result = {});

    bool canPop() const { return m_routes.size() > 1; }
    Route* currentRoute() const { return m_routes.empty() ? nullptr : m_routes.back(); }
    const std::vector<Route*>& routes() const { return m_routes; }
    int depth() const { return int(m_routes.size()); }

    void addObserver(NavigatorObserver* observer);
    void removeObserver(NavigatorObserver* observer);

    // Lets closing the top-level window complete every waiting route result first.
    void watchWindowClose();
    // Completes every waiting result with none and empties the stack (the window is closing).
    void closeAll();
    // Places the routes again (a route whose geometry depends on its own animation calls this).
    void relayout() { layoutRoutes(); }

signals:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Route;
    void place(Route* route);
    void layoutRoutes();
    void updateVisibility();
    void take(Route* route, const QVariant& result, bool notifyAsPop);
    void keepFocusInside(QWidget* now);
    void focusPage(Route* route);
    bool handleBack();
    bool refreshShownLists();

    std::vector<Route*> m_routes;
    std::vector<NavigatorObserver*> m_observers;
    Route* m_lastCurrent = nullptr;
    QPointer<QWidget> m_watchedWindow;
    AliveGuard m_alive;
};

} // namespace orvanta
