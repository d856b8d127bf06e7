#pragma once

#include <QFocusFrame>
#include <QObject>
#include <QPointer>

class QWidget;

namespace orvanta {

// The keyboard's place made visible on every focusable widget: a ring in the theme's primary colour
// around the widget that has the focus, while the focus moves by keyboard (a click ends it, as Qt
// does for its own focus marks). Controls that mark their own focus (buttons with panels or rings,
// switches, text fields) keep theirs and get none. Installed once per application.
class KeyboardFocusRing : public QObject {
    Q_OBJECT
public:
    static void install();
    // Marks `widget` as showing its focus itself, so that it gets no ring.
    static void setMarksOwnFocus(QWidget* widget, bool marks = true);
    // Whether a focused `widget` shows its focus without a ring.
    static bool marksOwnFocus(const QWidget* widget);
    // The ring around the widget with the keyboard focus, if one is shown (for tests).
    static QFocusFrame* shownRing();
    // Forgets that the focus last moved by keyboard, as a click does. The mode is the application's,
    // so test programs call this before each case: one case's Tab would otherwise ring the next one's
    // focus.
    static void forgetKeyboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardFocusRing(QObject* parent);
    void follow(QWidget* widget);

    QPointer<QFocusFrame> m_frame;
};

// The ring itself: QFocusFrame follows the widget's geometry, stacking and visibility; this paints
// it in the widget's theme.
class KeyboardFocusFrame : public QFocusFrame {
    Q_OBJECT
public:
    explicit KeyboardFocusFrame(QWidget* parent = nullptr);
    static constexpr int kWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanta
