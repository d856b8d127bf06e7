/*
 * Runs named value animations on an owner object, and holds the process-wide switches that turn
 * them into immediate jumps. The running animation is remembered in a dynamic property of its
 * owner, which is how a later animate() or stop() with the same name finds it.
 */
#include "toolkit/motion.h"

#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantAnimation>

namespace orvanta {

namespace {
bool g_reduced = false;
bool g_instant = false;

QByteArray animationKey(const char* name)
{
    // For the name "fade" the property is "orvanta.animation.fade".
    return QByteArray("orvanta.animation.") + name;
}
} // namespace

bool Motion::reduced()
{
    return g_reduced;
}

void Motion::setReduced(bool reduced)
{
    g_reduced = reduced;
}

bool Motion::instant()
{
    return g_instant;
}

void Motion::setInstant(bool instant)
{
    g_instant = instant;
}

bool Motion::desktopPrefersReduced()
{
    // The environment variable wins over the file. In the file, "0" or "false" in any case means
    // reduced; "1", a missing key or a missing file does not.
    if (qEnvironmentVariableIntValue("QT_REDUCED_MOTION") == 1)
        return true;
    const QString gtk = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/gtk-3.0/settings.ini");
    if (!QFile::exists(gtk))
        return false;
    QSettings settings(gtk, QSettings::IniFormat);
    const QString value
        = settings.value(QStringLiteral("Settings/gtk-enable-animations")).toString().trimmed();
    return value == QLatin1String("0") || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
}

QVariantAnimation* Motion::animate(QObject* owner, const char* name, const QVariant& from, const QVariant& to,
    int durationMs, std::function<void(const QVariant&)> step, std::function<void()> done, QEasingCurve curve)
{
    const QByteArray key = animationKey(name);
    // Stopped before the instant path too, or an older animation would go on and overwrite the end
    // value.
    stop(owner, name);
    if (reduced() || instant() || durationMs <= 0) {
        step(to);
        if (done)
            done();
        return nullptr;
    }
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    // The owner is the context object, so no step runs once it is destroyed.
    QObject::connect(
        animation, &QVariantAnimation::valueChanged, owner, [step](const QVariant& v) { step(v); });
    QPointer<QObject> guard(owner);
    QObject::connect(animation, &QVariantAnimation::finished, owner, [guard, animation, key, done] {
        // The property is cleared before `done`, which may start a new animation under the same
        // name; the comparison keeps a successor's entry from being wiped.
        if (guard && guard->property(key.constData()).value<QObject*>() == animation)
            guard->setProperty(key.constData(), QVariant());
        animation->deleteLater();
        if (done)
            done();
    });
    owner->setProperty(key.constData(), QVariant::fromValue<QObject*>(animation));
    animation->start();
    return animation;
}

void Motion::stop(QObject* owner, const char* name)
{
    const QByteArray key = animationKey(name);
    if (auto* running
        = qobject_cast<QVariantAnimation*>(owner->property(key.constData()).value<QObject*>())) {
        // Disconnected first, so stopping can reach neither `step` nor `done`. Deletion is
        // deferred because the call may come from within the animation's own step.
        running->disconnect();
        running->stop();
        running->deleteLater();
        owner->setProperty(key.constData(), QVariant());
    }
}

ReducedMotionOverride::ReducedMotionOverride(bool reduced)
    : m_previous(Motion::reduced())
{
    // Overrides nest: each puts back the value it found, provided they end in reverse order.
    Motion::setReduced(reduced);
}

ReducedMotionOverride::~ReducedMotionOverride()
{
    Motion::setReduced(m_previous);
}

} // namespace orvanta
