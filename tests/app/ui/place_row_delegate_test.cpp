// The painted place row: every row of a setting has one height whatever its place holds, its parts
// mirror in right-to-left, and each colour layout paints the name in the text colour on the card.
#include "core/clock.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "state/places_list_model.h"
#include "state/places_state.h"
#include "support/task_wait.h"
#include "ui/place_pieces/place_list_view.h"
#include "ui/place_pieces/place_row_delegate.h"
#include "ui/theme/card_surface.h"
#include "ui/theme/orvanta_theme.h"

#include <QListView>
#include <QPainter>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Both test places share city and country, so their city lines read the same; an omitted address
// stays empty.
SavedPlace stored(const QString& id, const QString& name, const QString& address = {})
{
    SavedPlace place;
    place.id = id;
    place.name = name;
    place.point = { 45.46, 9.19 };
    place.city = QStringLiteral("Milano");
    place.country = QStringLiteral("IT");
    place.address = address;
    return place;
}

// Whether some pixel of `area` is within a small distance of `colour`.
bool holdsColour(const QImage& image, const QRect& area, const QColor& colour)
{
    // QRect's bottom() and right() are the last pixels inside it, so the loops include them. A
    // null rectangle ends before it starts and gives false, so a missing text line fails the
    // colour checks.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are summed: 13 off in each gives 39 and matches, 14 in
            // each gives 42 and does not. The slack allows for smoothed glyph edges.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue())
                < 40)
                return true;
        }
    return false;
}

constexpr int kRowWidth = 400;

// Data runs from `store` through `cache` and `model` to `view`, where `delegate` measures and
// paints it. Theme and localizations are set on `host`, the view's parent. Row 0 has an address;
// row 1 has none but carries an icon and a visit status.
struct PlaceRowDelegateTest : ::testing::Test {
    FakeClock clock;
    InMemoryPlacesStore store;
    std::unique_ptr<PlacesState> cache;
    std::unique_ptr<PlacesListModel> model;
    QWidget host;
    QListView* view = nullptr;
    PlaceRowDelegate* delegate = nullptr;

    void SetUp() override
    {
        Theme::installStyle();
        store.places = { stored(QStringLiteral("a"), QStringLiteral("Duomo di Milano"),
                             QStringLiteral("Piazza del Duomo")),
            stored(QStringLiteral("b"), QStringLiteral("Brera")) };
        store.places[1].icon = QStringLiteral("🏛️");
        store.places[1].visitStatus = QStringLiteral("visited");
        cache = std::make_unique<PlacesState>(&store, clock);
        // The refresh is a task; waiting for it means the places are loaded before the model is
        // built on the cache.
        test::waitForTask(cache->refresh());
        model = std::make_unique<PlacesListModel>(cache.get());
        installLocalizations(&host);
        host.resize(420, 300);
        view = new QListView(&host);
        // With uniform sizes Qt measures one row and uses that size for the rest, which is right
        // only while all rows share a height, as the first test checks.
        view->setUniformItemSizes(true);
        view->resize(host.size());
        delegate = new PlaceRowDelegate(view);
        delegate->setSideMargin(20);
        view->setItemDelegate(delegate);
        view->setModel(model.get());
    }
    // Taken down from the reading end: the view lets go of the model before it is destroyed, and
    // the model goes before the cache it was built on is disposed.
    void TearDown() override
    {
        view->setModel(nullptr);
        model.reset();
        cache->dispose();
    }
    // Imitates the option a view would pass to its delegate. The height follows the delegate's
    // current line setting and theme, so call setLines() or Theme::apply() first.
    QStyleOptionViewItem optionFor(int row, Qt::LayoutDirection direction) const
    {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.widget = view;
        option.direction = direction;
        option.rect = QRect(0, row * 100, kRowWidth, delegate->rowHeight(Theme::of(view)));
        return option;
    }
};

