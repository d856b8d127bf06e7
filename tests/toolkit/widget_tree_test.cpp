/*
 * Checks that an event sent through a widget tree copes with handlers that delete and recreate
 * children during the walk. In one test two panels replace their 40 rows on a style change or a
 * custom event, and rows made by the rebuild count any such event in a global, which must stay at
 * zero. The other records through an event filter which objects a walk reaches, and in what order.
 */
#include "toolkit/color_scheme.h"
#include "toolkit/theme.h"
#include "toolkit/widget_tree.h"

#include <QApplication>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Counts what reaches the rows a panel made after its rebuild: none of them should hear of the
// change that made them.
int g_eventsToNewRows = 0;
// Registered at run time, so the number cannot clash with Qt's own events or with other registered
// ones.
const QEvent::Type kRebuild = QEvent::Type(QEvent::registerEventType());

class Row : public QWidget {
public:
    Row(bool afterRebuild, QWidget* parent)
        : QWidget(parent)
        , m_afterRebuild(afterRebuild)
    { }

protected:
    bool event(QEvent* event) override
    {
        // Only rows made by a rebuild count; the first 40 existed before the change and may well
        // hear of it.
        if (m_afterRebuild && (event->type() == QEvent::StyleChange || event->type() == kRebuild))
            ++g_eventsToNewRows;
        return QWidget::event(event);
    }

private:
    bool m_afterRebuild;
};

// A page that builds its rows again on a style or language change, as the list pages do.
class RebuildingPanel : public QWidget {
public:
    explicit RebuildingPanel(QWidget* parent)
        : QWidget(parent)
    {
        build(false);
    }

protected:
    bool event(QEvent* event) override
    {
        const bool result = QWidget::event(event);
        if (event->type() == QEvent::StyleChange || event->type() == kRebuild) {
            // The old rows are deleted on the spot, not by deleteLater(), so a walk that kept
            // plain pointers to them would now hold dangling ones.
            qDeleteAll(findChildren<Row*>(QString(), Qt::FindDirectChildrenOnly));
            build(true);
        }
        return result;
    }

private:
    void build(bool afterRebuild)
    {
        for (int i = 0; i < 40; ++i)
            new Row(afterRebuild, this);
    }
};

} // namespace

TEST(WidgetTreeTest, AChangeSurvivesHandlersThatRebuildTheirChildren)
{
    const struct {
        const char* what;
        std::function<void(QWidget*)> change;
    } cases[] = {
        { "a new theme",
            [](QWidget* host) {
                Theme::apply(
                    host, ThemeData::fromScheme(ColorScheme::fromSeed(QColor(0x22, 0x77, 0x55), true)));
            } },
        { "a change of the walk's own",
            [](QWidget* host) { sendToTree(host, kRebuild, TreeWalk::skipRoot); } },
    };
    for (const auto& c : cases) {
        QWidget host;
        Theme::apply(&host, ThemeData::fromScheme(ColorScheme::fromSeed(QColor(0x24, 0x63, 0xEB), false)));
        auto* first = new RebuildingPanel(&host);
        auto* second = new RebuildingPanel(&host);
        // The counter is global and shared by both cases, so it starts again once the panels are
        // set up.
        g_eventsToNewRows = 0;
        c.change(&host);
        EXPECT_EQ(g_eventsToNewRows, 0) << c.what;
        // Exactly 40 means the old rows went before the new ones came. The same count in the
        // second panel shows that the walk got past the first panel's rebuild intact.
        EXPECT_EQ(first->findChildren<Row*>().size(), 40) << c.what;
        EXPECT_EQ(second->findChildren<Row*>().size(), 40) << c.what;
    }
}

TEST(WidgetTreeTest, TheWalkReachesEveryObjectThatLivesOnAndCanLeaveOutTheRoot)
{
    QWidget root;
    auto* child = new QWidget(&root);
    auto* grandChild = new QWidget(child);
    auto* plain = new QObject(child);
    QList<QObject*> reached;
    struct Recorder : QObject {
        QList<QObject*>* reached;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == kRebuild)
                reached->append(watched);
            // False lets the event travel on to its target; the filter only listens.
            return false;
        }
    } recorder;
    recorder.reached = &reached;
    for (QObject* object : { static_cast<QObject*>(&root), static_cast<QObject*>(child),
             static_cast<QObject*>(grandChild), plain })
        object->installEventFilter(&recorder);

    // Without flags the root comes first, each parent comes before its children, and plain
    // QObjects are included. The flags below leave only the two widgets under the root.
    sendToTree(&root, kRebuild, {});
    EXPECT_EQ(reached, (QList<QObject*> { &root, child, grandChild, plain }));
    reached.clear();
    sendToTree(&root, kRebuild, TreeWalk::widgetsOnly | TreeWalk::skipRoot);
    EXPECT_EQ(reached, (QList<QObject*> { child, grandChild }));
}
