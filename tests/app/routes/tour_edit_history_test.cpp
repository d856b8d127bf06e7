// The map editor's undo memory: what each call sequence hands back, how many steps stay on each side,
// and that remembered states are copies.
#include "routes/tour_edit_history.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

TourStop historyStop(const QString& key, int day = 1)
{
    SavedPlace place;
    place.name = key;
    place.point = { 45.0, 9.0 };
    return TourStop(place, key, std::nullopt, day);
}

// The editor's state as a list of keys ("a b c"); each edit appends the edit's number as a key.
QList<TourStop> stopsOf(const QString& keys)
{
    QList<TourStop> stops;
    for (const QString& key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        stops.append(historyStop(key));
    return stops;
}

QString keysOf(const QList<TourStop>& stops)
{
    QStringList keys;
    for (const TourStop& stop : stops)
        keys.append(stop.key);
    return keys.join(QLatin1Char(' '));
}

// Runs `calls` ("e" edit, "u" undo, "r" redo) on an editor that starts with no stops and the
// `saved` source; an edit appends a stop named by its count and makes the source mixed.
struct Outcome {
    QString keys;
    TourPlaceSource source;
    qsizetype undo;
    qsizetype redo;
    QString lastReturned; // "none" when the last undo or redo gave nothing
};

Outcome run(const QString& calls)
{
    TourEditHistory history;
    QList<TourStop> stops;
    TourPlaceSource source = TourPlaceSource::saved;
    int edits = 0;
    QString lastReturned;
    for (const QChar call : calls) {
        if (call == QLatin1Char('e')) {
            history.beforeEdit(stops, source);
            stops.append(historyStop(QString::number(++edits)));
            source = TourPlaceSource::mixed;
            continue;
        }
        const std::optional<TourEditSnapshot> back
            = call == QLatin1Char('u') ? history.undo(stops, source) : history.redo(stops, source);
        if (!back) {
            lastReturned = QStringLiteral("none");
            continue;
        }
        stops = back->stops;
        source = back->source;
        lastReturned = keysOf(stops);
    }
    return { keysOf(stops), source, history.undoSize(), history.redoSize(), lastReturned };
}

} // namespace

TEST(TourEditHistory, CallSequences)
{
    const QString hundredAndOne = QString(101, QLatin1Char('e'));
    QStringList numbers;
    for (int i = 1; i <= 101; ++i)
        numbers.append(QString::number(i));
    const QString allHundredAndOne = numbers.join(QLatin1Char(' '));
    const struct {
        QString calls;
        QString keys;
        TourPlaceSource source;
        qsizetype undo;
        qsizetype redo;
        QString lastReturned;
    } cases[] = {
        { QStringLiteral("u"), QString(), TourPlaceSource::saved, 0, 0, QStringLiteral("none") },
        { QStringLiteral("r"), QString(), TourPlaceSource::saved, 0, 0, QStringLiteral("none") },
        { QStringLiteral("eer"), QStringLiteral("1 2"), TourPlaceSource::mixed, 2, 0,
            QStringLiteral("none") },
        // The source comes back with the stops.
        { QStringLiteral("eu"), QString(), TourPlaceSource::saved, 0, 1, QString() },
        { QStringLiteral("eeu"), QStringLiteral("1"), TourPlaceSource::mixed, 1, 1, QStringLiteral("1") },
        // Undo then redo: the same stops, source and stack sizes as before the undo.
        { QStringLiteral("eeur"), QStringLiteral("1 2"), TourPlaceSource::mixed, 2, 0,
            QStringLiteral("1 2") },
        { QStringLiteral("eeuur"), QStringLiteral("1"), TourPlaceSource::mixed, 1, 1, QStringLiteral("1") },
        // A new edit after an undo forgets what was undone.
        { QStringLiteral("eeuer"), QStringLiteral("1 3"), TourPlaceSource::mixed, 2, 0,
            QStringLiteral("none") },
        { QStringLiteral("eeuuu"), QString(), TourPlaceSource::saved, 0, 2, QStringLiteral("none") },
        // 101 edits: 100 undo steps, ending at the state before the second edit.
        { hundredAndOne + QString(100, QLatin1Char('u')), QStringLiteral("1"), TourPlaceSource::mixed, 0, 100,
            QStringLiteral("1") },
        { hundredAndOne + QString(101, QLatin1Char('u')), QStringLiteral("1"), TourPlaceSource::mixed, 0, 100,
            QStringLiteral("none") },
        { hundredAndOne + QString(100, QLatin1Char('u')) + QString(100, QLatin1Char('r')), allHundredAndOne,
            TourPlaceSource::mixed, 100, 0, allHundredAndOne },
    };
    for (const auto& c : cases) {
        const Outcome outcome = run(c.calls);
        const std::string label
            = c.calls.left(12).toStdString() + "… (" + std::to_string(c.calls.size()) + ")";
        EXPECT_EQ(outcome.keys, c.keys) << label;
        EXPECT_EQ(outcome.source, c.source) << label;
        EXPECT_EQ(outcome.undo, c.undo) << label;
        EXPECT_EQ(outcome.redo, c.redo) << label;
        EXPECT_EQ(outcome.lastReturned, c.lastReturned) << label;
    }
}

TEST(TourEditHistory, RememberedStatesAreCopies)
{
    TourEditHistory history;
    QList<TourStop> stops = stopsOf(QStringLiteral("a b"));
    history.beforeEdit(stops, TourPlaceSource::saved);
    // The editor changes its own stops in place after the edit began.
    stops[0].day = 3;
    stops[0].connection = TourConnection { QStringLiteral("boat"), PlacePoint { 44, 8 } };
    stops.append(historyStop(QStringLiteral("c")));

    std::optional<TourEditSnapshot> back = history.undo(stops, TourPlaceSource::mixed);
    ASSERT_TRUE(back);
    EXPECT_EQ(keysOf(back->stops), QStringLiteral("a b"));
    EXPECT_EQ(back->stops[0].day, 1);
    EXPECT_FALSE(back->stops[0].connection);

    // Changing the restored stops leaves the state waiting for redo alone, and the other way round.
    back->stops[1].day = 7;
    stops[2].day = 9;
    const std::optional<TourEditSnapshot> forward = history.redo(back->stops, back->source);
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->stops[0].day, 3);
    EXPECT_EQ(forward->stops[2].day, 1);
    const std::optional<TourEditSnapshot> again = history.undo(forward->stops, forward->source);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->stops[1].day, 7);
}