TEST_F(PlaceRowDelegateTest, RowsOfOneSettingShareTheirHeightAndLinesAddToIt)
{
    // Row 1 lacks an address, so equal heights at three lines show that space is kept for a line
    // the place cannot fill.
    QList<int> heights;
    for (const int lines : { 1, 2, 3 }) {
        delegate->setLines(lines);
        const QStyleOptionViewItem option = optionFor(0, Qt::LeftToRight);
        const int withAddress = delegate->sizeHint(option, model->index(0)).height();
        EXPECT_EQ(delegate->sizeHint(option, model->index(1)).height(), withAddress) << lines;
        heights.append(withAddress);
    }
    // Never lower than a swipe row, so that the row put over one being swiped covers it.
    EXPECT_GE(heights[0], 80 + PlaceRowDelegate::kBottomGap);
    // Equality is allowed here, since at normal text size the minimum height can hide the
    // difference between line counts.
    EXPECT_LE(heights[0], heights[1]);
    EXPECT_LE(heights[1], heights[2]);
    // Larger text needs more room than that: then each line adds to the row.
    const ThemeData plain = Theme::of(view);
    ThemeData large = plain;
    for (TextStyle* style : { &large.text.bodyLarge, &large.text.bodyMedium, &large.text.bodySmall })
        style->size *= 3;
    // The theme is put on the host and read back through the view, so the delegate measures with
    // the tripled sizes. The plain theme is restored before the comparisons.
    Theme::apply(&host, large);
    QList<int> largeHeights;
    for (const int lines : { 1, 2, 3 }) {
        delegate->setLines(lines);
        largeHeights.append(delegate->rowHeight(Theme::of(view)));
    }
    Theme::apply(&host, plain);
    EXPECT_LT(largeHeights[0], largeHeights[1]);
    EXPECT_LT(largeHeights[1], largeHeights[2]);
    delegate->setLines(7);
    EXPECT_EQ(delegate->lines(), 3) << "a stored setting out of range is held to its bounds";
}

TEST_F(PlaceRowDelegateTest, PartsStandAtTheLineStartAndMirrorRightToLeft)
{
    struct Case {
        int shownLines;
        bool city, address;
    };
    for (const Case c : { Case { 1, false, false }, Case { 2, true, false }, Case { 3, true, true } }) {
        // The second argument is how many lines this row really shows; the rectangle's height
        // comes from the delegate's setting and stays the same across the cases. Fewer lines are
        // therefore centred in an equally tall card.
        const PlaceRowGeometry ltr = delegate->geometry(optionFor(0, Qt::LeftToRight), c.shownLines);
        const PlaceRowGeometry rtl = delegate->geometry(optionFor(0, Qt::RightToLeft), c.shownLines);
        const int width = kRowWidth;
        EXPECT_EQ(ltr.card.left(), 20);
        // right() is the last pixel inside the card: with a width of 400 and a margin of 20 it is
        // 379, and 399 - 379 = 20. The same 399 - x maps a pixel to its mirror image.
        EXPECT_EQ(width - 1 - ltr.card.right(), 20);
        EXPECT_LT(ltr.leading.right(), ltr.name.left());
        EXPECT_LT(ltr.name.right(), ltr.chevron.left());
        EXPECT_GT(rtl.leading.left(), rtl.name.right());
        EXPECT_GT(rtl.name.left(), rtl.chevron.right());
        // Mirrored: the same rectangles reflected in the row's middle.
        EXPECT_EQ(rtl.name.left(), width - 1 - ltr.name.right());
        EXPECT_EQ(rtl.name.width(), ltr.name.width());
        EXPECT_EQ(!ltr.cityLine.isNull(), c.city) << c.shownLines;
        EXPECT_EQ(!ltr.addressLine.isNull(), c.address) << c.shownLines;
        if (c.city)
            EXPECT_GT(ltr.cityLine.top(), ltr.name.bottom());
        // The text block stands in the middle of the card.
        const int textBottom = c.address ? ltr.addressLine.bottom()
            : c.city                     ? ltr.cityLine.bottom()
                                         : ltr.name.bottom();
        // The space above the name is compared with the space below the last shown line; 2 pixels
        // of difference are left for rounding.
        EXPECT_NEAR(ltr.name.top() - ltr.card.top(), ltr.card.bottom() - textBottom, 2) << c.shownLines;
    }
}

