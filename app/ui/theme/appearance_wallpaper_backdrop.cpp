/*
 * Paints a background photo at partial opacity behind a single child that fills the same
 * rectangle. Setting a wallpaper drops the scaled pixmap and publishes through WallpaperVisibility
 * whether a photo shows. Painting rebuilds that pixmap on demand, when its device-pixel size or
 * the theme's wash colour no longer matches, and applies the opacity only while drawing it.
 */
#include "ui/theme/appearance_wallpaper_backdrop.h"

#include "toolkit/color_scheme.h"
#include "toolkit/theme.h"
#include "ui/theme/card_surface.h"

#include <QPainter>
#include <QResizeEvent>

namespace orvanta {

AppearanceWallpaperBackdrop::AppearanceWallpaperBackdrop(
    std::optional<AppearanceWallpaper> wallpaper, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_child(child)
{
    setObjectName(QStringLiteral("appearance-wallpaper-backdrop"));
    if (m_child) {
        // setParent hides a widget, so the child has to be shown again explicitly.
        m_child->setParent(this);
        m_child->show();
    }
    setWallpaper(std::move(wallpaper));
}

void AppearanceWallpaperBackdrop::setWallpaper(std::optional<AppearanceWallpaper> wallpaper)
{
    const bool photoChanged = !m_wallpaper || !wallpaper || m_wallpaper->photo != wallpaper->photo;
    m_wallpaper = std::move(wallpaper);
    if (photoChanged)
        decode();
    // The cache test in paintEvent compares only size and wash, so a new photo would go unnoticed
    // unless the old pixmap were dropped here.
    m_cache = QPixmap();
    WallpaperVisibility::install(this, showsPhoto());
    update();
}

void AppearanceWallpaperBackdrop::decode()
{
    m_photo = QImage();
    if (showsPhoto())
        m_photo = QImage::fromData(*m_wallpaper->photo);
}

bool AppearanceWallpaperBackdrop::showsPhoto() const
{
    return m_wallpaper && m_wallpaper->showsPhoto();
}

qreal AppearanceWallpaperBackdrop::photoOpacity() const
{
    // Undecodable bytes leave m_photo null; returning 0 for them makes paintEvent stop before it
    // scales a null image. Otherwise an intensity of 35 gives 0.35.
    if (!showsPhoto() || m_photo.isNull())
        return 0;
    return m_wallpaper->intensity / 100.0;
}

bool AppearanceWallpaperBackdrop::isVisibleOf(const QObject* context)
{
    return WallpaperVisibility::isVisibleOf(context);
}

QColor AppearanceWallpaperBackdrop::cardSurfaceOf(const QObject* context, bool insideSection)
{
    return orvanta::cardSurfaceOf(context, insideSection);
}

QSize AppearanceWallpaperBackdrop::sizeHint() const
{
    return m_child ? m_child->sizeHint() : QSize();
}

QSize AppearanceWallpaperBackdrop::minimumSizeHint() const
{
    return m_child ? m_child->minimumSizeHint() : QSize();
}

void AppearanceWallpaperBackdrop::resizeEvent(QResizeEvent* event)
{
    // No layout manages the child, so it gets its geometry here.
    if (m_child)
        m_child->setGeometry(rect());
    m_cache = QPixmap();
    QWidget::resizeEvent(event);
}

void AppearanceWallpaperBackdrop::changeEvent(QEvent* event)
{
    if (isThemeEvent(event->type()))
        m_cache = QPixmap();
    QWidget::changeEvent(event);
}

void AppearanceWallpaperBackdrop::paintEvent(QPaintEvent*)
{
    const qreal opacity = photoOpacity();
    if (opacity <= 0 || width() <= 0 || height() <= 0)
        return;
    const QColor wash = Theme::of(this).scaffoldBackground;
    const qreal dpr = devicePixelRatioF();
    // The cache is measured in device pixels: a widget of 800 × 600 at a ratio of 1.5 needs 1200 ×
    // 900.
    const QSize target = (QSizeF(size()) * dpr).toSize();
    if (m_cache.isNull() || m_cache.size() != target || m_cacheWash != wash) {
        // Cover: scale until both sides are filled, then crop the centre.
        const QImage scaled
            = m_photo.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // For a 1200 × 900 target, a 3000 × 2000 photo scales to 1350 × 900 and the crop starts at
        // x = 75, y = 0.
        QImage covered = scaled
                             .copy((scaled.width() - target.width()) / 2,
                                 (scaled.height() - target.height()) / 2, target.width(), target.height())
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter washer(&covered);
        // Only over the photo's own pixels: transparent parts stay transparent.
        washer.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        washer.fillRect(covered.rect(), withOpacity(wash, 0.25));
        washer.end();
        m_cache = QPixmap::fromImage(covered);
        // Without the ratio, drawPixmap would take device pixels for logical ones and draw the
        // photo too large on scaled screens.
        m_cache.setDevicePixelRatio(dpr);
        m_cacheWash = wash;
    }
    QPainter painter(this);
    painter.setOpacity(opacity);
    painter.drawPixmap(0, 0, m_cache);
}

} // namespace orvanta
