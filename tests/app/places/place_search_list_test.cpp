// The place search's rows: each kind named as the live row that may stand over it, only places
// chosen, and place rows as tall as the lines their place fills.
#include "localization_scope.h"
#include "places/ui/place_search_list.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

using Kind = PlaceSearchItem::Kind;

// Leaves the item's text empty, so the name a place row reports has to come from its place. The
// fixed city gives each such row a second line.
PlaceSearchItem placeItem(Kind kind, const char* id, const char* name, const char* address = "")
{
    PlaceSearchItem item { kind, {}, {} };
    // Reads the first character, so id must not be a null pointer. An empty id leaves the place
    // without one, as for the map place in row 5.
    if (*id)
        item.place.id = QString::fromUtf8(id);
    item.place.name = QString::fromUtf8(name);
    item.place.city = QStringLiteral("Roma");
    item.place.address = QString::fromUtf8(address);
    return item;
}

} // namespace

TEST(PlaceSearchListTest, RowsAreNamedAndChosenByTheirKind)
{
    PlaceSearchListView view([](const SavedPlace&) {});
    installLocalizations(&view);
    PlaceSearchListModel* model = view.listModel();
    // Attached before setItems(), so the change from empty to filled is checked too. In Fatal mode
    // a broken model rule ends the test program at once.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The order here fixes the row numbers used below: heading 0, saved places 1 and 2, divider 3,
    // message 4, map place 5.
    const QList<PlaceSearchItem> items { { Kind::heading, QStringLiteral("Saved in Orvanta"), {} },
        placeItem(Kind::savedPlace, "a1", "Pantheon"),
        placeItem(Kind::savedPlace, "a2", "Colosseo", "Piazza del Colosseo"), { Kind::divider, {}, {} },
        { Kind::message, QStringLiteral("No places found"), {} },
        placeItem(Kind::mapPlace, "", "Pantheon Paris") };
    model->setItems(items);
    view.resize(400, 600);
    view.show();
    const struct {
        int row;
        const char* rowName;
        const char* text;
        bool chosen;
        QStringList painted; // what the census reads: the row's texts as painted
    } cases[] = {
        { 0, "", "Saved in Orvanta", false, { QStringLiteral("Saved in Orvanta") } },
        { 1, "tour-saved-place-a1", "Pantheon", true,
            { QStringLiteral("Pantheon"), QStringLiteral("Roma") } },
        { 2, "tour-saved-place-a2", "Colosseo", true,
            { QStringLiteral("Colosseo"), QStringLiteral("Roma"), QStringLiteral("Piazza del Colosseo") } },
        { 3, "", "", false, {} },
        { 4, "", "No places found", false, { QStringLiteral("No places found") } },
        { 5, "place-search-result", "Pantheon Paris", true,
            { QStringLiteral("Pantheon Paris"), QStringLiteral("Roma") } },
    };
    // The role is looked up by name. key() gives -1 for an unknown name, and the assert then stops
    // the test before data() is asked for a role that does not exist.
    const int painted = model->roleNames().key(QByteArrayLiteral("paintedTexts"), -1);
    ASSERT_GE(painted, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const QModelIndex index = model->index(c.row);
        EXPECT_EQ(index.data(PlaceSearchListModel::RowNameRole).toString(), c.rowName);
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), c.text);
        EXPECT_EQ(index.flags().testFlag(Qt::ItemIsEnabled), c.chosen);
        EXPECT_EQ(model->placeAtRow(c.row) != nullptr, c.chosen);
        EXPECT_EQ(index.data(painted).toStringList(), c.painted);
    }
    // A place with an address line of its own takes a third line; the others two.
    EXPECT_GT(view.sizeHintForRow(2), view.sizeHintForRow(1));
    // Row 5 has a name and a city just like row 1, so its other kind must not change its height.
    EXPECT_EQ(view.sizeHintForRow(5), view.sizeHintForRow(1));
    // The keyboard passes over what cannot be chosen.
    EXPECT_EQ(view.nextPlaceRow(-1, 1), 1);
    // From row 2 the step passes the divider at 3 and the message at 4. From the last place there
    // is no wrapping round: the answer is -1.
    EXPECT_EQ(view.nextPlaceRow(2, 1), 5);
    EXPECT_EQ(view.nextPlaceRow(5, 1), -1);
    EXPECT_FALSE(view.focusRow(4));
}

TEST(PlaceSearchListTest, TextRowsStandAtTheLeadingEdgeInBothDirections)
{
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        PlaceSearchListView view([](const SavedPlace&) {});
        installLocalizations(&view);
        view.setLayoutDirection(direction);
        view.listModel()->setItems({ { Kind::heading, QStringLiteral("Saved in Orvanta"), {} } });
        view.resize(400, 200);
        view.show();
        QImage image(view.viewport()->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        // Painted into an image so the test measures real ink; the white ground lets the grey
        // threshold below tell text from background.
        view.viewport()->render(&image);
        // The columns the heading's ink covers.
        int first = image.width(), last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < view.sizeHintForRow(0); ++y)
                if (qGray(image.pixel(x, y)) < 128) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        // last keeps its start value of -1 when no dark pixel is found, so a blank row fails here
        // instead of giving meaningless gaps below.
        ASSERT_GE(last, 0) << "the heading is painted";
        // Compares the gap on the left with the gap on the right. In an image 400 wide, ink from
        // 16 to 150 leaves 16 on the left and 400 - 1 - 150 = 249 on the right, which is right for
        // left to right.
        if (direction == Qt::LeftToRight)
            EXPECT_LT(first, image.width() - 1 - last);
        else
            EXPECT_GT(first, image.width() - 1 - last);
    }
}
