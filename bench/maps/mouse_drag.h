#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QTest>
#include <QWidget>

// A drag by the mouse as a user makes it: pressed in the middle of `target`, moved up and to the left
// for one second in small steps, released. Answers where it was released.
inline QPoint dragByMouse(QWidget* target)
{
    const QPoint start(target->width() / 2, target->height() / 2);
    QTest::mousePress(target, Qt::LeftButton, {}, start);
    QElapsedTimer timer;
    timer.start();
    QPoint at = start;
    while (timer.elapsed() < 1000) {
        const double f = timer.elapsed() / 1000.0;
        at = start + QPoint(qRound(-520 * f), qRound(-240 * f));
        QTest::mouseMove(target, at);
        QTest::qWait(8);
    }
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
    return at;
}
