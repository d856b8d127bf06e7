#include "routes/tour_route_cache.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <deque>

namespace orvanta {

namespace detail {

struct RouteChain {
    QString mode;
    QList<PlacePoint> points;
};

struct TourRouteCacheState {
    TravelServices services;
    QHash<QString, Completion<TravelRoute>> legs;
    std::deque<Completion<void>> waiting;
    int active = 0;
    bool closed = false;
    QHash<QString, RouteChain> batches;
    QSet<QString> failedBatches;

    Clock& clock() const { return services.clock ? *services.clock : Clock::system(); }

    // A finishing task gives its slot straight to the first waiter, so nobody overtakes the queue.
    // The waiter starts from the event loop, after the finishing task has delivered its own result:
    // otherwise a closed cache's queue would fail from its back to its front, each waiter's failure
    // nested inside the hand-over of the one before it.
    void handOver()
    {
        if (waiting.empty()) {
            --active;
            return;
        }
        Completion<void> next = waiting.front();
        waiting.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next]() mutable { next.setValue(); }, Qt::QueuedConnection);
    }

    // Drops a failed leg, unless the key has meanwhile been given to another request.
    bool forget(const QString& key, const Completion<TravelRoute>& leg)
    {
        const auto it = legs.find(key);
        if (it == legs.end() || !it->sameAs(leg))
            return false;
        legs.erase(it);
        return true;
    }
};

} // namespace detail

namespace {

using detail::RouteChain;
using CacheState = std::shared_ptr<detail::TourRouteCacheState>;

QString pointText(const PlacePoint& point)
{
    return numberText(point.latitude) + QLatin1Char(',') + numberText(point.longitude);
}

StateError screenClosed()
{
    return StateError(QStringLiteral("Route screen closed"));
}

// Runs `work` once it holds one of the two slots, and hands the slot on when it ends, whatever the
// outcome. A request that reaches its slot after the cache closed fails and hands it on at once.
template <typename T> QCoro::Task<T> limited(CacheState state, std::function<QCoro::Task<T>()> work)
{
    if (state->closed)
        throw screenClosed();
    if (state->active < TourRouteCache::kMaxRunning) {
        ++state->active;
    } else {
        Completion<void> gate;
        state->waiting.push_back(gate);
        co_await gate;
    }
    std::optional<T> value;
    std::exception_ptr error;
    if (state->closed) {
        error = std::make_exception_ptr(screenClosed());
    } else {
        try {
            value.emplace(co_await work());
        } catch (...) {
            error = std::current_exception();
        }
    }
    state->handOver();
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*value);
}

// One leg through the limiter; its 15 s start when it gets its slot, so time in the queue does not
// count, and the slot passes on when they run out even though the page may still answer later.
QCoro::Task<TravelRoute> calculate(CacheState state, PlacePoint from, PlacePoint to, QString mode)
{
    std::function<QCoro::Task<TravelRoute>()> work = [state, from, to, mode]() {
        return withTimeout<TravelRoute>(TravelDistance::routeLeg(state->services, from, to, mode),
            TourRouteCache::kLegTimeoutMs, {}, state->clock());
    };
    co_return co_await limited<TravelRoute>(state, std::move(work));
}

} // namespace

