#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace orvanta {

// The drawings of the sign-in screens. They are vector art drawn at any size, so the product mark
// and the provider logos stay sharp at every scale factor without shipping bitmaps per density.
enum class Artwork {
    orvantaLogo, // the product's mark ("assets/branding/orvanta_header_logo.png")
    googleG, // the provider mark of the Google button ("assets/branding/google_g.png")
    appleLogo, // the provider mark of the Apple button, in the button's text colour
};

// Draws `artwork` into `rect` (kept square, centred). `tint` colours the Apple logo only.
void paintArtwork(QPainter* painter, Artwork artwork, const QRectF& rect, const QColor& tint = Qt::black);

// `artwork` as a square pixmap of `size` logical pixels for the device pixel ratio `dpr`.
QPixmap artworkPixmap(Artwork artwork, int size, qreal dpr = 1.0, const QColor& tint = Qt::black);

// Shows one drawing at a fixed square size. Decorative: it never has an accessible name.
class ArtworkView : public QWidget {
    Q_OBJECT
public:
    ArtworkView(Artwork artwork, int size, QWidget* parent = nullptr);

    Artwork artwork() const { return m_artwork; }
    int artworkSize() const { return m_size; }
    void setArtworkSize(int size);
    void setTint(const QColor& tint);

    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Artwork m_artwork;
    int m_size;
    QColor m_tint = Qt::black;
};

// Sixteen concentric ellipses behind the sign-in screens: the origin at 85 % of the width and 28 %
// of the height, turned by 0.45 radians, a = 18, 53, … 543, each ellipse 1.5 a wide and 2 a high,
// strokes of 1.4 in `color`.
void paintContours(QPainter* painter, const QSizeF& size, const QColor& color);

// The contour drawing as a layer; it never takes input and repaints only when its colour changes.
// Its large antialiased strokes are the dearest part of the sign-in page, and mere decoration: on
// the first page of a start they follow right after that page is on screen.
class ContoursLayer : public QWidget {
    Q_OBJECT
public:
    explicit ContoursLayer(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = Qt::transparent;
    bool m_drawn = false;
};

} // namespace orvanta
