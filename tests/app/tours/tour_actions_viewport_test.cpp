/*
 * Exercises a scrolling tour body whose action bar can sit at the top or at the bottom, and the
 * height rule of the buttons in that bar. Body puts the viewport into a shown window of fixed
 * size, and the tests then scroll, press the arrows and compare positions in pixels. The chosen
 * position goes through a store that is read and written asynchronously, so the tests call
 * settle() after a change before they look at the result. SlowPosition holds reads and writes back
 * to fix their order, while MemoryPreferences stands behind the real store. The last test saves
 * pictures of both positions.
 */
#include "app_localizations.h"
#include "core/async.h"
#include "support/task_capture.h"
#include "toolkit/buttons.h"
#include "toolkit/motion.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "tour_support.h"
#include "tours/ui/tour_actions_viewport.h"
#include "tours/ui/tour_creation.h"
#include "ui/theme/typefaces.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::tour_test;

namespace {

QWidget* block(int height, const QString& name = {})
{
    auto* widget = new QWidget;
    widget->setObjectName(name);
    widget->setFixedHeight(height);
    return widget;
}

QList<QWidget*> blocks(int count, int height = 100)
{
    QList<QWidget*> list;
    for (int i = 0; i < count; ++i)
        list << block(height, QStringLiteral("entry-%1").arg(i));
    return list;
}

// A device store whose read and writes finish only when the test lets them.
class SlowPosition : public TourActionsPositionStore {
public:
    // Suspends until finishRead has been called, which may be before or after the read starts. A
    // test that never calls it sees the body as it is with the read still pending.
    QCoro::Task<bool> readBottom() override
    {
        // The local handle lives in the coroutine frame. It has to complete together with m_read,
        // because finishRead sets the member and not this copy.
        Completion<bool> read = m_read;
        co_return co_await read;
    }
    QCoro::Task<void> writeBottom(bool bottom) override
    {
        // Counted on entry, before the gate, while the value is recorded after it. With the gate
        // closed, started therefore tells how many writes were begun, and writes stays empty.
        ++started;
        Completion<void> gate = m_gate;
        co_await gate;
        writes.push_back(bottom);
    }
    void finishRead(bool bottom) { m_read.setValue(bottom); }
    void openWrites() { m_gate.setValue(); }

    int started = 0;
    std::vector<bool> writes;

private:
    Completion<bool> m_read;
    Completion<void> m_gate;
};

// A 640 by 500 window with the viewport as its sole content. The header block is 600 high, taller
// than the window, so at offset 0 the entries lie below the visible area and a test has to scroll
// to reach them.
struct Body {
    explicit Body(std::shared_ptr<TourActionsPositionStore> position, QList<QWidget*> entries = {})
    {
        auto* layout = new QVBoxLayout(&host.window);
        layout->setContentsMargins(0, 0, 0, 0);
        viewport = new TourActionsViewport({ { block(600, "header") }, std::move(entries),
            { block(40, "footer") }, [] {}, [] {}, [] {}, 0, std::move(position) });
        layout->addWidget(viewport);
        host.window.resize(640, 500);
        host.window.show();
        // Lets a read that is already completed take effect, so a body made with storedBottom has
        // its final position when the constructor returns.
        settle();
    }

    QScrollBar* scroll() const { return viewport->scrollArea()->verticalScrollBar(); }
    QWidget* find(const char* key) const { return host.window.findChild<QWidget*>(key); }
    // Has to return void because the ASSERT macros leave the function with a plain return. A
    // failed one ends press but not the calling test, which goes on with its next line.
    void press(QWidget* within, const char* key) const
    {
        auto* button = within->findChild<QAbstractButton*>(key);
        ASSERT_NE(button, nullptr) << key;
        ASSERT_TRUE(button->isEnabled()) << key;
        button->click();
        settle();
    }
    // Where an entry sits in the visible area.
    int shownAt(const char* entry) const
    {
        // Measured from the top edge of the scroll area's viewport, so the result shrinks as the
        // body scrolls down and turns negative once the entry's top has left the view. The entry
        // must exist, since find returns null for an unknown name.
        return find(entry)->mapTo(viewport->scrollArea()->viewport(), QPoint()).y();
    }
    bool topBarShown() const { return viewport->topBar()->isVisible(); }
    bool bottomBarShown() const { return find("tour-actions-bottom-surface")->isVisible(); }

