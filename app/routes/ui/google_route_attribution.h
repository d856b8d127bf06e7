#pragma once

#include "routes/travel_distance.h"

#include <QList>
#include <QStringList>
#include <QWidget>

namespace orvanta {

// The attribution under legs the Google provider routed: "Google Maps" in the provider's own style,
// then each distinct warning of those legs once, in order of first appearance. Nothing for legs of
// other providers.
class GoogleRouteAttribution : public QWidget {
    Q_OBJECT
public:
    explicit GoogleRouteAttribution(const QList<TravelRoute>& routes, QWidget* parent = nullptr);

    bool attributes() const { return m_attributes; }
    const QStringList& warnings() const { return m_warnings; }

    static QStringList distinctWarnings(const QList<TravelRoute>& routes);

private:
    bool m_attributes = false;
    QStringList m_warnings;
};

} // namespace orvanta
