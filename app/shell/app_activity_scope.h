#pragma once

#include "toolkit/navigator.h"

#include <QObject>

namespace orvanta {

class PlacesStore;

// Publishes the data layer for activity records to every screen below a host (the root puts it
// directly inside the appearance scope), so screens without a store of their own can still record.
class AppActivityScope {
public:
    static void install(QObject* host, PlacesStore* store);
    // The store of the nearest scope, or null.
    static PlacesStore* storeOf(const QObject* context);
};

// The main navigator's observer for activity records, made by the root over the store.
class AppActivityNavigationObserver : public NavigatorObserver {
public:
    explicit AppActivityNavigationObserver(PlacesStore* store)
        : m_store(store)
    { }
    PlacesStore* store() const { return m_store; }

private:
    PlacesStore* m_store;
};

} // namespace orvanta