    Host host;
    TourActionsViewport* viewport = nullptr;
};

std::shared_ptr<TourActionsPositionStore> storedBottom(bool bottom)
{
    // Both completions are set before the body exists, so neither the read nor a later write holds
    // anything up.
    auto store = std::make_shared<SlowPosition>();
    store->finishRead(bottom);
    store->openWrites();
    return store;
}

} // namespace

TEST(TourActionsViewportTest, BottomPositionShowsTheBarOnlyWithTimelineInView)
{
    Body body(storedBottom(true));
    EXPECT_TRUE(body.viewport->bottomChosen());
    // No entry yet: the bar stays at the top whatever is stored.
    EXPECT_TRUE(body.topBarShown());
    EXPECT_FALSE(body.bottomBarShown());
    EXPECT_EQ(body.viewport->topBar()->objectName(), "tour-actions-top");

    // Twelve entries of 100 pixels each give the body far more content than the window can show,
    // so there is a real scroll range to work with.
    body.viewport->setEntries(blocks(12));
    settle();
    // Scrolled to the top, only the header section shows: no bar at all.
    EXPECT_EQ(body.scroll()->value(), 0);
    EXPECT_FALSE(body.topBarShown());
    EXPECT_FALSE(body.bottomBarShown());

    // The header is 600 high and the window 500. From offset 300 at most 300 pixels of header
    // remain in view, and entries fill part of the rest, which is what brings the bottom bar in.
    body.scroll()->setValue(300);
    settle();
    EXPECT_TRUE(body.bottomBarShown());
    EXPECT_EQ(
        body.find("tour-actions-bottom-surface")->findChild<QWidget*>("tour-actions-bottom")->isVisible(),
        true);
    // The last entry can scroll clear of the bottom bar.
    body.scroll()->setValue(body.scroll()->maximum());
    settle();
    // The 100 is the default height from blocks(), so this is the lower edge of the last of the
    // twelve entries. It must end at or above the line where the bar begins.
    const int lastBottom = body.shownAt("entry-11") + 100;
    EXPECT_LE(lastBottom, body.viewport->scrollArea()->viewport()->height() - body.viewport->barHeight());

    body.scroll()->setValue(0);
    settle();
    EXPECT_FALSE(body.bottomBarShown());
}

TEST(TourActionsViewportTest, StoredPositionIsReadAsTheTopUnlessItIsTrue)
{
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        bool bottom;
    };
    // Just a stored boolean true selects the bottom. The text "true" and the number 1 would both
    // convert to true in a QVariant, so these two rows show that the type is checked and not
    // merely converted.
    const Case cases[] = {
        { "absent", std::nullopt, false },
        { "true", QVariant(true), true },
        { "false", QVariant(false), false },
        { "text", QVariant(QStringLiteral("true")), false },
        { "number", QVariant(1), false },
    };
    for (const Case& c : cases) {
        // A fresh store for each case keeps the "absent" row and the others free of values written
        // by an earlier row.
        MemoryPreferences preferences;
        if (c.stored)
            (void)preferences.setValue(QString::fromLatin1(kTourActionsBottomKey), *c.stored);
        Body body(tourActionsPositionIn(&preferences), blocks(3));
        EXPECT_EQ(body.viewport->bottomChosen(), c.bottom) << c.name;
    }
}

