#include "shell/frame_callbacks.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace orvanta;

TEST(FirstPageHold, WorkWaitsForTheFirstPageOnlyWhileAStartHoldsIt)
{
    QStringList ran;
    QObject page;
    afterFirstPage(&page, [&] { ran.append(QStringLiteral("unheld")); });
    EXPECT_EQ(ran, QStringList { QStringLiteral("unheld") }) << "no start waits: at once";

    QObject view;
    auto gone = std::make_unique<QObject>();
    holdUntilFirstPage(&view);
    afterFirstPage(&page, [&] {
        ran.append(QStringLiteral("page"));
        afterFirstPage(&page, [&] { ran.append(QStringLiteral("follow-up")); });
    });
    afterFirstPage(gone.get(), [&] { ran.append(QStringLiteral("gone")); });
    gone.reset();
    EXPECT_EQ(ran.size(), 1);

    firstPageDrawn();
    EXPECT_EQ(
        ran, (QStringList { QStringLiteral("unheld"), QStringLiteral("page"), QStringLiteral("follow-up") }));
}

TEST(FirstPageHold, AViewThatGoesBeforeItsFirstPageReleasesTheWork)
{
    bool ran = false;
    QObject page;
    {
        QObject view;
        holdUntilFirstPage(&view);
        afterFirstPage(&page, [&] { ran = true; });
        EXPECT_FALSE(ran);
    }
    EXPECT_TRUE(ran);
    bool later = false;
    afterFirstPage(&page, [&] { later = true; });
    EXPECT_TRUE(later);
}

TEST(FirstPageHold, WorkInsideAViewThatGoesIsDroppedWithIt)
{
    // A widget announces its end while its children still exist: work for them must not run then.
    QStringList ran;
    QObject outside;
    auto view = std::make_unique<QWidget>();
    auto* page = new QWidget(view.get());
    holdUntilFirstPage(view.get());
    afterFirstPage(page, [&] { ran.append(QStringLiteral("inside")); });
    afterFirstPage(&outside, [&] { ran.append(QStringLiteral("outside")); });
    view.reset();
    EXPECT_EQ(ran, QStringList { QStringLiteral("outside") });
}

TEST(FirstPageHold, AWidgetBuiltForTheFirstPageRunsItsFrameWorkAfterThatPage)
{
    // Built before it joins the view, the widget's "after the next frame" means after the page it is
    // built for, not the next turn of the event loop, which comes before that page is drawn.
    QStringList ran;
    QObject view;
    QWidget page;
    holdUntilFirstPage(&view);
    afterNextFrame(&page, [&] { ran.append(QStringLiteral("after frame")); });
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.isEmpty());
    firstPageDrawn();
    EXPECT_EQ(ran, QStringList { QStringLiteral("after frame") });

    // Outside a start: the next turn of the event loop, as before.
    afterNextFrame(&page, [&] { ran.append(QStringLiteral("unheld")); });
    EXPECT_EQ(ran.size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 2);
}
