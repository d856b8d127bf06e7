#include "toolkit/icons.h"

#include "toolkit/color_scheme.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QtMath>
#include <algorithm>

namespace orvanta {

QString materialIconFamily()
{
    return QStringLiteral("Material Icons");
}

namespace {

// Arrows and chevrons point along the reading direction: a right-to-left layout shows them mirrored,
// as the icon set intends.
bool pointsAlongTheReadingDirection(char32_t codePoint)
{
    switch (codePoint) {
    case MaterialIcons::arrowBack:
    case MaterialIcons::arrowForward:
    case MaterialIcons::chevronRight:
    case MaterialIcons::chevronLeft:
    case 0xe408: // navigate before
    case 0xe409: // navigate next
    case 0xe314: // keyboard arrow left
    case 0xe315: // keyboard arrow right
    case 0xe5e0: // arrow back ios
    case 0xe5e1: // arrow forward ios
    case 0xe5de: // arrow left
    case 0xe5df: // arrow right
        return true;
    default:
        return false;
    }
}

} // namespace

QPixmap materialIconPixmap(char32_t codePoint, const QColor& color, int size, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(materialIconFamily());
    font.setPixelSize(size);
    font.setStyleStrategy(QFont::NoFontMerging);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    painter.end();
    if (QGuiApplication::layoutDirection() == Qt::RightToLeft && pointsAlongTheReadingDirection(codePoint)) {
        QPixmap mirrored = QPixmap::fromImage(pixmap.toImage().mirrored(true, false));
        mirrored.setDevicePixelRatio(dpr);
        return mirrored;
    }
    return pixmap;
}

namespace {

// Draws the glyph when a size, mode and scale are first asked for, and keeps what it drew. Drawing
// every variant up front (two modes at several scales per icon) cost a visible share of building a
// screen full of buttons; most icons are only ever shown at one size, enabled.
class MaterialIconEngine : public QIconEngine {
public:
    MaterialIconEngine(char32_t codePoint, const QColor& color, int size)
        : m_codePoint(codePoint)
        , m_color(color)
        , m_size(size)
    { }

    QIconEngine* clone() const override { return new MaterialIconEngine(m_codePoint, m_color, m_size); }
    QString key() const override { return QStringLiteral("orvanta-material"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return { QSize(m_size, m_size) }; }

    // Up to twice the drawn size, as large as asked: the glyph is drawn sharp at any size, and a
    // button that asks for more room than that keeps the icon's own size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min({ size.width(), size.height(), 2 * m_size });
        return side > 0 ? QSize(side, side) : QSize();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels (the icon multiplies the logical size by `scale`).
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = std::min({ size.width(), size.height(), qCeil(2 * m_size * scale) });
        if (side <= 0)
            return {};
        // A chevron drawn for one reading direction is wrong in the other: the direction is kept with it.
        const Key key { side, mode, QGuiApplication::layoutDirection() };
        if (const auto found = m_drawn.constFind(key); found != m_drawn.cend())
            return *found;
        QPixmap drawn = materialIconPixmap(
            m_codePoint, mode == QIcon::Disabled ? withOpacity(m_color, 0.38) : m_color, side);
        if (mode == QIcon::Selected) {
            // As the style tints any other icon's selected form.
            if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
                QStyleOption option;
                option.palette = QApplication::palette();
                drawn = application->style()->generatedIconPixmap(mode, drawn, &option);
            }
        }
        m_drawn.insert(key, drawn);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize side = actualSize(rect.size(), mode, state);
        QPixmap drawn = scaledPixmap(side * scale, mode, state, scale);
        drawn.setDevicePixelRatio(scale);
        const QRect target = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, side, rect);
        painter->drawPixmap(target, drawn);
    }

private:
    struct Key {
        int side;
        QIcon::Mode mode;
        Qt::LayoutDirection direction;
        bool operator==(const Key& other) const
        {
            return side == other.side && mode == other.mode && direction == other.direction;
        }
    };
    friend size_t qHash(const Key& key, size_t seed = 0)
    {
        return qHashMulti(seed, key.side, int(key.mode), int(key.direction));
    }

    char32_t m_codePoint;
    QColor m_color;
    int m_size;
    QHash<Key, QPixmap> m_drawn;
};

} // namespace

QIcon materialIcon(char32_t codePoint, const QColor& color, int size)
{
    return QIcon(new MaterialIconEngine(codePoint, color, size));
}

} // namespace orvanta
