/*
 * Checks how tipRectInside() moves a tip rectangle into its window and, with priority, onto the
 * screen, without changing its size.
 */
#include "toolkit/help_hint.h"

#include <gtest/gtest.h>

using namespace orvanta;

TEST(TipPlacement, StaysInsideTheWindowWhereItFitsAndOnTheScreenAlways)
{
    const QRect screen(0, 0, 1920, 1080);
    const QRect window(100, 100, 800, 600); // right edge 899, bottom 699
    const struct {
        const char* name;
        QRect tip, expected;
    } cases[] = {
        { "inside already", QRect(300, 300, 120, 24), QRect(300, 300, 120, 24) },
        { "past the right edge", QRect(850, 300, 120, 24), QRect(780, 300, 120, 24) },
        { "below the bottom", QRect(300, 690, 120, 24), QRect(300, 676, 120, 24) },
        { "left of the window", QRect(60, 300, 120, 24), QRect(100, 300, 120, 24) },
        { "wider than the window keeps its start", QRect(500, 300, 1000, 24), QRect(100, 300, 1000, 24) },
    };
    // The window ends at x 900 and y 700: a tip 120 wide moves to 900 - 120 = 780, one 24 high to
    // 700 - 24 = 676.
    for (const auto& row : cases)
        EXPECT_EQ(tipRectInside(row.tip, window, screen), row.expected) << row.name;
    // A window partly off the screen: the screen wins.
    EXPECT_EQ(tipRectInside(QRect(1850, 300, 120, 24), QRect(1500, 100, 800, 600), screen),
        QRect(1800, 300, 120, 24));
}
