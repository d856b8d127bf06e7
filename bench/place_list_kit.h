// What the place list benchmarks share: generated places from a fixed seed, the loop run until idle,
// and the series of timings they report, so that their figures stay comparable with each other.
#pragma once

#include "models/place.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>

namespace orvanta::bench {

// Names with accents and several scripts' letters, so that folding and sorting do real work.
inline QList<SavedPlace> generatedPlaces(int count, const QStringList& collectionIds = {})
{
    QRandomGenerator random(7);
    const char* stems[] = { "Café", "Église", "Museo", "Straße", "Zürich", "Colosseo", "Łódź", "Playa" };
    const char* cities[] = { "Roma", "Milano", "Paris", "Berlin", "Lisboa" };
    const char* countries[] = { "IT", "IT", "FR", "DE", "PT" };
    QList<SavedPlace> places;
    places.reserve(count);
    for (int i = 0; i < count; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("p%1").arg(i);
        place.name = QStringLiteral("%1 %2")
                         .arg(QString::fromUtf8(stems[random.bounded(8)]))
                         .arg(random.bounded(100000));
        place.point = { random.bounded(170.0) - 85, random.bounded(350.0) - 175 };
        place.visitStatus = random.bounded(2) ? QStringLiteral("visited") : QStringLiteral("wish");
        const int city = random.bounded(5);
        place.city = QString::fromUtf8(cities[city]);
        place.country = QString::fromUtf8(countries[city]);
        place.address = QStringLiteral("Via Dante %1").arg(i);
        place.collectionIds = collectionIds;
        places.append(place);
    }
    return places;
}

inline double msSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Runs the loop until it has nothing left to do (a few empty passes in a row), or 20 s.
inline void settle()
{
    QElapsedTimer limit;
    limit.start();
    int quiet = 0;
    while (quiet < 3 && limit.elapsed() < 20000) {
        const bool worked = QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
        quiet = worked ? 0 : quiet + 1;
    }
}

struct Series {
    QList<double> ms;
    double median() const
    {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0 : sorted[sorted.size() / 2];
    }
    double longest() const { return ms.isEmpty() ? 0 : *std::max_element(ms.cbegin(), ms.cend()); }
};

// A word typed and deleted again, one keystroke at a time.
inline QStringList keystrokeQueries()
{
    QStringList queries;
    const QString word = QStringLiteral("cafe 12");
    for (int i = 1; i <= word.size(); ++i)
        queries.append(word.left(i));
    for (int i = word.size() - 1; i >= 0; --i)
        queries.append(word.left(i));
    return queries;
}

inline SavedPlace changedStatus(const SavedPlace& place)
{
    SavedPlace changed = place;
    changed.visitStatus
        = place.visitStatus == QLatin1String("visited") ? QStringLiteral("wish") : QStringLiteral("visited");
    return changed;
}

} // namespace orvanta::bench