TEST(TourActionsViewportTest, MovingTheBarKeepsTheContentInViewBelowTheHeaderOnly)
{
    MemoryPreferences preferences;
    preferences.setFailWrites(true); // a failed write changes nothing on screen
    Body body(tourActionsPositionIn(&preferences), blocks(20));
    ASSERT_TRUE(body.topBarShown());
    // Measured rather than fixed, since the expected offset below depends on it. It has to exceed
    // 84, the least height of a regular button row.
    const int h = body.viewport->barHeight();
    ASSERT_GT(h, 84);

    body.scroll()->setValue(1200);
    settle();
    // Taken after settling at offset 1200, this is the reference that both moves have to preserve.
    const int before = body.shownAt("entry-8");
    body.press(body.viewport->topBar(), "tour-actions-move-bottom");
    EXPECT_TRUE(body.viewport->bottomChosen());
    EXPECT_EQ(body.shownAt("entry-8"), before);
    // Taking the bar out of the top shortens the content above entry-8 by h, so the offset must
    // drop by the same h to keep the entry still. With h at 100, for example, 1200 would become
    // 1100, and moving back adds the 100 again.
    EXPECT_EQ(body.scroll()->value(), 1200 - h);
    EXPECT_TRUE(body.bottomBarShown());
    EXPECT_FALSE(body.topBarShown());

    body.press(body.viewport->bottomBar(), "tour-actions-move-top");
    EXPECT_FALSE(body.viewport->bottomChosen());
    EXPECT_EQ(body.shownAt("entry-8"), before);
    EXPECT_EQ(body.scroll()->value(), 1200);

    // Inside the header section the offset stays as it is.
    body.scroll()->setValue(150);
    settle();
    body.press(body.viewport->topBar(), "tour-actions-move-bottom");
    EXPECT_EQ(body.scroll()->value(), 150);
    // The choice was applied on screen although the write failed, and the store still has no value
    // for the key.
    EXPECT_FALSE(preferences.getBool(QString::fromLatin1(kTourActionsBottomKey)).has_value());
}

TEST(TourActionsViewportTest, ChoiceBeforeTheReadWinsAndWritesLandInOrder)
{
    // Neither the read nor the write gate is completed here, so the press below happens while the
    // stored position is still unknown.
    auto store = std::make_shared<SlowPosition>();
    Body body(store, blocks(5));
    body.press(body.viewport->topBar(), "tour-actions-move-bottom");
    ASSERT_TRUE(body.viewport->bottomChosen());
    store->finishRead(false); // the stored top arrives late
    settle();
    EXPECT_TRUE(body.viewport->bottomChosen());

    // No settle between the two calls, so both choices queue up behind the write from the press,
    // which still waits at the gate.
    body.viewport->place(false);
    body.viewport->place(true);
    settle();
    // One write at a time: the later ones wait for the first.
    EXPECT_EQ(store->started, 1);
    store->openWrites();
    settle();
    // The press wrote true and the two place calls false and true. All three arrive in that order,
    // so the queue neither merges nor drops a choice that a later one replaces.
    EXPECT_EQ(store->writes, (std::vector<bool> { true, false, true }));
}

namespace {

// An entry that grows each time the body reaches the end (a photo or a route arriving), three times.
class GrowingEntry : public QWidget {
public:
    explicit GrowingEntry(QScrollBar* scroll)
    {
        setObjectName(QStringLiteral("growing"));
        setFixedHeight(100);
        // Passing this as the context ends the connection when the entry is destroyed, so a scroll
        // bar that outlives it does not call into it.
        connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int value) {
            // Each growth moves the maximum away by 300 and so asks the reveal to follow once
            // more. The limit of three ends the cycle, at a height of 100 + 3 * 300 = 1000.
            if (value == scroll->maximum() && grown < 3) {
                ++grown;
                setFixedHeight(height() + 300);
            }
        });
    }
    int grown = 0;
};

} // namespace