namespace {

// Settles a single leg for everyone awaiting it; a failure leaves nothing behind, so the next
// request routes the leg again.
QCoro::Task<void> settleLeg(
    CacheState state, QString key, Completion<TravelRoute> leg, PlacePoint from, PlacePoint to, QString mode)
{
    std::exception_ptr error;
    try {
        TravelRoute route = co_await calculate(state, from, to, mode);
        leg.setValue(std::move(route));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    state->forget(key, leg);
    leg.setError(error);
}

// Hands one leg of a chain's answer to those awaiting that leg; when the chain fails the leg is
// forgotten with its chain, which is remembered as failed.
QCoro::Task<void> settleChainLeg(CacheState state, QString key, QString chainKey,
    Completion<QList<TravelRoute>> chain, qsizetype index, Completion<TravelRoute> leg)
{
    std::exception_ptr error;
    try {
        const QList<TravelRoute> legs = co_await chain;
        if (index >= legs.size())
            throw FormatError(QStringLiteral("Route unavailable"));
        leg.setValue(legs[index]);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (state->forget(key, leg)) {
        state->batches.remove(key);
        state->failedBatches.insert(chainKey);
    }
    leg.setError(error);
}

} // namespace

TourRouteCache::TourRouteCache(TravelServices services)
    : TravelDistance(services)
    , m_state(std::make_shared<detail::TourRouteCacheState>())
{
    m_state->services = TravelDistance::services();
}

TourRouteCache::~TourRouteCache()
{
    // An owner that forgot to close still lets its queue drain: the waiters fail in order as the
    // running legs end.
    dispose();
}

QString TourRouteCache::legKey(const PlacePoint& from, const PlacePoint& to, const QString& mode)
{
    return pointText(from) + QLatin1Char('>') + pointText(to) + QLatin1Char(':') + mode;
}

QString TourRouteCache::batchKey(const QString& mode, const QList<PlacePoint>& points)
{
    QStringList parts;
    parts.reserve(points.size());
    for (const PlacePoint& point : points)
        parts << pointText(point);
    return mode + QLatin1Char(':') + parts.join(QLatin1Char(';'));
}

QCoro::Task<TravelRoute> TourRouteCache::detailedRoute(PlacePoint from, PlacePoint to, QString mode)
{
    const CacheState state = m_state;
    const QString key = legKey(from, to, mode);
    if (const auto known = state->legs.constFind(key); known != state->legs.constEnd()) {
        Completion<TravelRoute> shared = *known;
        co_return co_await shared;
    }
    const auto chainEntry = state->batches.constFind(key);
    if (chainEntry == state->batches.constEnd()) {
        Completion<TravelRoute> leg;
        // Entered before the work starts: a leg refused at once must find itself to remove itself.
        state->legs.insert(key, leg);
        settleLeg(state, key, leg, from, to, mode);
        co_return co_await leg;
    }

    const RouteChain chain = *chainEntry;
    const QString chainKey = batchKey(chain.mode, chain.points);
    Completion<QList<TravelRoute>> answer;
    std::function<QCoro::Task<QList<TravelRoute>>()> work
        = [state, chain]() { return TravelDistance::routeChain(state->services, chain.points, chain.mode); };
    for (qsizetype i = 1; i < chain.points.size(); ++i) {
        const QString pairKey = legKey(chain.points[i - 1], chain.points[i], chain.mode);
        Completion<TravelRoute> leg;
        state->legs.insert(pairKey, leg);
        settleChainLeg(state, pairKey, chainKey, answer, i - 1, leg);
    }
    const auto requested = state->legs.constFind(key);
    if (requested == state->legs.constEnd())
        throw FormatError(QStringLiteral("Route unavailable"));
    // Taken before the chain starts: a chain refused at once removes its legs from the table.
    Completion<TravelRoute> mine = *requested;
    settleInto<QList<TravelRoute>>(limited<QList<TravelRoute>>(state, std::move(work)), answer);
    co_return co_await mine;
}

void TourRouteCache::plan(const QList<TourStop>& stops, const QString& mode)
{
    Q_UNUSED(stops);
    Q_UNUSED(mode);
    m_state->batches.clear();
}

void TourRouteCache::dispose()
{
    m_state->closed = true;
    m_state->legs.clear();
    m_state->batches.clear();
    m_state->failedBatches.clear();
}

bool TourRouteCache::isClosed() const
{
    return m_state->closed;
}

void TourRouteCache::registerChain(const QList<PlacePoint>& points, const QString& mode)
{
    for (qsizetype i = 1; i < points.size(); ++i)
        m_state->batches.insert(legKey(points[i - 1], points[i], mode), RouteChain { mode, points });
}

} // namespace orvanta
