// The lazy column inside a scroll area: which widgets exist, where they sit, how the keyboard goes
// through them, and what replacing the entries leaves.
#include "toolkit/lazy_column.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A window scrolling a fixed header and a column of `count` line edits, 50 high each.
struct Column {
    explicit Column(int count)
    {
        window.resize(400, 600);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        outer->addWidget(area);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* header = new QWidget;
        header->setFixedHeight(300);
        layout->addWidget(header);
        column = new LazyColumn;
        layout->addWidget(column);
        layout->addStretch(1);
        area->setWidget(content);
        column->setEntries(entries(count));
        window.show();
        settle();
    }

    QList<LazyColumn::Entry> entries(int count)
    {
        QList<LazyColumn::Entry> list;
        for (int i = 0; i < count; ++i)
            list.append({ [this, i]() -> QWidget* {
                ++made;
                auto* edit = new QLineEdit(QString::number(i));
                edit->setFixedHeight(50);
                return edit;
            } });
        return list;
    }

    QScrollBar* bar() const { return area->verticalScrollBar(); }
    void scrollTo(int value)
    {
        bar()->setValue(value);
        settle();
    }
    int shownAt(int index) const { return column->widgetAt(index)->mapTo(area->viewport(), QPoint()).y(); }

    QWidget window;
    QScrollArea* area = nullptr;
    LazyColumn* column = nullptr;
    int made = 0;
};

} // namespace

TEST(LazyColumnTest, MakesWhatIsNearTheViewAndKeepsWhatItMade)
{
    Column c(300);
    // The header takes half the screen: the column's top and a screen below it, no more.
    EXPECT_GT(c.made, 10);
    EXPECT_LT(c.made, 40);
    EXPECT_EQ(c.column->madeCount(), c.made);
    ASSERT_NE(c.column->widgetAt(0), nullptr);
    EXPECT_EQ(c.column->widgetAt(299), nullptr);
    // The guesses follow the measured entries: the whole column scrolls as if it were all made.
    EXPECT_EQ(c.bar()->maximum(), 300 + 300 * 50 - 600);

    c.scrollTo(c.bar()->maximum());
    ASSERT_NE(c.column->widgetAt(299), nullptr);
    EXPECT_EQ(c.shownAt(299) + 50, c.area->viewport()->height());
    EXPECT_EQ(c.shownAt(298) + 50, c.shownAt(299));
    EXPECT_EQ(c.column->widgetAt(150), nullptr);
    // What was made stays, with what was typed into it.
    auto* first = static_cast<QLineEdit*>(c.column->widgetAt(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "0");
    EXPECT_LT(c.column->madeCount(), 100);
}

TEST(LazyColumnTest, AWidgetThatGrowsMovesTheRestDown)
{
    Column c(50);
    QWidget* second = c.column->widgetAt(1);
    ASSERT_NE(second, nullptr);
    const int before = c.shownAt(2);
    const int range = c.bar()->maximum();
    second->setFixedHeight(150);
    settle();
    EXPECT_EQ(c.shownAt(2), before + 100);
    EXPECT_EQ(c.bar()->maximum(), range + 100);
}

TEST(LazyColumnTest, TheKeyboardGoesByTheColumnsOrderHoweverLateWidgetsWereMade)
{
    Column c(300);
    // Made out of order: the end, then the middle.
    c.scrollTo(c.bar()->maximum());
    c.scrollTo(c.bar()->maximum() / 2);
    QList<int> made;
    for (int i = 0; i < c.column->count(); ++i)
        if (c.column->widgetAt(i))
            made.append(i);
    ASSERT_GT(made.size(), 60);
    for (qsizetype k = 1; k < made.size(); ++k)
        ASSERT_EQ(c.column->widgetAt(made[k - 1])->nextInFocusChain(), c.column->widgetAt(made[k]))
            << made[k - 1] << " then " << made[k];
}

TEST(LazyColumnTest, NewEntriesDeleteWhatWasMadeButKeepWidgetsHeldReady)
{
    Column c(20);
    QPointer<QWidget> made = c.column->widgetAt(0);
    ASSERT_TRUE(made);
    auto* kept = new QLineEdit(QStringLiteral("kept"));
    auto* tall = new QWidget;
    tall->setFixedHeight(2000);
    auto* later = new QLineEdit(QStringLiteral("later"));
    c.column->setEntries({ LazyColumn::ready(kept), LazyColumn::ready(tall), LazyColumn::ready(later) });
    settle();
    EXPECT_TRUE(made.isNull());
    EXPECT_TRUE(kept->isVisible());
    EXPECT_FALSE(later->isVisible());
    EXPECT_EQ(c.column->widgetAt(2), nullptr);
    QPointer<QWidget> replaced = later;
    // A ready widget beyond the range waits hidden, and goes with the next entries.
    c.column->setEntries({ LazyColumn::ready(kept) });
    settle();
    EXPECT_TRUE(replaced.isNull());
    EXPECT_TRUE(kept->isVisible());
    EXPECT_EQ(c.column->count(), 1);
}
