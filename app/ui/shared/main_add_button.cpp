/*
 * Draws a "+" button as a circle or a rounded square with a soft shadow, and can pin it to the
 * bottom of a page. mainAddButtonGeometry() turns theme, layout and an optional side into measures
 * and colours; the size hint, the painting and the shadow ask for them afresh through
 * geometryInUse(), so they agree after a layout change. The shadow effect paints a cached pixmap
 * first and the button over it. The overlay listens to its page's events and to the appearance
 * scope, sizes the button, then places itself from that size.
 */
#include "ui/shared/main_add_button.h"

#include "state/appearance_state.h"
#include "toolkit/icons.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/theme.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace orvanta {

namespace {

// The blur is also the margin left around the shape on each side, in logical pixels.
// boundingRectFor(), draw() and render() must use the same margin and drop, or the shadow is cut
// off or shifted against the button.
constexpr int kShadowBlur = 8;
constexpr int kShadowDrop = 3;
constexpr double kShadowOpacity = 0.22;

// One pass of a running-sum blur over the alpha of `image` (premultiplied ARGB), along rows or columns.
void boxBlurAlpha(QImage& image, int radius, bool rows)
{
    const int lines = rows ? image.height() : image.width();
    const int length = rows ? image.width() : image.height();
    // The line's alpha is copied out first because the loop below overwrites the pixels it still
    // has to subtract when they leave the window.
    QList<int> alpha(length);
    for (int line = 0; line < lines; ++line) {
        const auto at = [&](int i) -> QRgb& {
            return rows ? reinterpret_cast<QRgb*>(image.scanLine(line))[i]
                        : reinterpret_cast<QRgb*>(image.scanLine(i))[line];
        };
        for (int i = 0; i < length; ++i)
            alpha[i] = qAlpha(at(i));
        // Starts with the window centred on pixel 0; places outside the line count as transparent.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += i >= 0 && i < length ? alpha[i] : 0;
        const int window = 2 * radius + 1;
        for (int i = 0; i < length; ++i) {
            const int value = sum / window;
            at(i) = qRgba(0, 0, 0, value);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            // Slides the window by one pixel, so the cost does not grow with the radius. With
            // radius 1 the window is 3, and alphas 0, 0, 255, 0, 0 become 0, 85, 85, 85, 0.
            sum += (entering < length ? alpha[entering] : 0) - (leaving >= 0 ? alpha[leaving] : 0);
        }
    }
}

// The button's soft shadow, blurred once per shape and size into a pixmap and then only copied: the
// button floats over a map that repaints under it on every frame of a drag, and blurring on each of
// those paints took most of the frame.
class CachedShadowEffect : public QGraphicsEffect {
public:
    explicit CachedShadowEffect(MainAddButton* button)
        : QGraphicsEffect(button)
        , m_button(button)
    { }

