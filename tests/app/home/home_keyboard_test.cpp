// The home worked from the keyboard alone, in both reading directions: Tab visits the controls of
// each tab in reading order, and every control the keyboard reaches shows that it holds it.
#include "home_shell_world.h"
#include "support/recording_map.h"
#include "toolkit/motion.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;

namespace {

QString nameOf(const QWidget* widget)
{
    QStringList path;
    for (const QWidget* w = widget; w && path.size() < 9; w = w->parentWidget())
        path.prepend(
            w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return path.join(QLatin1Char('/'));
}

// Where `widget` lies in the window, clipped to what its scroll areas show.
QRect shownRect(const QWidget* widget, const QWidget* window)
{
    QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        rect &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    return rect;
}

// Where `widget` lies on its page with every scroll area around it unrolled: the keyboard scrolls
// them as it goes, and the order is the page's, not the window's of the moment.
QRect pageRect(const QWidget* widget, const QWidget* window)
{
    QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w))
            rect.translate(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    return rect;
}

// True when `next` may follow `previous` for a reader of `direction`: further down, or on the same
// line further along, or at the head of a column further along.
bool followsInReading(const QRect& previous, const QRect& next, Qt::LayoutDirection direction)
{
    const bool rtl = direction == Qt::RightToLeft;
    const auto along = [rtl](const QRect& r) { return rtl ? -r.center().x() : r.center().x(); };
    const bool entirelyAfter = rtl ? next.right() < previous.left() + 2 : next.left() > previous.right() - 2;
    const bool sameLine = next.top() < previous.bottom() && previous.top() < next.bottom();
    if (sameLine)
        return along(next) > along(previous) || entirelyAfter;
    if (next.top() >= previous.bottom() - 2)
        return true;
    return entirelyAfter; // a column beside the one just read
}

const QAbstractScrollArea* outermostScroller(const QWidget* widget, const QWidget* window)
{
    const QAbstractScrollArea* outermost = nullptr;
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w))
            outermost = area;
    return outermost;
}

struct Visit {
    QWidget* widget;
    QRect rect; // on the page, scroll areas unrolled, once the round is over
    QRect shown; // in the window when it took the keyboard
    const QAbstractScrollArea* scroller;
};

// Within one scrolling page the page's order counts; between it and what stays put around it (a
// navigation bar), what the reader saw when the keyboard arrived.
bool follows(const Visit& previous, const Visit& next, Qt::LayoutDirection direction)
{
    return previous.scroller == next.scroller ? followsInReading(previous.rect, next.rect, direction)
                                              : followsInReading(previous.shown, next.shown, direction);
}

// Every control Tab reaches from the top of the page in front, once round.
QList<Visit> tabRound(World& world)
{
    QList<Visit> visits;
    QWidget* page = world.navigator->currentRoute()->content();
    QWidget* first = page->nextInFocusChain();
    page->setFocus(Qt::TabFocusReason);
    QSet<QWidget*> seen;
    for (int step = 0; step < 80; ++step) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : first, Qt::Key_Tab);
        settle();
        QWidget* focused = QApplication::focusWidget();
        if (!focused || seen.contains(focused))
            break;
        seen.insert(focused);
        const QRect shown = shownRect(focused, &world.root);
        if (!shown.isEmpty())
            visits.append({ focused, QRect(), shown, outermostScroller(focused, &world.root) });
    }
    // Measured on the page as it stands at the end: scrolling may fold the banner above the page,
    // moving the rows on it while the keyboard goes down.
    for (Visit& visit : visits)
        visit.rect = pageRect(visit.widget, &world.root);
    return visits;
}

struct ThemedWorld : World {
    ReducedMotionOverride still; // a mark that fades in is there at once
    explicit ThemedWorld(Qt::LayoutDirection direction, AppLayout layout)
    {
        root.setLayoutDirection(direction);
        Theme::installStyle();
        Theme::apply(&root, orvantaTheme({ layout, AppTypeface::system }, false));
        root.setAutoFillBackground(true);
        root.resize(1280, 720);
        const auto place = [](const char* id, const char* name, const char* city, const char* status) {
            SavedPlace p;
            p.id = QString::fromLatin1(id);
            p.name = QString::fromUtf8(name);
            p.city = QString::fromUtf8(city);
            p.country = QStringLiteral("AT");
            p.point = { 48.2, 16.37 };
            p.visitStatus = QString::fromLatin1(status);
            return p;
        };
        store.places
            = { place("p1", "Café Central", "Wien", "visited"), place("p2", "Albertina", "Wien", "wish") };
        captureDone(places.refresh());
        NeighbourLinks filled;
        fillNeighbourLinks(filled);
        links.placeEditor = filled.placeEditor;
        HomeShellArgs shellArgs = args();
        shellArgs.mapBuilder
            = [](const MapScene& scene) -> MapSceneWidget* { return new test::RecordingMap(scene); };
        start(std::move(shellArgs));
        QApplication::setActiveWindow(&root);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&root));
    }
};

