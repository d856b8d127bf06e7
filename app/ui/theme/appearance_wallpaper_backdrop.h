#pragma once

#include "models/appearance.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <optional>

namespace orvanta {

// Draws the user's faded background photo behind one child and tells everything below whether a
// photo shows (WallpaperVisibility), so cards and rows can let it show through. The photo takes no
// input and is not part of the accessibility tree: it is painted, not a widget.
class AppearanceWallpaperBackdrop : public QWidget {
    Q_OBJECT
public:
    AppearanceWallpaperBackdrop(
        std::optional<AppearanceWallpaper> wallpaper, QWidget* child, QWidget* parent = nullptr);

    void setWallpaper(std::optional<AppearanceWallpaper> wallpaper);
    const std::optional<AppearanceWallpaper>& wallpaper() const { return m_wallpaper; }
    QWidget* child() const { return m_child; }

    // A photo shows: the record is present, enabled and holds a photo.
    bool showsPhoto() const;
    // The opacity the photo is drawn at (intensity / 100); 0 when none shows or it cannot be decoded.
    qreal photoOpacity() const;

    // Whether the nearest backdrop above `context` shows a photo.
    static bool isVisibleOf(const QObject* context);
    // The surface of a card or row under a backdrop (see cardSurfaceOf in card_surface.h).
    static QColor cardSurfaceOf(const QObject* context, bool insideSection = false);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void decode();

    std::optional<AppearanceWallpaper> m_wallpaper;
    QWidget* m_child;
    QImage m_photo; // null when none shows or the bytes are no image
    QPixmap m_cache; // the photo covered to the current size, washed
    QColor m_cacheWash;
};

} // namespace orvanta