    QRectF boundingRectFor(const QRectF& rect) const override
    {
        // A 54 by 54 button at the origin gives a rectangle from (-8, -5) to (62, 65): 8 more on
        // each side, moved down by 3. Painting outside this rectangle would leave traces when the
        // button moves.
        return rect.united(
            rect.adjusted(-kShadowBlur, -kShadowBlur + kShadowDrop, kShadowBlur, kShadowBlur + kShadowDrop));
    }

protected:
    void draw(QPainter* painter) override
    {
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        const MainAddButtonGeometry geometry = m_button->geometryInUse();
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The key names everything render() depends on. Colours are left out because the shadow is
        // black whatever the theme, so a change of theme colour alone keeps the pixmap.
        const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                                .arg(source.width())
                                .arg(source.height())
                                .arg(geometry.circle)
                                .arg(geometry.radius)
                                .arg(ratio);
        if (key != m_key) {
            m_shadow = render(source.size(), geometry, ratio);
            m_key = key;
        }
        // The pixmap carries its own margin, so it starts that much up and left of the button,
        // then 3 lower for the drop. The button is drawn afterwards, to lie over its shadow.
        painter->drawPixmap(source.topLeft() + QPointF(-kShadowBlur, -kShadowBlur + kShadowDrop), m_shadow);
        drawSource(painter);
    }

private:
    static QPixmap render(const QSizeF& size, const MainAddButtonGeometry& geometry, qreal ratio)
    {
        // The image is in device pixels: a side of 54 at ratio 2 gives (54 + 16) * 2 = 140.
        const QSize pixels = ((size + QSizeF(2 * kShadowBlur, 2 * kShadowBlur)) * ratio).toSize();
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the blur writes to the same image through
            // its scan lines.
            QPainter shape(&image);
            shape.setRenderHint(QPainter::Antialiasing);
            shape.scale(ratio, ratio);
            shape.setPen(Qt::NoPen);
            shape.setBrush(QColor(0, 0, 0, int(kShadowOpacity * 255)));
            const QRectF box(kShadowBlur, kShadowBlur, size.width(), size.height());
            if (geometry.circle)
                shape.drawEllipse(box);
            else
                shape.drawRoundedRect(box, geometry.radius, geometry.radius);
        }
        // Three box passes each way come close to the Gaussian of the blur radius.
        const int radius = std::max(1, int(kShadowBlur * ratio / 4));
        // The radius is 2 at ratio 1 and 4 at ratio 2. Three passes spread the edge by three
        // radii, 6 logical pixels, which stays inside the margin of 8.
        for (int pass = 0; pass < 3; ++pass) {
            boxBlurAlpha(image, radius, true);
            boxBlurAlpha(image, radius, false);
        }
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        // Set after the blur, so that the 140 pixels of the example above are drawn as 70 logical
        // ones.
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }

    MainAddButton* m_button;
    QString m_key;
    QPixmap m_shadow;
};

} // namespace

// A given size changes the side alone: the icon and the compact corner radius keep their values,
// while the regular radius is derived from the side, so 60 gives 30 and stays a circle.
MainAddButtonGeometry mainAddButtonGeometry(const ThemeData& theme, bool compact, std::optional<int> size)
{
    MainAddButtonGeometry geometry;
    if (compact) {
        geometry.side = size.value_or(48);
        geometry.iconSize = 24;
        geometry.circle = false;
        geometry.radius = 14;
        geometry.fill = theme.colors.primary;
        geometry.iconColor = theme.colors.onPrimary;
    } else {
        geometry.side = size.value_or(54);
        geometry.iconSize = 30;
        geometry.circle = true;
        geometry.radius = geometry.side / 2.0;
        // Mixes the primary colour towards black, further in a dark theme, and makes the result
        // slightly see-through.
        geometry.fill
            = withOpacity(lerpColor(theme.colors.primary, Qt::black, theme.isDark() ? 0.6 : 0.3), 0.94);
        geometry.iconColor = Qt::white;
    }
    return geometry;
}

MainAddButton::MainAddButton(const QString& label, std::optional<int> size, QWidget* parent)
    : QAbstractButton(parent)
    , m_size(size)
{
    setAccessibleName(label);
    // The desktop's New key presses the add button of the page in view (a hidden page's does not
    // answer), and the tooltip says so.
    const QKeySequence newKey = standardShortcut(QKeySequence::New);
    setToolTip(withShortcut(label, newKey));
    auto* shortcut = new QShortcut(newKey, this);
    // The whole window is the scope, so the key works without the focus being on the button. It
    // goes through click(), which emits clicked and so runs the same action as the pointer.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (isEnabled())
            click();
    });
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Repaints on hover for the state layer.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Elevation 3: a soft black shadow at 0.22 under the button.
    setGraphicsEffect(new CachedShadowEffect(this));
}

MainAddButtonGeometry MainAddButton::geometryInUse() const
{
    return mainAddButtonGeometry(Theme::of(this), AppearanceScope::isCompact(this), m_size);
}

QSize MainAddButton::sizeHint() const
{
    const int side = geometryInUse().side;
    return { side, side };
}

