// One page of the administrators' user list: the answer for 50 users read into rows with their
// registration dates in the locale's form (a), and the whole page opened on a scripted backend until
// its 50 cards stand (b). The page should be ready within a frame (16 ms) on a desktop machine.
#include "../widget_main.h"
#include "account/ui/admin_users_page.h"
#include "l10n/localization_scope.h"
#include "services/places_store.h"
#include "supabase/client.h"
#include "supabase/fake_http_transport.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEventLoop>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

// Builds the same answer for both benchmarks. The ids are the row index padded to twelve digits,
// so row 7 ends in 000000000007 and no two users share one.
Json pageOfUsers()
{
    Json users = Json::array();
    for (int i = 0; i < AdminUsersPage::pageSize; ++i)
        users.push_back({ { "id",
                              QStringLiteral("00000000-0000-4000-8000-%1")
                                  .arg(i, 12, 10, QLatin1Char('0'))
                                  .toStdString() },
            { "email", QStringLiteral("traveller%1@example.org").arg(i).toStdString() },
            { "is_admin", i % 7 == 0 }, { "created_at", "2026-03-14T09:26:53.589793+00:00" },
            { "place_count", i * 13 }, { "tour_count", i % 5 } });
    return { { "registered", 1200 }, { "filtered", 1200 }, { "users", users } };
}

// The JSON is built before the loop, so the time covers only turning it into rows and formatting
// each row's date.
void readAnswer(benchmark::State& state)
{
    const Json answer = pageOfUsers();
    const QLocale locale(QStringLiteral("de"));
    for (auto _ : state) {
        const AdminUsersAnswer rows = AdminUsersAnswer::fromJson(answer);
        for (const AdminUserRow& row : rows.users)
            benchmark::DoNotOptimize(adminRegistrationDate(row.createdAt, locale));
    }
}
BENCHMARK(readAnswer)->Unit(benchmark::kMicrosecond);

void openPage(benchmark::State& state)
{
    auto http = std::make_shared<supabase::FakeHttpTransport>();
    const QByteArray body = QByteArray::fromStdString(pageOfUsers().dump());
    http->setHandler(
        [&body](const supabase::HttpRequest& request) -> std::optional<supabase::FakeHttpTransport::Reply> {
            // Sign-in asks a path ending in /token and gets a session. Any other request gets the
            // user page, whatever its URL, from a body serialised once outside the timed loop.
            if (request.url.path().endsWith(QLatin1String("/token")))
                return supabase::FakeHttpTransport::json(200,
                    Json { { "access_token", "a" }, { "token_type", "bearer" }, { "expires_in", 3600 },
                        { "expires_at", 4102444800 }, { "refresh_token", "r" },
                        { "user",
                            { { "id", "00000000-0000-4000-8000-000000000001" },
                                { "email", "a@example.org" } } } });
            return supabase::FakeHttpTransport::text(200, body, { { "Content-Type", "application/json" } });
        });
    supabase::ClientOptions options;
    options.url = QUrl(QStringLiteral("https://project.example.co"));
    options.publishableKey = QStringLiteral("pk");
    options.transport = http;
    options.auth.autoRefreshToken = false;
    supabase::Client client(options);
    QEventLoop signIn;
    // The client and the loop are parameters, not captures: a coroutine keeps its parameters in
    // its own frame, while captures would die with this temporary lambda at the end of the
    // statement.
    [](supabase::Client& c, QEventLoop& loop) -> QCoro::Task<void> {
        co_await c.auth().signInWithPassword(QStringLiteral("a@example.org"), QStringLiteral("password"));
        loop.quit();
    }(client, signIn);
    // A sign-in that finished without suspending has already called quit, which does nothing on a
    // loop not yet running; exec would then wait forever.
    if (client.auth().currentUserId().isEmpty())
        signIn.exec();
    SupabasePlacesStore store(&client, options.url);
    QWidget host;
    installLocalizations(&host);
    host.resize(800, 900);
    new QVBoxLayout(&host);
    host.show();
    for (auto _ : state) {
        auto* page = new AdminUsersPage(store, &host);
        host.layout()->addWidget(page);
        QEventLoop loaded;
        QObject::connect(page, &AdminUsersPage::loadSettled, &loaded, &QEventLoop::quit);
        // Likewise, a page that settled before the connect has no signal left to send, so the loop
        // runs only while loading is under way.
        if (page->loading())
            loaded.exec();
        // Keeps a failed or short load from passing as a fast one.
        if (!page->answer() || page->answer()->users.size() != AdminUsersPage::pageSize)
            state.SkipWithError("the page did not load");
        // Deleting the page also takes it out of the host's layout, so the next round starts with
        // an empty host. This teardown is part of the measured time.
        delete page;
    }
}
BENCHMARK(openPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
