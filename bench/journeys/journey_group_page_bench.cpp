// An expense group of 4 members and 5,000 expenses through its page, against the budgets:
//  (a) opening the page: first rows drawn within 300 ms;
//  (b) an idle refresh (the backend answers the same group): ≤ 5 ms of user-interface thread time;
//  (c) one saved expense applied to the page: ≤ 200 ms.
// "Before" builds one entry tile per expense in a scrolling column, as the page used to on every
// load, so both figures come from one run on the same machine.
// The group answer is prepared before each timing: the backend's JSON is decoded off the
// user-interface thread, so the copy a fake store would make is not the page's cost.
#include "../widget_main.h"
#include "core/worker.h"
#include "journeys/journey_groups.h"
#include "journeys/ui/journey_entry_list.h"
#include "journeys/ui/journey_entry_tile.h"
#include "journeys/ui/journey_group_page.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "toolkit/navigator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QVBoxLayout>
#include <deque>
#include <time.h>

using namespace orvanta;

namespace {

constexpr int kExpenses = 5000;

qint64 threadCpuNs()
{
    timespec time {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

Json expense(int i, int revision)
{
    static const char* members[] = { "m1", "m2", "m3", "m4" };
    static const char* currencies[] = { "EUR", "USD", "CHF", "GBP" };
    const int amount = 100 + (i * 37) % 9000;
    Json payers = Json::array({ Json { { "member", members[i % 4] }, { "amount", amount } } });
    Json shares = Json::object();
    int left = amount;
    for (int m = 0; m < 4; ++m) {
        const int share = m == 3 ? left : amount / 4;
        shares[members[m]] = share;
        left -= share;
    }
    return Json { { "id", "e" + std::to_string(i) + "-" + std::to_string(revision) }, { "kind", "expense" },
        { "title", "Expense " + std::to_string(i) }, { "date", "2026-05-" + std::to_string(1 + i % 28) },
        { "amount", amount }, { "original_currency", currencies[i % 4] }, { "actor_id", members[i % 4] },
        { "status", "confirmed" }, { "payers", payers }, { "shares", shares } };
}

Json bigGroup(int expenses, int revision = 5)
{
    Json group = Json::parse(R"({"id":"g1","name":"Long trip","currency":"EUR","role":"owner","my_id":"m1",
        "closed":false,"members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"},
        {"id":"m2","name":"Bea","role":"editor","status":"accepted"},
        {"id":"m3","name":"Cy","role":"editor","status":"accepted"},
        {"id":"m4","name":"Dan","role":"viewer","status":"accepted"}],"body":{"entries":[]}})");
    group["revision"] = revision;
    Json& entries = group["body"]["entries"];
    for (int i = 0; i < expenses; ++i)
        entries.push_back(expense(i, 0));
    return group;
}

// Answers each journey call with the next prepared group, moved out.
struct GroupStore : InMemoryPlacesStore {
    std::deque<Json> answers;
    QCoro::Task<Json> travel(TravelOperation operation, Json, TravelCallbacks = {}) override
    {
        if (operation != TravelOperation::journey || answers.empty())
            co_return Json(nullptr);
        Json next = std::move(answers.front());
        answers.pop_front();
        co_return next;
    }
};

struct Window {
    QWidget root;
    Navigator* navigator;
    FakeClock clock;
    AppLifecycle lifecycle;

    Window()
    {
        installLocalizations(&root);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        lifecycle.report(LifecycleState::resumed);
        root.resize(480, 900);
        root.show();
    }
};

void spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Lets the view finish laying out every row (it goes a batch per turn of the event loop), so an
// idle figure holds only what the refresh itself costs.
void settleFully()
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

JourneyGroupPage* openPage(Window& window, GroupStore& store)
{
    JourneyGroupPageArgs args;
    args.groupId = QStringLiteral("g1");
    args.store = &store;
    auto* page = new JourneyGroupPage(args, window.navigator, &window.clock, &window.lifecycle);
    window.navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("journey-group")));
    return page;
}

// A first row of the list is laid out and the window has painted.
bool firstRowsShown(JourneyGroupPage* page)
{
    auto* list = page->findChild<JourneyEntryList*>(QStringLiteral("journey-expense-list"));
    if (!list || list->entries()->rows().isEmpty())
        return false;
    const QRect first = list->visualRect(list->entries()->index(1));
    return first.isValid() && first.height() > 0;
}