void MainAddButton::paintEvent(QPaintEvent*)
{
    const MainAddButtonGeometry geometry = geometryInUse();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 1 wide and centred on the path; half a pixel of inset keeps it inside the
    // widget instead of having its outer half clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    if (geometry.circle)
        shape.addEllipse(box);
    else
        shape.addRoundedRect(box, geometry.radius, geometry.radius);
    QColor fill = geometry.fill;
    if (!isEnabled())
        fill = withOpacity(fill, 0.38);
    painter.fillPath(shape, fill);
    // One layer at a time: pressed (0.12) wins over hover and focus (0.08), and a disabled button
    // gets none.
    if (isEnabled() && (isDown() || underMouse() || hasFocus()))
        painter.fillPath(shape, withOpacity(geometry.iconColor, isDown() ? 0.12 : 0.08));
    painter.setPen(QPen(withOpacity(Qt::white, 0.3), 1));
    painter.drawPath(shape);
    const int icon = geometry.iconSize;
    painter.drawPixmap(QPointF((width() - icon) / 2.0, (height() - icon) / 2.0),
        materialIconPixmap(MaterialIcons::add, geometry.iconColor, icon, devicePixelRatioF()));
}

void MainAddButton::changeEvent(QEvent* event)
{
    if (isThemeEvent(event->type()))
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

// The key becomes the object name. The button itself is the context of the connection, so the
// action is dropped with it.
MainAddButton* mainAddButton(QWidget* context, const QString& key, std::function<void()> onPressed,
    const QString& label, std::optional<int> size)
{
    auto* button = new MainAddButton(label, size, context);
    button->setObjectName(key);
    button->setEnabled(bool(onPressed));
    if (onPressed)
        QObject::connect(button, &QAbstractButton::clicked, button, [onPressed] { onPressed(); });
    button->resize(button->sizeHint());
    // updateGeometry() merely informs a layout; a button that no layout manages has to be resized
    // here as well.
    AppearanceScope::watch(button, [button] {
        button->updateGeometry();
        button->resize(button->sizeHint());
        button->update();
    });
    return button;
}

MainAddButtonOverlay::MainAddButtonOverlay(QWidget* page, MainAddButton* button)
    : WebPointerShield(button, page)
    , m_button(button)
{
    page->installEventFilter(this);
    AppearanceScope::watch(this, [this] { reposition(); });
    reposition();
    raise();
}

// In the compact layout a side of 48 on a 400 by 800 page stands at x = 400 - 12 - 48 = 340, y =
// 800 - 12 - 48 = 740, or at x = 12 from right to left. In the regular layout a side of 54 on 1000
// by 700 stands at (473, 622), whatever the direction.
QRect MainAddButtonOverlay::placement(QSize page, QSize button, bool compact, Qt::LayoutDirection direction)
{
    const int bottom = compact ? 12 : 24;
    const int y = page.height() - bottom - button.height();
    int x;
    if (!compact)
        x = (page.width() - button.width()) / 2;
    else if (direction == Qt::RightToLeft)
        x = 12;
    else
        x = page.width() - 12 - button.width();
    return QRect(QPoint(x, y), button);
}

void MainAddButtonOverlay::reposition()
{
    QWidget* page = parentWidget();
    if (!page)
        return;
    // The size hint is read anew because the layout may have changed; the placement needs the new
    // size.
    const QSize size = m_button->sizeHint();
    m_button->resize(size);
    setGeometry(placement(page->size(), size, AppearanceScope::isCompact(this), page->layoutDirection()));
    raise();
}

bool MainAddButtonOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // A child added later is stacked above its siblings, so ChildAdded also leads to reposition(),
    // which raises the overlay again. The event itself is not consumed here: the base class
    // decides.
    if (watched == parent()
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange
            || event->type() == QEvent::Show || event->type() == QEvent::ChildAdded))
        reposition();
    return WebPointerShield::eventFilter(watched, event);
}

MainAddButtonOverlay* mainAddButtonOverlay(
    QWidget* context, const QString& key, std::function<void()> onPressed, const QString& label)
{
    return new MainAddButtonOverlay(context, mainAddButton(context, key, std::move(onPressed), label));
}

} // namespace orvanta
