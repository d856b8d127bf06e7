#pragma once

#include "models/tour.h"
#include "routes/travel_distance.h"

#include <QList>
#include <QString>
#include <memory>

namespace orvanta {

struct TourRouteCacheTestAccess;
namespace detail {
struct TourRouteCacheState;
} // namespace detail

// A tour screen's cache of routed legs: each leg (end points and mode) is routed at most once while
// the screen is open and shared by every caller that asks for it; at most two routing requests run
// at a time, the rest wait in arrival order; each leg gets 15 s from the moment it may start. The
// screen that owns it calls `dispose` when it goes away, after which every waiting and new request
// fails with "Route screen closed".
//
// Its state lives in a block that running requests share, so a leg that ends after the cache is
// gone still hands its slot on and touches nothing freed. Legs that succeeded are kept across a
// change of account: they are geometry, not account data (the map layer itself refuses a request
// that straddles the change).
class TourRouteCache : public TravelDistance {
public:
    static constexpr int kMaxRunning = 2;
    static constexpr qint64 kLegTimeoutMs = 15000;

    explicit TourRouteCache(TravelServices services);
    ~TourRouteCache() override;

    QCoro::Task<TravelRoute> detailedRoute(PlacePoint from, PlacePoint to, QString mode) override;
    // The stops a screen is about to show: forgets every chain registered for batch routing. Screens
    // call it whenever they build their stop list.
    void plan(const QList<TourStop>& stops, const QString& mode);
    void dispose();
    bool isClosed() const;

    // "45.5,9.0>45.0,10.5:walking": coordinates in the shortest text that reads back the same double,
    // so two legs share a key exactly when their end points are the same doubles (-0.0 differs from
    // 0.0) and their modes are equal.
    static QString legKey(const PlacePoint& from, const PlacePoint& to, const QString& mode);
    // "driving:45.0,9.0;45.5,9.5".
    static QString batchKey(const QString& mode, const QList<PlacePoint>& points);

private:
    friend struct TourRouteCacheTestAccess;

    // Routes every leg of `points` together through the edge function the next time one of them is
    // asked for.
    void registerChain(const QList<PlacePoint>& points, const QString& mode);

    std::shared_ptr<detail::TourRouteCacheState> m_state;
};

} // namespace orvanta