void BM_Before_TilePerExpense(benchmark::State& state)
{
    installLocalizations(qApp);
    for (auto _ : state) {
        QScrollArea scroll;
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        for (int i = 0; i < kExpenses; ++i) {
            JourneyEntryTileArgs args;
            args.title = QStringLiteral("Expense %1").arg(i);
            args.subtitle = QStringLiteral("Expense · 2026-05-%1\nPaid by: Ada").arg(1 + i % 28);
            args.amount = QStringLiteral("%1.00 EUR").arg(i);
            args.icon = 0xef6e;
            args.onTap = [] {};
            args.onDelete = [] {};
            column->addWidget(new JourneyEntryTile(std::move(args), inner));
        }
        scroll.setWidget(inner);
        scroll.setWidgetResizable(true);
        scroll.resize(480, 900);
        scroll.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Before_TilePerExpense)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpenToFirstRows(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Window window;
        GroupStore store;
        store.answers.push_back(bigGroup(kExpenses));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        JourneyGroupPage* page = openPage(window, store);
        spinUntil([&] { return firstRowsShown(page); });
        window.root.repaint();
        state.PauseTiming();
        if (!firstRowsShown(page))
            state.SkipWithError("no rows");
        window.navigator->pop();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_IdleRefreshMainThread(benchmark::State& state)
{
    Window window;
    GroupStore store;
    store.answers.push_back(bigGroup(kExpenses));
    JourneyGroupPage* page = openPage(window, store);
    spinUntil([&] { return firstRowsShown(page) && !page->refreshing(); });
    settleFully();
    for (auto _ : state) {
        store.answers.push_back(bigGroup(kExpenses));
        const qint64 before = threadCpuNs();
        // A blocking wait: the thread sleeps while the worker checks the answer.
        bool done = false;
        QEventLoop loop;
        auto run = [](JourneyGroupPage* page, bool& done, QEventLoop& loop) -> QCoro::Task<void> {
            co_await page->refresh(true);
            done = true;
            loop.quit();
        };
        auto task = run(page, done, loop);
        if (!done)
            loop.exec();
        state.SetIterationTime(double(threadCpuNs() - before) / 1e9);
    }
}
BENCHMARK(BM_IdleRefreshMainThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// What the refresh's load alone costs the thread: the call and the wait for the check on a worker.
void BM_IdleLoadOnlyMainThread(benchmark::State& state)
{
    GroupStore store;
    JourneyGroups client(&store);
    for (auto _ : state) {
        store.answers.push_back(bigGroup(kExpenses));
        const qint64 before = threadCpuNs();
        bool done = false;
        QEventLoop loop;
        auto run = [](JourneyGroups& client, bool& done, QEventLoop& loop) -> QCoro::Task<void> {
            JourneyGroup group = co_await client.get(QStringLiteral("g1"));
            releaseInWorker(std::move(group));
            done = true;
            loop.quit();
        };
        auto task = run(client, done, loop);
        if (!done)
            loop.exec();
        state.SetIterationTime(double(threadCpuNs() - before) / 1e9);
    }
}
BENCHMARK(BM_IdleLoadOnlyMainThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_SaveOneExpense(benchmark::State& state)
{
    Window window;
    GroupStore store;
    store.answers.push_back(bigGroup(kExpenses));
    JourneyGroupPage* page = openPage(window, store);
    spinUntil([&] { return firstRowsShown(page) && !page->refreshing(); });
    settleFully();
    int revision = 5;
    for (auto _ : state) {
        state.PauseTiming();
        Json saved = Json(page->group()->json());
        saved["revision"] = ++revision;
        saved["body"]["entries"].push_back(expense(kExpenses + revision, revision));
        store.answers.push_back(std::move(saved));
        state.ResumeTiming();
        bool done = false;
        auto run = [](JourneyGroupPage* page, bool& done) -> QCoro::Task<void> {
            co_await page->change(QStringLiteral("add_entry"), Json::object());
            done = true;
        };
        auto task = run(page, done);
        spinUntil([&] { return done; });
        window.root.repaint();
    }
}
BENCHMARK(BM_SaveOneExpense)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
