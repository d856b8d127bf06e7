#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>

class QWidget;

namespace orvanta {

// Where a tip of `tip` goes: moved inside `window` where it fits, and inside `screen` in any case.
QRect tipRectInside(const QRect& tip, const QRect& window, const QRect& screen);

// Shows a widget's help text as a tooltip after the pointer rests on it for `waitMs`, or after a press
// held for `longPressMs`; it stays `showMs`. Plain taps never show it, and a press that showed it does
// not also click. Other input reaches the widget unchanged.
class HelpHint : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int waitMs = 700;
        int longPressMs = 500;
        int showMs = 5000;
    };

    HelpHint(QWidget* target, QString text, Timing timing, Clock* clock = nullptr);
    static HelpHint* attach(QWidget* target, const QString& text, Timing timing, Clock* clock = nullptr);
    static HelpHint* of(const QWidget* target);

    void setText(const QString& text) { m_text = text; }
    QString text() const { return m_text; }
    bool isShowing() const { return m_showing; }
    // Where and what was last shown (tests read it; the tooltip itself is the platform's).
    QString shownText() const { return m_showing ? m_text : QString(); }

signals:
    void shown(const QString& text);
    void hidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void hide();

    QPointer<QWidget> m_target;
    QString m_text;
    Timing m_timing;
    Clock* m_clock;
    std::unique_ptr<Timer> m_waitTimer;
    std::unique_ptr<Timer> m_pressTimer;
    std::unique_ptr<Timer> m_showTimer;
    QPoint m_lastPos;
    bool m_showing = false;
    bool m_swallowRelease = false;
};

} // namespace orvanta
