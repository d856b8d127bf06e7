#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariant>
#include <functional>

class QVariantAnimation;

namespace orvanta {

// How the program animates. With reduced motion every change is instant: animations jump to their end
// in the same step, so tests and users who asked for calm screens see no movement.
class Motion {
public:
    static bool reduced();
    static void setReduced(bool reduced);
    // The desktop's wish (GTK "gtk-enable-animations", QT_REDUCED_MOTION=1); read once at start by the root.
    static bool desktopPrefersReduced();
    // Animations end in the step they start, while `reduced()` keeps telling the user's wish. The test
    // programs set this so they wait for what an animation leads to rather than for its duration; the
    // program itself always moves.
    static bool instant();
    static void setInstant(bool instant);

    // Durations used across the screens, in milliseconds.
    static constexpr int themeChange = 200;
    static constexpr int snackbarEnter = 250;
    static constexpr int routeTransition = 200;
    static constexpr int sheetTransition = 250;
    static constexpr int stateLayer = 150;

    // Runs `step` with values from `from` to `to` over `durationMs` (instantly with reduced motion),
    // then `done`. The animation is a child of `owner` and stops with it; a running animation of the
    // same `owner` and `name` is replaced. Answers the animation, or null when it ran instantly.
    static QVariantAnimation* animate(QObject* owner, const char* name, const QVariant& from,
        const QVariant& to, int durationMs, std::function<void(const QVariant&)> step,
        std::function<void()> done = {}, QEasingCurve curve = QEasingCurve::OutCubic);
    // Stops the running animation of `owner` and `name`, if any, where it stands; `done` is not called.
    static void stop(QObject* owner, const char* name);
};

// Sets reduced motion for as long as it lives (tests).
class ReducedMotionOverride {
public:
    explicit ReducedMotionOverride(bool reduced = true);
    ~ReducedMotionOverride();

private:
    bool m_previous;
};

} // namespace orvanta