TEST_F(PlaceRowDelegateTest, EveryLayoutPaintsTheNameOnTheCard)
{
    for (const AppLayout layout : kAppLayouts) {
        for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
            // Packs both loop variables into one number: Qt's left-to-right is 0 and right-to-left
            // is 1, so a trace of 11 means layout 1, right-to-left.
            SCOPED_TRACE(int(layout) * 10 + int(direction));
            Theme::apply(&host, orvantaTheme(Appearance { layout }));
            host.setLayoutDirection(direction);
            // Read after the theme is applied, so the expected colours are those of the layout
            // being painted.
            const ThemeData& theme = Theme::of(view);
            QImage image(kRowWidth, 200, QImage::Format_RGB32);
            image.fill(theme.colors.surface);
            QPainter painter(&image);
            QStyleOptionViewItem option = optionFor(0, direction);
            option.rect.moveTop(0);
            delegate->paint(&painter, option, model->index(0));
            // Painting has to be finished before the pixels are read back from the image.
            painter.end();
            const PlaceRowGeometry g = delegate->geometry(option, 3);
            // Samples the middle of the card 3 pixels above its lower edge, below the text, where
            // the bare card colour should show. The match must be exact, unlike the text checks.
            EXPECT_EQ(image.pixelColor(g.card.center().x(), g.card.bottom() - 3), cardSurfaceOf(view));
            EXPECT_TRUE(holdsColour(image, g.name, theme.colors.onSurface));
            EXPECT_TRUE(holdsColour(image, g.cityLine, theme.colors.onSurfaceVariant));
            EXPECT_TRUE(holdsColour(image, g.addressLine, theme.colors.onSurfaceVariant));
            // The name starts at the line's start: its first ink is on the leading side.
            const QRect startHalf = direction == Qt::LeftToRight
                ? QRect(g.name.left(), g.name.top(), g.name.width() / 4, g.name.height())
                : QRect(
                    g.name.right() - g.name.width() / 4, g.name.top(), g.name.width() / 4, g.name.height());
            // The strip covers a quarter of the name's width at the reading start, so a name
            // aligned to the wrong side would leave it empty.
            EXPECT_TRUE(holdsColour(image, startHalf, theme.colors.onSurface));
        }
    }
}

} // namespace

namespace {

// What a place row paints is what the census reads: through the view's filter model too, and with
// the lines of the view's setting.
TEST_F(PlaceRowDelegateTest, RowsTellTheTextsTheyPaintThroughTheFilterModel)
{
    PlacesFilterModel shown;
    shown.setSourceModel(model.get());
    PlaceListView list([](const SavedPlace&) { return PlaceListTileOptions {}; }, &host);
    installLocalizations(&list);
    list.setModel(&shown);
    // The role is looked up by its name, as an outside reader would find it; key() gives -1 when
    // the filter model does not expose it, and the test stops there.
    const int role = shown.roleNames().key(QByteArrayLiteral("paintedTexts"), -1);
    ASSERT_GE(role, 0);
    // Finds the row by id rather than position, so the test does not depend on the filter model's
    // order. An unknown id gives an empty list.
    const auto textsOf = [&](const QString& id) {
        for (int row = 0; row < shown.rowCount(); ++row)
            if (shown.index(row, 0).data(PlacesListModel::IdRole).toString() == id)
                return shown.index(row, 0).data(role).toStringList();
        return QStringList();
    };
    struct Case {
        int lines;
        QStringList duomo;
        QStringList brera;
    };
    // The full city text is taken from the model, and just its beginning is fixed here. value(1)
    // gives an empty string if there is no second text, which then fails the check.
    const QString city = textsOf(QStringLiteral("a")).value(1);
    EXPECT_TRUE(city.startsWith(QStringLiteral("Milano"))) << city.toStdString();
    const QList<Case> cases {
        { 1, { QStringLiteral("Duomo di Milano") }, { QStringLiteral("Brera") } },
        { 2, { QStringLiteral("Duomo di Milano"), city }, { QStringLiteral("Brera"), city } },
        { 3, { QStringLiteral("Duomo di Milano"), city, QStringLiteral("Piazza del Duomo") },
            { QStringLiteral("Brera"), city } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The setting is made on the view but read through the model's role, so it has to travel
        // from one to the other. Brera has no address and tells two texts even at three lines.
        list.setLines(c.lines);
        EXPECT_EQ(textsOf(QStringLiteral("a")), c.duomo);
        EXPECT_EQ(textsOf(QStringLiteral("b")), c.brera);
    }
    // Detaches the local view from the filter model before both go out of scope.
    list.setModel(nullptr);
}

} // namespace
