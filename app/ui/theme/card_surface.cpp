/*
 * Publishes a flag as a dynamic property on a host and finds it again by walking up the parent
 * chain, so the nearest publisher wins. Card colours follow from that flag and the theme's
 * surface.
 */
#include "ui/theme/card_surface.h"

#include "toolkit/color_scheme.h"
#include "toolkit/theme.h"
#include "toolkit/widget_tree.h"

#include <QCoreApplication>
#include <QVariant>

namespace orvanta {

namespace {
constexpr const char* kProperty = "orvanta.wallpaperVisible";
}

QEvent::Type WallpaperVisibility::changeEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void WallpaperVisibility::install(QObject* host, bool showing)
{
    const QVariant previous = host->property(kProperty);
    if (previous.isValid() && previous.toBool() == showing)
        return;
    // Read before the property is set, while the host still inherits from above: a first install
    // that repeats the inherited value stores it but sends no event.
    const bool before = isVisibleOf(host);
    host->setProperty(kProperty, showing);
    if (before == showing)
        return;
    sendToTree(host, changeEvent(), TreeWalk::skipRoot);
}

bool WallpaperVisibility::isVisibleOf(const QObject* context)
{
    for (const QObject* object = context; object; object = object->parent()) {
        const QVariant v = object->property(kProperty);
        if (v.isValid())
            return v.toBool();
    }
    return false;
}

QColor cardSurfaceOf(const QObject* context, bool insideSection)
{
    const QColor surface = Theme::of(context).colors.surface;
    if (insideSection)
        return withOpacity(surface, 0.64);
    // The blend ends up about 0.76 opaque: 0.64 + 0.36 × 0.34.
    if (WallpaperVisibility::isVisibleOf(context))
        return alphaBlend(withOpacity(surface, 0.64), withOpacity(surface, 0.34));
    return surface;
}

} // namespace orvanta
