/*
 * Checks the sizes, colours, positions and states of the add button, the card for received content
 * and the wallpaper backdrop against fixed numbers. The button and card tests build their widgets
 * on a 400 x 700 page that is already shown, then click or resize it and read the result directly.
 * The backdrop tests need no page: they ask a child whether a photo shows behind it, count the
 * change events it receives and draw the backdrop into an image. Photos are encoded in memory, so
 * the tests read no picture files.
 */
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "support/task_capture.h"
#include "support/widget_fixtures.h"
#include "toolkit/buttons.h"
#include "toolkit/motion.h"
#include "toolkit/theme.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/received_content_card.h"
#include "ui/theme/appearance_wallpaper_backdrop.h"
#include "ui/theme/card_surface.h"
#include "ui/theme/orvanta_theme.h"

#include <QBuffer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// A page of 400 x 700 in normal or compact density. The expected positions further down are worked
// out from this size.
struct Page : test::AppearanceRoot {
    explicit Page(bool compact)
        : AppearanceRoot(compact, QSize(400, 700))
    {
        // Qt holds back the resize events of a hidden widget until it is shown. On a visible page
        // a resize reaches the children at once, and the tests can read geometries without running
        // the event loop.
        root.show();
    }
};

// Encodes a one-colour picture in memory. JPEG is lossy, so a test should not expect to read
// exactly this colour back.
QByteArray jpeg(QColor color, QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

TEST(MainAddButtonTest, GeometryFollowsTheLayoutAndAnOptionalSize)
{
    const ThemeData light = orvantaTheme({ AppLayout::classic, AppTypeface::system });
    const ThemeData dark = orvantaTheme({ AppLayout::dark, AppTypeface::system });
    const MainAddButtonGeometry regular = mainAddButtonGeometry(light, false);
    EXPECT_EQ(regular.side, 54);
    EXPECT_EQ(regular.iconSize, 30);
    EXPECT_TRUE(regular.circle);
    EXPECT_EQ(regular.iconColor, QColor(Qt::white));
    // The tolerance is slightly more than one step of an 8-bit alpha, 1/255 or about 0.004.
    EXPECT_NEAR(regular.fill.alphaF(), 0.94, 0.005);
    // rgb() leaves the alpha out, so this compares the mixed colour alone: the primary colour
    // moved 30 percent towards black, and 60 percent in the dark layout below.
    EXPECT_EQ(regular.fill.rgb(), lerpColor(light.colors.primary, Qt::black, 0.3).rgb());
    EXPECT_EQ(
        mainAddButtonGeometry(dark, false).fill.rgb(), lerpColor(dark.colors.primary, Qt::black, 0.6).rgb());

    const MainAddButtonGeometry compact = mainAddButtonGeometry(light, true);
    EXPECT_EQ(compact.side, 48);
    EXPECT_EQ(compact.iconSize, 24);
    EXPECT_FALSE(compact.circle);
    EXPECT_EQ(compact.radius, 14);
    EXPECT_EQ(compact.fill, light.colors.primary);
    EXPECT_EQ(compact.iconColor, light.colors.onPrimary);
    // A given size replaces the side of 48 that the compact form would have.
    EXPECT_EQ(mainAddButtonGeometry(light, true, 44).side, 44);

    Page page(false);
    int presses = 0;
    MainAddButton* button = mainAddButton(
        &page.root, "central-add-place", [&] { ++presses; }, "Add a place", 44);
    EXPECT_EQ(button->objectName(), "central-add-place");
    EXPECT_EQ(button->accessibleName(), "Add a place");
    EXPECT_EQ(button->sizeHint(), QSize(44, 44));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(mainAddButton(&page.root, "new-tour", {}, "New tour")->isEnabled()) << "no action: disabled";
}

TEST(MainAddButtonTest, TheOverlayStandsAtTheBottomCentredOrAtTheEndEdge)
{
    // The regular button is centred, (400 - 54) / 2 = 173, and so does not depend on the
    // direction. The compact one keeps 12 from the end edge: x = 400 - 12 - 48 = 340 from left to
    // right, and x = 12 from right to left.
    struct Case {
        bool compact;
        Qt::LayoutDirection direction;
        QRect expected;
    };
    // A 400 x 700 page.
    const Case cases[] = {
        { false, Qt::LeftToRight, QRect(173, 700 - 24 - 54, 54, 54) },
        { false, Qt::RightToLeft, QRect(173, 700 - 24 - 54, 54, 54) },
        { true, Qt::LeftToRight, QRect(400 - 12 - 48, 700 - 12 - 48, 48, 48) },
        { true, Qt::RightToLeft, QRect(12, 700 - 12 - 48, 48, 48) },
    };
    for (const Case& c : cases) {
        Page page(c.compact);
        page.root.setLayoutDirection(c.direction);
        MainAddButtonOverlay* overlay = mainAddButtonOverlay(
            &page.root, "new-collection", [] {}, "New collection");
        EXPECT_EQ(overlay->geometry(), c.expected) << c.compact << c.direction;
        EXPECT_NE(qobject_cast<WebPointerShield*>(overlay), nullptr);
        page.root.resize(600, 500);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. After the resize
        // the lower edge is expected at 500 - 24 = 476, or at 488 when compact.
        EXPECT_EQ(overlay->geometry().bottom() + 1, 500 - (c.compact ? 12 : 24)) << "follows the page";
    }
}

TEST(ReceivedContentCardTest, KeysCountAndBusyState)
{
    Page page(false);
    int opens = 0, dismissals = 0;
    // The callbacks count into local variables by reference, and the config stays in a variable so
    // that it can be changed and handed over again below.
    ReceivedContentCard::Config config { "Group invitation", 2, false, [&] { ++opens; },
        [&] { ++dismissals; }, "open-incoming-share", "dismiss-incoming-share" };
    auto* card = new ReceivedContentCard(config, &page.root);
    // The height depends on the width, so it is asked for the same width that is set.
    card->resize(1000, card->heightForWidth(1000));
    card->show();
    EXPECT_EQ(card->badgeText(), "2");
    EXPECT_LE(card->box()->width(), ReceivedContentCard::kMaxWidth);
    // The free space on the left must equal that on the right. A box 600 wide would start at 200
    // and have its right() at 799, and 1000 - 799 - 1 is 200 again.
    EXPECT_EQ(card->box()->x(), 1000 - card->box()->geometry().right() - 1) << "centred";
    auto* open = page.root.findChild<QAbstractButton*>("open-incoming-share");
    auto* dismiss = page.root.findChild<QAbstractButton*>("dismiss-incoming-share");
    ASSERT_TRUE(open && dismiss);
    QTest::mouseClick(open, Qt::LeftButton);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(dismissals, 1);

    config.busy = true;
    // The button pointers found above are used again after this call, so a new config has to
    // update the existing buttons and must not rebuild them.
    card->setConfig(config);
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(dismiss->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(opens, 1);
}

TEST(AppearanceWallpaperBackdropTest, VisibilityIsPublishedAndDependantsHearOnlyChanges)
{
    const QByteArray photo = jpeg(Qt::darkGreen);
    struct Case {
        const char* name;
        std::optional<AppearanceWallpaper> wallpaper;
        bool visible;
        qreal opacity;
    };
    // A photo counts as visible when it is present and switched on, even if it cannot be decoded;
    // only its opacity is then 0. Otherwise the opacity is the intensity divided by 100, so 5
    // gives 0.05.
    const Case cases[] = {
        { "none", std::nullopt, false, 0 },
        { "switched off", AppearanceWallpaper { photo, false, 20 }, false, 0 },
        { "no photo", AppearanceWallpaper { std::nullopt, true, 20 }, false, 0 },
        { "intensity 5", AppearanceWallpaper { photo, true, 5 }, true, 0.05 },
        { "intensity 40", AppearanceWallpaper { photo, true, 40 }, true, 0.40 },
        { "undecodable", AppearanceWallpaper { QByteArray("\xFF\xD8 not really"), true, 20 }, true, 0 },
    };
    for (const Case& c : cases) {
        auto* child = new QLabel("Body");
        AppearanceWallpaperBackdrop backdrop(c.wallpaper, child);
        // The question is put to the child, since widgets inside the page have to learn the answer
        // without knowing the backdrop.
        EXPECT_EQ(AppearanceWallpaperBackdrop::isVisibleOf(child), c.visible) << c.name;
        EXPECT_DOUBLE_EQ(backdrop.photoOpacity(), c.opacity) << c.name;
    }

    // Dependants are told when the marker changes, not on every new record.
    struct Listener : QWidget {
        int told = 0;
        bool event(QEvent* e) override
        {
            if (e->type() == WallpaperVisibility::changeEvent())
                ++told;
            return QWidget::event(e);
        }
    };
    auto* listener = new Listener;
    // Starts without a photo. The count of 1 below therefore also proves that building the
    // backdrop sent no event: only the step from hidden to visible counts, and the change from 20
    // to 30 does not.
    AppearanceWallpaperBackdrop backdrop(std::nullopt, listener);
    backdrop.setWallpaper(AppearanceWallpaper { photo, true, 20 });
    backdrop.setWallpaper(AppearanceWallpaper { photo, true, 30 });
    EXPECT_EQ(listener->told, 1);
    backdrop.setWallpaper(AppearanceWallpaper { photo, false, 30 });
    EXPECT_EQ(listener->told, 2);
    EXPECT_FALSE(AppearanceWallpaperBackdrop::isVisibleOf(listener));
}

TEST(AppearanceWallpaperBackdropTest, ThePhotoIsDrawnCoveredAndFadedUnderTheChild)
{
    auto* child = new QWidget;
    // To cover 100 x 100, a 40 x 10 photo must grow by the larger factor, 100 / 10 = 10. It
    // becomes 400 x 100, and 300 of its width are cut off. Fitting by width would leave the
    // corners empty.
    AppearanceWallpaperBackdrop backdrop(
        AppearanceWallpaper { jpeg(Qt::black, QSize(40, 10)), true, 40 }, child);
    backdrop.resize(100, 100);
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the window's own background out of the
    // image. The alpha then comes from the photo alone: 0.40 x 255 = 102.
    backdrop.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Covered: a wide photo fills even the corners of a square; drawn at 0.40.
    for (QPoint p : { QPoint(1, 1), QPoint(98, 98), QPoint(50, 50) })
        EXPECT_NEAR(qAlpha(image.pixel(p)), 102, 2) << p.x() << "," << p.y();
    EXPECT_EQ(child->geometry(), backdrop.rect());
}