TEST(TourActionsViewportTest, RevealFollowsContentThatGrowsWhileItIsLaidOut)
{
    ReducedMotionOverride calm;
    Body body(storedBottom(false), blocks(10));
    // The growing entry needs the body's own scroll bar, so it can be made only after the body.
    // The entries already in place are therefore collected by name and handed over again with the
    // new one added.
    QList<QWidget*> entries;
    for (QWidget* entry : body.viewport->findChildren<QWidget*>(QRegularExpression("^entry-")))
        entries << entry;
    auto* growing = new GrowingEntry(body.scroll());
    entries << growing;
    body.viewport->setEntries(entries);
    body.viewport->setRevealCount(1);
    // A larger argument than in the other tests, because three rounds of scrolling, growing and
    // laying out again have to run before the end is final.
    settle(40);
    EXPECT_EQ(growing->grown, 3);
    EXPECT_EQ(body.scroll()->value(), body.scroll()->maximum());

    // A reveal asked for while the body closes ends with it.
    body.viewport->setRevealCount(2);
    QPointer<TourActionsViewport> gone(body.viewport);
    // Deleted without a settle after setRevealCount(2), so the reveal is still pending. The settle
    // that follows would run any leftover step against the destroyed viewport. Body keeps its raw
    // pointer, so its helpers must not be used from here on.
    delete body.viewport;
    settle();
    EXPECT_TRUE(gone.isNull());
}

TEST(TourActionRowHeightTest, CompactCellsPutTheLabelBesideFrom114)
{
    Host host(true);
    host.window.show();
    struct Case {
        int cell;
        bool beside;
    };
    // The limit is checked from both sides: 114 still fits the label beside the icon at the
    // compact height of 48, while 113 moves it and needs a taller row.
    for (const Case& c :
        { Case { 114, true }, Case { 113, false }, Case { 200, true }, Case { 60, false } }) {
        const int height = TourActionButton::rowHeight(&host.window, { QStringLiteral("Add") }, c.cell, 1);
        if (c.beside)
            EXPECT_EQ(height, 48) << c.cell;
        else
            EXPECT_GT(height, 48) << c.cell;
        // A real button gets the computed height, so the measuring function and the button's own
        // layout must agree on the same side of the limit.
        auto* button
            = new TourActionButton({ "probe", 0xe145, QStringLiteral("Add"), {}, [] {} }, &host.window);
        button->setGeometry(0, 0, c.cell, height);
        button->show();
        settle(2);
        EXPECT_EQ(button->labelBeside(), c.beside) << c.cell;
        delete button;
    }
    // A button already on screen follows a change of density.
    Host regular;
    auto* button
        = new TourActionButton({ "probe", 0xe145, QStringLiteral("Add"), {}, [] {} }, &regular.window);
    // At 200 pixels the label would sit beside the icon in compact density. It does not here, so
    // the width matters only once the density is compact.
    button->setGeometry(0, 0, 200, 84);
    regular.window.show();
    settle(2);
    EXPECT_FALSE(button->labelBeside());
    capture(regular.state.selectCompact(true));
    settle(2);
    EXPECT_TRUE(button->labelBeside());

    // One long label raises every button of the row.
    const QString longLabel = QStringLiteral("A label that wraps onto several lines in this language");
    // Two buttons share 240 pixels, leaving at most 120 for each. The long label has to wrap
    // there, and since the result is one height for the row, the short "Add" grows with it.
    EXPECT_GT(TourActionButton::rowHeight(&host.window, { QStringLiteral("Add"), longLabel }, 240, 2),
        TourActionButton::rowHeight(&host.window, { QStringLiteral("Add"), QStringLiteral("Note") }, 240, 2));
}

