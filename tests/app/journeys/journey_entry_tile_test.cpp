// An entry tile's amount stays at the row's end in both reading directions.
#include "journeys/ui/journey_entry_tile.h"
#include "localization_scope.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

// The tile is really rendered and its pixels are read, because the column's place and the text's
// place inside it are two separate things: a column at the correct end can still hold text aligned
// to the wrong side.
TEST(JourneyEntryTile, TheAmountKeepsToTheRowsEndInBothDirections)
{
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        QWidget window;
        window.setLayoutDirection(direction);
        installLocalizations(&window);
        auto* layout = new QVBoxLayout(&window);
        JourneyEntryTileArgs args;
        args.title = QStringLiteral("ארוחת ערב");
        args.subtitle = QStringLiteral("2026-12-17");
        args.amount = QStringLiteral("41.86 EUR");
        // The window is the parent of the tile and the layout, so both go with it at the end of
        // each pass and the directions share no widgets.
        auto* tile = new JourneyEntryTile(args, &window);
        layout->addWidget(tile);
        window.resize(700, 120);
        window.show();
        // Showing and resizing take effect through events, so they are handled before any geometry
        // is read.
        QCoreApplication::processEvents();
        auto* amount = tile->findChild<QLabel*>(QStringLiteral("journey-entry-amount"));
        ASSERT_NE(amount, nullptr);
        // Where the amount's ink lies within its column.
        const QImage image = amount->grab().toImage();
        // The corner pixel stands for the background, so any pixel that differs from it counts as
        // ink, softened glyph edges included.
        const QColor paper = image.pixelColor(0, 0);
        // The bounds start inverted. If nothing is drawn, right stays at -1 and the assertion
        // below stops the test before the bounds are compared.
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != paper) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0) << "the amount is drawn";
        const QRect column = amount->geometry();
        // A label's geometry is relative to its direct parent, which need not be the tile, hence
        // the mapping.
        const QPoint inTile = amount->parentWidget()->mapTo(tile, column.topLeft());
        if (direction == Qt::RightToLeft) {
            EXPECT_LT(inTile.x(), tile->width() / 2) << "the column is at the left end";
            // Compares the blank margins on both sides: with ink from 2 to 60 in a column 100
            // wide, 2 is less than 40, so the text sits at the left.
            EXPECT_LT(left, image.width() - right) << "the text hugs the column's outer, left side";
        } else {
            EXPECT_GT(inTile.x(), tile->width() / 2);
            EXPECT_GT(left, image.width() - right) << "the text hugs the column's outer, right side";
        }
    }
}