// The pages of the table: the home's tabs, then the place editor over the Locations tab.
const int tabs[] = { homeCollectionsTab, homeToursTab, homeLocationsTab, homePhotosTab, -1 };
constexpr int placeEditor = -1;

void show(World& world, int page)
{
    if (page == placeEditor) {
        world.probe().select(homeLocationsTab);
        const int depth = world.navigator->depth();
        world.probe().edit(world.places.places().front());
        settle();
        EXPECT_EQ(world.navigator->depth(), depth + 1) << "the place editor did not open";
    } else {
        world.probe().select(HomeTab(page));
    }
    // A tab built on first showing fills its list once the data and the stored order are read, on
    // workers: wait until the workers are idle and their answers delivered (an answer may start the
    // next read), and what the keyboard can reach has stopped changing.
    QWidget* content = world.navigator->currentRoute()->content();
    const auto reachable = [content] {
        int count = 0;
        for (QWidget* w : content->findChildren<QWidget*>())
            count += w->isVisible() && (w->focusPolicy() & Qt::TabFocus) ? 1 : 0;
        return count;
    };
    QThreadPool* workers = QThreadPool::globalInstance();
    int last = -1;
    for (int round = 0; round < 100; ++round) {
        EXPECT_TRUE(workers->waitForDone(30'000)) << "a read on a worker never ended"; // a cap, not a pause
        settle();
        const int now = reachable();
        if (workers->activeThreadCount() == 0 && now == last && now > 0)
            break;
        last = now;
    }
}

void leave(World& world, int page)
{
    if (page == placeEditor) {
        world.navigator->maybePop();
        settle();
    }
}

} // namespace

TEST(HomeKeyboardTest, TabFollowsReadingOrderInBothDirections)
{
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        ThemedWorld world(direction, AppLayout::classic);
        for (const int tab : tabs) {
            show(world, tab);
            const QList<Visit> visits = tabRound(world);
            EXPECT_GE(visits.size(), 3) << "page " << tab;
            for (qsizetype i = 1; i < visits.size(); ++i) {
                EXPECT_TRUE(follows(visits[i - 1], visits[i], direction))
                    << (direction == Qt::RightToLeft ? "rtl" : "ltr") << " page " << tab << ": "
                    << nameOf(visits[i - 1].widget).toStdString() << " " << visits[i - 1].rect.x() << ","
                    << visits[i - 1].rect.y() << " then " << nameOf(visits[i].widget).toStdString() << " "
                    << visits[i].rect.x() << "," << visits[i].rect.y();
            }
            leave(world, tab);
        }
    }
}

TEST(HomeKeyboardTest, EveryControlTheKeyboardReachesShowsItHoldsIt)
{
    for (const AppLayout layout : { AppLayout::classic, AppLayout::dark }) {
        ThemedWorld world(Qt::LeftToRight, layout);
        for (const int tab : tabs) {
            show(world, tab);
            for (const Visit& visit : tabRound(world)) {
                // Taking the keyboard may scroll the control into view: measure it where it then is.
                visit.widget->setFocus(Qt::TabFocusReason);
                for (QWidget* w = visit.widget->parentWidget(); w; w = w->parentWidget())
                    if (auto* area = qobject_cast<QScrollArea*>(w))
                        area->ensureWidgetVisible(visit.widget);
                settle();
                const QRect around
                    = shownRect(visit.widget, &world.root).adjusted(-3, -3, 3, 3) & world.root.rect();
                const QImage held = world.root.grab(around).toImage();
                visit.widget->clearFocus();
                settle();
                const QImage free = world.root.grab(around).toImage();
                EXPECT_NE(held, free) << "page " << tab << ": " << nameOf(visit.widget).toStdString()
                                      << " takes the keyboard without a mark";
            }
            leave(world, tab);
        }
    }
}