TEST(TourActionRowHeightTest, RegularRowsShareOneHeightOfAtLeast84)
{
    struct Case {
        const char* language;
        double scale;
        int width;
    };
    const Case cases[] = { { "en", 1.0, 600 }, { "en", 1.0, 300 }, { "fi", 1.0, 300 }, { "de", 3.0, 600 },
        { "en", 0.5, 900 } };
    for (const Case& c : cases) {
        Host host(false, c.scale, QString::fromLatin1(c.language));
        const AppLocalizations& texts = *AppLocalizations::of(&host.window);
        const int bar = TourActionButton::rowHeight(
            &host.window, { texts.previewTour(), texts.addTourStop(), texts.addTourNote() }, c.width);
        auto* creation = new TourCreationActions([] {}, [] {}, false, &host.window);
        EXPECT_GE(bar, 84) << c.language << c.scale;
        // The creation buttons and the bar are separate widgets, and both must come out at the
        // same height for the same width, language and text scale.
        EXPECT_EQ(creation->heightForWidth(c.width), bar) << c.language << c.scale;
        // Switching to the working state changes the button's label, yet the row must not change
        // height and push the content around it.
        creation->setAiWorking(true);
        EXPECT_EQ(creation->heightForWidth(c.width), bar) << c.language << c.scale;
    }
    // Huge text takes more room, and the floor holds for small text.
    Host huge(false, 4.0);
    Host small(false, 0.5);
    // With no labels given, the difference comes from the text scale alone: 4.0 goes above 84, and
    // 0.5 stops exactly at it.
    EXPECT_GT(TourActionButton::rowHeight(&huge.window, {}, 400), 84);
    EXPECT_EQ(TourActionButton::rowHeight(&small.window, {}, 900), 84);
}

TEST(TourActionsViewportTest, BarButtonsRunTheEditorsActionsOrStayDisabled)
{
    Host host;
    int previews = 0, notes = 0;
    auto* layout = new QVBoxLayout(&host.window);
    // The second of the three callbacks is left empty, and that is what disables the add button
    // below. Without a position store the bar starts at the top.
    auto* viewport
        = new TourActionsViewport({ { block(100) }, {}, {}, [&] { ++previews; }, {}, [&] { ++notes; } });
    layout->addWidget(viewport);
    host.window.resize(600, 500);
    host.window.show();
    settle();
    auto* bar = viewport->topBar();
    bar->findChild<QAbstractButton*>("tour-quick-preview")->click();
    bar->findChild<QAbstractButton*>("tour-quick-note")->click();
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(notes, 1);
    EXPECT_FALSE(bar->findChild<QAbstractButton*>("tour-quick-add")->isEnabled());
    // Only the arrow leading away from the current position is enabled. With the bar at the top
    // that is the one pointing down.
    EXPECT_TRUE(bar->findChild<QAbstractButton*>("tour-actions-move-bottom")->isEnabled());
    EXPECT_FALSE(bar->findChild<QAbstractButton*>("tour-actions-move-top")->isEnabled());
    EXPECT_EQ(bar->findChild<QAbstractButton*>("tour-actions-move-top")->accessibleName(), "Move up");
    EXPECT_EQ(bar->findChild<QAbstractButton*>("tour-actions-move-bottom")->accessibleName(), "Move down");

    // The arrows keep their places in a right-to-left language.
    host.window.setLayoutDirection(Qt::RightToLeft);
    settle();
    EXPECT_LT(bar->findChild<QWidget*>("tour-actions-move-bottom")->x(),
        bar->findChild<QWidget*>("tour-actions-move-top")->x());
}

TEST(TourActionsRenderTest, BodyWithTheBarAtTheTopAndAtTheBottom)
{
    ReducedMotionOverride calm;
    Theme::installStyle();
    installTypefaces();
    for (bool bottom : { false, true }) {
        QList<QWidget*> entries;
        for (int i = 0; i < 8; ++i) {
            auto* entry = new QLabel(QStringLiteral("Stop %1").arg(i + 1));
            entry->setFixedHeight(72);
            entries << entry;
        }
        Body body(storedBottom(bottom), entries);
        // Both offsets bring entries into view past the 600 pixel header. The bottom bar depends
        // on this, as it stays hidden while the header alone is showing.
        body.scroll()->setValue(bottom ? 400 : 700);
        settle();
        const QString name
            = QStringLiteral("%1/tour-body-%2.png").arg(renderFolder(), bottom ? "bottom" : "top");
        // Checks that the picture could be written, not what it shows. The images are there to be
        // looked at.
        EXPECT_TRUE(body.host.window.grab().toImage().save(name)) << name.toStdString();
    }
}
