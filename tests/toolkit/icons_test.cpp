#include "toolkit/icons.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The strongest pixel of a drawn glyph: its colour where the glyph is solid.
QColor strongest(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

} // namespace

TEST(MaterialIconTest, DrawsEachSizeAndModeWhenAskedInItsColour)
{
    const QColor blue(0x10, 0x40, 0xc0);
    const QIcon icon = materialIcon(MaterialIcons::add, blue, 24);
    ASSERT_FALSE(icon.isNull());

    struct Case {
        QSize asked;
        qreal ratio;
        QIcon::Mode mode;
        QSize drawnPixels;
        int alpha; // of the solid glyph
        int tolerance = 3; // small sizes: the strokes are thinner than a pixel
    };
    const Case cases[] = {
        { QSize(24, 24), 1.0, QIcon::Normal, QSize(24, 24), 255 },
        { QSize(24, 24), 2.0, QIcon::Normal, QSize(48, 48), 255 },
        { QSize(18, 18), 1.0, QIcon::Normal, QSize(18, 18), 255, 40 },
        // No more than twice its own size, however much room a button offers.
        { QSize(100, 100), 1.0, QIcon::Normal, QSize(48, 48), 255 },
        { QSize(24, 24), 1.0, QIcon::Disabled, QSize(24, 24), 97 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.width() << " at " << c.ratio << " mode " << int(c.mode));
        const QPixmap pixmap = icon.pixmap(c.asked, c.ratio, c.mode);
        EXPECT_EQ(pixmap.size(), c.drawnPixels);
        const QColor solid = strongest(pixmap);
        EXPECT_NEAR(solid.alpha(), c.alpha, c.tolerance);
        EXPECT_NEAR(solid.red(), blue.red(), 3);
        EXPECT_NEAR(solid.green(), blue.green(), 3);
        EXPECT_NEAR(solid.blue(), blue.blue(), 3);
    }
    EXPECT_EQ(icon.actualSize(QSize(100, 100)), QSize(48, 48));
    EXPECT_EQ(icon.actualSize(QSize(16, 16)), QSize(16, 16));
    // A copy draws the same glyph (the icon shares what it drew).
    const QIcon copy = icon;
    EXPECT_EQ(copy.pixmap(QSize(24, 24)).toImage(), icon.pixmap(QSize(24, 24)).toImage());
}

// A chevron points along the reading direction, also after the direction turned back: what was
// drawn for one direction is never shown in the other.
TEST(MaterialIconTest, AChevronFollowsTheReadingDirectionBothWays)
{
    const QIcon icon = materialIcon(MaterialIcons::chevronRight, Qt::black, 24);
    const Qt::LayoutDirection before = QGuiApplication::layoutDirection();
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    const QImage forward = icon.pixmap(QSize(24, 24)).toImage();
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const QImage mirrored = icon.pixmap(QSize(24, 24)).toImage();
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    const QImage again = icon.pixmap(QSize(24, 24)).toImage();
    QGuiApplication::setLayoutDirection(before);
    EXPECT_EQ(mirrored, forward.mirrored(true, false));
    EXPECT_EQ(again, forward);
}
