/*
 * Calls registered functions after a change while allowing the list to change during the calls.
 * Each function sits behind a shared pointer, so a round can walk its own copy of the list and
 * still see what was removed meanwhile. ListenerHandle ties a registration to its own lifetime,
 * and listenWhileAlive stores such a handle in a child of a QObject.
 */
#include "core/change_notifier.h"

#include <algorithm>

namespace orvanta {

Listenable::~Listenable()
{
    *m_alive = false;
}

Listenable::ListenerId Listenable::addListener(Listener listener)
{
    // Ids start at 1 and are not reused, so the 0 of an empty handle matches no listener.
    const ListenerId id = ++m_nextId;
    m_listeners.push_back({ id, std::make_shared<Listener>(std::move(listener)) });
    return id;
}

void Listenable::removeListener(ListenerId id)
{
    auto it
        = std::find_if(m_listeners.begin(), m_listeners.end(), [id](const Entry& e) { return e.id == id; });
    if (it == m_listeners.end())
        return;
    // A round in progress holds its own copy of the list; emptying the function tells it to skip.
    *it->listener = nullptr;
    m_listeners.erase(it);
}

bool Listenable::hasListeners() const
{
    return !m_listeners.empty();
}

void Listenable::notifyListeners()
{
    // A listener may destroy this object; the copy and the alive flag keep the round safe.
    const auto round = m_listeners;
    const auto alive = m_alive;
    // A listener added during the round is missing from the copy and first hears of the next
    // change.
    for (const auto& entry : round) {
        if (!*alive)
            return;
        if (*entry.listener)
            (*entry.listener)();
    }
}

void Listenable::releaseListeners()
{
    // Emptied as well as dropped, so a round still walking its copy skips the rest.
    for (auto& entry : m_listeners)
        *entry.listener = nullptr;
    m_listeners.clear();
}

void ChangeNotifier::dispose()
{
    m_disposed = true;
    releaseListeners();
}

ListenerHandle::ListenerHandle(Listenable* notifier, Listenable::Listener listener)
    : m_notifier(notifier)
    , m_lifetime(notifier->lifetime())
    , m_id(notifier->addListener(std::move(listener)))
{ }

ListenerHandle::~ListenerHandle()
{
    reset();
}

// The source loses its notifier, so its destructor will not remove the listener that now belongs
// here.
ListenerHandle::ListenerHandle(ListenerHandle&& other) noexcept
    : m_notifier(std::exchange(other.m_notifier, nullptr))
    , m_lifetime(std::move(other.m_lifetime))
    , m_id(other.m_id)
{ }

ListenerHandle& ListenerHandle::operator=(ListenerHandle&& other) noexcept
{
    if (this != &other) {
        reset();
        m_notifier = std::exchange(other.m_notifier, nullptr);
        m_lifetime = std::move(other.m_lifetime);
        m_id = other.m_id;
    }
    return *this;
}

void ListenerHandle::reset()
{
    if (m_notifier && !m_lifetime.expired())
        m_notifier->removeListener(m_id);
    m_notifier = nullptr;
    m_lifetime.reset();
}

namespace {

class ListenerHolder : public QObject {
public:
    ListenerHolder(QObject* context, Listenable* notifier, Listenable::Listener listener)
        : QObject(context)
        , m_handle(notifier, std::move(listener))
    { }

private:
    ListenerHandle m_handle;
};

} // namespace

void listenWhileAlive(Listenable* notifier, QObject* context, Listenable::Listener listener)
{
    if (!notifier || !context)
        return;
    // Not leaked: Qt deletes the holder with its parent, the context, and that removes the
    // listener.
    new ListenerHolder(context, notifier, std::move(listener));
}

} // namespace orvanta
