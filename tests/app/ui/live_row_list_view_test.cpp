// A painted list's one live row: it follows the row worked with, stays while its row is busy, goes
// with its row, and Return or a click on a painted row says which row was chosen.
#include "ui/shared/live_row_list_view.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(LiveRowListViewTest, OneLiveRowFollowsTheRowWorkedWithUnlessItIsBusy)
{
    QStringListModel model({ QStringLiteral("Ávila"), QStringLiteral("Berlin"), QStringLiteral("Como"),
        QStringLiteral("Dublin") });
    bool busy = false;
    int binds = 0;
    LiveRowListView view({ [&](QWidget* holder, const QModelIndex& index) {
                              ++binds;
                              auto* label = holder->findChild<QLabel*>();
                              if (!label) {
                                  label = new QLabel(holder);
                                  holder->layout()->addWidget(label);
                              }
                              label->setText(index.data().toString());
                          },
        [&](const QWidget*) { return busy; } });
    view.setModel(&model);
    view.resize(300, 400);
    view.show();
    QSignalSpy chosen(&view, &LiveRowListView::rowActivated);

    EXPECT_FALSE(view.rowWidget()) << "no row is live before one is worked with";
    emit view.entered(model.index(1, 0));
    ASSERT_TRUE(view.rowWidget());
    EXPECT_EQ(view.rowWidget()->geometry(), view.visualRect(model.index(1, 0)));
    EXPECT_EQ(view.rowWidget()->findChild<QLabel*>()->text(), QStringLiteral("Berlin"));
    EXPECT_TRUE(view.rowWidget()->findChild<QLabel*>()->isVisible()) << "shown with the row at once";

    // A busy row keeps its live row; an idle one gives it up to the next row pointed at.
    busy = true;
    emit view.entered(model.index(2, 0));
    EXPECT_EQ(view.liveIndex().row(), 1);
    busy = false;
    emit view.entered(model.index(2, 0));
    EXPECT_EQ(view.liveIndex().row(), 2);
    EXPECT_EQ(view.findChildren<QLabel*>().size(), 1) << "one holder, bound again";

    // Its row changes: bound again; its row goes: so does the live row.
    const int before = binds;
    model.setData(model.index(2, 0), QStringLiteral("Cork"));
    EXPECT_EQ(binds, before + 1);
    EXPECT_EQ(view.rowWidget()->findChild<QLabel*>()->text(), QStringLiteral("Cork"));
    // Also while the list is out of sight: shown again, it shows the row as it now is.
    view.hide();
    model.setData(model.index(2, 0), QStringLiteral("Cádiz"));
    view.show();
    ASSERT_TRUE(view.rowWidget());
    EXPECT_EQ(view.rowWidget()->findChild<QLabel*>()->text(), QStringLiteral("Cádiz"));
    model.removeRows(2, 1);
    EXPECT_FALSE(view.rowWidget());

    // Return on the current row, a click on a painted one.
    view.setCurrentIndex(model.index(0, 0));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(2, 0)).center());
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(chosen[1][0].value<QModelIndex>().row(), 2);

    // The menu key on a row whose live row keeps no menu: the row is live, and the event ends.
    view.setCurrentIndex(model.index(0, 0));
    QContextMenuEvent menuKey(
        QContextMenuEvent::Keyboard, QPoint(5, 5), view.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view.viewport(), &menuKey);
    EXPECT_EQ(view.liveIndex().row(), 0);
}

TEST(LiveRowListViewTest, BottomRoomScrollsTheLastRowAboveAFloatingButton)
{
    QStringList names;
    for (int i = 0; i < 50; ++i)
        names << QStringLiteral("Row %1").arg(i);
    QStringListModel model(names);
    LiveRowListView view({});
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    const int plain = view.verticalScrollBar()->maximum();
    view.setBottomRoom(102);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), plain + 102);
}

// A label over the rows (in the live row, or any widget put there) draws in the colour its palette
// gives the window's text, as it does beside the list: the viewport's own role would turn it to the
// input base's text colour.
TEST(LiveRowListViewTest, WidgetsOverTheRowsKeepTheColoursTheirPalettesGive)
{
    const QColor ink(200, 20, 20);
    const auto inked = [&](QWidget* parent) {
        auto* label = new QLabel(QStringLiteral("████"), parent);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ink);
        label->setPalette(palette);
        return label;
    };
    const auto drawsInk = [&](QLabel* label) {
        const QImage drawn = label->grab().toImage();
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y) == ink)
                    return true;
        return false;
    };
    QStringListModel model({ QStringLiteral("Ávila"), QStringLiteral("Berlin") });
    LiveRowListView view({ [&](QWidget* holder, const QModelIndex&) {
        if (!holder->findChild<QLabel*>())
            holder->layout()->addWidget(inked(holder));
    } });
    view.setModel(&model);
    view.resize(300, 400);
    view.show();
    emit view.entered(model.index(0, 0));
    ASSERT_TRUE(view.rowWidget());
    auto* block = new QWidget;
    QLabel* over = inked(block);
    putOverRows(block, &view);
    block->show();

    for (QLabel* label : { view.rowWidget()->findChild<QLabel*>(), over }) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->parentWidget()->parentWidget(), view.viewport());
        EXPECT_EQ(label->foregroundRole(), QPalette::WindowText);
        EXPECT_TRUE(drawsInk(label));
    }
}
