#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvanta {

// Something whose listeners are told after each change. Listeners run in the order they were added;
// one may add or remove listeners (itself included) while being told, and a listener removed during a
// round is not called later in that round.
class Listenable {
public:
    using Listener = std::function<void()>;
    using ListenerId = quint64;

    virtual ~Listenable();
    Listenable() = default;
    Listenable(const Listenable&) = delete;
    Listenable& operator=(const Listenable&) = delete;

    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);
    bool hasListeners() const;

    // Expires when the notifier is destroyed; lets holders of a listener id outlive it safely.
    std::weak_ptr<bool> lifetime() const { return m_alive; }

protected:
    void notifyListeners();
    // Drops every listener; later notifications reach nobody.
    void releaseListeners();

private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<Listener> listener;
    };
    std::vector<Entry> m_listeners;
    ListenerId m_nextId = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// An observable state object: it calls notifyListeners() after changing itself.
class ChangeNotifier : public Listenable {
public:
    using Listenable::notifyListeners;

    // Marks the notifier finished: listeners are released and later notifications do nothing.
    virtual void dispose();
    bool isDisposed() const { return m_disposed; }

protected:
    void notify()
    {
        if (!m_disposed)
            notifyListeners();
    }

private:
    bool m_disposed = false;
};

// A single value; listeners are told only when it really changes.
template <typename T> class ValueNotifier : public ChangeNotifier {
public:
    explicit ValueNotifier(T value = T {})
        : m_value(std::move(value))
    { }

    const T& value() const { return m_value; }
    void setValue(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        notify();
    }

private:
    T m_value;
};

// A listener that is removed when this handle goes, or when the notifier goes first.
class ListenerHandle {
public:
    ListenerHandle() = default;
    ListenerHandle(Listenable* notifier, Listenable::Listener listener);
    ~ListenerHandle();
    ListenerHandle(ListenerHandle&& other) noexcept;
    ListenerHandle& operator=(ListenerHandle&& other) noexcept;
    ListenerHandle(const ListenerHandle&) = delete;
    ListenerHandle& operator=(const ListenerHandle&) = delete;

    void reset();
    bool isActive() const { return m_notifier != nullptr; }

private:
    Listenable* m_notifier = nullptr;
    std::weak_ptr<bool> m_lifetime;
    Listenable::ListenerId m_id = 0;
};

// Calls `listener` after every change of `notifier` for as long as `context` exists: the usual way
// for a widget to rebuild when a state it depends on changes. `notifier` must outlive `context` or be
// disposed first (a disposed notifier tells nobody).
void listenWhileAlive(Listenable* notifier, QObject* context, Listenable::Listener listener);

} // namespace orvanta
